// The song card over the scripted queue player and the test service: its
// size and geometry in tall and short windows, the seek drag, its buttons,
// the download button's presence, the composer link, closing when the music
// stops elsewhere, the play-count texts and the cover colour, and its looks.

#include <QtTest>

#include <QPointer>
#include <QSignalSpy>

#include <memory>

#include "PlayerFixture.h"
#include "core/Session.h"
#include "music/MusicPlayerViews.h"
#include "support/DialogAnswerer.h"
#include "support/GuiFixture.h"
#include "support/Shot.h"

using namespace playerfx;

namespace {

// In milliseconds, and divisible by 4 so that the seek rows land on whole positions: half is
// 30000, a quarter is 15000.
constexpr qint64 kLength = 60000;

// The index given to playQueue() also picks the cover case: t0 has just a square cover, t1 has a
// square and a tall one, t2 has none. The geometry rows for t1 expect the tall layout, so the tall
// cover must win when both are present.
QList<music::Song> three()
{
    return {song("t0", {{"coverUrl", "/media/covers/sq.png"}}),
        song("t1", {{"coverUrl", "/media/covers/sq.png"}, {"coverTallUrl", "/media/covers/tall.png"}}),
        song("t2")};
}

// A cover whose lower quarter (the rows the colour is taken from) is given
// by columns: `split` columns of `left` out of 24, the rest `right`; the
// upper part is a loud green that must not count.
QImage bandCover(const QColor &left, const QColor &right, int split)
{
    // The image is 240 px wide and high, so each 10 x 10 block becomes one pixel of a 24 x 24
    // copy. The band starts at y = 180, which is row 18 of that copy, and a split of 7 paints 70
    // px on the left and 170 px on the right.
    QImage image(240, 240, QImage::Format_RGB32);
    image.fill(QColor(0, 255, 0));
    QPainter p(&image);
    p.fillRect(0, 180, split * 10, 60, left);
    p.fillRect(split * 10, 180, 240 - split * 10, 60, right);
    return image;
}

} // namespace

// Each test builds a queue with playQueue() and then calls openOver(), in that order, since the
// card shows the player's current song. Checks go through body(), the painted content, which gives
// out its rectangles in its own logical coordinates.
class TestSongPlayer : public PlayerFixture {
    Q_OBJECT

    std::unique_ptr<QWidget> window;
    // A QPointer turns null when the card is deleted, so "the card has closed" is tested as !card
    // throughout.
    QPointer<SongPlayer> card;

    // Dereferences the card without a check, so it is for use after openOver() and before anything
    // that closes the card.
    SongPlayer::Body *body() const { return card->content; }

    // The window gets its height before the card opens, because the card's size is derived from
    // it. The layout is activated by hand at the end, so that sizes and rectangles can be read at
    // once instead of after a later layout event.
    void openOver(int windowHeight)
    {
        window->resize(1000, windowHeight);
        card = SongPlayer::open(window.get());
        QVERIFY(card);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        card->card->layout()->activate();
    }

    // A like goes out as a request to the test service, so the service is settled before its log
    // of requests is counted.
    int likePosts()
    {
        ServiceLogin::settle();
        return int(service.requests("POST", "/api/music/tracks/{id}/like").size());
    }

private slots:
    // Runs once for the whole class. The two picture paths must match the ones three() puts in its
    // songs; 800 x 800 gives the square cover and 600 x 900 the tall one.
    void initTestCase()
    {
        startWorld();
        seedTracks(three());
        cover("/media/covers/sq.png", artwork(800, 800));
        cover("/media/covers/tall.png", artwork(600, 900));
    }

