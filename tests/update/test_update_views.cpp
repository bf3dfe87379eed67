// The update strip and the update card: the figures they write, what each
// shows in every state, their clicks and buttons driving the real updater
// against the test service (downloads, cancel and resume, an install the
// user dismisses), the user's check with its one answer, and screenshots of
// both in the light and the dark theme.

#include "TestPlatform.h"
#include "UpdateFixture.h"
#include "look/Theme.h"
#include "service/TestService.h"
#include "support/DialogAnswerer.h"
#include "support/GuiFixture.h"
#include "support/ServiceLogin.h"
#include "support/Shot.h"
#include "support/ThemeRows.h"
#include "update/UpdateViews.h"
#include "update/Updater.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace updatefixture;

namespace {

// Puts the updater into each state by hand, or lets it run against the test service, and checks
// what the bar and the card show and what their clicks do. All cases share one updater, service,
// window and bar, made in initTestCase; init returns them to Idle without cards, downloaded files,
// logged requests or faults before each data row. put() writes the updater's fields and emits
// changed(), while serveManifest() and offerPackage() prepare real checks and downloads. Cards are
// children of the window, which is how cards() finds them.
const QString kManifest = QStringLiteral("/downloads/desktop/linux.json");
const QString kStandIn = QStringLiteral(TARV_SOURCE_DIR "/tests/update/stand-in-pkexec");
const QString kDebPath = QStringLiteral("/downloads/desktop/tarvelo_1.0.13_all.deb");
constexpr qint64 kMiB = 1024 * 1024;

// For display only: the hash merely has the right length, so tests that download take offerFor()
// instead. The default size is 104857600 bytes, the same total the percentage rows use.
Updater::Offer offerOf(const QString &version, qint64 size = 100 * kMiB, bool required = false)
{
    Updater::Offer o;
    o.version = version;
    o.url = QStringLiteral("https://cdn.tarvelo.example/Tarvelo-%1.AppImage").arg(version);
    o.sha256 = QString(64, QLatin1Char('a'));
    o.size = size;
    o.required = required;
    return o;
}

// Forty lines are more than the card can hold, so its notes have something to scroll.
QString longNotes()
{
    QStringList lines;
    for (int i = 1; i <= 40; ++i)
        lines << QStringLiteral("• Исправление %1: чаты открываются быстрее, а вложения не теряются при обрыве связи.")
                     .arg(i);
    return lines.join(QLatin1Char('\n'));
}

// The icons of the message boxes shown while it exists.
class BoxWatch : public QObject {
public:
    // A filter on the application sees the events of every widget, so boxes opened deep inside the
    // code under test are noticed without a pointer to them. Qt drops the filter when this object
    // is destroyed.
    BoxWatch() { qApp->installEventFilter(this); }
    QList<int> icons;

protected:
    // Only looks on: returning false lets the event continue to the box. A box shown twice would
    // be listed twice.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            if (auto *box = qobject_cast<QMessageBox *>(watched))
                icons << int(box->icon());
        return false;
    }
};

} // namespace

class UpdateViewsTest : public QObject {
    Q_OBJECT

    TestService service;
    QTemporaryDir work;
    // Only dismissedAuthorisation fills in its paths, and it clears them again on the way out.
    TestPlatform platform;
    // Kept so that a test which unsets APPIMAGE can put the same path back.
    QString appImage;
    Updater *u = nullptr;
    // Owned here and deleted in cleanupTestCase; the bar and any open cards are its children and
    // go with it.
    QWidget *window = nullptr;
    UpdateBar *bar = nullptr;

    // The updater as a test wants it, with the views told at once.
    void put(Updater::State state, const Updater::Offer &offer = offerOf(QStringLiteral("1.0.13")), qint64 received = 0,
        qint64 total = 0)
    {
        // All fields are written before the one changed(), so no view sees a half-made state.
        // Nothing is started or stopped: a transfer under way would go on.
        u->state = state;
        u->offer = offer;
        u->received = received;
        u->total = total;
        // The error and both install flags are reset on each call, so a test that needs them sets
        // them after put().
        u->error.clear();
        u->installing = false;
        u->installError = false;
        emit u->changed();
    }

    // The search is recursive and includes hidden cards, so a count of 0 means that none exists,
    // not just that none is seen.
    QList<UpdateWindow *> cards() const { return window->findChildren<UpdateWindow *>(); }

    void closeCards()
    {
        // cards() returns a separate list, so deleting the window's children does not disturb the
        // loop.
        for (UpdateWindow *card : cards())
            delete card;
    }

    // The manifest of 1.0.13 for the AppImage, or `version` in its place.
    void serveManifest(const QString &version = QStringLiteral("1.0.13"))
    {
        // Enough for checks only: hash and size describe no real package. A test that goes on to
        // download writes its own manifest, as updateDuringCheck does.
        service.seed({{QStringLiteral("updateManifest"),
            QJsonObject{{QStringLiteral("version"), version},
                {QStringLiteral("appimage"),
                    QJsonObject{{QStringLiteral("url"), kPackagePath},
                        {QStringLiteral("sha256"), QString(64, QLatin1Char('b'))}, {QStringLiteral("size"), 4096}}}}}});
    }

    // Counts from the last clearLog(), which init() calls, so each data row starts at 0.
    int manifestRequests() const { return int(service.requests("GET", kManifest).size()); }

    // A package of `size` bytes served in `mode`, and its offer in Available.
    QByteArray offerPackage(int size, const QString &mode, qint64 after = -1)
    {
        // i * 7 alone repeats every 256 bytes; adding i / 251 breaks that. Byte 0 is 0, but byte
        // 256 is 1792 + 1, which is 1 as a char. A download resumed at a wrong offset therefore
        // differs from the original even when the offset is off by a multiple of 256.
        QByteArray bytes(size, Qt::Uninitialized);
        for (int i = 0; i < size; ++i)
            bytes[i] = char(i * 7 + i / 251);
        const QString file = work.filePath(QStringLiteral("package.bin"));
        writeFile(file, bytes);
        servePackage(service, file, mode, after);
        // A part file from an earlier package would make the new download resume, so the folder is
        // emptied before the offer is put in place.
        QDir(Updater::dir()).removeRecursively();
        put(Updater::Available, offerFor(service, bytes));
        return bytes;
    }

