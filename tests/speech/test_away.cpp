// Away status: parsing, the cache against the local test service, and the
// Russian lines, with wall-clock times checked against Python's zoneinfo.

#include "core/Api.h"
#include "core/Session.h"
#include "media/Away.h"
#include "service/TestService.h"
#include "support/ServiceLogin.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTimeZone>

#include <ctime>
#include <memory>

namespace {

// The text needs its trailing Z: without one, Qt::ISODate reads local time, and toUTC() would then
// shift the value by whatever zone the test has set.
QDateTime utc(const char *text)
{
    QDateTime t = QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate);
    return t.toUTC();
}

QString iso(const QDateTime &t) { return t.toUTC().toString(Qt::ISODate); }

// Changes the zone of the whole process. tzset() makes the C library read TZ again; without it,
// later conversions could still use the zone it loaded before.
void setLocalZone(const QByteArray &zone)
{
    qputenv("TZ", zone);
    tzset();
}

// Both lists start at index 0 while the script counts from 1, so callers subtract one: day 5 is
// "пт", month 3 is "мар.".
const QStringList kShortDays{"пн", "вт", "ср", "чт", "пт", "сб", "вс"};
const QStringList kShortMonths{
    "янв.", "февр.", "мар.", "апр.", "мая", "июн.", "июл.", "авг.", "сент.", "окт.", "нояб.", "дек."};

// Runs the zoneinfo script over the lines; one answer line per input line.
QStringList reckon(const QStringList &lines, const QByteArray &localZone)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child gets its local zone by argument, so the result does not depend on a setLocalZone()
    // call having come first.
    env.insert(QStringLiteral("TZ"), QString::fromLatin1(localZone));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("python3"), {QStringLiteral(TARV_SOURCE_DIR "/tests/speech/zone_check.py")});
    // Each failure (no start, a timeout, a nonzero exit code) gives an empty list, which the
    // callers catch by comparing its size with the number of lines sent.
    if (!p.waitForStarted(10000))
        return {};
    p.write(lines.join(QLatin1Char('\n')).toUtf8() + '\n');
    // Closing the channel gives the script end of file on its input, so it can tell that no more
    // lines will come.
    p.closeWriteChannel();
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        qWarning() << p.readAllStandardError();
        return {};
    }
    // The output's last newline would leave an empty piece at the end; skipping it keeps the
    // answer count equal to the line count.
    return QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Text that is not a JSON object ends up as an empty object here, not as an error, so a typo in a
// literal shows up only as missing fields.
away::Public parsed(const char *json) { return away::Public::parse(QJsonDocument::fromJson(json).object()); }

} // namespace

// The test functions share one service, one clock and the cache behind away::fetch, and nothing
// resets the cache between them. The fetching tests therefore each use their own user ids; reusing
// one could get an answer cached by an earlier test.
class AwayTest : public QObject {
    Q_OBJECT

private:
    TestService service;
    // Milliseconds, moved only by the tests. The start value is arbitrary; the cache test depends
    // on differences alone.
    qint64 clock = 1'700'000'000'000;

    // Sets the status the service will give for one user. The table is read, changed and seeded
    // back whole, so users served earlier stay in it. The kind is always "busy"; the text is what
    // tells one answer from another.
    void serve(const QString &user, const QString &text)
    {
        QJsonObject away = service.data().value(QStringLiteral("away")).toObject();
        away.insert(user,
            QJsonObject{{QStringLiteral("status"),
                QJsonObject{{QStringLiteral("kind"), QStringLiteral("busy")}, {QStringLiteral("text"), text}}}});
        service.seed(QJsonObject{{QStringLiteral("away"), away}});
    }

    // Counts the requests that reached the service for this user, which is how the tests tell a
    // cached answer from a fetched one. Each comparison adds 1 or 0.
    int asked(const QString &user) const
    {
        int n = 0;
        for (const TestService::Request &r : service.requests("GET", QStringLiteral("/api/users/*/away")))
            n += r.segments().at(2) == user;
        return n;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(ServiceLogin::startSignedIn(service, QStringLiteral("me")));
        // With the clock in the test's hands, a cache entry can age by a minute without any
        // waiting.
        away::setClock([this] { return clock; });
    }

    // Runs after every test function and every data row, also when a check failed and returned
    // early. So a zone set by a zoneinfo test, a leftover fault or a request still held cannot
    // leak into the next one.
    void cleanup()
    {
        setLocalZone("Europe/Moscow");
        service.clearFaults();
        service.release();
    }

