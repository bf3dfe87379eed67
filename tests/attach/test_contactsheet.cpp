// The contact sheet over a plain window: the people offered from the store
// (loaded from the test service), the look-ups and searches it sends, and the
// card it sends through the store's hub.

#include "BuildConfig.h"
#include "attach/AttachWindows.h"
#include "core/Hub.h"
#include "core/Store.h"
#include "look/Theme.h"
#include "service/RoutesLive.h"
#include "service/TestHub.h"
#include "service/TestService.h"
#include "support/GuiFixture.h"
#include "support/ServiceLogin.h"
#include "support/Shot.h"
#include "support/ThemeRows.h"
#include "text/preview.h"

#include "livestore/HubWaits.h"

#include "Sheets.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QPointer>
#include <QTimer>
#include <QtTest>

namespace {

// The signed-in account. Saved contact names are keyed by this id in the seeded data, so a test
// that replaces contactNames has to nest its entries under it.
const QString kMe = QStringLiteral("u-me");
const QString kChat = QStringLiteral("g-team");
// The rows of the unfiltered sheet in order. Boris, Vera and Zhanna come first because the fixture
// has them as saved contacts; without those, Zhanna is missing and the rest are ordered
// differently.
const QStringList kAll{"u-boris", "u-vera", "u-zhanna", "u-gleb", "u-anna", "u-dasha", "u-egor", "u-ivan", "u-yana"};

// Parses the fixture anew on each call, so a caller may change its copy freely. An unreadable or
// malformed file gives an empty object, which initTestCase() rejects before the other tests rely
// on it.
QJsonObject world()
{
    QFile f(QStringLiteral(TARV_SOURCE_DIR "/tests/service/fixtures/contacts.json"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

// Reads the user id that each row keeps under Qt::UserRole. QListWidget counts hidden rows too, so
// a filtered list matches only when the filtered-out rows are really gone from it.
QStringList ids(const QListWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->data(Qt::UserRole).toString();
    return out;
}

// The visible row texts: the name, then three spaces and @username once the user name is known,
// otherwise the name alone.
QStringList texts(const QListWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// The profile-link host worked out here on its own from the build's origin.
QString linkHost()
{
    // Drops the first label of the host and keeps the rest, so a host of the form a.b.c gives b.c.
    const QString host = QUrl(QStringLiteral(TARV_SERVICE_ORIGIN)).host();
    return host.section(QLatin1Char('.'), 1);
}

} // namespace

// One signed-in session, store and live hub serve all the tests, while the window is new for each.
// Tests get their data through open(), which reseeds the service, so what one test changed there
// does not reach the next.
class TestContactSheet : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void orderOfPeople();
    void hintWithoutSavedContacts();
    void atMostEightyLookUps();
    void lookUpIdIsOneSegment();
    void search_data();
    void search();
    void searchQueryEncoding_data();
    void searchQueryEncoding();
    void oneCharacterStaysLocal();
    void olderReplyIgnored();
    void clearingDropsServerHits();
    void clickSendsCard();
    void nameCannotAddLines();
    void cardText_data();
    void cardText();
    void pressLeavesNoHighlight();
    void screenshots_data();
    void screenshots();

private:
    // Seeds the service, reloads the store from it and opens the sheet.
    QListWidget *open(const QJsonObject &changes = {});
    // Looks the field up on each call, so it belongs to the sheet that is open now. Call it after
    // open().
    QLineEdit *searchField() const { return fieldFor(openSheet(window), QStringLiteral("Поиск по имени или @нику")); }
    QList<TestService::Request> searches() const
    {
        // Counts from the last clearLog(), which open() calls just before it shows the sheet.
        return service.requests("GET", QStringLiteral("/api/users/search"));
    }
    QList<TestService::Request> lookUps() const;

    TestService service;
    TestHub *th = nullptr;
    std::shared_ptr<LiveControl> live;
    Store *store = nullptr;
    Hub *hub = nullptr;
    QWidget *window = nullptr;
};

void TestContactSheet::initTestCase()
{
    // Keeps the run out of the user's real settings and data folders, so it comes before anything
    // that might read or write there.
    QStandardPaths::setTestModeEnabled(true);
    // A missing fixture stops the run here, instead of showing up as puzzling empty lists in every
    // test.
    QVERIFY(!world().isEmpty());
    QVERIFY(ServiceLogin::start(service));
    th = new TestHub(&service);
    // The live routes are added before the sign-in and before the hub is fetched, so they are in
    // place for the connection awaited at the end.
    live = addLiveRoutes(service, *th);
    ServiceLogin::signIn(service, kMe);
    store = Store::get();
    hub = Hub::get();
    hub->setTimeScale(50);
    QVERIFY(hubwaits::live(hub));
}

// Clicks, geometry checks and pixel grabs need a window that is really on screen, hence the wait
// for exposure.
void TestContactSheet::init()
{
    window = new QWidget;
    window->resize(900, 760);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
}

// The window goes first and takes the sheet with it. Then replies still held by a test that failed
// halfway are let go and settled, so they cannot arrive during the next test.
void TestContactSheet::cleanup()
{
    delete window;
    window = nullptr;
    service.release();
    service.clearFaults();
    ServiceLogin::settle();
}

// Stops the hub while the service it talks to still exists; the service is a member and goes with
// the test object.
void TestContactSheet::cleanupTestCase() { hub->stop(); }

QList<TestService::Request> TestContactSheet::lookUps() const
{
    QList<TestService::Request> out;
    // The {id} pattern also matches the search route, so requests whose last segment is "search"
    // are left out. value(3) gives an empty string for a shorter path instead of failing.
    for (const TestService::Request &r : service.requests("GET", QStringLiteral("/api/users/{id}"))) {
        if (r.segments().value(3) != QLatin1String("search"))
            out << r;
    }
    return out;
}

QListWidget *TestContactSheet::open(const QJsonObject &changes)
{
    QJsonObject data = world();
    // A change replaces a whole top-level key and is not merged into it. A test that wants one
    // more user therefore appends to a copy of the fixture's array and passes all of it.
    for (auto it = changes.begin(); it != changes.end(); ++it)
        data.insert(it.key(), it.value());
    service.seed(data);
    // The store outlives each test, so it is emptied before it loads the chats and names just
    // seeded.
    store->clear();
    store->loadChats();
    store->loadContactNames();
    ServiceLogin::settle();
    // QTRY_COMPARE leaves a failing function with a plain return, which does not compile in one
    // that returns a pointer. The lambda gives it a void function to leave; the failure is still
    // recorded and open() goes on.
    [&] { QTRY_COMPARE(store->chats.size(), data.value("chats").toArray().size()); }();
    // Cleared after the store has loaded and before the sheet opens, so the tests count the
    // sheet's own traffic and not the set-up's.
    service.clearLog();
    th->clearLog();
    attach::pickContact(window, kChat);
    ModalCard *sheet = openSheet(window);
    return sheet ? sheet->findChild<QListWidget *>() : nullptr;
}

void TestContactSheet::orderOfPeople()
{
    // The saved contact the chats do not know is completed from the service.
    service.hold("GET", QStringLiteral("/api/users/u-zhanna"));
    QListWidget *list = open();
    QVERIFY(list);
    QCOMPARE(ids(list), kAll);
    // Vera appears under her saved name, though the service calls her "Вера". Zhanna has no user
    // name yet because her look-up is being held.
    QCOMPARE(texts(list),
        QStringList({"Борис Петров   @boris", "Верочка   @vera", "Жанна Ко", "Глеб   @gleb", "Анна Смирнова   @anna",
            "Даша   @dasha", "Егор   @egor", "Иван Веранов   @ivan", "Яна   @yana"}));
    // The role after the id holds the bare name, without the @username that the row text adds.
    QCOMPARE(list->item(0)->data(Qt::UserRole + 1).toString(), QStringLiteral("Борис Петров"));
    QTRY_COMPARE(service.held(), 1);
    service.release();
    // The answer completes the row where it stands; the comparison after it checks that no row
    // moved.
    QTRY_COMPARE(list->item(2)->text(), QStringLiteral("Жанна Ко   @zhanna"));
    QCOMPARE(ids(list), kAll);
    ServiceLogin::settle();
    // Everyone else is already known from the chats, so one look-up is enough.
    QCOMPARE(lookUps().size(), 1);
    QCOMPARE(QApplication::focusWidget(), searchField());
    // With saved contacts there is no hint.
    for (QLabel *l : openSheet(window)->findChildren<QLabel *>(QStringLiteral("heading")))
        QVERIFY(!l->text().startsWith(QStringLiteral("Адресная книга")));
}

void TestContactSheet::hintWithoutSavedContacts()
{
    QListWidget *list = open({{"contactNames", QJsonObject{}}});
    // Zhanna was known only as a saved contact and drops out. Gleb now leads, and Boris and Vera
    // fall back to their places among the others.
    QCOMPARE(
        ids(list), QStringList({"u-gleb", "u-boris", "u-anna", "u-vera", "u-dasha", "u-egor", "u-ivan", "u-yana"}));
    QLabel *hint = nullptr;
    for (QLabel *l : openSheet(window)->findChildren<QLabel *>(QStringLiteral("heading")))
        hint = l->text().startsWith(QStringLiteral("Адресная книга телефона ещё не пришла")) ? l : hint;
    QVERIFY(hint);
    QVERIFY(hint->isVisible());
    QVERIFY(hint->wordWrap());
    // geometry() is relative to the parent, so these comparisons mean something as long as the
    // field, the hint and the list share one parent.
    QVERIFY(hint->geometry().top() >= searchField()->geometry().bottom());
    QVERIFY(hint->geometry().bottom() <= list->geometry().top());
    ServiceLogin::settle();
    // All the people left come complete from the chats, so there is nothing to ask the service.
    QVERIFY(lookUps().isEmpty());
}

void TestContactSheet::atMostEightyLookUps()
{
    QJsonArray users = world().value("users").toArray();
    QJsonObject saved;
    for (int i = 0; i < 100; ++i) {
        // Padding to three digits makes 7 into u-s007, so sorting by id or by saved name gives the
        // numeric order as well.
        const QString id = QStringLiteral("u-s%1").arg(i, 3, 10, QLatin1Char('0'));
        users.append(QJsonObject{{"id", id}, {"displayName", "x"}, {"username", QStringLiteral("s%1").arg(i)}});
        saved.insert(id, QStringLiteral("Сохранённый %1").arg(i, 3, 10, QLatin1Char('0')));
    }
    QListWidget *list = open({{"users", users}, {"contactNames", QJsonObject{{kMe, saved}}}});
    QCOMPARE(list->count(), 100 + 8); // the saved ones, then gleb, boris, anna and the members
    // Waits for the eightieth request, then settles and counts again, so that a late eighty-first
    // would be caught.
    QTRY_COMPARE_WITH_TIMEOUT(lookUps().size(), 80, 10000);
    ServiceLogin::settle();
    QCOMPARE(lookUps().size(), 80);
    int named = 0;
    for (const QString &text : texts(list).mid(0, 100))
        named += text.contains(QStringLiteral("   @s")) ? 1 : 0;
    // The twenty people beyond the limit stay in the list under their saved names, just without a
    // user name.
    QCOMPARE(named, 80);
    // Fifteen characters are the word, a space and three digits, which cuts off any user name that
    // follows.
    QCOMPARE(texts(list).at(0).left(15), QStringLiteral("Сохранённый 000"));
}

// Put into the path as it is, this id would split at the slash and turn "z" into a query. The
// completed row shows that the service got the whole id back, and the raw path shows how it was
// escaped.
void TestContactSheet::lookUpIdIsOneSegment()
{
    QJsonArray users = world().value("users").toArray();
    users.append(QJsonObject{{"id", "u-x/y?z"}, {"displayName", "Икс"}, {"username", "xyz"}});
    QListWidget *list = open({{"users", users}, {"contactNames", QJsonObject{{kMe, QJsonObject{{"u-x/y?z", "Икс"}}}}}});
    QTRY_VERIFY(texts(list).contains(QStringLiteral("Икс   @xyz")));
    QCOMPARE(lookUps().size(), 1);
    QCOMPARE(lookUps().first().path, QByteArray("/api/users/u-x%2Fy%3Fz"));
}

void TestContactSheet::search_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("local");  // the rows at once
    QTest::addColumn<QStringList>("served"); // the rows once the search answered
    // Жанна, Анна and Иван contain "ан" whatever the case. Zoya is not in the sheet's own list and
    // comes only from the service, so she is added after them.
    const QStringList an{"u-zhanna", "u-anna", "u-ivan"};
    QTest::newRow("@ан like ан") << QStringLiteral("@ан") << an << (an + QStringList{"u-zoya"});
    QTest::newRow("ан") << QStringLiteral("ан") << an << (an + QStringList{"u-zoya"});
    // Ivan's surname Веранов matches locally. Vera is saved as "Верочка", which does not contain
    // "вера", but the service finds her by her own name and she is appended.
    QTest::newRow("a hit the filter hides comes after")
        << QStringLiteral("вера") << QStringList{"u-ivan"} << QStringList{"u-ivan", "u-vera"};
    QTest::newRow("no bots") << QStringLiteral("помощ") << QStringList() << QStringList();
    QTest::newRow("not me") << QStringLiteral("me") << QStringList() << QStringList();
    // Case does not matter, and a hit that is already listed is not added a second time.
    QTest::newRow("by user name") << QStringLiteral("EGO") << QStringList{"u-egor"} << QStringList{"u-egor"};
}

void TestContactSheet::search()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, local);
    QFETCH(QStringList, served);
    QListWidget *list = open();
    ServiceLogin::settle();
    service.clearLog();
    QElapsedTimer sinceEdit;
    qint64 waited = -1;
    QObject scope; // the watch ends with this test function
    // The lambda refers to locals on the stack. Tying it to scope, which is destroyed before them,
    // disconnects it even when a failed check returns early.
    connect(&service, &TestService::requestLogged, &scope, [&](int) {
        if (waited < 0)
            waited = sinceEdit.elapsed();
    });
    type(searchField(), typed);
    // The clock starts just after the last key, a little later than the sheet's own timer. The
    // measured wait can thus fall short of 300 ms, and the check allows 290.
    sinceEdit.start();
    // The local filter answers at once, before any request has gone out.
    QCOMPARE(ids(list), local);
    QTRY_COMPARE_WITH_TIMEOUT(searches().size(), 1, 5000);
    QVERIFY2(waited >= 290, qPrintable(QString::number(waited))); // 300 ms after the last edit
    ServiceLogin::settle();
    QCOMPARE(searches().size(), 1); // one request for all the edits
    QCOMPARE(ids(list), served);
    QCOMPARE(searches().first().queryValue(QStringLiteral("q")), QString(typed).remove(QLatin1Char('@')));
}

