// The gift sheet over a plain window against the test service: the grid's
// geometry through clicks and paint, the sheet's requests and answers, and
// the custom picture gift as the service receives it.

#include "attach/AttachWindows.h"
#include "core/Api.h"
#include "core/Session.h"
#include "core/Store.h"
#include "look/Theme.h"
#include "media/Images.h"
#include "service/FormReader.h"
#include "service/TestService.h"
#include "settings/SettingsWindow.h"
#include "support/DialogAnswerer.h"
#include "support/GuiFixture.h"
#include "support/ServiceLogin.h"
#include "support/Shot.h"
#include "support/ThemeRows.h"

#include "Sheets.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QtTest>

namespace {

const QString kChat = QStringLiteral("d-anna");
// The usual recipient; some rows pass an empty one instead to check that it is sent as such.
const QString kAnna = QStringLiteral("u-anna");
const QString kTerms = QStringLiteral("/api/creator/terms");
const QString kCoins = QStringLiteral("/api/coins");
const QString kGifts = QStringLiteral("/api/gifts");
const QString kSend = QStringLiteral("/api/gifts/send");
const QString kCustom = QStringLiteral("/api/gifts/send-custom");
// The fixture gives the signed-in user 340 coins. The balances checked later follow from it: 315
// after a rose for 25, 140 after a custom gift for 200.
const QString kBalanceLine = QStringLiteral(
    "У вас 340 🪙 — подарок появится в чате и в профиле получателя");

// The catalogue of the fixture in order, and the pictures the test serves.
const QStringList kTitles{"Роза", "Торт", "Мишка", QString(), "Кольцо", "Кубок", "Луна"};
// The rose's exact colour, kept by name because tilesAtTheirLimit() looks for it in the painted
// grid, both plain and dimmed.
const QColor kRose(220, 40, 90);

// Encodes in memory. The buffer writes straight into bytes, so they are complete once save()
// returns.
QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// One flat colour makes any point inside the picture as good as another for a pixel check, however
// the grid scales it.
QByteArray square(const QColor &c, const char *format = "PNG")
{
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(c);
    return encoded(image, format);
}

// A wheel turn of the given angle over the widget's middle.
void wheel(QWidget *w, int angle)
{
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    // Only the angle is filled in, and 120 is one notch of an ordinary wheel; a negative angle
    // scrolls down. sendEvent() delivers at once, so the grid has scrolled when this returns.
    QWheelEvent e(
        at, w->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
}

void hover(QWidget *w, const QPointF &at)
{
    // Sent straight to the widget with no button down, so the result does not depend on where the
    // real pointer is.
    QMouseEvent e(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// The pick question as the sheet words it.
QString asked(const QString &title, int price)
{
    // A gift without a title is asked about as "подарок", which is the case for index 3 of the
    // catalogue.
    return QStringLiteral("Подарить «%1» за %2 монет?")
        .arg(title.isEmpty() ? QStringLiteral("подарок") : title)
        .arg(price);
}

// Allows each channel to differ by the tolerance, for rounding in scaling and blending: with 3,
// red 217 still matches 220 and 216 does not. Alpha is not compared.
bool near(const QColor &a, const QColor &b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace

// The signed-in service lasts for the whole run; its data, the window and the dialog answerer are
// renewed in init(). Answers must be queued before the click that brings up a dialog, because the
// click returns only after the dialogs it opened are closed.
class TestGiftSheet : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void clicksPickByCell_data();
    void clicksPickByCell();
    void tilesAtTheirLimit();
    void openingInAnyReplyOrder_data();
    void openingInAnyReplyOrder();
    void headerAndEmptyText_data();
    void headerAndEmptyText();
    void customPrice_data();
    void customPrice();
    void pickAsksAndSends_data();
    void pickAsksAndSends();
    void sendOutcomes_data();
    void sendOutcomes();
    void customGiftAsReceived_data();
    void customGiftAsReceived();
    void customExpiredTokenIsNotRenewed();
    void customOutcomes_data();
    void customOutcomes();
    void customUnreadableFileDoesNothing();
    void screenshots_data();
    void screenshots();

private:
    ModalCard *open(const QString &recipient = kAnna);
    void loadedGrid(ModalCard *sheet, QWidget *&grid);
    void priced(ModalCard *sheet, QPushButton *&custom);
    void clickGift(QWidget *grid, int index);
    QString picture(const QString &name, const QByteArray &bytes);
    // Copies of the dialogs answered so far in this test, in order, or an empty list when there is
    // no answerer.
    QList<DialogAnswerer::Seen> seen() const { return answers ? answers->seen() : QList<DialogAnswerer::Seen>(); }

    TestService service;
    QWidget *window = nullptr;
    // The sheet is asked for on behalf of this child, yet the tests look for it over the top-level
    // window.
    QWidget *inner = nullptr;
    DialogAnswerer *answers = nullptr;
    // Holds the pictures made by picture(); the folder and its contents are removed with the test
    // object.
    QTemporaryDir files;
};

void TestGiftSheet::initTestCase()
{
    // These data serve the sign-in; init() loads the gift fixture over them before each test.
    QVERIFY(service.loadFixtures(QStringLiteral(TARV_SOURCE_DIR "/tests/service/fixtures/contacts.json")));
    QVERIFY(ServiceLogin::startSignedIn(service, QStringLiteral("u-me")));
    // The pictures are put once for the whole run, as init() reloads only the data. There are six
    // for seven gifts, because the bear uses the rose's.
    service.putFile(QStringLiteral("/media/gifts/rose.png"), square(kRose), "image/png");
    service.putFile(QStringLiteral("/media/gifts/cake.png"), square(QColor(240, 190, 80)), "image/png");
    service.putFile(QStringLiteral("/media/gifts/star.png"), square(QColor(250, 220, 40)), "image/png");
    service.putFile(QStringLiteral("/media/gifts/ring.png"), square(QColor(80, 200, 230)), "image/png");
    service.putFile(QStringLiteral("/media/gifts/cup.png"), square(QColor(200, 160, 40)), "image/png");
    service.putFile(QStringLiteral("/media/gifts/moon.png"), square(QColor(90, 90, 200)), "image/png");
    QVERIFY(files.isValid());
}

void TestGiftSheet::init()
{
    // The pixel checks compare with the theme's colours, so each test starts from the same mode
    // whatever ran before.
    Theme::get()->setMode(QStringLiteral("light"));
    // Loading the fixture again brings back the coins and the gift counts that an earlier test
    // spent.
    QVERIFY(service.loadFixtures(QStringLiteral(TARV_SOURCE_DIR "/tests/service/fixtures/gifts.json")));
    // Custom gifts left by an earlier test would spoil the count of one in customGiftAsReceived().
    service.data().remove(QStringLiteral("customGifts"));
    window = new QWidget;
    window->resize(1000, 800);
    inner = new QWidget(window);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    answers = new DialogAnswerer(window);
    // A question no test prepared for is closed and noted as an error, which cleanup() reports;
    // left open, it would block the run.
    answers->setCloseUnexpected(true);
    service.clearLog();
    service.clearFaults();
}

void TestGiftSheet::cleanup()
{
    // The pointer is null when init() failed before it made the answerer.
    if (answers)
        QVERIFY2(answers->errors().isEmpty(), qPrintable(answers->errors().join(QLatin1Char('\n'))));
    // Only the window is deleted by hand. The answerer was created on it, so both pointers are
    // dropped together and the next init() makes new ones.
    delete window;
    window = nullptr;
    answers = nullptr;
    service.clearFaults();
    // Lets out replies a failed test still held and waits for them, so that they do not land in
    // the next test.
    service.release();
    ServiceLogin::settle();
}

ModalCard *TestGiftSheet::open(const QString &recipient)
{
    // Goes through the same entry point as the program, with inner as the asking widget, then
    // finds the sheet over the whole window.
    attach::giveGift(inner, kChat, recipient);
    return openSheet(window);
}

// The sheet's grid, handed out once the catalogue and the balance are in.
void TestGiftSheet::loadedGrid(ModalCard *sheet, QWidget *&grid)
{
    // Cleared first and set last. A failed check returns from this helper but not from its caller,
    // so callers test the grid again before they use it.
    grid = nullptr;
    auto *found = sheet ? sheet->findChild<QWidget *>(QStringLiteral("giftGrid")) : nullptr;
    QVERIFY(found);
    // The grid paints its texts itself; its accessible name repeats the header and its accessible
    // description the text in the middle, which lets the tests read both.
    QTRY_COMPARE_WITH_TIMEOUT(found->accessibleName(), kBalanceLine, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(found->accessibleDescription().isEmpty(), 10000); // a full grid shows no text
    grid = found;
}

// The custom-gift button once it shows the service's fee of 200.
void TestGiftSheet::priced(ModalCard *sheet, QPushButton *&custom)
{
    // Follows the same pattern as loadedGrid(): the result stays null unless the wait succeeds,
    // and the caller has to check it.
    custom = nullptr;
    QVERIFY(sheet);
    QTRY_VERIFY_WITH_TIMEOUT(
        buttonFor(sheet, QStringLiteral("Свой подарок — картинкой за 200 🪙")), 10000);
    custom = buttonFor(sheet, QStringLiteral("Свой подарок — картинкой за 200 🪙"));
}

// A click in the middle of gift index's cell, scrolled to the top, in a
// 460 px wide grid: pitch 142.67, rows 166.67 apart from y 40.
void TestGiftSheet::clickGift(QWidget *grid, int index)
{
    const double pitch = (460.0 - 32.0) / 3.0;
    // For index 5 the column is 2 and the row 1, so x = 16 + 2.5 x 142.67 = 372.67 and y = 40 +
    // 166.67 + 83.33 = 290.
    const QPointF at(16 + (index % 3 + 0.5) * pitch, 40 + (index / 3) * (pitch + 24) + (pitch + 24) / 2);
    QTest::mouseClick(grid, Qt::LeftButton, Qt::NoModifier, at.toPoint());
}

QString TestGiftSheet::picture(const QString &name, const QByteArray &bytes)
{
    const QString path = QDir(files.path()).filePath(name);
    QFile f(path);
    // A short write counts as a failure as well, and the caller gets an empty path. The file is
    // closed on return, so its bytes are on disk before anyone opens the path.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return QString();
    return path;
}

void TestGiftSheet::clicksPickByCell_data()
{
    // The grid is 460 x 400: pitch p = 142.67, cells p x (p + 24) from
    // x 16 and y 40, tiles 4 px inside. Seven gifts make three rows, so the
    // scroll ends at 3 x (p + 24) + 40 - 400 = 140.
    QTest::addColumn<QList<int>>("turns"); // wheel angles, in order
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<int>("picked"); // -1: nothing
    QTest::newRow("a tile's middle") << QList<int>{} << QPoint(80, 120) << 0;
    // The tile itself starts at x 20, but the whole cell from x 16 takes the click.
    QTest::newRow("the margin left of a tile") << QList<int>{} << QPoint(17, 120) << 0;
    QTest::newRow("left of the columns") << QList<int>{} << QPoint(15, 120) << -1;
    // The second column begins at 16 + 142.67 = 158.67, so x 160 is already in it, though still
    // outside its tile.
    QTest::newRow("the margin of the second column") << QList<int>{} << QPoint(160, 120) << 1;
    // The first row ends at y 40 + 166.67 = 206.67. This point at 205 and the next one at 208 lie
    // on either side of that line.
    QTest::newRow("the bottom margin of the first row") << QList<int>{} << QPoint(80, 205) << 0;
    QTest::newRow("the second row's top margin") << QList<int>{} << QPoint(80, 208) << 3;
    QTest::newRow("the header band, not scrolled") << QList<int>{} << QPoint(80, 20) << -1;
    // x 370 falls in the third column, which is the bear, already given as often as allowed.
    QTest::newRow("a gift at its limit") << QList<int>{} << QPoint(370, 120) << -1;
    // With 80 px scrolled, 126 stands for 206, just above the row line at 206.67, and 128 in the
    // next row of data for 208, just below it.
    QTest::newRow("a notch scrolls 80 px: first row") << QList<int>{-120} << QPoint(80, 126) << 0;
    QTest::newRow("a notch scrolls 80 px: second row") << QList<int>{-120} << QPoint(80, 128) << 3;
    // The band at the top blocks clicks only because no cell lies there at first. Scrolled by 80,
    // y 20 stands for 100, inside the first row.
    QTest::newRow("the header band over a scrolled cell") << QList<int>{-120} << QPoint(80, 20) << 0;
    // Stopped at 140, y 220 stands for 360, in the second row. An unlimited 160 would make it 380
    // and pick the third row instead.
    QTest::newRow("two notches stop at 140") << QList<int>{-120, -120} << QPoint(80, 220) << 3;
    // 236 + 140 = 376 is just past 373.33, where the third row starts, so its first gift, index 6,
    // is picked.
    QTest::newRow("the last row at the end") << QList<int>{-1200} << QPoint(80, 236) << 6;
    // This is the cell of index 8, and the catalogue ends at index 6.
    QTest::newRow("past the last gift") << QList<int>{-1200} << QPoint(370, 300) << -1;
    // The upward turn is far longer than the way back. Without a stop at 0 the click would land
    // above the first row and pick nothing.
    QTest::newRow("back up, stopped at 0") << QList<int>{-1200, 2400} << QPoint(80, 45) << 0;
    QTest::newRow("a notch up at the top") << QList<int>{120} << QPoint(80, 45) << 0;
}

void TestGiftSheet::clicksPickByCell()
{
    QFETCH(QList<int>, turns);
    QFETCH(QPoint, at);
    QFETCH(int, picked);
    ModalCard *sheet = open();
    QWidget *grid = nullptr;
    loadedGrid(sheet, grid);
    QVERIFY(grid);
    // The fixed height makes the scroll range the one worked out in the data. Activating the
    // layout applies it at once instead of on a later event.
    grid->setFixedHeight(400);
    sheet->card->layout()->activate();
    QCOMPARE(grid->size(), QSize(460, 400));
    for (int angle : turns)
        wheel(grid, angle);
    // The answer is queued before the click, because the question blocks inside it until it is
    // answered.
    if (picked >= 0)
        answers->press(QMessageBox::No);
    QTest::mouseClick(grid, Qt::LeftButton, Qt::NoModifier, at);
    if (picked < 0) {
        QVERIFY(seen().isEmpty()); // an unexpected question would be closed and recorded
        return;
    }
    QCOMPARE(seen().size(), 1);
    // The prices stand in the same order as kTitles, so one index serves both.
    static const QList<int> prices{25, 60, 120, 40, 500, 90, 75};
    QCOMPARE(seen().first().text, asked(kTitles.at(picked), prices.at(picked)));
    ServiceLogin::settle();
    QVERIFY(service.requests("POST", kSend).isEmpty()); // "No" sends nothing
}

void TestGiftSheet::tilesAtTheirLimit()
{
    // Roses and the bear share one picture; the bear was given once of once.
    ModalCard *sheet = open();
    QWidget *grid = nullptr;
    loadedGrid(sheet, grid);
    QVERIFY(grid);
    // Until the picture is in the cache the tiles are painted without it, and the colour checks
    // below would fail.
    QTRY_VERIFY_WITH_TIMEOUT(!Images::get()->image(QStringLiteral("/media/gifts/rose.png")).isNull(), 10000);
    const Theme *t = Theme::get();
    // Grabs the window afresh for each pixel, so a check repeated by QTRY sees the latest paint.
    // Points are given in the grid's coordinates.
    const auto pixel
        = [&](const QPointF &at) { return window->grab().toImage().pixelColor(grid->mapTo(window, at.toPoint())); };
    // Tiles start at x 20 (rose) and 305.33 (bear), y 44; pictures fit
    // 110.67 px squares from (tile x + 12, 52); pills lie 30 px above a
    // tile's bottom (202.67).
    const QPointF roseTile(26, 104), bearTile(311, 104);
    const QPointF rosePicture(87, 107), bearPicture(373, 107);
    const QPointF rosePill(36, 184), bearPill(322, 184);

    QVERIFY(near(pixel(roseTile), t->panelHover));
    QVERIFY(near(pixel(bearTile), t->panelHover));
    QVERIFY(near(pixel(rosePicture), kRose));
    const QColor base = t->panelHover;
    // The bear's picture is painted at 0.4 opacity over the tile, so each channel is 0.4 of the
    // picture plus 0.6 of the tile. For red that is 88 plus 0.6 of the tile's red.
    const QColor dimmed(qRound(0.4 * kRose.red() + 0.6 * base.red()), qRound(0.4 * kRose.green() + 0.6 * base.green()),
        qRound(0.4 * kRose.blue() + 0.6 * base.blue()));
    QVERIFY2(near(pixel(bearPicture), dimmed), qPrintable(pixel(bearPicture).name()));
    // The price pill tells the two apart as well: accent colour while the gift is on offer, plain
    // panel colour at its limit.
    QVERIFY(near(pixel(rosePill), t->accent));
    QVERIFY(near(pixel(bearPill), t->panel));
    // The picture ends at the square's edge: 110.67 px from x 32.
    QVERIFY(near(pixel(QPointF(141, 107)), kRose));
    QVERIFY(near(pixel(QPointF(144, 107)), t->panelHover));

    hover(grid, roseTile);
    // Hovering lights the rose's tile; the check is repeated because the new colour need not be
    // there at once.
    QTRY_VERIFY(!near(pixel(roseTile), t->panelHover));
    hover(grid, bearTile);
    // Waits for the rose to lose its light first, which shows that the grid has handled the move
    // before the bear's tile is checked.
    QTRY_VERIFY(near(pixel(roseTile), t->panelHover));
    QVERIFY(near(pixel(bearTile), t->panelHover)); // no light under the pointer

    // A gift at its limit does not even ask. With no answer queued, a question here would also be
    // reported by cleanup().
    QTest::mouseClick(grid, Qt::LeftButton, Qt::NoModifier, bearTile.toPoint());
    QVERIFY(seen().isEmpty());
    // The cup was given once of three: still on offer.
    answers->press(QMessageBox::No);
    // The index leads to the second row's third cell. Being asked about the cup shows that a
    // started count alone does not block a gift.
    clickGift(grid, 5);
    QCOMPARE(seen().size(), 1);
    QCOMPARE(seen().first().text, asked(QStringLiteral("Кубок"), 90));
}

void TestGiftSheet::openingInAnyReplyOrder_data()
{
    QTest::addColumn<QStringList>("order");
    QTest::newRow("terms, coins, gifts") << QStringList{kTerms, kCoins, kGifts};
    QTest::newRow("gifts, coins, terms") << QStringList{kGifts, kCoins, kTerms};
    QTest::newRow("coins, gifts, terms") << QStringList{kCoins, kGifts, kTerms};
    QTest::newRow("gifts, terms, coins") << QStringList{kGifts, kTerms, kCoins};
}

void TestGiftSheet::openingInAnyReplyOrder()
{
    QFETCH(QStringList, order);
    // Each path is held once, so that the test alone decides the order in which the answers
    // arrive.
    for (const QString &path : {kTerms, kCoins, kGifts})
        service.hold("GET", path, 1);
    ModalCard *sheet = open();
    // All three waiting at the same time shows that no request depends on another's answer.
    QTRY_COMPARE(service.held(), 3);
    QStringList sent;
    for (const TestService::Request &r : service.log())
        sent << QString::fromUtf8(r.path);
    // The sending order is fixed, whatever order the replies come in.
    QCOMPARE(sent, (QStringList{kTerms, kCoins, kGifts}));

    auto *grid = sheet->findChild<QWidget *>(QStringLiteral("giftGrid"));
    QPushButton *custom = nullptr;
    // Found by the start of its text, because the price is added only when the terms arrive.
    for (QPushButton *b : sheet->findChildren<QPushButton *>()) {
        if (b->text().startsWith(QStringLiteral("Свой подарок")))
            custom = b;
    }
    QVERIFY(custom);
    QCOMPARE(custom->text(), QStringLiteral("Свой подарок — картинкой"));
    // Before any answer, the header and the middle of the grid both say that they are loading.
    QCOMPARE(grid->accessibleName(), QStringLiteral("Загружаем…"));
    QCOMPARE(grid->accessibleDescription(), QStringLiteral("Загружаем…"));

    bool coins = false;
    bool gifts = false;
    // Releases one answer at a time and waits for its own effect, then checks that the other texts
    // have not moved. With gifts first, the middle clears while the header still says it is
    // loading.
    for (const QString &path : order) {
        service.release(path);
        if (path == kTerms)
            QTRY_COMPARE(
                custom->text(), QStringLiteral("Свой подарок — картинкой за 200 🪙"));
        // Remembers which answers are in, since an earlier one has to keep its effect through the
        // later steps.
        coins = coins || path == kCoins;
        gifts = gifts || path == kGifts;
        if (path == kCoins)
            QTRY_COMPARE(grid->accessibleName(), kBalanceLine);
        if (path == kGifts)
            QTRY_VERIFY(grid->accessibleDescription().isEmpty());
        // The header never shows the list's own texts.
        QCOMPARE(grid->accessibleName(), coins ? kBalanceLine : QStringLiteral("Загружаем…"));
        QCOMPARE(grid->accessibleDescription(), gifts ? QString() : QStringLiteral("Загружаем…"));
    }
}

void TestGiftSheet::headerAndEmptyText_data()
{
    QTest::addColumn<bool>("coinsFail");
    QTest::addColumn<bool>("giftsFail");
    QTest::addColumn<bool>("emptyCatalogue");
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("middle"); // empty: the grid is full
    const QString coinsDown = QStringLiteral("Монеты недоступны");
    const QString giftsDown = QStringLiteral("Каталог недоступен");
    QTest::newRow("coins fail, full grid") << true << false << false << coinsDown << QString();
    // Both texts show together: the header gives the reason the coins failed, and the middle says
    // the catalogue is empty.
    QTest::newRow("coins fail, empty catalogue")
        << true << false << true << coinsDown << QStringLiteral("Подарков пока нет");
    // A failed catalogue puts the service's message in the middle of the grid and leaves the
    // balance in the header alone.
    QTest::newRow("gifts fail") << false << true << false << kBalanceLine << giftsDown;
    QTest::newRow("empty catalogue") << false << false << true << kBalanceLine << QStringLiteral("Подарков пока нет");
}

void TestGiftSheet::headerAndEmptyText()
{
    QFETCH(bool, coinsFail);
    QFETCH(bool, giftsFail);
    QFETCH(bool, emptyCatalogue);
    QFETCH(QString, header);
    QFETCH(QString, middle);
    if (coinsFail)
        service.fail("GET", kCoins, 503, R"({"message":"Монеты недоступны"})");
    if (giftsFail)
        service.fail("GET", kGifts, 500, R"({"message":"Каталог недоступен"})");
    // An empty catalogue is a proper answer and not a fault, so it is made by changing the data.
    if (emptyCatalogue)
        service.data().insert(QStringLiteral("giftCatalogue"), QJsonArray());
    ModalCard *sheet = open();
    auto *grid = sheet->findChild<QWidget *>(QStringLiteral("giftGrid"));
    ServiceLogin::settle();
    QTRY_COMPARE(grid->accessibleName(), header);
    QCOMPARE(grid->accessibleDescription(), middle);
}

void TestGiftSheet::customPrice_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("price");
    // Status 0 injects no fault, so the service answers by itself with its fee of 200.
    QTest::newRow("the service's fee") << 0 << QByteArray() << 200;
    // A fee of 0, a missing fee and failed terms all lead to the same fallback price of 150.
    QTest::newRow("fee 0") << 200 << QByteArray(R"({"giftFee":0})") << 150;
    QTest::newRow("no fee") << 200 << QByteArray("{}") << 150;
    QTest::newRow("terms fail") << 500 << QByteArray(R"({"message":"нет"})") << 150;
}

void TestGiftSheet::customPrice()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(int, price);
    if (status)
        service.fail("GET", kTerms, status, body);
    ModalCard *sheet = open();
    QPushButton *custom = nullptr;
    const QString text = QStringLiteral("Свой подарок — картинкой за %1 🪙").arg(price);
    // The button is sought by its full text with the price, so it is not found until the terms
    // have been dealt with.
    QTRY_VERIFY((custom = buttonFor(sheet, text)));
    const QString file = picture(QStringLiteral("cat.png"), square(Qt::gray));
    // Two answers in the order the dialogs come: the path for the file dialog, then "No" to the
    // question.
    answers->type(file).press(QMessageBox::No);
    custom->click();
    // Both dialogs ran inside the click, so they can be counted straight away.
    QCOMPARE(seen().size(), 2);
    QCOMPARE(seen().at(0).title, QStringLiteral("Картинка для подарка"));
    QCOMPARE(seen().at(1).title, QStringLiteral("Свой подарок"));
    QCOMPARE(seen().at(1).text, QStringLiteral("Подарить свою картинку за %1 монет?").arg(price));
    ServiceLogin::settle();
    QVERIFY(service.requests("POST", kCustom).isEmpty());
    // Declining sends nothing and leaves the sheet open for another choice.
    QVERIFY(sheet->isVisible());
}

void TestGiftSheet::pickAsksAndSends_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("recipient");
    QTest::addColumn<bool>("yes");
    QTest::newRow("titled, yes") << 1 << kAnna << true;
    QTest::newRow("untitled, yes") << 3 << kAnna << true;
    QTest::newRow("titled, no") << 0 << kAnna << false;
    // A gift may go out without a recipient, and the field is then still sent.
    QTest::newRow("empty recipient") << 0 << QString() << true;
}

void TestGiftSheet::pickAsksAndSends()
{
    QFETCH(int, index);
    QFETCH(QString, recipient);
    QFETCH(bool, yes);
    static const QStringList ids{"g-rose", "g-cake", "g-bear", "g-star", "g-ring", "g-cup", "g-moon"};
    static const QList<int> prices{25, 60, 120, 40, 500, 90, 75};
    // A guarded pointer, because the sheet deletes itself after a successful gift.
    QPointer<ModalCard> sheet = open(recipient);
    QWidget *grid = nullptr;
    loadedGrid(sheet, grid);
    QVERIFY(grid);
    answers->press(yes ? QMessageBox::Yes : QMessageBox::No);
    clickGift(grid, index);
    QCOMPARE(seen().size(), 1);
    QCOMPARE(seen().first().title, QStringLiteral("Подарок"));
    QCOMPARE(seen().first().text, asked(kTitles.at(index), prices.at(index)));
    // After "No", settling first gives a stray request the time to show up before the log is
    // checked.
    if (!yes) {
        ServiceLogin::settle();
        QVERIFY(service.requests("POST", kSend).isEmpty());
        QVERIFY(sheet);
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(!sheet, 10000);
    const QList<TestService::Request> sent = service.requests("POST", kSend);
    QCOMPARE(sent.size(), 1);
    QCOMPARE(
        sent.first().json(), (QJsonObject{{"chatId", kChat}, {"recipientId", recipient}, {"giftId", ids.at(index)}}));
    // The empty recipient has to arrive as the string "", not as null and not left out.
    QVERIFY(sent.first().json().value("recipientId").isString());
}

void TestGiftSheet::sendOutcomes_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("status"); // 0: as the service answers
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("boxTitle"); // empty: no box, a notice
    QTest::addColumn<QString>("boxText");
    QTest::addColumn<bool>("closes");
    QTest::newRow("sent") << 0 << 0 << QByteArray() << QString() << QString() << true;
    // The ring costs 500 and the balance is 340, so the service refuses by itself and no fault is
    // injected.
    QTest::newRow("too dear") << 4 << 0 << QByteArray() << QStringLiteral("Не хватает монет")
                              << QStringLiteral("Не хватает монет: нужно 500, у вас 340") << true;
    // The no_coins mark sits inside a list in the answer, so it has to be looked for at any depth;
    // the text shown is the answer's "error".
    QTest::newRow("no_coins deep in the body")
        << 0 << 402 << QByteArray(R"({"error":"Оплата отклонена","details":["x","no_coins"]})")
        << QStringLiteral("Не хватает монет") << QStringLiteral("Оплата отклонена") << true;
    // The tags have to appear in the box as typed characters, not as bold text, and the sheet
    // stays open for another try.
    QTest::newRow("another failure, shown as written")
        << 0 << 500 << QByteArray(R"({"message":"<b>Сбой</b> подарков"})") << QStringLiteral("Подарок")
        << QStringLiteral("<b>Сбой</b> подарков") << false;
}

void TestGiftSheet::sendOutcomes()
{
    QFETCH(int, index);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, boxTitle);
    QFETCH(QString, boxText);
    QFETCH(bool, closes);
    if (status)
        service.fail("POST", kSend, status, body);
    // The record of asked pages carries over from test to test, so only its growth is compared.
    const qsizetype pagesBefore = SettingsWindow::askedPages().size();
    // Store::problem carries the notice of success too, not just failures.
    QSignalSpy problems(Store::get(), &Store::problem);
    QPointer<ModalCard> sheet = open();
    QWidget *grid = nullptr;
    loadedGrid(sheet, grid);
    QVERIFY(grid);
    answers->press(QMessageBox::Yes);
    // The second answer is queued only when a box is expected; an unexpected box would be recorded
    // as an error.
    if (!boxTitle.isEmpty())
        answers->press(QMessageBox::Ok);
    clickGift(grid, index);
    // Waits until the queued answers are used up or the sheet is gone. After that the sheet's
    // state is waited for separately, because it may close a little later than the last box.
    QTRY_VERIFY_WITH_TIMEOUT(answers->pending() == 0 || !sheet, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(bool(sheet), !closes, 10000);
    QCOMPARE(service.requests("POST", kSend).size(), 1);
    if (boxTitle.isEmpty()) {
        QCOMPARE(seen().size(), 1);
        QCOMPARE(problems.size(), 1);
        QCOMPARE(problems.first().first().toString(), QStringLiteral("Подарок отправлен"));
        // 340 coins less 25 for the rose leave 315, so the service really booked the gift.
        QCOMPARE(service.data().value("coins").toObject().value("u-me").toInt(), 315);
        QCOMPARE(service.data().value("giftsSent").toObject().value("u-me").toObject().value("g-rose").toInt(), 1);
        QCOMPARE(SettingsWindow::askedPages().size(), pagesBefore);
        return;
    }
    QCOMPARE(seen().size(), 2);
    QCOMPARE(seen().at(1).title, boxTitle);
    QCOMPARE(seen().at(1).text, boxText);
    QVERIFY(problems.isEmpty());
    // Too few coins leads on to the settings with exactly one page asked for; any other failure
    // asks for none.
    const bool toCoins = boxTitle == QStringLiteral("Не хватает монет");
    QCOMPARE(SettingsWindow::askedPages().size(), pagesBefore + (toCoins ? 1 : 0));
    if (toCoins) {
        QCOMPARE(SettingsWindow::askedPages().last(), 10);
        QVERIFY(window->findChild<SettingsWindow *>()); // over the window the sheet covered
    }
}

void TestGiftSheet::customGiftAsReceived_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("recipient");
    QTest::addColumn<QString>("sentName");
    // Both quotes and the line break each become an underscore, which gives two in a row after
    // "best".
    QTest::newRow("quotes and a line break") << QStringLiteral("my \"best\"\ncat.png") << square(Qt::darkCyan) << kAnna
                                             << QStringLiteral("my _best__cat.png");
    QTest::newRow("a tab and a carriage return")
        << QStringLiteral("a\tb\rc.png") << square(Qt::darkCyan) << kAnna << QStringLiteral("a_b_c.png");
    // The contents are JPEG under a .png name, so the declared type has to follow the bytes. The
    // Cyrillic name goes through unchanged.
    QTest::newRow("a photo named as a PNG, no recipient")
        << QStringLiteral("фото.png") << square(Qt::darkRed, "JPEG") << QString() << QStringLiteral("фото.png");
}

void TestGiftSheet::customGiftAsReceived()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, recipient);
    QFETCH(QString, sentName);
    const QString file = picture(name, bytes);
    QVERIFY(!file.isEmpty());
    QProcess probe;
    // The system's "file" tool gives the expected type independently of the program, so the test
    // needs it installed.
    probe.start(QStringLiteral("file"), {QStringLiteral("--mime-type"), QStringLiteral("-b"), file});
    QVERIFY(probe.waitForFinished(10000));
    const QByteArray type = probe.readAllStandardOutput().trimmed();
    QVERIFY(type.startsWith("image/"));

    QSignalSpy problems(Store::get(), &Store::problem);
    QPointer<ModalCard> sheet = open(recipient);
    QPushButton *custom = nullptr;
    // Waiting for the price first makes sure that the terms are in before the button is pressed.
    priced(sheet, custom);
    QVERIFY(custom);
    // The path answers the file dialog and "Yes" the question about the price.
    answers->type(file).press(QMessageBox::Yes);
    custom->click();
    QTRY_VERIFY_WITH_TIMEOUT(!sheet, 10000);
    QCOMPARE(problems.size(), 1);
    QCOMPARE(problems.first().first().toString(), QStringLiteral("Подарок отправлен"));

    const QList<TestService::Request> sent = service.requests("POST", kCustom);
    QCOMPARE(sent.size(), 1);
    QList<TestService::Upload> parts;
    // Takes the received body apart again, so the checks below see what a server would read.
    QVERIFY(form::parts(sent.first(), parts));
    QCOMPARE(parts.size(), 3);
    QCOMPARE(parts.at(0).field, QStringLiteral("chatId"));
    QCOMPARE(parts.at(0).bytes, kChat.toUtf8());
    QCOMPARE(parts.at(1).field, QStringLiteral("recipientId"));
    // An empty recipient still gets its own part, with no bytes in it.
    QCOMPARE(parts.at(1).bytes, recipient.toUtf8());
    QCOMPARE(parts.at(2).field, QStringLiteral("image"));
    QCOMPARE(parts.at(2).fileName, sentName);
    QCOMPARE(parts.at(2).contentType, type);
    // The picture arrives byte for byte, without being encoded again on the way.
    QCOMPARE(parts.at(2).bytes, bytes);
    // Each part has its two or three headers and no more: the name did not
    // start one of its own.
    QCOMPARE(parts.at(2).headers.size(), 2);
    // This upload carries the access token and the program's user agent, but no device id header.
    QVERIFY(!sent.first().hasHeader("X-Device-Id"));
    QCOMPARE(sent.first().header("Authorization"), "Bearer " + Session::get()->access.toUtf8());
    QCOMPARE(sent.first().header("User-Agent"), Api::userAgent().toUtf8());
    // The service took the fee.
    QCOMPARE(service.data().value("coins").toObject().value("u-me").toInt(), 140);
    QCOMPARE(service.data().value("customGifts").toArray().size(), 1);
}