    void press(QPushButton *button) { QTest::mouseClick(button, Qt::LeftButton); }

private slots:
    void initTestCase()
    {
        QVERIFY(work.isValid());
        QVERIFY(ServiceLogin::start(service));
        appImage = work.filePath(QStringLiteral("Tarvelo.AppImage"));
        QVERIFY(writeFile(appImage, "#!/bin/sh\nexit 0\n"));
        // Set before the updater is first fetched here, so it sees an AppImage from the start.
        // dismissedAuthorisation is the one test that takes the variable away.
        qputenv("APPIMAGE", appImage.toUtf8());
        u = Updater::get();
        // The silent check after start would otherwise fall into some test, change its state and
        // add a request to the counts. Tests that want a check call it themselves.
        u->timer->stop();
        window = new QWidget;
        window->resize(1000, 700);
        bar = new UpdateBar(window);
        // There is no layout, so this rectangle holds until a test changes it: 640 + 60 reaches
        // the window's bottom at 700. Several tests compute positions from the width of 360.
        bar->setGeometry(0, 640, 360, 60);
        window->show();
        // isVisible() on the bar and the cards is true only while their window is shown, so every
        // visibility check here rests on this.
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }

    void cleanupTestCase() { delete window; }

    void init()
    {
        // Cards go first, so that the changed() at the end of init() reaches no card left by a
        // failed test.
        closeCards();
        QDir(Updater::dir()).removeRecursively();
        // The close box stores 1.0.13, the version most tests offer; kept over, it would hide the
        // bar in all of them.
        bar->dismissed.clear();
        service.clearLog();
        service.clearFaults();
        put(Updater::Idle, Updater::Offer());
    }

