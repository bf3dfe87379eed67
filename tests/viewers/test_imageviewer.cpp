// The full-window image viewer over a plain window, with pictures served by
// the test service and files the client registered itself.

#include "attach/ImageViewer.h"
#include "core/Api.h"
#include "look/Theme.h"
#include "media/Files.h"
#include "media/Images.h"
#include "service/TestService.h"
#include "support/Encoded.h"
#include "support/GuiFixture.h"
#include "support/LinkCatcher.h"
#include "support/Picture.h"
#include "support/ServiceLogin.h"
#include "support/Shot.h"
#include "support/ThemeRows.h"

#include "Viewing.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QtTest>

namespace {

// Sends one event per notch at the widget's centre, each with the standard 120 units of angle
// delta, so steps = 2 gives two +120 events and steps = -3 three of -120. sendEvent runs the
// handler before it returns, which lets callers check zoom straight after.
void wheel(QWidget *w, int steps)
{
    for (int i = 0; i < std::abs(steps); ++i) {
        const QPointF at(w->width() / 2.0, w->height() / 2.0);
        QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, steps > 0 ? 120 : -120), Qt::NoButton, Qt::NoModifier,
            Qt::NoScrollPhase, false);
        QApplication::sendEvent(w, &e);
    }
}

// The button argument stays NoButton because a move is not caused by a button; what is held down
// goes in buttons. Passing Qt::NoButton there makes the move a plain hover instead of a drag.
void move(QWidget *w, QPointF at, Qt::MouseButtons buttons)
{
    QMouseEvent e(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Press at from, move to to with the button held, release there.
void drag(QWidget *w, QPoint from, QPoint to)
{
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, from);
    // The way is covered in two moves, so a handler that adds up offsets and one that measures
    // from the press must both end at the same place. From (500, 350) to (530, 330) the first move
    // lands on (515, 340).
    move(w, (QPointF(from) + QPointF(to)) / 2, Qt::LeftButton);
    move(w, to, Qt::LeftButton);
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, to);
}

// The tolerance of 0.51 lets each coordinate be rounded to a whole pixel: 113.33 against 113
// passes, while a shift of one full pixel fails.
bool near(QRectF a, QRectF b)
{
    return qAbs(a.x() - b.x()) < 0.51 && qAbs(a.y() - b.y()) < 0.51 && qAbs(a.width() - b.width()) < 0.51
        && qAbs(a.height() - b.height()) < 0.51;
}

// Gives the rectangle as bytes because QVERIFY2 takes its message as char text, not as a QString.
QByteArray describe(QRectF r)
{
    return QStringLiteral("(%1, %2, %3 x %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toUtf8();
}

} // namespace

// One service and its three pictures serve the whole run, while the stage is opened afresh for
// each test and data row. A test opens a viewer over the stage, usually waits in loaded() for the
// picture, drives it with synthetic input, then checks the viewer's own numbers or the pixels of a
// grabbed window. Tests that hold requests, change the download folder or read the log must set
// those shared things up themselves.
class TestImageViewer : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void showClampsAndCovers_data();
    void showClampsAndCovers();
    void singleAndListChrome();
    void fitsTheWindow_data();
    void fitsTheWindow();
    void zoomLimits();
    void clicksAndDrags();
    void keysPage();
    void savesUnderDecodedName();
    void followsWindowResize();
    void heldPictureShowsLoading();
    void registeredFilesOnly();
    void screenshots_data();
    void screenshots();

private:
    ImageViewer *open(const QStringList &urls, int index = 0);
    QImage loaded(ImageViewer *viewer);

    TestService service;
    QTemporaryDir dir;
    Stage stage;
    QString png;   // 400 x 300
    QString jpeg;  // 2000 x 1500, shown at the loader's 1600 x 1200
    QString photo; // 6000 x 4000 (24 megapixels), shown at 1600 x 1066
};

void TestImageViewer::initTestCase()
{
    QVERIFY(dir.isValid());
    // The service has to be running before a viewer asks for one of the /media paths registered
    // below.
    QVERIFY(ServiceLogin::start(service));
    png = QStringLiteral("/media/small.png");
    service.putFile(png, encoded(picture(400, 300)), "image/png");
    jpeg = QStringLiteral("/media/large.jpg");
    service.putFile(jpeg, encoded(picture(2000, 1500, QColor(200, 60, 60)), "JPEG", 85), "image/jpeg");
    photo = QStringLiteral("/media/photo24.jpg");
    service.putFile(photo, encoded(picture(6000, 4000, QColor(60, 160, 90)), "JPEG", 80), "image/jpeg");
}