    // QtTest runs this before each test function and again before each data row, so every row
    // starts with a fresh window and no card.
    void init()
    {
        window = std::make_unique<QWidget>();
        window->resize(1000, 900);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    // Also runs after each row, whether or not the row has closed its card. The card is closed and
    // its deletion awaited while the window still exists; the window goes last. The user id is put
    // back so that a changed session does not leak into the next test.
    void cleanup()
    {
        if (card)
            card->close();
        QTRY_VERIFY(!card);
        resetPlayer();
        window.reset();
        Session::get()->userId = kMe;
    }

    // The expected numbers follow from the window height. The card is 440 wide and 0.9 of the
    // window high, at most 760. The line, where the picture ends and the lower area begins, is
    // normally the card height less 190.
    void geometry_data()
    {
        QTest::addColumn<int>("windowHeight");
        QTest::addColumn<int>("index"); // t0 square cover, t1 tall cover
        QTest::addColumn<QSize>("size");
        QTest::addColumn<double>("line");
        QTest::addColumn<QRectF>("cover");
        QTest::addColumn<QRectF>("play");

        // Worked through: 0.9 x 900 = 810 is cut to 760, and the line is 760 - 190 = 570. The play
        // button is 68 px wide and centred 126 below the line, so its top is 570 + 126 - 34 = 662
        // and its left edge 220 - 34 = 186.
        QTest::newRow("tall window, square cover") << 900 << 0 << QSize(440, 760) << 570.0
                                                   << QRectF(0, 0, 440, 440) << QRectF(186, 662, 68, 68);
        // At a width of 440 the 600 x 900 picture would be 660 high, so it is cut off at the line,
        // 570.
        QTest::newRow("tall window, tall cover") << 900 << 1 << QSize(440, 760) << 570.0 << QRectF(0, 0, 440, 570)
                                                 << QRectF(186, 662, 68, 68);
        // 0.9 x 800 = 720: the card follows the window below 845 px.
        QTest::newRow("800 px window") << 800 << 0 << QSize(440, 720) << 530.0 << QRectF(0, 0, 440, 440)
                                       << QRectF(186, 622, 68, 68);
        // H - 190 < 0.9 W, but 0.9 W would push the transport row off the
        // card: the cover line rises to H - 170 and the row stays in sight.
        QTest::newRow("short window") << 500 << 1 << QSize(440, 450) << 280.0 << QRectF(0, 0, 440, 280)
                                      << QRectF(186, 372, 68, 68);
        // The main window's smallest height: 0.9 x 520 = 468.
        QTest::newRow("smallest window") << 520 << 0 << QSize(440, 468) << 298.0 << QRectF(0, 0, 440, 298)
                                         << QRectF(186, 390, 68, 68);
    }

    // Checks the rectangles as the body reports them; the looks test samples the painted pixels.
    void geometry()
    {
        QFETCH(int, windowHeight);
        QFETCH(int, index);
        QFETCH(QSize, size);
        QFETCH(double, line);
        QFETCH(QRectF, cover);
        QFETCH(QRectF, play);
        playQueue(three(), index, kLength, 1000);
        openOver(windowHeight);
        // Two different things are called card: the outer one is the overlay that fills the
        // window, the inner one is the panel of the expected size, which the body fills
        // completely.
        QCOMPARE(card->card->size(), size);
        QCOMPARE(body()->size(), size);
        QCOMPARE(card->geometry(), window->rect());
        // Without the focus, key presses such as Escape would go to some other widget.
        QVERIFY(card->hasFocus());
        QCOMPARE(body()->line(), line);
        QCOMPARE(body()->coverRect(), cover);
        QCOMPARE(body()->controlRect(2), play);
        // The row's five centres on one line, 64 and 72 px apart.
        const double cy = line + 126;
        // For a 440 px card the centres are at x = 84, 148, 220, 292 and 356: the gap is 72 next
        // to the play button and 64 further out.
        const double cx = size.width() / 2.0;
        const double xs[] = {cx - 136, cx - 72, cx, cx + 72, cx + 136};
        for (int i = 0; i < 5; ++i)
            QCOMPARE(body()->controlRect(i).center(), QPointF(xs[i], cy));
        QCOMPARE(body()->controlRect(0).size(), QSizeF(44, 44));
        // This is the area that takes the press. It reaches 6 px further to each side than the bar
        // itself, which runs from x = 24 to x = 416 as the seek rows show.
        QCOMPARE(body()->progressRect(), QRectF(18, line + 4, size.width() - 36, 48));
    }

    // The bar is 440 - 48 = 392 px long and starts at x = 24. So x = 122 gives (122 - 24) / 392 =
    // 0.25, or 15000 ms, and x = 220 gives 0.5. Positions beyond the ends are clamped to 0 and to
    // the full length.
    void seekDrag_data()
    {
        QTest::addColumn<double>("toX");
        QTest::addColumn<qint64>("position");
        QTest::newRow("far left: 0") << -3000.0 << qint64(0);
        QTest::newRow("far right: the end") << 5000.0 << kLength;
        QTest::newRow("middle of the bar") << 220.0 << kLength / 2;
        QTest::newRow("a quarter") << 122.0 << kLength / 4;
    }

    void seekDrag()
    {
        QFETCH(double, toX);
        QFETCH(qint64, position);
        playQueue(three(), 0, kLength, 1000);
        openOver(900);
        SongPlayer::Body *b = body();
        const double C = b->line();
        // The left end of the bar, at mid-height. The press alone already seeks: the position goes
        // from 1000 to 0 before any move.
        press(b, QPointF(24, C + 28));
        QVERIFY(b->dragging);
        QCOMPARE(player()->position(), 0);
        // Anywhere the pointer goes while dragging seeks, even far off the bar.
        moveTo(b, QPointF(toX, C + 300), Qt::LeftButton);
        QCOMPARE(player()->position(), position);
        // The play button's centre is at x = 220, so passing over it during a drag seeks to the
        // half; the height of the pointer does not matter.
        moveTo(b, b->controlRect(2).center(), Qt::LeftButton);
        QCOMPARE(player()->position(), kLength / 2);
        moveTo(b, QPointF(toX, C - 400), Qt::LeftButton);
        QCOMPARE(player()->position(), position);
        // Released over the play button: the drag ends and the button is not run.
        QSignalSpy changed(player(), &music::Player::changed);
        // The release point also lies at x = 220. That the position stays at the row's value shows
        // that releasing does not seek again, and the empty spy shows that the play button was not
        // run.
        release(b, b->controlRect(2).center());
        QVERIFY(!b->dragging);
        QVERIFY(player()->playing());
        QCOMPARE(changed.size(), 0);
        QCOMPARE(player()->position(), position);
        QVERIFY(card);
    }

    // The area that starts a drag ends 52 px below the line, so a press at 60 misses it. The move
    // that follows is at bar height with the button held; had a drag begun, it would have sought
    // far from 1000.
    void pressOffTheBarIsNoDrag()
    {
        playQueue(three(), 0, kLength, 1000);
        openOver(900);
        SongPlayer::Body *b = body();
        press(b, QPointF(220, b->line() + 60));
        QVERIFY(!b->dragging);
        moveTo(b, QPointF(400, b->line() + 28), Qt::LeftButton);
        QCOMPARE(player()->position(), 1000);
    }

    // A numeric control is an index for controlRect(), from 0 for shuffle to 4 for repeat; the
    // others are named. The expected text packs the song index, playing or paused, shuffle,
    // repeat, like requests sent, whether the card is open and whether a change was announced.
    void buttons_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("after");
        // Before each: t1 of three playing at 1000 ms, shuffle off, repeat 0.
        // changed1: the player announced a change at least once.
        QTest::newRow("collapse") << "collapse" << "i1 play s0 r0 like0 open0 changed0";
        QTest::newRow("shuffle") << "0" << "i1 play s1 r0 like0 open1 changed1";
        // At 1000 ms into the song, previous goes to t0 rather than back to the start of t1.
        QTest::newRow("previous") << "1" << "i0 play s0 r0 like0 open1 changed1";
        QTest::newRow("play/pause") << "2" << "i1 pause s0 r0 like0 open1 changed1";
        QTest::newRow("next") << "3" << "i2 play s0 r0 like0 open1 changed1";
        QTest::newRow("repeat") << "4" << "i1 play s0 r1 like0 open1 changed1";
        QTest::newRow("heart") << "heart" << "i1 play s0 r0 like1 open1 changed1";
        QTest::newRow("menu: the track menu, dismissed") << "menu" << "i1 play s0 r0 like0 open1 changed0";
        QTest::newRow("the cover") << "cover" << "i1 play s0 r0 like0 open1 changed0";
    }

