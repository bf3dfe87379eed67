// The shared widgets: modal card, title bar and window frame, scroll thumb,
// switch and date picker. Also renders the widget gallery (PNGs under
// <build>/widgets-gallery) in light and dark.
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtTest>

#include "look/DatePicker.h"
#include "look/ModalCard.h"
#include "look/ScrollThumb.h"
#include "look/Switch.h"
#include "look/Theme.h"
#include "look/WindowFrame.h"

namespace {

// Exposes the fixed-size path a subclass takes.
class FixedCard : public ModalCard {
public:
    using ModalCard::ModalCard;
    // The size goes in before the layout pass, because resizeEvent() is what places the card. It
    // is called by hand, so the new size counts without a real resize of the window. The event is
    // null, so the handler this reaches must not read its argument.
    void fix(QSize size)
    {
        fixedSize = size;
        resizeEvent(nullptr);
    }
};

// A scroll area whose bar range and page step the test sets directly.
class PlainArea : public QAbstractScrollArea {
public:
    PlainArea()
    {
        // Without a frame the viewport fills the whole area, which is what lets the tests expect
        // round numbers: in a 300 x 500 area the 12 px strip starts at x = 288 and is 500 high.
        setFrameShape(QFrame::NoFrame);
        // A horizontal bar would take its height from the viewport and shorten the thumb's track.
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    using QAbstractScrollArea::setViewportMargins;
};

// Sends the event straight to the widget, so the result is there when the call returns and neither
// the real pointer nor the window system plays a part. A press names its button twice: as the one
// that changed and as part of the set now held down.
void press(QWidget *w, QPointF at, Qt::MouseButton button = Qt::LeftButton)
{
    QMouseEvent e(QEvent::MouseButtonPress, at, w->mapToGlobal(at), button, button, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// The held set is empty here, since Qt reports the state after the button has gone up.
void release(QWidget *w, QPointF at, Qt::MouseButton button = Qt::LeftButton)
{
    QMouseEvent e(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), button, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// A move has no changed button. The held set tells a drag from a hover: the thumb's drag test
// passes the left button, the hover tests leave it empty.
void move(QWidget *w, QPointF at, Qt::MouseButtons buttons = Qt::NoButton)
{
    QMouseEvent e(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Follows Qt's own order for a double click: press, release, double-click event, release. The
// second click arrives as MouseButtonDblClick and not as a press, so a widget that should react to
// both clicks has to handle that event too, as the "double-arrow" row of pickerCallbacks expects.
void doubleClick(QWidget *w, QPointF at)
{
    press(w, at);
    release(w, at);
    QMouseEvent e(QEvent::MouseButtonDblClick, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
    release(w, at);
}

// Fills in the angle delta and leaves the pixel delta empty, like an ordinary mouse wheel. One
// notch is 120; a negative dy turns the wheel towards the user, which scrolls down and moves the
// picker forward in time.
void wheel(QWidget *w, int dy)
{
    QWheelEvent e(QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, dy), Qt::NoButton, Qt::NoModifier,
        Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
}

// Enter needs its own event class, with local, window and global positions. Leave, below, carries
// no position, so a plain QEvent will do.
void enter(QWidget *w)
{
    QEnterEvent e(QPointF(1, 1), QPointF(1, 1), w->mapToGlobal(QPointF(1, 1)));
    QApplication::sendEvent(w, &e);
}

void leave(QWidget *w)
{
    QEvent e(QEvent::Leave);
    QApplication::sendEvent(w, &e);
}

// Grabbing paints the widget on the spot, so a state set a line earlier shows without waiting for
// the event loop. The fixed 32-bit format makes pixel() and pixelColor() give plain 8-bit channels
// whatever format the grab came in.
QImage shot(QWidget *w) { return w->grab().toImage().convertToFormat(QImage::Format_ARGB32); }

// The comparison makes sure that the mode has really taken effect before any colour is compared.
// QCOMPARE returns from this helper alone: a mismatch marks the test as failed, but the caller
// runs on.
void setDark(bool dark)
{
    Theme::get()->setMode(dark ? QStringLiteral("dark") : QStringLiteral("light"));
    QCOMPARE(Theme::get()->dark, dark);
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    int count = 0;
    // Being the widget's child, the counter is deleted together with it, so nobody has to remove
    // the filter or free the object.
    explicit PaintCounter(QWidget *w)
        : QObject(w)
    {
        w->installEventFilter(this);
    }

protected:
    // The comparison adds 1 for a paint and 0 for anything else. Returning false passes the event
    // on; true would swallow the paint and leave the widget blank.
    bool eventFilter(QObject *, QEvent *e) override
    {
        count += e->type() == QEvent::Paint;
        return false;
    }
};

// mkpath() also succeeds when the folder is already there, so repeated runs write over the same
// files.
QString galleryDir()
{
    const QString dir = QStringLiteral(TARV_BINARY_DIR "/widgets-gallery");
    QDir().mkpath(dir);
    return dir;
}

} // namespace

// QtTest runs the private slots as tests, in the order of declaration. initTestCase() runs once
// before them, init() before each test and each data row, and a slot ending in _data fills the
// table for the test of the same name. The tests share the Theme object, and otherwise build their
// own widgets. Most of them read fields and call timer steps directly, so a result doesn't hang on
// how fast the machine is.
class TestWidgets : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void modalGeometry_data();
    void modalGeometry();
    void modalFollowsParent();
    void modalClicks();
    void modalEscape();
    void modalDimFollowsTheme();

    void titleButtons();
    void titleActions();
    void titleHover();
    void fitToWindow_data();
    void fitToWindow();

    void thumbLength_data();
    void thumbLength();
    void thumbDragAndPage();
    void thumbNothingToScroll();
    void thumbFadeSteps();
    void thumbRealTimers();
    void thumbFollowsViewport();

    void switchSlide();
    void switchBlockedSignals();
    void switchColours();

    void pickerOpens();
    void pickerMonthBounds();
    void pickerYearsPage_data();
    void pickerYearsPage();
    void pickerYearsBack();
    void pickerDays();
    void pickerCallbacks_data();
    void pickerCallbacks();

    void themeChangeRepaints();
    void gallery();
};

void TestWidgets::initTestCase()
{
    // Theme choices are stored, and a QSettings without these names refuses
    // every write.
    QCoreApplication::setOrganizationName(QStringLiteral("Tarvelo"));
    QCoreApplication::setApplicationName(QStringLiteral("Tarvelo"));
    QLocale::setDefault(QLocale(QLocale::English)); // the picker must not lean on the default locale
    setDark(false);
}

// Several tests end in dark mode. Going back to light here keeps them independent of the order
// they run in.
void TestWidgets::init() { setDark(false); }

// ---- modal card ------------------------------------------------------------

void TestWidgets::modalGeometry_data()
{
    QTest::addColumn<QSize>("window");
    QTest::addColumn<double>("ratio");
    QTest::addColumn<QSize>("fixed");
    QTest::addColumn<QRect>("card");
    // A negative size is invalid to QSize, and modalGeometry() then leaves the card to be sized by
    // its ratio.
    const QSize none(-1, -1);
    // The expected widths are the ratio's share kept within 340 to 620: of 1000 px, 0.3 asks for
    // 300 and gets 340, 0.5 gets its 500, and 0.9 asks for 900 and gets 620. The card is centred,
    // so a 340 px one starts at (1000 - 340) / 2 = 330. The height leaves 48 px above and below:
    // 800 - 96 = 704.
    QTest::newRow("ratio 0.3") << QSize(1000, 800) << 0.3 << none << QRect(330, 48, 340, 704);
    QTest::newRow("ratio 0.5") << QSize(1000, 800) << 0.5 << none << QRect(250, 48, 500, 704);
    QTest::newRow("ratio 0.9") << QSize(1000, 800) << 0.9 << none << QRect(190, 48, 620, 704);
    // When space is short, the margin drops to 12 px and outranks the 340 px minimum: 300 - 24 =
    // 276 both ways. In the next row this happens to the height alone, 380 - 24 = 356, while the
    // width keeps its 340.
    QTest::newRow("small window") << QSize(300, 300) << 0.3 << none << QRect(12, 12, 276, 276);
    QTest::newRow("short window") << QSize(1000, 380) << 0.3 << none << QRect(330, 12, 340, 356);
    // A fixed size ignores the ratio and is centred both ways: (1000 - 360) / 2 = 320 and (800 -
    // 470) / 2 = 165. If it doesn't fit, it shrinks to the window less 12 px on each side, as the
    // row below shows.
    QTest::newRow("fixed") << QSize(1000, 800) << 0.3 << QSize(360, 470) << QRect(320, 165, 360, 470);
    QTest::newRow("fixed, small") << QSize(300, 400) << 0.3 << QSize(360, 470) << QRect(12, 12, 276, 376);
}

void TestWidgets::modalGeometry()
{
    QFETCH(QSize, window);
    QFETCH(double, ratio);
    QFETCH(QSize, fixed);
    QFETCH(QRect, card);
    QWidget host;
    host.resize(window);
    host.show();
    auto *c = new FixedCard(&host, ratio);
    if (fixed.isValid())
        c->fix(fixed);
    c->show();
    // The modal itself covers the whole window, since it draws the dim and takes the clicks beside
    // the card; the visible panel is its member card.
    QCOMPARE(c->geometry(), QRect(QPoint(0, 0), window));
    QCOMPARE(c->card->geometry(), card);
    QCOMPARE(c->body->contentsMargins(), QMargins(0, 16, 0, 16));
}

void TestWidgets::modalFollowsParent()
{
    QWidget host;
    host.resize(1000, 800);
    host.show();
    // The third argument takes away the body's top margin: 0 here against 16 in modalGeometry().
    auto *c = new FixedCard(&host, 0.3, true);
    QCOMPARE(c->body->contentsMargins(), QMargins(0, 0, 0, 16));
    QVERIFY(!c->isVisible()); // the opener shows it
    c->show();
    // The parent is resized while the card is open, and both rectangles must follow at once, with
    // no event loop in between. The result equals the "small window" row.
    host.resize(300, 300);
    QCOMPARE(c->geometry(), QRect(0, 0, 300, 300));
    QCOMPARE(c->card->geometry(), QRect(12, 12, 276, 276));
}

void TestWidgets::modalClicks()
{
    QWidget host;
    host.resize(1000, 800);
    host.show();
    auto *c = new FixedCard(&host, 0.3);
    auto *content = new QLabel(QStringLiteral("содержимое"), c->card);
    c->body->addWidget(content);
    c->show();
    // A closed card deletes itself later, from the event loop. QPointer turns null at that moment,
    // so it can be tested where the bare pointer would dangle.
    QPointer<ModalCard> guard(c);
    const QRect r = c->card->geometry(); // 330, 48, 340 x 704

    // The card's padding (above the content, within the body's top margin)
    // and its very edges count as the card.
    for (QPointF at : {QPointF(r.center().x(), r.top() + 4), QPointF(r.topLeft()), QPointF(r.bottomRight()),
             QPointF(r.right() + 0.4, r.bottom() + 0.4)}) {
        press(c, at);
        QVERIFY2(c->isVisible(), qPrintable(QStringLiteral("closed by a press at %1,%2").arg(at.x()).arg(at.y())));
    }
    QVERIFY(!guard.isNull());

    // x = 670 is the first column outside the card. The card is hidden at once, but the deletion
    // needs the event loop, hence the QTRY check.
    press(c, QPointF(r.right() + 1, r.center().y()));
    QVERIFY(!c->isVisible());
    QTRY_VERIFY(guard.isNull());
}

void TestWidgets::modalEscape()
{
    QWidget host;
    host.resize(600, 500);
    host.show();
    auto *c = new FixedCard(&host, 0.5);
    QPointer<ModalCard> guard(c);
    c->show();
    // An ordinary key must leave the card open; without this step, a card that closes on whatever
    // key it gets would pass as well.
    QTest::keyClick(c, Qt::Key_A);
    QVERIFY(c->isVisible());
    QTest::keyClick(c, Qt::Key_Escape);
    QVERIFY(!c->isVisible());
    QTRY_VERIFY(guard.isNull());
}

void TestWidgets::modalDimFollowsTheme()
{
    QWidget host;
    host.resize(600, 500);
    // A plain white window gives the dim a known base. Black at alpha 110 over white leaves 255 -
    // 110 = 145, and the dark theme's 150 leaves 105.
    host.setAutoFillBackground(true);
    QPalette pal = host.palette();
    pal.setColor(QPalette::Window, Qt::white);
    host.setPalette(pal);
    host.show();
    auto *c = new FixedCard(&host, 0.5);
    c->show();
    const QPoint corner(2, 2);
    const QPoint centre = c->card->geometry().center();

    QImage img = shot(&host);
    QCOMPARE(qRed(img.pixel(corner)), 255 - 110);
    QCOMPARE(img.pixelColor(centre), Theme::get()->background);

    setDark(true);
    img = shot(&host);
    QCOMPARE(qRed(img.pixel(corner)), 255 - 150);
    QCOMPARE(img.pixelColor(centre), QColor(0x1E, 0x1F, 0x22));

    // The shadow is darker right below the card than at its far reach.
    const QRect r = c->card->geometry();
    const int x = r.center().x();
    // Both points lie beside the card on the same evenly dimmed white, so a difference between
    // them can come from the shadow alone.
    QVERIFY(qRed(img.pixel(x, r.bottom() + 3)) < qRed(img.pixel(x, r.bottom() + 14)));
}

// ---- title bar and frame ---------------------------------------------------

void TestWidgets::titleButtons()
{
    TitleBar bar;
    bar.resize(400, 30);
    QCOMPARE(bar.height(), 30);
    QCOMPARE(bar.sizeHint(), QSize(400, 30));
    // The three buttons are 46 px wide and sit against the right edge: 400 - 3 * 46 = 262 for the
    // first, then 308 and 354. Index 0 minimises, 1 maximises or restores, 2 closes, as
    // titleActions() shows.
    QCOMPARE(bar.button(0), QRect(262, 0, 46, 30));
    QCOMPARE(bar.button(1), QRect(308, 0, 46, 30));
    QCOMPARE(bar.button(2), QRect(354, 0, 46, 30));
    // The edges follow QRect: x = 262 and 399 and y = 0 and 29 are inside, x = 261 and y = 30 are
    // not.
    QVERIFY(!bar.onButton(QPoint(261, 10)));
    QVERIFY(bar.onButton(QPoint(262, 0)));
    QVERIFY(bar.onButton(QPoint(399, 29)));
    QVERIFY(!bar.onButton(QPoint(399, 30)));
}

void TestWidgets::titleActions()
{
    // The bar acts on the window that holds it, so it is put into a real one whose state can be
    // read back.
    QWidget win;
    auto *bar = new TitleBar(&win);
    auto *lay = new QVBoxLayout(&win);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(bar);
    lay->addStretch();
    win.resize(400, 300);
    win.show();
    win.showMaximized();
    QVERIFY(win.isMaximized());

    auto centre = [bar](int i) { return QPointF(bar->button(i).center()); };
    // The buttons act on release, so no press is sent. The right button must do nothing, and the
    // left one flips between maximised and normal, which is why it is tried in both directions.
    release(bar, centre(1), Qt::RightButton);
    QVERIFY(win.isMaximized());
    release(bar, centre(1));
    QVERIFY(!win.isMaximized());
    release(bar, centre(1));
    QVERIFY(win.isMaximized());
    release(bar, QPointF(20, 10)); // outside the buttons
    QVERIFY(win.isMaximized() && win.isVisible());
    release(bar, centre(2), Qt::RightButton);
    QVERIFY(win.isVisible());
    release(bar, centre(0));
    QVERIFY(win.isMinimized());
    // The window is minimised by now and has to come back before the close button is tried.
    win.showNormal();
    release(bar, centre(2));
    QVERIFY(!win.isVisible());
}

void TestWidgets::titleHover()
{
    TitleBar bar;
    bar.resize(400, 30);
    bar.show();
    const QColor input = Theme::get()->input;
    QCOMPARE(bar.hovered, -1);
    // Two pixels in from the corner shows the button's background, clear of the glyph in the
    // middle.
    QCOMPARE(shot(&bar).pixelColor(bar.button(2).topLeft() + QPoint(2, 2)), input);

    move(&bar, QPointF(bar.button(2).center()));
    QCOMPARE(bar.hovered, 2);
    QCOMPARE(shot(&bar).pixelColor(bar.button(2).topLeft() + QPoint(2, 2)), QColor(0xE8, 0x11, 0x23));

    move(&bar, QPointF(bar.button(0).center()));
    QCOMPARE(bar.hovered, 0);
    QImage img = shot(&bar);
    // Compared as rgb(): darker() and lighter() work with finer channels than the 8 bits of a
    // pixel, and comparing QColor objects could fail on that remainder.
    QCOMPARE(img.pixel(bar.button(0).topLeft() + QPoint(2, 2)), input.darker(112).rgb());
    QCOMPARE(img.pixelColor(bar.button(2).topLeft() + QPoint(2, 2)), input);

    setDark(true);
    img = shot(&bar);
    QCOMPARE(img.pixel(bar.button(0).topLeft() + QPoint(2, 2)), Theme::get()->input.lighter(140).rgb());

    move(&bar, QPointF(10, 10));
    QCOMPARE(bar.hovered, -1);
    // The pointer goes back onto a button first, since leave() proves nothing while hovered is
    // already -1.
    move(&bar, QPointF(bar.button(1).center()));
    leave(&bar);
    QCOMPARE(bar.hovered, -1);
}

void TestWidgets::fitToWindow_data()
{
    QTest::addColumn<QRect>("window");
    QTest::addColumn<bool>("anchored");
    QTest::addColumn<QSize>("maximum");
    QTest::addColumn<QRect>("dialog");
    const QSize most(600, 500);
    // The size is 0.5 of the window's width and 0.7 of its height, held between minimum and
    // maximum: 500 x 560 becomes 500 x 500. The dialog is centred on QRect::center(), which rounds
    // down: (599, 449) less 250 each way gives (349, 199).
    QTest::newRow("large") << QRect(100, 50, 1000, 800) << true << most << QRect(349, 199, 500, 500);
    // Half of 700 is 350 and 0.7 of 400 is 280, both under the minimum, so 400 x 300 is used. The
    // centre (349, 199) gives (149, 49).
    QTest::newRow("small") << QRect(0, 0, 700, 400) << true << most << QRect(149, 49, 400, 300);
    // If the limits contradict each other, the minimum wins.
    QTest::newRow("maximum below minimum")
        << QRect(0, 0, 1000, 800) << true << QSize(200, 100) << QRect(299, 249, 400, 300);
    // With no anchor there is no window to measure or centre on: the dialog takes the minimum size
    // and stays at (33, 44), where the test put it.
    QTest::newRow("no anchor") << QRect(0, 0, 700, 400) << false << most << QRect(33, 44, 400, 300);
}

void TestWidgets::fitToWindow()
{
    QFETCH(QRect, window);
    QFETCH(bool, anchored);
    QFETCH(QSize, maximum);
    QFETCH(QRect, dialog);
    QWidget win;
    win.setGeometry(window);
    auto *inner = new QWidget(&win); // any widget of the window anchors it
    QWidget dlg;
    dlg.move(33, 44);
    frame::fitToWindow(&dlg, anchored ? inner : nullptr, 0.5, 0.7, QSize(400, 300), maximum);
    QCOMPARE(dlg.geometry(), dialog);
}

// ---- scroll thumb ----------------------------------------------------------

void TestWidgets::thumbLength_data()
{
    QTest::addColumn<int>("range");
    QTest::addColumn<double>("length");
    // The track is 500 px less 4 px at each end, 492. The thumb takes the page's share of the
    // whole content: 492 * 500 / (500 + 4500) = 49.2. With a range of 100000 that share would be
    // about 2.4 px, too small to grab, so 36 is expected.
    QTest::newRow("proportional") << 4500 << 49.2;
    QTest::newRow("minimum") << 100000 << 36.0;
}

void TestWidgets::thumbLength()
{
    QFETCH(int, range);
    QFETCH(double, length);
    PlainArea area;
    area.resize(300, 500);
    area.show();
    ScrollThumb *t = ScrollThumb::attach(&area);
    // Attaching hides the native bar, but that bar still holds the range, page step and value that
    // the thumb is worked out from.
    QCOMPARE(area.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    area.verticalScrollBar()->setRange(0, range);
    area.verticalScrollBar()->setPageStep(500);
    QCOMPARE(t->geometry(), QRect(288, 0, 12, 500));

    QRectF r = t->thumb();
    QVERIFY(qFuzzyCompare(r.height(), length));
    QCOMPARE(r.top(), 4.0);
    QCOMPARE(r.width(), 4.0);
    // The 4 px thumb stands 3 px off the strip's right edge, so it starts at 5.
    QCOMPARE(r.left(), 12.0 - 4 - 3);

    area.verticalScrollBar()->setValue(range);
    r = t->thumb();
    // At the end of the range the bottom stops 4 px above the strip's end, 500 - 4 = 496,
    // mirroring the gap at the top.
    QVERIFY(qFuzzyCompare(r.bottom(), 496.0));
}

void TestWidgets::thumbDragAndPage()
{
    PlainArea area;
    area.resize(300, 500);
    area.show();
    ScrollThumb *t = ScrollThumb::attach(&area);
    QScrollBar *bar = area.verticalScrollBar();
    bar->setRange(0, 4500);
    bar->setPageStep(500);

    // Below the thumb: one page on; above it: one page back.
    press(t, QPointF(6, 300));
    release(t, QPointF(6, 300));
    QCOMPARE(bar->value(), 500);
    press(t, QPointF(6, 5));
    release(t, QPointF(6, 5));
    QCOMPARE(bar->value(), 0);
    press(t, QPointF(6, 300), Qt::RightButton);
    QCOMPARE(bar->value(), 0);

    // Drag from the thumb's middle: halfway, then past the bottom.
    const QRectF r = t->thumb();
    const double grabY = r.center().y();
    press(t, QPointF(6, grabY));
    QVERIFY(t->dragging);
    QCOMPARE(t->thumb().width(), 7.0);
    // The way the thumb can travel is 500 - 8 - 49.2 = 442.8 px and stands for the whole range of
    // 4500. Half of it, 221.4 px, is value 2250, and a third is 1500. Both moves are measured from
    // the grab point, so going from a half to a third must scroll back.
    const double free = 500 - 8 - r.height();
    move(t, QPointF(6, grabY + free / 2), Qt::LeftButton);
    QCOMPARE(bar->value(), 2250);
    move(t, QPointF(6, grabY + free / 3), Qt::LeftButton);
    QCOMPARE(bar->value(), 1500);
    // Far outside the strip the value stops at the limits, and the drag goes on: the next moves
    // still take effect.
    move(t, QPointF(6, 900), Qt::LeftButton);
    QCOMPARE(bar->value(), bar->maximum());
    move(t, QPointF(6, -300), Qt::LeftButton);
    QCOMPARE(bar->value(), bar->minimum());
    move(t, QPointF(6, 900), Qt::LeftButton);
    release(t, QPointF(6, 900));
    QVERIFY(!t->dragging);
    QCOMPARE(bar->value(), 4500);
    QVERIFY(qFuzzyCompare(t->thumb().bottom(), 496.0));
    // Letting go starts the countdown that hides the thumb again.
    QVERIFY(t->hideTimer.isActive());
}

void TestWidgets::thumbNothingToScroll()
{
    QListWidget list;
    list.addItems({"один", "два", "три"});
    list.resize(300, 400);
    list.show();
    ScrollThumb *t = ScrollThumb::attach(&list);
    // Precondition of the test: three rows fit into 400 px, so the bar has no range.
    QVERIFY(list.verticalScrollBar()->maximum() <= list.verticalScrollBar()->minimum());
    QWidget *vp = list.viewport();
    enter(vp);
    move(vp, QPointF(50, 50));
    wheel(vp, -120);
    enter(t);
    press(t, QPointF(6, 20));
    QCOMPARE(t->target, 0.0);
    QVERIFY(!t->fadeTimer.isActive());
    QVERIFY(t->thumb().isEmpty());
    // Even forced fully visible, an empty thumb paints nothing.
    t->opacity = 1;
    const QImage img = shot(&list);
    // Compares the middle of the strip with a column 20 px to its left. The strip is 12 px wide,
    // so that column is outside it and shows the bare list.
    const int x = t->geometry().center().x();
    for (int y = 0; y < img.height(); y += 7)
        QCOMPARE(img.pixel(x, y), img.pixel(x - 20, y));
}

void TestWidgets::thumbFadeSteps()
{
    PlainArea area;
    area.resize(300, 500);
    area.show();
    ScrollThumb *t = ScrollThumb::attach(&area);
    area.verticalScrollBar()->setRange(0, 4500);
    area.verticalScrollBar()->setPageStep(500);
    QCOMPARE(t->opacity, 0.0);

    wheel(area.viewport(), -120);
    QCOMPARE(t->target, 1.0);
    QVERIFY(t->fadeTimer.isActive());
    QVERIFY(t->hideTimer.isActive());
    QCOMPARE(t->hideTimer.interval(), 1100);
    int ticks = 0;
    // The steps are called by hand, so their number is exact. The limit of 100 turns a fade that
    // never ends into a failed comparison and not a hang.
    while (t->fadeTimer.isActive() && ticks < 100) {
        t->fadeStep();
        ++ticks;
    }
    QCOMPARE(ticks, 5);
    QCOMPARE(t->opacity, 1.0);

    t->fade();
    QCOMPARE(t->target, 0.0);
    ticks = 0;
    while (t->fadeTimer.isActive() && ticks < 100) {
        t->fadeStep();
        ++ticks;
    }
    // Hiding takes 15 steps against 5 for showing: the thumb appears quickly and goes slowly.
    QCOMPARE(ticks, 15);
    QCOMPARE(t->opacity, 0.0);

    // The pointer resting on the strip keeps it shown and wide.
    enter(t);
    QVERIFY(t->hovered);
    QVERIFY(!t->hideTimer.isActive());
    QCOMPARE(t->thumb().width(), 7.0);
    QCOMPARE(t->target, 1.0);
    // fade() is what starts the hiding, as shown above; while the pointer is on the strip it must
    // leave the target at 1.
    t->fade();
    QCOMPARE(t->target, 1.0);
    leave(t);
    QVERIFY(!t->hovered);
    QCOMPARE(t->hideTimer.interval(), 1100);
    QVERIFY(t->hideTimer.isActive());

    // Leaving the viewport shortens the pause to 400 ms.
    leave(area.viewport());
    QCOMPARE(t->hideTimer.interval(), 400);
    QVERIFY(t->hideTimer.isActive());
}

void TestWidgets::thumbRealTimers()
{
    PlainArea area;
    area.resize(300, 500);
    area.show();
    ScrollThumb *t = ScrollThumb::attach(&area);
    area.verticalScrollBar()->setRange(0, 4500);
    area.verticalScrollBar()->setPageStep(500);
    area.verticalScrollBar()->setValue(100); // scrolling wakes it
    // Nothing is stepped by hand here, so the whole chain has to run by itself: wake, fade in,
    // pause, fade out. The second wait names its limit, since the 1100 ms pause comes before the
    // fade.
    QTRY_COMPARE(t->opacity, 1.0);
    QTRY_COMPARE_WITH_TIMEOUT(t->opacity, 0.0, 5000);
    QVERIFY(!t->fadeTimer.isActive());
}

void TestWidgets::thumbFollowsViewport()
{
    PlainArea area;
    area.setFrameShape(QFrame::Box);
    area.setLineWidth(2);
    area.resize(300, 500);
    area.show();
    ScrollThumb *t = ScrollThumb::attach(&area);
    // Worked out afresh at each use, from the viewport as it is then. QRect::right() is the last
    // column inside, so a 12 px strip flush with it starts at right - 11. The 2 px frame keeps the
    // viewport's origin off (0, 0), which would expose a strip placed by the area's own size.
    auto expected = [&] {
        const QRect vp = area.viewport()->geometry();
        return QRect(vp.right() - 11, vp.top(), 12, vp.height());
    };
    QCOMPARE(t->geometry(), expected());
    area.resize(420, 260);
    QCOMPARE(t->geometry(), expected());
    QCOMPARE(t->geometry().right(), area.viewport()->geometry().right());
    area.setViewportMargins(0, 10, 30, 0);
    // The right margin moves the viewport's edge 30 px inwards, and the strip has to go along. The
    // check is polled, so a move that comes through the event loop is fine too.
    QTRY_COMPARE(t->geometry(), expected());
}

// ---- switch ----------------------------------------------------------------

void TestWidgets::switchSlide()
{
    Switch s;
    s.show();
    QCOMPARE(s.size(), QSize(44, 26));
    QCOMPARE(s.sizeHint(), QSize(44, 26));
    QVERIFY(s.isCheckable());
    QCOMPARE(s.cursor().shape(), Qt::PointingHandCursor);
    QSignalSpy toggled(&s, &QAbstractButton::toggled);

    QTest::mouseClick(&s, Qt::LeftButton);
    QVERIFY(s.isChecked());
    QCOMPARE(toggled.count(), 1);
    QVERIFY(s.timer.isActive());
    QCOMPARE(s.timer.interval(), 12);
    QList<double> seen;
    // Each step moves the knob by 0.12. Eight steps reach 0.96, and the ninth would give 1.08 but
    // is cut to exactly 1.0 and stops the timer.
    while (s.timer.isActive() && seen.size() < 50) {
        s.step();
        seen << s.knob;
    }
    QCOMPARE(seen.size(), 9);
    QVERIFY(qFuzzyCompare(seen[0], 0.12));
    QVERIFY(qFuzzyCompare(seen[7], 0.96));
    QCOMPARE(seen.last(), 1.0);

    // Reversed half-way, it goes back from where it is.
    QTest::mouseClick(&s, Qt::LeftButton);
    QVERIFY(!s.isChecked());
    // Four steps back from 1.0 give 0.52. Switched on again, the knob must go on from there to
    // 0.64; a slide that restarted from an end would give another number.
    for (int i = 0; i < 4; ++i)
        s.step();
    QVERIFY(qFuzzyCompare(s.knob, 0.52));
    QTest::mouseClick(&s, Qt::LeftButton);
    QVERIFY(s.isChecked());
    s.step();
    QVERIFY(qFuzzyCompare(s.knob, 0.64));

    // And on the real timer it settles at the end.
    QTRY_COMPARE(s.knob, 1.0);
    QVERIFY(!s.timer.isActive());
}

void TestWidgets::switchBlockedSignals()
{
    QWidget host;
    auto *s = new Switch(&host);
    host.resize(60, 40);
    host.show();
    // The knob's centre at either end of the 44 px switch, the same distance from its middle at x
    // = 22.
    const QPoint knobOn(32, 13);
    const QPoint knobOff(12, 13);
    QCOMPARE(shot(s).pixelColor(knobOff), QColor(Qt::white));

    // With signals blocked, toggled() reaches nobody and no slide starts. The knob must still end
    // up on the right side, so the switch is painted first and the knob is read after that.
    s->blockSignals(true);
    s->setChecked(true);
    s->blockSignals(false);
    QVERIFY(!s->timer.isActive());
    const QImage img = shot(s);
    QCOMPARE(s->knob, 1.0);
    QCOMPARE(img.pixelColor(knobOn), QColor(Qt::white));
    QCOMPARE(img.pixelColor(knobOff), Theme::get()->accent);
}

void TestWidgets::switchColours()
{
    QWidget host;
    auto *s = new Switch(&host);
    host.resize(60, 40);
    host.show();
    const QPoint trackOff(33, 13); // free of the knob at the off end
    const QPoint trackOn(10, 13);
    // A pointer, not a copy: t->border and t->accent after setDark(true) are the colours of the
    // dark theme.
    const Theme *t = Theme::get();

    const QColor offColour = shot(s).pixelColor(trackOff);
    QVERIFY(offColour != t->accent);
    // Sets by hand the flag that Qt keeps for the widget under the pointer, so the hover look can
    // be tested without moving a cursor.
    s->setAttribute(Qt::WA_UnderMouse, true);
    const QColor offHover = shot(s).pixelColor(trackOff);
    QVERIFY(offHover.lightness() > offColour.lightness());
    s->setAttribute(Qt::WA_UnderMouse, false);
    QCOMPARE(shot(s).pixelColor(trackOff), offColour);

    s->setEnabled(false);
    QCOMPARE(shot(s).pixelColor(trackOff), t->border);
    // Blocking the signals puts the knob at its end with no slide, which leaves the track at x =
    // 10 uncovered for the next check.
    s->blockSignals(true);
    s->setChecked(true);
    s->blockSignals(false);
    const QImage img = shot(s);
    QCOMPARE(img.pixelColor(trackOn), t->border);
    QCOMPARE(img.pixelColor(QPoint(32, 13)), QColor(Qt::white));

    setDark(true);
    QCOMPARE(shot(s).pixelColor(trackOn), t->border);
    s->setEnabled(true);
    QCOMPARE(shot(s).pixelColor(trackOn), t->accent);
}

// ---- date picker -----------------------------------------------------------

namespace {

// A 1000 x 800 window with a child inside. The picker is asked for from the child and has to cover
// the whole window all the same. The window owns the child, so the bare pointer needs no delete.
struct PickerHost {
    QWidget window;
    QWidget *inner;
    PickerHost()
    {
        window.resize(1000, 800);
        inner = new QWidget(&window);
        inner->setGeometry(100, 100, 200, 200);
        window.show();
    }
};

// Cells are counted in days from the first one shown. June 2025 starts on a Sunday, so its page
// begins on Monday 26 May, and 10 June is cell 15. The day must be on the page shown, within the
// 42 cells.
QPointF dayPoint(DatePicker::Grid *g, QDate day)
{
    const int i = int(g->firstCell().daysTo(day));
    return g->dayCell(i).center();
}

// Valid while the years page is open and the year is one of the 20 it shows.
QPointF yearPoint(DatePicker::Grid *g, int year) { return g->yearCell(year - g->firstYear).center(); }

} // namespace

void TestWidgets::pickerOpens()
{
    PickerHost h;
    QList<QDate> got;
    // No date is given, so the picker must start from 1 January 2000. That day is a Saturday, and
    // weeks begin on Monday, so the first cell is 27 December 1999.
    DatePicker *p = DatePicker::ask(
        h.inner, QStringLiteral("День рождения"), QDate(), QDate(2025, 6, 15), [&](QDate d) { got << d; });
    QVERIFY(p);
    QCOMPARE(p->parentWidget(), &h.window);
    QVERIFY(p->isVisible());
    QCOMPARE(p->card->geometry(), QRect(320, 165, 360, 470));
    QCOMPARE(p->grid->month, QDate(2000, 1, 1));
    QCOMPARE(p->grid->selected, QDate(2000, 1, 1));
    QCOMPARE(p->grid->firstCell(), QDate(1999, 12, 27));
    QVERIFY(p->grid->height() >= 330);
    QCOMPARE(p->grid->titleText(), QStringLiteral("Январь 2000  ▾"));
    QCOMPARE(p->cancelButton()->text(), QStringLiteral("Отмена"));
    QCOMPARE(p->acceptButton()->text(), QStringLiteral("Готово"));
    // Opening with a preset day is not a choice; the callback has to wait until the user accepts.
    QVERIFY(got.isEmpty());
    p->close();
}

void TestWidgets::pickerMonthBounds()
{
    PickerHost h;
    DatePicker *p = DatePicker::ask(h.inner, "t", QDate(1900, 2, 10), QDate(2025, 6, 15), nullptr);
    DatePicker::Grid *g = p->grid;

    press(g, g->prevRect().center());
    QCOMPARE(g->month, QDate(1900, 1, 1));
    QVERIFY(!g->canBack());
    // At the first month, neither the button nor the wheel may go further back.
    press(g, g->prevRect().center());
    wheel(g, 120);
    QCOMPARE(g->month, QDate(1900, 1, 1));
    QCOMPARE(g->firstCell(), QDate(1900, 1, 1)); // a Monday

    // The wheel forward, the next button, and the stop at the latest month.
    wheel(g, -120);
    QCOMPARE(g->month, QDate(1900, 2, 1));
    // The month is set directly, as the way there from February 1900 would take 1503 presses.
    g->month = QDate(2025, 5, 1);
    press(g, g->nextRect().center());
    // The limit is the month that holds the latest day, so June can be reached although it is over
    // for the picker after the 15th.
    QCOMPARE(g->month, QDate(2025, 6, 1));
    QVERIFY(!g->canForward());
    press(g, g->nextRect().center());
    wheel(g, -120);
    QCOMPARE(g->month, QDate(2025, 6, 1));
    QCOMPARE(g->titleText(), QStringLiteral("Июнь 2025  ▾"));

    // Days after the latest one cannot be picked by click or double-click.
    press(g, dayPoint(g, QDate(2025, 6, 10)));
    QCOMPARE(g->selected, QDate(2025, 6, 10));
    press(g, dayPoint(g, QDate(2025, 6, 16)));
    QCOMPARE(g->selected, QDate(2025, 6, 10));
    // The latest day itself can be chosen; the limit is inclusive.
    press(g, dayPoint(g, QDate(2025, 6, 15)));
    QCOMPARE(g->selected, QDate(2025, 6, 15));
    p->close();
}

void TestWidgets::pickerYearsPage_data()
{
    QTest::addColumn<QDate>("month");
    QTest::addColumn<QDate>("latest");
    QTest::addColumn<int>("firstYear");
    QTest::addColumn<int>("click");
    QTest::addColumn<QDate>("shown"); // month page after the click; invalid: still on the years page
    // A page holds 20 years and is expected to end at the latest year if the current one is then
    // still on it: 2025 - 19 = 2006, and in the third row 2010 - 19 = 1991. For 1905 that page
    // would begin too late, so it starts at 1900. Choosing a year keeps the month.
    QTest::newRow("ten years before") << QDate(2024, 3, 1) << QDate(2025, 6, 15) << 2006 << 2010 << QDate(2010, 3, 1);
    QTest::newRow("early") << QDate(1905, 7, 1) << QDate(2025, 6, 15) << 1900 << 1901 << QDate(1901, 7, 1);
    QTest::newRow("ends at latest") << QDate(2003, 3, 1) << QDate(2010, 6, 15) << 1991 << 1995 << QDate(1995, 3, 1);
    // September 2025 would be past the latest day, so the page falls back to June 2025.
    QTest::newRow("latest year clamps month")
        << QDate(2024, 9, 1) << QDate(2025, 6, 15) << 2006 << 2025 << QDate(2025, 6, 1);
    // The page runs from 1900 to 1919 and so shows years after 1910. Pressing one of them must
    // change nothing.
    QTest::newRow("after latest") << QDate(1905, 3, 1) << QDate(1910, 6, 15) << 1900 << 1915 << QDate();
}

void TestWidgets::pickerYearsPage()
{
    QFETCH(QDate, month);
    QFETCH(QDate, latest);
    QFETCH(int, firstYear);
    QFETCH(int, click);
    QFETCH(QDate, shown);
    PickerHost h;
    DatePicker *p = DatePicker::ask(h.inner, "t", month, latest, nullptr);
    DatePicker::Grid *g = p->grid;
    press(g, g->headerRect().center());
    QVERIFY(g->yearsMode);
    QCOMPARE(g->firstYear, firstYear);
    QCOMPARE(g->titleText(), QStringLiteral("%1 – %2").arg(firstYear).arg(firstYear + 19));
    press(g, yearPoint(g, click));
    if (shown.isValid()) {
        QVERIFY(!g->yearsMode);
        QCOMPARE(g->month, shown);
    } else {
        QVERIFY(g->yearsMode);
        QCOMPARE(g->month, month);
    }
    // The month column holds first days of months, so it doubles as the day selected at the start.
    QCOMPARE(g->selected, month); // choosing a year picks no day
    p->close();
}

void TestWidgets::pickerYearsBack()
{
    PickerHost h;
    DatePicker *p = DatePicker::ask(h.inner, "t", QDate(2020, 1, 1), QDate(2025, 6, 15), nullptr);
    DatePicker::Grid *g = p->grid;
    press(g, g->headerRect().center());
    QCOMPARE(g->firstYear, 2006);
    // The page 2006 to 2025 already ends with the latest year.
    QVERIFY(!g->canForward());
    g->firstYear = 1906;
    press(g, g->prevRect().center());
    // Paging moves by the full 20 years and isn't cut at 1900: from 1906 back to 1886, so that
    // 1900 to 1905 can be reached. A page that begins in 1900 or earlier has nothing before it,
    // which the second start value, 1900 itself, checks at the limit.
    QCOMPARE(g->firstYear, 1886);
    QVERIFY(!g->canBack());
    press(g, g->prevRect().center());
    wheel(g, 120);
    QCOMPARE(g->firstYear, 1886);
    wheel(g, -120);
    QCOMPARE(g->firstYear, 1906);
    press(g, g->nextRect().center());
    QCOMPARE(g->firstYear, 1926);
    g->firstYear = 1900;
    press(g, g->prevRect().center());
    QCOMPARE(g->firstYear, 1900);
    // A second press on the title returns to the month page.
    press(g, g->headerRect().center());
    QVERIFY(!g->yearsMode);
    QCOMPARE(g->month, QDate(2020, 1, 1));
    p->close();
}

void TestWidgets::pickerDays()
{
    PickerHost h;
    DatePicker *p = DatePicker::ask(h.inner, "t", QDate(2024, 3, 20), QDate(2025, 6, 15), nullptr);
    DatePicker::Grid *g = p->grid;
    QCOMPARE(g->firstCell(), QDate(2024, 2, 26));
    // A grey day of the previous month is chosen and its month shown.
    press(g, g->dayCell(0).center());
    QCOMPARE(g->selected, QDate(2024, 2, 26));
    QCOMPARE(g->month, QDate(2024, 2, 1));
    QCOMPARE(g->titleText(), QStringLiteral("Февраль 2024  ▾"));
    // Cell 41, the last of six weeks, is a grey day of the next month.
    QCOMPARE(g->firstCell().addDays(41), QDate(2024, 3, 10));
    press(g, g->dayCell(41).center());
    QCOMPARE(g->selected, QDate(2024, 3, 10));
    QCOMPARE(g->month, QDate(2024, 3, 1));
    // A day of the shown month keeps the page.
    press(g, dayPoint(g, QDate(2024, 3, 25)));
    QCOMPARE(g->selected, QDate(2024, 3, 25));
    QCOMPARE(g->month, QDate(2024, 3, 1));
    // The weekday row and the gaps between areas do nothing.
    press(g, QPointF(g->width() / 2.0, 60));
    QCOMPARE(g->selected, QDate(2024, 3, 25));
    QVERIFY(!g->yearsMode);
    // Hover follows the pointer and clears on leave.
    move(g, QPointF(20, 100));
    // (-1, -1) stands for no pointer, being a point that no cell can contain.
    QCOMPARE(g->hover, QPointF(20, 100));
    leave(g);
    QCOMPARE(g->hover, QPointF(-1, -1));
    p->close();
}

void TestWidgets::pickerCallbacks_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QDate>("expected"); // invalid: no callback
    // The middle column is the key that pickerCallbacks() branches on. An invalid date means that
    // the picker closes without reporting anything.
    QTest::newRow("double-click on an arrow") << "double-arrow" << QDate();
    QTest::newRow("escape") << "escape" << QDate();
    QTest::newRow("escape on a button") << "escape-button" << QDate();
    QTest::newRow("cancel") << "cancel" << QDate();
    QTest::newRow("outside") << "outside" << QDate();
    QTest::newRow("done untouched") << "done" << QDate(2024, 3, 20);
    QTest::newRow("double-click") << "double" << QDate(2024, 3, 12);
    // 23 March is after the latest day, the 22nd, so the first press doesn't select it. The double
    // click still accepts, and what it reports is the selection as it was, the 20th.
    QTest::newRow("double-click after latest") << "double-late" << QDate(2024, 3, 20);
}

void TestWidgets::pickerCallbacks()
{
    QFETCH(QString, how);
    QFETCH(QDate, expected);
    PickerHost h;
    QList<QDate> got;
    DatePicker *p = DatePicker::ask(h.inner, "t", QDate(2024, 3, 20), QDate(2024, 3, 22), [&](QDate d) { got << d; });
    QPointer<DatePicker> guard(p);
    DatePicker::Grid *g = p->grid;
    if (how == "escape")
        QTest::keyClick(p, Qt::Key_Escape);
    else if (how == "escape-button")
        QTest::keyClick(p->cancelButton(), Qt::Key_Escape);
    else if (how == "cancel")
        QTest::mouseClick(p->cancelButton(), Qt::LeftButton);
    else if (how == "outside")
        press(p, QPointF(10, 10));
    else if (how == "done") {
        QTest::mouseClick(p->acceptButton(), Qt::LeftButton);
        // The card is hidden by now, but its deletion waits for the event loop, so the pointer is
        // still valid. The list compared at the end must hold one date, which shows that the
        // second call reports nothing.
        p->accept(); // a late second accept before the card is gone
    } else if (how == "double")
        doubleClick(g, dayPoint(g, QDate(2024, 3, 12)));
    else if (how == "double-late")
        doubleClick(g, dayPoint(g, QDate(2024, 3, 23)));
    else if (how == "double-arrow") {
        // Both presses step back; the header is no day, so nothing is accepted.
        doubleClick(g, g->prevRect().center());
        // March goes to February on the press and to January on the double-click event.
        QCOMPARE(g->month, QDate(2024, 1, 1));
        QVERIFY(p->isVisible());
        QVERIFY(got.isEmpty());
        p->close();
    }
    QVERIFY(!p->isVisible());
    QTRY_VERIFY(guard.isNull());
    // Comparing the whole list checks the date and also that it came exactly once.
    if (expected.isValid())
        QCOMPARE(got, QList<QDate>{expected});
    else
        QVERIFY(got.isEmpty());
}

// ---- theme -----------------------------------------------------------------

void TestWidgets::themeChangeRepaints()
{
    QWidget cardHost;
    cardHost.resize(500, 500);
    auto *card = new FixedCard(&cardHost, 0.5);
    card->show();
    TitleBar bar;
    bar.resize(400, 30);
    Switch sw;
    QListWidget list;
    for (int n = 0; n < 80; ++n)
        list.addItem(QString::number(n));
    list.resize(200, 200);
    ScrollThumb *thumb = ScrollThumb::attach(&list);
    QWidget pickerHost;
    pickerHost.resize(600, 600);
    DatePicker *picker = DatePicker::ask(&pickerHost, "t", QDate(2024, 3, 20), QDate(2025, 1, 1), nullptr);
    // The label's colour sits as text in its style sheet and doesn't change with the palette, so
    // the picker must rewrite it when the theme changes. It is checked before and after.
    auto *label = picker->findChild<QLabel *>();
    QVERIFY(label);
    QVERIFY(label->styleSheet().contains(Theme::get()->muted.name()));

    // Watched are the widgets that must repaint. Card, thumb and picker live inside other widgets,
    // so the second list names the windows to show.
    const QList<QWidget *> watched = {card, &bar, &sw, thumb, picker};
    QList<PaintCounter *> counters;
    for (QWidget *w : watched)
        counters << new PaintCounter(w);
    const QList<QWidget *> tops = {&cardHost, &bar, &sw, &list, &pickerHost};
    // Paint events come only once a window is exposed, so each one is waited for.
    for (QWidget *w : tops) {
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
    }
    // Let the first paints settle, then count only what the theme causes.
    QTRY_VERIFY(std::all_of(counters.begin(), counters.end(), [](PaintCounter *c) { return c->count > 0; }));
    // The thumb's own fade would repaint it anyway; hold it still.
    thumb->fadeTimer.stop();
    thumb->hideTimer.stop();
    // Paints still queued are delivered before the counters go to zero; otherwise they would be
    // taken for the theme's work.
    QCoreApplication::processEvents();
    for (PaintCounter *c : counters)
        c->count = 0;

    setDark(true);
    // A repaint asked for by the theme change arrives through the event loop, hence the polling. A
    // failure names the class of the widget that stayed as it was.
    for (int i = 0; i < counters.size(); ++i)
        QTRY_VERIFY2(counters[i]->count > 0, watched[i]->metaObject()->className());
    QVERIFY(label->styleSheet().contains(Theme::get()->muted.name()));
    picker->close();
}

// ---- gallery ---------------------------------------------------------------

void TestWidgets::gallery()
{
    const QString dir = galleryDir();
    for (bool dark : {false, true}) {
        setDark(dark);
        const Theme *t = Theme::get();
        const QString mode = dark ? QStringLiteral("dark") : QStringLiteral("light");
        // QVERIFY2 returns from the lambda alone, so a picture that can't be written fails the
        // test while the others are still made.
        auto save = [&](QWidget *w, const QString &name) {
            const QString path = dir + QLatin1Char('/') + name + QLatin1Char('-') + mode + QStringLiteral(".png");
            QVERIFY2(w->grab().save(path), qPrintable(path));
        };
        // Small widgets are also saved three times larger, as on a dense screen.
        auto saveLarge = [&](QWidget *w, const QString &name) {
            // The image has three times the pixels, and the ratio of 3 lets the widget paint in
            // its usual coordinates: a 200 x 30 bar fills 600 x 90. A new QImage holds undefined
            // pixels, so it is cleared first.
            QImage img(w->size() * 3, QImage::Format_ARGB32_Premultiplied);
            img.setDevicePixelRatio(3);
            img.fill(Qt::transparent);
            w->render(&img);
            const QString path = dir + QLatin1Char('/') + name + QLatin1Char('-') + mode + QStringLiteral("@3x.png");
            QVERIFY2(img.save(path), qPrintable(path));
        };
        auto backdrop = [t](QWidget *w) {
            w->setAutoFillBackground(true);
            QPalette pal = w->palette();
            pal.setColor(QPalette::Window, t->panel);
            pal.setColor(QPalette::WindowText, t->text);
            w->setPalette(pal);
        };

        // A card over a window with some text behind the dim.
        {
            QWidget host;
            backdrop(&host);
            host.resize(720, 520);
            auto *lay = new QVBoxLayout(&host);
            for (int i = 0; i < 12; ++i)
                lay->addWidget(new QLabel(QStringLiteral("Сообщение номер %1 — текст под затемнением").arg(i + 1)));
            host.show();
            auto *card = new FixedCard(&host, 0.5);
            auto *label = new QLabel(QStringLiteral("Содержимое карточки"), card->card);
            label->setStyleSheet(QStringLiteral("color: %1; font-size: 16px; padding: 0 20px;").arg(t->text.name()));
            card->body->addWidget(label);
            card->body->addStretch();
            card->show();
            save(&host, QStringLiteral("modal"));
        }

        // Title bars: none hovered, maximise hovered, close hovered on a maximised-looking window.
        {
            QWidget host;
            backdrop(&host);
            auto *lay = new QVBoxLayout(&host);
            lay->setSpacing(8);
            QList<TitleBar *> bars;
            for (int i = 0; i < 3; ++i) {
                bars << new TitleBar(&host);
                lay->addWidget(bars.last());
            }
            host.resize(420, 130);
            host.show();
            // Set directly, as there is no pointer; the grab paints anew and needs no update()
            // call.
            bars[1]->hovered = 1;
            bars[2]->hovered = 2;
            save(&host, QStringLiteral("titlebar"));

            // The restore glyph, on a maximised window.
            QWidget win;
            auto *bar = new TitleBar(&win);
            bar->setGeometry(0, 0, 200, 30);
            win.showMaximized();
            // No layout holds this bar, so its size is set once more after the window has been
            // maximised.
            bar->resize(200, 30);
            bar->hovered = 1;
            saveLarge(bar, QStringLiteral("titlebar-restore"));
        }

        // Scroll thumbs: a resting one and one under the pointer.
        {
            QWidget host;
            backdrop(&host);
            auto *lay = new QHBoxLayout(&host);
            QList<ScrollThumb *> thumbs;
            for (int i = 0; i < 2; ++i) {
                auto *list = new QListWidget(&host);
                list->setStyleSheet(QStringLiteral("QListWidget { background: %1; color: %2; border: none; }")
                                        .arg(t->background.name(), t->text.name()));
                for (int n = 0; n < 80; ++n)
                    list->addItem(QStringLiteral("Чат %1").arg(n + 1));
                lay->addWidget(list);
                thumbs << ScrollThumb::attach(list);
            }
            host.resize(460, 320);
            host.show();
            // Comes after the show, because the bar's maximum depends on the height the list has
            // been given.
            thumbs[0]->bar->setValue(thumbs[0]->bar->maximum() / 3);
            enter(thumbs[1]);
            // Runs the fade to its end by hand, so that both thumbs are fully visible in the
            // picture.
            for (ScrollThumb *th : thumbs) {
                th->wake();
                while (th->fadeTimer.isActive())
                    th->fadeStep();
            }
            save(&host, QStringLiteral("scrollthumb"));
        }

        // Switches: off, on, half-way, hovered on, disabled off and on.
        {
            QWidget host;
            backdrop(&host);
            auto *lay = new QHBoxLayout(&host);
            QList<Switch *> sw;
            for (int i = 0; i < 6; ++i) {
                sw << new Switch(&host);
                lay->addWidget(sw.last());
            }
            host.resize(360, 60);
            host.show();
            sw[1]->setChecked(true);
            // With its timer stopped, the switch is not sliding and is painted with the knob at
            // its end, as in switchBlockedSignals().
            sw[1]->timer.stop();
            sw[2]->setChecked(true);
            // Four steps of 0.12 put the knob at 0.48, close to the middle. The event loop doesn't
            // run before the pictures are taken, so it stays there.
            for (int i = 0; i < 4; ++i)
                sw[2]->step();
            sw[3]->setChecked(true);
            sw[3]->timer.stop();
            sw[3]->setAttribute(Qt::WA_UnderMouse, true);
            sw[4]->setEnabled(false);
            sw[5]->setChecked(true);
            sw[5]->timer.stop();
            sw[5]->setEnabled(false);
            save(&host, QStringLiteral("switch"));
            saveLarge(&host, QStringLiteral("switch"));
        }

        // The date picker: month page with today as the latest day, then the years page.
        {
            QWidget host;
            backdrop(&host);
            host.resize(640, 560);
            host.show();
            const QDate today = QDate::currentDate();
            DatePicker *p = DatePicker::ask(&host, QStringLiteral("День рождения"), today.addDays(-9), today, nullptr);
            DatePicker::Grid *g = p->grid;
            // The hovered day is five days after the selected one and always on the page, even if
            // it falls in the next month. At worst the month starts on a Sunday, in cell 6, and
            // the 31st is selected: 6 + 30 + 5 = 41, the last cell.
            g->hover = dayPoint(g, today.addDays(-4));
            save(&host, QStringLiteral("datepicker"));
            press(g, g->headerRect().center());
            g->hover = yearPoint(g, g->firstYear + 2);
            save(&host, QStringLiteral("datepicker-years"));
            p->close();
        }
    }
}

QTEST_MAIN(TestWidgets)
#include "test_widgets.moc"