// A failed check in init() makes Qt Test skip the test function, so no test runs against a stage
// that did not open.
void TestImageViewer::init() { QVERIFY(stage.open()); }

void TestImageViewer::cleanup() { stage.close(); }

ImageViewer *TestImageViewer::open(const QStringList &urls, int index)
{
    // The inner widget is passed on purpose: the viewer has to find the top-level window from it.
    return ImageViewer::show(stage.inner, urls, index);
}

// The current picture once the loader has it.
QImage TestImageViewer::loaded(ImageViewer *viewer)
{
    // On failure QTRY_VERIFY leaves the enclosing function with a plain return, which does not fit
    // one that returns a QImage, hence the lambda. A timeout is recorded as a failure but ends
    // only the lambda, so the caller still goes on. The picture counts as loaded once imageRect()
    // is no longer empty.
    [&] { QTRY_VERIFY_WITH_TIMEOUT(!viewer->imageRect().isEmpty(), 20000); }();
    return Images::get()->image(viewer->currentUrl());
}

void TestImageViewer::showClampsAndCovers_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("shown"); // -1: nothing opens
    QTest::newRow("empty list") << 0 << 0 << -1;
    // An index outside the list is pulled to the nearest end instead of being refused: -4 becomes
    // 0, and 7 in a list of three becomes 2.
    QTest::newRow("below the start") << 3 << -4 << 0;
    QTest::newRow("inside") << 3 << 1 << 1;
    QTest::newRow("past the end") << 3 << 7 << 2;
}

void TestImageViewer::showClampsAndCovers()
{
    QFETCH(int, count);
    QFETCH(int, index);
    QFETCH(int, shown);
    const QStringList all{png, jpeg, photo};
    ImageViewer *viewer = open(all.mid(0, count), index);
    if (shown < 0) {
        QVERIFY(!viewer);
        // Besides the null result, no viewer may be left as a child of the window.
        QVERIFY(stage.window->findChildren<ImageViewer *>().isEmpty());
        return;
    }
    QVERIFY(viewer);
    QCOMPARE(viewer->parentWidget(), stage.window); // the top-level window, not the inner widget
    QCOMPARE(viewer->geometry(), stage.window->rect());
    QVERIFY(viewer->isVisible());
    QCOMPARE(viewer->index(), shown);
    QCOMPARE(viewer->currentUrl(), all.at(shown));
    QCOMPARE(viewer->focusPolicy(), Qt::StrongFocus);
    QVERIFY(viewer->testAttribute(Qt::WA_DeleteOnClose));
}

void TestImageViewer::singleAndListChrome()
{
    // Closing deletes the viewer, so a QPointer is needed to see it go; a raw pointer would
    // dangle.
    QPointer<ImageViewer> one = ImageViewer::show(stage.inner, png);
    loaded(one);
    const QImage single = seen(stage.window);
    // In the 1000 wide window this spans x 300 to 700, and the save button starts only at 1000 -
    // 206 = 794.
    const QRect counter(300, 18, 400, 38); // the middle of the top line, away from the buttons
    const QRect hint(0, 700 - 34, 1000, 20);
    // With a single picture the side buttons still have rectangles, but buttonAt() must answer 0,
    // its value for no button, and the pixels there must stay unlit.
    for (QRect side : {one->prevButton(), one->nextButton()}) {
        QCOMPARE(one->buttonAt(QRectF(side).center()), 0);
        QCOMPARE(lit(single, side, 40), 0); // nothing drawn over the veil there
    }
    QCOMPARE(lit(single, counter), 0);
    const int shortHint = litSpan(single, hint, 100);
    QVERIFY(shortHint > 100);
    one->close();
    // Deletion on close happens through the event loop, so the check has to keep it running.
    QTRY_VERIFY(!one);

    ImageViewer *list = open({png, jpeg, photo}, 1);
    loaded(list);
    const QImage three = seen(stage.window);
    // buttonAt() numbers the buttons 1 for save, 2 for close, 3 for previous and 4 for next.
    QCOMPARE(list->buttonAt(QRectF(list->prevButton()).center()), 3);
    QCOMPARE(list->buttonAt(QRectF(list->nextButton()).center()), 4);
    QCOMPARE(list->buttonAt(QRectF(list->saveButton()).center()), 1);
    QCOMPARE(list->buttonAt(QRectF(list->closeButton()).center()), 2);
    QVERIFY(lit(three, list->prevButton(), 40) > 300);
    QVERIFY(lit(three, list->nextButton(), 40) > 300);
    QVERIFY(lit(three, counter) > 20); // "2 из 3"
    const int longHint = litSpan(three, hint, 100);
    QVERIFY2(longHint > shortHint + 50, qPrintable(QStringLiteral("%1 vs %2").arg(longHint).arg(shortHint)));

    // At the ends only the side button that leads somewhere is there.
    list->step(-1);
    QCOMPARE(list->buttonAt(QRectF(list->prevButton()).center()), 0);
    QCOMPARE(list->buttonAt(QRectF(list->nextButton()).center()), 4);
    // step() takes a signed distance, so one call goes from the first picture to the third.
    list->step(+2);
    QCOMPARE(list->index(), 2);
    QCOMPARE(list->buttonAt(QRectF(list->prevButton()).center()), 3);
    QCOMPARE(list->buttonAt(QRectF(list->nextButton()).center()), 0);
}

