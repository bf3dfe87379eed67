// The music bar over the scripted queue player and the test service: where
// a release lands (seek strip, buttons, the card), likes answered after the
// song changed, showing and hiding with the queue, and its looks.

#include <QtTest>

#include <QPointer>
#include <QSignalSpy>

#include <memory>

#include "PlayerFixture.h"
#include "look/Theme.h"
#include "music/MusicPlayerViews.h"
#include "support/GuiFixture.h"
#include "support/Shot.h"
#include "support/ThemeRows.h"

using namespace playerfx;

namespace {

// Clicks near the right edge are written relative to this width, as the heart and close squares
// are placed from that side.
constexpr int kBarWidth = 600;
// In milliseconds. Over 600 pixels one pixel of the seek strip stands for 100 ms, so a release at
// x 150 seeks to 15000.
constexpr qint64 kLength = 60000;

// Only t1 has a cover. Tests start on index 1 to see one, and a step to t2 shows the bar without
// it.
QList<music::Song> three()
{
    return {song("t0"), song("t1", {{"coverUrl", "/media/covers/t1.png"}}), song("t2")};
}

} // namespace

// Each test, and each data row, gets a fresh window and bar, while the player and the service live
// on between them. That is why cleanup resets the player and why release() checks its starting
// state before it clicks.
class TestMiniPlayer : public PlayerFixture {
    Q_OBJECT

    std::unique_ptr<QWidget> window;
    // Owned by the window, so it is valid only from init() until cleanup() resets the window.
    MiniPlayer *bar = nullptr;

    // Looks the card up among the window's descendants on each call; null means that no card is
    // open.
    SongPlayer *card() const { return window->findChild<SongPlayer *>(); }

    int likePosts()
    {
        // Settling comes first so that a like still on its way is counted. The count covers the
        // whole request log, not just the last click.
        ServiceLogin::settle();
        return int(service.requests("POST", "/api/music/tracks/{id}/like").size());
    }

    // What a release changed, in one line.
    QString state()
    {
        // Taken before the rest of the line is built, because likePosts() settles the service and
        // the player must be read after that.
        const int posts = likePosts();
        return QStringLiteral("i%1 %2 @%3 card%4 like%5 q%6")
            .arg(player()->index)
            .arg(player()->playing() ? "play" : "pause")
            .arg(player()->position())
            .arg(card() ? 1 : 0)
            .arg(posts)
            .arg(player()->queue.size());
    }

private slots:
    void initTestCase()
    {
        // The service gets the same songs that the tests later queue, so a like on t1 finds its
        // track there.
        startWorld();
        seedTracks(three());
        cover("/media/covers/t1.png", artwork(600, 600));
    }

