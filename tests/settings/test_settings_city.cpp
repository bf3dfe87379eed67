// The city dialog against the local test service: the pause before a
// search, stale answers, short queries, the encoding of the query, the
// lines of the suggestions, answers of every bad shape, and the modal run
// that returns the pick.

#include <QtTest>

#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>

#include <memory>

#include "CityDriver.h"
#include "RoutesSettings.h"
#include "TestService.h"
#include "look/Theme.h"
#include "settings/CityDialog.h"
#include "support/GuiFixture.h"
#include "support/ServiceLogin.h"
#include "support/Shot.h"

namespace {

const QString kMe = QStringLiteral("u-me");
// Tests hold, refuse or replace the answers of this one route, and searches() counts the requests
// to it.
const QString kCities = QStringLiteral("/api/geo/cities");

// A null region or country leaves the member out altogether, which is not the same as an empty
// text. The names are UTF-8 literals, hence the conversion.
QJsonObject city(const char *name, const char *region, const char *country, double lat, double lon)
{
    QJsonObject c{{QStringLiteral("name"), QString::fromUtf8(name)}, {QStringLiteral("lat"), lat},
        {QStringLiteral("lon"), lon}};
    if (region)
        c.insert(QStringLiteral("region"), QString::fromUtf8(region));
    if (country)
        c.insert(QStringLiteral("country"), QString::fromUtf8(country));
    return c;
}

// Chosen by their first letters: "Мо" finds two cities, "Мос" and "Ми" one each. Order matters as
// well, since modalRun() takes Минск by index 2.
QJsonArray cities()
{
    return QJsonArray{city("Москва", "Московская область", "Россия", 55.75, 37.62),
        city("Мончегорск", "Мурманская область", "Россия", 67.94, 32.91),
        city("Минск", nullptr, "Беларусь", 53.9, 27.56)};
}

QStringList lines(const QListWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out.append(list->item(i)->text());
    return out;
}

// A row can be picked when it carries a suggestion object under Qt::UserRole. Rows with a message,
// such as "Ничего не нашлось", carry none and are not counted.
int pickable(const QListWidget *list)
{
    int n = 0;
    for (int i = 0; i < list->count(); ++i)
        n += list->item(i)->data(Qt::UserRole).toJsonObject().isEmpty() ? 0 : 1;
    return n;
}

} // namespace

// Most tests type into an open dialog and wait for its list to change; modalRun() goes through
// pickCity() instead. The service and its log are shared, so cleanup() has to undo whatever a test
// did to them.
class SettingsCity : public QObject {
    Q_OBJECT

    TestService service;
    std::unique_ptr<QWidget> window;
    // Built on the window, so it must go first. Declared after the window, it is also destroyed
    // before it when the test object ends.
    std::unique_ptr<CityDialog> dialog;

    // Oldest request first, so first() and last() follow the order of typing. The log is emptied
    // after each test.
    QList<TestService::Request> searches() const { return service.requests("GET", kCities); }

private slots:
    void initTestCase() { QVERIFY(ServiceLogin::startSignedIn(service, kMe)); }

    // The cities are seeded anew for every test, and each gets a fresh dialog with an empty field.
    void init()
    {
        service.seed(QJsonObject{{QStringLiteral("cities"), cities()}});
        window = std::make_unique<QWidget>();
        window->resize(800, 600);
        window->show();
        dialog = std::make_unique<CityDialog>(window.get());
        dialog->show();
    }

    // The dialog is deleted before its window, as the other order could delete it twice. Settling
    // comes before the clearing, so that late requests still land in the old log and not in the
    // next test's.
    void cleanup()
    {
        dialog.reset();
        window.reset();
        ServiceLogin::settle();
        service.clearFaults();
        service.clearLog();
        addSettingsRoutes(service); // the search route a case replaced
    }

