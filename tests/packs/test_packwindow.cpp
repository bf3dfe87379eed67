// The pack catalogue sheet against the test service: its texts, what each
// button does as the service's log and the settings card show it, the busy
// state, notes, list replies, the card's size and scrolling, and pictures of
// both pages in both themes.
#include <QtTest>

#include "PackFixture.h"
#include "core/Store.h"
#include "look/Theme.h"
#include "media/Images.h"
#include "settings/SettingsWindow.h"
#include "stickers/EmojiPanel.h"
#include "stickers/PackWindow.h"
#include "support/DialogAnswerer.h"
#include "support/GuiFixture.h"
#include "support/ServiceLogin.h"
#include "support/Shot.h"
#include "support/ThemeRows.h"

#include <QPointer>
#include <QTimer>
#include <QWheelEvent>

namespace {

using Body = PackWindow::Body;

// The service files packs and coins under this id, so it must be the one that signs in.
const QString kMe = QStringLiteral("u-me");

// A pack that never reaches the service, for texts, labels and sizes. Its stickers have ids but no
// picture address, so there is nothing to load.
StickerPack packOf(int items, bool emoji)
{
    StickerPack p;
    p.id = QStringLiteral("p");
    p.name = QStringLiteral("Набор");
    p.isEmoji = emoji;
    for (int i = 0; i < items; ++i)
        p.stickers.append(StickerPack::Item{QStringLiteral("i%1").arg(i), QString(), QString()});
    return p;
}

// Sends the event straight to the widget, so the new scroll position can be read as soon as this
// returns. dy is in Qt's angle units, 120 to a notch, and a negative value scrolls down.
void wheel(QWidget *w, int dy)
{
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, dy), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
        false);
    QApplication::sendEvent(w, &e);
}

void press(QWidget *w, const QPointF &at) { QTest::mouseClick(w, Qt::LeftButton, {}, at.toPoint()); }

} // namespace

class PackWindowTest : public QObject {
    Q_OBJECT

    TestService service;
    // Declared after the service, so it is destroyed first and takes any sheets left in it along
    // while the service still exists.
    QWidget host;

    // Makes stickers numbered from 1 and puts their pictures on the service, each showing its
    // number. Packs need prefixes of their own, because the prefix alone keeps ids and addresses
    // apart.
    QJsonArray items(const QString &prefix, int count, const QString &tag = QStringLiteral("🐱"))
    {
        QJsonArray out;
        const QList<QColor> colours{QColor("#e8594f"), QColor("#f2a93b"), QColor("#4fb06d"), QColor("#3f8ee8"),
            QColor("#9a5fe0"), QColor("#e85fa8")};
        for (int i = 1; i <= count; ++i) {
            const QString id = QStringLiteral("%1-%2").arg(prefix).arg(i);
            const QString url = QStringLiteral("/media/%1.png").arg(id);
            // The remainder wraps around the six colours: with "sp", sticker 1 gets index 3 and
            // sticker 4 gets index 0.
            packfix::putStill(service, url, colours.at((i + prefix.size()) % colours.size()), QString::number(i));
            out.append(packfix::item(id, url, tag));
        }
        return out;
    }

    void seed(int coins = 340)
    {
        using packfix::pack;
        // One pack for each case: in the panel, free to add, without stickers, for VIP with no
        // price, for 50 coins, and one of 40 stickers. The empty one is there to be left out by
        // the sheet, so the catalogue has five rows.
        const QJsonArray stickers{pack("s-panel", "Котики", items("sp", 12)),
            pack("s-free", "Новые друзья", items("sf", 5), {{"inPanel", false}, {"author", "null"}}),
            pack("s-empty", "Пустой", QJsonArray()),
            pack("s-vip", "Золотая коллекция", items("sv", 3), {{"locked", true}, {"vipOnly", true}, {"price", 0}}),
            pack("s-coin", "Зимние истории", items("sc", 7), {{"locked", true}, {"price", 50}}),
            pack("s-big", "Большой набор", items("sb", 40), {{"inPanel", false}})};
        // Twelve packs make the emoji list taller than the sheet, which scrolling() needs; the
        // five rows of stickers fit. They hold from 2 to 13 items.
        QJsonArray emoji;
        for (int i = 1; i <= 12; ++i)
            emoji.append(pack(QStringLiteral("e-%1").arg(i), QStringLiteral("Смайлики %1").arg(i),
                items(QStringLiteral("e%1").arg(i), i + 1, QStringLiteral("😀"))));
        service.seed(QJsonObject{
            {QStringLiteral("stickerPacks"),
                QJsonObject{{kMe, QJsonObject{{QStringLiteral("emoji"), emoji}, {QStringLiteral("stickers"), stickers}}}}},
            {QStringLiteral("coins"), QJsonObject{{kMe, coins}}}});
    }

    // Counts since the last clearLog(). A star in the path stands for one segment, such as a
    // pack's id.
    int count(const QByteArray &method, const QString &path) const { return int(service.requests(method, path).size()); }