    void buttons()
    {
        QFETCH(QString, control);
        QFETCH(QString, after);
        playQueue(three(), 1, kLength, 1000);
        openOver(900);
        SongPlayer::Body *b = body();
        QRectF box;
        if (control == "collapse")
            box = b->collapseRect();
        else if (control == "heart")
            box = b->heartRect();
        else if (control == "menu")
            box = b->menuRect();
        else if (control == "cover")
            box = QRectF(200, 200, 10, 10);
        else
            box = b->controlRect(control.toInt());
        // The spies are made after the queue has started and the card has opened, so changes
        // announced by that setup are not counted.
        QSignalSpy changed(player(), &music::Player::changed);
        QSignalSpy composer(card.data(), &SongPlayer::openComposer);
        // The menu button runs the track menu modally: it is dismissed, and
        // anything else that opens one is closed and fails the count below.
        DialogAnswerer answerer;
        answerer.setCloseUnexpected(true);
        if (control == "menu")
            answerer.cancel();
        // The move comes first because the cursor shape is set by hovering. The cover is the one
        // place here that has no action and so keeps the arrow.
        moveTo(b, box.center());
        QCOMPARE(b->cursor().shape(), control == "cover" ? Qt::ArrowCursor : Qt::PointingHandCursor);
        // No press is sent before it: the controls act on the release.
        release(b, box.center());
        QCOMPARE(answerer.seen().size(), control == "menu" ? 1 : 0);
        if (control == "menu") {
            QCOMPARE(answerer.seen().first().kind, DialogAnswerer::Kind::Menu);
            // Being some menu is not enough; the entry for reporting a track identifies it as the
            // track menu.
            QVERIFY(answerer.seen().first().choices.contains(QStringLiteral("Пожаловаться")));
        }
        // Done before the state is read, because it settles the service: the text below then
        // describes the player after the like request has gone through.
        const int posts = likePosts();
        // Closing is not assumed to be finished when the release returns, so the null pointer is
        // waited for before open is worked out.
        if (control == "collapse")
            QTRY_VERIFY(!card);
        // One text for the whole state means that a failing row shows every side effect at once,
        // including those the control should not have had.
        const QString state = QStringLiteral("i%1 %2 s%3 r%4 like%5 open%6 changed%7")
                                  .arg(player()->index)
                                  .arg(player()->playing() ? "play" : "pause")
                                  .arg(player()->shuffle ? 1 : 0)
                                  .arg(player()->repeat)
                                  .arg(posts)
                                  .arg(card ? 1 : 0)
                                  .arg(changed.isEmpty() ? 0 : 1);
        QCOMPARE(state, after);
        QCOMPARE(composer.size(), 0);
    }

