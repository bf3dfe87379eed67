// The story viewer with a scripted media engine (its clock, its players) and
// the local test service (pictures under /media/, the feed, views, likes, the
// archive): where it starts, how it times pictures and videos, holds, taps,
// keys and clicks after a resize, what it tells the service, likes, music
// players, failures, and screenshots of its looks.

#include <QtTest>

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QSignalSpy>

#include <memory>

#include "core/Api.h"
#include "core/WorkPools.h"
#include "look/Prefs.h"
#include "look/Theme.h"
#include "media/Images.h"
#include "media/MediaEngine.h"
#include "service/TestService.h"
#include "stories/Stories.h"
#include "stories/StoryViewer.h"
#include "support/GuiFixture.h"
#include "support/Picture.h"
#include "support/ScriptedEngine.h"
#include "support/ServiceLogin.h"
#include "support/Shot.h"
#include "support/ThemeRows.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QThreadPool>

using story::Story;
using story::StoryUser;

namespace {

const QString kMe = QStringLiteral("u-me");

// Frame options written as a compact string: "v" viewed, "o" own, "V" video,
// "l" liked; other fields are set on the returned frame.
Story frame(const QString &id, const QString &user, const QString &flags = {}, const QString &batch = {})
{
    Story s;
    s.id = id;
    s.userId = user;
    s.mediaUrl = QStringLiteral("/media/%1.png").arg(id);
    s.batchId = batch;
    s.isViewed = flags.contains(QLatin1Char('v'));
    s.isOwn = flags.contains(QLatin1Char('o'));
    s.isVideo = flags.contains(QLatin1Char('V'));
    s.isLiked = flags.contains(QLatin1Char('l'));
    s.duration = 5;
    s.createdAt = QDateTime::currentDateTimeUtc().addSecs(-600);
    s.expiresAt = QDateTime::currentDateTimeUtc().addSecs(3600);
    return s;
}

StoryUser user(const QString &id, const QString &name, const QList<Story> &stories)
{
    StoryUser u;
    u.userId = id;
    u.name = name;
    u.stories = stories;
    return u;
}

// A user whose frames are named id-0, id-1, ...; `viewed` per frame.
StoryUser plain(const QString &id, const QList<bool> &viewed)
{
    QList<Story> frames;
    for (int i = 0; i < viewed.size(); ++i)
        frames.append(frame(QStringLiteral("%1-%2").arg(id).arg(i), id, viewed.at(i) ? "v" : ""));
    return user(id, QStringLiteral("Имя %1").arg(id), frames);
}

QJsonObject json(const Story &s)
{
    QJsonObject o{{"id", s.id}, {"userId", s.userId}, {"mediaUrl", s.mediaUrl}, {"isViewed", s.isViewed},
        {"isOwn", s.isOwn}, {"isLiked", s.isLiked}, {"likesCount", s.likesCount}, {"duration", s.duration}};
    if (!s.batchId.isEmpty())
        o.insert("batchId", s.batchId);
    return o;
}

QJsonObject json(const StoryUser &u)
{
    QJsonArray frames;
    for (const Story &s : u.stories)
        frames.append(json(s));
    return {{"userId", u.userId}, {"id", u.userId}, {"displayName", u.name}, {"stories", frames}};
}

QByteArray png(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void click(QWidget *w, const QPointF &at)
{
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, at.toPoint());
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, at.toPoint());
}

void hover(QWidget *w, const QPointF &at)
{
    QMouseEvent move(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &move);
}

QPair<int, int> at(const StoryViewer *v) { return {v->userIndex, v->frameIndex}; }

} // namespace

class TestStoryViewer : public QObject {
    Q_OBJECT

    TestService service;
    ScriptedEngine engine;
    std::unique_ptr<QWidget> window;
    QPointer<StoryViewer> viewer;

    StoryViewer *open(
        const QList<StoryUser> &users, const QString &userId, bool preview = false, const QString &storyId = {})
    {
        serve(users);
        viewer = StoryViewer::open(window.get(), users, userId, preview, storyId, false);
        return viewer;
    }

    // Puts the picture of every frame into the image cache.
    void cache(const QList<StoryUser> &users)
    {
        for (const StoryUser &u : users) {
            for (const Story &s : u.stories) {
                if (s.isVideo)
                    continue;
                if (Images::get()->image(s.mediaUrl).isNull()) {
                    QSignalSpy ready(Images::get(), &Images::ready);
                    QTRY_VERIFY_WITH_TIMEOUT(!Images::get()->image(s.mediaUrl).isNull(), 10000);
                }
            }
        }
    }

    void serve(const QList<StoryUser> &users)
    {
        for (const StoryUser &u : users) {
            for (const Story &s : u.stories) {
                if (s.isVideo || s.mediaUrl.contains("never") || s.mediaUrl.contains("wait"))
                    continue;
                const int hue = int(qHash(s.id) % 360);
                service.putFile(s.mediaUrl, png(picture(360, 640, QColor::fromHsv(hue, 160, 200))), "image/png");
            }
        }
    }

    // The players the engine made since `from`.
    QList<ScriptedPlayer *> playersFrom(int from) const
    {
        QList<ScriptedPlayer *> out;
        for (int i = from; i < engine.players.size(); ++i)
            out.append(engine.players.at(i).data());
        return out;
    }

    // Loads the feed the service holds for kMe.
    void loadFeed(const QList<StoryUser> &users)
    {
        QJsonArray list;
        for (const StoryUser &u : users)
            list.append(json(u));
        service.seed({{"stories", QJsonObject{{kMe, list}}}});
        QSignalSpy changed(story::Feed::get(), &story::Feed::changed);
        story::Feed::get()->load();
        QVERIFY(changed.wait(10000));
        QCOMPARE(story::Feed::get()->users.size(), users.size());
    }

private slots:
    void initTestCase()
    {
        MediaEngine::install(&engine);
        QVERIFY(ServiceLogin::startSignedIn(service, kMe));
        prefs::setFlag("animations", true);
    }

