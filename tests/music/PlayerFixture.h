#pragma once
// The world of the music player views' tests: the scripted media engine
// under the program's queue player, the local test service with the music
// routes and cover pictures, a signed-in user, and pointer events at
// fractional positions (QTest's mouse helpers round to whole pixels).

#include <QtTest>

#include <QBuffer>
#include <QImage>
#include <QJsonObject>
#include <QMouseEvent>
#include <QPainter>

#include "media/Images.h"
#include "media/MediaEngine.h"
#include "music/Music.h"
#include "service/TestService.h"
#include "support/ScriptedEngine.h"
#include "support/ServiceLogin.h"

namespace playerfx {

inline const QString kMe = QStringLiteral("u-me");

inline QByteArray png(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A track as the service sends it.
inline music::Song song(const QString &id, const QJsonObject &more = {})
{
    QJsonObject o{{"id", id}, {"title", "Песня " + id}, {"composerName", "Автор " + id},
        {"composerId", "u-composer"}, {"audioUrl", "/media/music/" + id + ".m4a"}, {"plays", 1500}};
    for (auto it = more.begin(); it != more.end(); ++it)
        o.insert(it.key(), it.value());
    return music::Song::parse(o);
}

// A cover worth looking at: a diagonal violet-to-orange wash with a few
// rings, and the test picture's yellow corner so a wrong crop shows.
inline QImage artwork(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, w, h);
    g.setColorAt(0, QColor(90, 40, 160));
    g.setColorAt(1, QColor(240, 140, 60));
    p.fillRect(image.rect(), g);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(255, 255, 255, 90), qMax(2, w / 60)));
    for (int i = 1; i <= 4; ++i)
        p.drawEllipse(QPointF(w * 0.6, h * 0.4), w * 0.1 * i, w * 0.1 * i);
    p.fillRect(0, 0, w / 4, h / 4, Qt::yellow);
    return image;
}

inline void mouse(QWidget *w, QEvent::Type type, const QPointF &at, Qt::MouseButton button = Qt::LeftButton,
    Qt::MouseButtons buttons = Qt::NoButton)
{
    QMouseEvent e(type, at, w->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

inline void press(QWidget *w, const QPointF &at)
{
    mouse(w, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
}
inline void moveTo(QWidget *w, const QPointF &at, Qt::MouseButtons buttons = Qt::NoButton)
{
    mouse(w, QEvent::MouseMove, at, Qt::NoButton, buttons);
}
inline void release(QWidget *w, const QPointF &at) { mouse(w, QEvent::MouseButtonRelease, at); }

} // namespace playerfx

// Derive the test object from this; call startWorld() in initTestCase and
// resetPlayer() in cleanup.
class PlayerFixture : public QObject {
protected:
    TestService service;
    ScriptedEngine engine;

    static music::Player *player() { return music::Player::get(); }
    static ScriptedPlayer *media() { return music::Player::get()->findChild<ScriptedPlayer *>(); }

    void startWorld()
    {
        // Before any media service exists: the program's players run on the
        // scripted engine.
        MediaEngine::install(&engine);
        QVERIFY(ServiceLogin::startSignedIn(service, playerfx::kMe));
        QVERIFY(media());
    }

    // The tracks, known to the service so that likes find them.
    void seedTracks(const QList<music::Song> &songs)
    {
        QJsonObject tracks;
        for (const music::Song &s : songs)
            tracks.insert(s.id, QJsonObject{{"id", s.id}, {"likes", s.likes}});
        service.seed({{"musicTracks", tracks}, {"musicLikes", QJsonObject{}}});
    }

    // Plays the queue from index; the media then tells its length (0: it
    // does not know it yet) and plays on to `at`.
    void playQueue(const QList<music::Song> &songs, int index, qint64 length, qint64 at)
    {
        player()->play(songs, index);
        QVERIFY(player()->playing());
        media()->load(length);
        media()->advance(at);
    }

    // Serves a picture at path and waits until the image cache holds it.
    void cover(const QString &path, const QImage &image)
    {
        service.putFile(path, playerfx::png(image), "image/png");
        Images::get()->image(path);
        QTRY_VERIFY_WITH_TIMEOUT(!Images::get()->image(path).isNull(), 10000);
    }

    void resetPlayer()
    {
        player()->stop();
        player()->shuffle = false;
        player()->repeat = 0;
        ServiceLogin::settle();
        service.clearFaults();
        service.release();
        ServiceLogin::settle();
        service.clearLog();
    }
};
