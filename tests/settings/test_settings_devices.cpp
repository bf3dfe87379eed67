// The devices page against the local test service: this device first
// wherever the service lists it, the device rows (icon, time, place, end
// button), ending one session and all others (refused ones included), the
// refresh token in the query, bad session lists, and answers after the page
// was left.

#include <QtTest>

#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>

#include <memory>

#include "PageTest.h"
#include "core/Session.h"
#include "core/Store.h"
#include "settings/SettingsKit.h"
#include "support/DialogAnswerer.h"
#include "support/GuiFixture.h"
#include "support/ThemeRows.h"

using settings::Row;

namespace {

const QString kSessions = QStringLiteral("/api/auth/sessions");
const QString kNone = QStringLiteral("Других активных сеансов нет.");

// Text that is no JSON array gives an empty array and no error, so a typo in a test's JSON shows
// up only as an empty list on the page.
QJsonArray parse(const char *json) { return QJsonDocument::fromJson(json).array(); }

// Four sessions, this device third, as the demo has them.
const char kFour[] = R"([
  {"id": "s-firefox", "deviceName": "Firefox на Linux", "lastUsedAt": "2001-03-05T10:00:00Z",
   "country": "Россия", "ipAddress": "10.0.0.2"},
  {"id": "s-iphone", "deviceName": "iPhone 15", "lastUsedAt": "2001-03-04T10:00:00"},
  {"id": "s-me", "deviceName": "Тарвело для Linux", "isCurrent": true, "lastUsedAt": "2001-03-05T10:00:00Z",
   "country": "Россия", "ipAddress": "10.0.0.1"},
  {"id": "s-android", "deviceName": "Android Chrome", "createdAt": "2001-01-02T09:00:00Z",
   "country": "Казахстан", "ipAddress": "10.0.0.3"}
])";

// What the list shows, top to bottom: captions as "# TEXT", hints as
// "? text", rows as their titles.
QStringList listed(QWidget *page)
{
    // findChildren goes depth first through children in the order they were added, so this is the
    // order in which the page built its widgets, not their measured positions.
    QStringList out;
    for (QWidget *w : page->findChildren<QWidget *>()) {
        // A row counts by its title alone. The continue skips only the row itself: labels inside
        // it are still visited and are listed if they are named "caps" or "muted".
        if (auto *r = qobject_cast<Row *>(w)) {
            out.append(r->title);
            continue;
        }
        auto *l = qobject_cast<QLabel *>(w);
        if (!l || l->text().startsWith(QStringLiteral("Подключить ещё один компьютер"))) // the page's own hint
            continue;
        if (l->objectName() == QLatin1String("caps"))
            out.append(QStringLiteral("# ") + l->text());
        else if (l->objectName() == QLatin1String("muted"))
            out.append(QStringLiteral("? ") + l->text());
    }
    return out;
}

// The end button of a row, or null if it has none, which is how currentFirst tells this device
// from the others. The row itself must not be null.
QPushButton *endButton(Row *row)
{
    // The button is looked for under the row's parent, not in the row. This works only while each
    // row shares its parent with no other row's button, or the first one found could end the wrong
    // session.
    return row->parentWidget()->findChild<QPushButton *>(QStringLiteral("end"));
}

} // namespace

// Each test seeds the session list, opens the page, then compares what the page shows with what
// the service logged. The number of list requests is the main signal: it is one after the first
// load and grows by one with each reload.
class SettingsDevices : public PageTest {
    Q_OBJECT

    void seedSessions(const QJsonValue &sessions)
    {
        // Sessions are stored under the signed-in user's id. The parameter is any JSON value, not
        // an array, so that badLists can seed an object, a number or a text.
        service.seed(QJsonObject{{QStringLiteral("sessions"), QJsonObject{{me, sessions}}}});
    }

    // Returns without waiting for the list, which answersAfterPop needs because there the answer
    // is held back.
    QWidget *openDevices() { return openPage(4); }