    void init()
    {
        window = std::make_unique<QWidget>();
        window->resize(1280, 800);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    void cleanup()
    {
        if (viewer)
            viewer->close();
        QTRY_VERIFY(!viewer);
        window.reset();
        service.clearFaults();
        service.release();
        ServiceLogin::settle();
        service.clearLog();
    }

    void startPosition_data()
    {
        QTest::addColumn<QList<StoryUser>>("users");
        QTest::addColumn<QString>("userId");
        QTest::addColumn<QString>("storyId");
        QTest::addColumn<int>("user");
        QTest::addColumn<int>("frame"); // -1: closed at once

        const QList<StoryUser> two{plain("a", {true, false, false}), plain("b", {false, false})};
        QTest::newRow("unknown user: the first user") << two << "u-x"
                                                      << "" << 0 << 1;
        QTest::newRow("first unviewed frame") << two << "b"
                                              << "" << 1 << 0;
        QTest::newRow("all viewed: the first frame") << QList<StoryUser>{plain("a", {true, true, true})} << "a"
                                                     << "" << 0 << 0;
        QTest::newRow("unknown story: the first unviewed") << two << "a"
                                                           << "a-9" << 0 << 1;
        QTest::newRow("known story: that frame") << two << "a"
                                                 << "a-0" << 0 << 0;
        QTest::newRow("known story of another user: first unviewed") << two << "a"
                                                                     << "b-1" << 0 << 1;
        QTest::newRow("empty list: closed") << QList<StoryUser>{} << "a"
                                            << "" << 0 << -1;
        QTest::newRow("user without frames: closed") << QList<StoryUser>{plain("a", {})} << "a"
                                                     << "" << 0 << -1;
    }

    void startPosition()
    {
        QFETCH(QList<StoryUser>, users);
        QFETCH(QString, userId);
        QFETCH(QString, storyId);
        QFETCH(int, user);
        QFETCH(int, frame);
        StoryViewer *v = open(users, userId, true, storyId);
        QVERIFY(v);
        if (frame < 0) {
            QTRY_VERIFY(!viewer);
            return;
        }
        QCOMPARE(at(v), qMakePair(user, frame));
        QCOMPARE(v->current()->id, users.at(user).stories.at(frame).id);
        QCOMPARE(v->geometry(), window->rect());
        QVERIFY(v->hasFocus());
    }

    void openOwn()
    {
        const StoryUser own = user(kMe, "Я", {frame("o-1", kMe, "o"), frame("o-2", kMe, "o")});
        QJsonArray archive;
        for (const Story &s : own.stories)
            archive.append(json(s));
        service.seed({{"storyArchive", QJsonObject{{kMe, archive}}}});

        StoryViewer::openOwn(window.get(), "o-9", false);
        QTRY_COMPARE(service.requests("GET", "/api/stories/archive").size(), 1);
        ServiceLogin::settle();
        QVERIFY(!window->findChild<StoryViewer *>());

        service.fail("GET", "/api/stories/archive", 500, {}, 1);
        StoryViewer::openOwn(window.get(), QString(), false);
        QTRY_COMPARE(service.requests("GET", "/api/stories/archive").size(), 2);
        ServiceLogin::settle();
        QVERIFY(!window->findChild<StoryViewer *>());

        StoryViewer::openOwn(window.get(), "o-2", false);
        QTRY_VERIFY(window->findChild<StoryViewer *>());
        viewer = window->findChild<StoryViewer *>();
        QCOMPARE(viewer->current()->id, QStringLiteral("o-2"));
        QVERIFY(viewer->current()->isOwn);
        QVERIFY(!viewer->emptyArchive);
    }

    // An archive without frames opens, says it is empty and only closes:
    // by Escape, the close button or the backdrop (no arrows or side cards
    // there); clicks on the card and navigation keys do nothing. A story
    // asked for by id in it opens nothing.
    void emptyArchive_data() { addThemeRows(); }

    void emptyArchive()
    {
        QFETCH(QString, mode);
        Theme::get()->setMode(mode);
        service.seed({{"storyArchive", QJsonObject{{kMe, QJsonArray{}}}}});
        StoryViewer::openOwn(window.get(), "o-1", false);
        QTRY_COMPARE(service.requests("GET", "/api/stories/archive").size(), 1);
        ServiceLogin::settle();
        QVERIFY(!window->findChild<StoryViewer *>());

        StoryViewer::openOwn(window.get(), QString(), false);
        QTRY_VERIFY(window->findChild<StoryViewer *>());
        viewer = window->findChild<StoryViewer *>();
        StoryViewer *v = viewer;
        QVERIFY(v->emptyArchive);
        QVERIFY(!v->current());
        QVERIFY(v->hasFocus());
        const QImage img = v->grab().toImage();
        QVERIFY(!shot(img, mode + "-empty-archive").isEmpty());
        // The line is drawn: light text in the middle of the black card.
        const QRectF line(v->card().center() - QPointF(120, 22), QSizeF(240, 20));
        int lit = 0;
        for (int y = int(line.top()); y < line.bottom(); ++y) {
            for (int x = int(line.left()); x < line.right(); ++x)
                lit += img.pixelColor(x, y).lightness() > 200;
        }
        QVERIFY2(lit > 100, qPrintable(QString::number(lit)));

        const QRectF c = v->card();
        for (const QPointF &at : {c.center(), c.topLeft() + QPointF(20, 80), c.bottomRight() - QPointF(20, 20)})
            click(v, at);
        for (Qt::Key key : {Qt::Key_Left, Qt::Key_Right, Qt::Key_Space, Qt::Key_Down})
            QTest::keyClick(v, key);
        QVERIFY(viewer);
        QVERIFY(v->isVisible());
        QTest::keyClick(v, Qt::Key_Escape);
        QTRY_VERIFY(!viewer);

        StoryViewer::openOwn(window.get(), QString(), false);
        QTRY_VERIFY(window->findChild<StoryViewer *>());
        viewer = window->findChild<StoryViewer *>();
        click(viewer, viewer->arrow(-1).center()); // the backdrop
        QTRY_VERIFY(!viewer);
        StoryViewer::openOwn(window.get(), QString(), false);
        QTRY_VERIFY(window->findChild<StoryViewer *>());
        viewer = window->findChild<StoryViewer *>();
        click(viewer, viewer->closeBox().center());
        QTRY_VERIFY(!viewer);
        Theme::get()->setMode(QStringLiteral("dark"));
    }

    void holdAndTap()
    {
        const QList<StoryUser> users{plain("h", {false, false, false})};
        serve(users);
        cache(users);
        StoryViewer *v = open(users, "h");
        QVERIFY(v->ready);
        engine.advance(1000);
        const QPoint middle = v->card().center().toPoint();

        // Held for 300 ms: paused while held, resumed on release, same frame,
        // and the held time does not count.
        QTest::mousePress(v, Qt::LeftButton, Qt::NoModifier, middle);
        engine.advance(300);
        QTRY_VERIFY(v->held);
        QVERIFY(v->pausedAt >= 0);
        engine.advance(4000);
        QTest::mouseRelease(v, Qt::LeftButton, Qt::NoModifier, middle);
        QVERIFY(!v->held);
        QCOMPARE(v->pausedAt, -1);
        QCOMPARE(at(v), qMakePair(0, 0));
        QCOMPARE(v->elapsedMs(), 1300); // paused from when the hold was seen

        // 200 ms is a tap: the middle of the card pauses.
        QTest::mousePress(v, Qt::LeftButton, Qt::NoModifier, middle);
        engine.advance(200);
        QSignalSpy fired(&v->holdTimer, &QTimer::timeout);
        QVERIFY(fired.wait(2000)); // the timer ran and found the press too short
        QVERIFY(!v->held);
        QTest::mouseRelease(v, Qt::LeftButton, Qt::NoModifier, middle);
        QVERIFY(v->pausedAt >= 0);
        QCOMPARE(at(v), qMakePair(0, 0));
    }

    void tapZones_data()
    {
        QTest::addColumn<double>("x"); // fraction of the card's width
        QTest::addColumn<int>("frame");
        QTest::addColumn<bool>("paused");
        QTest::newRow("left 34 %: back") << 0.34 << 0 << false;
        QTest::newRow("36 %: pause") << 0.36 << 1 << true;
        QTest::newRow("64 %: pause") << 0.64 << 1 << true;
        QTest::newRow("right 66 %: on") << 0.66 << 2 << false;
    }

    void tapZones()
    {
        QFETCH(double, x);
        QFETCH(int, frame);
        QFETCH(bool, paused);
        const QList<StoryUser> users{plain("t", {true, false, false})};
        serve(users);
        StoryViewer *v = open(users, "t");
        QCOMPARE(at(v), qMakePair(0, 1));
        const QRectF c = v->card();
        click(v, QPointF(c.x() + x * c.width(), c.center().y()));
        QCOMPARE(at(v), qMakePair(0, frame));
        QCOMPARE(v->pausedAt >= 0, paused);
        if (paused) { // a second tap resumes
            click(v, QPointF(c.x() + x * c.width(), c.center().y()));
            QCOMPARE(v->pausedAt, -1);
        }
    }

    void pictureTiming_data()
    {
        QTest::addColumn<bool>("cached");
        QTest::newRow("cached: timed from show") << true;
        QTest::newRow("loading: timed from its arrival") << false;
    }

    void pictureTiming()
    {
        QFETCH(bool, cached);
        StoryUser u = plain(cached ? "pc" : "pl", {false, false});
        const QList<StoryUser> users{u};
        if (cached) {
            serve(users);
            cache(users);
        } else {
            // The picture is not there yet when the frame shows.
            service.hold("GET", u.stories.at(0).mediaUrl, 1);
            serve(users);
        }
        StoryViewer *v = open(users, u.userId);
        QCOMPARE(v->ready, cached);
        if (!cached) {
            QTRY_COMPARE(service.held(), 1);
            engine.advance(20000); // the spinner turns, nothing moves on
            QCoreApplication::processEvents();
            QCOMPARE(at(v), qMakePair(0, 0));
            QCOMPARE(v->progress(), 0.0);
            service.release();
            QTRY_VERIFY_WITH_TIMEOUT(v->ready, 10000);
        }
        // 5 s paused at 2 s for 10 s ends 3 s after resuming.
        engine.advance(2000);
        v->pause();
        engine.advance(10000);
        QCoreApplication::processEvents();
        v->resume();
        QCOMPARE(v->elapsedMs(), 2000);
        engine.advance(2900);
        QSignalSpy ticked(&v->tick, &QTimer::timeout);
        QVERIFY(ticked.wait(2000));
        QCOMPARE(at(v), qMakePair(0, 0));
        QVERIFY(qAbs(v->progress() - 0.98) < 1e-9);
        engine.advance(100);
        QTRY_COMPARE(at(v), qMakePair(0, 1));
    }

    void keys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("user"); // -1: closed
        QTest::addColumn<int>("frame");
        QTest::addColumn<bool>("paused");
        QTest::newRow("Left") << int(Qt::Key_Left) << 1 << 0 << false;
        QTest::newRow("Right") << int(Qt::Key_Right) << 1 << 2 << false;
        QTest::newRow("Up: previous user's first unviewed") << int(Qt::Key_Up) << 0 << 1 << false;
        QTest::newRow("Down") << int(Qt::Key_Down) << 2 << 0 << false;
        QTest::newRow("Space") << int(Qt::Key_Space) << 1 << 1 << true;
        QTest::newRow("Escape") << int(Qt::Key_Escape) << -1 << 0 << false;
    }