    // Either condition is enough for the button: the song allows downloads, or its composer is the
    // signed-in user.
    void downloadButton_data()
    {
        QTest::addColumn<bool>("canDownload");
        QTest::addColumn<QString>("composerId");
        QTest::addColumn<bool>("shown");
        QTest::newRow("neither downloadable nor own") << false << "u-composer" << false;
        QTest::newRow("downloadable") << true << "u-composer" << true;
        QTest::newRow("own") << false << kMe << true;
    }

    void downloadButton()
    {
        QFETCH(bool, canDownload);
        QFETCH(QString, composerId);
        QFETCH(bool, shown);
        QList<music::Song> songs = three();
        // The songs are changed before playQueue(), so the card opens with these values.
        songs[0].canDownload = canDownload;
        songs[0].composerId = composerId;
        playQueue(songs, 0, kLength, 1000);
        openOver(900);
        SongPlayer::Body *b = body();
        QCOMPARE(b->downloadShown(), shown);
        // On a 440 px card the title is 296 px wide with the button and 344 without; the 48 px
        // between them is the room the button takes from the title.
        QCOMPARE(b->titleRect().width(), b->width() - (shown ? 144.0 : 96.0));
        // downloadRect() gives a place even when the button is not shown, so the same point serves
        // both cases: hand cursor with the button, arrow without it.
        moveTo(b, b->downloadRect().center());
        QCOMPARE(b->cursor().shape(), shown ? Qt::PointingHandCursor : Qt::ArrowCursor);
        // With the button, a release there asks for the quality (dismissed
        // here); without it, it runs nothing.
        DialogAnswerer answerer;
        answerer.setCloseUnexpected(true);
        if (shown)
            answerer.cancel();
        QSignalSpy changed(player(), &music::Player::changed);
        release(b, b->downloadRect().center());
        QCOMPARE(answerer.seen().size(), shown ? 1 : 0);
        if (shown)
            QCOMPARE(answerer.seen().first().kind, DialogAnswerer::Kind::Menu);
        QCOMPARE(changed.size(), 0);
        QCOMPARE(likePosts(), 0);
        QVERIFY(card);
    }

