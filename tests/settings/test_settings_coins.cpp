// The coins page against the local test service: the balance with its
// plural, the history lines (sign, amount, colour, title, date), the coin
// packs (which products count, their emoji and prices, when the section
// shows), buying a pack and "Купить монеты", the gifts grid with its
// tooltips and pictures, bad and failed answers, answers that arrive after
// the page or the card went, and pictures in light and dark.

#include <QtTest>

#include <QFrame>
#include <QGridLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>

#include "core/Session.h"
#include "look/Prefs.h"
#include "PageTest.h"
#include "support/DialogAnswerer.h"
#include "support/Encoded.h"
#include "support/GuiFixture.h"
#include "support/Picture.h"

using settings::Row;

namespace {

// The same strings serve to rig the service (fail, hold, reset) and to look up what it received.
// The gifts one is a pattern with {id}, so it also finds requests whose real path carries an
// encoded id.
const QString kCoins = QStringLiteral("/api/coins");
const QString kProducts = QStringLiteral("/api/payments/products");
const QString kOffer = QStringLiteral("/api/payments/offer");
const QString kGifts = QStringLiteral("/api/gifts/user/{id}");
const QString kLight = QStringLiteral("light");

// The price is a double so that rows can send fractions, negatives and huge values and see how the
// page cuts them.
QJsonObject product(const QString &id, const QString &kind, int quantity, double price)
{
    return {{"id", id}, {"kind", kind}, {"quantity", quantity}, {"priceRub", price}};
}

// Builds one entry of the gifts answer. An undefined title or display name leaves the key out,
// while an empty string or a number is sent as it is, so "missing", "empty" and "wrong type" stay
// three separate cases.
QJsonObject received(const QJsonValue &title, const QString &url, const QJsonValue &displayName,
    const QString &username)
{
    QJsonObject gift;
    if (!title.isUndefined())
        gift.insert("title", title);
    if (!url.isEmpty())
        gift.insert("imageUrl", url);
    QJsonObject entry{{"gift", gift}, {"senderUsername", username}};
    if (!displayName.isUndefined())
        entry.insert("senderDisplayName", displayName);
    return entry;
}

// What a tooltip shows, as a person reads it.
QString shownTip(const QString &tip)
{
    // Tooltips are drawn as rich text when they look like markup. Such a tip goes through
    // QTextDocument, which drops tags and decodes entities, so an escaped "&lt;b&gt;" comes back
    // as "<b>". An unescaped tag would vanish here and fail the comparison.
    if (!Qt::mightBeRichText(tip))
        return tip;
    QTextDocument doc;
    doc.setHtml(tip);
    return doc.toPlainText();
}

} // namespace

// Each test prepares the service first, then opens the page, then reads the widgets by object
// name, by the "part" property or by text. The order matters because the page sends its requests
// when it is built, so data seeded after that would not be in its answers.
class CoinsPageTest : public PageTest {
    Q_OBJECT

    QPointer<SettingsWindow> holder;

    // The page with every answer in.
    QWidget *openCoins()
    {
        QWidget *page = openPage(10);
        // The guarded pointer turns null once the window is deleted. Tests that expect the card to
        // close wait for that, and could not do so with a plain pointer.
        holder = card;
        // Tests that must see the page before its answers call openPage themselves instead of this
        // helper.
        ServiceLogin::settle();
        return page;
    }

    // Gives null when no label has the name. Callers use the result unchecked, so the name must
    // match the one the page sets.
    static QLabel *named(QWidget *page, const char *name) { return page->findChild<QLabel *>(QLatin1String(name)); }

    // Parts are found by a dynamic property, not by object name. The first match wins, and null
    // means the page has no such part.
    static QFrame *part(QWidget *page, const char *name)
    {
        for (QFrame *f : page->findChildren<QFrame *>()) {
            if (f->property("part").toString() == QLatin1String(name))
                return f;
        }
        return nullptr;
    }

    // The texts of the labels in a part, in layout order.
    static QStringList texts(QWidget *page, const char *name)
    {
        QStringList out;
        QFrame *f = part(page, name);
        // A readable marker instead of an empty list, so that a missing part fails the comparison
        // with a clear message and cannot pass for a part without labels.
        if (!f)
            return {QStringLiteral("no part")};
        // Only direct children count, so labels inside nested widgets are left out. They come in
        // the order the part holds its children, and the expected lists, such as sign, title,
        // date, amount, depend on that order.
        for (QLabel *l : f->findChildren<QLabel *>(Qt::FindDirectChildrenOnly))
            out << l->text();
        return out;
    }

    // A pack row is told from a spend row by its value: packs carry a price there, spend rows
    // leave it empty. spendTable() uses the opposite test, so giving a spend row a value would
    // break both.
    static QList<Row *> packRows(QWidget *page)
    {
        QList<Row *> out;
        for (Row *r : page->findChildren<Row *>()) {
            if (!r->value.isEmpty())
                out << r;
        }
        return out;
    }

    static QLabel *caption(QWidget *page, const QString &text)
    {
        for (QLabel *l : page->findChildren<QLabel *>()) {
            // The page's captions hold their text already in capitals, so callers pass normal
            // spelling and the comparison raises it.
            if (l->text() == text.toUpper())
                return l;
        }
        return nullptr;
    }