    void keys()
    {
        QFETCH(int, key);
        QFETCH(int, user);
        QFETCH(int, frame);
        QFETCH(bool, paused);
        const QList<StoryUser> users{
            plain("ka", {true, false, false}), plain("kb", {true, false, false}), plain("kc", {false})};
        StoryViewer *v = open(users, "kb");
        QCOMPARE(at(v), qMakePair(1, 1));
        QTest::keyClick(v, Qt::Key(key));
        if (user < 0) {
            QTRY_VERIFY(!viewer);
            return;
        }
        QCOMPARE(at(v), qMakePair(user, frame));
        QCOMPARE(v->pausedAt >= 0, paused);
        if (paused) {
            QTest::keyClick(v, Qt::Key_Space);
            QCOMPARE(v->pausedAt, -1);
        }
    }

    void prevAtTheStart()
    {
        const QList<StoryUser> users{plain("pa", {true, false, false}), plain("pb", {false, false})};
        serve(users);
        cache(users);
        StoryViewer *v = open(users, "pa", false, "pa-0");
        engine.advance(1500);
        QCOMPARE(v->elapsedMs(), 1500);
        v->prev(); // the first frame of the first user starts over
        QCOMPARE(at(v), qMakePair(0, 0));
        QCOMPARE(v->elapsedMs(), 0);

        v->switchUser(1);
        QCOMPARE(at(v), qMakePair(1, 0));
        v->prev(); // lands on the first unviewed frame, not the last
        QCOMPARE(at(v), qMakePair(0, 1));
    }

