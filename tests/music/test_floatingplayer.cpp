// The floating music window on the offscreen screen (800 px wide), over the
// scripted queue player: its window set-up, where it is placed, buttons that
// act on press, the line between a click and a drag, hover keys, its looks
// with and without a song, and the main window stopping the music on its
// close cross.

#include <QtTest>

#include <QJsonArray>
#include <QScreen>
#include <QSignalSpy>

#include <memory>

#include "PlayerFixture.h"
#include "music/FloatingPlayer.h"
#include "shell/MainWindow.h"
#include "support/GuiFixture.h"
#include "support/Shot.h"

using namespace playerfx;

namespace {

constexpr qint64 kLength = 60000;

QList<music::Song> three()
{
    return {song("t0"), song("t1", {{"coverUrl", "/media/covers/float.png"}}), song("t2")};
}

// A pointer event with its global position given outright: while dragging,
// the window moves under the pointer and local positions shift.
void pointer(QWidget *w, QEvent::Type type, const QPoint &global, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    const QPointF local = w->mapFromGlobal(QPointF(global));
    QMouseEvent e(type, local, QPointF(global), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

} // namespace

class TestFloatingPlayer : public PlayerFixture {
    Q_OBJECT

    std::unique_ptr<FloatingPlayer> window;

private slots:
    void initTestCase()
    {
        startWorld();
        seedTracks(three());
        cover("/media/covers/float.png", artwork(400, 400));
        QVERIFY(QGuiApplication::primaryScreen());
        // The offscreen screen is 800 px wide from (0, 0); its height does
        // not enter the place.
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(area.topLeft(), QPoint(0, 0));
        QCOMPARE(area.width(), 800);
    }

    void init()
    {
        window = std::make_unique<FloatingPlayer>();
        window->place();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    void cleanup()
    {
        window.reset();
        resetPlayer();
    }

    void windowSetUp()
    {
        const Qt::WindowFlags flags = window->windowFlags();
        QVERIFY(flags.testFlag(Qt::Tool));
        QVERIFY(flags.testFlag(Qt::FramelessWindowHint));
        QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(window->testAttribute(Qt::WA_TranslucentBackground));
        QVERIFY(window->testAttribute(Qt::WA_ShowWithoutActivating));
        QVERIFY(window->hasMouseTracking());
        QVERIFY(window->isWindow());
        QCOMPARE(window->windowTitle(), QStringLiteral("Музыка — Тарвело"));
        QCOMPARE(window->size(), QSize(360, 72));
        QCOMPARE(window->buttonRect("prev"), QRectF(220, 19, 34, 34));
        QCOMPARE(window->buttonRect("play"), QRectF(256, 16, 40, 40));
        QCOMPARE(window->buttonRect("next"), QRectF(298, 19, 34, 34));
        QCOMPARE(window->buttonRect("close"), QRectF(336, 6, 18, 18));
        QCOMPARE(window->cursor().shape(), Qt::PointingHandCursor);
    }

    void placeAndKeepAfterDrag()
    {
        QTRY_COMPARE(window->pos(), QPoint(427, 148));
        // Placing again changes nothing while the user has not moved it.
        window->place();
        QTRY_COMPARE(window->pos(), QPoint(427, 148));

        const QPoint start = window->mapToGlobal(QPoint(150, 36));
        pointer(window.get(), QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
        pointer(window.get(), QEvent::MouseMove, start + QPoint(-200, 150), Qt::NoButton, Qt::LeftButton);
        pointer(window.get(), QEvent::MouseButtonRelease, start + QPoint(-200, 150), Qt::LeftButton, Qt::NoButton);
        QVERIFY(window->moved);
        QTRY_COMPARE(window->pos(), QPoint(227, 298));
        // Hidden and shown again by the main window: it stays where it was left.
        window->hide();
        window->place();
        window->show();
        QTRY_COMPARE(window->pos(), QPoint(227, 298));
    }

    void wander_data()
    {
        QTest::addColumn<QPoint>("by");
        QTest::addColumn<bool>("opens");
        QTest::newRow("still") << QPoint(0, 0) << true;
        QTest::newRow("3 px right") << QPoint(3, 0) << true;
        QTest::newRow("1 + 2 px") << QPoint(1, -2) << true;
        QTest::newRow("3 px up") << QPoint(0, -3) << true;
        QTest::newRow("2 + 2 px") << QPoint(2, 2) << false;
        QTest::newRow("4 px left") << QPoint(-4, 0) << false;
        QTest::newRow("far") << QPoint(40, 25) << false;
    }

    void wander()
    {
        QFETCH(QPoint, by);
        QFETCH(bool, opens);
        QTRY_COMPARE(window->pos(), QPoint(427, 148));
        QSignalSpy open(window.get(), &FloatingPlayer::openAsked);
        QSignalSpy close(window.get(), &FloatingPlayer::closeAsked);
        // On the title, off every button.
        const QPoint start = window->mapToGlobal(QPoint(150, 30));
        pointer(window.get(), QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
        QVERIFY(window->pressed);
        QCOMPARE(window->pressGlobal, start);
        QCOMPARE(window->dragOffset, start - window->frameGeometry().topLeft());
        pointer(window.get(), QEvent::MouseMove, start + by, Qt::NoButton, Qt::LeftButton);
        pointer(window.get(), QEvent::MouseButtonRelease, start + by, Qt::LeftButton, Qt::NoButton);
        QVERIFY(!window->pressed);
        QCOMPARE(open.size(), opens ? 1 : 0);
        QCOMPARE(close.size(), 0);
        QCOMPARE(window->moved, !opens);
        QTRY_COMPARE(window->pos(), QPoint(427, 148) + (opens ? QPoint() : by));
    }

    void buttonsActOnPress_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("after"); // index, playing, closeAsked
        // Before each: t1 of three playing at 1000 ms.
        QTest::newRow("prev") << "prev" << "i0 play close0";
        QTest::newRow("play") << "play" << "i1 pause close0";
        QTest::newRow("next") << "next" << "i2 play close0";
        QTest::newRow("close: only asks") << "close" << "i1 play close1";
    }

    void buttonsActOnPress()
    {
        QFETCH(QString, key);
        QFETCH(QString, after);
        playQueue(three(), 1, kLength, 1000);
        QTRY_COMPARE(window->pos(), QPoint(427, 148));
        QSignalSpy open(window.get(), &FloatingPlayer::openAsked);
        QSignalSpy close(window.get(), &FloatingPlayer::closeAsked);
        const QPoint start = window->mapToGlobal(window->buttonRect(key).center().toPoint());
        pointer(window.get(), QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
        // Acted on before any release.
        const QString state = QStringLiteral("i%1 %2 close%3")
                                  .arg(player()->index)
                                  .arg(player()->playing() ? "play" : "pause")
                                  .arg(close.size());
        QCOMPARE(state, after);
        QVERIFY(!window->pressed);
        // No drag starts from a button, and its release opens nothing.
        pointer(window.get(), QEvent::MouseMove, start + QPoint(30, 30), Qt::NoButton, Qt::LeftButton);
        pointer(window.get(), QEvent::MouseButtonRelease, start + QPoint(30, 30), Qt::LeftButton, Qt::NoButton);
        QVERIFY(!window->moved);
        QCOMPARE(window->pos(), QPoint(427, 148));
        QCOMPARE(open.size(), 0);
    }

    void otherButtonsDoNothing()
    {
        playQueue(three(), 1, kLength, 1000);
        QSignalSpy open(window.get(), &FloatingPlayer::openAsked);
        const QPoint at = window->mapToGlobal(window->buttonRect("play").center().toPoint());
        pointer(window.get(), QEvent::MouseButtonPress, at, Qt::RightButton, Qt::RightButton);
        QVERIFY(player()->playing());
        pointer(window.get(), QEvent::MouseButtonRelease, at, Qt::RightButton, Qt::NoButton);
        QCOMPARE(open.size(), 0);
    }

    void hoverKeys_data()
    {
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<QString>("key");
        QTest::newRow("prev") << QPoint(237, 36) << "prev";
        QTest::newRow("play") << QPoint(276, 36) << "play";
        QTest::newRow("next") << QPoint(315, 36) << "next";
        QTest::newRow("close") << QPoint(345, 15) << "close";
        QTest::newRow("title") << QPoint(120, 30) << "";
        QTest::newRow("between play and next") << QPoint(297, 36) << "";
    }

    void hoverKeys()
    {
        QFETCH(QPoint, at);
        QFETCH(QString, key);
        moveTo(window.get(), at);
        QCOMPARE(window->hoverKey, key);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(window.get(), &leave);
        QVERIFY(window->hoverKey.isEmpty());
    }

    void looks()
    {
        // A song played and stopped: the media keeps its length.
        playQueue(three(), 0, kLength, 30000);
        player()->stop();
        QVERIFY(player()->duration() > 0);
        // No song: the placeholder square and no texts, no progress line.
        QImage empty = window->grab().toImage();
        QVERIFY(!shot(window.get(), "floating-placeholder").isEmpty());
        const double dpr = empty.devicePixelRatio();
        auto at = [dpr](const QImage &image, int x, int y) { return image.pixelColor(QPoint(x, y) * dpr); };
        // Outside the rounded corners the window stays transparent.
        QCOMPARE(at(empty, 0, 0).alpha(), 0);
        QCOMPARE(at(empty, 359, 71).alpha(), 0);
        // The placeholder lightens the background where the cover goes.
        QVERIFY(at(empty, 20, 20).lightness() > at(empty, 20, 6).lightness());
        // No progress line, not even one left from a stopped song.
        QCOMPARE(at(empty, 200, 70), at(empty, 200, 68));

        // A song with a cover, playing, the pointer on play.
        playQueue(three(), 1, kLength, 15000);
        moveTo(window.get(), QPoint(276, 36));
        QImage playing = window->grab().toImage();
        QVERIFY(!shot(window.get(), "floating-song").isEmpty());
        const QColor corner = at(playing, 16, 16);
        QVERIFY2(corner.red() > 200 && corner.green() > 200 && corner.blue() < 80, qPrintable(corner.name()));
        // The progress line: pink up to a quarter, faint white after it.
        QCOMPARE(at(playing, 60, 70), QColor(0xE0, 0x40, 0xFB));
        QVERIFY(at(playing, 200, 70) != at(playing, 200, 66));
        // A song without a cover: the placeholder again.
        player()->next();
        QImage plain = window->grab().toImage();
        QCOMPARE(at(plain, 20, 20), at(empty, 20, 20));
    }

    void mainWindowStopsTheMusicOnClose()
    {
        window.reset();
        service.seed({{"users", QJsonArray{QJsonObject{{"id", kMe}, {"displayName", "Я"}}}}, {"chats", QJsonArray{}},
            {"messages", QJsonArray{}}});
        auto main = std::make_unique<MainWindow>();
        main->resize(1000, 700);
        main->show();
        QVERIFY(QTest::qWaitForWindowExposed(main.get()));
        playQueue(three(), 1, kLength, 1000);
        main->hide();
        main->updateFloating();
        FloatingPlayer *floating = main->floating;
        QVERIFY(floating->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(floating));

        // A click brings the main window back, which hides the floating one.
        const QPoint title = floating->mapToGlobal(QPoint(150, 30));
        pointer(floating, QEvent::MouseButtonPress, title, Qt::LeftButton, Qt::LeftButton);
        pointer(floating, QEvent::MouseButtonRelease, title, Qt::LeftButton, Qt::NoButton);
        QTRY_VERIFY(main->isVisible());
        QVERIFY(player()->playing());

        main->hide();
        main->updateFloating();
        QVERIFY(floating->isVisible());
        const QPoint cross = floating->mapToGlobal(floating->buttonRect("close").center().toPoint());
        pointer(floating, QEvent::MouseButtonPress, cross, Qt::LeftButton, Qt::LeftButton);
        QVERIFY(!player()->playing());
        QVERIFY(player()->queue.isEmpty());
        QVERIFY(!floating->isVisible());
        main.reset();
    }
};

TARV_GUI_TEST_MAIN(TestFloatingPlayer)
#include "test_floatingplayer.moc"
