// The resolver against the local test service and its hub: one request per
// key, the poll actions, "PollUpdated" merging and the refetch it may cause,
// ids from message content kept to one path segment, error replies, and the
// account switch.

#include "core/Api.h"
#include "core/Hub.h"
#include "core/Session.h"
#include "media/Resolver.h"
#include "service/TestHub.h"
#include "service/TestService.h"
#include "support/ServiceLogin.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

namespace {

// Malformed text does not fail here: fromJson() then gives a null document and object() an empty
// object. A typo in a seed or payload literal therefore shows up later as missing data, or as the
// "seed nothing" case in failedLookupsStayEmpty.
QJsonObject json(const char *text) { return QJsonDocument::fromJson(text).object(); }

// Turns one JSON value into text so that a table row can state it as a string, with absent and
// null kept apart. The number 2 comes out as 2, a string keeps its quotes, and an undefined value
// becomes <absent>.
QString compact(const QJsonValue &v)
{
    // Must come before the wrapping: an undefined value put into a QJsonArray turns into null, and
    // a removed key would then look like an explicit null.
    if (v.isUndefined())
        return QStringLiteral("<absent>");
    // QJsonDocument takes an object or an array at the top level, so a bare value is wrapped
    // first. The number 2 is written as [2], and cutting the first and last byte leaves 2.
    const QJsonArray wrapped{v};
    const QByteArray t = QJsonDocument(wrapped).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(t.mid(1, t.size() - 2));
}

} // namespace

// The cases share one service, one hub and the process-wide resolver, so cached polls, asked keys
// and the request log live on from case to case. Isolation rests on fresh ids, on cleanup(), and
// on comparing counts with a value taken at the start of the case. The checks read the resolver's
// own tables (polls, links, giftLabels, asked) as well as its getters, because calling a getter
// can itself start a request.
class ResolverTest : public QObject {
    Q_OBJECT

private:
    TestService service;
    TestHub *hub = nullptr;
    Resolver *resolver = nullptr;
    int serial = 0;

    // A fresh id for each use, so the process-wide tables never carry one
    // case into the next.
    QString fresh(const QString &stem) { return stem + QLatin1Char('-') + QString::number(++serial); }

    // Sets one entry in a named table of the service's data. value().toObject() yields a copy, so
    // the changed table has to be inserted again or the edit would be lost. A table that does not
    // exist yet starts as an empty object, and an existing key is replaced, which accountSwitch
    // uses to change a poll between two accounts.
    void put(const char *table, const QString &key, const QJsonValue &value)
    {
        QJsonObject t = service.data().value(QLatin1String(table)).toObject();
        t.insert(key, value);
        service.data().insert(QLatin1String(table), t);
    }

    // Writes the id into the poll body as well as using it as the table key. The returned object
    // is exactly what was stored, so a case can later compare the resolver's cached copy with it
    // as a whole.
    QJsonObject seedPoll(const QString &id, QJsonObject poll)
    {
        poll.insert(QStringLiteral("id"), id);
        put("polls", id, poll);
        return poll;
    }

    // Counts over the log as it stands, which is emptied only in hostileIds. The result means
    // something for a fresh id, or as a difference from an earlier count.
    int count(const QByteArray &method, const QString &pattern) const
    {
        return int(service.requests(method, pattern).size());
    }

    // Loads the poll through the getter and waits until it is cached.
    bool cache(const QString &id)
    {
        // The first call starts the request and its result is dropped. The wait below reads the
        // polls table directly, so polling the condition does not go through the getter.
        resolver->poll(id);
        // QTRY_VERIFY leaves the enclosing function with a bare return on failure, which does not
        // compile in a function returning bool. The void lambda takes that return, and
        // currentTestFailed() then passes the outcome on.
        [&] { QTRY_VERIFY(!resolver->polls.value(id).isEmpty()); }();
        return !QTest::currentTestFailed();
    }

    // A full round trip that ends in `resolved`: requests sent before it have
    // had their turn at the service once it is back.
    bool roundTrip()
    {
        // Adds one request to the log, one `resolved` signal and one entry to resolver->polls.
        // Callers have to include these in their expected numbers, such as before + 1 in
        // nothingToAsk.
        const QString id = fresh(QStringLiteral("sentinel"));
        seedPoll(id, json(R"({"question":"?"})"));
        return cache(id);
    }