    // Overlays far past the reading bounds open, play and close; what is
    // kept shows over the picture once drawn off the GUI thread.
    void hugeOverlays_data()
    {
        QTest::addColumn<QString>("overlay");
        QTest::addColumn<bool>("strokes");
        QStringList items;
        // Green lines across the middle of the card.
        const QString line
            = QStringLiteral("{\"t\":\"draw\",\"color\":\"#00FF00\",\"w\":0.02,\"pts\":[[0.1,0.5],[0.9,0.5]]}");
        for (int i = 0; i < 20000; ++i)
            items << line;
        QTest::newRow("20,000 strokes") << QStringLiteral("{\"items\":[%1]}").arg(items.join(',')) << true;
        QString text;
        while (text.size() < (1 << 20))
            text += QStringLiteral("белый текст ");
        QTest::newRow("1 MB text")
            << QStringLiteral("{\"items\":[{\"t\":\"text\",\"s\":0.08,\"text\":\"%1\"}]}").arg(text) << false;
    }

    void hugeOverlays()
    {
        QFETCH(QString, overlay);
        QFETCH(bool, strokes);
        StoryUser u = plain(strokes ? "hs" : "ht", {false, false});
        u.stories[0].overlaysJson = overlay;
        const QList<StoryUser> users{u};
        serve(users);
        cache(users);
        StoryViewer *v = open(users, u.userId);
        QTRY_VERIFY_WITH_TIMEOUT(v->ready && v->overlayShown(), 20000);
        QVERIFY(v->markup.items.size() <= story::kMaxItems);
        QCOMPARE(v->markup.items.first().kind, strokes ? story::Item::Draw : story::Item::Text);
        QVERIFY(v->markup.items.first().text.size() <= story::kMaxTextLength);

        // The kept items are on the card: green across its middle, or the
        // white letters of the text over the picture.
        const QImage shown = v->grab().toImage();
        const QRect card = v->card().toRect();
        int marked = 0;
        for (int y = card.top() + 80; y < card.bottom() - 170; y += 2) {
            for (int x = card.left() + 70; x < card.right() - 70; x += 2) {
                const QColor c = shown.pixelColor(x, y);
                marked += strokes ? (c.green() > 230 && c.red() < 40 && c.blue() < 40) : c.lightness() > 240;
            }
        }
        QVERIFY2(marked > 200, qPrintable(QString::number(marked)));

        // It plays on and closes like any other frame.
        engine.advance(5000);
        QTRY_COMPARE(at(v), qMakePair(0, 1));
        QTest::keyClick(v, Qt::Key_Left);
        QCOMPARE(at(v), qMakePair(0, 0));
        v->close();
        QTRY_VERIFY(!viewer);
    }

