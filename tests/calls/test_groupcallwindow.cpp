// The group call window: its grid, its button row, the sizes it reports, the
// compact strip and keys, which tiles a frame repaints, and pictures of each
// mode with tiles and synthetic frames (the controller's tile state set
// directly, the frames put into the engine's store as the module would).

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QMutexLocker>
#include <QPaintEvent>
#include <QPainter>
#include <QProcess>
#include <QSignalSpy>
#include <QSizeGrip>
#include <QtTest>

#include "calls/CallEngine.h"
#include "calls/GroupCall.h"
#include "calls/GroupCallWindow.h"
#include "support/GuiFixture.h"
#include "support/IcuPlurals.h"
#include "support/PaintCounter.h"
#include "support/Shot.h"

namespace {

using Tile = GroupCall::Tile;

// The user id is "u-" put before the tile id, so "anna" becomes "u-anna". Video, badge and mute
// fields keep their defaults, and a test that needs them sets them on the returned copy before
// passing it to become().
Tile tile(const QString &id, const QString &name)
{
    Tile t;
    t.id = id;
    t.userId = id == QLatin1String("me") ? QStringLiteral("u-me") : QStringLiteral("u-") + id;
    t.name = name;
    return t;
}


// A frame whose left half is red and right half blue, so a mirror shows.
QImage halves(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    p.fillRect(0, 0, w / 2, h, QColor(220, 30, 30));
    // The right part takes w - w / 2 rather than w / 2, so an odd width leaves no column
    // unpainted: 5 splits into 2 and 3. That matters because a new QImage starts with undefined
    // pixels.
    p.fillRect(w / 2, 0, w - w / 2, h, QColor(30, 60, 220));
    return img;
}

// A 4:3 slide: a light page with a dark heading line.
QImage slide(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    // The two rectangles below cover just part of the page, so the image has to be filled first;
    // QImage does not clear its memory.
    img.fill(QColor(235, 238, 245));
    QPainter p(&img);
    // At 800x600 the heading is 480x50 at (80, 75), so it spans 12.5% to about 20.8% of the
    // height. callPicture samples close to its lower edge.
    p.fillRect(w / 10, h / 8, w * 6 / 10, h / 12, QColor(40, 50, 80));
    p.fillRect(w / 10, h / 3, w * 8 / 10, h / 2, QColor(120, 170, 230));
    return img;
}

// Stores the frame before announcing it, so whoever handles frameReady finds the picture already
// there. The inner block releases the mutex before the emit, which lets a directly connected slot
// lock it again to read the frame.
void putFrame(const QString &tag, const QImage &img)
{
    CallEngine *engine = CallEngine::get();
    {
        QMutexLocker lock(&engine->mutex);
        engine->frames.insert(tag, img);
    }
    emit engine->frameReady(tag);
}

// The slack bounds the sum of the three channel differences, not the difference of one channel.
// With 40, one channel may be off by 40, or all three by 13. Alpha is ignored.
bool near(QRgb a, const QColor &b, int slack = 40)
{
    return std::abs(qRed(a) - b.red()) + std::abs(qGreen(a) - b.green()) + std::abs(qBlue(a) - b.blue()) <= slack;
}

} // namespace

// All tests share one controller and one window, so a test may leave the window compact, hidden or
// resized and the call muted; init() undoes that before the next one. Tests set controller fields
// directly and then read the window's own members and results.
class GroupCallWindowTest : public QObject {
    Q_OBJECT

    GroupCall *call = nullptr;
    // Null until showWindow() fetches it in initTestCase(). The tests borrow it and do not delete
    // it.
    GroupCallWindow *window = nullptr;