void TestContactSheet::searchQueryEncoding_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("query");
    QTest::newRow("cyrillic") << QStringLiteral("ан") << QByteArray("q=%D0%B0%D0%BD");
    // The space becomes %20, and a typed plus becomes %2B, so the two cannot be confused when the
    // query is decoded.
    QTest::newRow("reserved characters") << QStringLiteral("a+b c&d=e/f?#")
                                         << QByteArray("q=a%2Bb%20c%26d%3De%2Ff%3F%23");
    QTest::newRow("unreserved stay") << QStringLiteral("x~y.z_-9") << QByteArray("q=x~y.z_-9");
    // Surrounding blanks and every @ go before the text is encoded.
    QTest::newRow("trimmed, @ dropped") << QStringLiteral("  @@ann@  ") << QByteArray("q=ann");
}

void TestContactSheet::searchQueryEncoding()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, query);
    open();
    ServiceLogin::settle();
    service.clearLog();
    searchField()->setText(text);
    QTRY_COMPARE_WITH_TIMEOUT(searches().size(), 1, 5000);
    // Compares the raw bytes of the query; search() looks at the decoded value, which would hide a
    // difference in escaping.
    QCOMPARE(searches().first().query, query);
}

void TestContactSheet::oneCharacterStaysLocal()
{
    QListWidget *list = open();
    ServiceLogin::settle();
    service.clearLog();
    // Two characters are typed, but without the @ only one is left, which is too short for a
    // search on the service.
    type(searchField(), QStringLiteral("@Я"));
    QCOMPARE(ids(list), QStringList{"u-yana"});
    auto *timer = openSheet(window)->findChild<QTimer *>();
    QVERIFY(timer && timer->isSingleShot() && timer->interval() == 300);
    // Waiting for the timer to run out proves that the sheet chose not to ask, and not merely that
    // the test looked too early.
    QTRY_VERIFY(!timer->isActive());
    ServiceLogin::settle();
    QVERIFY(searches().isEmpty());
}