    // The preview's own photos decode on the thread pool behind the
    // spinner; a picture that arrives for a frame no longer shown is dropped.
    void localPhotosDecodeAside()
    {
        QTemporaryDir dir;
        const QString small = dir.filePath("small.png");
        const QString large = dir.filePath("large.jpg");
        QVERIFY(picture(90, 160, QColor(220, 30, 30)).save(small));
        QVERIFY(picture(3000, 4000, QColor(30, 30, 220)).save(large, "JPEG", 90));
        Story first = frame("lp-0", kMe, "o");
        Story second = frame("lp-1", kMe, "o");
        first.mediaUrl = small;
        second.mediaUrl = large;
        for (const QString &path : {small, large})
            Api::markLocal(path);
        StoryViewer *v = open({user(kMe, "Я", {first, second})}, kMe, true);
        QVERIFY(!v->ready);
        QVERIFY(v->still.isNull());
        QVERIFY(!shot(v, "local-photo-decoding").isEmpty());
        // On before the small picture is in: it must not land on the large one's frame.
        QTest::keyClick(v, Qt::Key_Right);
        QVERIFY(!v->ready);
        QTRY_VERIFY_WITH_TIMEOUT(v->ready, 10000);
        workpools::errands()->waitForDone();
        QCoreApplication::processEvents();
        QCOMPARE(at(v), qMakePair(0, 1));
        const QColor middle = v->still.pixelColor(v->still.width() / 2, v->still.height() / 2);
        QVERIFY2(middle.blue() > 180 && middle.red() < 80, qPrintable(middle.name()));
        QVERIFY(v->still.height() >= 1920);
        // A frame shown again decodes again.
        QTest::keyClick(v, Qt::Key_Left);
        QVERIFY(!v->ready);
        QTRY_VERIFY(v->ready);
        QCOMPARE(v->still.pixelColor(60, 120).red(), 220);
    }

    // Pictures far larger than drawn are shrunk smoothly (off the GUI
    // thread) on the card and the side cards, and the cards' rounded corners
    // are smooth, not stair-stepped.
    void smoothPictures_data() { addThemeRows(); }

    void smoothPictures()
    {
        QFETCH(QString, mode);
        Theme::get()->setMode(mode);
        // One-pixel black and white squares: averaged they are grey; sampled
        // they stay black and white.
        QImage checker(2400, 4000, QImage::Format_RGB32);
        for (int y = 0; y < checker.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(checker.scanLine(y));
            for (int x = 0; x < checker.width(); ++x)
                line[x] = (x + y) % 2 ? 0xFFFFFFFF : 0xFF000000;
        }
        const QList<StoryUser> users{plain("sp", {false}), plain("sq", {false})};
        serve(users);
        cache(users);
        StoryViewer *v = open(users, "sp");
        v->still = checker;
        const QRectF c = v->card();
        const QRect middle((c.center() - QPointF(40, 40)).toPoint(), QSize(80, 80));
        const auto offGrey = [&](const QImage &img) {
            int off = 0;
            for (int y = middle.top(); y <= middle.bottom(); ++y) {
                for (int x = middle.left(); x <= middle.right(); ++x)
                    off += qAbs(qGray(img.pixel(x, y)) - 128) > 40;
            }
            return off;
        };
        QTRY_VERIFY_WITH_TIMEOUT(offGrey(v->grab().toImage()) < 64, 10000);
        QVERIFY(!shot(v, mode + "-smooth-checker").isEmpty());

        // A white picture: along the rounded corner the card fades into the
        // backdrop through greys.
        v->still = picture(360, 640, Qt::white);
        const QImage img = v->grab().toImage();
        QVERIFY(!shot(img, mode + "-smooth-corner").isEmpty());
        int between = 0;
        const QPoint corner = QPointF(c.left(), c.bottom()).toPoint();
        for (int y = corner.y() - 16; y < corner.y(); ++y) {
            for (int x = corner.x(); x < corner.x() + 16; ++x) {
                const int l = img.pixelColor(x, y).lightness();
                between += l > 50 && l < 205;
            }
        }
        QVERIFY2(between >= 4, qPrintable(QString::number(between)));
        Theme::get()->setMode(QStringLiteral("dark"));
    }

    // The arrow back does what Left does, wherever on the arrow, whenever in
    // the frame, however long the press, and on the second click of a
    // double click (whose press the platform sends as a double click).
    void arrowBackIsLeft_data()
    {
        QTest::addColumn<QPointF>("spot"); // in the arrow, as fractions of its box
        QTest::addColumn<int>("playedMs"); // of the 5 s frame before the click
        QTest::addColumn<int>("holdMs");   // between press and release
        QTest::newRow("middle, at once") << QPointF(0.5, 0.5) << 0 << 0;
        QTest::newRow("middle, late") << QPointF(0.5, 0.5) << 4800 << 80;
        QTest::newRow("near the edge") << QPointF(0.12, 0.5) << 2500 << 80;
        QTest::newRow("a long press") << QPointF(0.5, 0.8) << 1000 << 600;
        QTest::newRow("early") << QPointF(0.8, 0.3) << 100 << 40;
    }

    void arrowBackIsLeft()
    {
        QFETCH(QPointF, spot);
        QFETCH(int, playedMs);
        QFETCH(int, holdMs);
        const QList<StoryUser> users{plain("ab", {true, true, true, true}), plain("ac", {false, false, false})};
        serve(users);
        cache(users);
        StoryViewer *v = open(users, "ac", false, "ac-2");
        QCOMPARE(at(v), qMakePair(1, 2));
        const QRectF r = v->arrow(-1);
        const QPoint p = (r.topLeft() + QPointF(spot.x() * r.width(), spot.y() * r.height())).toPoint();
        const QList<QPair<int, int>> expected{{1, 1}, {1, 0}, {0, 0}};
        for (const auto &want : expected) {
            engine.advance(playedMs);
            QTest::mousePress(v, Qt::LeftButton, Qt::NoModifier, p);
            engine.advance(holdMs);
            QTest::qWait(holdMs / 4);
            QTest::mouseRelease(v, Qt::LeftButton, Qt::NoModifier, p);
            QCOMPARE(at(v), want);
            QCOMPARE(v->elapsedMs(), 0);
            QCOMPARE(v->pausedAt, -1);
        }
        // A double click as the platform sends it: press, release, double
        // click, release: two steps back, like Left twice.
        v->show(1, 2);
        QTest::mousePress(v, Qt::LeftButton, Qt::NoModifier, p);
        QTest::mouseRelease(v, Qt::LeftButton, Qt::NoModifier, p);
        QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(p), v->mapToGlobal(QPointF(p)), Qt::LeftButton,
            Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(v, &dbl);
        QTest::mouseRelease(v, Qt::LeftButton, Qt::NoModifier, p);
        QCOMPARE(at(v), qMakePair(1, 0));
    }