    // A failed QCOMPARE returns from this helper only: the case is marked as failed, but the
    // caller carries on with its next line.
    void push(const QJsonObject &payload)
    {
        QCOMPARE(hub->push(QStringLiteral("PollUpdated"), QJsonArray{payload}), 1);
    }

private slots:
    // The order matters: sign in first, have the test hub in place, then start the client's hub
    // connection. The id "me" is the one that refetchRule uses as "createdBy" for the user's own
    // polls. If a check fails here, QTest does not run the cases.
    void initTestCase()
    {
        QVERIFY(ServiceLogin::startSignedIn(service, QStringLiteral("me")));
        hub = new TestHub(&service);
        resolver = Resolver::get();
        Hub::get()->start();
        // The push cases need a live connection, so none may start before it is up. The limit is
        // raised to ten seconds from the default five.
        QTRY_VERIFY_WITH_TIMEOUT(Hub::get()->live, 10000);
    }

    // QTest calls this after each data row, also when a check ended the case early. Without it, a
    // fault or a held request left behind by one row would affect the next.
    void cleanup()
    {
        service.clearFaults();
        service.release();
    }

    // ---------------------------------------------------------------- getters

    void oneRequestPerKey_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("poll") << "poll";
        QTest::newRow("link") << "link";
        QTest::newRow("gift") << "gift";
        QTest::newRow("sticker") << "sticker";
    }

    // Asks three times while the answer is held back and twice after it has arrived, then counts
    // the requests in the log. This covers both a repeat during a request and a repeat answered
    // from the cache. The kind selects the seed, the route and the getter, and is also the stem of
    // the id.
    void oneRequestPerKey()
    {
        QFETCH(QString, kind);
        const QString id = fresh(kind);
        QString pattern;
        std::function<bool()> known;
        if (kind == QLatin1String("poll")) {
            seedPoll(id, json(R"({"question":"Чай?","options":[{"index":0,"text":"да"}]})"));
            pattern = QStringLiteral("/api/chats/polls/") + id;
            known = [&] { return resolver->poll(id).value(QStringLiteral("question")) == QStringLiteral("Чай?"); };
        } else if (kind == QLatin1String("link")) {
            put("linkPreviews", id, json(R"({"siteName":"S","title":"T"})"));
            // This route is the same for every link, as the key travels in the query. The count
            // further down therefore has to compare the "url" value too, while for the other kinds
            // the id in the path is enough.
            pattern = QStringLiteral("/api/link-preview");
            known = [&] { return resolver->link(id).title == QStringLiteral("T"); };
        } else if (kind == QLatin1String("gift")) {
            put("gifts", id, json(R"({"imageUrl":"/media/g.png","name":"Роза"})"));
            pattern = QStringLiteral("/api/gifts/") + id;
            known = [&] { return resolver->gift(id) == QStringLiteral("/media/g.png"); };
        } else {
            put("stickers", id, json(R"({"imageUrl":"/media/s.webp"})"));
            pattern = QStringLiteral("/api/stickers/") + id;
            known = [&] { return resolver->sticker(id) == QStringLiteral("/media/s.webp"); };
        }
        QSignalSpy spy(resolver, &Resolver::resolved);
        // Has to be in place before the first known(), because that call is what sends the
        // request.
        service.hold("GET", pattern, 1);
        for (int i = 0; i < 3; ++i)
            QVERIFY(!known()); // empty while the one request is under way
        QTRY_COMPARE(service.held(), 1);
        service.release();
        QTRY_COMPARE(spy.size(), 1);
        QVERIFY(known());
        QVERIFY(known());
        // Gives a surplus request from the last two calls time to reach the log. Counting straight
        // away could miss it.
        QVERIFY(roundTrip());
        int mine = 0;
        // Adds a bool per logged request: 1 for each poll, gift or sticker match, and for links 1
        // only when the query names this id. Previews requested by other cases are left out that
        // way.
        for (const auto &r : service.requests("GET", pattern))
            mine += kind != QLatin1String("link") || r.queryValue(QStringLiteral("url")) == id;
        QCOMPARE(mine, 1);
        QCOMPARE(spy.size(), 2); // the round trip's own poll
        // The label is the fixed word, a separator and the name from the answer, so "Роза" gives
        // "Подарок · Роза". It is filled by the same request as the picture.
        if (kind == QLatin1String("gift"))
            QCOMPARE(resolver->giftLabels.value(id), QStringLiteral("Подарок · Роза"));
    }

    void failedLookupsStayEmpty_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QJsonObject>("answer"); // seeded as the service's data; empty: 404
        QTest::addColumn<QString>("label");
        QTest::newRow("link: site name only") << "link" << json(R"({"siteName":"S"})") << "";
        QTest::newRow("link: unknown") << "link" << QJsonObject() << "";
        QTest::newRow("gift without picture") << "gift" << json(R"({"name":"Роза"})") << "";
        QTest::newRow("gift unknown") << "gift" << QJsonObject() << "";
        QTest::newRow("sticker without picture") << "sticker" << json(R"({"imageUrl":""})") << "";
        QTest::newRow("poll unknown") << "poll" << QJsonObject() << "";
    }

    // Nothing drawable: nothing announced, and the key is never asked again.
    void failedLookupsStayEmpty()
    {
        QFETCH(QString, kind);
        QFETCH(QJsonObject, answer);
        const QString id = fresh(kind);
        // Maps the kind to the service's table name, with polls as the fallback. An empty answer
        // seeds nothing, so the service does not know the id.
        const char *table = kind == QLatin1String("link") ? "linkPreviews"
            : kind == QLatin1String("gift")               ? "gifts"
            : kind == QLatin1String("sticker")            ? "stickers"
                                                          : "polls";
        if (!answer.isEmpty())
            put(table, id, answer);
        // The getters differ in what they return, a card, a string or an object, so "got
        // something" is reduced to one bool here. Each call is also a real lookup that could send
        // a request.
        auto ask = [&] {
            if (kind == QLatin1String("link"))
                return !resolver->link(id).empty();
            if (kind == QLatin1String("gift"))
                return !resolver->gift(id).isEmpty();
            if (kind == QLatin1String("sticker"))
                return !resolver->sticker(id).isEmpty();
            return !resolver->poll(id).isEmpty();
        };
        const int before = service.log().size();
        QSignalSpy spy(resolver, &Resolver::resolved);
        QVERIFY(!ask());
        // Waits until the lookup has reached the service, so that the total below starts from a
        // known point.
        QTRY_COMPARE(service.log().size(), before + 1);
        // Separates the first ask from the repeats. The failed answer has had time to come back,
        // so the repeats test that a finished failure is remembered, not just that a request is
        // under way.
        QVERIFY(roundTrip());
        QVERIFY(!ask());
        QVERIFY(!ask());
        QVERIFY(roundTrip());
        QCOMPARE(service.log().size(), before + 3); // the lookup and two round trips
        QCOMPARE(spy.size(), 2);                    // only the round trips
        if (kind == QLatin1String("link"))
            QVERIFY(resolver->links.contains(id)); // stored, though empty
        // A gift with a name but no picture counts as a failed lookup, so "Роза" must not leave a
        // label behind.
        if (kind == QLatin1String("gift"))
            QVERIFY(!resolver->giftLabels.contains(id));
    }

    // An error answer is never a preview, even one whose problem report has a
    // "title".
    void linkErrorIsNoCard()
    {
        const QString url = QStringLiteral("https://example.org/") + fresh(QStringLiteral("gone"));
        // The body carries "title", the same key that a valid preview uses. If the resolver read
        // the body without regard to the status, it would show a card titled "Not Found".
        service.fail("GET", QStringLiteral("/api/link-preview"), 404,
            R"({"title":"Not Found","status":404,"description":"no such page"})");
        QSignalSpy spy(resolver, &Resolver::resolved);
        QVERIFY(resolver->link(url).empty());
        // A failure emits no `resolved`, so the stored empty card is the sign that the answer has
        // been handled.
        QTRY_VERIFY(resolver->links.contains(url));
        QVERIFY(resolver->link(url).empty());
        QCOMPARE(spy.size(), 0);
    }

    // The URL is one query value, every byte outside the unreserved set
    // encoded, whatever it holds.
    void linkQueryEncoding()
    {
        // Each part could break a carelessly built query: "&url=evil" would add a second
        // parameter, "#frag" would cut the rest off, and "+" may be read as a space. The Cyrillic
        // host and the blank cover bytes that have to be encoded anyway.
        const QString url = QStringLiteral("https://пример.рф/a b?x=1&url=evil#frag+") + fresh(QStringLiteral("q"));
        put("linkPreviews", url, json(R"({"title":"Пример","imageUrl":"/media/p.png"})"));
        QSignalSpy spy(resolver, &Resolver::resolved);
        resolver->link(url);
        QTRY_COMPARE(spy.size(), 1);
        const LinkCard card = resolver->link(url);
        QCOMPARE(card.title, QStringLiteral("Пример"));
        QCOMPARE(card.imageUrl, QStringLiteral("/media/p.png"));
        TestService::Request const r = service.log().last();
        QCOMPARE(r.path, QByteArray("/api/link-preview"));
        // Compares the raw query, so the encoding itself is fixed: "&" has to appear as %26 and
        // "+" as %2B. The next check decodes the value and expects the original URL back.
        QCOMPARE(r.query, "url=" + QUrl::toPercentEncoding(url));
        QCOMPARE(r.queryValue(QStringLiteral("url")), url);
    }

    // A sticker value that is already a URL or a path starting with "/" comes back unchanged, and
    // empty ids give empty results. The log may grow by one, the request of the round trip.
    void nothingToAsk()
    {
        const int before = service.log().size();
        QCOMPARE(resolver->sticker(QStringLiteral("https://cdn.example.org/s.webp")),
            QStringLiteral("https://cdn.example.org/s.webp"));
        QCOMPARE(resolver->sticker(QStringLiteral("http://x/s.png")), QStringLiteral("http://x/s.png"));
        QCOMPARE(resolver->sticker(QStringLiteral("/media/s.png")), QStringLiteral("/media/s.png"));
        QCOMPARE(resolver->sticker(QString()), QString());
        QCOMPARE(resolver->gift(QString()), QString());
        QCOMPARE(resolver->poll(QString()), QJsonObject());
        QVERIFY(roundTrip());
        QCOMPARE(service.log().size(), before + 1);
        // Keys in `asked` are a kind prefix followed by the id, so an empty id would appear as the
        // bare prefix. Its absence shows that the empty id was turned away before being recorded.
        QVERIFY(!resolver->asked.contains(QStringLiteral("s:")));
        QVERIFY(!resolver->asked.contains(QStringLiteral("g:")));
        QVERIFY(!resolver->asked.contains(QStringLiteral("p:")));
    }

    void giftLabelWithoutName()
    {
        const QString id = fresh(QStringLiteral("gift"));
        // The name is a number, not a string, so it is not used. The label is then the bare word,
        // without the separator that would otherwise precede the name.
        put("gifts", id, json(R"({"imageUrl":"/media/g.png","name":7})"));
        QSignalSpy spy(resolver, &Resolver::resolved);
        resolver->gift(id);
        QTRY_COMPARE(spy.size(), 1);
        QCOMPARE(resolver->giftLabels.value(id), QStringLiteral("Подарок"));
    }

    // ---------------------------------------------------------------- ids from message content

    void hostileIds_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("sent"); // false: refused before any request
        QTest::newRow("parent path") << "../../users/me" << true;
        QTest::newRow("another action") << "p1/vote" << true;
        QTest::newRow("query") << "p1?x=1&y=2" << true;
        QTest::newRow("fragment") << "p1#x" << true;
        // The percent sign itself has to be encoded. Sent as it stands, "%2e%2e%2f" would be
        // decoded by the service to "../" and no longer equal the id.
        QTest::newRow("encoded dots") << "%2e%2e%2fauth%2frefresh" << true;
        QTest::newRow("backslash") << "..\\..\\auth" << true;
        // Percent-encoding does not help here: dots are unreserved characters, and URL handling
        // resolves a segment "." or ".." as a path step. Such an id is therefore refused, whereas
        // "../../users/me" can be sent because its slashes are encoded.
        QTest::newRow("dot dot") << ".." << false;
        QTest::newRow("dot") << "." << false;
        QTest::newRow("line break") << "p1\r\nX-Evil: 1" << false;
        QTest::newRow("blank") << "p 1" << false;
        QTest::newRow("too long") << QString(201, QLatin1Char('a')) << false;
    }

    // Whatever the id holds, it names exactly one segment of its own route,
    // for every lookup and poll action; the service's log shows each request.
    void hostileIds()
    {
        QFETCH(QString, id);
        QFETCH(bool, sent);
        // The loop below reads the log from index 0, so requests of earlier cases must be gone.
        // The ids in this table are fixed, not fresh, but each row has a different one, so `asked`
        // does not suppress a lookup.
        service.clearLog();
        resolver->poll(id);
        resolver->gift(id);
        resolver->sticker(id);
        resolver->refetchPoll(id);
        resolver->vote(id, {1});
        resolver->closePoll(id);
        struct Want {
            QByteArray method;
            QStringList segments;
        };
        // The polls GET is listed twice on purpose, once for poll() and once for refetchPoll().
        // The id is one list element even when it contains slashes: "p1/vote" has to give four
        // segments, not the five of the vote action.
        const QList<Want> wanted{
            {"GET", {"api", "chats", "polls", id}},
            {"GET", {"api", "gifts", id}},
            {"GET", {"api", "stickers", id}},
            {"GET", {"api", "chats", "polls", id}},
            {"POST", {"api", "chats", "polls", id, "vote"}},
            {"POST", {"api", "chats", "polls", id, "close"}},
        };
        const int expected = sent ? int(wanted.size()) : 0;
        // For a refused id the expected number is 0 and this passes at once. The round trip that
        // follows is what shows that nothing was sent.
        QTRY_VERIFY(service.log().size() >= expected);
        QVERIFY(roundTrip());
        QStringList seen;
        for (const TestService::Request &r : service.log())
            seen << QString::fromLatin1(r.method + ' ' + r.path + (r.query.isEmpty() ? "" : "?" + r.query));
        // The extra one is the round trip's poll: 7 entries for an id that is sent, 1 for a
        // refused one. As it is requested after the wait, the entries before it are those of the
        // calls above.
        QVERIFY2(seen.size() == expected + 1, qPrintable(seen.join(QStringLiteral(", "))));
        // The requests may reach the service in a different order from the calls, so each is
        // matched against what is left. Removing the match keeps one entry from standing in for
        // two requests, which matters for the repeated GET.
        QList<Want> left = wanted;
        for (int i = 0; i < expected; ++i) {
            const TestService::Request &r = service.log().at(i);
            // For "p1?x=1&y=2" the question mark has to stay inside the segment. A query here
            // would mean that the id had split the URL.
            QVERIFY2(r.query.isEmpty(), r.path.constData());
            bool found = false;
            for (int j = 0; j < left.size() && !found; ++j) {
                if (left.at(j).method == r.method && left.at(j).segments == r.segments()) {
                    left.removeAt(j);
                    found = true;
                }
            }
            QVERIFY2(found, (r.method + ' ' + r.path).constData());
        }
        // A refused id must not be recorded as asked either.
        QVERIFY(!resolver->asked.contains(QStringLiteral("p:") + id) || sent);
    }

    // ---------------------------------------------------------------- poll actions

    void voteKeepsOrder()
    {
        // Follows one poll through vote, close and refetch. The choice {2, 0} is deliberately
        // unsorted: the request body and the cached "myVotes" both have to keep that order, and
        // "totalVotes" goes from 4 to 5 with the service's answer.
        const QString id = fresh(QStringLiteral("multi"));
        seedPoll(id, json(R"({"question":"Что?","isMultiple":true,"totalVotes":4,"myVotes":[]})"));
        QVERIFY(cache(id));
        QSignalSpy spy(resolver, &Resolver::resolved);
        resolver->vote(id, {2, 0});
        QCOMPARE(resolver->poll(id).value(QStringLiteral("myVotes")).toArray(), QJsonArray()); // not before the answer
        // The cached poll changes when the answer arrives, and `resolved` announces it. The checks
        // on the new votes are valid from here on.
        QTRY_COMPARE(spy.size(), 1);
        const QList<TestService::Request> votes
            = service.requests("POST", QStringLiteral("/api/chats/polls/") + id + "/vote");
        QCOMPARE(votes.size(), 1);
        QCOMPARE(votes.first().body, QByteArray(R"({"optionIndices":[2,0]})"));
        QCOMPARE(resolver->poll(id).value(QStringLiteral("myVotes")).toArray(), (QJsonArray{2, 0}));
        QCOMPARE(resolver->poll(id).value(QStringLiteral("totalVotes")).toInt(), 5);

        resolver->closePoll(id);
        QTRY_COMPARE(spy.size(), 2);
        const QList<TestService::Request> closes
            = service.requests("POST", QStringLiteral("/api/chats/polls/") + id + "/close");
        QCOMPARE(closes.size(), 1);
        QCOMPARE(closes.first().body, QByteArray("{}"));
        QVERIFY(resolver->poll(id).value(QStringLiteral("isClosed")).toBool());

        // Actions ignore what was asked before: every call is a request.
        resolver->refetchPoll(id);
        resolver->refetchPoll(id);
        // One GET from cache() and two from the refetches. The vote and the close are POSTs and do
        // not count.
        QTRY_COMPARE(count("GET", QStringLiteral("/api/chats/polls/") + id), 3);
    }

    void errorKeepsCachedPoll_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // Two groups of rows: error statuses, some with a body that looks like usable data, and
        // status 200 with nothing usable in it, namely an array, an empty "data" object or no
        // body. Neither the status nor the body alone is enough to accept an answer.
        QTest::newRow("refetch 500 with an object")
            << "refetch" << 500 << QByteArray(R"({"title":"Server error","id":"x"})");
        QTest::newRow("refetch 404 with data")
            << "refetch" << 404 << QByteArray(R"({"data":{"id":"x","question":"Другой"}})");
        QTest::newRow("vote 400") << "vote" << 400 << QByteArray(R"({"error":"Опрос закрыт"})");
        QTest::newRow("close 403") << "close" << 403 << QByteArray(R"({"message":"Не ваш опрос"})");
        QTest::newRow("refetch 200 array") << "refetch" << 200 << QByteArray(R"([{"id":"x"}])");
        QTest::newRow("refetch 200 empty object") << "refetch" << 200 << QByteArray(R"({"data":{}})");
        QTest::newRow("refetch 200 no body") << "refetch" << 200 << QByteArray();
    }

    void errorKeepsCachedPoll()
    {
        QFETCH(QString, action);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        const QString id = fresh(QStringLiteral("good"));
        const QJsonObject good = seedPoll(id, json(R"({"question":"Хорошо?","myVotes":[1],"totalVotes":3})"));
        // The poll has to be cached before the fault is set, or this first load would fail as
        // well.
        QVERIFY(cache(id));
        // "**" also stands for no segment at all: the GET and both actions.
        service.fail("", QStringLiteral("/api/chats/polls/") + id + "/**", status, body);
        const int before = service.log().size();
        if (action == QLatin1String("vote"))
            resolver->vote(id, {0});
        else if (action == QLatin1String("close"))
            resolver->closePoll(id);
        else
            resolver->refetchPoll(id);
        // The faults may be cleared only after the request has reached the service, otherwise it
        // could still get a normal answer.
        QTRY_COMPARE(service.log().size(), before + 1);
        service.clearFaults();
        QVERIFY(roundTrip());
        // Compares the whole object, so a partial merge of the error body would be noticed too.
        QCOMPARE(resolver->poll(id), good);
    }

    // ---------------------------------------------------------------- "PollUpdated"

    void pollUpdated_data()
    {
        QTest::addColumn<QByteArray>("cached");  // empty: never seen
        QTest::addColumn<QByteArray>("payload"); // without "id"
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected"); // compact JSON, or <absent>
        QTest::newRow("empty myVotes keeps mine")
            << QByteArray(R"({"myVotes":[1,3]})") << QByteArray(R"({"myVotes":[],"totalVotes":9})") << "myVotes"
            << "[1,3]";
        QTest::newRow("missing myVotes keeps mine")
            << QByteArray(R"({"myVotes":[2]})") << QByteArray(R"({"totalVotes":9})") << "myVotes"
            << "[2]";
        QTest::newRow("myVotes not an array keeps mine")
            << QByteArray(R"({"myVotes":[2]})") << QByteArray(R"({"myVotes":5})") << "myVotes"
            << "[2]";
        QTest::newRow("new myVotes win") << QByteArray(R"({"myVotes":[2]})") << QByteArray(R"({"myVotes":[0]})")
                                         << "myVotes"
                                         << "[0]";
        // The cached poll has no "myVotes", so the empty list from the event is dropped and the
        // key stays absent. With [1,3] in the cache, the same empty list leaves [1,3] in place.
        QTest::newRow("cached without myVotes drops them")
            << QByteArray(R"({"question":"?"})") << QByteArray(R"({"myVotes":[]})") << "myVotes"
            << "<absent>";
        QTest::newRow("null correctOption keeps the answer")
            << QByteArray(R"({"isQuiz":true,"correctOption":2,"explanation":"Потому что"})")
            << QByteArray(R"({"isQuiz":true,"correctOption":null,"explanation":""})") << "correctOption"
            << "2";
        QTest::newRow("null correctOption keeps the explanation")
            << QByteArray(R"({"isQuiz":true,"correctOption":2,"explanation":"Потому что"})")
            << QByteArray(R"({"isQuiz":true,"correctOption":null,"explanation":""})") << "explanation"
            << "\"Потому что\"";
        // Option 0 is a real answer and must not be taken for a missing one. As the cached answer
        // came without an explanation, the "x" sent along with the null is removed to keep the
        // pair consistent.
        QTest::newRow("answer without explanation removes it")
            << QByteArray(R"({"isQuiz":true,"correctOption":0})")
            << QByteArray(R"({"isQuiz":true,"correctOption":null,"explanation":"x"})") << "explanation"
            << "<absent>";
        QTest::newRow("null over null stays null")
            << QByteArray(R"({"isQuiz":true,"correctOption":null})")
            << QByteArray(R"({"isQuiz":true,"correctOption":null})") << "correctOption"
            << "null";
        QTest::newRow("a given correctOption wins")
            << QByteArray(R"({"isQuiz":true,"correctOption":2})") << QByteArray(R"({"isQuiz":true,"correctOption":1})")
            << "correctOption"
            << "1";
        // Without a cached poll there is nothing to merge, so null and empty values stay as they
        // were sent.
        QTest::newRow("never seen: stored as it came")
            << QByteArray() << QByteArray(R"({"correctOption":null,"myVotes":[]})") << "correctOption"
            << "null";
        QTest::newRow("never seen: other keys too")
            << QByteArray() << QByteArray(R"({"question":"Новый","myVotes":[]})") << "myVotes"
            << "[]";
    }

    // Loads the cached state through the service when the row has one, sends the event through the
    // hub, and checks a single key of the merged poll. One signal marks the end of the merge;
    // these payloads do not set "hideResults", so no refetch follows.
    void pollUpdated()
    {
        QFETCH(QByteArray, cached);
        QFETCH(QByteArray, payload);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        const QString id = fresh(QStringLiteral("upd"));
        if (!cached.isEmpty()) {
            seedPoll(id, QJsonDocument::fromJson(cached).object());
            QVERIFY(cache(id));
        }
        QJsonObject p = QJsonDocument::fromJson(payload).object();
        p.insert(QStringLiteral("id"), id);
        QSignalSpy spy(resolver, &Resolver::resolved);
        push(p);
        QTRY_COMPARE(spy.size(), 1);
        const QJsonObject now = resolver->poll(id);
        QCOMPARE(compact(now.value(key)), expected);
        QCOMPARE(now.value(QStringLiteral("id")).toString(), id);
    }

    void pollUpdatedIgnored()
    {
        QSignalSpy spy(resolver, &Resolver::resolved);
        // Taken before the events. The difference of one at the end is the round trip's poll, so
        // none of the events may have added an entry, not even under an empty id.
        const int polls = resolver->polls.size();
        push(json(R"({"question":"no id"})"));
        push(json(R"({"id":7})"));
        push(json(R"({"id":""})"));
        // Calls the hub directly because the helper takes an object, and this argument is plain
        // text.
        QCOMPARE(hub->push(QStringLiteral("PollUpdated"), QJsonArray{QStringLiteral("text")}), 1);
        QCOMPARE(hub->push(QStringLiteral("PollCreated"), QJsonArray{json(R"({"id":"other-target"})")}), 1);
        QVERIFY(roundTrip()); // the hub's events came before the round trip's answer
        QCOMPARE(spy.size(), 1);
        QCOMPARE(resolver->polls.size(), polls + 1);
        QVERIFY(!resolver->polls.contains(QStringLiteral("other-target")));
    }

    void refetchRule_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<int>("gets");
        // A refetch needs "hideResults" to be the boolean true, the poll not to be closed, and
        // "createdBy" to be the signed-in user. The rows break one condition at a time; a missing
        // "isClosed" counts as open, and the text "true" does not count as true.
        QTest::newRow("hidden, open, mine") << QByteArray(R"({"hideResults":true,"createdBy":"me"})") << 1;
        QTest::newRow("hidden, isClosed false, mine")
            << QByteArray(R"({"hideResults":true,"isClosed":false,"createdBy":"me"})") << 1;
        QTest::newRow("hidden, closed, mine")
            << QByteArray(R"({"hideResults":true,"isClosed":true,"createdBy":"me"})") << 0;
        QTest::newRow("hidden, open, another's") << QByteArray(R"({"hideResults":true,"createdBy":"someone"})") << 0;
        QTest::newRow("hidden, no creator") << QByteArray(R"({"hideResults":true})") << 0;
        QTest::newRow("results shown, mine") << QByteArray(R"({"hideResults":false,"createdBy":"me"})") << 0;
        QTest::newRow("hideResults as text") << QByteArray(R"({"hideResults":"true","createdBy":"me"})") << 0;
    }

    void refetchRule()
    {
        QFETCH(QByteArray, payload);
        QFETCH(int, gets);
        const QString id = fresh(QStringLiteral("hidden"));
        // Seeded at the service but not cached. The payloads carry no "totalVotes", so the 12
        // checked at the end can only have come from the refetch.
        seedPoll(id, json(R"({"question":"Скрыто","totalVotes":12})"));
        QJsonObject p = QJsonDocument::fromJson(payload).object();
        p.insert(QStringLiteral("id"), id);
        QSignalSpy spy(resolver, &Resolver::resolved);
        push(p);
        // The first signal is for the event itself. The refetched poll may already have arrived by
        // the time this is checked, hence at least one and not exactly one.
        QTRY_VERIFY(spy.size() >= 1);
        const QString path = QStringLiteral("/api/chats/polls/") + id;
        if (gets)
            QTRY_COMPARE(spy.size(), 2); // the refetched poll arrived
        // For the rows that expect no refetch, this gives an unwanted GET time to show up in the
        // count.
        QVERIFY(roundTrip());
        QCOMPARE(count("GET", path), gets);
        if (gets)
            QCOMPARE(resolver->poll(id).value(QStringLiteral("totalVotes")).toInt(), 12);
    }

    // ---------------------------------------------------------------- account switch

    void accountSwitch()
    {
        const QString voted = fresh(QStringLiteral("voted"));
        const QString late = fresh(QStringLiteral("late"));
        const QString giftId = fresh(QStringLiteral("gift"));
        seedPoll(voted, json(R"({"question":"Мой голос","myVotes":[0]})"));
        seedPoll(late, json(R"({"question":"Поздно","myVotes":[1]})"));
        put("gifts", giftId, json(R"({"imageUrl":"/media/g.png"})"));
        // Only this poll is cached before the switch. The other one is first asked for later, so
        // the two cover a late answer for an entry that was dropped and one for an entry that
        // never existed.
        QVERIFY(cache(voted));
        QSignalSpy spy(resolver, &Resolver::resolved);
        resolver->gift(giftId);
        QTRY_COMPARE(spy.size(), 1);

        // Answers asked for by the previous account arrive after the switch.
        service.hold("", QStringLiteral("/api/chats/polls/**"), 2);
        resolver->poll(late);
        resolver->vote(voted, {1});
        // Both requests, the GET for one poll and the vote for the other, must have reached the
        // service before clear(). Otherwise the case would not test answers that cross the switch.
        QTRY_COMPARE(service.held(), 2);
        resolver->clear();
        QVERIFY(resolver->polls.isEmpty());
        QCOMPARE(resolver->gift(giftId), QStringLiteral("/media/g.png")); // the same for everyone
        // Delivers the two old answers to a resolver that has already been cleared. They carry the
        // previous account's votes and must not put either poll back, which is checked after the
        // round trip.
        service.release();
        QVERIFY(roundTrip());
        QVERIFY(!resolver->polls.contains(late));
        QVERIFY(!resolver->polls.contains(voted));

        // The new account asks again and gets its own view of the poll.
        seedPoll(voted, json(R"({"question":"Мой голос","myVotes":[]})"));
        // Already includes the load made before the switch, so the check is on the increase.
        const int before = count("GET", QStringLiteral("/api/chats/polls/") + voted);
        // This can only succeed if clear() has also forgotten that the poll was asked for. With
        // the old key still recorded, poll() would send nothing and the wait would time out.
        QVERIFY(cache(voted));
        QCOMPARE(count("GET", QStringLiteral("/api/chats/polls/") + voted), before + 1);
        QCOMPARE(resolver->poll(voted).value(QStringLiteral("myVotes")).toArray(), QJsonArray());
    }
};

// The guiless main creates a QCoreApplication, which provides the event loop for network and
// signals without a display. The .moc include has to follow because the Q_OBJECT class is defined
// in this .cpp.
QTEST_GUILESS_MAIN(ResolverTest)
#include "test_resolver.moc"