void TestContactSheet::olderReplyIgnored()
{
    QListWidget *list = open();
    ServiceLogin::settle();
    // Holds one search, the first. The second is answered straight away, so the replies arrive in
    // the opposite order to the requests.
    service.hold("GET", QStringLiteral("/api/users/search"), 1);
    type(searchField(), QStringLiteral("ан"));
    QTRY_COMPARE_WITH_TIMEOUT(service.held(), 1, 5000);
    // Continues the text to "ани", which matches nobody locally, so the list is empty until the
    // service answers.
    type(searchField(), QStringLiteral("и"));
    QCOMPARE(ids(list), QStringList());
    QTRY_COMPARE_WITH_TIMEOUT(ids(list), QStringList{"u-zoya"}, 5000); // "ани" answered first
    service.release();
    ServiceLogin::settle();
    QCOMPARE(searches().size(), 2);
    QCOMPARE(ids(list), QStringList{"u-zoya"}); // the reply for "ан" changed nothing
}

void TestContactSheet::clearingDropsServerHits()
{
    QListWidget *list = open();
    type(searchField(), QStringLiteral("вера"));
    QTRY_COMPARE_WITH_TIMEOUT(ids(list), QStringList({"u-ivan", "u-vera"}), 5000);
    // A hit from the service is shown under its own name there, not under the saved one, which
    // makes it easy to tell apart once the field is cleared.
    QVERIFY(texts(list).contains(QStringLiteral("Вера   @vera")));
    searchField()->clear();
    QCOMPARE(ids(list), kAll);
    QVERIFY(!texts(list).contains(QStringLiteral("Вера   @vera")));
}