    void clicksAfterResize()
    {
        const QList<StoryUser> users{plain("ra", {false}), plain("rb", {false, false}), plain("rc", {false})};
        StoryViewer *v = open(users, "rb");
        const QRectF before = v->card();
        window->resize(1000, 700);
        QTRY_COMPARE(v->size(), QSize(1000, 700));
        // The largest 9:16 card inside the window less 24 px above and below.
        const double h = 700 - 48;
        const QRectF expected((1000 - h * 9 / 16) / 2, 24, h * 9 / 16, h);
        QCOMPARE(v->card(), expected);
        QVERIFY(v->card() != before);

        click(v, v->arrow(1).center());
        QCOMPARE(at(v), qMakePair(1, 1));
        click(v, v->arrow(-1).center());
        QCOMPARE(at(v), qMakePair(1, 0));
        click(v, v->sideCard(1).center());
        QCOMPARE(at(v), qMakePair(2, 0));
        click(v, v->sideCard(-1).center());
        QCOMPARE(at(v), qMakePair(1, 0));
        // The heart of a story of another user.
        service.hold("POST", "/api/stories/*/like", 1);
        click(v, v->heartBox().center());
        QVERIFY(v->current()->isLiked);
        QCOMPARE(at(v), qMakePair(1, 0));
        // Outside the card, the arrows and the side cards: the backdrop closes.
        click(v, QPointF(v->card().right() + 8, v->card().y() + 4));
        QTRY_VERIFY(!viewer);

        v = open(users, "ra");
        click(v, v->closeBox().center());
        QTRY_VERIFY(!viewer);
    }

    void viewsReachTheService()
    {
        StoryUser anna = plain("u-anna", {false, true, false});
        StoryUser me = user(kMe, "Я", {frame("m-0", kMe, "o"), frame("m-1", kMe, "o")});
        loadFeed({anna, me});
        StoryViewer *v = open(story::Feed::get()->users, "u-anna", false, "u-anna-0");
        for (int i = 0; i < 4; ++i)
            QTest::keyClick(v, Qt::Key_Right);
        QCOMPARE(at(v), qMakePair(1, 1));
        ServiceLogin::settle();
        QStringList viewed;
        for (const auto &r : service.requests("POST", "/api/stories/*/view"))
            viewed.append(QString::fromLatin1(r.path));
        QCOMPARE(viewed, (QStringList{"/api/stories/u-anna-0/view", "/api/stories/u-anna-2/view"}));
        // The viewer's own copy is marked too: going back asks nothing again.
        QTest::keyClick(v, Qt::Key_Up);
        QCOMPARE(at(v), qMakePair(0, 0));
        v->close();
        QTRY_VERIFY(!viewer);

        // Preview marks nothing.
        loadFeed({plain("u-boris", {false, false})});
        service.clearLog();
        v = open(story::Feed::get()->users, "u-boris", true);
        QTest::keyClick(v, Qt::Key_Right);
        QCOMPARE(at(v), qMakePair(0, 1));
        ServiceLogin::settle();
        QVERIFY(service.requests("POST", "/api/stories/*/view").isEmpty());
        QVERIFY(!v->current()->isViewed);
    }

    void likes()
    {
        QList<Story> frames;
        for (int i = 0; i < 3; ++i) {
            Story s = frame(QStringLiteral("lk-%1").arg(i), "u-lena", "v", "batch-1");
            s.likesCount = 6;
            frames.append(s);
        }
        Story other = frame("lk-x", "u-lena", "v");
        other.likesCount = 1;
        frames.append(other);
        loadFeed({user("u-lena", "Лена", frames)});
        // The viewer's copy says 2 likes; the service has 6 and answers 7.
        QList<StoryUser> users = story::Feed::get()->users;
        for (Story &s : users[0].stories)
            s.likesCount = s.batchId.isEmpty() ? 1 : 2;
        StoryViewer *v = open(users, "u-lena");
        QCOMPARE(v->current()->id, QStringLiteral("lk-0"));

        service.hold("POST", "/api/stories/lk-0/like", 1);
        v->like();
        QStringList counts;
        for (const Story &s : v->users.at(0).stories)
            counts.append(QStringLiteral("%1%2").arg(s.likesCount).arg(s.isLiked ? "♥" : ""));
        QCOMPARE(counts, (QStringList{"3♥", "3♥", "3♥", "1"}));
        QTRY_COMPARE(service.held(), 1);
        service.release();
        QTRY_COMPARE(v->users.at(0).stories.at(2).likesCount, 7);
        QVERIFY(v->users.at(0).stories.at(1).isLiked);
        QCOMPARE(v->users.at(0).stories.at(3).likesCount, 1);

        // A failed unlike keeps the optimistic values; never below 0.
        for (Story &s : v->users[0].stories)
            s.likesCount = 0;
        service.fail("POST", "/api/stories/*/like", 500, {}, 1);
        v->like();
        ServiceLogin::settle();
        QCOMPARE(v->users.at(0).stories.at(0).likesCount, 0);
        QVERIFY(!v->users.at(0).stories.at(2).isLiked);
        QCOMPARE(service.requests("POST", "/api/stories/*/like").size(), 2);
    }