    // A catalogue whose list has arrived, laid out.
    PackWindow *catalog(bool emoji)
    {
        PackWindow *sheet = PackWindow::showCatalog(&host, emoji);
        // The layout would otherwise run later from the event loop, and the tests take row and
        // button places from the body's size at once.
        sheet->card->layout()->activate();
        // The macro contains a bare return, which would not compile in a function that returns a
        // pointer, so it sits in a lambda. After a timeout the failure is recorded and the sheet
        // is returned all the same.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(sheet->page->loaded, 10000); }();
        return sheet;
    }

    // The index is also the row number that rowRect() and rowButton() take. It is looked up afresh
    // for each press, as a reload replaces the list.
    static int rowOf(const Body *b, const QString &id)
    {
        for (int i = 0; i < b->packs.size(); ++i) {
            if (b->packs.at(i).id == id)
                return i;
        }
        return -1;
    }

    // Returns a copy, which does not follow later reloads: call it again to see the new state. An
    // id that is not listed gives a default pack, not an error.
    static StickerPack listed(const Body *b, const QString &id)
    {
        const int i = rowOf(b, id);
        return i < 0 ? StickerPack() : b->packs.at(i);
    }

    // Needs at least one sticker in each listed pack, which holds because the sheet leaves empty
    // packs out. On a pack's page the second loop waits for its stickers too.
    void waitCovers(const Body *b)
    {
        for (const StickerPack &p : b->packs)
            QTRY_VERIFY_WITH_TIMEOUT(!Images::get()->image(p.stickers.first().imageUrl).isNull(), 10000);
        for (const StickerPack::Item &item : b->pack.stickers)
            QTRY_VERIFY_WITH_TIMEOUT(!Images::get()->image(item.imageUrl).isNull(), 10000);
    }