void TestGiftSheet::customExpiredTokenIsNotRenewed()
{
    const QString file = picture(QStringLiteral("cat.png"), square(Qt::gray));
    QPointer<ModalCard> sheet = open();
    QPushButton *custom = nullptr;
    priced(sheet, custom);
    QVERIFY(custom);
    // The token expires only after the sheet has loaded, so the upload is the first call to meet
    // the refusal.
    service.expireAccessTokens();
    service.clearLog();
    // Three dialogs are expected: the file, the question, and the box that reports the failure.
    answers->type(file).press(QMessageBox::Yes).press(QMessageBox::Ok);
    custom->click();
    QTRY_COMPARE_WITH_TIMEOUT(answers->pending(), 0, 10000);
    ServiceLogin::settle();
    QStringList calls; // pictures may still load meanwhile; the REST calls count
    for (const TestService::Request &r : service.log()) {
        if (r.path.startsWith("/api/"))
            calls << QString::fromUtf8(r.method + ' ' + r.path);
    }
    QCOMPARE(calls, QStringList{QStringLiteral("POST ") + kCustom}); // no refresh, no repeat
    QCOMPARE(seen().last().title, QStringLiteral("Свой подарок"));
    QVERIFY(sheet);
    // The expired token would fail the tests that follow, so the session is renewed here.
    ServiceLogin::signIn(service, QStringLiteral("u-me"));
}