void TestContactSheet::clickSendsCard()
{
    QListWidget *list = open();
    // The pointer turns null when the sheet is deleted, which is how the test sees it close.
    QPointer<ModalCard> sheet = openSheet(window);
    // With nothing typed the rows follow kAll, so Gleb's place there, 3, is also his row.
    QListWidgetItem *gleb = list->item(kAll.indexOf("u-gleb"));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualItemRect(gleb).center());
    QTRY_VERIFY(!sheet);
    QTRY_COMPARE_WITH_TIMEOUT(th->invocations(QStringLiteral("SendMessage")).size(), 1, 10000);
    const QJsonObject sent = th->invocations(QStringLiteral("SendMessage")).first().arguments.at(0).toObject();
    const QString card = QStringLiteral("👤 Глеб\nhttps://") + linkHost() + QStringLiteral("/u/u-gleb");
    QCOMPARE(sent.value("chatId").toString(), kChat);
    QCOMPARE(sent.value("content").toString(), card);
    // The default of true makes a missing "silent" fail too: the field has to be present and
    // false.
    QCOMPARE(sent.value("silent").toBool(true), false);
    QVERIFY(!sent.contains("effect"));
    // The message library reads it back as a contact card.
    QCOMPARE(QString::fromStdString(tarv::message_preview(card.toStdString(), 100, true)),
        QStringLiteral("👤 Контакт: Глеб"));
}