void TestImageViewer::fitsTheWindow_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QSize>("window");
    QTest::addColumn<QSizeF>("fitted");
    // The area is (W - 80) x (H - 120).
    QTest::newRow("small, not enlarged") << QStringLiteral("/media/small.png") << QSize(1000, 700) << QSizeF(400, 300);
    // The area is 920 x 580 and the loaded picture 1600 x 1200. Height is the tighter limit (580 /
    // 1200 = 0.48 against 920 / 1600 = 0.58), which gives 773.33 x 580.
    QTest::newRow("large, height bound") << QStringLiteral("/media/large.jpg") << QSize(1000, 700)
                                         << QSizeF(580 * 4.0 / 3, 580);
    // Here the area is 620 x 880, so width limits the picture: 620 * 3 / 4 = 465.
    QTest::newRow("large, width bound") << QStringLiteral("/media/large.jpg") << QSize(700, 1000) << QSizeF(620, 465);
    // The ratio comes from the loaded 1600 x 1066, not from the file's 3:2. That gives a width of
    // 870.54 instead of 870, a difference just beyond what near() allows.
    QTest::newRow("24 megapixels") << QStringLiteral("/media/photo24.jpg") << QSize(1000, 700)
                                   << QSizeF(580 * 1600.0 / 1066, 580);
    // The area is 320 x 180, so even a small picture is shrunk: 180 * 4 / 3 = 240.
    QTest::newRow("small in a smaller window")
        << QStringLiteral("/media/small.png") << QSize(400, 300) << QSizeF(240, 180);
}

void TestImageViewer::fitsTheWindow()
{
    QFETCH(QString, url);
    QFETCH(QSize, window);
    QFETCH(QSizeF, fitted);
    // The window gets its size before the viewer opens, so this checks the first layout;
    // followsWindowResize() covers later changes.
    stage.window->resize(window);
    ImageViewer *viewer = ImageViewer::show(stage.inner, url);
    loaded(viewer);
    const QPointF centre(window.width() / 2.0, window.height() / 2.0);
    QRectF expected(QPointF(), fitted);
    expected.moveCenter(centre);
    QVERIFY2(near(viewer->imageRect(), expected), describe(viewer->imageRect()));

    // Zoom scales about the centre; a drag of a zoomed picture moves it by the drag.
    wheel(viewer, 2);
    // Each notch multiplies the zoom by 1.15, so two give 1.3225 and the 400 x 300 picture becomes
    // 529 x 396.75.
    QRectF zoomed(QPointF(), fitted * 1.15 * 1.15);
    zoomed.moveCenter(centre);
    QVERIFY2(near(viewer->imageRect(), zoomed), describe(viewer->imageRect()));
    const QPoint from = centre.toPoint();
    drag(viewer, from, from + QPoint(30, -20));
    QVERIFY2(near(viewer->imageRect(), zoomed.translated(30, -20)), describe(viewer->imageRect()));
    QVERIFY(viewer->isVisible()); // a drag that moved the picture closes nothing
}

