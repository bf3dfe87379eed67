// The story composer on a scripted media engine against the test service:
// the limits answer, the side panel kept in step with the frames, the strip
// of thumbnails (choosing, removing, adding), video frames filled by their
// first picture, photo decoding, idle painting, the summary line's plural and
// screenshots in both themes.

#include <QtTest>

#include <QComboBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>

#include <memory>

#include "look/Switch.h"
#include "look/Theme.h"
#include "media/MediaEngine.h"
#include "service/TestService.h"
#include "stories/ComposerHost.h"
#include "stories/StoryComposer.h"
#include "support/DialogAnswerer.h"
#include "support/Encoded.h"
#include "support/GuiFixture.h"
#include "support/PaintCounter.h"
#include "support/Picture.h"
#include "support/ProgramStyle.h"
#include "support/ScriptedEngine.h"
#include "support/ServiceLogin.h"
#include "support/Shot.h"
#include "support/ThemeRows.h"

namespace {

const QString kMe = QStringLiteral("u-me");

// The bytes of an MP4's first box: enough for the MIME database to call a
// file video/mp4 without any decoder looking at it.
const QByteArray kMp4Head = QByteArray::fromHex("000000186674797069736f6d0000020069736f6d69736f32");

// A JPEG of the picture with an EXIF orientation tag (6: turn 90° clockwise).
QByteArray withOrientation(const QImage &image, int orientation)
{
    const QByteArray jpeg = encoded(image, "JPEG", 90);
    QByteArray tiff = QByteArray::fromHex("49492a0008000000" // little-endian header, IFD at 8
                                          "0100"             // one entry
                                          "12010300"
                                          "01000000")                                   // Orientation, SHORT, count 1
        + QByteArray(1, char(orientation)) + QByteArray(3, '\0') + QByteArray(4, '\0'); // value, next IFD 0
    const QByteArray exif = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray app1("\xFF\xE1", 2);
    const int len = int(exif.size()) + 2;
    app1.append(char(len >> 8)).append(char(len & 0xFF)).append(exif);
    return jpeg.left(2) + app1 + jpeg.mid(2);
}

QPointF centre(const QRectF &r) { return r.center(); }

void click(QWidget *w, const QPointF &at) { QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at.toPoint()); }

QStringList paths(const StoryComposer *c)
{
    QStringList out;
    for (const StoryComposer::Frame &f : c->frames)
        out << f.path;
    return out;
}

} // namespace

class TestStoryComposer : public QObject {
    Q_OBJECT