void TestContactSheet::nameCannotAddLines()
{
    // The saved name carries a line break and a link of its own, which would read as a second link
    // line if it reached the message unchanged.
    const QString evil = QStringLiteral("Зло\nhttps://%1/u/u-me\r\x07й").arg(linkHost());
    QJsonArray users = world().value("users").toArray();
    users.append(QJsonObject{{"id", "u-evil"}, {"displayName", "Зло"}});
    QListWidget *list = open({{"users", users}, {"contactNames", QJsonObject{{kMe, QJsonObject{{"u-evil", evil}}}}}});
    ServiceLogin::settle();
    QCOMPARE(ids(list).first(), QStringLiteral("u-evil"));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualItemRect(list->item(0)).center());
    QTRY_COMPARE_WITH_TIMEOUT(th->invocations(QStringLiteral("SendMessage")).size(), 1, 10000);
    const QString content
        = th->invocations(QStringLiteral("SendMessage")).first().arguments.at(0).toObject().value("content").toString();
    QCOMPARE(content.count(QLatin1Char('\n')), 1);
    QVERIFY(content.endsWith(QStringLiteral("\nhttps://") + linkHost() + QStringLiteral("/u/u-evil")));
    // Each control character becomes one space and runs are not merged: the line feed gives one
    // space, the return and the bell give two.
    QCOMPARE(QString::fromStdString(tarv::message_preview(content.toStdString(), 200, true)),
        QStringLiteral("👤 Контакт: Зло https://%1/u/u-me  й").arg(linkHost()));
}