    void closeAll()
    {
        // Only direct children are taken, since deeper ones die with their parents and would leave
        // dangling pointers in the list being walked.
        for (QWidget *w : host.findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            delete w;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(ServiceLogin::startSignedIn(service, kMe));
        seed();
        host.resize(800, 700);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
    }

    void init()
    {
        Theme::get()->setDark(false);
        service.clearFaults();
        // Adding, removing and buying change the service's data, so each test gets the packs and
        // the 340 coins anew.
        seed();
        // Ring colours in the profile are what makes the user a VIP here. Tests set them to "gold"
        // in the shared store, and the next test must start without.
        Store::get()->profile.vipRingColors.clear();
        ServiceLogin::settle();
        // Cleared after settle(), so requests left over from before are not counted.
        service.clearLog();
    }

    void cleanup()
    {
        // The sheets go first, so replies that settle() lets in find none of them open. Qt Test
        // calls this after a failed test as well.
        closeAll();
        ServiceLogin::settle();
    }

    // ---------------------------------------------------------------- texts

    void plural_data()
    {
        // Russian picks the form by the last digit: 1 takes the first, 2 to 4 the second, the rest
        // the third. Numbers ending in 11 to 14 take the third in spite of that, hence the rows
        // 11, 12 and 111, while 1001 ends in 01 and takes the first.
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("stickers");
        QTest::addColumn<QString>("emoji");
        QTest::newRow("1") << 1 << "1 стикер" << "1 смайлик";
        QTest::newRow("2") << 2 << "2 стикера" << "2 смайлика";
        QTest::newRow("5") << 5 << "5 стикеров" << "5 смайликов";
        QTest::newRow("11") << 11 << "11 стикеров" << "11 смайликов";
        QTest::newRow("12") << 12 << "12 стикеров" << "12 смайликов";
        QTest::newRow("21") << 21 << "21 стикер" << "21 смайлик";
        QTest::newRow("22") << 22 << "22 стикера" << "22 смайлика";
        QTest::newRow("111") << 111 << "111 стикеров" << "111 смайликов";
        QTest::newRow("1001") << 1001 << "1001 стикер" << "1001 смайлик";
    }

    void plural()
    {
        QFETCH(int, n);
        QFETCH(QString, stickers);
        QFETCH(QString, emoji);
        QCOMPARE(PackWindow::plural(n, false), stickers);
        QCOMPARE(PackWindow::plural(n, true), emoji);
    }

    void countLine_data()
    {
        // The parts come in a fixed order: count, VIP, price, author. A price shows only when it
        // is above zero and the pack is not owned, so the last row's -5 leaves the bare count.
        QTest::addColumn<int>("items");
        QTest::addColumn<bool>("emoji");
        QTest::addColumn<bool>("vipOnly");
        QTest::addColumn<int>("price");
        QTest::addColumn<bool>("owned");
        QTest::addColumn<QString>("author");
        QTest::addColumn<QString>("line");
        QTest::newRow("vip for sale") << 12 << false << true << 50 << false << "" << "12 стикеров · VIP · 50 🪙";
        QTest::newRow("owned hides the price") << 12 << false << true << 50 << true << "" << "12 стикеров · VIP";
        QTest::newRow("with author") << 3 << true << false << 30 << false << "Тарвело"
                                     << "3 смайлика · 30 🪙 · Тарвело";
        QTest::newRow("free with author") << 21 << false << false << 0 << false << "Аня" << "21 стикер · Аня";
        QTest::newRow("plain") << 1 << true << false << -5 << false << "" << "1 смайлик";
    }

    void countLine()
    {
        QFETCH(int, items);
        QFETCH(bool, emoji);
        QFETCH(bool, vipOnly);
        QFETCH(int, price);
        QFETCH(bool, owned);
        QFETCH(QString, author);
        QFETCH(QString, line);
        StickerPack p = packOf(items, emoji);
        p.vipOnly = vipOnly;
        p.price = price;
        p.owned = owned;
        p.author = author;
        QCOMPARE(PackWindow::countLine(p), line);
    }

    void label_data()
    {
        // The short text is for a row of the catalogue and the full one for the button on a pack's
        // page. Coins of -1 mean that the balance is not known yet.
        QTest::addColumn<bool>("locked");
        QTest::addColumn<bool>("vipOnly");
        QTest::addColumn<int>("price");
        QTest::addColumn<bool>("inPanel");
        QTest::addColumn<bool>("vip");
        QTest::addColumn<int>("coins");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<QString>("shortText");
        QTest::addColumn<QString>("fullText");
        QTest::addColumn<bool>("primary");
        QTest::addColumn<bool>("shortPrimary");
        QTest::newRow("busy") << false << false << 0 << true << false << -1 << true << "…" << "…" << false << false;
        QTest::newRow("busy locked") << true << false << 50 << true << false << 20 << true << "…" << "…" << false << false;
        // The want of VIP is told before any talk of coins, even though 500 would pay the price of
        // 50.
        QTest::newRow("vip only, no vip") << true << true << 50 << true << false << 500 << false << "VIP"
                                          << "Доступно с VIP — подробнее" << false << false;
        // A locked pack without a price cannot be bought, so it points to VIP even for someone who
        // has it.
        QTest::newRow("price 0") << true << false << 0 << true << true << 500 << false << "VIP"
                                 << "Доступно с VIP — подробнее" << false << false;
        // The two buttons differ here: the row keeps its highlighted price, while the page says
        // that 20 is less than 50 and offers to top up.
        QTest::newRow("too few coins") << true << false << 50 << true << false << 20 << false << "🪙 50"
                                       << "Монет не хватает (у вас 20) — пополнить" << false << true;
        QTest::newRow("none at all") << true << false << 50 << true << false << 0 << false << "🪙 50"
                                     << "Монет не хватает (у вас 0) — пополнить" << false << true;
        // Having exactly the price is enough: 50 against 50.
        QTest::newRow("enough coins") << true << false << 50 << true << false << 50 << false << "🪙 50"
                                      << "Купить за 50 🪙" << true << true;
        // An unknown balance does not count as too small. The offer stands, and the balance is
        // asked for when the button is pressed.
        QTest::newRow("balance unknown") << true << false << 50 << true << false << -1 << false << "🪙 50"
                                         << "Купить за 50 🪙" << true << true;
        QTest::newRow("vip only, with vip") << true << true << 30 << true << true << 100 << false << "🪙 30"
                                            << "Купить за 30 🪙" << true << true;
        QTest::newRow("in panel") << false << false << 0 << true << false << -1 << false << "Убрать"
                                  << "Убрать из панели" << false << false;
        // For a pack that is not locked, VIP and the price play no part. The 12 is the number of
        // stickers packOf() made.
        QTest::newRow("not in panel") << false << true << 50 << false << false << -1 << false << "Добавить"
                                      << "Добавить 12 стикеров" << true << true;
    }

    void label()
    {
        QFETCH(bool, locked);
        QFETCH(bool, vipOnly);
        QFETCH(int, price);
        QFETCH(bool, inPanel);
        QFETCH(bool, vip);
        QFETCH(int, coins);
        QFETCH(bool, busy);
        QFETCH(QString, shortText);
        QFETCH(QString, fullText);
        QFETCH(bool, primary);
        QFETCH(bool, shortPrimary);
        // The sheet is built directly instead of by showCatalog(), and the state that label()
        // depends on is set by hand: coins, the busy id and the profile.
        PackWindow sheet(&host, false);
        StickerPack p = packOf(12, false);
        p.locked = locked;
        p.vipOnly = vipOnly;
        p.price = price;
        p.inPanel = inPanel;
        if (vip)
            Store::get()->profile.vipRingColors = QStringLiteral("gold");
        sheet.page->coins = coins;
        if (busy)
            sheet.page->busyId = p.id;
        // Another pack's request makes nothing of this one's label.
        StickerPack other = p;
        // The same pack under another id, to show that the busy text goes by the id.
        other.id = QStringLiteral("other");
        const Body::Label s = sheet.page->label(p, false);
        const Body::Label f = sheet.page->label(p, true);
        QCOMPARE(s.text, shortText);
        QCOMPARE(f.text, fullText);
        QCOMPARE(f.primary, primary);
        QCOMPARE(s.primary, shortPrimary);
        if (busy)
            QVERIFY(sheet.page->label(other, true).text != QStringLiteral("…"));
    }

    // ---------------------------------------------------------------- actions

    void addAndRemove()
    {
        PackWindow *sheet = catalog(false);
        Body *b = sheet->page;
        QSignalSpy changed(sheet, &PackWindow::changed);
        // Not in the panel: POST, then the list again.
        press(b, b->rowButton(rowOf(b, "s-free")).center());
        // The note comes with the reply to the action, while the fresh list is still on its way.
        QTRY_COMPARE_WITH_TIMEOUT(b->noteText, QStringLiteral("Набор добавлен"), 10000);
        QCOMPARE(count("POST", "/api/stickers/packs/s-free/add"), 1);
        QTRY_COMPARE_WITH_TIMEOUT(changed.size(), 1, 10000);
        // Read without waiting, because changed is emitted only once the reloaded list is in
        // place.
        QVERIFY(listed(b, "s-free").inPanel);
        QCOMPARE(b->label(listed(b, "s-free"), false).text, QStringLiteral("Убрать"));
        // In the panel: DELETE.
        press(b, b->rowButton(rowOf(b, "s-panel")).center());
        QTRY_COMPARE_WITH_TIMEOUT(b->noteText, QStringLiteral("Набор убран из панели"), 10000);
        QCOMPARE(count("DELETE", "/api/stickers/packs/s-panel/add"), 1);
        QTRY_COMPARE_WITH_TIMEOUT(changed.size(), 2, 10000);
        QVERIFY(!listed(b, "s-panel").inPanel);
        QCOMPARE(count("POST", "/api/coins/buy-pack/*"), 0);
    }

    void handOver_data()
    {
        // Page 6 is where a pack for VIP leads and 10 is the coins page. "coinAsks" counts the
        // sheet's own requests for the balance: none for a VIP pack, one for a priced pack before
        // it knows that the coins fall short.
        QTest::addColumn<QString>("pack");
        QTest::addColumn<bool>("vip");
        QTest::addColumn<int>("coins");
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("coinAsks");
        QTest::newRow("vip only, no vip") << "s-vip" << false << 340 << 6 << 0;
        QTest::newRow("price 0, with vip") << "s-vip" << true << 340 << 6 << 0;
        QTest::newRow("too few coins") << "s-coin" << false << 20 << 10 << 1;
        QTest::newRow("no coins") << "s-coin" << true << 0 << 10 << 1;
    }

    void handOver()
    {
        QFETCH(QString, pack);
        QFETCH(bool, vip);
        QFETCH(int, coins);
        QFETCH(int, page);
        QFETCH(int, coinAsks);
        // Replaces the 340 coins from init() with the row's own balance.
        seed(coins);
        if (vip)
            Store::get()->profile.vipRingColors = QStringLiteral("gold");
        // The sheet closes and deletes itself when it hands over, and the QPointer then turns
        // null, which is what the wait below looks for.
        QPointer<PackWindow> sheet = catalog(false);
        Body *b = sheet->page;
        // The list of asked pages grows over the whole run, so it is compared with its length
        // before the press.
        const int asked = int(SettingsWindow::askedPages().size());
        press(b, b->rowButton(rowOf(b, pack)).center());
        QTRY_VERIFY_WITH_TIMEOUT(!sheet, 10000);
        QCOMPARE(SettingsWindow::askedPages().size(), asked + 1);
        QCOMPARE(SettingsWindow::askedPages().last(), page);
        QVERIFY(host.findChild<SettingsWindow *>());
        // The coins page, once open, asks for the balance on its own too.
        ServiceLogin::settle();
        // For the coins page this makes 1 + 1 = 2 requests, for the other page none.
        QCOMPARE(count("GET", "/api/coins"), coinAsks + (page == 10 ? 1 : 0));
        QCOMPARE(count("POST", "/api/coins/buy-pack/*"), 0);
    }

    void purchase_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("confirmed") << true;
        QTest::newRow("declined") << false;
    }