    // A controller state without a session: these tiles in this mode.
    void become(GroupCall::Mode mode, const QList<Tile> &tiles, const QString &title = QStringLiteral("Команда"))
    {
        // Fields are written without signals and announced once at the end, so the window does not
        // react to a half-built state. Flags and the hint are cleared too, since an earlier test
        // may have left them set.
        call->mode = mode;
        call->title = title;
        call->hintText.clear();
        call->muted = call->camera = call->screen = false;
        call->tileMap.clear();
        call->order.clear();
        for (const Tile &t : tiles) {
            // The map finds a tile by id and the list keeps the order given here, which layout
            // indexes follow. Ids must be unique: two tiles with the same id would share one map
            // entry but appear twice in the order.
            call->tileMap.insert(t.id, t);
            call->order.append(t.id);
        }
        emit call->changed();
    }

    void showWindow()
    {
        // The window comes into being through this signal, so instance() is asked for it only
        // afterwards. Waiting for exposure matters because later tests rely on real paint and
        // mouse events.
        emit call->opened();
        window = GroupCallWindow::instance();
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }

    QImage grab() const
    {
        // The image is sized in logical pixels and keeps a device pixel ratio of 1, so a point
        // from layout() can be used as a pixel position whatever the scale factor. Anything the
        // window does not paint stays transparent from the fill.
        QImage img(window->size(), QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        window->render(&img);
        return img;
    }

private slots:
    void initTestCase()
    {
        call = GroupCall::get();
        GroupCallWindow::install();
        // Installing alone must not create a window; that waits for the controller's opened
        // signal, sent by showWindow().
        QVERIFY(!GroupCallWindow::instance());
        showWindow();
        QCOMPARE(window->size(), QSize(980, 660));
        QCOMPARE(window->minimumSize(), QSize(520, 420));
        QVERIFY(window->windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(window->windowFlags() & Qt::WindowStaysOnTopHint);
    }

    void init()
    {
        // Compact mode is left first, because the strip has its own fixed size of 300x64. The
        // empty state is announced last, when the window is visible at full size again.
        window->setCompact(false);
        window->resize(980, 660);
        window->show();
        become(GroupCall::Call, {});
    }

    void layout_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("index");
        QTest::addColumn<QRectF>("rect");
        const QSize start(980, 660), small(520, 420), big(1920, 1080);
        // The expected numbers follow from 16 px side margins, 10 px gaps, 56 px kept above the
        // grid and 104 below, and 16:9 tiles. At 980x660 that leaves 948x500; a full-width tile
        // would be 533.25 high, so height limits it to 888.89x500, centred at x = (980 - 888.89) /
        // 2 = 45.56.
        QTest::newRow("980x660, one") << start << 1 << 0 << QRectF(45.56, 56, 888.89, 500);
        // Here width is the limit: (948 - 10) / 2 = 469, which makes the height 263.81. The row is
        // centred vertically at 56 + (500 - 263.81) / 2 = 174.09.
        QTest::newRow("980x660, two, first") << start << 2 << 0 << QRectF(16, 174.09, 469, 263.81);
        QTest::newRow("980x660, two, second") << start << 2 << 1 << QRectF(495, 174.09, 469, 263.81);
        QTest::newRow("980x660, three, first") << start << 3 << 0 << QRectF(49.44, 56, 435.56, 245);
        QTest::newRow("980x660, three, alone") << start << 3 << 2 << QRectF(272.22, 311, 435.56, 245);
        QTest::newRow("980x660, five, first") << start << 5 << 0 << QRectF(16, 127, 309.33, 174);
        // A short last row is centred by itself. Two tiles of 309.33 and a gap take 628.67, so the
        // row starts at (980 - 628.67) / 2 = 175.67 instead of 16.
        QTest::newRow("980x660, five, last row") << start << 5 << 3 << QRectF(175.67, 311, 309.33, 174);
        QTest::newRow("520x420, one") << small << 1 << 0 << QRectF(28.89, 56, 462.22, 260);
        QTest::newRow("520x420, two") << small << 2 << 1 << QRectF(265, 118.78, 239, 134.44);
        QTest::newRow("520x420, four") << small << 4 << 3 << QRectF(265, 191, 222.22, 125);
        QTest::newRow("1920x1080, one") << big << 1 << 0 << QRectF(142.22, 56, 1635.56, 920);
        QTest::newRow("1920x1080, four") << big << 4 << 1 << QRectF(965, 56, 808.89, 455);
        // Four columns are wider per tile by width, but three rows of them
        // are too tall: the height-limited three columns win.
        QTest::newRow("1920x1080, nine") << big << 9 << 4 << QRectF(693.33, 366, 533.33, 300);
    }
    void layout()
    {
        QFETCH(QSize, size);
        QFETCH(int, count);
        QFETCH(int, index);
        QFETCH(QRectF, rect);
        window->resize(size);
        // The rectangles depend on the real window size, so a resize that was clamped or refused
        // should fail here and not as a puzzling geometry mismatch.
        QCOMPARE(window->size(), size);
        const QList<QRectF> rects = window->layout(count);
        QCOMPARE(rects.size(), count);
        const QRectF r = rects.at(index);
        // The table gives two decimals, so an exact result can differ from it by up to 0.005; 0.01
        // allows for that and still catches a wrong pixel.
        const auto close = [](double a, double b) { return std::abs(a - b) < 0.01; };
        QVERIFY2(close(r.x(), rect.x()) && close(r.y(), rect.y()) && close(r.width(), rect.width()) &&
                close(r.height(), rect.height()),
            qPrintable(QStringLiteral("(%1, %2, %3 x %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height())));
        QVERIFY(window->layout(0).isEmpty());
    }

    void subtitleNouns_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << QStringLiteral("0 участников");
        QTest::newRow("1") << 1 << QStringLiteral("1 участник");
        QTest::newRow("2") << 2 << QStringLiteral("2 участника");
        QTest::newRow("5") << 5 << QStringLiteral("5 участников");
        // The last two digits count before the last one: 11 and 111 end in 1 but take the same
        // noun as 5, while 101 takes the singular and 22 the form used for 2.
        QTest::newRow("11") << 11 << QStringLiteral("11 участников");
        QTest::newRow("22") << 22 << QStringLiteral("22 участника");
        QTest::newRow("101") << 101 << QStringLiteral("101 участник");
        QTest::newRow("111") << 111 << QStringLiteral("111 участников");
    }
    void subtitleNouns()
    {
        QFETCH(int, n);
        QFETCH(QString, text);
        QList<Tile> tiles;
        for (int i = 0; i < n; ++i)
            tiles.append(tile(QStringLiteral("p%1").arg(i), QStringLiteral("П")));
        become(GroupCall::Call, tiles);
        QCOMPARE(GroupCallWindow::subtitle(), text);
    }

    // Every count from 0 to 200 takes the noun ICU's Russian rules choose.
    void subtitleAgainstIcu()
    {
        // The list is indexed by the number itself, from 0 to 200. An empty list means the
        // reference is unavailable, and the test is skipped rather than failed.
        const QStringList forms = icuRussianPlurals(200);
        if (forms.isEmpty())
            QSKIP("python3-icu is not installed (make deps installs it)");
        QList<Tile> tiles;
        for (int n = 0; n <= 200; ++n) {
            become(GroupCall::Call, tiles);
            // Categories other than "one" and "few" fall through to the third noun, which also
            // serves zero.
            const QString noun = forms.at(n) == QLatin1String("one") ? QStringLiteral("участник")
                : forms.at(n) == QLatin1String("few")                ? QStringLiteral("участника")
                                                                     : QStringLiteral("участников");
            QCOMPARE(GroupCallWindow::subtitle(), QStringLiteral("%1 %2").arg(n).arg(noun));
            // Appended after the check, so the pass for n sees exactly n tiles, beginning with
            // none. The index in the id keeps the map entries distinct.
            tiles.append(tile(QStringLiteral("p%1").arg(n), QStringLiteral("П")));
        }
    }

    void subtitleByMode()
    {
        become(GroupCall::LiveWatch, {tile("a", "Анна")});
        QCOMPARE(GroupCallWindow::subtitle(), QStringLiteral("Трансляция"));
        become(GroupCall::LiveStart, {tile("me", "Я")});
        QCOMPARE(GroupCallWindow::subtitle(), QStringLiteral("Вы ведёте трансляцию"));
        // A hint takes precedence over the mode's own text. No signal is sent here: subtitle()
        // reads the controller at the time of the call.
        call->hintText = QStringLiteral("Не удалось показать экран");
        QCOMPARE(GroupCallWindow::subtitle(), call->hintText);
        call->hintText.clear();
    }

    void buttonRow_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QStringList>("labels");
        QTest::newRow("call") << int(GroupCall::Call) << QStringList{"mic", "camera", "screen", "leave"}
                              << QStringList{"Микрофон", "Камера", "Экран", "Выйти"};
        QTest::newRow("hosting") << int(GroupCall::LiveStart) << QStringList{"mic", "camera", "screen", "leave"}
                                 << QStringList{"Микрофон", "Камера", "Экран", "Закончить"};
        QTest::newRow("watching") << int(GroupCall::LiveWatch) << QStringList{"leave"} << QStringList{"Выйти"};
    }
    void buttonRow()
    {
        QFETCH(int, mode);
        QFETCH(QStringList, ids);
        QFETCH(QStringList, labels);
        become(GroupCall::Mode(mode), {});
        const QList<GroupCallWindow::Button> row = window->buttons();
        QCOMPARE(row.size(), ids.size());
        const double n = double(ids.size());
        for (qsizetype i = 0; i < row.size(); ++i) {
            QCOMPARE(row.at(i).id, ids.at(i));
            QCOMPARE(row.at(i).label, labels.at(i));
            QCOMPARE(row.at(i).danger, ids.at(i) == QLatin1String("leave"));
            // Circles are 56 wide with gaps of 30, hence the step of 86, and the row is centred in
            // the 980 px that init() restored. Four buttons take 314, so they start at 333, 419,
            // 505 and 591; a single one sits at 462.
            QCOMPARE(row.at(i).rect, QRectF((980 - (56 * n + 30 * (n - 1))) / 2 + 86 * double(i), 570, 56, 56));
        }
        if (mode != GroupCall::LiveWatch) {
            // The row is built from the current state at the time of the call, so setting the
            // field is enough to change the label and the on flag. Watching has no microphone
            // button, and the first button there would be "leave".
            call->muted = true;
            QCOMPARE(window->buttons().first().label, QStringLiteral("Включить"));
            QVERIFY(window->buttons().first().on);
            call->muted = false;
        }
    }

    // Remote tiles only, in device pixels, and nothing while compact or hidden.
    void reportSizes()
    {
        const double d = window->devicePixelRatioF();
        // Ties the window's ratio to the scale the test was started with, 1 if unset, so the
        // device-pixel checks below really run at that scale.
        QCOMPARE(d, qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1")).toDouble());
        become(GroupCall::Call, {tile("me", "Я"), tile("anna", "Анна")});
        QCOMPARE(call->sizes.size(), 1);
        QVERIFY(!call->sizes.contains(QStringLiteral("me")));
        // The logical size is multiplied before rounding. At scale 1 the tile of 469x263.81 is
        // reported as 469x264, at scale 2 as 938x528, not twice 264.
        QCOMPARE(call->sizes.value(QStringLiteral("anna")), QSize(qRound(469 * d), qRound(263.81 * d)));

        window->resize(520, 420);
        // Resizing must report by itself; no changed signal is sent between the resize and this
        // check.
        QCOMPARE(call->sizes.value(QStringLiteral("anna")), QSize(qRound(239 * d), qRound(134.44 * d)));

        become(GroupCall::Call, {tile("me", "Я")});
        // A report replaces the previous one, so the tile that left does not linger in the map.
        QVERIFY(call->sizes.isEmpty());

        // No tile has this id and no layout gives this size, so finding the map unchanged shows
        // that nothing was reported. An empty map could not be told apart from a report without
        // remote tiles.
        const QHash<QString, QSize> sentinel{{QStringLiteral("x"), QSize(1, 1)}};
        call->sizes = sentinel;
        window->setCompact(true);
        become(GroupCall::Call, {tile("me", "Я"), tile("anna", "Анна")});
        QCOMPARE(call->sizes, sentinel);
        window->setCompact(false);
        window->hide();
        // Set again after leaving the strip and hiding, so a report made by those steps cannot
        // blur the check of the hidden window.
        call->sizes = sentinel;
        become(GroupCall::Call, {tile("anna", "Анна"), tile("boris", "Борис")});
        QCOMPARE(call->sizes, sentinel);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        emit call->changed();
        QCOMPARE(call->sizes.size(), 2);
    }

    void compactAndBack()
    {
        window->resize(700, 500);
        const QRect full = window->geometry();
        // Escape shrinks the window to the strip. The geometry saved above includes the position,
        // so coming back has to restore the place as well as the size.
        QTest::keyClick(window, Qt::Key_Escape);
        QVERIFY(window->compact);
        QCOMPARE(window->size(), QSize(300, 64));
        QVERIFY(window->grip->isHidden());
        // A click on the strip (not on a circle) brings the full window back.
        QTest::mousePress(window, Qt::LeftButton, {}, QPoint(60, 32));
        // The release is one pixel away from the press in both directions: so small a movement
        // still counts as a click and not as dragging the strip.
        QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(61, 33));
        QVERIFY(!window->compact);
        QCOMPARE(window->minimumSize(), QSize(520, 420));
        QCOMPARE(window->geometry(), full);
        QVERIFY(!window->grip->isHidden());
        window->resize(300, 200);
        // The full window's minimum applies again after the strip, so the request for 300x200 is
        // clamped up to 520x420.
        QCOMPARE(window->size(), QSize(520, 420));
        // The hide icon in the header.
        QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(window->width() - 30, 26));
        QVERIFY(window->compact);
    }

    void keys_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("toggles");
        QTest::newRow("call") << int(GroupCall::Call) << true;
        QTest::newRow("hosting") << int(GroupCall::LiveStart) << true;
        QTest::newRow("watching") << int(GroupCall::LiveWatch) << false;
    }
    void keys()
    {
        QFETCH(int, mode);
        QFETCH(bool, toggles);
        become(GroupCall::Mode(mode), {tile("me", "Я")});
        // Created after become(), whose own changed signal would otherwise be counted.
        QSignalSpy changed(call, &GroupCall::changed);
        QTest::keyClick(window, Qt::Key_Space);
        QCOMPARE(call->muted, toggles);
        QCOMPARE(changed.size(), toggles ? 1 : 0);
        // The strip's microphone circle is there only when there is a
        // microphone; without it the place is the strip's own, whose click
        // brings the full window back.
        window->setCompact(true);
        QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(window->width() - 70, 32));
        // With a microphone, Space has muted the call and this click unmutes it. When watching,
        // neither has any effect, so the value is false in both cases, and the compact check below
        // tells them apart.
        QCOMPARE(call->muted, false);
        QCOMPARE(window->compact, toggles);
    }

    void hoverAndButtons()
    {
        become(GroupCall::Call, {tile("me", "Я")});
        const QList<GroupCallWindow::Button> row = window->buttons();
        QTest::mouseMove(window, row.at(0).rect.center().toPoint());
        // Mouse moves reach the window through the event loop, so the hover state is polled
        // instead of read at once.
        QTRY_COMPARE(window->hover, QStringLiteral("mic"));
        QCOMPARE(window->cursor().shape(), Qt::PointingHandCursor);
        QTest::mouseMove(window, QPoint(window->width() / 2, 40));
        QTRY_COMPARE(window->hover, QString());
        QCOMPARE(window->cursor().shape(), Qt::ArrowCursor);
        QTest::mouseClick(window, Qt::LeftButton, {}, row.at(0).rect.center().toPoint());
        QVERIFY(call->muted);
        // Muting has to reach the own tile as well as the controller's flag, since the tile
        // carries its own muted field.
        QCOMPARE(call->tileMap.value(QStringLiteral("me")).muted, true);
    }

    // A frame repaints the tiles showing its tag, not the window.
    void frameRepaintsItsTiles()
    {
        Tile anna = tile("anna", "Анна");
        anna.video = true;
        anna.videoTag = QStringLiteral("anna:cam");
        QList<Tile> tiles{tile("me", "Я"), anna};
        // Sixteen tiles make each one small beside the window, so a repaint of the whole window
        // clearly exceeds the size check below.
        for (int i = 0; i < 14; ++i)
            tiles.append(tile(QStringLiteral("p%1").arg(i), QStringLiteral("П")));
        become(GroupCall::Call, tiles);
        // The full repaint caused by become() must be finished before the filter is installed, or
        // it would be recorded as if the frame had caused it.
        QTest::qWait(0);
        QApplication::processEvents();
        PaintRegions regions;
        window->installEventFilter(&regions);
        putFrame(anna.videoTag, halves(320, 180));
        QTRY_VERIFY(!regions.regions.isEmpty());
        // Anna is second in the list, hence index 1. The rectangle is rounded outward, so a
        // repaint that cuts off a fractional edge fails the containment check.
        const QRect annaRect = window->layout(16).at(1).toAlignedRect();
        QRegion painted;
        for (const QRegion &r : regions.regions)
            painted += r;
        QVERIFY(painted.boundingRect().contains(annaRect));
        // Fewer than 4 extra pixels are allowed in each direction, enough for rounding and soft
        // edges but far less than a neighbouring tile.
        QVERIFY2(painted.boundingRect().width() < annaRect.width() + 4 &&
                painted.boundingRect().height() < annaRect.height() + 4,
            "a frame repainted more than its tile");
        regions.regions.clear();
        putFrame(QStringLiteral("nobody:cam"), halves(32, 18));
        QApplication::processEvents();
        QVERIFY(regions.regions.isEmpty());
        window->removeEventFilter(&regions);
    }

    // The call with every kind of tile, checked by its pixels and saved.
    void callPicture()
    {
        Tile me = tile("me", "Я");
        me.video = true;
        me.videoTag = QStringLiteral("local");
        me.host = true;
        Tile anna = tile("anna", "Анна Смирнова");
        anna.speaking = true;
        Tile boris = tile("boris", "Борис");
        boris.muted = true;
        // Speaking and muted at once, to show that being muted suppresses the outline.
        boris.speaking = true;
        Tile slides = tile("anna-screen", "Анна Смирнова");
        // A shared screen is a separate tile of the same person: tile() would have derived
        // "u-anna-screen", so the owner is set back to Anna's id.
        slides.userId = QStringLiteral("u-anna");
        slides.video = slides.screen = true;
        slides.videoTag = QStringLiteral("anna:screen");
        Tile cam = tile("vera", "Вера");
        cam.video = true;
        cam.videoTag = QStringLiteral("vera:cam");
        // The frames are stored before the picture is grabbed, so the tiles have something to draw
        // at that moment.
        putFrame(me.videoTag, halves(640, 360));
        putFrame(cam.videoTag, halves(640, 360));
        putFrame(slides.videoTag, slide(800, 600));
        become(GroupCall::Call, {me, anna, boris, slides, cam}, QStringLiteral("Команда проекта"));
        QCOMPARE(GroupCallWindow::subtitle(), QStringLiteral("5 участников"));
        const QList<QRectF> r = window->layout(5);
        const QImage img = grab();
        shot(img, QStringLiteral("call"));

        // The own picture is mirrored: blue on its left; another camera is not.
        const auto at = [&](const QRectF &t, double fx, double fy) {
            // Takes a point as fractions of a tile, so (0.2, 0.3) is a fifth from its left edge
            // and three tenths down.
            return img.pixel(int(t.x() + fx * t.width()), int(t.y() + fy * t.height()));
        };
        QVERIFY(near(at(r.at(0), 0.2, 0.3), QColor(30, 60, 220)));
        QVERIFY(near(at(r.at(0), 0.8, 0.3), QColor(220, 30, 30)));
        QVERIFY(near(at(r.at(4), 0.2, 0.3), QColor(220, 30, 30)));
        // The host's badge darkens the own tile's top right corner.
        const QRectF own = r.at(0);
        // Mirrored, this corner would show red of about 220. Dark at 70 px from the right edge and
        // still red at 90 px puts the badge's left end between the two.
        QVERIFY(qRed(img.pixel(int(own.right() - 70), int(own.y() + 18))) < 140);
        QVERIFY(qRed(img.pixel(int(own.right() - 90), int(own.y() + 18))) > 180);
        // The 4:3 slide is letterboxed on black at the tile's sides.
        QVERIFY(near(at(r.at(3), 0.05, 0.5), Qt::black, 10));
        // The slide's heading ends at about 20.8% of its height, so a sample at 20% lies so near
        // the edge that scaling may give either the heading or the page colour; both are accepted.
        QVERIFY(near(at(r.at(3), 0.5, 0.2), QColor(235, 238, 245), 60) ||
            near(at(r.at(3), 0.5, 0.2), QColor(40, 50, 80), 60));
        // The speaking outline: on Анна's edge, none on muted Борис.
        const QColor green(0x3d, 0xc1, 0x6b);
        QVERIFY(near(img.pixel(int(r.at(1).x() + 1), int(r.at(1).center().y())), green, 60));
        // The wider slack makes this check stricter, since the pixel must be further than 120 from
        // the green to pass.
        QVERIFY(!near(img.pixel(int(r.at(2).x() + 1), int(r.at(2).center().y())), green, 120));
    }

    void modePictures_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("withTiles");
        QTest::addColumn<QString>("name");
        QTest::newRow("hosting") << int(GroupCall::LiveStart) << true << QStringLiteral("hosting");
        QTest::newRow("watching") << int(GroupCall::LiveWatch) << true << QStringLiteral("watching");
        QTest::newRow("waiting for the host") << int(GroupCall::LiveWatch) << false << QStringLiteral("waiting");
        QTest::newRow("connecting") << int(GroupCall::Call) << false << QStringLiteral("connecting");
    }
    void modePictures()
    {
        QFETCH(int, mode);
        QFETCH(bool, withTiles);
        QFETCH(QString, name);
        QList<Tile> tiles;
        if (withTiles) {
            // When hosting, the single tile is the own one; when watching, it belongs to someone
            // else.
            Tile host = tile(mode == GroupCall::LiveStart ? QStringLiteral("me") : QStringLiteral("anna"),
                mode == GroupCall::LiveStart ? QStringLiteral("Я") : QStringLiteral("Анна Смирнова"));
            host.host = true;
            host.speaking = true;
            tiles.append(host);
        }
        become(GroupCall::Mode(mode), tiles, QStringLiteral("Лекция по истории"));
        const QImage img = grab();
        shot(img, name);
        if (withTiles) {
            // No badge outside a call: the tile's corner stays the tile's colour.
            const QRectF t = window->layout(1).first();
            // The tile has its host flag set, so a plain corner here shows that the mode, not a
            // missing flag, keeps the badge away.
            QVERIFY(near(img.pixel(int(t.right() - 40), int(t.y() + 18)), QColor(0x1d, 0x26, 0x38), 12));
        }
        window->setCompact(true);
        shot(window, name + QStringLiteral("-compact"));
    }
};

// The test class has Q_OBJECT inside a .cpp file, so the moc output is included below, after the
// full class definition it needs.
TARV_GUI_TEST_MAIN(GroupCallWindowTest)
#include "test_groupcallwindow.moc"