    void composerLink()
    {
        playQueue(three(), 1, kLength, 1000);
        openOver(900);
        SongPlayer::Body *b = body();
        // The rectangle is taken once, while the card is open, as the click below closes it.
        const QRectF link = b->linkRect();
        QCOMPARE(link.topLeft(), QPointF(24, b->line() - 40));
        // The width depends on the font that draws the name, so it is held to a range instead of
        // an exact number.
        QVERIFY(link.width() > 40 && link.width() < 200);
        QSignalSpy composer(card.data(), &SongPlayer::openComposer);
        moveTo(b, link.center());
        QCOMPARE(b->cursor().shape(), Qt::PointingHandCursor);
        release(b, link.center());
        // The signal must have been sent by the time the release returns, exactly once and with
        // the composer's id; the card closes as well, which may take longer.
        QCOMPARE(composer.size(), 1);
        QCOMPARE(composer.at(0).at(0).toString(), QStringLiteral("u-composer"));
        QTRY_VERIFY(!card);
    }

    // The link normally fits its name. Two hundred wide letters exceed the limit, so the width
    // stops at 440 - 150 = 290 px and leaves the rest of the row for the play count.
    void longComposerNameKeepsRoomForTheCount()
    {
        QList<music::Song> songs = three();
        songs[0].composerName = QString(200, QLatin1Char('W'));
        playQueue(songs, 0, kLength, 1000);
        openOver(900);
        QCOMPARE(body()->linkRect().width(), body()->width() - 150.0);
    }

    // The card is not told to close here. The player is driven directly, as another part of the
    // program would do, and the card has to notice by itself.
    void closesWhenTheMusicStopsElsewhere()
    {
        playQueue(three(), 0, kLength, 1000);
        openOver(900);
        // A change that keeps a current song leaves it open.
        player()->next();
        QVERIFY(card);
        player()->stop();
        QTRY_VERIFY(!card);
    }

    // The key goes to the overlay itself, which holds the focus after opening. Closing the card
    // must leave the music playing.
    void escapeCloses()
    {
        playQueue(three(), 0, kLength, 1000);
        openOver(900);
        QTest::keyClick(card.data(), Qt::Key_Escape);
        QTRY_VERIFY(!card);
        QVERIFY(player()->playing());
    }

    // With a length of 0 there is no fraction to work out, so the played part counts as full
    // instead of dividing by zero. The elapsed time still runs, 5000 ms being 0:05, while the
    // remaining time stays at zero.
    void unknownLength()
    {
        playQueue(three(), 0, 0, 5000);
        QCOMPARE(player()->duration(), 0);
        openOver(900);
        SongPlayer::Body *b = body();
        QCOMPARE(b->played(), 1.0);
        QCOMPARE(b->elapsedText(), QStringLiteral("0:05"));
        QCOMPARE(b->remainingText(), QStringLiteral("\u22120:00"));
        const QImage face = b->grab().toImage();
        // grab() returns device pixels, so logical coordinates must be multiplied by this ratio
        // before a pixel is read.
        const double dpr = face.devicePixelRatio();
        // The played part reaches the bar's right end.
        const QColor end = face.pixelColor(QPointF(b->width() - 30, b->line() + 28).toPoint() * dpr);
        QVERIFY2(end.red() > 240 && end.green() > 240 && end.blue() > 240, qPrintable(end.name()));
        QVERIFY(!shot(b, "card-unknown-length").isEmpty());
    }