    static QList<QLabel *> giftLabels(QWidget *page)
    {
        QList<QLabel *> out;
        for (QLabel *l : part(page, "gifts")->findChildren<QLabel *>()) {
            // The minimum size is accepted as well, because the actual size may still differ
            // before the layout has run. The message labels of an empty or failed part have
            // neither and are skipped.
            if (l->size() == QSize(76, 76) || l->minimumSize() == QSize(76, 76))
                out << l;
        }
        return out;
    }

    void seedShop(const QJsonValue &shop)
    {
        // Undefined means no shop at all. The key has to be removed by hand: a QJsonObject drops
        // an undefined value, so seeding it would carry no key and leave the shop of an earlier
        // row in place.
        if (shop.isUndefined())
            service.data().remove("paymentProducts");
        else
            service.seed(QJsonObject{{"paymentProducts", shop}});
    }

private slots:
    void initTestCase()
    {
        QVERIFY(startService());
        prefs::setFlag("animations", false);
        // One picture is wider than tall and the other taller than wide, so that each side in turn
        // limits the scaling in giftPictures().
        service.putFile("/media/g-wide.png", encoded(picture(128, 64)), "image/png");
        service.putFile("/media/g-tall.png", encoded(picture(40, 200)), "image/png");
    }

    void init()
    {
        // Runs before each data row, not just each test function, so every row starts from a new
        // window and known data.
        QVERIFY(freshWindow());
        // Tests seed only the members they care about and rely on these defaults for the rest: 340
        // coins, no history, no gifts and, through the next call, no shop.
        service.seed(QJsonObject{{"coins", QJsonObject{{me, 340}}}, {"coinHistory", QJsonObject()},
            {"userGifts", QJsonObject()}});
        seedShop(QJsonValue::Undefined);
    }

    // Qt Test calls this after a failed row too, and also after tests in which the card has
    // already closed itself.
    void cleanup() { dropWindow(); }

    // The balance in plain digits with its plural; the page asks its three
    // questions, in order, once built.
    void balance_data()
    {
        QTest::addColumn<int>("coins");
        QTest::addColumn<QString>("digits");
        QTest::addColumn<QString>("unit");
        // The rows cover the Russian plural rule: 1 and 21 take "монета", 3 takes "монеты", 0, 11
        // and 1500 take "монет". 11 guards against looking at the last digit alone, and 21 against
        // treating only 1 as singular.
        QTest::newRow("1") << 1 << "1" << "монета";
        QTest::newRow("3") << 3 << "3" << "монеты";
        QTest::newRow("11") << 11 << "11" << "монет";
        QTest::newRow("0") << 0 << "0" << "монет";
        QTest::newRow("21") << 21 << "21" << "монета";
        QTest::newRow("1500 without grouping") << 1500 << "1500" << "монет";
    }

    void balance()
    {
        QFETCH(int, coins);
        QFETCH(QString, digits);
        QFETCH(QString, unit);
        service.seed(QJsonObject{{"coins", QJsonObject{{me, coins}}}});
        QWidget *page = openCoins();
        QCOMPARE(named(page, "balance")->text(), digits);
        QCOMPARE(named(page, "unit")->text(), unit);
        QStringList asked;
        for (const TestService::Request &r : service.log()) {
            // The settings window asks for the user on its own account. Leaving that request out
            // keeps the comparison to what the page itself sends.
            if (r.path != QLatin1String("/api/users/me")) // the card's own
                asked << QString::fromUtf8(r.method) + QLatin1Char(' ') + r.path;
        }
        // The whole list is compared, so an extra, repeated or reordered request fails as well as
        // a missing one.
        QCOMPARE(asked, (QStringList{"GET /api/coins", "GET /api/payments/products", "GET /api/gifts/user/u-me"}));
        QCOMPARE(texts(page, "history"),
            QStringList{"Пока ни одного движения. Здесь будут начисления, покупки и траты."});
    }