    void ownStoryHasNoHeart()
    {
        const QList<StoryUser> users{user(kMe, "Я", {frame("ow-0", kMe, "o"), frame("ow-1", kMe, "o")})};
        StoryViewer *v = open(users, kMe);
        click(v, v->heartBox().center());
        // The heart lies right of 65 % of the card: the tap zone moves on.
        QCOMPARE(at(v), qMakePair(0, 1));
        QVERIFY(!v->current()->isLiked);
        ServiceLogin::settle();
        QVERIFY(service.requests("POST", "/api/stories/*/like").isEmpty());
    }

    void namedVideoPlays()
    {
        Story s = frame("nv", "u-v");
        s.mediaUrl = "/media/CLIP.MP4?x=1";
        const int from = int(engine.players.size());
        StoryViewer *v = open({user("u-v", "В", {s, frame("nv-2", "u-v")})}, "u-v");
        QCOMPARE(playersFrom(from).size(), 1);
        QPointer<ScriptedPlayer> p = playersFrom(from).at(0);
        QCOMPARE(p->source().toString(), Api::base() + "/media/CLIP.MP4?x=1");
        QCOMPARE(p->playbackState(), MediaPlayback::PlayingState);
        QVERIFY(engine.sounds.at(from)); // no music: the video's own sound
        QVERIFY(!v->ready);
        p->load(1000);
        p->show(picture(90, 160), 0);
        QVERIFY(v->ready);
        p->advance(600);
        QCOMPARE(v->elapsedMs(), 600);
        QCOMPARE(v->progress(), 0.6);
        // Not flagged as a video: it moves on when its position reaches the end.
        p->advance(400);
        QTRY_COMPARE(at(v), qMakePair(0, 1));
        QTRY_VERIFY(!p); // the old player goes
    }

    void musicPlayers_data()
    {
        QTest::addColumn<qint64>("position"); // of the track when the second frame shows
        QTest::addColumn<qint64>("after");
        QTest::newRow("1000 ms away: left alone") << qint64(4000) << qint64(4000);
        QTest::newRow("exactly 1500 ms away: left alone") << qint64(3500) << qint64(3500);
        QTest::newRow("4000 ms away: seeks") << qint64(1000) << qint64(5000);
    }

    void musicPlayers()
    {
        QFETCH(qint64, position);
        QFETCH(qint64, after);
        Story a = frame("mu-0", "u-m", "V", "bm");
        Story b = frame("mu-1", "u-m", "", "bm");
        a.mediaUrl = "/media/mu-0.mp4";
        for (Story *s : {&a, &b}) {
            s->audioUrl = "/media/track.m4a";
            s->musicLabel = "Artist — Song";
        }
        b.musicStartMs = 5000;
        const int from = int(engine.players.size());
        StoryViewer *v = open({user("u-m", "М", {a, b})}, "u-m");
        const QList<ScriptedPlayer *> made = playersFrom(from);
        QCOMPARE(made.size(), 2);
        ScriptedPlayer *music = made.at(0);
        ScriptedPlayer *video = made.at(1);
        QCOMPARE(music, v->music);
        QVERIFY(engine.sounds.at(from));      // the music with sound
        QVERIFY(!engine.sounds.at(from + 1)); // the video silent
        QCOMPARE(music->loops(), int(MediaPlayback::Infinite));
        QCOMPARE(music->source().toString(), Api::base() + "/media/track.m4a");
        music->load(60000);
        QCOMPARE(music->position(), 0);
        QCOMPARE(music->playbackState(), MediaPlayback::PlayingState);
        music->end(); // loops on
        QCOMPARE(music->playbackState(), MediaPlayback::PlayingState);

        video->load(1000);
        video->show(picture(90, 160), 40);
        music->setPosition(position);
        video->end();
        QTRY_COMPARE(at(v), qMakePair(0, 1));
        QCOMPARE(v->music, music);
        QCOMPARE(playersFrom(from).size(), 2);
        QCOMPARE(music->position(), after);
        QCOMPARE(music->playbackState(), MediaPlayback::PlayingState);
        v->pause();
        QCOMPARE(music->playbackState(), MediaPlayback::PausedState);
    }

    void failedVideo()
    {
        Story s = frame("fv", "u-f", "V");
        s.mediaUrl = "/media/fv.mp4";
        s.duration = 4;
        const int from = int(engine.players.size());
        StoryViewer *v = open({user("u-f", "Ф", {s, frame("fv-2", "u-f")})}, "u-f");
        engine.advance(1000);
        playersFrom(from).at(0)->fail();
        QVERIFY(v->ready && v->failed);
        QImage shown = v->grab().toImage();
        QVERIFY(!shot(shown, "failed-video").isEmpty());
        // Timed like a picture from when the frame showed.
        QCOMPARE(v->elapsedMs(), 1000);
        engine.advance(2900);
        QSignalSpy ticked(&v->tick, &QTimer::timeout);
        QVERIFY(ticked.wait(2000));
        QCOMPARE(at(v), qMakePair(0, 0));
        engine.advance(100);
        QTRY_COMPARE(at(v), qMakePair(0, 1));
    }

    // A frame the old player had queued reaches nothing once the next frame shows.
    void oldPlayerIsCutOff()
    {
        Story s = frame("op", "u-o", "V");
        s.mediaUrl = "/media/op.mp4";
        Story next = frame("op-2", "u-o");
        next.mediaUrl = "/media/op-2-never.png";
        service.hold("GET", next.mediaUrl, 1);
        const int from = int(engine.players.size());
        StoryViewer *v = open({user("u-o", "О", {s, next})}, "u-o");
        QPointer<ScriptedPlayer> old = playersFrom(from).at(0);
        old->load(1000);
        QTest::keyClick(v, Qt::Key_Right);
        QCOMPARE(at(v), qMakePair(0, 1));
        QVERIFY(old); // its deletion is only scheduled
        old->show(picture(90, 160), 500);
        old->end();
        QVERIFY(!v->ready);
        QVERIFY(v->videoFrame.isNull());
        QCOMPARE(at(v), qMakePair(0, 1));
        QTRY_VERIFY(!old);
    }