    // The page once its first list answer is in.
    QWidget *openLoaded()
    {
        QWidget *page = openDevices();
        // The count must be exactly 1. With two list requests already logged the condition could
        // not come true, and the wait would run out and give null.
        const auto answered = [this] { return service.requests("GET", kSessions).size() == 1; };
        if (!QTest::qWaitFor(answered))
            return nullptr;
        // A logged request proves only that the service received it. The answer must still travel
        // back and be turned into rows before a test may look at the page.
        ServiceLogin::settle();
        QCoreApplication::processEvents();
        return page;
    }

    // Counts from the start of the log, so the expected numbers in a test build on each other:
    // endAll goes from 1 to 2 to 3.
    int gets() const { return int(service.requests("GET", kSessions).size()); }

private slots:
    void initTestCase()
    {
        QVERIFY(startService());
    }

    void init()
    {
        // The default list. A test that needs another one seeds again before it opens the page,
        // because the page asks for the list when it opens.
        seedSessions(parse(kFour));
        QVERIFY(freshWindow());
    }

    void cleanup() { dropWindow(); }

    // This device comes first under its own caption, whatever its place in
    // the answer, "в сети" and without an end button; the others follow in
    // the service's order, each with its button.
    void currentFirst()
    {
        QWidget *page = openLoaded();
        QVERIFY(page);
        QCOMPARE(listed(page),
            (QStringList{"# ЭТО УСТРОЙСТВО", "Тарвело для Linux", "# ДРУГИЕ УСТРОЙСТВА", "Firefox на Linux",
                "iPhone 15", "Android Chrome"}));
        Row *me = rowTitled(page, QStringLiteral("Тарвело для Linux"));
        // The seeded lastUsedAt of this device is not shown: "в сети" takes the place of the date,
        // and country and address follow as for other devices.
        QCOMPARE(me->subtitle, QStringLiteral("в сети · Россия · 10.0.0.1"));
        QVERIFY(!endButton(me));
        QVERIFY(!me->onClick);
        for (const char *other : {"Firefox на Linux", "iPhone 15", "Android Chrome"})
            QVERIFY(endButton(rowTitled(page, QString::fromUtf8(other))));
    }

    // Only this device: no caption for the others, and the hint instead.
    void onlyThisDevice()
    {
        // Replaces the four sessions from init. With neither country nor address in it, the
        // subtitle below must be "в сети" with no separator after it.
        seedSessions(parse(R"([{"id": "s-me", "deviceName": "Тарвело", "isCurrent": true}])"));
        QWidget *page = openLoaded();
        QVERIFY(page);
        QCOMPARE(listed(page), (QStringList{"# ЭТО УСТРОЙСТВО", "Тарвело", "? " + kNone}));
        QCOMPARE(rowTitled(page, QStringLiteral("Тарвело"))->subtitle, QStringLiteral("в сети"));
    }