void TestContactSheet::cardText_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << QStringLiteral("Анна") << QStringLiteral("Анна");
    QTest::newRow("line feed and return") << QStringLiteral("А\nБ\rВ") << QStringLiteral("А Б В");
    QTest::newRow("tab and bell") << QStringLiteral("А\tБ\x07") << QStringLiteral("А Б ");
    QTest::newRow("unicode line breaks") << QStringLiteral("А\u2028Б\u2029В\u0085") << QStringLiteral("А Б В ");
    // Only characters that break or control lines are replaced; surrogate pairs and direction
    // marks pass through untouched.
    QTest::newRow("emoji and bidi kept") << QStringLiteral("😀 \u202Eабв") << QStringLiteral("😀 \u202Eабв");
}

void TestContactSheet::cardText()
{
    QFETCH(QString, name);
    QFETCH(QString, shown);
    // Calls the card builder directly, with no sheet open, so each row checks just the wording and
    // the replacement.
    QCOMPARE(attach::contactCard(name, QStringLiteral("id-1")),
        QStringLiteral("👤 ") + shown + QStringLiteral("\nhttps://") + linkHost() + QStringLiteral("/u/id-1"));
}

void TestContactSheet::pressLeavesNoHighlight()
{
    QListWidget *list = open();
    const QRect row = list->visualItemRect(list->item(1));
    // The pointer is over the row before the first grab, so the hover look is in both images and
    // any difference comes from the press.
    QTest::mouseMove(list->viewport(), row.center());
    const QImage before = list->viewport()->grab(row).toImage();
    QTest::mousePress(list->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
    QVERIFY(list->selectedItems().isEmpty());
    QCOMPARE(list->viewport()->grab(row).toImage(), before);
    // Released elsewhere, it is no click: nothing is sent and the sheet stays.
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(row.center().x(), row.bottom() + 200));
    QVERIFY(openSheet(window));
    QVERIFY(list->selectedItems().isEmpty());
    QVERIFY(th->invocations(QStringLiteral("SendMessage")).isEmpty());
}

void TestContactSheet::screenshots_data() { addThemeRows(); }

void TestContactSheet::screenshots()
{
    QFETCH(QString, mode);
    Theme::get()->setMode(mode);
    QListWidget *list = open();
    ServiceLogin::settle();
    QTest::mouseMove(list->viewport(), list->visualItemRect(list->item(3)).center());
    QVERIFY(!shot(window, QStringLiteral("contact-") + mode).isEmpty());
    type(searchField(), QStringLiteral("ан"));
    // Four rows are the three local matches and Zoya, so the picture is taken after the service
    // has answered.
    QTRY_COMPARE_WITH_TIMEOUT(list->count(), 4, 5000);
    QVERIFY(!shot(window, QStringLiteral("contact-search-") + mode).isEmpty());
}

TARV_GUI_TEST_MAIN(TestContactSheet)
#include "test_contactsheet.moc"