    // ---------------------------------------------------------------- tables and parsing

    void tables()
    {
        QCOMPARE(away::kinds().size(), 5);
        QCOMPARE(away::kinds().at(2).key, QStringLiteral("vacation"));
        QCOMPARE(away::kinds().at(4).emoji, QStringLiteral("\u270F\uFE0F"));
        QVERIFY(away::kinds().at(4).defaultText.isEmpty());
        QCOMPARE(away::zones().size(), 11);
        // An id that the system's zone data does not know would not fail loudly in use: the lines
        // would quietly fall back to local time, as the openLine rows show.
        for (const auto &z : away::zones())
            QVERIFY2(QTimeZone(z.first.toLatin1()).isValid(), qPrintable(z.first));
        QCOMPARE(away::week().size(), 7);
        // Days run from 1 for Monday to 7 for Sunday, the same numbers as "day" in the business
        // hours.
        QCOMPARE(away::week().at(6), qMakePair(7, QStringLiteral("Воскресенье")));
        QCOMPARE(&away::kinds(), &away::kinds()); // built once
    }

    void parse()
    {
        // Service times without a designator are UTC, not local time.
        away::Public p = parsed(R"({"status":{"kind":"dnd","text":"Тише","until":"2026-03-05T15:00:00"},
            "business":{"hours":[{"day":1,"from":540,"to":1080},{"day":"x"}],"timeZone":"Asia/Omsk",
                        "openNow":true,"nextChange":"2026-03-05T15:00:00.250"}})");
        QCOMPARE(p.kind, QStringLiteral("dnd"));
        QCOMPARE(p.text, QStringLiteral("Тише"));
        QCOMPARE(p.until, utc("2026-03-05T15:00:00Z"));
        QVERIFY(p.hasBusiness);
        // The entry with the day "x" is kept, not dropped. Its day becomes 0, which matches no
        // weekday from 1 to 7, so it never shows in a day's line.
        QCOMPARE(p.hours.size(), 2);
        QCOMPARE(p.hours.at(0).to, 1080);
        QCOMPARE(p.hours.at(1).day, 0);
        QCOMPARE(p.timeZone, QStringLiteral("Asia/Omsk"));
        QVERIFY(p.openNow);
        // The fraction of a second has to survive parsing, again with no designator and read as
        // UTC.
        QCOMPARE(p.nextChange, utc("2026-03-05T15:00:00.250Z"));