    void purchase()
    {
        QFETCH(bool, yes);
        PackWindow *sheet = catalog(false);
        Body *b = sheet->page;
        // Opening the catalogue does not ask for the balance; the press on a priced pack does.
        QCOMPARE(b->coins, -1);
        QCOMPARE(b->label(listed(b, "s-coin"), false).text, QStringLiteral("🪙 50"));
        // The answer must be ready before the press, as the question comes up and is answered
        // while the test waits below.
        DialogAnswerer answers;
        answers.press(yes ? QMessageBox::Yes : QMessageBox::No);
        // The purchase may finish before the test wakes, so the balance the
        // question was asked with is read as the box is answered.
        int coinsAtQuestion = -2;
        connect(&answers, &DialogAnswerer::answered, this, [&] { coinsAtQuestion = b->coins; });
        press(b, b->rowButton(rowOf(b, "s-coin")).center());
        QTRY_COMPARE_WITH_TIMEOUT(answers.seen().size(), 1, 10000);
        QVERIFY(answers.errors().isEmpty());
        QCOMPARE(answers.seen().first().text, QStringLiteral("Купить «Зимние истории» за 50 монет?"));
        // The balance was asked for before the question.
        QCOMPARE(count("GET", "/api/coins"), 1);
        QCOMPARE(coinsAtQuestion, 340);
        if (!yes) {
            // Gives a purchase sent by mistake time to reach the log before it is ruled out.
            ServiceLogin::settle();
            QCOMPARE(count("POST", "/api/coins/buy-pack/*"), 0);
            QVERIFY(b->busyId.isEmpty());
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(b->noteText, QStringLiteral("Набор куплен"), 10000);
        QCOMPARE(count("POST", "/api/coins/buy-pack/s-coin"), 1);
        // 340 - 50 = 290. The sheet's number is checked here and the service's own at the end, so
        // the two must agree.
        QCOMPARE(b->coins, 290);
        // The pack is unlocked only when the list has been fetched again, which may be after the
        // note.
        QTRY_VERIFY_WITH_TIMEOUT(!listed(b, "s-coin").locked, 10000);
        QVERIFY(listed(b, "s-coin").owned);
        // Owning the pack takes the price out of the line.
        QCOMPARE(PackWindow::countLine(listed(b, "s-coin")), QStringLiteral("7 стикеров · Тарвело"));
        QCOMPARE(service.data().value("coins").toObject().value(kMe).toInt(), 290);
    }

    // A pack id is one path segment however it is written.
    void idIsOneSegment()
    {
        PackWindow sheet(&host, false);
        StickerPack p = packOf(3, false);
        // Put into the address unescaped, the slashes and dots would lead to another path and the
        // question mark would start a query.
        p.id = QStringLiteral("../coins/x?y");
        p.inPanel = false;
        // Called directly, since this pack is in no list and so has no button to press.
        sheet.page->act(p);
        QTRY_VERIFY_WITH_TIMEOUT(!sheet.page->noteText.isEmpty(), 10000);
        const QList<TestService::Request> sent = service.requests("POST", "/api/stickers/packs/*/add");
        QCOMPARE(sent.size(), 1);
        // Counted from 0, the segments are api, stickers, packs, the id and add. The id has to
        // arrive there whole, with its slashes.
        QCOMPARE(sent.first().segments().at(3), p.id);
        QCOMPARE(sheet.page->noteText, QStringLiteral("Набор не найден"));
    }

    void busyIgnoresPresses()
    {
        PackWindow *sheet = catalog(false);
        Body *b = sheet->page;
        // The reply is kept back until release(), so the sheet stays busy for as long as the test
        // needs.
        service.hold("POST", "/api/stickers/packs/*/add");
        press(b, b->rowButton(rowOf(b, "s-free")).center());
        // busyId is looked at only when the request is known to be at the service.
        QTRY_COMPARE_WITH_TIMEOUT(service.held(), 1, 10000);
        QCOMPARE(b->busyId, QStringLiteral("s-free"));
        QCOMPARE(b->label(listed(b, "s-free"), false).text, QStringLiteral("…"));
        QCOMPARE(b->label(listed(b, "s-free"), true).text, QStringLiteral("…"));
        // Other action buttons do nothing meanwhile.
        press(b, b->rowButton(rowOf(b, "s-panel")).center());
        press(b, b->rowButton(rowOf(b, "s-coin")).center());
        // A row still opens its page, whose button does nothing either.
        press(b, b->rowRect(rowOf(b, "s-panel")).topLeft() + QPointF(30, 30));
        // The press at 30 px from the row's corner lands beside its button, so it opens the page
        // and does not act on the pack.
        QVERIFY(b->packPage);
        QVERIFY(b->fromCatalog);
        QCOMPARE(b->pack.id, QStringLiteral("s-panel"));
        press(b, b->bottomButton().center());
        QCOMPARE(count("DELETE", "/api/stickers/packs/*/add"), 0);
        QCOMPARE(count("GET", "/api/coins"), 0);
        // Still the one request that is being held.
        QCOMPARE(count("POST", "/api/stickers/packs/*/add"), 1);
        // Back to the catalogue, then the reply.
        press(b, b->backRect().center());
        // Going back while busy must not lose the request: its note still has to appear on the
        // catalogue.
        QVERIFY(!b->packPage);
        service.release();
        QTRY_COMPARE_WITH_TIMEOUT(b->noteText, QStringLiteral("Набор добавлен"), 10000);
        QVERIFY(b->busyId.isEmpty());
    }

    void failureNotes_data()
    {
        // An empty path means that no fault is set. "knownCoins" is the balance the sheet is made
        // to believe, -1 for not known.
        QTest::addColumn<QString>("pack");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("knownCoins");
        QTest::addColumn<QString>("noteText");
        QTest::newRow("add refused") << "s-free" << QByteArray("POST") << "/api/stickers/packs/*/add" << -1
                                     << "Сервис недоступен";
        QTest::newRow("remove refused") << "s-panel" << QByteArray("DELETE") << "/api/stickers/packs/*/add" << -1
                                        << "Сервис недоступен";
        // Here the note is the sheet's own sentence, while a refused add or remove shows the error
        // text from the service's reply.
        QTest::newRow("balance unknown") << "s-coin" << QByteArray("GET") << "/api/coins" << -1
                                         << "Не удалось узнать, сколько у вас монет";
        // The sheet's balance is out of date: the service refuses the sale.
        QTest::newRow("sale refused") << "s-coin" << QByteArray() << QString() << 100 << "Недостаточно монет";
    }

    void failureNotes()
    {
        QFETCH(QString, pack);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(int, knownCoins);
        QFETCH(QString, noteText);
        seed(20);
        if (!path.isEmpty())
            service.fail(method, path, 503, R"({"error":"Сервис недоступен"})");
        PackWindow *sheet = catalog(false);
        Body *b = sheet->page;
        // For the refused sale the sheet believes in 100 coins, more than the price of 50, and
        // goes ahead without asking. The service holds 20 and turns it down. Set after loading, so
        // nothing from the opening replaces it.
        b->coins = knownCoins;
        // A copy from before the press, which the reloads cannot change, for comparison at the
        // end.
        const StickerPack before = listed(b, pack);
        DialogAnswerer answers;
        // Only the refused sale gets as far as the question; the other rows fail earlier or never
        // ask.
        answers.press(QMessageBox::Yes);
        answers.setCloseUnexpected(true);
        press(b, b->rowButton(rowOf(b, pack)).center());
        QTRY_COMPARE_WITH_TIMEOUT(b->noteText, noteText, 10000);
        QVERIFY(b->busyId.isEmpty());
        const StickerPack after = listed(b, pack);
        // After a failure the pack must stand as it did and the 20 coins must be untouched.
        QCOMPARE(after.inPanel, before.inPanel);
        QCOMPARE(after.locked, before.locked);
        QCOMPARE(service.data().value("coins").toObject().value(kMe).toInt(), 20);
    }

    void newerNoteOutlivesOlderTimer()
    {
        PackWindow sheet(&host, true);
        Body *b = sheet.page;
        b->note(QStringLiteral("первая"));
        b->note(QStringLiteral("вторая"));
        const QList<QTimer *> timers = b->findChildren<QTimer *>();
        // note() starts a timer of its own each time and does not restart a shared one, so both
        // will run out.
        QCOMPARE(timers.size(), 2);
        // What each timer left, read right after the sheet's own handler.
        QStringList left;
        // Qt calls slots in the order they were connected. note() connected its own first, so this
        // lambda sees the text as that handler left it.
        for (QTimer *t : timers)
            connect(t, &QTimer::timeout, this, [&left, b] { left << b->noteText; });
        QTRY_COMPARE_WITH_TIMEOUT(left.size(), 2, Body::kNoteMs + 3000);
        // The older timer must leave the newer text alone, and the newer one then clears it.
        QCOMPARE(left, (QStringList{QStringLiteral("вторая"), QString()}));
        QVERIFY(b->noteText.isEmpty());
    }

    // ---------------------------------------------------------------- list replies

    void listReply()
    {
        PackWindow *sheet = catalog(false);
        Body *b = sheet->page;
        QStringList ids;
        for (const StickerPack &p : b->packs)
            ids << p.id;
        // Six packs are seeded and five are listed: the one without stickers is left out, the
        // others keep the service's order.
        QCOMPARE(ids, (QStringList{"s-panel", "s-free", "s-vip", "s-coin", "s-big"}));
        // A failed list keeps what is shown.
        service.fail("GET", "/api/stickers", 500);
        b->reload();
        ServiceLogin::settle();
        QCOMPARE(b->packs.size(), 5);
    }

    void pageFollowsTheList()
    {
        StickerPack free;
        {
            PackWindow *sheet = catalog(false);
            // A copy, because the sheet it comes from is closed before the pack is used again.
            free = listed(sheet->page, "s-free");
            sheet->close();
        }
        // Opened from the picker's offer: no way back, no list asked.
        QPointer<PackWindow> sheet = PackWindow::showPack(&host, free);
        Body *b = sheet->page;
        QSignalSpy changed(sheet.data(), &PackWindow::changed);
        QVERIFY(!b->fromCatalog);
        QCOMPARE(b->label(b->pack, true).text, QStringLiteral("Добавить 5 стикеров"));
        // The catalogue above has asked for the list already. With the log emptied, the one
        // request counted below is the page's own reload after adding.
        service.clearLog();
        press(b, b->backRect().center());
        QVERIFY(b->packPage);
        press(b, b->bottomButton().center());
        QTRY_COMPARE_WITH_TIMEOUT(changed.size(), 1, 10000);
        // The page's pack is taken anew from the reloaded list, so the button turns round without
        // the page being opened again.
        QCOMPARE(b->label(b->pack, true).text, QStringLiteral("Убрать из панели"));
        QCOMPARE(count("POST", "/api/stickers/packs/s-free/add"), 1);
        QCOMPARE(count("GET", "/api/stickers"), 1);
        // A locked pack for sale asks for the balance on opening.
        seed(20);
        // The pack added above, turned into one for sale. showPack() works from the pack it is
        // given, so the page sees a price of 50.
        StickerPack coin = free;
        coin.id = QStringLiteral("s-coin");
        coin.locked = true;
        coin.price = 50;
        sheet->close();
        sheet = PackWindow::showPack(&host, coin);
        // Nothing has been pressed: the page fetches the balance itself so that its button can say
        // at once whether the coins suffice.
        QTRY_COMPARE_WITH_TIMEOUT(sheet->page->coins, 20, 10000);
        QCOMPARE(sheet->page->label(coin, true).text, QStringLiteral("Монет не хватает (у вас 20) — пополнить"));
    }

    void pickerReloadsOnChange()
    {
        EmojiPanel panel(&host);
        // With this tab chosen, the plus must open the sticker catalogue and not the emoji one, as
        // the check of emojiMode shows.
        panel.tab = 1;
        panel.popup(QPoint(40, 600), QStringLiteral("c-1"));
        QTRY_VERIFY_WITH_TIMEOUT(panel.packsLoaded, 10000);
        ServiceLogin::settle();
        QTest::mouseClick(&panel, Qt::LeftButton, {}, panel.plusRect().center().toPoint());
        PackWindow *sheet = host.findChild<PackWindow *>();
        QVERIFY(sheet);
        QVERIFY(!sheet->page->emojiMode);
        sheet->card->layout()->activate();
        QTRY_VERIFY_WITH_TIMEOUT(sheet->page->loaded, 10000);
        // The count so far, with the picker's and the sheet's first loads done; what follows is
        // measured from here.
        const int emojiLists = count("GET", "/api/stickers");
        Body *b = sheet->page;
        press(b, b->rowButton(rowOf(b, "s-free")).center());
        // The sheet's own list and the picker's two.
        QTRY_COMPARE_WITH_TIMEOUT(count("GET", "/api/stickers"), emojiLists + 3, 10000);
        const auto freeInPanel = [&panel] {
            for (const StickerPack &p : panel.stickerPacks) {
                if (p.id == QLatin1String("s-free"))
                    return p.inPanel;
            }
            return false;
        };
        // Three requests sent does not mean three replies received, so the picker's list is
        // awaited separately.
        QTRY_VERIFY_WITH_TIMEOUT(freeInPanel(), 10000);
    }

    // ---------------------------------------------------------------- card and scroll

    void cardSize_data()
    {
        // The heights fit 86 percent of the window, rounded, with 660 as the limit: 700 gives 602,
        // 740 gives 636.4 and so 636, 767 gives 659.62 and so 660, and 1000 would give 860.
        QTest::addColumn<int>("windowHeight");
        QTest::addColumn<int>("cardHeight");
        QTest::newRow("700") << 700 << 602;
        QTest::newRow("767 rounds up") << 767 << 660;
        QTest::newRow("740") << 740 << 636;
        QTest::newRow("1000 caps") << 1000 << 660;
    }

    void cardSize()
    {
        QFETCH(int, windowHeight);
        QFETCH(int, cardHeight);
        // Resized before the sheet is made, as it takes its size from the window when it is built.
        host.resize(800, windowHeight);
        PackWindow sheet(&host, false);
        QCOMPARE(sheet.fixedSize, QSize(440, cardHeight));
        QCOMPARE(sheet.card->size(), QSize(440, cardHeight));
        // Other tests rely on the 700 px window, scrolling() for one with its 602.
        host.resize(800, 700);
    }

    void scrolling()
    {
        // Five rows fit: neither way moves.
        PackWindow *stickers = catalog(false);
        Body *b = stickers->page;
        // The body is 16 px lower than the card, 586 px here.
        QCOMPARE(b->size(), QSize(440, 602 - 16));
        // Five rows of 64 and 8 more make 328 px, less than the 532 left under the 54 px top part.
        QCOMPARE(b->contentHeight(), 5 * 64 + 8.0);
        wheel(b, -120);
        QCOMPARE(b->scroll, 0.0);
        wheel(b, 120);
        QCOMPARE(b->scroll, 0.0);
        stickers->close();

        // Twelve rows: one notch moves 80 px, and the end holds.
        PackWindow *emoji = catalog(true);
        b = emoji->page;
        // Twelve rows make 776 px, so 776 - 532 = 244 px can be scrolled.
        const double max = 12 * 64 + 8 - (586 - 54.0);
        QCOMPARE(b->maxScroll(), max);
        wheel(b, -120);
        QCOMPARE(b->scroll, 80.0);
        // Five notches would add 400 to the 80, so the end at 244 holds. Two notches back then
        // give 84.
        wheel(b, -600);
        QCOMPARE(b->scroll, max);
        wheel(b, 240);
        QCOMPARE(b->scroll, max - 160);
        wheel(b, 1200);
        QCOMPARE(b->scroll, 0.0);
        // A page opens at its top.
        wheel(b, -120);
        // Pressed while the list is scrolled by 80, so the zero below shows that the page does not
        // inherit the list's position.
        press(b, b->rowRect(2).topLeft() + QPointF(30, 10));
        QVERIFY(b->packPage);
        QCOMPARE(b->scroll, 0.0);
    }

    void pageHeight_data()
    {
        QTest::addColumn<int>("items");
        QTest::addColumn<bool>("emoji");
        QTest::addColumn<double>("content");
        // Stickers stand five to a row: 40 fill 8 rows, and one more starts a ninth. The 38 px are
        // added once, whatever the number of rows, so the first page is 664 + 38 = 702 px high.
        QTest::newRow("40 stickers: 8 rows of 83") << 40 << false << 8 * 83 + 38.0;
        QTest::newRow("41 stickers: 9 rows") << 41 << false << 9 * 83 + 38.0;
        QTest::newRow("20 emoji: 3 rows of 52") << 20 << true << 3 * 52 + 38.0;
        QTest::newRow("1 emoji") << 1 << true << 52 + 38.0;
    }

    void pageHeight()
    {
        QFETCH(int, items);
        QFETCH(bool, emoji);
        QFETCH(double, content);
        PackWindow *sheet = PackWindow::showPack(&host, packOf(items, emoji));
        sheet->card->layout()->activate();
        Body *b = sheet->page;
        QCOMPARE(b->contentHeight(), content);
        // 130 px of the body do not scroll, which leaves 456. For 40 stickers that gives 702 - 456
        // = 246; pages that fit give 0.
        const double max = std::max(0.0, content - (586 - 130));
        // Ten notches are 800 px, more than the longest page here can move, so the scroll stops at
        // its end.
        wheel(b, -1200);
        QCOMPARE(b->scroll, max);
        // The items begin 84 px down and end 38 px before the content does. For 40 stickers the
        // last one ends at 84 + 702 - 38 - 246 = 502.
        QCOMPARE(b->itemRect(items - 1).bottom(), 84 + content - 38 - max);
    }

    // ---------------------------------------------------------------- pictures

    void pictures_data() { addThemeRows(); }

    void pictures()
    {
        QFETCH(QString, mode);
        Theme::get()->setMode(mode);
        PackWindow *stickers = catalog(false);
        waitCovers(stickers->page);
        // Set by hand so the row is drawn as if under the pointer, wherever the real one is.
        stickers->page->pointerPos = stickers->page->rowRect(1).center();
        QVERIFY(!shot(stickers, "catalog-stickers-" + mode).isEmpty());
        stickers->page->note(QStringLiteral("Набор добавлен"));
        QVERIFY(!shot(stickers, "note-" + mode).isEmpty());
        // These three show the page's button in its different forms: buying, adding and removing.
        for (const char *id : {"s-coin", "s-free", "s-panel"}) {
            // A point outside the body, so no row or button is drawn as hovered. The two lines
            // after it drop the note and return to the list without a press.
            stickers->page->pointerPos = QPointF(-1, -1);
            stickers->page->noteText.clear();
            stickers->page->packPage = false;
            press(stickers->page, stickers->page->rowRect(rowOf(stickers->page, id)).topLeft() + QPointF(30, 10));
            QVERIFY(stickers->page->packPage);
            waitCovers(stickers->page);
            // The page of the pack for sale asks for the balance on opening, and its button's text
            // depends on the reply.
            ServiceLogin::settle();
            QVERIFY(!shot(stickers, QStringLiteral("page-%1-").arg(id) + mode).isEmpty());
        }
        stickers->close();
        PackWindow *emoji = catalog(true);
        waitCovers(emoji->page);
        QVERIFY(!shot(emoji, "catalog-emoji-" + mode).isEmpty());
        emoji->close();
        // Held only now, with the sheets above loaded, so the new one stays in its loading state
        // for the picture.
        service.hold("GET", "/api/stickers");
        PackWindow *loading = PackWindow::showCatalog(&host, false);
        loading->card->layout()->activate();
        QTRY_COMPARE_WITH_TIMEOUT(service.held(), 1, 10000);
        QVERIFY(!shot(loading, "loading-" + mode).isEmpty());
        service.release();
        // Back to light, since the theme is shared by the whole program.
        Theme::get()->setMode(QStringLiteral("light"));
    }
};

// The class with Q_OBJECT is defined in this .cpp, so moc's output has to be included after it.
TARV_GUI_TEST_MAIN(PackWindowTest)
#include "test_packwindow.moc"