    // Letters typed within the pause make one search; a pause, another
    // letter, a second search. The first answer, arriving after the third
    // letter, is dropped.
    void pauseAndStaleAnswer()
    {
        QCOMPARE(dialog->pause.interval(), 350);
        // Holds only the first search; the second is answered at once and so overtakes it.
        service.hold("GET", kCities, 1);
        dialog->field->insert(QStringLiteral("М"));
        // No events run between the two inserts, so the timer cannot fire in between, and the
        // count of 0 below is certain and not a matter of speed.
        dialog->field->insert(QStringLiteral("о"));
        QVERIFY(dialog->pause.isActive());
        QCOMPARE(searches().size(), 0);
        QTRY_COMPARE(service.held(), 1);
        QCOMPARE(searches().size(), 1);
        QCOMPARE(searches().first().queryValue(QStringLiteral("q")), QStringLiteral("Мо"));

        dialog->field->insert(QStringLiteral("с"));
        QTRY_COMPARE(searches().size(), 2);
        QCOMPARE(searches().last().queryValue(QStringLiteral("q")), QStringLiteral("Мос"));
        // "Мос" leaves Москва alone, while the held answer to "Мо" also has Мончегорск. That
        // difference is what makes a stale answer visible.
        QTRY_COMPARE(lines(dialog->list), QStringList{QStringLiteral("Москва — Московская область, Россия")});

        // Now the older answer arrives last. Were it accepted, the list would grow to two lines.
        service.release();
        ServiceLogin::settle();
        QCOMPARE(lines(dialog->list), QStringList{QStringLiteral("Москва — Московская область, Россия")});
        QCOMPARE(searches().size(), 2);

        dialog->field->setText(QStringLiteral("М"));
        dialog->field->insert(QStringLiteral("и"));
        QTRY_COMPARE(lines(dialog->list), QStringList{QStringLiteral("Минск — Беларусь")});
        shot(dialog->grab().toImage(), QStringLiteral("city-dialog-light"));
        Theme::get()->setMode(QStringLiteral("dark"));
        // The theme is switched first and a new dialog made after it, so the picture shows a
        // dialog built in dark. The old dialog is deleted by the assignment.
        dialog = std::make_unique<CityDialog>(window.get());
        dialog->show();
        dialog->field->setText(QStringLiteral("Мо"));
        QTRY_COMPARE(dialog->list->count(), 2);
        shot(dialog->grab().toImage(), QStringLiteral("city-dialog-dark"));
        // init() does not touch the theme, so it is put back here for the tests that follow.
        Theme::get()->setMode(QStringLiteral("light"));
    }

    // Down to one letter: once the pause has passed the list is empty and
    // nothing more was sent; spaces around a query do not count.
    void shortQueryClears()
    {
        dialog->field->setText(QStringLiteral("  Мо  "));
        QTRY_COMPARE(dialog->list->count(), 2);
        QCOMPARE(searches().first().queryValue(QStringLiteral("q")), QStringLiteral("Мо"));
        // Three characters but one letter once trimmed. The pause still starts, and the list is
        // cleared when it ends, not at the keystroke.
        dialog->field->setText(QStringLiteral(" М "));
        QVERIFY(dialog->pause.isActive());
        QTRY_VERIFY(!dialog->pause.isActive());
        QCOMPARE(dialog->list->count(), 0);
        ServiceLogin::settle();
        // The one search is the earlier "Мо"; the single letter sent nothing.
        QCOMPARE(searches().size(), 1);
    }

    // The query travels as UTF-8 with every byte but the unreserved ones
    // encoded, without its outer spaces.
    void queryEncoding()
    {
        // Mixes Cyrillic, inner and outer spaces, the unreserved marks and characters with a
        // meaning in a URL. An unencoded & would end the value early, and a bare % would spoil the
        // decoding.
        const QString typed = QStringLiteral("  Санкт-Петербург ~._ &q=1#x/y?%  ");
        dialog->field->setText(typed);
        QTRY_COMPARE(searches().size(), 1);
        // The raw query is taken here, because queryValue() gives the value after decoding. The
        // first two bytes are "q=", hence mid(2).
        const QByteArray sent = searches().first().query;
        QVERIFY(sent.startsWith("q="));
        // fromPercentEncoding() leaves a plus sign as it is, so a space sent as + would fail here.
        QCOMPARE(QUrl::fromPercentEncoding(sent.mid(2)), typed.trimmed());
#ifdef TARV_PYTHON
        QProcess python;
        // Python's quote() with the same unreserved marks serves as an independent reference.
        // Comparing bytes also catches what decoding hides, such as lower-case hex digits or
        // characters encoded without need.
        python.start(QStringLiteral(TARV_PYTHON),
            {QStringLiteral("-c"),
                QStringLiteral("import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1], safe='-._~'))"),
                typed.trimmed()});
        QVERIFY(python.waitForFinished(30000));
        QCOMPARE(python.exitCode(), 0);
        // Trimming drops the line end that print() adds.
        QCOMPARE(sent.mid(2), python.readAllStandardOutput().trimmed());
#endif
    }