void TestGiftSheet::customOutcomes_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("boxTitle");
    QTest::addColumn<QString>("boxText");
    // No fault is injected; the balance is set to 150 against a fee of 200, and the service words
    // the refusal itself.
    QTest::newRow("the service's own answer to too few coins")
        << 0 << QByteArray() << QStringLiteral("Не хватает монет")
        << QStringLiteral("Купите монеты, чтобы подарить свою картинку: нужно 200, у вас 150");
    // The answer has no code, so its message about buying coins is all that marks it as a lack of
    // coins.
    QTest::newRow("a message to buy coins")
        << 400 << QByteArray(R"({"message":"Купите монеты, чтобы дарить"})") << QStringLiteral("Не хватает монет")
        << QStringLiteral("Купите монеты, чтобы дарить");
    // The code alone is enough too; with no message to show, the sheet uses its own wording.
    QTest::newRow("no_coins without a message")
        << 402 << QByteArray(R"({"code":"no_coins"})") << QStringLiteral("Не хватает монет")
        << QStringLiteral("Монет не хватает — пополните их в «Монетах».");
    QTest::newRow("another message") << 413 << QByteArray(R"({"message":"<i>Большая</i> картинка"})")
                                     << QStringLiteral("Свой подарок") << QStringLiteral("<i>Большая</i> картинка");
    // A body that is not JSON is not shown to the user; a general text takes its place.
    QTest::newRow("no JSON") << 502 << QByteArray("Bad gateway") << QStringLiteral("Свой подарок")
                             << QStringLiteral("Не удалось отправить подарок");
}