        // Values of the wrong type count as missing: a number is no kind and "soon" is no time. An
        // empty business object means there is no business at all.
        p = parsed(R"({"status":{"kind":5,"until":"soon"},"business":{}})");
        QVERIFY(p.kind.isEmpty());
        QVERIFY(!p.until.isValid());
        QVERIFY(!p.hasBusiness);
        // One member is enough for a business to exist, even if its value is unusable. The string
        // "yes" does not count as true, and a single object in place of the hours array gives no
        // hours.
        p = parsed(R"({"business":{"openNow":"yes","hours":{"day":1}}})");
        QVERIFY(p.hasBusiness);
        QVERIFY(!p.openNow);
        QVERIFY(p.hours.isEmpty());
        // Here the containers themselves have the wrong type, and everything must keep its
        // default.
        p = parsed(R"({"status":[],"business":7})");
        QVERIFY(p.kind.isEmpty() && !p.hasBusiness && p.hours.isEmpty() && !p.openNow);
    }

    // ---------------------------------------------------------------- formatters

    void hhmm_data()
    {
        QTest::addColumn<int>("minutes");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << "00:00";
        QTest::newRow("75") << 75 << "01:15";
        // 545 is 9 * 60 + 5, so both parts need padding with a zero.
        QTest::newRow("545") << 545 << "09:05";
        QTest::newRow("1439") << 1439 << "23:59";
        // The end of the day wraps to 00:00 here, whereas dayLine() writes the same value as 24:00
        // when it closes a range.
        QTest::newRow("1440") << 1440 << "00:00";
    }

    void hhmm()
    {
        QFETCH(int, minutes);
        QFETCH(QString, text);
        QCOMPARE(away::hhmm(minutes), text);
    }

    void dayLine_data()
    {
        QTest::addColumn<QByteArray>("hours");
        QTest::addColumn<int>("day");
        QTest::addColumn<QString>("text");
        // Ranges are in minutes from midnight: 540 / 60 is 9 and 1080 / 60 is 18.
        QTest::newRow("one range") << QByteArray(R"([{"day":2,"from":540,"to":1080}])") << 2 << "09:00–18:00";
        // The day 4 entry sits between the two for day 3, so the filter must skip it and still
        // join the others in order. 780 is 13:00 and 840 is 14:00.
        QTest::newRow("two ranges to midnight") << QByteArray(
            R"([{"day":3,"from":540,"to":780},{"day":4,"from":0,"to":1440},{"day":3,"from":840,"to":1440}])")
                                                << 3 << "09:00–13:00, 14:00–24:00";
        // A range from 0 to 1440 replaces the whole line, even though a shorter range for the same
        // day comes first.
        QTest::newRow("all day wins") << QByteArray(R"([{"day":5,"from":540,"to":780},{"day":5,"from":0,"to":1440}])")
                                      << 5 << "круглосуточно";
        QTest::newRow("no entries that day") << QByteArray(R"([{"day":1,"from":540,"to":1080}])") << 7 << "выходной";
        QTest::newRow("empty list") << QByteArray("[]") << 1 << "выходной";
        QTest::newRow("not a list") << QByteArray(R"({"day":1})") << 1 << "выходной";
    }

    void dayLine()
    {
        QFETCH(QByteArray, hours);
        QFETCH(int, day);
        QFETCH(QString, text);
        const QJsonDocument doc = QJsonDocument::fromJson(hours);
        // Keeps an object an object. Calling array() on such a document would return an empty
        // array, and the "not a list" row would then test the same thing as "empty list".
        const QJsonValue v = doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
        QCOMPARE(away::dayLine(away::parseHours(v), day), text);
    }

    // Local zone Moscow; now is Thursday 5 March 2026, 12:00 in Moscow.
    void statusLine_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("text");
        QTest::newRow("no end") << QByteArray(R"({"status":{"kind":"vacation","text":"Я в отпуске"}})")
                                << QStringLiteral("🌴 Я в отпуске");
        // Moscow is three hours ahead of UTC, so 17:45 becomes 20:45. The date is left out because
        // the end falls on the current local day.
        QTest::newRow("end later today, UTC without designator")
            << QByteArray(R"({"status":{"kind":"vacation","text":"Я в отпуске","until":"2026-03-05T17:45:00"}})")
            << QStringLiteral("🌴 Я в отпуске · до 20:45");
        QTest::newRow("end another day") << QByteArray(
            R"({"status":{"kind":"busy","text":"Занят","until":"2026-03-07T10:00:00Z"}})")
                                         << QStringLiteral("⛔ Занят · до 7 мар., 13:00");
        // 21:00 UTC is exactly 00:00 on 6 March in Moscow, so the date must appear. The empty text
        // still keeps the spaces on both sides of it, hence two in a row.
        QTest::newRow("end at local midnight is tomorrow")
            << QByteArray(R"({"status":{"kind":"away","text":"","until":"2026-03-05T21:00:00Z"}})")
            << QStringLiteral("🚶  · до 6 мар., 00:00");
        // A kind missing from the table still shows its text, behind a general speech bubble.
        QTest::newRow("unknown kind") << QByteArray(R"({"status":{"kind":"gym","text":"Спортзал"}})")
                                      << QStringLiteral("💬 Спортзал");
        QTest::newRow("custom") << QByteArray(R"({"status":{"kind":"custom","text":"Пишу книгу"}})")
                                << QStringLiteral("✏️ Пишу книгу");
        // The kind decides whether there is a status: without one the line is empty, whatever the
        // text says.
        QTest::newRow("no kind") << QByteArray(R"({"status":{"text":"Только текст"}})") << QString();
    }

    void statusLine()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, text);
        away::Public const p = away::Public::parse(QJsonDocument::fromJson(json).object());
        QCOMPARE(away::statusLine(p, utc("2026-03-05T09:00:00Z")), text);
    }

    void openLine_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("now");
        QTest::addColumn<QString>("text");
        const QString noon = QStringLiteral("2026-03-05T09:00:00Z"); // Thursday, 12:00 in Moscow
        // Open with no next change means that it never closes.
        QTest::newRow("open all day") << QByteArray(R"({"business":{"openNow":true}})") << noon
                                      << QStringLiteral("Открыто круглосуточно");
        // 15:00 UTC is 18:00 in Moscow. The local zone is Moscow too, so this row cannot tell the
        // two apart; whenInAgainstZoneinfo also tries the empty id under other local zones.
        QTest::newRow("open until, empty zone is Moscow")
            << QByteArray(R"({"business":{"openNow":true,"nextChange":"2026-03-05T15:00:00"}})") << noon
            << QStringLiteral("Открыто · до 18:00");
        QTest::newRow("closed") << QByteArray(R"({"business":{"openNow":false,"hours":[]}})") << noon
                                << QStringLiteral("Закрыто");
        // Vladivostok is ten hours ahead of UTC: it is 19:00 on Thursday there, and the change
        // comes at 09:00 on Friday, so the weekday is shown. A missing openNow counts as closed.
        QTest::newRow("closed, opens tomorrow in the user's zone")
            << QByteArray(R"({"business":{"timeZone":"Asia/Vladivostok","nextChange":"2026-03-05T23:00:00Z"}})") << noon
            << QStringLiteral("Закрыто · откроется пт, 09:00");
        // "Today" is judged in the business's zone. In Vladivostok it is already 06:00 on 5 March
        // and the change is at 20:00 that day, so no weekday appears. In Moscow it is still 23:00
        // on 4 March.
        QTest::newRow("still today in Vladivostok, tomorrow in Moscow")
            << QByteArray(R"({"business":{"timeZone":"Asia/Vladivostok","nextChange":"2026-03-05T10:00:00Z"}})")
            << QStringLiteral("2026-03-04T20:00:00Z") << QStringLiteral("Закрыто · откроется 20:00");
        // The same two moments as in the row above, now in Moscow time: from Wednesday 23:00 to
        // Thursday 13:00, so the weekday returns.
        QTest::newRow("unknown zone falls back to local time")
            << QByteArray(R"({"business":{"timeZone":"Mars/Olympus","nextChange":"2026-03-05T10:00:00Z"}})")
            << QStringLiteral("2026-03-04T20:00:00Z") << QStringLiteral("Закрыто · откроется чт, 13:00");
        QTest::newRow("a path is no zone")
            << QByteArray(R"({"business":{"timeZone":"../../../etc/localtime","nextChange":"2026-03-05T10:00:00Z"}})")
            << QStringLiteral("2026-03-04T20:00:00Z") << QStringLiteral("Закрыто · откроется чт, 13:00");
    }

    void openLine()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, now);
        QFETCH(QString, text);
        away::Public const p = away::Public::parse(QJsonDocument::fromJson(json).object());
        QCOMPARE(away::openLine(p, QDateTime::fromString(now, Qt::ISODate)), text);
    }

    // whenIn over every offered zone, an empty, an unknown and a path-like
    // zone id, under three local zones (one with summer time), against zoneinfo.
    void whenInAgainstZoneinfo_data()
    {
        QTest::addColumn<QByteArray>("local");
        QTest::newRow("Moscow") << QByteArray("Europe/Moscow");
        QTest::newRow("Vladivostok") << QByteArray("Asia/Vladivostok");
        QTest::newRow("New York") << QByteArray("America/New_York");
    }

    void whenInAgainstZoneinfo()
    {
        QFETCH(QByteArray, local);
        setLocalZone(local);
        // These three ids are not on offer to users: an empty one, a well-formed but unknown one,
        // and one shaped like a path.
        QStringList zones{QString(), QStringLiteral("Nowhere/Nothing"), QStringLiteral("../etc")};
        for (const auto &z : away::zones())
            zones.append(z.first);
        // The second moment is one minute before New York moves to summer time, so an offset of 1
        // jumps from 01:59 to 03:00. The third is 23:30 on New Year's Eve in Moscow, where 59
        // minutes more lands in the next year.
        const QList<QDateTime> nows{
            utc("2026-03-05T09:00:00Z"), utc("2026-03-08T06:59:00Z"), utc("2026-12-31T20:30:00Z")};
        // In minutes, on both sides of now and up to about two days away, so that moments fall on
        // the same day, on neighbouring days and beyond. With 3 moments and 14 zones, each local
        // zone gets 462 lines.
        const QList<int> offsets{-47 * 60, -13 * 60, -301, -1, 0, 1, 59, 7 * 60 + 30, 13 * 60, 20 * 60, 30 * 60};
        QStringList lines;
        QStringList got;
        for (const QDateTime &now : nows) {
            for (const QString &zone : zones) {
                for (int minutes : offsets) {
                    const QDateTime moment = now.addSecs(qint64(minutes) * 60);
                    // Fields are separated by spaces, so an empty zone id needs the "-" to remain
                    // a visible field.
                    lines.append(QStringLiteral("in %1 %2 %3")
                                     .arg(iso(moment), iso(now), zone.isEmpty() ? QStringLiteral("-") : zone));
                    got.append(away::whenIn(moment, zone, now));
                }
            }
        }
        // All questions go to one Python process; starting one for each line would be far slower.
        // The size check must come before the loop, which indexes the answers by line number.
        const QStringList expected = reckon(lines, local);
        QCOMPARE(expected.size(), lines.size());
        for (qsizetype i = 0; i < lines.size(); ++i) {
            // An answer holds a same-day flag, the time and the weekday number. "1 18:00 4" gives
            // "18:00", while "0 09:00 5" gives "пт, 09:00".
            const QStringList f = expected.at(i).split(QLatin1Char(' '));
            const QString want = f.at(0) == QLatin1String("1")
                ? f.at(1)
                : kShortDays.at(f.at(2).toInt() - 1) + QStringLiteral(", ") + f.at(1);
            QVERIFY2(got.at(i) == want,
                qPrintable(lines.at(i) + QStringLiteral(": got ") + got.at(i) + QStringLiteral(", want ") + want));
        }
    }

    void untilLineAgainstZoneinfo_data() { whenInAgainstZoneinfo_data(); }

    void untilLineAgainstZoneinfo()
    {
        QFETCH(QByteArray, local);
        setLocalZone(local);
        // The third moment is 01:30 in New York, half an hour before summer time ends there.
        // Ninety minutes later the clocks show 02:00, not 03:00.
        const QList<QDateTime> nows{utc("2026-03-05T09:00:00Z"), utc("2026-03-08T06:59:00Z"),
            utc("2026-11-01T05:30:00Z"), utc("2026-12-31T20:30:00Z")};
        // 40 days always reaches another month, and from the December moment another year, which
        // the line does not mention.
        const QList<int> offsets{-13 * 60, -1, 0, 1, 90, 11 * 60, 17 * 60 + 5, 26 * 60, 40 * 24 * 60};
        QStringList lines;
        QStringList got;
        for (const QDateTime &now : nows) {
            for (int minutes : offsets) {
                const QDateTime end = now.addSecs(qint64(minutes) * 60);
                // This question names no zone: the script has to take it from the TZ that reckon()
                // sets.
                lines.append(QStringLiteral("local %1 %2").arg(iso(end), iso(now)));
                got.append(away::untilLine(end, now));
            }
        }
        const QStringList expected = reckon(lines, local);
        QCOMPARE(expected.size(), lines.size());
        for (qsizetype i = 0; i < lines.size(); ++i) {
            // Here the fields after the flag are the time, the day of the month and the month
            // number, so "0 13:00 7 3" gives "до 7 мар., 13:00".
            const QStringList f = expected.at(i).split(QLatin1Char(' '));
            const QString want = QStringLiteral("до ")
                + (f.at(0) == QLatin1String("1")
                        ? f.at(1)
                        : QStringLiteral("%1 %2, %3").arg(f.at(2), kShortMonths.at(f.at(3).toInt() - 1), f.at(1)));
            QVERIFY2(got.at(i) == want,
                qPrintable(lines.at(i) + QStringLiteral(": got ") + got.at(i) + QStringLiteral(", want ") + want));
        }
        // A status without an end has an invalid time, and its line is empty instead of a bare
        // "до".
        QCOMPARE(away::untilLine(QDateTime()), QString());
    }

    // ---------------------------------------------------------------- fetching

    void cacheForAMinute()
    {
        serve(QStringLiteral("u1"), QStringLiteral("first"));
        QObject owner;
        QStringList seen;
        auto record = [&seen](const away::Public &p) { seen.append(p.text); };

        away::fetch(&owner, QStringLiteral("u1"), record);
        // The first answer has to come over the network, so it cannot arrive before the event loop
        // runs.
        QVERIFY(seen.isEmpty());
        QTRY_COMPARE(seen, QStringList{"first"});
        serve(QStringLiteral("u1"), QStringLiteral("second"));

        // One millisecond short of a minute, the entry still counts as fresh, so the service's new
        // text must not show yet.
        clock += 59999;
        away::fetch(&owner, QStringLiteral("u1"), record);
        QCOMPARE(seen, (QStringList{"first", "first"})); // at once, from the cache

        // At exactly 60000 ms the entry has expired. The unchanged size after the call shows that
        // the old text is not handed out while the new one is on its way.
        clock += 1;
        away::fetch(&owner, QStringLiteral("u1"), record);
        QCOMPARE(seen.size(), 2);
        QTRY_COMPARE(seen.size(), 3);
        QCOMPARE(seen.last(), QStringLiteral("second"));
        // Three fetches so far, but only two requests: the second one was answered from the cache.
        QCOMPARE(asked(QStringLiteral("u1")), 2);

        serve(QStringLiteral("u1"), QStringLiteral("third"));
        away::fetch(&owner, QStringLiteral("u1"), record);
        QCOMPARE(seen.last(), QStringLiteral("second"));
        // Without this call the entry would stay fresh, as the clock has not moved, and the fetch
        // below would give "second" again.
        away::forget(QStringLiteral("u1"));
        away::fetch(&owner, QStringLiteral("u1"), record);
        QTRY_COMPARE(seen.last(), QStringLiteral("third"));
        QCOMPARE(asked(QStringLiteral("u1")), 3);

        away::fetch(&owner, QString(), record); // nothing for no one
        // The five are first, first, second, second and third; the fetch for an empty id adds
        // none.
        QCOMPARE(seen.size(), 5);
    }

    void userIdIsOneSegment()
    {
        // Unescaped, the slashes would split this id into several path segments and the question
        // mark would start a query.
        const QString id = QStringLiteral("a/../b?c");
        serve(id, QStringLiteral("odd"));
        QObject owner;
        QString got;
        away::fetch(&owner, id, [&got](const away::Public &p) { got = p.text; });
        QTRY_COMPARE(got, QStringLiteral("odd"));
        // The raw path is compared, with "/" as %2F and "?" as %3F. The dots need no escaping,
        // since without slashes around them they are not a path step.
        QCOMPARE(service.requests("GET", QStringLiteral("/api/users/*/away")).last().path,
            QByteArray("/api/users/a%2F..%2Fb%3Fc/away"));
    }

    void noCallbackWithoutAnAnswer()
    {
        serve(QStringLiteral("u2"), QStringLiteral("x"));
        // A callback that must not come gives nothing to wait for. The manager's finished signal
        // marks the point where each reply is over.
        QSignalSpy finished(Api::get()->net(), &QNetworkAccessManager::finished);
        int calls = 0;
        auto count = [&calls](const away::Public &) { ++calls; };

        // A failed answer: no callback, and no entry.
        service.fail("GET", QStringLiteral("/api/users/u2/away"), 500, QByteArray(), 1);
        QObject owner;
        away::fetch(&owner, QStringLiteral("u2"), count);
        QTRY_COMPARE(finished.count(), 1);

        // An owner gone before the answer.
        service.hold("GET", QStringLiteral("/api/users/u2/away"), 1);
        auto gone = std::make_unique<QObject>();
        away::fetch(gone.get(), QStringLiteral("u2"), count);
        // Waits until the request has reached the service, so that the owner is destroyed after
        // sending and before the answer.
        QTRY_COMPARE(service.held(), 1);
        gone.reset();
        service.release();
        QTRY_COMPARE(finished.count(), 2);

        // An answer for the account before a switch.
        service.hold("GET", QStringLiteral("/api/users/u2/away"), 1);
        away::fetch(&owner, QStringLiteral("u2"), count);
        QTRY_COMPARE(service.held(), 1);
        // The owner is alive this time, so forgetAll() alone must keep the late answer from the
        // callback and out of the cache.
        away::forgetAll();
        service.release();
        QTRY_COMPARE(finished.count(), 3);
        QCOMPARE(calls, 0);

        // None of them left a cache entry behind.
        away::fetch(&owner, QStringLiteral("u2"), count);
        // A cached entry would have called back within fetch() itself, so a count of 0 here proves
        // that the cache was empty.
        QCOMPARE(calls, 0);
        QTRY_COMPARE(calls, 1);
        // One request each for the failed answer, the lost owner, the switched account and this
        // last fetch.
        QCOMPARE(asked(QStringLiteral("u2")), 4);
    }
};

// Runs on a QCoreApplication: the network code gets its event loop, and no display is needed. The
// class is declared in a source file, so the moc output has to be included after it.
QTEST_GUILESS_MAIN(AwayTest)
#include "test_away.moc"