    // Region and country in each combination; a member that is not text
    // counts as missing.
    void suggestionLines_data()
    {
        // The dash appears only if a region or a country follows, and the comma only if both do.
        // Empty texts, a number and an array are treated like missing members.
        QTest::addColumn<QString>("suggestion");
        QTest::addColumn<QString>("line");
        QTest::newRow("both") << R"({"name":"Казань","region":"Татарстан","country":"Россия"})"
                              << "Казань — Татарстан, Россия";
        QTest::newRow("region") << R"({"name":"Казань","region":"Татарстан"})" << "Казань — Татарстан";
        QTest::newRow("country") << R"({"name":"Казань","country":"Россия"})" << "Казань — Россия";
        QTest::newRow("neither") << R"({"name":"Казань"})" << "Казань";
        QTest::newRow("empty texts") << R"({"name":"Казань","region":"","country":""})" << "Казань";
        QTest::newRow("numbers") << R"({"name":"Казань","region":7,"country":["Россия"]})" << "Казань";
    }

    void suggestionLines()
    {
        QFETCH(QString, suggestion);
        QFETCH(QString, line);
        const QJsonObject s = QJsonDocument::fromJson(suggestion.toUtf8()).object();
        // The suggestion is captured by value, as the route stays in place after this function
        // returns, until cleanup() restores the usual one.
        service.route("GET", kCities, [s](const TestService::Call &) { return TestService::Response::json(QJsonArray{s}); });
        dialog->field->setText(QStringLiteral("Каз"));
        QTRY_COMPARE(lines(dialog->list), QStringList{line});
        // The row keeps the suggestion exactly as received, including members of the wrong type
        // that its line leaves out.
        QCOMPARE(dialog->list->item(0)->data(Qt::UserRole).toJsonObject(), s);
    }