void TestImageViewer::zoomLimits()
{
    ImageViewer *viewer = ImageViewer::show(stage.inner, png);
    loaded(viewer);
    // Fourteen notches give 1.15^14, about 7.08, which is still under the limit.
    wheel(viewer, 14);
    QVERIFY(viewer->zoom() > 7 && viewer->zoom() < 8);
    wheel(viewer, 1); // the fifteenth step would give about 8.14
    QCOMPARE(viewer->zoom(), 8.0);
    wheel(viewer, 3);
    QCOMPARE(viewer->zoom(), 8.0);

    // Back down: a pan survives while zoomed and goes at 1.
    wheel(viewer, -13);
    QVERIFY(viewer->zoom() > 1.1);
    drag(viewer, QPoint(500, 350), QPoint(540, 370));
    QCOMPARE(viewer->pan(), QPointF(40, 20));
    // From about 1.30 the steps go to 1.13 and then to 0.98, which must be held at exactly 1.
    // Reaching 1 also has to drop the pan, or the picture would stay off centre with no way to
    // drag it back.
    while (viewer->zoom() > 1.0)
        wheel(viewer, -1);
    QCOMPARE(viewer->zoom(), 1.0);
    QCOMPARE(viewer->pan(), QPointF());
    wheel(viewer, -3); // never below 1
    QCOMPARE(viewer->zoom(), 1.0);
    QRectF centred(QPointF(), QSizeF(400, 300));
    centred.moveCenter(QPointF(500, 350));
    QVERIFY(near(viewer->imageRect(), centred));
}

void TestImageViewer::clicksAndDrags()
{
    // A drag at zoom 1 moves nothing, and its release on the veil is a click there.
    QPointer<ImageViewer> viewer = open({png, jpeg, photo}, 1);
    loaded(viewer);
    const QRectF before = viewer->imageRect();
    // The fitted picture ends at x 886.67 and y 640, so the press at (930, 500) and the release at
    // (960, 660) both fall on the veil. The check guards that assumption against a change of
    // layout.
    QVERIFY(before.right() < 900 && before.bottom() < 650);
    QTest::mousePress(viewer, Qt::LeftButton, Qt::NoModifier, QPoint(930, 500));
    move(viewer, QPointF(960, 660), Qt::LeftButton);
    QCOMPARE(viewer->imageRect(), before);
    QCOMPARE(viewer->pan(), QPointF());
    QTest::mouseRelease(viewer, Qt::LeftButton, Qt::NoModifier, QPoint(960, 660));
    QTRY_VERIFY(!viewer);

    // A click on the picture, or a release on a button after a press on the veil, keeps it.
    viewer = open({png, jpeg, photo}, 1);
    loaded(viewer);
    QTest::mouseClick(viewer, Qt::LeftButton, Qt::NoModifier, viewer->imageRect().center().toPoint());
    QVERIFY(viewer);
    // The picture starts at x 113.33, so this point lies on the veil to its left.
    const QPoint veil(100, 600);
    for (const QRect &button : {viewer->saveButton(), viewer->prevButton(), viewer->nextButton()}) {
        QTest::mousePress(viewer, Qt::LeftButton, Qt::NoModifier, veil);
        QTest::mouseRelease(viewer, Qt::LeftButton, Qt::NoModifier, button.center());
        QVERIFY(viewer);
    }
    QCOMPARE(viewer->index(), 1); // releases on the side buttons do not page

    // The side buttons page on the press; the close button closes.
    QTest::mouseClick(viewer, Qt::LeftButton, Qt::NoModifier, viewer->nextButton().center());
    QCOMPARE(viewer->index(), 2);
    QCOMPARE(viewer->currentUrl(), photo);
    QTest::mouseClick(viewer, Qt::LeftButton, Qt::NoModifier, viewer->prevButton().center());
    QCOMPARE(viewer->index(), 1);
    QVERIFY(viewer);
    QTest::mouseClick(viewer, Qt::LeftButton, Qt::NoModifier, viewer->closeButton().center());
    QTRY_VERIFY(!viewer);
}