    // One other session beside this device: its title, icon and subtitle.
    void deviceRow_data()
    {
        QTest::addColumn<QString>("session");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("subtitle");
        // Starts with a comma and ends with the closing brace, so the JSON put before it must
        // leave its object open. Rows that do not add it close the object themselves.
        const QString place = R"(, "country": "Россия", "ipAddress": "10.0.0.2"})";
        QTest::newRow("firefox") << R"({"deviceName": "Firefox на Linux", "lastUsedAt": "2001-03-05T10:00:00Z")" + place
                                 << "Firefox на Linux" << "link" << "05.03.01 · Россия · 10.0.0.2";
        QTest::newRow("iphone, any case, no place")
            << R"({"deviceName": "мой IPHONE", "lastUsedAt": "2001-03-05T10:00:00Z"})" << "мой IPHONE" << "phone"
            << "05.03.01";
        // A country of one space counts as missing just like the empty address, so no separator is
        // left behind the date.
        QTest::newRow("blank place") << R"({"deviceName": "iPhone", "lastUsedAt": "2001-03-05T10:00:00Z",
                                            "country": " ", "ipAddress": ""})"
                                     << "iPhone" << "phone" << "05.03.01";
        // The name fits both a phone and a browser; the phone icon has to win.
        QTest::newRow("android before browser") << R"({"deviceName": "Android Chrome", "lastUsedAt": "2001-03-05T10:00:00Z")" + place
                                                << "Android Chrome" << "phone" << "05.03.01 · Россия · 10.0.0.2";
        QTest::newRow("edge") << R"({"deviceName": "Microsoft Edge", "lastUsedAt": "2001-03-05T10:00:00Z"})"
                              << "Microsoft Edge" << "link" << "05.03.01";
        // "Linux" alone gets the "settings" icon, while "Firefox на Linux" above gets "link": the
        // browser in the name decides, not the system.
        QTest::newRow("createdAt for missing") << R"({"deviceName": "Linux", "createdAt": "2001-01-02T09:00:00Z"})"
                                               << "Linux" << "settings" << "02.01.01";
        QTest::newRow("createdAt for empty")
            << R"({"deviceName": "Linux", "lastUsedAt": "", "createdAt": "2001-01-02T09:00:00Z"})" << "Linux"
            << "settings" << "02.01.01";
        // A number is not taken as a time, even though one is present, so the date comes from
        // createdAt: 2 January becomes 02.01.01.
        QTest::newRow("createdAt for number")
            << R"({"deviceName": "Linux", "lastUsedAt": 978426000, "createdAt": "2001-01-02T09:00:00Z"})" << "Linux"
            << "settings" << "02.01.01";
        QTest::newRow("fallback title") << R"({"deviceName": 42, "lastUsedAt": "2001-03-05T10:00:00Z"})"
                                        << "Устройство" << "settings" << "05.03.01";
        QTest::newRow("empty title") << R"({"deviceName": "", "lastUsedAt": "2001-03-05T10:00:00Z"})"
                                     << "Устройство" << "settings" << "05.03.01";
        QTest::newRow("no time") << R"({"deviceName": "Linux")" + place << "Linux" << "settings"
                                 << " · Россия · 10.0.0.2";
        // Text that looks like a date but cannot be one (year 99999, 30 February at 25:61, an
        // offset of 99 hours) and plain words must give the same subtitle as a session with no
        // time at all.
        for (const char *absurd : {"99999-01-01T00:00:00Z", "2001-02-30T25:61:00Z", "0000-00-00", "-5000-01-01",
                 "2001-03-05T10:00:00+99:00", "сегодня"}) {
            QTest::newRow(absurd) << QStringLiteral(R"({"deviceName": "Linux", "lastUsedAt": "%1")").arg(
                QLatin1String(absurd)) + place
                                  << "Linux" << "settings" << " · Россия · 10.0.0.2";
        }
    }

    void deviceRow()
    {
        QFETCH(QString, session);
        QFETCH(QString, title);
        QFETCH(QString, icon);
        QFETCH(QString, subtitle);
        QJsonObject other = QJsonDocument::fromJson(session.toUtf8()).object();
        // JSON with a mistake parses to an empty object. Stopping here keeps a broken data row
        // from being tested as a nameless device.
        QVERIFY(!other.isEmpty());
        other.insert(QStringLiteral("id"), QStringLiteral("s-other"));
        // The other session is seeded first and this device second, so finding the other one in
        // rows.last() also shows that the page moved this device to the top.
        seedSessions(QJsonArray{other, QJsonObject{{QStringLiteral("id"), QStringLiteral("s-me")},
                                           {QStringLiteral("isCurrent"), true}}});
        QWidget *page = openLoaded();
        QVERIFY(page);
        const QList<Row *> rows = page->findChildren<Row *>();
        QCOMPARE(rows.size(), 2);
        Row *row = rows.last();
        QCOMPARE(row->title, title);
        QCOMPARE(row->icon, icon);
        QCOMPARE(row->subtitle, subtitle);
        QVERIFY(endButton(row));
        QCOMPARE(rows.first()->title, QStringLiteral("Устройство")); // this device, without a name
        QCOMPARE(rows.first()->icon, QStringLiteral("settings"));
    }

    // Lists the service should not send: shown as far as they make sense,
    // never a crash.
    void badLists_data()
    {
        QTest::addColumn<QString>("sessions");
        QTest::addColumn<QStringList>("shown");
        // The object would be a valid entry for this device, but outside an array it counts as no
        // list, so not even the caption for this device appears.
        QTest::newRow("object") << R"({"id": "s-me", "isCurrent": true})" << QStringList{"? " + kNone};
        QTest::newRow("number") << "7" << QStringList{"? " + kNone};
        QTest::newRow("text") << R"("sessions")" << QStringList{"? " + kNone};
        // The first five elements are dropped and the sixth is still shown, so one bad entry does
        // not cost the rest of the list.
        QTest::newRow("not objects") << R"([1, "s-x", null, [], true, {"id": "s-me", "isCurrent": true}])"
                                     << QStringList{"# ЭТО УСТРОЙСТВО", "Устройство", "? " + kNone};
        // Only a JSON true marks this device. The text "true" leaves the session among the others,
        // and since there is then one other session, the hint is absent.
        QTest::newRow("isCurrent as text")
            << R"([{"id": "s-x", "deviceName": "Чужой", "isCurrent": "true"}])"
            << QStringList{"# ДРУГИЕ УСТРОЙСТВА", "Чужой"};
    }

    void badLists()
    {
        QFETCH(QString, sessions);
        QFETCH(QStringList, shown);
        // A bare value is kept as the only element of an array.
        seedSessions(QJsonDocument::fromJson(("[" + sessions + "]").toUtf8()).array().first());
        QWidget *page = openLoaded();
        QVERIFY(page);
        QCOMPARE(listed(page), shown);
    }

    // "Завершить" ends that session and loads the list again; ids that are
    // no plain path segment go as one encoded segment.
    void endOne_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QByteArray>("path");
        QTest::newRow("plain") << "s-firefox" << QByteArray("/api/auth/sessions/s-firefox");
        // Left as it is, the slash would split the id into two path segments.
        QTest::newRow("slash") << "a/b" << QByteArray("/api/auth/sessions/a%2Fb");
        // An unencoded question mark would end the path at "a" and turn the rest into a query.
        QTest::newRow("question mark") << "a?b=1" << QByteArray("/api/auth/sessions/a%3Fb%3D1");
        QTest::newRow("hash") << "a#b" << QByteArray("/api/auth/sessions/a%23b");
        // Dots are unreserved, so ordinary encoding leaves ".." alone, and URL handling treats
        // even %2E%2E as a step up to /api/auth. With the percent sign encoded too, one decoding
        // gives the text %2E%2E, which is harmless but matches no id.
        QTest::newRow("dots") << ".." << QByteArray("/api/auth/sessions/%252E%252E");
        // Here the encoded slashes join everything into one segment that is not exactly "..", so
        // the dots can stay as they are.
        QTest::newRow("dots in a path") << "../../users/me" << QByteArray("/api/auth/sessions/..%2F..%2Fusers%2Fme");
    }

    void endOne()
    {
        QFETCH(QString, id);
        QFETCH(QByteArray, path);
        seedSessions(QJsonArray{
            QJsonObject{{QStringLiteral("id"), QStringLiteral("s-me")}, {QStringLiteral("isCurrent"), true}},
            QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("deviceName"), QStringLiteral("Firefox")}},
        });
        QWidget *page = openLoaded();
        QVERIFY(page);
        QTest::mouseClick(endButton(rowTitled(page, QStringLiteral("Firefox"))), Qt::LeftButton);
        QTRY_COMPARE(gets(), 2);
        // The pattern takes in DELETE requests to any path, so one sent to a wrong address is
        // counted as well and not overlooked.
        const QList<TestService::Request> deletes = service.requests("DELETE", QStringLiteral("**"));
        QCOMPARE(deletes.size(), 1);
        QCOMPARE(deletes.first().path, path);
        QVERIFY(deletes.first().body.isEmpty());
        ServiceLogin::settle();
        QCoreApplication::processEvents();
        // The service found the session by its id, except for the dots,
        // which never name a session.
        const bool gone = id != QLatin1String("..");
        // For ".." the row must still be there after the reload and the hint must be missing; for
        // the other ids it is the reverse.
        QCOMPARE(rowTitled(page, QStringLiteral("Firefox")) == nullptr, gone);
        QCOMPARE(listed(page).contains("? " + kNone), gone);
    }

    // A refused end shows the service's error and loads the list again.
    void endRefused()
    {
        QWidget *page = openLoaded();
        QVERIFY(page);
        QSignalSpy problems(Store::get(), &Store::problem);
        // The refusal applies once and only to DELETE, so the reload that follows gets a normal
        // answer.
        service.fail("DELETE", kSessions + QStringLiteral("/*"), 500, R"({"error":"Сеанс занят"})", 1);
        QTest::mouseClick(endButton(rowTitled(page, QStringLiteral("iPhone 15"))), Qt::LeftButton);
        QTRY_COMPARE(problems.size(), 1);
        QCOMPARE(problems.first().first().toString(), QStringLiteral("Сеанс занят"));
        QTRY_COMPARE(gets(), 2);
        ServiceLogin::settle();
        QCoreApplication::processEvents();
        QVERIFY(rowTitled(page, QStringLiteral("iPhone 15")));
        // This device and three others: the refused session is back because the service still has
        // it, not because the page kept an old row.
        QCOMPARE(page->findChildren<Row *>().size(), 4);
    }

    // Ending all others: No sends nothing; Yes sends the plain refresh token
    // in the body and reloads; a refusal is shown and reloads too.
    void endAll()
    {
        QWidget *page = openLoaded();
        QVERIFY(page);
        auto *button = page->findChild<QPushButton *>(QStringLiteral("danger"));
        QCOMPARE(button->text(), QStringLiteral("Завершить все другие сеансы"));
        {
            DialogAnswerer answers;
            // The answer is queued before the click, because the question is modal and the click
            // returns only once it has been closed.
            answers.press(QMessageBox::No);
            QTest::mouseClick(button, Qt::LeftButton);
            QCOMPARE(answers.pending(), 0);
            QCOMPARE(answers.seen().size(), 1);
            QCOMPARE(answers.seen().first().title, QStringLiteral("Завершить другие сеансы?"));
            QCOMPARE(answers.seen().first().text, QStringLiteral("На всех других устройствах придётся войти заново."));
        }
        // Leaves time for a request that might still be on its way; without it the check for an
        // empty log could pass too early.
        ServiceLogin::settle();
        QVERIFY(service.requests("DELETE", QStringLiteral("**")).isEmpty());
        QCOMPARE(gets(), 1);
        QCOMPARE(page->findChildren<Row *>().size(), 4);

        QSignalSpy problems(Store::get(), &Store::problem);
        // Refuses the first Yes only. The error text is under "message" here and under "error" in
        // endRefused, and the page has to show either.
        service.fail("DELETE", kSessions, 503, R"({"message":"Попробуйте позже"})", 1);
        {
            DialogAnswerer answers;
            answers.press(QMessageBox::Yes);
            QTest::mouseClick(button, Qt::LeftButton);
            QCOMPARE(answers.pending(), 0);
        }
        QTRY_COMPARE(gets(), 2);
        QCOMPARE(problems.size(), 1);
        QCOMPARE(problems.first().first().toString(), QStringLiteral("Попробуйте позже"));

        {
            DialogAnswerer answers;
            answers.press(QMessageBox::Yes);
            QTest::mouseClick(button, Qt::LeftButton);
            QCOMPARE(answers.pending(), 0);
        }
        QTRY_COMPARE(gets(), 3);
        const QList<TestService::Request> deletes = service.requests("DELETE", QStringLiteral("**"));
        // One refused and one accepted request: the refused one is in the log too, so last() is
        // the accepted one.
        QCOMPARE(deletes.size(), 2);
        QCOMPARE(deletes.last().path, kSessions.toUtf8());
        QCOMPARE(QJsonDocument::fromJson(deletes.last().body).object(),
            (QJsonObject{{QStringLiteral("currentToken"), Session::get()->refresh}}));
        ServiceLogin::settle();
        QCoreApplication::processEvents();
        // Still the one problem from the refusal, so the accepted request reported nothing.
        QCOMPARE(problems.size(), 1);
        QCOMPARE(listed(page), (QStringList{"# ЭТО УСТРОЙСТВО", "Тарвело для Linux", "? " + kNone}));
    }

    // The refresh token goes in the query with every byte but the unreserved
    // ones percent-encoded, as Python's urllib.parse.quote(t, safe='-._~').
    void tokenInQuery()
    {
        // The session object is shared by all tests, so its real token is kept and put back. That
        // happens before the first QVERIFY, which leaves the function on failure and would
        // otherwise pass the made-up token on to later tests.
        const QString saved = Session::get()->refresh;
        const QString token = QStringLiteral("a+b/c=d&e?f#g%h i~j-k.l_m\u00e9\u20ac");
        Session::get()->refresh = token;
        QWidget *page = openLoaded();
        Session::get()->refresh = saved;
        QVERIFY(page);
        // The raw query, still encoded. Decoding it first would hide the difference between, say,
        // a literal plus and %2B. In the expected text é takes two UTF-8 bytes, %C3%A9, and €
        // takes three, %E2%82%AC.
        const QByteArray query = service.requests("GET", kSessions).first().query;
        QCOMPARE(query,
            QByteArray("currentToken=a%2Bb%2Fc%3Dd%26e%3Ff%23g%25h%20i~j-k.l_m%C3%A9%E2%82%AC"));
        // The way back: decoding the value must give the same token again.
        QCOMPARE(service.requests("GET", kSessions).first().queryValue(QStringLiteral("currentToken")), token);
#ifdef TARV_PYTHON
        // Compares with Python itself where the build names an interpreter; elsewhere the
        // written-out text above is the only check.
        QProcess python;
        python.start(QStringLiteral(TARV_PYTHON),
            {QStringLiteral("-c"),
                QStringLiteral("import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1], safe='-._~'))"),
                token});
        QVERIFY(python.waitForFinished(30000));
        QCOMPARE(python.exitCode(), 0);
        // Cuts off the 13 characters of "currentToken=", as Python encodes only the value;
        // trimmed() removes the line end that print adds.
        QCOMPARE(query.mid(int(strlen("currentToken="))), python.readAllStandardOutput().trimmed());
#endif
    }

    // A failed list shows only the error.
    void failedList()
    {
        // Set before the page opens, since opening it already sends the request. The list must
        // then hold no caption and no "no other sessions" hint, which would be a wrong claim after
        // a failure.
        service.fail("GET", kSessions, 500, R"({"error":"Список недоступен"})", 1);
        QWidget *page = openLoaded();
        QVERIFY(page);
        QCOMPARE(listed(page), QStringList{"? Список недоступен"});
    }

    // Answers for a page that was left touch nothing: the list load, and the
    // reload after an end.
    void answersAfterPop()
    {
        service.hold("GET", kSessions, 1);
        // Uses openDevices because openLoaded would wait for the very answer that is held.
        QVERIFY(leaveWhileHeld(openDevices(), 1));

        QWidget *page = openLoaded();
        QVERIFY(page);
        // Holds the answer to the end request, so that the page is left between the click and the
        // reload that would follow.
        service.hold("DELETE", kSessions + QStringLiteral("/*"), 1);
        QTest::mouseClick(endButton(rowTitled(page, QStringLiteral("iPhone 15"))), Qt::LeftButton);
        QVERIFY(leaveWhileHeld(page, 1));
        // The two are the first page's held request and the second page's load; a third would come
        // from the page already left.
        QCOMPARE(gets(), 2); // no reload for the page that is gone
        // Only the root page remains in the card, so the late answers brought no page back.
        QCOMPARE(card->stack->count(), 1);
    }

    void picture_data() { addThemeRows(); }

    void picture()
    {
        QFETCH(QString, mode);
        // The theme is set before the page is built, so that the page is made in it from the
        // start.
        Theme::get()->setMode(mode);
        // Waits for the answer, so the picture shows the four seeded devices and not a page still
        // loading.
        QVERIFY(openLoaded());
        QVERIFY(!savePicture(QStringLiteral("devices"), mode).isEmpty());
    }
};

TARV_GUI_TEST_MAIN(SettingsDevices)
#include "test_settings_devices.moc"