void TestGiftSheet::customOutcomes()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, boxTitle);
    QFETCH(QString, boxText);
    if (status)
        service.fail("POST", kCustom, status, body);
    else
        service.data().insert(QStringLiteral("coins"), QJsonObject{{"u-me", 150}});
    const qsizetype pagesBefore = SettingsWindow::askedPages().size();
    const QString file = picture(QStringLiteral("cat.png"), square(Qt::gray));
    QPointer<ModalCard> sheet = open();
    QPushButton *custom = nullptr;
    priced(sheet, custom);
    QVERIFY(custom);
    answers->type(file).press(QMessageBox::Yes).press(QMessageBox::Ok);
    custom->click();
    QTRY_COMPARE_WITH_TIMEOUT(answers->pending(), 0, 10000);
    // The file dialog, the question and the result box, in that order.
    QCOMPARE(seen().size(), 3);
    QCOMPARE(seen().at(2).title, boxTitle);
    QCOMPARE(seen().at(2).text, boxText);
    const bool toCoins = boxTitle == QStringLiteral("Не хватает монет");
    // The sheet closes when the user is sent on to buy coins, and stays for any other failure so
    // that another picture can be tried.
    QTRY_COMPARE(bool(sheet), !toCoins);
    QCOMPARE(SettingsWindow::askedPages().size(), pagesBefore + (toCoins ? 1 : 0));
    if (toCoins)
        QCOMPARE(SettingsWindow::askedPages().last(), 10);
    // A failed upload is not repeated by itself.
    QCOMPARE(service.requests("POST", kCustom).size(), 1);
}