    void init()
    {
        window = std::make_unique<QWidget>();
        window->resize(1000, 900);
        bar = new MiniPlayer(window.get());
        // No layout manages the bar, so its place is set by hand. The bar starts at 0,0, which
        // makes x in the bar equal to the distance along the seek strip.
        bar->setGeometry(0, 0, kBarWidth, 50);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    void cleanup()
    {
        // The player is emptied while the bar still exists; dropping the window then deletes the
        // bar and a card left open in it.
        resetPlayer();
        window.reset();
        // The theme is shared by the whole process, and looks() changes it.
        Theme::get()->setMode(QStringLiteral("light"));
    }

    void showsOnlyWithACurrentSong()
    {
        QVERIFY(bar->isHidden());
        QCOMPARE(bar->sizeHint(), QSize(400, 50));
        QCOMPARE(bar->height(), 50);
        player()->play(three(), 5); // no such index: nothing current
        QVERIFY(bar->isHidden());
        playQueue(three(), 0, kLength, 0);
        QVERIFY(!bar->isHidden());
        player()->stop();
        QVERIFY(bar->isHidden());
    }

    void buttonSquares()
    {
        // 25 - 16 = 9, so the squares span y 9 to 41 and end above the seek strip, which starts
        // just below y 44.
        const int y = 50 / 2 - 16;
        QCOMPARE(bar->button(0), QRectF(10, y, 32, 32));
        QCOMPARE(bar->button(1), QRectF(44, y, 32, 32));
        QCOMPARE(bar->button(2), QRectF(78, y, 32, 32));
        // The last two squares are measured from the right edge: 516 to 548 and 556 to 588 at this
        // width.
        QCOMPARE(bar->button(3), QRectF(kBarWidth - 84, y, 32, 32));
        QCOMPARE(bar->button(4), QRectF(kBarWidth - 44, y, 32, 32));
        // A number past the last button gives the last square.
        QCOMPARE(bar->button(7), bar->button(4));
    }

    void release_data()
    {
        // Each row is a release point, the media length and the line state() must give afterwards.
        QTest::addColumn<QPointF>("at");
        QTest::addColumn<qint64>("length"); // 0: the media has not told it
        QTest::addColumn<QString>("after");

        // Before each release: t1 of three playing at 1000 ms.
        QTest::newRow("strip y 44.5 seeks") << QPointF(300, 44.5) << kLength << "i1 play @30000 card0 like0 q3";
        // 150 of 600 pixels is a quarter of the length: 15000 ms.
        QTest::newRow("strip y 49 seeks") << QPointF(150, 49) << kLength << "i1 play @15000 card0 like0 q3";
        QTest::newRow("strip left edge seeks to 0") << QPointF(0, 49) << kLength << "i1 play @0 card0 like0 q3";
        // The strip's upper bound is exclusive: 44.5 seeks, while exactly 44 belongs to the bar
        // and opens the card.
        QTest::newRow("y 44 is no seek") << QPointF(300, 44) << kLength << "i1 play @1000 card1 like0 q3";
        // Without a length a position can't be worked out from x, so the strip acts like the rest
        // of the bar.
        QTest::newRow("strip without a length opens the card")
            << QPointF(300, 47) << qint64(0) << "i1 play @1000 card1 like0 q3";
        // One second into t1 this goes to t0 and does not restart t1.
        QTest::newRow("previous") << QPointF(26, 25) << kLength << "i0 play @0 card0 like0 q3";
        QTest::newRow("play/pause") << QPointF(60, 25) << kLength << "i1 pause @1000 card0 like0 q3";
        QTest::newRow("next") << QPointF(94, 25) << kLength << "i2 play @0 card0 like0 q3";
        // The third square is 78 + 32 = 110 wide at its right side, and that edge still counts as
        // a hit; two pixels further on the card opens.
        QTest::newRow("next's right edge") << QPointF(110, 25) << kLength << "i2 play @0 card0 like0 q3";
        QTest::newRow("gap after next") << QPointF(112, 25) << kLength << "i1 play @1000 card1 like0 q3";
        QTest::newRow("gap before the heart")
            << QPointF(kBarWidth - 90, 25) << kLength << "i1 play @1000 card1 like0 q3";
        QTest::newRow("cover") << QPointF(139, 25) << kLength << "i1 play @1000 card1 like0 q3";
        QTest::newRow("title") << QPointF(300, 16) << kLength << "i1 play @1000 card1 like0 q3";
        QTest::newRow("second line") << QPointF(300, 34) << kLength << "i1 play @1000 card1 like0 q3";
        QTest::newRow("heart") << QPointF(kBarWidth - 68, 25) << kLength << "i1 play @1000 card0 like1 q3";
        QTest::newRow("close") << QPointF(kBarWidth - 28, 25) << kLength << "i-1 pause @0 card0 like0 q0";
        // The point is under the close square, which ends at y 41, so the strip takes it: 572 *
        // 100 = 57200 ms.
        QTest::newRow("close, strip below it seeks")
            << QPointF(kBarWidth - 28, 45) << kLength << "i1 play @57200 card0 like0 q3";
    }

    void release()
    {
        QFETCH(QPointF, at);
        QFETCH(qint64, length);
        QFETCH(QString, after);
        playQueue(three(), 1, length, 1000);
        // Pins the starting state, so that a difference seen later comes from the release alone.
        QCOMPARE(state(), QStringLiteral("i1 play @1000 card0 like0 q3"));
        // Qualified because this slot has the same name and would hide the helper.
        playerfx::release(bar, at);
        QCOMPARE(state(), after);
        QCOMPARE(bar->isHidden(), player()->queue.isEmpty());
        if (SongPlayer *open = card()) {
            // The card forwards its composer requests through the bar.
            QSignalSpy composer(bar, &MiniPlayer::openComposer);
            emit open->openComposer(QStringLiteral("u-composer"));
            QCOMPARE(composer.size(), 1);
            QCOMPARE(composer.at(0).at(0).toString(), QStringLiteral("u-composer"));
            // The pointer clears itself when the card is destroyed, and the check polls, so the
            // card need not be gone when close() returns.
            QPointer<SongPlayer> gone = open;
            open->close();
            QTRY_VERIFY(!gone);
        }
    }

    void likeAnswer_data()
    {
        QTest::addColumn<bool>("songChanges");
        // One digit for each song in queue order: 010 means that only t1 is liked.
        QTest::addColumn<QString>("likedAfter"); // the queue's liked flags
        QTest::newRow("same song: the queue takes the answer") << false << "010";
        QTest::newRow("song changed meanwhile: the queue is not touched") << true << "000";
    }

    void likeAnswer()
    {
        QFETCH(bool, songChanges);
        QFETCH(QString, likedAfter);
        playQueue(three(), 1, kLength, 1000);
        // Held before the click, so that the song can change while the like is unanswered.
        service.hold("POST", "/api/music/tracks/{id}/like");
        playerfx::release(bar, bar->button(3).center());
        QTRY_COMPARE_WITH_TIMEOUT(service.held(), 1, 10000);
        // Nothing changes before the service answers.
        QVERIFY(!player()->queue.at(1).liked);
        if (songChanges)
            player()->next();
        // Created after next(), whose own change signal must not be counted. What is left is the
        // answer: one signal if the queue took it, none if it was dropped.
        QSignalSpy changed(player(), &music::Player::changed);
        service.release();
        ServiceLogin::settle();
        QString liked;
        for (const music::Song &s : player()->queue)
            liked += s.liked ? '1' : '0';
        QCOMPARE(liked, likedAfter);
        QCOMPARE(changed.size(), songChanges ? 0 : 1);
        if (!songChanges)
            QCOMPARE(player()->queue.at(1).likes, 1);
    }

    void failedLikeLeavesTheHeart()
    {
        playQueue(three(), 1, kLength, 1000);
        service.fail("POST", "/api/music/tracks/{id}/like", 500);
        playerfx::release(bar, bar->button(3).center());
        // Proves that the like was sent, so the unliked heart below is the result of the refusal
        // and not of a missed click.
        QCOMPARE(likePosts(), 1);
        QVERIFY(!player()->queue.at(1).liked);
    }

    void hoverAndLeave()
    {
        playQueue(three(), 1, kLength, 1000);
        moveTo(bar, QPointF(60, 25));
        QCOMPARE(bar->pointer, QPointF(60, 25));
        QCOMPARE(bar->cursor().shape(), Qt::PointingHandCursor);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(bar, &leave);
        // A point outside the bar stands for no hover; looks() parks the pointer there too.
        QCOMPARE(bar->pointer, QPointF(-1, -1));
    }

    void looks_data() { addThemeRows(); }

    void looks()
    {
        QFETCH(QString, mode);
        Theme::get()->setMode(mode);
        const Theme *t = Theme::get();

        // With a cover, liked, paused, the pointer on play/pause.
        QList<music::Song> songs = three();
        songs[1].liked = true;
        // 24000 of 60000 ms is 40 %, so the progress line ends at x 240.
        playQueue(songs, 1, kLength, 24000);
        player()->toggle();
        moveTo(bar, bar->button(1).center());
        QImage withCover = bar->grab().toImage();
        QVERIFY(!shot(bar, "bar-cover-" + mode).isEmpty());
        // The cover's yellow corner sits at its top left.
        const QColor corner = withCover.pixelColor(QPoint(126, 12) * withCover.devicePixelRatio());
        // Bounds instead of an exact colour, since the cover is scaled down from 600 pixels.
        QVERIFY2(corner.red() > 200 && corner.green() > 200 && corner.blue() < 80, qPrintable(corner.name()));
        // The progress line above the border: accent up to 40 %, the panel after.
        const double dpr = withCover.devicePixelRatio();
        // Samples x 180 and x 300, on either side of the end at 240. Points are multiplied by the
        // pixel ratio because the grabbed image is in device pixels.
        QCOMPARE(withCover.pixelColor(QPoint(int(kBarWidth * 0.3), 48) * dpr), t->accent);
        QCOMPARE(withCover.pixelColor(QPoint(int(kBarWidth * 0.5), 48) * dpr), t->panel);

        // Without a cover: the violet-to-pink placeholder, a heart not liked.
        player()->next();
        moveTo(bar, QPointF(-1, -1));
        QImage plain = bar->grab().toImage();
        QVERIFY(!shot(bar, "bar-nocover-" + mode).isEmpty());
        const QColor topLeft = plain.pixelColor(QPoint(125, 12) * dpr);
        const QColor bottomRight = plain.pixelColor(QPoint(153, 38) * dpr);
        // The two points lie at opposite corners of the cover square, and loose bounds leave room
        // for the gradient's blending.
        QVERIFY2(qAbs(topLeft.blue() - 0xFF) < 30 && topLeft.red() < 160, qPrintable(topLeft.name()));
        QVERIFY2(bottomRight.red() > 180, qPrintable(bottomRight.name()));
        // No progress yet on the new song.
        QCOMPARE(plain.pixelColor(QPoint(5, 48) * dpr), t->panel);
    }
};

// The class is declared in a .cpp file, so its generated moc code has to be included below.
TARV_GUI_TEST_MAIN(TestMiniPlayer)
#include "test_miniplayer.moc"