    // One history line: the sign circle, the title (a missing or empty
    // reason reads "Движение"), the date in local time and the amount, in
    // the theme's green or danger colour.
    void history_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("amount");
        QTest::addColumn<QJsonValue>("reason");
        QTest::addColumn<QString>("sign");
        QTest::addColumn<QString>("sum");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("colour");
        // An undefined reason makes history() leave the key out, which is not the same input as
        // the empty string in the "empty reason" row.
        const QJsonValue missing(QJsonValue::Undefined);
        // The circle uses the wide "＋" and the true minus "−", while the amount uses the plain "+"
        // and "-". They look alike but are different characters, so copying one into the other
        // column breaks the row.
        QTest::newRow("credit") << kLight << 50 << QJsonValue("Помощь") << "＋"
                                << "+50"
                                << "Помощь"
                                << "#23a55a";
        // Only amounts above zero count as credit. Zero gets the minus circle and the danger
        // colour, yet its amount is a bare "0" without a sign.
        QTest::newRow("zero is a debit") << kLight << 0 << QJsonValue("Ноль") << "−"
                                         << "0"
                                         << "Ноль"
                                         << "#da373c";
        QTest::newRow("debit") << kLight << -50 << QJsonValue("Наклейки") << "−"
                               << "-50"
                               << "Наклейки"
                               << "#da373c";
        QTest::newRow("credit dark") << "dark" << 1 << missing << "＋"
                                     << "+1"
                                     << "Движение"
                                     << "#3ba55d";
        QTest::newRow("debit dark, empty reason") << "dark" << -7 << QJsonValue("") << "−"
                                                  << "-7"
                                                  << "Движение"
                                                  << "#ed4245";
        // A reason of the wrong type is not turned into text: the number 12 gives the fallback
        // title, not "12".
        QTest::newRow("reason not a text") << kLight << 5 << QJsonValue(12) << "＋"
                                           << "+5"
                                           << "Движение"
                                           << "#23a55a";
    }

    void history()
    {
        QFETCH(QString, mode);
        QFETCH(int, amount);
        QFETCH(QJsonValue, reason);
        QFETCH(QString, sign);
        QFETCH(QString, sum);
        QFETCH(QString, title);
        QFETCH(QString, colour);
        // Each row sets its own theme before the page is built, because the end of this test
        // leaves the opposite one active.
        Theme::get()->setMode(mode);
        QJsonObject entry{{"amount", amount}, {"createdAt", "2026-03-05T09:07:00Z"}};
        if (!reason.isUndefined())
            entry.insert("reason", reason);
        service.seed(QJsonObject{{"coinHistory", QJsonObject{{me, QJsonArray{entry}}}}});
        QWidget *page = openCoins();
        // Moscow time, where the tests run.
        QCOMPARE(texts(page, "history"), (QStringList{sign, title, "5 марта 2026, 12:07", sum}));
        const QList<QLabel *> labels = part(page, "history")->findChildren<QLabel *>(Qt::FindDirectChildrenOnly);
        // The circle's background is the text colour split into its channels with a fixed alpha of
        // 40 out of 255. For "#23a55a" that is rgba(35,165,90,40).
        const QColor c(colour);
        QCOMPARE(labels.first()->size(), QSize(32, 32));
        QCOMPARE(labels.first()->styleSheet(),
            QStringLiteral("border-radius: 16px; font-weight: 700; color: %1; background: rgba(%2,%3,%4,40);")
                .arg(colour)
                .arg(c.red())
                .arg(c.green())
                .arg(c.blue()));
        // In child order the first label is the sign circle and the last is the amount, which is
        // why first() and last() are enough here.
        QCOMPARE(labels.last()->styleSheet(), QStringLiteral("font-weight: 700; color: %1;").arg(colour));
        // The colours follow a change of theme while the page is open.
        Theme::get()->setMode(mode == kLight ? QStringLiteral("dark") : kLight);
        // The label pointers were taken before the switch, so this expects the page to restyle the
        // same labels at once. A page that rebuilt its lines on a theme change would leave these
        // pointers dangling.
        QVERIFY(!labels.last()->styleSheet().contains(colour));
    }

    // Every entry, in the order received, outside text as written.
    void historyOrder()
    {
        QJsonArray entries;
        // Amounts run from -6 to 5, so debits, zero and credits are mixed and grouping by sign
        // would show up as a wrong order. The numbered titles carry the position.
        for (int i = 0; i < 12; ++i)
            entries.append(QJsonObject{{"amount", i - 6}, {"reason", QStringLiteral("<b>%1</b>").arg(i)}});
        service.seed(QJsonObject{{"coinHistory", QJsonObject{{me, entries}}}});
        QWidget *page = openCoins();
        QStringList titles;
        for (QLabel *l : part(page, "history")->findChildren<QLabel *>(Qt::FindDirectChildrenOnly)) {
            if (l->text().startsWith("<b>")) {
                // text() returns the source string even when a label renders it as HTML, so the
                // titles alone prove nothing. The format check is what shows that the tags appear
                // as written.
                QCOMPARE(l->textFormat(), Qt::PlainText);
                titles << l->text();
            }
        }
        QCOMPARE(titles.size(), 12);
        for (int i = 0; i < 12; ++i)
            QCOMPARE(titles.at(i), QStringLiteral("<b>%1</b>").arg(i));
    }

    // Answers that are not what they should be show what can be read and
    // never crash.
    void badBalance_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("digits");
        QTest::addColumn<QStringList>("history");
        const QString none = QStringLiteral("Пока ни одного движения. Здесь будут начисления, покупки и траты.");
        QTest::newRow("history not an array") << QByteArray(R"({"coins": 5, "history": {"amount": 3}})") << "5"
                                              << QStringList{none};
        // The four entries that are not objects are skipped without leaving an empty line. The one
        // object has no createdAt, so its date label is there but empty.
        QTest::newRow("non-object entries")
            << QByteArray(R"({"coins": 5, "history": [1, "x", null, [], {"amount": 3, "reason": "Есть"}]})") << "5"
            << QStringList{"＋", "Есть", "", "+3"};
        QTest::newRow("only non-object entries") << QByteArray(R"({"coins": 2, "history": [1, true]})") << "2"
                                                 << QStringList{none};
        // A number sent as text is not parsed: "12" reads as 0.
        QTest::newRow("coins as a text") << QByteArray(R"({"coins": "12"})") << "0" << QStringList{none};
        // The text amount also reads as 0, and zero counts as a debit, hence the minus circle
        // beside a plain "0".
        QTest::newRow("amount as a text") << QByteArray(R"({"coins": 1, "history": [{"amount": "9", "reason": "Т"}]})")
                                          << "1" << QStringList{"−", "Т", "", "0"};
        // The page also accepts its answer wrapped in a "data" object and reads the balance from
        // inside it.
        QTest::newRow("in a data member") << QByteArray(R"({"data": {"coins": 44}})") << "44" << QStringList{none};
        QTest::newRow("an array") << QByteArray("[1, 2]") << "0" << QStringList{none};
        QTest::newRow("not JSON") << QByteArray("монеты") << "0" << QStringList{none};
    }

    void badBalance()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, digits);
        QFETCH(QStringList, history);
        // fail() also serves to replace the body of a successful answer: with status 200 the page
        // gets a good reply with odd content. That is why these rows show "0" and not the error
        // text of balanceFailed().
        service.fail("GET", kCoins, 200, body);
        QWidget *page = openCoins();
        QCOMPARE(named(page, "balance")->text(), digits);
        QCOMPARE(texts(page, "history"), history);
    }

    // A failed balance request: the history card tells why, the balance
    // stays "…" without a unit.
    void balanceFailed_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("shown");
        // With no body to quote, the page falls back to its own wording for a server error. The
        // next row has an "error" member, whose text is shown unchanged.
        QTest::newRow("server down") << 503 << QByteArray() << "Сервер не отвечает, попробуйте позже";
        QTest::newRow("server's text") << 403 << QByteArray(R"({"error": "Нет доступа"})") << "Нет доступа";
    }

    void balanceFailed()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, shown);
        service.fail("GET", kCoins, status, body);
        QWidget *page = openCoins();
        // The loading mark stays, so a failed request cannot be mistaken for a balance of 0, which
        // is what an unreadable but successful answer gives.
        QCOMPARE(named(page, "balance")->text(), QStringLiteral("…"));
        QCOMPARE(named(page, "unit")->text(), QString());
        QCOMPARE(texts(page, "history"), QStringList{shown});
    }

    // The pack rows: only "coins" products count, each with the emoji of its
    // place among them, its plural and its price cut to whole roubles; the
    // section shows only with at least one row.
    void packs_data()
    {
        QTest::addColumn<QJsonValue>("shop");
        QTest::addColumn<QStringList>("rows"); // badge|title|value
        // The emoji follows the place among coin products, not the place in the answer. "c2" comes
        // third but is the second coin pack, so it gets "💰". Its price of 449.9 is cut to 449, not
        // rounded to 450.
        QTest::newRow("another kind between two")
            << QJsonValue(QJsonObject{{"enabled", true},
                   {"products", QJsonArray{product("c1", "coins", 100, 99), product("v", "vip", 1, 299),
                                    product("c2", "coins", 500, 449.9)}}})
            << QStringList{"🪙|100 монет|99 ₽", "💰|500 монет|449 ₽"};
        // The first two packs have emoji of their own, and the third and all later ones share "💎".
        QTest::newRow("fourth and later")
            << QJsonValue(QJsonObject{{"enabled", true},
                   {"products", QJsonArray{product("a", "coins", 1, 1), product("b", "coins", 2, 2),
                                    product("c", "coins", 3, 3), product("d", "coins", 21, 4),
                                    product("e", "coins", 5, 5)}}})
            << QStringList{"🪙|1 монета|1 ₽", "💰|2 монеты|2 ₽", "💎|3 монеты|3 ₽", "💎|21 монета|4 ₽", "💎|5 монет|5 ₽"};
        QTest::newRow("199.99") << QJsonValue(QJsonObject{{"enabled", true},
                                       {"products", QJsonArray{product("a", "coins", 1000, 199.99)}}})
                                << QStringList{"🪙|1000 монет|199 ₽"};
        // Cutting goes toward zero: -5.7 becomes -5, where rounding down would give -6.
        QTest::newRow("negative price toward zero")
            << QJsonValue(QJsonObject{{"enabled", true}, {"products", QJsonArray{product("a", "coins", 10, -5.7)}}})
            << QStringList{"🪙|10 монет|-5 ₽"};
        // A price far beyond the range of an integer is held at a fixed upper limit. Converting
        // such a double straight to an integer is undefined behaviour in C++.
        QTest::newRow("huge price") << QJsonValue(QJsonObject{{"enabled", true},
                                           {"products", QJsonArray{product("a", "coins", 10, 1e300)}}})
                                    << QStringList{"🪙|10 монет|1000000000000000 ₽"};
        QTest::newRow("kind is case-sensitive")
            << QJsonValue(QJsonObject{{"enabled", true}, {"products", QJsonArray{product("a", "Coins", 10, 5)}}})
            << QStringList();
        QTest::newRow("disabled") << QJsonValue(QJsonObject{{"enabled", false},
                                         {"products", QJsonArray{product("a", "coins", 10, 5)}}})
                                  << QStringList();
        QTest::newRow("enabled missing")
            << QJsonValue(QJsonObject{{"products", QJsonArray{product("a", "coins", 10, 5)}}}) << QStringList();
        // Only a real JSON true switches the section on. A missing member or the text "true"
        // counts as off, even with a good product in the list.
        QTest::newRow("enabled as a text") << QJsonValue(QJsonObject{{"enabled", "true"},
                                                  {"products", QJsonArray{product("a", "coins", 10, 5)}}})
                                           << QStringList();
        QTest::newRow("no products") << QJsonValue(QJsonObject{{"enabled", true}}) << QStringList();
        QTest::newRow("products not an array")
            << QJsonValue(QJsonObject{{"enabled", true}, {"products", QJsonObject{{"a", 1}}}}) << QStringList();
        // Entries that are not objects are skipped before places are counted, so the real pack
        // after them still gets the first emoji.
        QTest::newRow("non-object products")
            << QJsonValue(QJsonObject{{"enabled", true}, {"products", QJsonArray{1, "coins", product("a", "coins", 4, 5)}}})
            << QStringList{"🪙|4 монеты|5 ₽"};
    }

    void packs()
    {
        QFETCH(QJsonValue, shop);
        QFETCH(QStringList, rows);
        seedShop(shop);
        QWidget *page = openCoins();
        QStringList shown;
        for (Row *r : packRows(page)) {
            // Joining the three fields into one string lets a single comparison check content,
            // number and order of the rows.
            shown << r->badge + QLatin1Char('|') + r->title + QLatin1Char('|') + r->value;
            QVERIFY(r->subtitle.isEmpty());
            QVERIFY(!r->chevron);
            QVERIFY(!r->danger);
        }
        QCOMPARE(shown, rows);
        QLabel *packCaption = caption(page, QStringLiteral("Наборы монет"));
        QVERIFY(packCaption);
        // The caption exists in every case and is only hidden. isHidden() reads the widget's own
        // flag, so the result does not depend on whether its parents are on screen.
        QCOMPARE(!packCaption->isHidden(), !rows.isEmpty());
        QLabel *pay = nullptr;
        // The payment note is found by how it begins, and it must show and hide together with the
        // caption.
        for (QLabel *l : page->findChildren<QLabel *>()) {
            if (l->text().startsWith(QStringLiteral("Оплата банковской картой")))
                pay = l;
        }
        QVERIFY(pay);
        QCOMPARE(!pay->isHidden(), !rows.isEmpty());
    }

    // A failed products request leaves the section hidden and says nothing.
    void packsFailed()
    {
        // The seeded shop would give a visible row, so an empty section here can come only from
        // the failed request.
        seedShop(QJsonObject{{"enabled", true}, {"products", QJsonArray{product("a", "coins", 10, 5)}}});
        service.fail("GET", kProducts, 500);
        DialogAnswerer answers;
        answers.setCloseUnexpected(true);
        QWidget *page = openCoins();
        QVERIFY(packRows(page).isEmpty());
        QVERIFY(caption(page, QStringLiteral("Наборы монет"))->isHidden());
        QVERIFY(answers.seen().isEmpty());
    }

    // A pack click asks for an offer; success closes the card and then asks
    // for the shop bot's chat; a failure warns under "Магазин" and keeps the
    // card.
    void buyPack_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("warning");
        // A status of 200 leaves the service's normal answer in place, and 0 is no HTTP status but
        // makes buyPack() drop the connection.
        QTest::newRow("offer made") << 200 << QString();
        QTest::newRow("offer refused") << 409 << "Набор закончился";
        QTest::newRow("no connection") << 0 << "Нет связи с сервером";
    }

    void buyPack()
    {
        QFETCH(int, status);
        QFETCH(QString, warning);
        // The second id contains "/" and "?". It travels in the JSON body, so it must arrive
        // exactly as written, without the encoding a path would need. Clicking the second row also
        // shows that the clicked pack's own id is sent.
        seedShop(QJsonObject{{"enabled", true},
            {"products", QJsonArray{product("coins-100", "coins", 100, 99), product("coins/500?x", "coins", 500, 449)}}});
        if (status == 409)
            service.fail("POST", kOffer, 409, R"({"error": "Набор закончился"})");
        else if (status == 0)
            service.reset("POST", kOffer);
        QWidget *page = openCoins();
        const QList<Row *> rows = packRows(page);
        QCOMPARE(rows.size(), 2);
        QList<bool> visibleWhenAsked;
        QSignalSpy asked(holder.data(), &SettingsWindow::openUser);
        // The spy records only the arguments. This handler notes at the moment of the signal
        // whether the window is still visible, which proves the card was closed before the chat
        // was asked for. A window already deleted counts as not visible.
        connect(holder.data(), &SettingsWindow::openUser, this,
            [&] { visibleWhenAsked << (holder && holder->isVisible()); });
        DialogAnswerer answers;
        // An answer is queued only when a warning is expected, so on success any dialog counts as
        // unexpected and shows up in seen().
        if (!warning.isEmpty())
            answers.press(QMessageBox::Ok);
        answers.setCloseUnexpected(true);
        clickRow(rows.at(1));
        // A dropped connection may be tried again by the network layer.
        QTRY_VERIFY(!service.requests("POST", kOffer).isEmpty());
        QCOMPARE(service.requests("POST", kOffer).first().json(), (QJsonObject{{"product", "coins/500?x"}}));
        if (warning.isEmpty()) {
            // Waits for the window to be deleted, not just hidden. The spy keeps its records after
            // its sender is gone, so it can still be read below.
            QTRY_VERIFY(!holder);
            QCOMPARE(asked.size(), 1);
            QCOMPARE(asked.first().first().toString(), QStringLiteral("shopbot"));
            QCOMPARE(visibleWhenAsked, QList<bool>{false});
            QVERIFY(answers.seen().isEmpty());
            return;
        }
        QTRY_COMPARE(answers.seen().size(), 1);
        QCOMPARE(answers.seen().first().kind, DialogAnswerer::Kind::MessageBox);
        QCOMPARE(answers.seen().first().title, QStringLiteral("Магазин"));
        QCOMPARE(answers.seen().first().text, warning);
        QVERIFY(answers.errors().isEmpty());
        // A refused offer must leave the user where they were: the same card still open and no
        // chat requested.
        QVERIFY(holder && holder->isVisible());
        QCOMPARE(asked.size(), 0);
    }

    // The offer's answer after the card closed changes nothing and shows
    // nothing.
    void offerAfterCardClosed()
    {
        seedShop(QJsonObject{{"enabled", true}, {"products", QJsonArray{product("p", "coins", 10, 5)}}});
        QWidget *page = openCoins();
        QSignalSpy asked(holder.data(), &SettingsWindow::openUser);
        // Has to be in place before the click, or the answer could arrive while the card is still
        // open.
        service.hold("POST", kOffer);
        DialogAnswerer answers;
        answers.setCloseUnexpected(true);
        clickRow(packRows(page).first());
        // Makes sure the request has reached the service before the card closes. Without this wait
        // the window could go first and no late answer would exist to test.
        QTRY_COMPARE(service.held(), 1);
        holder->close();
        // The answer is released only after the window is really gone, so its handler would run
        // against a deleted card.
        QTRY_VERIFY(!holder);
        service.release();
        // Gives the released answer time to arrive. Checking at once would pass before anything
        // could go wrong.
        ServiceLogin::settle();
        QCOMPARE(asked.size(), 0);
        QVERIFY(answers.seen().isEmpty());
    }

    // "Купить монеты" goes straight to the shop bot: the card closes first
    // and nothing is sent.
    void buyCoins()
    {
        QWidget *page = openCoins();
        // Clears the page's own opening requests, so the empty log at the end speaks only for the
        // click.
        service.clearLog();
        QPushButton *buy = nullptr;
        for (QPushButton *b : page->findChildren<QPushButton *>()) {
            if (b->text() == QStringLiteral("Купить монеты"))
                buy = b;
        }
        QVERIFY(buy);
        QCOMPARE(buy->objectName(), QStringLiteral("primary"));
        QList<bool> visibleWhenAsked;
        QSignalSpy asked(holder.data(), &SettingsWindow::openUser);
        connect(holder.data(), &SettingsWindow::openUser, this,
            [&] { visibleWhenAsked << (holder && holder->isVisible()); });
        buy->click();
        QTRY_VERIFY(!holder);
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.first().first().toString(), QStringLiteral("shopbot"));
        QCOMPARE(visibleWhenAsked, QList<bool>{false});
        // The waiting has to come before the log is read, so that a request sent late would still
        // be caught.
        ServiceLogin::settle();
        QVERIFY(service.log().isEmpty());
    }

    // The spend table: three display-only rows with their emoji.
    void spendTable()
    {
        QWidget *page = openCoins();
        QStringList shown;
        for (Row *r : page->findChildren<Row *>()) {
            // Rows with an empty value are the spend rows. They must not look clickable either: no
            // handler, an arrow cursor and no hover effect.
            if (r->value.isEmpty()) {
                shown << r->badge + QLatin1Char('|') + r->title;
                QVERIFY(!r->onClick);
                QCOMPARE(r->cursor().shape(), Qt::ArrowCursor);
                QVERIFY(!r->testAttribute(Qt::WA_Hover));
            }
        }
        QCOMPARE(shown, (QStringList{"😺|Наборы наклеек и смайликов", "🎁|Свой подарок", "🎨|Свой набор наклеек"}));
    }

    // 21 gifts: the first 20 in five rows of four, each with its tooltip.
    void giftGrid()
    {
        QJsonArray all;
        // One gift more than the grid shows, so that the limit of 20 is reached and passed. The
        // numbered names tell which gifts were kept.
        for (int i = 0; i < 21; ++i)
            all.append(received(QStringLiteral("Подарок %1").arg(i), QString(), QStringLiteral("Отправитель %1").arg(i),
                QStringLiteral("user%1").arg(i)));
        service.seed(QJsonObject{{"userGifts", QJsonObject{{me, all}}}});
        QWidget *page = openCoins();
        auto *grid = part(page, "gifts")->findChild<QGridLayout *>();
        QVERIFY(grid);
        QCOMPARE(grid->count(), 20);
        QCOMPARE(grid->rowCount(), 5);
        QCOMPARE(grid->columnCount(), 4);
        for (int i = 0; i < 20; ++i) {
            int row = -1, column = -1, rs = 0, cs = 0;
            grid->getItemPosition(i, &row, &column, &rs, &cs);
            auto *label = qobject_cast<QLabel *>(grid->itemAt(i)->widget());
            QVERIFY(label);
            // The grid fills row by row. Gift 7, for example, belongs in column 7 % 4 = 3 and row
            // 7 / 4 = 1.
            QCOMPARE(QPoint(column, row), QPoint(i % 4, i / 4));
            QCOMPARE(label->size(), QSize(76, 76));
            QCOMPARE(label->toolTip(), QStringLiteral("Подарок %1\nот Отправитель %1").arg(i));
        }
    }

    // The tooltip's fallbacks, and outside text shown as written.
    void giftTip_data()
    {
        QTest::addColumn<QJsonObject>("gift");
        QTest::addColumn<QString>("tip");
        const QJsonValue missing(QJsonValue::Undefined);
        // The sender is the display name or, if that is missing or empty, the username. The title
        // falls back to "Подарок" when it is missing, empty or not a text.
        QTest::newRow("all there") << received("Торт", {}, "Мария", "masha") << "Торт\nот Мария";
        QTest::newRow("empty title and display name") << received("", {}, "", "dkuz") << "Подарок\nот dkuz";
        QTest::newRow("both missing") << received(missing, {}, missing, "olga") << "Подарок\nот olga";
        QTest::newRow("title not a text") << received(7, {}, "Мария", "masha") << "Подарок\nот Мария";
        // Without a "gift" object the entry is still shown, with the fallback title and the
        // sender. The next row gets the same treatment for a gift that is a plain text.
        QTest::newRow("no gift member") << QJsonObject{{"senderDisplayName", "Ира"}} << "Подарок\nот Ира";
        QTest::newRow("gift not an object") << QJsonObject{{"gift", "роза"}, {"senderUsername", "ira"}}
                                            << "Подарок\nот ira";
        QTest::newRow("markup") << received("<b>Роза</b>", {}, "<i>Ира</i>", "ira") << "<b>Роза</b>\nот <i>Ира</i>";
    }

    void giftTip()
    {
        QFETCH(QJsonObject, gift);
        QFETCH(QString, tip);
        service.seed(QJsonObject{{"userGifts", QJsonObject{{me, QJsonArray{gift}}}}});
        QWidget *page = openCoins();
        const QList<QLabel *> labels = giftLabels(page);
        QCOMPARE(labels.size(), 1);
        // Compares what a reader sees, so the page may either escape the tip or leave it plain.
        QCOMPARE(shownTip(labels.first()->toolTip()), tip);
        QVERIFY(labels.first()->pixmap().isNull());
    }

    // Pictures fit 66×66 keeping their shape; one that never loads leaves
    // the label empty with its tooltip.
    void giftPictures()
    {
        service.seed(QJsonObject{{"userGifts", QJsonObject{{me, QJsonArray{received("Широкий", "/media/g-wide.png", "А", "a"),
                                                               received("Высокий", "/media/g-tall.png", "Б", "b"),
                                                               received("Нет", "/media/none.png", "В", "c")}}}}});
        QWidget *page = openCoins();
        const QList<QLabel *> labels = giftLabels(page);
        QCOMPARE(labels.size(), 3);
        // Pictures are fetched separately once the gifts are known, so they may arrive after
        // openCoins() has returned.
        QTRY_VERIFY(!labels.at(0)->pixmap().isNull());
        QTRY_VERIFY(!labels.at(1)->pixmap().isNull());
        // On a scaled display a pixmap holds more pixels than it takes up on screen. Dividing by
        // its pixel ratio makes the sizes below hold on every display.
        const auto logical = [](const QPixmap &p) { return (QSizeF(p.size()) / p.devicePixelRatio()).toSize(); };
        // The wide picture is limited by its width: 128×64 scaled to 66 across is 33 high. The
        // tall one is limited by its height: 40 × 66 / 200 = 13.2, so 13 across.
        QCOMPARE(logical(labels.at(0)->pixmap()), QSize(66, 33));
        QCOMPARE(logical(labels.at(1)->pixmap()), QSize(13, 66));
        // An empty label proves nothing until the missing picture has been asked for and its
        // answer has had time to arrive, so both waits come before the check.
        QTRY_VERIFY(!service.requests("GET", "/media/none.png").isEmpty());
        ServiceLogin::settle();
        QVERIFY(labels.at(2)->pixmap().isNull());
        QCOMPARE(labels.at(2)->toolTip(), QStringLiteral("Нет\nот В"));
    }

    // No gifts, gifts that are not a list, and a failed request, which says
    // why instead of claiming there are none.
    void giftsEmptyOrFailed_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("shown");
        QTest::newRow("empty") << 200 << QByteArray("[]") << "Подарков пока нет";
        QTest::newRow("not a list") << 200 << QByteArray(R"({"gift": 1})") << "Подарков пока нет";
        QTest::newRow("failed") << 500 << QByteArray() << "Сервер не отвечает, попробуйте позже";
        // Here the server's text is in "message", while balanceFailed() sends it in "error". The
        // page shows either one.
        QTest::newRow("refused") << 404 << QByteArray(R"({"message": "Нет такого"})") << "Нет такого";
    }

    void giftsEmptyOrFailed()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, shown);
        service.fail("GET", kGifts, status, body);
        QWidget *page = openCoins();
        QCOMPARE(texts(page, "gifts"), QStringList{shown});
        // The message stands alone: no empty grid is left behind it.
        QVERIFY(!part(page, "gifts")->findChild<QGridLayout *>());
    }

    // The own id goes into the path as one encoded segment.
    void giftsPathEncoded()
    {
        // Unencoded, the slash would split the id into two segments and the question mark would
        // start a query.
        const QString odd = QStringLiteral("u/me?x y");
        // The account is switched before the page opens, since the page takes the id for its path
        // from the session.
        ServiceLogin::signIn(service, odd);
        service.seed(QJsonObject{{"userGifts", QJsonObject{{odd, QJsonArray{received("Свой", {}, "Я", "me")}}}}});
        QWidget *page = openCoins();
        // Switched back before any check, because a failed QCOMPARE leaves the function at once
        // and the next tests would run under the odd id.
        ServiceLogin::signIn(service, me);
        const QList<TestService::Request> got = service.requests("GET", kGifts);
        QCOMPARE(got.size(), 1);
        QCOMPARE(got.first().path, QStringLiteral("/api/gifts/user/u%2Fme%3Fx%20y"));
        // The gift is seeded under the raw id, so finding it shows that the encoded path decodes
        // back to the same user.
        QCOMPARE(giftLabels(page).size(), 1);
    }

    // Answers that come after the page was left go nowhere.
    void answersAfterLeaving()
    {
        service.seed(QJsonObject{{"userGifts", QJsonObject{{me, QJsonArray{received("Торт", {}, "А", "a")}}}}});
        seedShop(QJsonObject{{"enabled", true}, {"products", QJsonArray{product("p", "coins", 10, 5)}}});
        // All three answers must be held before the page is opened, as it sends its requests once
        // built.
        service.hold("GET", kCoins);
        service.hold("GET", kProducts);
        service.hold("GET", kGifts);
        QWidget *page = openPage(10);
        // With nothing answered yet, the page shows its loading state: the dots for the balance
        // and "Загрузка…" in both parts.
        QCOMPARE(named(page, "balance")->text(), QStringLiteral("…"));
        QCOMPARE(texts(page, "history"), QStringList{"Загрузка…"});
        QCOMPARE(texts(page, "gifts"), QStringList{"Загрузка…"});
        // The 3 is the number of requests held above, one for each question the page asks, and has
        // to change with them.
        QVERIFY(leaveWhileHeld(page, 3));
        QCOMPARE(card->stack->count(), 1);
    }

    // The page in light and dark, top and bottom.
    void pictures_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("light") << kLight;
        QTest::newRow("dark") << "dark";
    }

    void pictures()
    {
        QFETCH(QString, mode);
        Theme::get()->setMode(mode);
        // The data mixes full entries with ones that need fallbacks: the last history line has no
        // reason and the second gift has neither title nor display name. Five gifts also start a
        // second row in the grid.
        service.seed(QJsonObject{{"coins", QJsonObject{{me, 340}}},
            {"coinHistory",
                QJsonObject{{me, QJsonArray{QJsonObject{{"amount", 150}, {"reason", "Находка в работе"},
                                                {"createdAt", "2026-12-11T12:30:00Z"}},
                                     QJsonObject{{"amount", -120}, {"reason", "Набор наклеек «Котики»"},
                                         {"createdAt", "2026-12-09T08:00:00Z"}},
                                     QJsonObject{{"amount", 70}, {"createdAt", "2026-11-12T18:45:00Z"}}}}}},
            {"userGifts",
                QJsonObject{{me, QJsonArray{received("Широкий", "/media/g-wide.png", "Мария", "m"),
                                     received("", "/media/g-tall.png", "", "dkuz"),
                                     received("Широкий", "/media/g-wide.png", "Ольга", "o"),
                                     received("Широкий", "/media/g-wide.png", "Ольга", "o"),
                                     received("Широкий", "/media/g-wide.png", "Ольга", "o")}}}}});
        seedShop(QJsonObject{{"enabled", true},
            {"products", QJsonArray{product("c1", "coins", 100, 99), product("v", "vip", 1, 299),
                             product("c2", "coins", 500, 449.9), product("c3", "coins", 1500, 1199)}}});
        QWidget *page = openCoins();
        QTRY_COMPARE(giftLabels(page).size(), 5);
        // Waits for each picture, or the saved image could show empty gift labels.
        for (QLabel *l : giftLabels(page))
            QTRY_VERIFY(!l->pixmap().isNull());
        // The test only requires that a picture was saved. How the page looks is not compared
        // here.
        QVERIFY(!savePicture(QStringLiteral("coins-top"), mode).isEmpty());
        auto *area = page->findChild<QScrollArea *>();
        // The page is longer than its view, so the second picture is taken after scrolling to the
        // very end.
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
        QVERIFY(!savePicture(QStringLiteral("coins-bottom"), mode).isEmpty());
    }
};

// The test class is declared in this .cpp with Q_OBJECT, so its moc output must be included after
// it for the slots to be found and run.
TARV_GUI_TEST_MAIN(CoinsPageTest)
#include "test_settings_coins.moc"