    // 61000 - 15000 = 46000 ms, shown as 0:46. The sign in front is U+2212, the true minus, not a
    // hyphen, so the texts must be compared with that character.
    void timesWithALength()
    {
        playQueue(three(), 0, 61000, 15000);
        openOver(900);
        QCOMPARE(body()->played(), 15000.0 / 61000.0);
        QCOMPARE(body()->elapsedText(), QStringLiteral("0:15"));
        QCOMPARE(body()->remainingText(), QStringLiteral("\u22120:46"));
    }

    // Below 1000 the number is written out with the word in its Russian plural form; from there on
    // it is shortened to thousands or millions with one decimal and a comma.
    void playsText_data()
    {
        QTest::addColumn<qint64>("plays");
        QTest::addColumn<QString>("text");
        // The categories of Node's Intl.PluralRules('ru').select(n):
        // 0 many, 1 one, 3 few, 11 many, 12 many, 21 one, 22 few, 25 many,
        // 111 many, 999 many.
        const QString one = QStringLiteral("прослушивание");
        const QString few = QStringLiteral("прослушивания");
        const QString many = QStringLiteral("прослушиваний");
        // The last digit decides, except that endings in 11 and 12 take the "many" form: 21 goes
        // with 1, but 11 and 111 do not.
        const QList<QPair<qint64, QString>> node{{0, many}, {1, one}, {3, few}, {11, many}, {12, many}, {21, one},
            {22, few}, {25, many}, {111, many}, {999, many}};
        for (const auto &[n, word] : node)
            QTest::addRow("%lld", n) << n << QStringLiteral("%1 %2").arg(n).arg(word);
        QTest::newRow("1000") << qint64(1000) << "1,0 тыс. прослуш.";
        QTest::newRow("1500") << qint64(1500) << "1,5 тыс. прослуш.";
        // The unit is chosen from the exact number before rounding. 999999 is still below a
        // million, so it is shown in thousands, and 999.999 rounds to 1000,0.
        QTest::newRow("999999") << qint64(999999) << "1000,0 тыс. прослуш.";
        QTest::newRow("1000000") << qint64(1000000) << "1,0 млн прослуш.";
        QTest::newRow("2000000") << qint64(2000000) << "2,0 млн прослуш.";
        QTest::newRow("12345678") << qint64(12345678) << "12,3 млн прослуш.";
    }

    void playsText()
    {
        QFETCH(qint64, plays);
        QFETCH(QString, text);
        QCOMPARE(SongPlayer::Body::playsText(plays), text);
    }

    void coverColour_data()
    {
        QTest::addColumn<QImage>("cover");
        QTest::addColumn<QColor>("average");  // of rows 18 to 23 of the 24 x 24 copy
        QTest::addColumn<QVector<double>>("hsv"); // Python's colorsys after the clamps
        QTest::addColumn<QVector<double>>("rgb"); // colorsys.hsv_to_rgb of it, times 255

        // Expected values computed once with Python's colorsys from the
        // averages: rgb_to_hsv, value clamped to [0.14, 0.3], saturation
        // times 1.15 capped at 0.85, then hsv_to_rgb.
        QTest::newRow("red band") << bandCover(QColor(200, 40, 40), QColor(200, 40, 40), 24) << QColor(200, 40, 40)
                                  << QVector<double>{0.0, 0.85, 0.3} << QVector<double>{76.5, 11.475, 11.475};
        QTest::newRow("split band") << bandCover(QColor(10, 200, 90), QColor(250, 120, 0), 12)
                                    << QColor(130, 160, 45) << QVector<double>{0.210145, 0.826562, 0.3}
                                    << QVector<double>{60.004687, 76.5, 13.267969};
        // Here the averages have fractions that are dropped: red is 255 x 7 / 24 = 74.375, giving
        // 74, and green is 90 x 17 / 24 = 63.75, giving 63 and not 64.
        QTest::newRow("uneven split, integer averages")
            << bandCover(QColor(255, 0, 100), QColor(0, 90, 201), 7) << QColor(74, 63, 171)
            << QVector<double>{0.683642, 0.726316, 0.3} << QVector<double>{26.596053, 20.936842, 76.5};
        QTest::newRow("grey: no hue") << bandCover(QColor(128, 128, 128), QColor(128, 128, 128), 24)
                                      << QColor(128, 128, 128) << QVector<double>{0.0, 0.0, 0.3}
                                      << QVector<double>{76.5, 76.5, 76.5};
        // The value 30 / 255 is about 0.118 and is raised to 0.14, so blue becomes 0.14 x 255 =
        // 35.7.
        QTest::newRow("dark: value raised") << bandCover(QColor(10, 20, 30), QColor(10, 20, 30), 24)
                                            << QColor(10, 20, 30) << QVector<double>{0.583333, 0.766667, 0.14}
                                            << QVector<double>{8.33, 22.015, 35.7};
        QTest::newRow("pale") << bandCover(QColor(240, 230, 250), QColor(240, 230, 250), 24)
                              << QColor(240, 230, 250) << QVector<double>{0.75, 0.092, 0.3}
                              << QVector<double>{72.981, 69.462, 76.5};
    }