void TestGiftSheet::customUnreadableFileDoesNothing()
{
    // The picture goes between the file dialog and the question.
    const QString file = picture(QStringLiteral("gone.png"), square(Qt::gray));
    QPointer<ModalCard> sheet = open();
    QPushButton *custom = nullptr;
    priced(sheet, custom);
    QVERIFY(custom);
    // The path is captured by value, because the connection lasts as long as the answerer, which
    // is until cleanup() and so past the end of this function.
    connect(answers, &DialogAnswerer::answered, this, [file](int index) {
        if (index == 1)
            QFile::remove(file);
    });
    answers->type(file).press(QMessageBox::Yes);
    custom->click();
    // Two dialogs and no third: a picture that can no longer be read brings up no error box.
    QCOMPARE(seen().size(), 2);
    QVERIFY(!QFile::exists(file));
    ServiceLogin::settle();
    QVERIFY(service.requests("POST", kCustom).isEmpty());
    QVERIFY(sheet && sheet->isVisible());
}

void TestGiftSheet::screenshots_data() { addThemeRows(); }

void TestGiftSheet::screenshots()
{
    QFETCH(QString, mode);
    Theme::get()->setMode(mode);
    window->resize(900, 760);
    // Holding all three answers keeps the sheet in its loading state long enough for the first
    // picture.
    for (const QString &path : {kTerms, kCoins, kGifts})
        service.hold("GET", path, 1);
    ModalCard *sheet = open();
    QTRY_COMPARE(service.held(), 3);
    QVERIFY(!shot(window, QStringLiteral("gift-loading-") + mode).isEmpty());
    // Without a path, this lets go of everything that is held.
    service.release();
    QWidget *grid = nullptr;
    loadedGrid(sheet, grid);
    QVERIFY(grid);
    // Pictures load separately from the catalogue, so they are awaited one by one before the grid
    // is photographed.
    for (const char *url : {"/media/gifts/rose.png", "/media/gifts/cake.png", "/media/gifts/star.png",
             "/media/gifts/ring.png", "/media/gifts/cup.png"})
        QTRY_VERIFY_WITH_TIMEOUT(!Images::get()->image(url).isNull(), 10000);
    QTRY_VERIFY(buttonFor(sheet, QStringLiteral("Свой подарок — картинкой за 200 🪙")));
    // x 230 lies in the second column and y 120 in the first row, so the picture shows a lit tile.
    hover(grid, QPointF(230, 120)); // over the cake
    QVERIFY(!shot(window, QStringLiteral("gift-grid-") + mode).isEmpty());
    // Ten notches go past the end of the list, so the grid stops at its last row for the final
    // picture.
    wheel(grid, -1200);
    QVERIFY(!shot(window, QStringLiteral("gift-grid-end-") + mode).isEmpty());
}

TARV_GUI_TEST_MAIN(TestGiftSheet)
#include "test_giftsheet.moc"