void TestImageViewer::keysPage()
{
    // Nothing here waits for a picture: paging and zoom have to work whether or not one has
    // loaded.
    QPointer<ImageViewer> viewer = open({png, jpeg, photo}, 0);
    wheel(viewer, 3);
    QTest::keyClick(viewer, Qt::Key_Left); // nothing before the first
    QCOMPARE(viewer->index(), 0);
    // Three notches give about 1.52. A step that leads nowhere must leave the zoom alone, whereas
    // really changing the picture puts it back to 1.
    QVERIFY(viewer->zoom() > 1.5);
    QTest::keyClick(viewer, Qt::Key_Right);
    QCOMPARE(viewer->index(), 1);
    QCOMPARE(viewer->currentUrl(), jpeg);
    QCOMPARE(viewer->zoom(), 1.0);
    QTest::keyClick(viewer, Qt::Key_Right);
    // The second press is already at the last picture and must stay there, not wrap round to the
    // first.
    QTest::keyClick(viewer, Qt::Key_Right);
    QCOMPARE(viewer->index(), 2);
    QTest::keyClick(viewer, Qt::Key_Left);
    QCOMPARE(viewer->currentUrl(), jpeg);
    QTest::keyClick(viewer, Qt::Key_A); // other keys do nothing
    QVERIFY(viewer);
    QTest::keyClick(viewer, Qt::Key_Escape);
    QTRY_VERIFY(!viewer);
}

void TestImageViewer::savesUnderDecodedName()
{
    // The percent-encoded form of the path registered below. The viewer is given this form, while
    // the saved file must carry the readable name.
    const QString encodedPath = QStringLiteral("/media/%D1%84%D0%BE%D1%82%D0%BE%201.jpg");
    const QByteArray bytes = encoded(picture(64, 48), "JPEG", 90);
    service.putFile(QStringLiteral("/media/фото 1.jpg"), bytes, "image/jpeg");
    const QString downloads = dir.filePath(QStringLiteral("downloads"));
    files::setFolder(downloads);
    // Has to exist before the click, since the request to open the folder is what shows that
    // saving has finished.
    LinkCatcher links;

    ImageViewer *viewer = ImageViewer::show(stage.inner, encodedPath);
    // Saving is asked for without waiting for the picture to appear, so it must not depend on the
    // display.
    QTest::mouseClick(viewer, Qt::LeftButton, Qt::NoModifier, viewer->saveButton().center());
    QVERIFY(viewer->isVisible());
    const QString saved = downloads + QStringLiteral("/фото 1.jpg");
    QTRY_COMPARE_WITH_TIMEOUT(links.urls.size(), 1, 10000); // the folder opens once the file is whole
    QFile file(saved);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(saved));
    QCOMPARE(file.readAll(), bytes);
    // The saved picture must be the only file listed, with no second copy under the encoded name.
    QCOMPARE(QDir(downloads).entryList(QDir::Files), QStringList{QStringLiteral("фото 1.jpg")});
    files::setFolder(QString());
}

void TestImageViewer::followsWindowResize()
{
    ImageViewer *viewer = open({png});
    stage.window->resize(640, 480);
    // Checked without running the event loop, so the viewer has to follow the window during the
    // resize itself.
    QCOMPARE(viewer->geometry(), QRect(0, 0, 640, 480));
    // Both buttons are placed from the right edge: close starts at 580, and save covers 434 to
    // 562, leaving 18 pixels between them.
    QCOMPARE(viewer->closeButton(), QRect(640 - 60, 18, 38, 38));
    QCOMPARE(viewer->saveButton(), QRect(640 - 206, 18, 128, 38));
    stage.window->resize(1200, 800);
    QCOMPARE(viewer->geometry(), QRect(0, 0, 1200, 800));
}

void TestImageViewer::heldPictureShowsLoading()
{
    const QString slow = QStringLiteral("/media/slow.png");
    service.putFile(slow, encoded(picture(300, 200, QColor(250, 250, 250))), "image/png");
    // The hold must be in place before the viewer opens, or the picture could arrive before the
    // loading state is looked at.
    service.hold("GET", slow);
    ImageViewer *viewer = ImageViewer::show(stage.inner, slow);
    // Waits until the request has reached the service, so the checks below see a load that is
    // really under way.
    QTRY_COMPARE(service.held(), 1);
    QVERIFY(viewer->imageRect().isEmpty());
    // A 300 x 40 strip, 12000 pixels in all, around the window's centre (500, 350). The 300 x 200
    // picture is not enlarged and covers it completely, which is why the lit count must go from
    // under 3000 to over 10000.
    const QRect middle(350, 330, 300, 40);
    const int loadingText = lit(seen(stage.window), middle, 100);
    QVERIFY(loadingText > 50);
    QVERIFY(loadingText < 3000); // a line of text, not a white picture

    service.release();
    QTRY_VERIFY_WITH_TIMEOUT(!viewer->imageRect().isEmpty(), 20000);
    QVERIFY(lit(seen(stage.window), middle, 100) > 10000); // the near-white picture fills the middle
    // The service is shared, so the hold must not carry over into later tests.
    service.clearFaults();
}