    void coverColour()
    {
        QFETCH(QImage, cover);
        QFETCH(QColor, average);
        QFETCH(QVector<double>, hsv);
        QFETCH(QVector<double>, rgb);
        // The fixture: its lower rows survive the 24 x 24 copy as drawn.
        const QImage small = cover.scaled(24, 24, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        int sum[3] = {0, 0, 0};
        for (int y = 18; y < 24; ++y) {
            for (int x = 0; x < 24; ++x) {
                const QColor c = small.pixelColor(x, y);
                sum[0] += c.red();
                sum[1] += c.green();
                sum[2] += c.blue();
            }
        }
        // Six rows of 24 columns make 144 pixels, and the integer division drops the fraction as
        // the expected averages do.
        QCOMPARE(QColor(sum[0] / 144, sum[1] / 144, sum[2] / 144), average);

        const QColor tint = SongPlayer::Body::tint(cover);
        float h = 0;
        float s = 0;
        float v = 0;
        tint.getHsvF(&h, &s, &v);
        // QColor reports a hue of -1 for greys, while the expected table has 0 for them; the
        // maximum brings the two together.
        QVERIFY2(qAbs(qMax(h, 0.0f) - hsv[0]) < 1e-3, qPrintable(QString::number(h)));
        QVERIFY2(qAbs(s - hsv[1]) < 1e-3, qPrintable(QString::number(s)));
        QVERIFY2(qAbs(v - hsv[2]) < 1e-3, qPrintable(QString::number(v)));
        // The tolerance leaves room for the precision of QColor but not for rounding to whole
        // 8-bit steps: 11.475 stored as 11 would fail.
        QVERIFY2(qAbs(tint.redF() * 255 - rgb[0]) < 0.05, qPrintable(QString::number(tint.redF() * 255)));
        QVERIFY2(qAbs(tint.greenF() * 255 - rgb[1]) < 0.05, qPrintable(QString::number(tint.greenF() * 255)));
        QVERIFY2(qAbs(tint.blueF() * 255 - rgb[2]) < 0.05, qPrintable(QString::number(tint.blueF() * 255)));
        QCOMPARE(tint.alpha(), 255);
    }

    void coverColourFollowsThePicture()
    {
        // The picture has to be registered with the service before a song that points to it is
        // played.
        cover("/media/covers/red.png", bandCover(QColor(200, 40, 40), QColor(200, 40, 40), 24));
        QList<music::Song> songs = three();
        songs[2].coverUrl = QStringLiteral("/media/covers/red.png");
        playQueue(songs, 0, kLength, 1000);
        openOver(900);
        SongPlayer::Body *b = body();
        // The lower area starts in the cover colour.
        auto lowerStart = [b] {
            const QImage face = b->grab().toImage();
            return face.pixelColor(QPointF(220, b->line()).toPoint() * face.devicePixelRatio());
        };
        // Painting rounds the tint to 8 bits per channel, so a difference of up to 2 is accepted.
        auto near = [](const QColor &a, const QColor &e) {
            return qAbs(a.red() - e.red()) <= 2 && qAbs(a.green() - e.green()) <= 2 && qAbs(a.blue() - e.blue()) <= 2;
        };
        const QColor square = SongPlayer::Body::tint(Images::get()->image(songs[0].coverUrl));
        QVERIFY2(near(lowerStart(), square), qPrintable(lowerStart().name() + " " + square.name()));
        // Two steps lead from t0 through t1 to t2, the song that was given the red cover.
        player()->next();
        player()->next();
        const QColor red = SongPlayer::Body::tint(Images::get()->image(songs[2].coverUrl));
        // Makes sure that the two covers give clearly different colours; otherwise the next check
        // would pass even if the card had kept the old one.
        QVERIFY(!near(red, square));
        QVERIFY2(near(lowerStart(), red), qPrintable(lowerStart().name() + " " + red.name()));
        // Right after a start each prev steps back: t1, then t0 again.
        player()->prev();
        player()->prev();
        QCOMPARE(player()->index, 0);
        QVERIFY2(near(lowerStart(), square), qPrintable(lowerStart().name() + " " + square.name()));
    }

    // A null image has no pixels to average, so tint() returns this fixed colour.
    void noCoverColour() { QCOMPARE(SongPlayer::Body::tint(QImage()), QColor(0x2A, 0x1F, 0x4A)); }

    // The index picks the cover: square, tall or none. The row names become part of the names of
    // the saved pictures, so renaming a row renames its shots.
    void looks_data()
    {
        QTest::addColumn<int>("windowHeight");
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("modes"); // shuffle on, repeat one
        QTest::newRow("square-760") << 900 << 0 << false;
        QTest::newRow("tall-760-modes") << 900 << 1 << true;
        QTest::newRow("nocover-760") << 900 << 2 << false;
        QTest::newRow("short-window") << 500 << 1 << false;
    }

    void looks()
    {
        QFETCH(int, windowHeight);
        QFETCH(int, index);
        QFETCH(bool, modes);
        QList<music::Song> songs = three();
        // These values bring optional parts into the pictures: a filled heart and the download
        // button on t0, and on t1 a play count of 3, which takes the "few" form.
        songs[0].liked = true;
        songs[0].canDownload = true;
        songs[1].plays = 3;
        playQueue(songs, index, kLength, 21000);
        // The modes are written straight into the player's fields before the card opens, so that
        // its first paint already shows them.
        if (modes) {
            player()->shuffle = true;
            player()->repeat = 2;
        }
        openOver(windowHeight);
        SongPlayer::Body *b = body();
        const QImage face = b->grab().toImage();
        const double dpr = face.devicePixelRatio();
        // Takes logical card coordinates and reads the matching device pixel of the grabbed
        // picture.
        auto at = [&](double x, double y) { return face.pixelColor(QPointF(x, y).toPoint() * dpr); };
        QVERIFY(!shot(b, "card-" + QString::fromLatin1(QTest::currentDataTag())).isEmpty());
        QVERIFY(!shot(card.data(), "overlay-" + QString::fromLatin1(QTest::currentDataTag())).isEmpty());
        // Even a short card keeps the whole transport row.
        QVERIFY(b->controlRect(2).bottom() <= b->height());
        // The dots under shuffle and repeat show only for active modes.
        const QRectF shuffle = b->controlRect(0);
        const QRectF repeat = b->controlRect(4);
        // The button box is 44 px wide and high, so this point is on its vertical middle line, 4
        // px above its bottom edge. Comparing with modes checks both directions: white when the
        // mode is on, not white when it is off.
        QCOMPARE(at(shuffle.x() + 22, shuffle.y() + 40) == QColor(Qt::white), modes);
        QCOMPARE(at(repeat.x() + 22, repeat.y() + 40) == QColor(Qt::white), modes);
        // The play button is a white disc.
        QCOMPARE(at(b->controlRect(2).x() + 10, b->controlRect(2).center().y()), QColor(Qt::white));
    }
};

// The test class is declared in this source file and not in a header, so its moc output has to be
// included here, after the class.
TARV_GUI_TEST_MAIN(TestSongPlayer)
#include "test_songplayer.moc"