    // Answers of every bad shape: nothing crashes, only named suggestions
    // are offered, and no click on anything else picks.
    void badAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<int>("pickableCount");
        // Shown for an answer with status 200 that yields no usable suggestion, whether it is not
        // JSON, not an array or an array without named objects.
        const QString nothing = QStringLiteral("Ничего не нашлось");
        QTest::newRow("object") << 200 << QByteArray(R"({"name":"Москва"})") << QStringList{nothing} << 0;
        QTest::newRow("text") << 200 << QByteArray("not json at all") << QStringList{nothing} << 0;
        QTest::newRow("not objects") << 200 << QByteArray(R"([1, "Москва", null, [], true])") << QStringList{nothing}
                                     << 0;
        // Of four objects only Тверь has a non-empty text as its name, so one line remains.
        QTest::newRow("names missing or numbers")
            << 200 << QByteArray(R"([{"region":"Без имени"}, {"name": 5}, {"name": ""}, {"name":"Тверь"}])")
            << QStringList{QStringLiteral("Тверь")} << 1;
        // Coordinates sent as text do not keep a city from being offered.
        QTest::newRow("lat as text") << 200 << QByteArray(R"([{"name":"Тула","lat":"54.2","lon":"37.6"}])")
                                     << QStringList{QStringLiteral("Тула")} << 1;
        // A refusal shows the service's own error text; the next case has an empty body and falls
        // back to a general sentence.
        QTest::newRow("refused") << 500 << QByteArray(R"({"error":"Поиск недоступен"})")
                                 << QStringList{QStringLiteral("Поиск недоступен")} << 0;
        QTest::newRow("refused without text") << 503 << QByteArray()
                                              << QStringList{QStringLiteral("Сервер не отвечает, попробуйте позже")} << 0;
    }

    void badAnswers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QStringList, shown);
        QFETCH(int, pickableCount);
        // Also used with status 200, where it simply sends the given body. No count is passed,
        // unlike in the card tests.
        service.fail("GET", kCities, status, body);
        dialog->field->setText(QStringLiteral("Мос"));
        QTRY_COMPARE(lines(dialog->list), shown);
        QCOMPARE(pickable(dialog->list), pickableCount);
        for (int i = 0; i < dialog->list->count(); ++i) {
            QListWidgetItem *item = dialog->list->item(i);
            if (!item->data(Qt::UserRole).toJsonObject().isEmpty())
                continue;
            // The list's viewport receives the mouse, and visualItemRect() is given in its
            // coordinates. The signal is then emitted directly as well, since activation can also
            // come from the keyboard.
            QTest::mouseClick(dialog->list->viewport(), Qt::LeftButton, {}, dialog->list->visualItemRect(item).center());
            emit dialog->list->itemActivated(item);
        }
        QVERIFY(dialog->isVisible());
        QVERIFY(dialog->picked.isEmpty());
        // Rejected is also the result of a dialog that has not finished, so this says something
        // only together with the visibility check above.
        QCOMPARE(dialog->result(), int(QDialog::Rejected));
    }

    // A search the service never answers shows the network's word.
    void noConnection()
    {
        // The connection breaks off without any status, unlike the 500 and 503 answers in
        // badAnswers(), and so gets a message of its own.
        service.reset("GET", kCities);
        dialog->field->setText(QStringLiteral("Мос"));
        QTRY_COMPARE(lines(dialog->list), QStringList{QStringLiteral("Нет связи с сервером")});
        QCOMPARE(pickable(dialog->list), 0);
    }

    // Five thousand suggestions are all offered.
    void manySuggestions()
    {
        QJsonArray many;
        for (int i = 0; i < 5000; ++i)
            many.append(QJsonObject{{QStringLiteral("name"), QStringLiteral("Город %1").arg(i)}});
        // This route ignores the query and sends all 5000 names, numbered 0 to 4999, so the last
        // index shows that the list was not cut short.
        service.route(
            "GET", kCities, [many](const TestService::Call &) { return TestService::Response::json(many); });
        dialog->field->setText(QStringLiteral("Гор"));
        QTRY_COMPARE(dialog->list->count(), 5000);
        QCOMPARE(dialog->list->item(4999)->text(), QStringLiteral("Город 4999"));
        QCOMPARE(pickable(dialog->list), 5000);
    }

    // The modal run: a click returns the whole suggestion; "Ничего не
    // нашлось" leaves the dialog open; Escape returns nothing.
    void modalRun()
    {
        // pickCity() makes its own dialog, so the one from init() is removed first.
        dialog.reset();
        // Has to be arranged before pickCity(), which does not return until the dialog is closed;
        // the steps in it run while the dialog is open.
        whenCityOpen([](CityDialog *d) {
            QCOMPARE(d->windowTitle(), QStringLiteral("Город"));
            QCOMPARE(d->field->placeholderText(), QStringLiteral("Начните вводить название"));
            QVERIFY(d->isWindow());
            typeAndClick(d, QStringLiteral("Минск"), QStringLiteral("Минск — Беларусь"));
        });
        // Index 2 is Минск, and the whole object must come back, coordinates included.
        QCOMPARE(pickCity(window.get()), cities().at(2).toObject());

        whenCityOpen([](CityDialog *d) {
            typeAndClick(d, QStringLiteral("Лондон"), QStringLiteral("Ничего не нашлось"));
            QVERIFY(d->isVisible());
            // The click on the message row left the dialog open, so Escape is what ends this run,
            // with an empty object as the result.
            QTest::keyClick(d, Qt::Key_Escape);
        });
        QCOMPARE(pickCity(window.get()), QJsonObject());

        // Each run starts empty.
        whenCityOpen([](CityDialog *d) {
            // The previous run had "Лондон" in the field and a message in the list; neither may
            // reappear.
            QVERIFY(d->field->text().isEmpty());
            QCOMPARE(d->list->count(), 0);
            // Closing the window counts as no pick, just like Escape.
            d->close();
        });
        QCOMPARE(pickCity(window.get()), QJsonObject());
    }
};

TARV_GUI_TEST_MAIN(SettingsCity)
#include "test_settings_city.moc"