    // The end of the last video closes the viewer from inside the player's
    // own signal; the player goes after it.
    void lastVideoEndCloses()
    {
        Story s = frame("lv", "u-l", "V");
        s.mediaUrl = "/media/lv.mp4";
        const int from = int(engine.players.size());
        StoryViewer *v = open({user("u-l", "Л", {s})}, "u-l");
        QPointer<ScriptedPlayer> p = playersFrom(from).at(0);
        p->load(1000);
        p->show(picture(90, 160), 0);
        QVERIFY(v->ready);
        p->end();
        QVERIFY(!v->video);
        QTRY_VERIFY(!viewer);
        QTRY_VERIFY(!p);
    }

    void heartBurstFollowsTheSetting()
    {
        const QList<StoryUser> users{plain("hb", {false, false})};
        prefs::setFlag("animations", false);
        StoryViewer *v = open(users, "hb");
        service.hold("POST", "/api/stories/*/like", -1);
        v->like();
        QVERIFY(!v->effects);
        v->like(); // an unlike bursts nothing either
        prefs::setFlag("animations", true);
        v->like();
        QVERIFY(v->effects);
    }

    void looks()
    {
        // Pictures with a known colour each.
        StoryUser first = user("u-anna", "Анна Каренина",
            {frame("lo-0", "u-anna", "", "r1"), frame("lo-1", "u-anna", "", "r1"), frame("lo-2", "u-anna", "", "r1"),
                frame("lo-3", "u-anna")});
        first.stories[0].musicLabel = "Кино — Группа крови";
        StoryUser second = plain("u-boris-2", {false});
        second.name = "Борис";
        StoryUser own = user(kMe, "Я", {frame("lo-own", kMe, "o")});
        own.stories[0].likesCount = 4;
        own.stories[0].viewsCount = 12;
        own.stories[0].commentsCount = 2;
        own.stories[0].text = "Закат над заливом, и ветер с моря";
        const QList<StoryUser> users{first, second, own};
        serve(users);
        cache(users);

        StoryViewer *v = open(users, "u-anna");
        QCOMPARE(at(v), qMakePair(0, 0));
        engine.advance(2000);
        QImage img = v->grab().toImage();
        QVERIFY(!shot(img, "first-frame").isEmpty());
        // No left arrow at the very first frame; the right one is there.
        const QColor backdrop = img.pixelColor(v->arrow(-1).center().toPoint());
        const QColor rightArrow = img.pixelColor(v->arrow(1).center().toPoint() + QPoint(0, 14));
        QVERIFY2(rightArrow.lightness() > backdrop.lightness() + 8,
            qPrintable(rightArrow.name() + " vs " + backdrop.name()));

        v->pause();
        QVERIFY(!shot(v, "paused").isEmpty());
        const QImage paused = v->grab().toImage();
        const QPointF c = v->card().center();
        QCOMPARE(paused.pixelColor(QPointF(c.x() - 5, c.y()).toPoint()).lightness() > 200, true); // the triangle
        v->resume();
        QTest::mousePress(v, Qt::LeftButton, Qt::NoModifier, c.toPoint());
        engine.advance(300);
        QTRY_VERIFY(v->held);
        const QImage held = v->grab().toImage();
        QVERIFY(!shot(held, "held").isEmpty());
        QVERIFY(held.pixelColor(QPointF(c.x() - 5, c.y()).toPoint()).lightness() < 200);
        QTest::mouseRelease(v, Qt::LeftButton, Qt::NoModifier, c.toPoint());

        v->show(0, 3);
        QVERIFY(!shot(v, "second-run").isEmpty());
        hover(v, v->sideCard(1).center());
        v->show(1, 0);
        hover(v, v->sideCard(-1).center());
        QVERIFY(!shot(v, "side-cards-hover").isEmpty());
        v->show(2, 0);
        hover(v, v->viewsBox().center());
        QVERIFY(!shot(v, "own-with-likes-and-caption").isEmpty());
        v->close();
        QTRY_VERIFY(!viewer);

        // Preview: the shade, segments, header, pause sign, music label and
        // the label; no caption, heart, comment button, menu or views.
        Story mine = frame("lo-pre", kMe, "o");
        mine.musicLabel = "Кино — Звезда";
        mine.text = "не видно в предпросмотре";
        mine.likesCount = 3;
        serve({user(kMe, "Я", {mine})});
        cache({user(kMe, "Я", {mine})});
        v = open({user(kMe, "Я", {mine})}, kMe, true);
        v->pause();
        const QImage pre = v->grab().toImage();
        QVERIFY(!shot(pre, "preview-paused").isEmpty());
        // Where the heart and the views pill would be, the picture shows.
        const QColor ground = pre.pixelColor(v->card().center().toPoint() + QPoint(0, 120));
        QCOMPARE(pre.pixelColor((v->heartBox().center() + QPointF(0, 2)).toPoint()), ground);
        QCOMPARE(pre.pixelColor((v->viewsBox().topLeft() + QPointF(20, 17)).toPoint()), ground);
        v->close();
        QTRY_VERIFY(!viewer);

        // A frame still loading: the spinner.
        Story loading = frame("lo-wait", kMe, "o");
        service.hold("GET", loading.mediaUrl, 1);
        v = open({user(kMe, "Я", {loading})}, kMe);
        QVERIFY(!v->ready);
        QVERIFY(!shot(v, "loading-spinner").isEmpty());
    }
};

TARV_GUI_TEST_MAIN(TestStoryViewer)
#include "test_storyviewer.moc"