    void megabytes_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("5 MiB") << qint64(5242880) << QStringLiteral("5,0");
        // 5557453 / 1048576 is just over 5.3. The decimal sign is a comma whatever the locale of
        // the machine.
        QTest::newRow("5.3 MiB") << qint64(5557453) << QStringLiteral("5,3");
        // One byte below 10 MiB is about 9.999999, which rounds to 10,0 and keeps its tenth. The
        // form is thus chosen by the byte count before rounding; one byte more gives plain 10.
        QTest::newRow("last with a tenth") << qint64(10485759) << QStringLiteral("10,0");
        QTest::newRow("first whole") << qint64(10485760) << QStringLiteral("10");
        QTest::newRow("87 MiB") << qint64(91226112) << QStringLiteral("87");
        QTest::newRow("nothing") << qint64(0) << QStringLiteral("0,0");
    }

    void megabytes()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(updateview::megabytes(bytes), text);
    }

    void percentAndStep()
    {
        // A total of 0 must not become a division by zero. 104857599 of 104857600 is 99.999999 %,
        // which has to read 99, so that 100 stands for a complete file. In the last row 2^50 times
        // 100 is about 1.1e17, still within qint64.
        const struct {
            qint64 received, total;
            int percent;
        } rows[] = {
            {0, 0, 0}, {4096, 0, 0}, // total not known yet
            {5242880, 104857600, 5}, // whole percent, rounded down
            {104857599, 104857600, 99}, {104857600, 104857600, 100},
            {200, 100, 100},                              // a server that sends more never shows more
            {qint64(1) << 50, (qint64(1) << 50) + 1, 99}, // no overflow on big files
        };
        for (const auto &row : rows)
            QCOMPARE(updateview::percent(row.received, row.total), row.percent);
        // The left side is the running version. Expected texts throughout this class contain
        // 1.0.12, and the offers count as newer only against it, so raising the program's version
        // means changing both.
        put(Updater::Available);
        QCOMPARE(updateview::stepLine(), QStringLiteral("1.0.12 → 1.0.13"));
    }

    // The bar shows only a newer offer, and its close box hides it for that
    // version alone.
    void barVisibility()
    {
        // The same version, an older one and a pre-release of the same one all count as not newer.
        // The 1.0.13 row has to stay last, because the click after the loop needs a visible bar.
        const struct {
            const char *version;
            bool shown;
        } rows[] = {{"", false}, {"1.0.12", false}, {"1.0.11", false}, {"1.0.12-beta", false}, {"1.0.13", true}};
        for (const auto &row : rows) {
            put(Updater::Available, offerOf(QString::fromLatin1(row.version)));
            QVERIFY2(bar->isVisible() == row.shown, row.version);
        }

        // The close box lies inside the bar, whose other clicks open the card; the empty card list
        // below shows that this click did not fall through.
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->closeBox().center());
        QVERIFY(!bar->isVisible());
        QCOMPARE(bar->dismissed, QStringLiteral("1.0.13"));
        QVERIFY(cards().isEmpty());
        // The dismissal outlasts a change of state: the download of 1.0.13 stays hidden, while
        // 1.0.14 differs from the stored version and brings the bar back.
        put(Updater::Downloading, offerOf(QStringLiteral("1.0.13")), 10, 100);
        QVERIFY(!bar->isVisible());
        put(Updater::Available, offerOf(QStringLiteral("1.0.14")));
        QVERIFY(bar->isVisible());
    }

    void barLines_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<qint64>("received");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<bool>("installError");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        const QString step = QStringLiteral("1.0.12 → 1.0.13");
        const QString available = QStringLiteral("Доступно обновление");
        QTest::newRow("available") << int(Updater::Available) << qint64(0) << qint64(0) << false << available << step;
        QTest::newRow("checking") << int(Updater::Checking) << qint64(0) << qint64(0) << false << available << step;
        // Idle with a newer offer still held looks like Available, so a failed check in the
        // background does not take the offer away.
        QTest::newRow("idle after a failed silent check")
            << int(Updater::Idle) << qint64(0) << qint64(0) << false << available << step;
        // Without a total the percentage is 0 however much has arrived, and the subtitle stays
        // with the versions instead of writing "0,3 из 0,0".
        QTest::newRow("downloading, total unknown") << int(Updater::Downloading) << qint64(300000) << qint64(0) << false
                                                    << QStringLiteral("Загрузка обновления · 0 %") << step;
        // 5242880 * 100 / 104857600 is 5. The subtitle follows the rule of megabytes(): a tenth
        // below 10 MiB, none from there on.
        QTest::newRow("downloading 5 % of 100 MB")
            << int(Updater::Downloading) << qint64(5242880) << qint64(104857600) << false
            << QStringLiteral("Загрузка обновления · 5 %") << QStringLiteral("5,0 из 100 МБ");
        QTest::newRow("ready") << int(Updater::Ready) << qint64(100) << qint64(100) << false
                               << QStringLiteral("Обновление готово") << step;
        QTest::newRow("download failed") << int(Updater::Failed) << qint64(0) << qint64(0) << false
                                         << QStringLiteral("Обновление не скачалось")
                                         << QStringLiteral("Нажмите, чтобы повторить");
        // The state is Failed as in the row above; installError alone picks the other title.
        QTest::newRow("install failed") << int(Updater::Failed) << qint64(100) << qint64(100) << true
                                        << QStringLiteral("Обновление не установилось")
                                        << QStringLiteral("Нажмите, чтобы повторить");
    }

    void barLines()
    {
        QFETCH(int, state);
        QFETCH(qint64, received);
        QFETCH(qint64, total);
        QFETCH(bool, installError);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        put(Updater::State(state), offerOf(QStringLiteral("1.0.13")), received, total);
        // Set after put(), which clears it, and with no further changed(): title() has to read the
        // updater at the moment it is called.
        u->installError = installError;
        QVERIFY(bar->isVisible());
        QCOMPARE(bar->title(), title);
        QCOMPARE(bar->subtitle(), subtitle);
    }

    // At the panel's usual widths the title is cut, but while downloading
    // the words give way and the percentage stays whole; wide, it is whole.
    void barTitleKeepsThePercent_data()
    {
        // An empty "shown" means the title is cut at that width; where the cut falls depends on
        // the font, so only its form is checked. 34603008 bytes are 33 MiB of 100, hence 33 %.
        QTest::addColumn<int>("width");
        QTest::addColumn<qint64>("received");
        QTest::addColumn<QString>("shown");
        const QString full = QStringLiteral("Загрузка обновления · 33 %");
        QTest::newRow("wide") << 1000 << 34603008LL << full;
        QTest::newRow("360") << 360 << 34603008LL << QString();
        QTest::newRow("300") << 300 << 34603008LL << QString();
        // The longest percentage at a narrow width leaves the words the least room.
        QTest::newRow("300, 100 %") << 300 << 104857600LL << QString();
        QTest::newRow("240") << 240 << 34603008LL << QString();
    }

    void barTitleKeepsThePercent()
    {
        QFETCH(int, width);
        QFETCH(qint64, received);
        QFETCH(QString, shown);
        // A failed check returns early, so the width is restored by a guard; barGeometryAndBand
        // and others count on 360.
        const auto restore = qScopeGuard([this] { bar->setGeometry(0, 640, 360, 60); });
        bar->setGeometry(0, 640, width, 60);
        put(Updater::Downloading, offerOf(QStringLiteral("1.0.13")), received, 104857600);
        // The expected figure is worked out here and not taken from the view: 34603008 * 100 /
        // 104857600 = 33. At the narrowest widths the percentage may stand alone, without words or
        // dots.
        const QString percent = QStringLiteral("%1 %").arg(received * 100 / 104857600);
        const QString title = bar->shownTitle();
        if (!shown.isEmpty())
            QCOMPARE(title, shown);
        else
            QVERIFY2(title.endsWith(QStringLiteral("… · ") + percent) || title == percent, qPrintable(title));
        // The text has to end before the pill: with the pill at x = 200, at most 200 - 8 - 62 =
        // 130 px are left for it.
        QVERIFY(QFontMetrics(Theme::get()->font(14, 600)).horizontalAdvance(title) <= bar->actionBox().x() - 8 - 62);
        // Other states are simply cut.
        put(Updater::Available);
        // Without a percentage to save, the cut is at the end, so the first letters remain at all
        // the widths tried.
        QVERIFY(bar->shownTitle().startsWith(QStringLiteral("Дост")));
    }

    // The pill sits left of the close box and grows with its label; the
    // band at the bottom shows the progress while downloading, only then.
    void barGeometryAndBand()
    {
        put(Updater::Available);
        const QRect close = bar->closeBox();
        // 360 - 36 = 324, and 324 + 28 = 352 leaves 8 px to the right edge. In a height of 60, 16
        // px above and below centre the box.
        QCOMPARE(close, QRect(360 - 36, 16, 28, 28));
        const QRect more = bar->actionBox();
        // QRect::right() is x + width - 1, so 1 is added to get the true edge. A gap of 6 px then
        // reaches the close box at 324.
        QCOMPARE(more.right() + 1 + 6, close.x());
        QCOMPARE(more.y(), 15);
        QCOMPARE(more.height(), 30);
        put(Updater::Ready);
        QVERIFY(bar->actionBox().width() > more.width()); // "Перезапустить" is the longer label
        // The right edge is fixed, so a longer label pushes the pill's left edge towards the
        // title.
        QCOMPARE(bar->actionBox().right(), more.right());

        const Theme *t = Theme::get();
        put(Updater::Downloading, offerOf(QStringLiteral("1.0.13")), 50, 100);
        // The picture is in device pixels, so positions are multiplied by its ratio. At ratio 1
        // the row read is 58 of 60, inside the band.
        QImage image = bar->grab().toImage();
        const int y = int((bar->height() - 2) * image.devicePixelRatio());
        const int w = int(bar->width() * image.devicePixelRatio());
        // At 50 of 100 the filled part ends at x = 180. The samples at 90 and 270 lie well to
        // either side, so rounding at the boundary does not matter.
        QCOMPARE(image.pixelColor(w / 4, y), t->accent);
        QCOMPARE(image.pixelColor(w * 3 / 4, y), t->border);
        put(Updater::Available);
        image = bar->grab().toImage();
        // The same pixel is plain panel colour once the download state is left, so the band is
        // gone entirely and not just empty.
        QCOMPARE(image.pixelColor(w / 4, y), t->panel);
    }

    void barHover()
    {
        put(Updater::Available);
        const Theme *t = Theme::get();
        // 4 px from the left edge and half way down the 30 px pill, a spot on its fill that keeps
        // clear of the rounded corners and the label.
        const QPoint pill = bar->actionBox().topLeft() + QPoint(4, 15);
        QTest::mouseMove(bar, pill);
        // hover is 1 over the pill, 2 over the close box and 0 elsewhere. The tries allow for
        // mouse moves that arrive through the event loop.
        QTRY_COMPARE(bar->hover, 1);
        const QImage lit = bar->grab().toImage();
        // rgb() compares 8 bits a channel; QColor itself stores finer values, and those from
        // lighter() need not equal the ones read from a picture.
        QCOMPARE(lit.pixelColor(pill * lit.devicePixelRatio()).rgb(), t->accent.lighter(112).rgb());
        QTest::mouseMove(bar, bar->closeBox().center());
        QTRY_COMPARE(bar->hover, 2);
        QTest::mouseMove(bar, QPoint(30, 30));
        QTRY_COMPARE(bar->hover, 0);
        // Back onto the close box first, so that the leave event has a hover to clear.
        QTest::mouseMove(bar, bar->closeBox().center());
        QTRY_COMPARE(bar->hover, 2);
        QEvent leave(QEvent::Leave);
        // sendEvent() delivers before it returns, so the result can be compared without waiting.
        QApplication::sendEvent(bar, &leave);
        QCOMPARE(bar->hover, 0);
    }

    // "Подробнее" and the rest of the bar open the card; "Перезапустить"
    // installs without it, and does nothing while an install runs.
    void barClicks()
    {
        put(Updater::Available);
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionBox().center());
        QCOMPARE(cards().size(), 1);
        QVERIFY(cards().first()->isVisible());
        closeCards();
        QTest::mouseClick(bar, Qt::RightButton, {}, QPoint(100, 30));
        QVERIFY(cards().isEmpty());
        QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(100, 30));
        QCOMPARE(cards().size(), 1);
        closeCards();

        put(Updater::Ready);
        // No changed() follows, so the click itself has to look at the flag.
        u->installing = true;
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionBox().center());
        QVERIFY(cards().isEmpty());
        QCOMPARE(u->state, Updater::Ready);

        // No package on disk: the install runs and fails at once.
        QDir(Updater::dir()).removeRecursively();
        // put() also resets the installing flag set above; with it still on, the next click would
        // do nothing and the failure would not come.
        put(Updater::Ready);
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionBox().center());
        QVERIFY(cards().isEmpty());
        // Compared without waiting: a missing package has to be found within the click, before any
        // installer is started.
        QCOMPARE(u->state, Updater::Failed);
        QVERIFY(u->installError);
        QCOMPARE(bar->title(), QStringLiteral("Обновление не установилось"));
        // Trying again from the bar opens the card, whose button downloads.
        QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(100, 30));
        QCOMPARE(cards().size(), 1);
        QCOMPARE(cards().first()->primary->text(), QStringLiteral("Повторить"));
    }

    void cardStates_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("required");
        QTest::addColumn<bool>("installing");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("received");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<QString>("statusText"); // empty: the label is hidden
        QTest::addColumn<QString>("first");
        QTest::addColumn<bool>("firstEnabled");
        QTest::addColumn<QString>("second"); // empty: the button is hidden
        QTest::addColumn<int>("bar");        // -1: the progress bar is hidden

        // The state column is an int, so these hold the enum values as ints and keep the rows
        // short.
        const int A = Updater::Available, C = Updater::Checking, D = Updater::Downloading, R = Updater::Ready,
                  F = Updater::Failed;
        const qint64 size = 5557453;
        const QString update = QStringLiteral("Обновить");
        const QString later = QStringLiteral("Позже");
        const QString restart = QStringLiteral("Перезапустить и обновить");
        const QString ready = QStringLiteral("Скачано. Программа закроется на пару секунд и откроется уже новой.");
        const QString error = QStringLiteral("Загрузка прервалась");
        QTest::newRow("available") << A << false << false << size << qint64(0) << qint64(0)
                                   << QStringLiteral("Размер: 5,3 МБ") << update << true << later << -1;
        // A size of 0 means unknown, and the line is hidden instead of showing "0,0 МБ".
        QTest::newRow("available, size unknown")
            << A << false << false << qint64(0) << qint64(0) << qint64(0) << QString() << update << true << later << -1;
        QTest::newRow("checking") << C << false << false << size << qint64(0) << qint64(0)
                                  << QStringLiteral("Размер: 5,3 МБ") << update << true << later << -1;
        // The offer says 5,3 МБ but the transfer's total is 100 MiB: once a download runs, the
        // text has to follow the transfer, not the offer.
        QTest::newRow("downloading") << D << false << false << size << qint64(5242880) << qint64(104857600)
                                     << QStringLiteral("Загрузка: 5 % · 5,0 из 100 МБ") << QStringLiteral("Скрыть")
                                     << true << QStringLiteral("Отменить") << 5;
        // Without a total the text drops all figures, and the progress bar is shown at 0.
        QTest::newRow("downloading, total unknown")
            << D << false << false << qint64(0) << qint64(4096) << qint64(0) << QStringLiteral("Загрузка…")
            << QStringLiteral("Скрыть") << true << QStringLiteral("Отменить") << 0;
        QTest::newRow("ready") << R << false << false << size << size << size << ready << restart << true << later
                               << 100;
        // An install keeps the state at Ready, so text and progress stay and only the first button
        // is switched off.
        QTest::newRow("installing") << R << false << true << size << size << size << ready << restart << false << later
                                    << 100;
        QTest::newRow("failed") << F << false << false << size << qint64(0) << qint64(0) << error
                                << QStringLiteral("Повторить") << true << later << -1;
        // A required offer loses "Позже" in each state that has it.
        QTest::newRow("required, available") << A << true << false << size << qint64(0) << qint64(0)
                                             << QStringLiteral("Размер: 5,3 МБ") << update << true << QString() << -1;
        // "Отменить" stays even for a required offer, since it stops the transfer and does not put
        // the update off.
        QTest::newRow("required, downloading") << D << true << false << size << qint64(5242880) << qint64(104857600)
                                               << QStringLiteral("Загрузка: 5 % · 5,0 из 100 МБ")
                                               << QStringLiteral("Скрыть") << true << QStringLiteral("Отменить") << 5;
        QTest::newRow("required, ready") << R << true << false << size << size << size << ready << restart << true
                                         << QString() << 100;
        QTest::newRow("required, failed") << F << true << false << size << qint64(0) << qint64(0) << error
                                          << QStringLiteral("Повторить") << true << QString() << -1;
    }

    void cardStates()
    {
        QFETCH(int, state);
        QFETCH(bool, required);
        QFETCH(bool, installing);
        QFETCH(qint64, size);
        QFETCH(qint64, received);
        QFETCH(qint64, total);
        QFETCH(QString, statusText);
        QFETCH(QString, first);
        QFETCH(bool, firstEnabled);
        QFETCH(QString, second);
        // Hides the member of the same name: in this method "bar" is the expected progress value,
        // or -1.
        QFETCH(int, bar);
        // Opened before the state is set, so the card has to follow changed() and cannot pass by
        // reading the updater once on creation.
        UpdateWindow *card = UpdateWindow::open(window);
        put(Updater::State(state), offerOf(QStringLiteral("1.0.13"), size, required), received, total);
        u->installing = installing;
        // Set in each row, though only the failed ones may show it. As put() has cleared it and
        // already told the views, changed() is sent again.
        u->error = QStringLiteral("Загрузка прервалась");
        emit u->changed();

        QCOMPARE(card->plate->text(), QStringLiteral("1.0.12 → 1.0.13"));
        // offerOf() leaves the notes empty, and the card fills in this sentence.
        QCOMPARE(card->notes->text(), QStringLiteral("Исправления и улучшения."));
        QCOMPARE(UpdateWindow::heading(),
            required ? QStringLiteral("Нужно обновиться") : QStringLiteral("Доступно обновление"));
        QCOMPARE(card->status->isVisible(), !statusText.isEmpty());
        if (!statusText.isEmpty())
            QCOMPARE(card->status->text(), statusText);
        QCOMPARE(card->primary->text(), first);
        QCOMPARE(card->primary->isEnabled(), firstEnabled);
        QCOMPARE(card->secondary->isVisible(), !second.isEmpty());
        if (!second.isEmpty())
            QCOMPARE(card->secondary->text(), second);
        QCOMPARE(card->progress->isVisible(), bar >= 0);
        if (bar >= 0)
            QCOMPARE(card->progress->value(), bar);
    }

    // Every open makes a card of 440 px, at most 560 px or 86 % of the
    // window high, and the notes scroll inside it.
    void cardSizeAndNotes()
    {
        Updater::Offer offer = offerOf(QStringLiteral("1.0.13"));
        offer.notes = longNotes();
        put(Updater::Available, offer);
        // The bar is passed, yet the card's parent is the whole window, so a card can be opened
        // from any widget inside it.
        UpdateWindow *first = UpdateWindow::open(bar);
        UpdateWindow *second = UpdateWindow::open(bar);
        QVERIFY(first != second);
        QCOMPARE(first->parentWidget(), window);
        // 86 % of 700 is 602, so the limit of 560 applies; at a height of 500 it is 430, below the
        // limit.
        QCOMPARE(first->card->size(), QSize(440, 560));
        delete second;
        window->resize(1000, 500);
        UpdateWindow *low = UpdateWindow::open(window);
        QCOMPARE(low->card->size(), QSize(440, 430));
        // The window is shared, so its height goes back for the tests that follow.
        window->resize(1000, 700);
        QCOMPARE(first->notes->text(), offer.notes);
        auto *scroll = first->findChild<QScrollArea *>();
        QVERIFY(scroll);
        // The scroll range is known only after the layout has run, hence the try.
        QTRY_VERIFY(scroll->verticalScrollBar()->maximum() > 0);
    }

    void checkNow_data()
    {
        QTest::addColumn<QString>("serving"); // "current", "newer", "nothing" (the service is gone)
        QTest::addColumn<QString>("box");     // the box's text; empty: the card opens
        QTest::addColumn<int>("icon");
        QTest::newRow("up to date") << QStringLiteral("current") << QStringLiteral("У вас последняя версия — 1.0.12.")
                                    << int(QMessageBox::Information);
        QTest::newRow("no connection") << QStringLiteral("nothing")
                                       << QStringLiteral("Не удалось проверить: нет связи с сервером")
                                       << int(QMessageBox::Warning);
        // No box appears in this row, so its icon value is not read.
        QTest::newRow("newer version") << QStringLiteral("newer") << QString() << 0;
    }

    void checkNow()
    {
        QFETCH(QString, serving);
        QFETCH(QString, box);
        QFETCH(int, icon);
        serveManifest(serving == QLatin1String("newer") ? QStringLiteral("1.0.13") : QStringLiteral("1.0.12"));
        if (serving == QLatin1String("nothing")) {
            // A service that was there and stopped: its port refuses.
            auto gone = std::make_unique<TestService>();
            QVERIFY(gone->start());
            // The address stays with the client when "gone" is destroyed at the end of this block,
            // so the check fails with a refused connection at once and not by a timeout.
            ServiceLogin::pointAt(*gone);
        }
        // The answerer's records are used for title, text and buttons; the icon comes from this
        // filter, which must exist before the box is shown.
        BoxWatch watch;
        DialogAnswerer answerer;
        if (!box.isEmpty())
            answerer.press(QMessageBox::Ok);
        UpdateWindow::checkNow(bar);
        if (box.isEmpty()) {
            QTRY_COMPARE(cards().size(), 1);
        } else {
            QTRY_COMPARE(answerer.seen().size(), 1);
            QCOMPARE(answerer.seen().first().title, QStringLiteral("Обновления"));
            QCOMPARE(answerer.seen().first().text, box);
            QCOMPARE(answerer.seen().first().choices, QStringList{QStringLiteral("OK")});
            QCOMPARE(watch.icons, QList<int>{icon});
            QVERIFY(cards().isEmpty());
        }
        // Later tests need the client back on the shared service, whatever this row did.
        ServiceLogin::pointAt(service);
        // The log is that of the shared service, so the row without a connection counts 0: its
        // request went to the stopped one.
        QCOMPARE(manifestRequests(), serving == QLatin1String("nothing") ? 0 : 1);
        // Answered once: what the updater does next reaches no one.
        put(Updater::Available);
        put(Updater::Failed);
        QCOMPARE(answerer.seen().size(), box.isEmpty() ? 0 : 1);
        QCOMPARE(cards().size(), box.isEmpty() ? 1 : 0);
    }

    // A newer offer held opens the card at once, whatever the updater is
    // doing with it, and asks the service nothing.
    void checkNowWithOfferHeld_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("first");
        QTest::newRow("available") << int(Updater::Available) << QStringLiteral("Обновить");
        QTest::newRow("failed") << int(Updater::Failed) << QStringLiteral("Повторить");
        QTest::newRow("downloading") << int(Updater::Downloading) << QStringLiteral("Скрыть");
        QTest::newRow("ready") << int(Updater::Ready) << QStringLiteral("Перезапустить и обновить");
    }

    void checkNowWithOfferHeld()
    {
        QFETCH(int, state);
        QFETCH(QString, first);
        serveManifest();
        put(Updater::State(state), offerOf(QStringLiteral("1.0.13")), 10, 100);
        DialogAnswerer answerer;
        answerer.setCloseUnexpected(true);
        UpdateWindow::checkNow(bar);
        // No try here: with an offer held, the card has to be there when checkNow() returns.
        QCOMPARE(cards().size(), 1);
        QCOMPARE(cards().first()->primary->text(), first);
        QCOMPARE(u->state, Updater::State(state));
        // Gives a request sent by mistake the time to arrive; without it a count of 0 would prove
        // little.
        ServiceLogin::settle();
        QCOMPARE(manifestRequests(), 0);
        QVERIFY(answerer.seen().isEmpty());
    }

    // The user asks while a silent check runs: that check answers the user,
    // once, with a box or the card.
    void checkNowTakesOverSilentCheck_data()
    {
        QTest::addColumn<QString>("version"); // the manifest's; empty: the service fails
        QTest::addColumn<QString>("box");     // empty: the card opens
        QTest::newRow("up to date") << QStringLiteral("1.0.12") << QStringLiteral("У вас последняя версия — 1.0.12.");
        QTest::newRow("failure") << QString() << QStringLiteral("Не удалось проверить: нет связи с сервером");
        QTest::newRow("newer") << QStringLiteral("1.0.13") << QString();
    }

    void checkNowTakesOverSilentCheck()
    {
        QFETCH(QString, version);
        QFETCH(QString, box);
        serveManifest(version.isEmpty() ? QStringLiteral("1.0.13") : version);
        TestService::Fault hold;
        hold.method = "GET";
        hold.path = kManifest;
        // 503 makes the check fail; 0 leaves the usual answer in place, only held back. An error
        // status leads to the same "no connection" text as a refused connection.
        hold.status = version.isEmpty() ? 503 : 0;
        hold.hold = true;
        service.fault(hold);
        u->check(false);
        // The silent check has to be waiting at the service before the user asks, or checkNow()
        // would find nothing to take over.
        QTRY_COMPARE(service.held(), 1);

        // A new widget has no children, so whatever checkNow() attaches to it while waiting can be
        // counted.
        auto *asker = new QWidget(window);
        DialogAnswerer answerer;
        answerer.setCloseUnexpected(true);
        if (!box.isEmpty())
            answerer.press(QMessageBox::Ok);
        UpdateWindow::checkNow(asker);
        QCOMPARE(asker->children().size(), 1); // the waiting context
        service.release();
        if (box.isEmpty()) {
            QTRY_COMPARE(cards().size(), 1);
        } else {
            QTRY_COMPARE(answerer.seen().size(), 1);
            QCOMPARE(answerer.seen().first().text, box);
            QVERIFY(answerer.errors().isEmpty());
        }
        // The waiting context must be gone in each row, with a box or with a card. The card does
        // not count here, as it belongs to the window.
        QTRY_COMPARE(asker->children().size(), 0);
        // One request in all: the user's question joined the running check and sent none of its
        // own.
        QCOMPARE(manifestRequests(), 1);
        put(Updater::Available);
        put(Updater::Failed);
        QCOMPARE(answerer.seen().size(), box.isEmpty() ? 0 : 1);
        QCOMPARE(cards().size(), box.isEmpty() ? 1 : 0);
        delete asker;
    }

    // "Обновить" pressed while a check runs is not lost: the download
    // starts once the check has left an offer, and not when it found none
    // or the user put the update off meanwhile.
    void updateDuringCheck_data()
    {
        QTest::addColumn<QString>("found");
        QTest::addColumn<bool>("later");
        QTest::addColumn<int>("state");
        QTest::newRow("the offer") << "1.0.13" << false << int(Updater::Ready);
        // The offer held before the check gives way to its result, so there is nothing left to
        // download and the state is Idle.
        QTest::newRow("nothing newer") << "1.0.12" << false << int(Updater::Idle);
        QTest::newRow("put off") << "1.0.13" << true << int(Updater::Available);
    }

    void updateDuringCheck()
    {
        QFETCH(QString, found);
        QFETCH(bool, later);
        QFETCH(int, state);
        const QByteArray bytes = offerPackage(64 * 1024, QStringLiteral("range"));
        // The hash is read from the offer offerPackage() has just put in place, before the check
        // replaces it. With the true hash and size the download can pass verification and end in
        // Ready.
        QJsonObject package{{QStringLiteral("url"), kPackagePath}, {QStringLiteral("sha256"), u->offer.sha256},
            {QStringLiteral("size"), bytes.size()}};
        service.seed({{QStringLiteral("updateManifest"),
            QJsonObject{{QStringLiteral("version"), found}, {QStringLiteral("appimage"), package}}}});
        service.hold("GET", kManifest);
        QPointer<UpdateWindow> card = UpdateWindow::open(window);
        u->check(false);
        QCOMPARE(u->state, Updater::Checking);
        QTRY_COMPARE(service.held(), 1);
        QCOMPARE(card->primary->text(), QStringLiteral("Обновить"));
        press(card->primary);
        // The press is only remembered: a download started now would run beside the check.
        QCOMPARE(u->state, Updater::Checking);
        if (later)
            press(card->secondary);
        service.release();
        // Both passing states are waited out, so the value compared next is where the updater
        // comes to rest.
        QTRY_VERIFY_WITH_TIMEOUT(u->state != Updater::Checking && u->state != Updater::Downloading, 10000);
        QCOMPARE(int(u->state), state);
        // The state alone would not show a download begun and dropped, so the requests for the
        // package are counted too.
        QCOMPARE(service.requests("GET", kPackagePath).size(), state == int(Updater::Ready) ? 1 : 0);
        if (state == int(Updater::Ready))
            QCOMPARE(readFile(u->zipPath()), bytes);
        // The remembered press is used up or dropped in each row; left set, it would let some
        // later check start a download nobody asked for.
        QVERIFY(!u->downloadAfterCheck);
    }

    // "Скрыть" leaves the download running; "Отменить" stops it with the
    // part file kept; "Повторить" after a broken download resumes it.
    void cardDownloadActions()
    {
        const int size = 3 * 1024 * 1024;
        const qint64 first = 1024 * 1024;
        // The service sends 1 MiB of the 3 and then goes quiet with the connection open, so the
        // download stands still while the card is closed and opened.
        const QByteArray bytes = offerPackage(size, QStringLiteral("stall"), first);
        QPointer<UpdateWindow> card = UpdateWindow::open(window);
        press(card->primary);
        QCOMPARE(u->state, Updater::Downloading);
        QTRY_COMPARE_WITH_TIMEOUT(u->received, first, 10000);
        QCOMPARE(card->primary->text(), QStringLiteral("Скрыть"));
        press(card->primary);
        // The card may be deleted later, from the event loop; the QPointer turns null when that
        // happens.
        QTRY_VERIFY(!card);
        QCOMPARE(u->state, Updater::Downloading);
        // The live reply shows that the transfer itself goes on, beyond what the state says.
        QVERIFY(u->reply);
        QCOMPARE(bar->title(), QStringLiteral("Загрузка обновления · 33 %"));

        card = UpdateWindow::open(window);
        QCOMPARE(card->secondary->text(), QStringLiteral("Отменить"));
        press(card->secondary);
        QTRY_COMPARE(u->state, Updater::Available);
        QVERIFY(card);
        QCOMPARE(card->primary->text(), QStringLiteral("Обновить"));
        // Cancelling keeps exactly the 1048576 bytes received, and the card stays open to start
        // again.
        QCOMPARE(QFileInfo(u->partPath()).size(), first);

        // The next attempt breaks off further on, then the retry resumes.
        servePackage(service, work.filePath(QStringLiteral("package.bin")), QStringLiteral("close"), first);
        press(card->primary);
        QTRY_COMPARE_WITH_TIMEOUT(u->state, Updater::Failed, 10000);
        QCOMPARE(card->primary->text(), QStringLiteral("Повторить"));
        QCOMPARE(bar->title(), QStringLiteral("Обновление не скачалось"));
        const qint64 kept = QFileInfo(u->partPath()).size();
        // The second attempt resumes at 1 MiB and gets another 1 MiB before the connection closes.
        // The limit given to servePackage() thus counts from the start of the answer, not of the
        // file.
        QCOMPARE(kept, 2 * first);
        servePackage(service, work.filePath(QStringLiteral("package.bin")));
        // The two earlier attempts asked for the same path, so the log is emptied to count the
        // retry alone.
        service.clearLog();
        press(card->primary);
        QTRY_COMPARE_WITH_TIMEOUT(u->state, Updater::Ready, 10000);
        const auto asked = service.requests("GET", kPackagePath);
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.first().header("Range"), "bytes=" + QByteArray::number(kept) + '-');
        // The file is joined from three transfers; equal bytes show that each was added at the
        // right offset.
        QCOMPARE(readFile(u->zipPath()), bytes);
        QCOMPARE(card->primary->text(), QStringLiteral("Перезапустить и обновить"));
        QCOMPARE(card->progress->value(), 100);
    }

    // The install of a Debian package whose authorisation the user
    // dismisses: buttons are off while it runs, and it ends back in Ready.
    void dismissedAuthorisation()
    {
        const QByteArray deb = buildDeb(work.path(), QStringLiteral("tarvelo"), QStringLiteral("1.0.13"));
        QVERIFY(!deb.isEmpty());
        const QString file = work.filePath(QStringLiteral("package.deb"));
        QVERIFY(writeFile(file, deb));
        // The same path goes to the service here and to offerFor() below; the two have to agree
        // for the download to find the package.
        servePackage(service, file, QStringLiteral("range"), -1, kDebPath);
        // Without APPIMAGE, and with the platform paths below, the install goes through pkexec
        // instead of replacing an AppImage.
        qunsetenv("APPIMAGE");
        platform.folder = QStringLiteral("/opt/tarvelo");
        platform.pkexec = kStandIn;
        platform.program = QStringLiteral("/bin/true");
        const QString hold = work.filePath(QStringLiteral("installer.hold"));
        QVERIFY(writeFile(hold, "wait"));
        qputenv("STANDIN_RECORD", work.filePath(QStringLiteral("installer.record")).toUtf8());
        qputenv("STANDIN_HOLD", hold.toUtf8());
        // pkexec exits with 126 when the user dismisses its authorisation dialog.
        qputenv("STANDIN_EXIT", "126");
        const auto restore = qScopeGuard([this] {
            qputenv("APPIMAGE", appImage.toUtf8());
            platform.folder.clear();
            platform.pkexec.clear();
            platform.program.clear();
            qunsetenv("STANDIN_HOLD");
            qunsetenv("STANDIN_EXIT");
        });

        QDir(Updater::dir()).removeRecursively();
        put(Updater::Available, offerFor(service, deb, kDebPath));
        QPointer<UpdateWindow> card = UpdateWindow::open(window);
        press(card->primary);
        QTRY_COMPARE_WITH_TIMEOUT(u->state, Updater::Ready, 10000);
        QCOMPARE(card->primary->text(), QStringLiteral("Перезапустить и обновить"));
        QSignalSpy quit(u, &Updater::quitRequested);
        press(card->primary);
        QVERIFY(u->installing);
        QVERIFY(!card->primary->isEnabled());
        // The bar's pill is off as well: a press neither installs again nor opens a card.
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionBox().center());
        // The one card is the one opened above.
        QCOMPARE(cards().size(), 1);
        QVERIFY(QFile::remove(hold));
        QTRY_VERIFY_WITH_TIMEOUT(!u->installing, 20000);
        // Ready and not Failed: a dismissal is no error, and the downloaded package can be
        // installed by pressing again.
        QCOMPARE(u->state, Updater::Ready);
        QVERIFY(card);
        QCOMPARE(card->primary->text(), QStringLiteral("Перезапустить и обновить"));
        QVERIFY(card->primary->isEnabled());
        QCOMPARE(quit.size(), 0);
        QCOMPARE(readFile(work.filePath(QStringLiteral("installer.record"))).count("args: "), 1);
    }

    // Pictures of the bar and the card in the states a user meets.
    void shots_data() { addThemeRows(); }

    void shots()
    {
        QFETCH(QString, mode);
        Theme::get()->setMode(mode);
        // The theme is shared by the whole program, so the dark one returns even after a failed
        // check.
        const auto restore = qScopeGuard([] { Theme::get()->setMode(QStringLiteral("dark")); });
        const qint64 hundred = 100 * kMiB;
        Updater::Offer offer = offerOf(QStringLiteral("1.0.13"), hundred);
        offer.notes = longNotes();
        // The required offer has no notes, so its pictures show the short default sentence, while
        // the others show the long scrolling list.
        Updater::Offer required = offer;
        required.required = true;
        required.notes.clear();
        // The rows point to the two offers above, which live until the end of the method.
        const struct {
            const char *name;
            Updater::State state;
            const Updater::Offer *offer;
            qint64 received, total;
            int hover;
        } rows[] = {
            {"available", Updater::Available, &offer, 0, 0, 0},
            {"downloading", Updater::Downloading, &offer, 5242880, hundred, 0},
            {"ready", Updater::Ready, &offer, hundred, hundred, 0},
            {"failed", Updater::Failed, &offer, 0, 0, 0},
            {"pill-hovered", Updater::Ready, &offer, hundred, hundred, 1},
            {"close-hovered", Updater::Available, &offer, 0, 0, 2},
            {"required", Updater::Available, &required, 0, 0, 0},
            {"required-downloading", Updater::Downloading, &required, 5242880, hundred, 0},
        };
        for (const auto &row : rows) {
            put(row.state, *row.offer, row.received, row.total);
            u->error = QStringLiteral("Загрузка прервалась — нажмите «Обновить», чтобы продолжить");
            emit u->changed();
            // Set directly, with the same values as in barHover, so no mouse has to be moved for
            // the picture.
            bar->hover = row.hover;
            // In the dark mode the row "ready" gives "bar-dark-ready" and "card-dark-ready".
            const QString name = mode + QLatin1Char('-') + QLatin1String(row.name);
            QVERIFY(!shot(bar, QStringLiteral("bar-") + name).isEmpty());
            // Hovering changes only the bar, and the card in these states is already pictured by
            // other rows.
            if (row.hover)
                continue;
            UpdateWindow::open(window);
            QVERIFY(!shot(window, QStringLiteral("card-") + name).isEmpty());
            // Without this the next picture would show two cards, one over the other.
            closeCards();
        }
        bar->hover = 0;
    }
};

TARV_GUI_TEST_MAIN(UpdateViewsTest)
#include "test_update_views.moc"