void TestImageViewer::registeredFilesOnly()
{
    // A registered file larger than the screen is decoded here, shrunk to the screen.
    stage.window->resize(1900, 1100);
    const QString big = dir.filePath(QStringLiteral("picked big.png"));
    QVERIFY(picture(4000, 3000).save(big));
    // Registering the path is the only difference in treatment between the two files; the other
    // one is saved but never marked.
    Api::markLocal(big);
    const QString stranger = dir.filePath(QStringLiteral("stranger.png"));
    QVERIFY(picture(300, 200).save(stranger));
    // Empties the log so that the last check counts only requests made by this test.
    service.clearLog();

    // Opens on the registered file at index 1, which leaves the unregistered one a single step
    // back.
    ImageViewer *viewer = open({QUrl::fromLocalFile(stranger).toString(), QUrl::fromLocalFile(big).toString()}, 1);
    QTRY_VERIFY_WITH_TIMEOUT(!viewer->imageRect().isEmpty(), 20000);
    // Offscreen screens are smaller than this window, so a picture decoded at
    // full size would be drawn larger than one shrunk to the screen.
    const QSizeF screen = QSizeF(viewer->screen()->size()) * viewer->screen()->devicePixelRatio();
    QSizeF shown(4000, 3000);
    // The expected size follows two limits in turn, first the screen and then the 1820 x 980 area
    // of this window, and neither enlarges. On an 800 x 800 screen at ratio 1 the result is 800 x
    // 600; on a 1920 x 1080 one it is 1440 x 1080, then about 1306.67 x 980.
    if (shown.width() > screen.width() || shown.height() > screen.height())
        shown = shown.scaled(screen, Qt::KeepAspectRatio);
    if (shown.width() > 1820 || shown.height() > 980)
        shown = shown.scaled(QSizeF(1820, 980), Qt::KeepAspectRatio);
    // One pixel of slack covers the rounding of the decoded picture to whole pixels.
    QVERIFY2(qAbs(viewer->imageRect().width() - shown.width()) <= 1, describe(viewer->imageRect()));
    QVERIFY2(qAbs(viewer->imageRect().height() - shown.height()) <= 1, describe(viewer->imageRect()));

    // A file nobody registered, named by outside data, stays "Загружаем…".
    viewer->step(-1);
    QCOMPARE(viewer->currentUrl(), QUrl::fromLocalFile(stranger).toString());
    QVERIFY(viewer->imageRect().isEmpty());
    QVERIFY(!Images::get()->pending(viewer->currentUrl())); // refused, not loading
    viewer->step(+1);
    QVERIFY(!viewer->imageRect().isEmpty()); // kept, not decoded again
    QVERIFY(service.log().isEmpty());        // and nothing went to the service for either
}

void TestImageViewer::screenshots_data() { addThemeRows(); }

void TestImageViewer::screenshots()
{
    QFETCH(QString, mode);
    Theme::get()->setMode(mode);
    // The stage is painted after the mode is set, so what lies behind the veil belongs to the same
    // theme.
    stage.paint();
    ImageViewer *viewer = open({png, jpeg, photo}, 1);
    loaded(viewer);
    // A move with no button held only hovers, and hovered() uses the same numbers as buttonAt(),
    // so 1 is the save button.
    move(viewer, QRectF(viewer->saveButton()).center(), Qt::NoButton);
    QCOMPARE(viewer->hovered(), 1);
    const QImage image = seen(stage.window);
    QVERIFY(lit(image, viewer->saveButton(), 60) > lit(image, viewer->closeButton(), 60));
    QVERIFY(!shot(image, QStringLiteral("image-viewer-") + mode).isEmpty());
}

TARV_GUI_TEST_MAIN(TestImageViewer)
#include "test_imageviewer.moc"