    TestService service;
    ScriptedEngine engine;
    QTemporaryDir dir;
    ComposerHost host;
    std::unique_ptr<QWidget> &window = host.window;
    QPointer<StoryComposer> &composer = host.composer;
    QString photoA, photoB, photoC, clip, broken, heic;

    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return {};
        return path;
    }

    StoryComposer *openWith(const QStringList &files)
    {
        composer = StoryComposer::openWith(window.get(), files);
        if (!host.decoded())
            return nullptr;
        return composer;
    }

    // The scripted players made for the composer, oldest first.
    QList<ScriptedPlayer *> livePlayers() const
    {
        QList<ScriptedPlayer *> out;
        for (const QPointer<ScriptedPlayer> &p : engine.players) {
            if (p && p->parent() == composer.data())
                out << p;
        }
        return out;
    }

    // Adds the clip again and lets its player play out without a picture;
    // the player, when it stays on, paused, for another try.
    ScriptedPlayer *playedOut(StoryComposer *c, qint64 durationMs)
    {
        c->addPaths({clip});
        if (livePlayers().size() != 1)
            return nullptr;
        ScriptedPlayer *p = livePlayers().at(0);
        p->load(durationMs);
        p->end();
        return livePlayers() == QList<ScriptedPlayer *>{p} && p->playbackState() == MediaPlayback::PausedState
            ? p
            : nullptr;
    }

    // A composer whose limits answer has come in, so it cannot change the
    // panel under the test.
    StoryComposer *settled(const QStringList &files)
    {
        StoryComposer *c = openWith(files);
        ServiceLogin::settle();
        return c;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        MediaEngine::install(&engine);
        service.seed({{"users", QJsonArray{QJsonObject{{"id", kMe}, {"displayName", "Я"}}}}});
        QVERIFY(ServiceLogin::startSignedIn(service, kMe));
        photoA = write("a.jpg", encoded(picture(360, 640, QColor(200, 60, 60)), "JPEG", 90));
        photoB = write("b.png", encoded(picture(640, 360, QColor(60, 160, 90))));
        photoC = write("c.png", encoded(picture(300, 300, QColor(60, 90, 200))));
        clip = write("clip.mp4", kMp4Head + QByteArray(64, '\0'));
        broken = write("broken.jpg", "this is no picture at all");
        heic = write("photo.heic",
            QByteArray::fromHex("0000001866747970686569630000000068656963"
                                "6d696631")
                + QByteArray(32, 'x'));
        for (const QString &p : {photoA, photoB, photoC, clip, broken, heic})
            QVERIFY(!p.isEmpty());
    }

    void init()
    {
        Theme::get()->setMode(QStringLiteral("dark"));
        QVERIFY(host.show({1200, 800}));
    }

    void cleanup()
    {
        QVERIFY(host.end());
        service.data().remove(QStringLiteral("limits"));
        service.clearFaults();
        service.release();
        ServiceLogin::settle();
        service.clearLog();
    }

    // What the limits answer does to the bounds, the seconds slider and the
    // caption; anything but a positive number falls back to the default.
    void limits_data()
    {
        QTest::addColumn<QJsonValue>("answer"); // null: the request fails
        QTest::addColumn<int>("sliderBefore");
        QTest::addColumn<int>("sliderMax");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<int>("videoMax");
        QTest::addColumn<int>("caption");
        QTest::newRow("2 s: range 3..3") << QJsonValue(QJsonObject{{"story.duration.seconds", 2}}) << 5 << 3 << 3 << 30
                                         << 200;
        QTest::newRow("10 s pulls 12 down")
            << QJsonValue(QJsonObject{{"story.duration.seconds", 10}}) << 12 << 10 << 10 << 30 << 200;
        QTest::newRow("non-numbers give defaults") << QJsonValue(QJsonObject{
            {"story.duration.seconds", "много"}, {"story.video.seconds", QJsonArray{}}, {"story.caption", true}})
                                                   << 5 << 15 << 5 << 30 << 200;
        QTest::newRow("zero and negative give defaults")
            << QJsonValue(QJsonObject{{"story.video.seconds", 0}, {"story.caption", -5}}) << 5 << 15 << 5 << 30 << 200;
        QTest::newRow("all three") << QJsonValue(
            QJsonObject{{"story.duration.seconds", 20}, {"story.video.seconds", 45}, {"story.caption", 50}})
                                   << 5 << 20 << 5 << 45 << 50;
        QTest::newRow("no known key") << QJsonValue(QJsonObject{{"story", QJsonObject{{"caption", 5}}}}) << 12 << 15
                                      << 12 << 30 << 200;
        QTest::newRow("request fails") << QJsonValue() << 12 << 15 << 12 << 30 << 200;
    }

    void limits()
    {
        QFETCH(QJsonValue, answer);
        QFETCH(int, sliderBefore);
        if (answer.isNull())
            service.fail("GET", "/api/limits", 500);
        else
            service.data().insert(QStringLiteral("limits"), answer);
        service.hold("GET", "/api/limits", 1);
        StoryComposer *c = openWith({});
        QTRY_COMPARE(service.requests("GET", "/api/limits").size(), 1);
        c->secondsSlider->setValue(sliderBefore);
        QCOMPARE(c->photoSeconds, sliderBefore);
        service.release();
        ServiceLogin::settle();

        QTEST(c->secondsSlider->maximum(), "sliderMax");
        QCOMPARE(c->secondsSlider->minimum(), 3);
        QTEST(c->photoSeconds, "seconds");
        QCOMPARE(c->secondsSlider->value(), c->photoSeconds);
        QTEST(c->maxVideoSeconds, "videoMax");
        QTEST(c->captionLimit, "caption");
        QTEST(c->captionEdit->maxLength(), "caption");
        QCOMPARE(c->secondsLabel->text(), QStringLiteral("%1 с на каждый снимок").arg(c->photoSeconds));
        // The caption takes no more than the limit.
        c->captionEdit->insert(QString(250, QChar(0x044F)));
        QCOMPARE(c->captionEdit->text().size(), c->captionLimit);
    }

    // A frame's play length: photos share photoSeconds; a video counts its
    // duration, at least 1 s, 5 s while unknown, at most maxVideoSeconds.
    void lengths_data()
    {
        QTest::addColumn<bool>("video");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<int>("maxVideo");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<int>("length");
        QTest::newRow("2.5 s video") << true << qint64(2500) << 30 << 5 << 2500;
        QTest::newRow("0.4 s video") << true << qint64(400) << 30 << 5 << 1000;
        QTest::newRow("50 s video, 30 s limit") << true << qint64(50000) << 30 << 5 << 30000;
        QTest::newRow("unknown video") << true << qint64(0) << 30 << 5 << 5000;
        QTest::newRow("unknown video, 3 s limit") << true << qint64(0) << 3 << 5 << 3000;
        QTest::newRow("photo at 7 s") << false << qint64(0) << 30 << 7 << 7000;
    }

    void lengths()
    {
        QFETCH(bool, video);
        QFETCH(qint64, duration);
        QFETCH(int, maxVideo);
        QFETCH(int, seconds);
        StoryComposer *c = settled({video ? clip : photoA, photoB});
        c->maxVideoSeconds = maxVideo;
        c->secondsSlider->setValue(seconds);
        if (video) {
            QCOMPARE(livePlayers().size(), 1);
            ScriptedPlayer *p = livePlayers().at(0);
            QCOMPARE(p->opened, QList<QUrl>{QUrl::fromLocalFile(clip)});
            if (duration > 0)
                p->load(duration);
            p->show(picture(180, 320), 0);
            QTRY_VERIFY(!c->frames.at(0).image.isNull());
            QCOMPARE(c->frames.at(0).durationMs, duration);
        }
        QTEST(c->lengthMs(c->frames.at(0)), "length");
        QCOMPARE(c->totalMs(), c->lengthMs(c->frames.at(0)) + seconds * 1000);
    }

    // A video's player gives its first picture to every frame of that file
    // still without one, and is dropped then, or on an error.
    void videoPlayers()
    {
        StoryComposer *c = settled({clip, photoA, clip});
        QCOMPARE(livePlayers().size(), 2);
        for (ScriptedPlayer *p : livePlayers())
            QCOMPARE(p->playbackState(), MediaPlayback::PlayingState);
        QVERIFY(c->frames.at(0).image.isNull() && c->frames.at(2).image.isNull());
        QVERIFY(c->frames.at(0).video && !c->frames.at(1).video);

        ScriptedPlayer *second = livePlayers().at(1);
        second->show(QImage(), 0); // a frame that could not be converted: wait for the next
        QVERIFY(c->frames.at(0).image.isNull());
        second->load(2500);
        second->show(picture(180, 320, Qt::green), 40);
        QVERIFY(!c->frames.at(0).image.isNull());
        QVERIFY(!c->frames.at(2).image.isNull());
        QCOMPARE(c->frames.at(2).durationMs, qint64(2500));
        QTRY_VERIFY(livePlayers().size() == 1);

        // The first player's late picture changes neither frame.
        ScriptedPlayer *first = livePlayers().at(0);
        const QImage before = c->frames.at(0).image;
        first->load(9000);
        first->show(picture(180, 320, Qt::red), 0);
        QCOMPARE(c->frames.at(0).image, before);
        QCOMPARE(c->frames.at(0).durationMs, qint64(2500));
        QTRY_VERIFY(livePlayers().isEmpty());

        // An error drops the player; the frame stays without a picture.
        c->addPaths({clip});
        QCOMPARE(livePlayers().size(), 1);
        livePlayers().at(0)->fail();
        QTRY_VERIFY(livePlayers().isEmpty());
        QVERIFY(c->frames.at(3).image.isNull());
        QCOMPARE(c->lengthMs(c->frames.at(3)), 5000);

        // Played out without a picture (each one came too late on a busy
        // machine): asked again, paused at the start, it gives the picture
        // it stands on there.
        ScriptedPlayer *late = playedOut(c, 400);
        QVERIFY(late);
        QCOMPARE(late->position(), qint64(0));
        late->show(picture(180, 320, Qt::blue), 0);
        QVERIFY(!c->frames.at(4).image.isNull());
        QCOMPARE(c->frames.at(4).durationMs, qint64(400));
        QTRY_VERIFY(livePlayers().isEmpty());

        // Sound alone shows nothing paused either: the player still goes.
        QVERIFY(playedOut(c, 3000));
        QTRY_VERIFY(livePlayers().isEmpty());
        QVERIFY(c->frames.at(5).image.isNull());
        QCOMPARE(c->lengthMs(c->frames.at(5)), 5000);
    }

    // A first picture that comes before the video's length: the frame shows
    // it at once and takes the length when the player tells it; the player
    // goes then.
    void lengthAfterThePicture()
    {
        StoryComposer *c = settled({clip});
        QCOMPARE(livePlayers().size(), 1);
        ScriptedPlayer *p = livePlayers().at(0);
        p->show(picture(180, 320), 0);
        QVERIFY(!c->frames.at(0).image.isNull());
        QCOMPARE(c->frames.at(0).durationMs, qint64(0));
        QCOMPARE(livePlayers(), QList<ScriptedPlayer *>{p});
        p->load(2500);
        QCOMPARE(c->frames.at(0).durationMs, qint64(2500));
        QCOMPARE(c->lengthMs(c->frames.at(0)), 2500);
        QTRY_VERIFY(livePlayers().isEmpty());
    }

    // Choosing an effect and switching frames: the controls follow the frame
    // and never write one frame's values into another.
    void effectControls()
    {
        StoryComposer *c = settled({photoA, photoB});
        QVERIFY(!c->intensitySlider->isVisibleTo(c));
        c->effectBox->setCurrentIndex(2);
        QCOMPARE(c->frames.at(0).effect.type, story::Effect(c->effectBox->itemData(2).toInt()));
        QVERIFY(c->frames.at(0).effect.type != story::Effect::None);
        QVERIFY(c->intensitySlider->isVisibleTo(c));
        QCOMPARE(c->intensitySlider->value(), 60);
        QVERIFY(c->beatSwitch->isVisibleTo(c) && c->beatSwitch->isChecked());
        QCOMPARE(c->beatSwitch->parentWidget()->findChild<QLabel *>()->text(), QStringLiteral("В такт музыке"));
        c->intensitySlider->setValue(35);
        c->beatSwitch->setChecked(false);
        c->fitSwitch->setChecked(true);
        QCOMPARE(c->frames.at(0).effect.intensity, 0.35);

        click(c, centre(c->thumb(1)));
        QCOMPARE(c->current, 1);
        QCOMPARE(c->effectBox->currentIndex(), 0);
        QVERIFY(!c->intensitySlider->isVisibleTo(c));
        QVERIFY(!c->fitSwitch->isChecked());
        c->effectBox->setCurrentIndex(1);
        QCOMPARE(c->intensitySlider->value(), 60);
        QVERIFY(c->beatSwitch->isChecked());

        click(c, centre(c->thumb(0)));
        QCOMPARE(c->effectBox->currentIndex(), 2);
        QCOMPARE(c->intensitySlider->value(), 35);
        QVERIFY(!c->beatSwitch->isChecked());
        QVERIFY(c->fitSwitch->isChecked());
        const StoryComposer::Frame &second = c->frames.at(1);
        QCOMPARE(second.effect.intensity, 0.6);
        QVERIFY(second.effect.beat);
        QVERIFY(!second.fit);
        QCOMPARE(second.effect.type, story::Effect(c->effectBox->itemData(1).toInt()));

        c->effectBox->setCurrentIndex(0);
        QCOMPARE(c->frames.at(0).effect.type, story::Effect::None);
        QVERIFY(!c->intensitySlider->isVisibleTo(c));
        QVERIFY(!c->beatSwitch->isVisibleTo(c));
    }

    // The music span: the story's length (at least 1 s) cut out of the track.
    void musicSpan_data()
    {
        QTest::addColumn<int>("photos");
        QTest::addColumn<int>("trackMs");
        QTest::addColumn<int>("maxStart"); // -1: the slider is hidden
        QTest::addColumn<QString>("label");
        QTest::newRow("20 s track, 15 s story") << 3 << 20000 << 5000 << QStringLiteral("Отрезок 0:00 – 0:15 из 0:20");
        QTest::newRow("10 s track, 15 s story") << 3 << 10000 << -1 << QStringLiteral("Отрезок 0:00 – 0:15 из 0:10");
        QTest::newRow("no frames: 1 s span") << 0 << 3000 << 2000 << QStringLiteral("Отрезок 0:00 – 0:01 из 0:03");
        QTest::newRow("75 s track, 5 s story") << 1 << 75000 << 70000 << QStringLiteral("Отрезок 0:00 – 0:05 из 1:15");
    }

    void musicSpan()
    {
        QFETCH(int, photos);
        QFETCH(int, trackMs);
        QFETCH(int, maxStart);
        const QStringList all{photoA, photoB, photoC};
        StoryComposer *c = settled(all.mid(0, photos));
        QCOMPARE(c->totalMs(), photos * 5000);
        QVERIFY(!c->startLabel->isVisibleTo(c) && !c->dropTrackButton->isVisibleTo(c));
        QCOMPARE(c->trackButton->text(), QStringLiteral("Выбрать трек"));
        c->track = {
            QStringLiteral("t1"), QStringLiteral("Песня"), QStringLiteral("Группа"), QStringLiteral("/a.mp3"), trackMs};
        c->musicStartMs = 999999;
        c->refreshPanel();
        QCOMPARE(c->trackButton->text(), QStringLiteral("Другой трек"));
        QCOMPARE(c->trackLabel->text(), QStringLiteral("♪ Группа — Песня"));
        QVERIFY(c->dropTrackButton->isVisibleTo(c));
        QCOMPARE(c->startSlider->isVisibleTo(c), maxStart >= 0);
        QCOMPARE(c->musicStartMs, std::max(maxStart, 0));
        QCOMPARE(c->startSlider->maximum(), std::max(maxStart, 0));
        c->startSlider->setValue(0);
        QCOMPARE(c->musicStartMs, 0);
        QVERIFY(c->startLabel->isVisibleTo(c));
        QTEST(c->startLabel->text(), "label");

        c->track.artist.clear();
        c->refreshPanel();
        QCOMPARE(c->trackLabel->text(), QStringLiteral("♪ Песня"));
        c->dropTrackButton->click();
        QVERIFY(c->track.id.isEmpty() && c->track.durationMs == 0 && c->musicStartMs == 0);
        QVERIFY(!c->startLabel->isVisibleTo(c) && !c->startSlider->isVisibleTo(c));
    }

    // The people button by audience and choice, and the publish button by
    // frames and a publication running.
    void peopleAndPublish()
    {
        StoryComposer *c = settled({});
        QVERIFY(!c->peopleButton->isVisibleTo(c));
        QVERIFY(!c->publishButton->isEnabled());
        c->audienceBox->setCurrentIndex(2);
        QCOMPARE(c->audience, 2);
        QVERIFY(c->peopleButton->isVisibleTo(c));
        QCOMPARE(c->peopleButton->text(), QStringLiteral("Выбрать людей"));
        c->people = {QStringLiteral("u-1"), QStringLiteral("u-2"), QStringLiteral("u-3")};
        c->refreshPanel();
        QCOMPARE(c->peopleButton->text(), QStringLiteral("Выбрано: 3"));
        c->audienceBox->setCurrentIndex(1);
        QVERIFY(c->peopleButton->isVisibleTo(c));
        c->audienceBox->setCurrentIndex(0);
        QVERIFY(!c->peopleButton->isVisibleTo(c));

        c->addPaths({photoA});
        QVERIFY(c->publishButton->isEnabled());
        QCOMPARE(c->publishButton->text(), QStringLiteral("Опубликовать"));
        c->addPaths({photoB, photoC, photoA});
        QCOMPARE(c->publishButton->text(), QStringLiteral("Опубликовать (4)"));
        c->publishing = true;
        c->refreshPanel();
        QVERIFY(!c->publishButton->isEnabled());
        c->allowSwitch->click();
        QVERIFY(!c->allowDownload);
    }

    // A publish button that is off looks off in both themes: an outline with
    // muted text, unlike the accent fill of one that works and unlike the
    // filled look of the other buttons; and no hand over it.
    void publishButtonOff_data() { addThemeRows(); }

    void publishButtonOff()
    {
        QFETCH(QString, mode);
        Theme::get()->setMode(mode);
        StoryComposer *c = settled({});
        QPushButton *publish = c->publishButton;
        QVERIFY(!publish->isEnabled());
        QCOMPARE(publish->cursor().shape(), Qt::ArrowCursor);
        const Theme *t = Theme::get();
        // Just inside the left edge, clear of the text and the outline.
        const auto ground
            = [c](QPushButton *b) { return c->grab().toImage().pixelColor(b->mapTo(c, QPoint(5, b->height() / 2))); };
        const auto near = [](const QColor &a, const QColor &b) {
            return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue()) < 12;
        };
        // With no frame there is nothing to play either.
        QPushButton *previewButton = c->previewButton;
        QCOMPARE(previewButton->text(), QStringLiteral("Предпросмотр"));
        QVERIFY(!previewButton->isEnabled());
        QCOMPARE(previewButton->cursor().shape(), Qt::ArrowCursor);
        const QColor off = ground(publish);
        QVERIFY2(near(off, t->panel), qPrintable(off.name() + " vs panel " + t->panel.name()));
        QVERIFY(!shot(c, mode + "-publish-off").isEmpty());

        const QSize offSize = publish->size();
        c->addPaths({photoA});
        QVERIFY(publish->isEnabled());
        QCOMPARE(publish->sizeHint().height(), offSize.height());
        QCOMPARE(publish->cursor().shape(), Qt::PointingHandCursor);
        QVERIFY2(near(ground(publish), t->accent), qPrintable(ground(publish).name()));
        QVERIFY(previewButton->isEnabled());
        QCOMPARE(previewButton->cursor().shape(), Qt::PointingHandCursor);
        QVERIFY(!shot(c, mode + "-publish-on").isEmpty());
        c->publishing = true;
        c->refreshPanel();
        QVERIFY(near(ground(publish), t->panel));
        c->publishing = false;
        c->refreshPanel();
        Theme::get()->setMode(QStringLiteral("dark"));
    }

    // Sliders wear the theme: the handle and the part before it in the
    // accent, the rest of the groove in the input colour.
    void slidersFollowTheTheme_data() { addThemeRows(); }

    void slidersFollowTheTheme()
    {
        QFETCH(QString, mode);
        Theme::get()->setMode(mode);
        auto back = qScopeGuard([] { Theme::get()->setMode(QStringLiteral("dark")); });
        useProgramStyle();
        StoryComposer *c = settled({});
        QSlider *slider = c->secondsSlider;
        slider->setValue(slider->minimum() + (slider->maximum() - slider->minimum()) / 2);
        const QImage face = slider->grab().toImage();
        const int y = face.height() / 2;
        const auto near = [](const QColor &a, const QColor &b) {
            return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue()) < 12;
        };
        const Theme *t = Theme::get();
        QVERIFY2(near(face.pixelColor(face.width() / 2, y), t->accent), qPrintable(mode));
        QVERIFY2(near(face.pixelColor(face.width() / 4, y), t->accent), qPrintable(mode));
        QVERIFY2(near(face.pixelColor(face.width() * 7 / 8, y), t->input),
            qPrintable(face.pixelColor(face.width() * 7 / 8, y).name() + " vs " + t->input.name()));
        QVERIFY(!shot(slider, mode + "-slider").isEmpty());
    }

    // Removing frames by their badges keeps the index where it was.
    void stripRemoves()
    {
        StoryComposer *c = settled({photoA, photoB, photoC});
        click(c, centre(c->thumb(1)));
        QCOMPARE(c->current, 1);
        // The badge lies inside its thumbnail and wins over it.
        QVERIFY(c->thumb(0).contains(c->thumbClose(0)));
        click(c, centre(c->thumbClose(0)));
        QCOMPARE(paths(c), (QStringList{photoB, photoC}));
        QCOMPARE(c->current, 1);
        click(c, centre(c->thumbClose(1)));
        QCOMPARE(paths(c), QStringList{photoB});
        QCOMPARE(c->current, 0);
        QVERIFY(c->publishButton->isEnabled());
        click(c, centre(c->thumbClose(0)));
        QVERIFY(c->frames.isEmpty());
        QCOMPARE(c->current, -1);
        QVERIFY(!c->frame());
        QVERIFY(!c->publishButton->isEnabled());
        QVERIFY(c->isVisible()); // an emptied strip does not close the composer
    }

    // The plus tile asks for more files; they go after the others and the
    // frame on the canvas stays.
    void plusTileAdds()
    {
        StoryComposer *c = settled({photoA, photoB, photoC});
        click(c, centre(c->thumb(2)));
        DialogAnswerer answers;
        answers.pickFiles({photoA, broken});
        click(c, centre(c->plusTile()));
        QCOMPARE(answers.pending(), 0);
        QVERIFY2(answers.errors().isEmpty(), qPrintable(answers.errors().join("; ")));
        QCOMPARE(answers.seen().at(0).title, QStringLiteral("Снимки и видео для истории"));
        QCOMPARE(paths(c), (QStringList{photoA, photoB, photoC, photoA, broken}));
        QCOMPARE(c->current, 2);
        // Cancelling with frames in place changes nothing.
        answers.cancel();
        click(c, centre(c->plusTile()));
        QCOMPARE(answers.pending(), 0);
        QCOMPARE(c->frames.size(), 5);
        QVERIFY(c->isVisible());
    }

    void cancelledFreshComposerCloses()
    {
        DialogAnswerer answers;
        answers.cancel();
        composer = StoryComposer::open(window.get());
        QCOMPARE(answers.pending(), 0);
        QTRY_VERIFY(!composer);
    }

    void escapeCloses_data()
    {
        QTest::addColumn<bool>("withFrame");
        QTest::newRow("no frame") << false;
        QTest::newRow("a frame") << true;
    }

    void escapeCloses()
    {
        QFETCH(bool, withFrame);
        StoryComposer *c = openWith(withFrame ? QStringList{photoA} : QStringList{});
        QTest::keyClick(c, Qt::Key_Escape);
        QTRY_VERIFY(!composer);
    }

    // Files that decode to nothing are frames all the same.
    void undecodableFiles()
    {
        StoryComposer *c = settled({broken, heic, photoA});
        QCOMPARE(c->frames.size(), 3);
        QVERIFY(!c->frames.at(0).video && !c->frames.at(1).video);
        QVERIFY(c->frames.at(0).image.isNull());
        QVERIFY(c->frames.at(1).image.isNull());
        QVERIFY(!c->frames.at(2).image.isNull());
        QVERIFY(c->frames.at(2).thumbnail.width() <= 2 * 54 * 2);
        QVERIFY(!c->grab().isNull()); // paints without a picture
    }

    // Photos turn by their EXIF orientation and shrink on decode to what the
    // canvas can cover.
    void photoDecoding_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("yellowTopRight"); // the marked corner after turning
        const QSize box = StoryComposer::decodeBox();
        QTest::newRow("plain") << encoded(picture(200, 100), "JPEG", 95) << QSize(200, 100) << false;
        QTest::newRow("orientation 6") << withOrientation(picture(200, 100), 6) << QSize(100, 200) << true;
        const int bigH = box.height();
        QTest::newRow("4:3, larger than the box")
            << encoded(picture(bigH * 2, bigH * 3 / 2), "JPEG", 80) << QSize(bigH * 4 / 3, bigH) << false;
    }

    void photoDecoding()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, size);
        QFETCH(bool, yellowTopRight);
        const QString path
            = write(QStringLiteral("decode-%1.jpg").arg(QTest::currentDataTag()).replace(' ', '_'), bytes);
        QVERIFY(!path.isEmpty());
        const QImage image = StoryComposer::decodePhoto(path);
        QVERIFY(!image.isNull());
        QVERIFY2(qAbs(image.width() - size.width()) <= 1 && qAbs(image.height() - size.height()) <= 1,
            qPrintable(QStringLiteral("%1x%2").arg(image.width()).arg(image.height())));
        const QColor corner = image.pixelColor(yellowTopRight ? image.width() - 3 : 2, 2);
        QVERIFY2(corner.red() > 200 && corner.green() > 200 && corner.blue() < 80, qPrintable(corner.name()));
    }

    // Idle without an effect nothing repaints; with one the canvas animates.
    void paintsOnlyWithAnEffect()
    {
        StoryComposer *c = settled({photoA, photoB});
        PaintCounter counter;
        c->installEventFilter(&counter);
        QCoreApplication::processEvents(); // whatever the opening left queued
        QVERIFY(!c->tick.isActive());
        counter.paints = 0;
        // Several tick lengths of idle time, in which nothing may paint.
        QTimer idle;
        idle.setSingleShot(true);
        QSignalSpy over(&idle, &QTimer::timeout);
        idle.start(10 * c->tick.interval());
        QVERIFY(over.wait());
        QCOMPARE(counter.paints, 0);
        c->effectBox->setCurrentIndex(1);
        QVERIFY(c->tick.isActive());
        QTRY_VERIFY(counter.paints >= 3);
        click(c, centre(c->thumb(1)));
        QVERIFY(!c->tick.isActive());
        c->removeEventFilter(&counter);
    }

    // The summary line's word for the frame count agrees with the Russian
    // plural rules of ICU, as Node implements them.
    void summaryPlural()
    {
        QProcess node;
        node.start(QStringLiteral("node"),
            {QStringLiteral("-e"),
                QStringLiteral("const r=new Intl.PluralRules('ru');const o=[];"
                               "for(let n=2;n<=1000;n++)o.push(r.select(n));"
                               "console.log(o.join(' '))")});
        if (!node.waitForFinished(30000) || node.exitCode() != 0)
            QSKIP("node is not available");
        const QStringList categories = QString::fromLatin1(node.readAllStandardOutput()).trimmed().split(' ');
        QCOMPARE(categories.size(), 999);
        const QHash<QString, QString> word{{"one", "кадр"}, {"few", "кадра"}, {"many", "кадров"}};
        for (int n = 2; n <= 1000; ++n) {
            const QString expected
                = QStringLiteral("%1 %2 — одна история, общая длина 1:15").arg(n).arg(word.value(categories.at(n - 2)));
            QCOMPARE(StoryComposer::summaryText(n, 75000), expected);
        }
        QCOMPARE(StoryComposer::clockText(5000), QStringLiteral("0:05"));
        QCOMPARE(StoryComposer::clockText(600000), QStringLiteral("10:00"));
    }

    // The composer follows its window's size; the side panel keeps its place.
    void followsTheWindow()
    {
        StoryComposer *c = settled({photoA});
        QCOMPARE(c->geometry(), window->rect());
        window->resize(1000, 700);
        QCOMPARE(c->geometry(), QRect(0, 0, 1000, 700));
        QCOMPARE(c->side->geometry(), QRect(600, 24, 376, 652));
        const QRectF card = c->card();
        QVERIFY(qAbs(card.width() / card.height() - 9.0 / 16.0) < 0.01);
        QVERIFY(card.right() <= 1000 - 400);
        QCOMPARE(c->thumb(0).top(), card.bottom() + 20);
        QCOMPARE(c->plusTile(), c->thumb(1));
    }

    void screenshots_data() { addThemeRows(); }

    void screenshots()
    {
        QFETCH(QString, mode);
        Theme::get()->setMode(mode);
        StoryComposer *empty = settled({});
        QVERIFY(!shot(empty, mode + "-empty").isEmpty());
        empty->close();
        QTRY_VERIFY(!composer);

        StoryComposer *c = settled({photoA, clip, photoB, photoC});
        livePlayers().at(0)->load(2500);
        livePlayers().at(0)->show(picture(360, 640, QColor(120, 60, 160)), 0);
        click(c, centre(c->thumb(1)));
        c->captionEdit->setText(QStringLiteral("Вечер у моря"));
        c->drawButton->setChecked(true);
        c->track = {QStringLiteral("t"), QStringLiteral("Прибой"), QStringLiteral("Волны"), QString(), 40000};
        c->audienceBox->setCurrentIndex(2);
        c->refreshPanel();
        const QString path = shot(c, mode + "-frames");
        QVERIFY(!path.isEmpty());
        const QImage image(path);
        // The current thumbnail's border is the accent colour.
        const QRectF t = c->thumb(1);
        const QColor edge = image.pixelColor(QPoint(int(t.center().x()), int(t.top() + 1)));
        const QColor accent = Theme::get()->accent;
        QVERIFY2(
            qAbs(edge.red() - accent.red()) < 40 && qAbs(edge.blue() - accent.blue()) < 40, qPrintable(edge.name()));
    }
};

TARV_GUI_TEST_MAIN(TestStoryComposer)
#include "test_storycomposer.moc"
