// The call bar against the test service: its status routes (seeded, held,
// failed) and hub events pushed to the client, the request log showing what
// the bar asked and when. The bar's intervals run faster by its time scale,
// so the cadence of minutes is seen in seconds; pictures of both forms in
// both themes land in shots/.

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

#include "calls/CallBar.h"
#include "calls/GroupCall.h"
#include "core/Hub.h"
#include "core/Store.h"
#include "look/Theme.h"
#include "service/TestHub.h"
#include "service/TestService.h"
#include "support/GuiFixture.h"
#include "support/ServiceLogin.h"
#include "support/Shot.h"
#include "support/ThemeRows.h"

namespace {

const QString kMe = QStringLiteral("u-me");
const QString kGroup = QStringLiteral("g-team");
const QString kOther = QStringLiteral("g-other");
const QString kChannel = QStringLiteral("c-news");
const QString kDirect = QStringLiteral("d-anna");
const QString kTopic = QStringLiteral("t-plans");

// The bar's intervals run this many times faster: 8 s become 200 ms.
constexpr double kScale = 40;
// The five-minute soak: 8 s become 400 ms.
constexpr double kSoakScale = 20;
// The grace period: 15 s become 3.75 s, 2.5 s 625 ms.
constexpr double kGraceScale = 4;
// How early: Qt's coarse timers may fire 5 % early, and the service stamps
// each request as it arrives, so one late arrival shortens the next gap.
constexpr qint64 kEarlyMs = 10;

QJsonObject user(const QString &id, const QString &name)
{
    return QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("userName"), name},
        {QStringLiteral("displayName"), name}};
}

QJsonObject chat(const QString &id, const QString &type, const QString &name, const QString &parent = QString())
{
    QJsonObject o{{QStringLiteral("id"), id}, {QStringLiteral("type"), type}, {QStringLiteral("name"), name},
        {QStringLiteral("members"), QJsonArray{user(kMe, QStringLiteral("Я")), user(QStringLiteral("u-anna"),
                                                                                 QStringLiteral("Анна"))}}};
    if (!parent.isEmpty())
        o.insert(QStringLiteral("parentChatId"), parent);
    return o;
}

QJsonArray users(int n)
{
    QJsonArray a;
    for (int i = 0; i < n; ++i)
        a.append(QStringLiteral("u-%1").arg(i));
    return a;
}

} // namespace

class CallBarTest : public QObject {
    Q_OBJECT

    TestService service;
    TestHub *hub = nullptr;
    QWidget host;
    CallBar *bar = nullptr;
    // When each logged request arrived, by its index in the log.
    QList<qint64> arrivals;
    QElapsedTimer clock;

    // The status requests of the log, as "live <chat>" or "call <chat>", from `from` on.
    QStringList asked(qsizetype from = 0) const
    {
        QStringList out;
        const QList<TestService::Request> &log = service.log();
        for (qsizetype i = from; i < log.size(); ++i) {
            const QStringList s = log.at(i).segments();
            if (s.size() == 5 && s.at(1) == QLatin1String("media") && s.at(4) == QLatin1String("status"))
                out.append(s.at(2) + QLatin1Char(' ') + s.at(3));
        }
        return out;
    }

    // The arrival times of the status requests of one kind ("live" or "call") and chat.
    QList<qint64> times(const QString &kind, const QString &chatId) const
    {
        QList<qint64> out;
        const QList<TestService::Request> &log = service.log();
        for (qsizetype i = 0; i < log.size() && i < arrivals.size(); ++i) {
            const QStringList s = log.at(i).segments();
            if (s.size() == 5 && s.at(2) == kind && s.at(3) == chatId && s.at(4) == QLatin1String("status"))
                out.append(arrivals.at(i));
        }
        return out;
    }

    void seedCalls(const QString &table, const QString &chatId, int n)
    {
        QJsonObject all = service.data().value(table).toObject();
        if (n > 0)
            all.insert(chatId, users(n));
        else
            all.remove(chatId);
        service.data().insert(table, all);
    }

    void push(const QString &target, const QJsonObject &payload)
    {
        QCOMPARE(hub->push(target, QJsonArray{payload}, kMe), 1);
    }

    // Binds the bar and waits until its first status round is over.
    void bind(const QString &chatId, int requests)
    {
        const qsizetype before = asked().size();
        bar->setChat(chatId);
        QTRY_VERIFY2(asked().size() == before + requests, qPrintable(asked().mid(before, 12).join(QLatin1String(", "))));
        ServiceLogin::settle();
    }

private slots:
    void initTestCase()
    {
        service.seed(QJsonObject{
            {QStringLiteral("users"), QJsonArray{user(kMe, QStringLiteral("Я")), user(QStringLiteral("u-anna"),
                                                                                   QStringLiteral("Анна"))}},
            {QStringLiteral("chats"),
                QJsonArray{chat(kGroup, QStringLiteral("Group"), QStringLiteral("Команда")),
                    chat(kOther, QStringLiteral("Group"), QStringLiteral("Другая")),
                    chat(kChannel, QStringLiteral("Channel"), QStringLiteral("Новости")),
                    chat(kDirect, QStringLiteral("Direct"), QStringLiteral("Анна")),
                    chat(kTopic, QStringLiteral("Group"), QStringLiteral("Планы"), kGroup)}},
        });
        QVERIFY(ServiceLogin::startSignedIn(service, kMe));
        hub = new TestHub(&service);
        clock.start();
        connect(&service, &TestService::requestLogged, this, [this](int index) {
            while (arrivals.size() <= index)
                arrivals.append(clock.elapsed());
        });
        Store::get()->loadChats();
        QTRY_VERIFY_WITH_TIMEOUT(Store::get()->chat(kTopic), 10000);
        Hub::get()->start();
        QTRY_VERIFY_WITH_TIMEOUT(Hub::get()->live, 10000);

        host.resize(520, 44);
        auto *column = new QVBoxLayout(&host);
        column->setContentsMargins(0, 0, 0, 0);
        bar = new CallBar(&host);
        bar->timeScale = kScale;
        column->addWidget(bar);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QVERIFY(bar->isHidden());
        QCOMPARE(bar->height(), 44);
    }

    void init()
    {
        bar->setChat(QString());
        ServiceLogin::settle();
        service.data().remove(QStringLiteral("groupCalls"));
        service.data().remove(QStringLiteral("liveStreams"));
        service.clearFaults();
        service.clearLog();
        arrivals.clear();
        GroupCall::get()->active = false;
        GroupCall::get()->chatId.clear();
    }

    // The status answers and the form and text they give.
    void statusForms_data()
    {
        QTest::addColumn<QString>("chatId");
        QTest::addColumn<int>("live");
        QTest::addColumn<int>("call");
        QTest::addColumn<QStringList>("requests");
        QTest::addColumn<QString>("text"); // empty: hidden
        const QStringList both{"live " + kGroup, "call " + kGroup};
        QTest::newRow("nothing runs") << kGroup << 0 << 0 << both << QString();
        QTest::newRow("call of 2") << kGroup << 0 << 2 << both << QStringLiteral("Идёт звонок · 2");
        QTest::newRow("broadcast, host only") << kGroup << 1 << 0 << QStringList{"live " + kGroup}
                                              << QStringLiteral("Идёт трансляция");
        QTest::newRow("broadcast, host and 2") << kGroup << 3 << 2 << QStringList{"live " + kGroup}
                                               << QStringLiteral("Идёт трансляция · 2 смотрят");
        QTest::newRow("channel without a broadcast") << kChannel << 0 << 4 << QStringList{"live " + kChannel}
                                                     << QString();
        QTest::newRow("channel broadcast") << kChannel << 2 << 0 << QStringList{"live " + kChannel}
                                           << QStringLiteral("Идёт трансляция · 1 смотрят");
        QTest::newRow("direct chat") << kDirect << 1 << 1 << QStringList() << QString();
        QTest::newRow("unknown chat") << QStringLiteral("nowhere") << 1 << 1 << QStringList() << QString();
    }
    void statusForms()
    {
        QFETCH(QString, chatId);
        QFETCH(int, live);
        QFETCH(int, call);
        QFETCH(QStringList, requests);
        QFETCH(QString, text);
        seedCalls(QStringLiteral("liveStreams"), chatId, live);
        seedCalls(QStringLiteral("groupCalls"), chatId, call);
        bar->setChat(chatId);
        if (!requests.isEmpty())
            QTRY_COMPARE(asked(), requests);
        ServiceLogin::settle();
        QCOMPARE(asked(), requests);
        QCOMPARE(bar->isVisible(), !text.isEmpty());
        if (!text.isEmpty())
            QCOMPARE(bar->text(), text);
    }

    // A failed status counts as nothing running.
    void failedStatus()
    {
        seedCalls(QStringLiteral("groupCalls"), kGroup, 3);
        service.fail("GET", QStringLiteral("/api/media/call/%1/status").arg(kGroup), 500);
        bind(kGroup, 2);
        QVERIFY(bar->isHidden());
        service.clearFaults();
        service.fail("GET", QStringLiteral("/api/media/live/%1/status").arg(kGroup), 503);
        bind(kGroup, 2);
        QVERIFY(bar->isVisible());
        QCOMPARE(bar->text(), QStringLiteral("Идёт звонок · 3"));
    }

    // "LiveStarted" shows the broadcast at once; the status, not there yet,
    // turns a group's bar into the call's grace form, and a channel's off.
    void liveStartedBeforeTheStatus_data()
    {
        QTest::addColumn<QString>("chatId");
        QTest::addColumn<bool>("grace");
        QTest::newRow("group") << kGroup << true;
        QTest::newRow("channel") << kChannel << false;
    }
    void liveStartedBeforeTheStatus()
    {
        QFETCH(QString, chatId);
        QFETCH(bool, grace);
        bind(chatId, grace ? 2 : 1);
        QVERIFY(bar->isHidden());
        const qsizetype before = asked().size();
        push(QStringLiteral("LiveStarted"), QJsonObject{{QStringLiteral("chatId"), chatId}});
        QTRY_VERIFY(bar->isVisible());
        QVERIFY(bar->live);
        QCOMPARE(bar->count, 1);
        QCOMPARE(bar->text(), QStringLiteral("Идёт трансляция"));
        QCOMPARE(asked().size(), before); // nothing asked at once
        if (grace) {
            QTRY_VERIFY(!bar->live);
            QVERIFY(bar->isVisible());
            QCOMPARE(bar->text(), QStringLiteral("Идёт звонок"));
            // The grace period ends 15 s (scaled) after the event.
            QTRY_VERIFY_WITH_TIMEOUT(bar->isHidden(), 3000);
            QVERIFY(bar->startedAt > 0);
        } else {
            QTRY_VERIFY(bar->isHidden());
            QCOMPARE(asked().mid(before), QStringList{"live " + chatId});
        }
    }

    // Within the grace period the status catching up shows the real count.
    void graceEndsWithTheStatus()
    {
        bind(kGroup, 2);
        push(QStringLiteral("GroupCallStarted"), QJsonObject{{QStringLiteral("chatId"), kGroup}});
        QTRY_VERIFY(bar->isVisible());
        QCOMPARE(bar->text(), QStringLiteral("Идёт звонок"));
        seedCalls(QStringLiteral("groupCalls"), kGroup, 2);
        QTRY_COMPARE(bar->text(), QStringLiteral("Идёт звонок · 2"));
        QVERIFY(bar->isVisible());
    }

    void groupCallUpdated_data()
    {
        QTest::addColumn<QJsonObject>("payload");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("refreshes"); // status rounds caused (each asks live, then call)
        QTest::newRow("count 4") << QJsonObject{{"chatId", kGroup}, {"count", 4}} << true
                                 << QStringLiteral("Идёт звонок · 4") << 0;
        QTest::newRow("count 0") << QJsonObject{{"chatId", kGroup}, {"count", 0}} << false << QString() << 0;
        QTest::newRow("no count") << QJsonObject{{"chatId", kGroup}} << true << QStringLiteral("Идёт звонок · 1") << 1;
        QTest::newRow("another chat") << QJsonObject{{"chatId", kOther}, {"count", 0}} << true
                                      << QStringLiteral("Идёт звонок · 1") << 0;
    }
    void groupCallUpdated()
    {
        QFETCH(QJsonObject, payload);
        QFETCH(bool, shown);
        QFETCH(QString, text);
        QFETCH(int, refreshes);
        // A running call of one, seen through a "started" event so the grace is on.
        seedCalls(QStringLiteral("groupCalls"), kGroup, 1);
        bind(kGroup, 2);
        push(QStringLiteral("GroupCallStarted"), QJsonObject{{QStringLiteral("chatId"), kGroup}});
        QTRY_VERIFY(bar->startedAt > 0);
        QTRY_COMPARE(asked().size(), 4); // the event's own refresh
        ServiceLogin::settle();
        bar->poll.stop();
        const qsizetype before = asked().size();
        push(QStringLiteral("GroupCallUpdated"), payload);
        QTRY_COMPARE(bar->isVisible(), shown);
        if (shown)
            QTRY_COMPARE(bar->text(), text);
        else
            QCOMPARE(bar->startedAt, qint64(0));
        if (refreshes > 0) {
            QCOMPARE(asked().size(), before); // not at once
            QTRY_VERIFY(asked().size() >= before + 2);
            QCOMPARE(asked().mid(before, 2), (QStringList{"live " + kGroup, "call " + kGroup}));
        } else {
            // Long enough for a refresh 2.5 s (scaled) later that should not come.
            QTest::qWait(int(2500 / kScale) * 3);
            ServiceLogin::settle();
            QCOMPARE(asked().size(), before);
        }
    }

    // Rebinding while a status request runs: its reply is dropped, the new chat asked at once.
    void rebindDropsTheOldReply()
    {
        seedCalls(QStringLiteral("liveStreams"), kOther, 3);
        service.hold("GET", QStringLiteral("/api/media/live/%1/status").arg(kOther), 1);
        bar->setChat(kOther);
        QTRY_COMPARE(service.held(), 1);
        bar->setChat(kGroup);
        QTRY_COMPARE(asked(), (QStringList{"live " + kOther, "live " + kGroup, "call " + kGroup}));
        service.release();
        ServiceLogin::settle();
        QVERIFY(bar->isHidden());
        QCOMPARE(asked().size(), 3);
        // An event for the old chat is nobody's business now.
        push(QStringLiteral("LiveStarted"), QJsonObject{{QStringLiteral("chatId"), kOther}});
        push(QStringLiteral("LiveStarted"), QJsonObject{{QStringLiteral("chatId"), kGroup}});
        QTRY_VERIFY(bar->isVisible());
        QCOMPARE(bar->chatId, kGroup);
    }

    // A topic's pane binds the bar to its group: its status and its events.
    void forumTopic()
    {
        const Chat *topic = Store::get()->chat(kTopic);
        QVERIFY(topic);
        seedCalls(QStringLiteral("groupCalls"), kGroup, 2);
        bind(topic->parentChatId, 2);
        QCOMPARE(asked(), (QStringList{"live " + kGroup, "call " + kGroup}));
        QCOMPARE(bar->text(), QStringLiteral("Идёт звонок · 2"));
        push(QStringLiteral("GroupCallUpdated"), QJsonObject{{"chatId", kTopic}, {"count", 0}});
        push(QStringLiteral("GroupCallUpdated"), QJsonObject{{"chatId", kGroup}, {"count", 5}});
        QTRY_COMPARE(bar->text(), QStringLiteral("Идёт звонок · 5"));
        QVERIFY(bar->isVisible());
    }

    // Inside this chat's own session the bar never shows; 1.2 s after it closes it looks again.
    void ownSession()
    {
        GroupCall *call = GroupCall::get();
        seedCalls(QStringLiteral("groupCalls"), kGroup, 2);
        bind(kGroup, 2);
        QVERIFY(bar->isVisible());
        call->chatId = kGroup;
        call->active = true;
        emit call->changed();
        QVERIFY(bar->isHidden());
        push(QStringLiteral("GroupCallUpdated"), QJsonObject{{"chatId", kGroup}, {"count", 3}});
        push(QStringLiteral("GroupCallStarted"), QJsonObject{{"chatId", kGroup}});
        bar->refresh();
        const qsizetype before = asked().size();
        QTRY_VERIFY(asked().size() >= before + 1);
        ServiceLogin::settle();
        QTest::qWait(int(8000 / kScale));
        ServiceLogin::settle();
        QVERIFY(bar->isHidden());

        call->active = false;
        const qsizetype closedAt = asked().size();
        bar->poll.stop();
        emit call->closed();
        QCOMPARE(asked().size(), closedAt);
        QTRY_VERIFY(bar->isVisible());
        QCOMPARE(bar->text(), QStringLiteral("Идёт звонок · 2"));
    }

    void press_data()
    {
        QTest::addColumn<bool>("live");
        QTest::addColumn<int>("button");
        QTest::addColumn<QList<bool>>("asks");
        QTest::newRow("left on a call") << false << int(Qt::LeftButton) << QList<bool>{false};
        QTest::newRow("left on a broadcast") << true << int(Qt::LeftButton) << QList<bool>{true};
        QTest::newRow("right") << true << int(Qt::RightButton) << QList<bool>{};
    }
    void press()
    {
        QFETCH(bool, live);
        QFETCH(int, button);
        QFETCH(QList<bool>, asks);
        seedCalls(live ? QStringLiteral("liveStreams") : QStringLiteral("groupCalls"), kGroup, 2);
        bind(kGroup, live ? 1 : 2);
        QVERIFY(bar->isVisible());
        QSignalSpy spy(bar, &CallBar::joinAsked);
        QTest::mouseClick(bar, Qt::MouseButton(button), {}, QPoint(60, 20));
        QList<bool> got;
        for (const QList<QVariant> &args : spy)
            got.append(args.at(0).toBool());
        QCOMPARE(got, asks);
    }

    // A refresh while a poll is armed (the event's own, or a poll and an
    // event's refresh crossing) asks once, and only its answer arms the next.
    void refreshDisarmsThePoll()
    {
        seedCalls(QStringLiteral("groupCalls"), kGroup, 2);
        bind(kGroup, 2);
        QVERIFY(bar->poll.isActive());
        // Armed again as the last answer left it, with nothing in flight.
        bar->poll.stop();
        ServiceLogin::settle();
        service.clearLog();
        bar->poll.start();
        bar->refresh();
        QVERIFY(!bar->poll.isActive());
        QTRY_VERIFY(bar->poll.isActive());
        QCOMPARE(asked(), (QStringList{"live " + kGroup, "call " + kGroup}));
    }

    // Five minutes (scaled) of a call that runs, then a grace period, then
    // nothing: one poll every 8 s, every 2.5 s in grace, none while hidden.
    // The polls are counted as they happen and each is checked against the
    // interval it ran with, so a slow machine only makes the test longer.
    void pollCadence()
    {
        // Slower than the other cases, so the service's answers take a
        // small part of each interval.
        bar->timeScale = kSoakScale;
        const auto restore = qScopeGuard([this] { bar->timeScale = kScale; });
        QList<int> ticks; // the interval of every poll that fired
        const QMetaObject::Connection watch
            = connect(&bar->poll, &QTimer::timeout, this, [&] { ticks.append(bar->poll.interval()); });
        const auto unwatch = qScopeGuard([&] { disconnect(watch); });
        seedCalls(QStringLiteral("groupCalls"), kGroup, 2);
        bind(kGroup, 2);
        QVERIFY(bar->isVisible());
        // Each poll is one status round: the first answer and twelve polls.
        QTRY_VERIFY_WITH_TIMEOUT(
            ticks.size() >= 12 && times(QStringLiteral("call"), kGroup).size() == ticks.size() + 1, 120000);
        for (int interval : std::as_const(ticks))
            QCOMPARE(interval, int(8000 / kSoakScale));
        const QList<qint64> calls = times(QStringLiteral("call"), kGroup);
        // A round starts only once the interval has passed since the last
        // answer, which came after its request arrived.
        for (qsizetype i = 1; i < calls.size(); ++i) {
            const qint64 gap = calls.at(i) - calls.at(i - 1);
            QVERIFY2(gap >= 8000 / kSoakScale * 0.95 - kEarlyMs, qPrintable(QString::number(gap)));
        }

        // The call ends, then starts again unseen by the status: grace polls.
        // Slower still, so that the 15 s of grace hold several polls
        // however long each round takes.
        bar->timeScale = kGraceScale;
        seedCalls(QStringLiteral("groupCalls"), kGroup, 0);
        push(QStringLiteral("GroupCallStarted"), QJsonObject{{QStringLiteral("chatId"), kGroup}});
        QTRY_VERIFY_WITH_TIMEOUT(bar->isVisible() && bar->count == 0, 60000);
        service.clearLog();
        arrivals.clear();
        ticks.clear();
        QTRY_VERIFY_WITH_TIMEOUT(bar->isHidden(), 60000);
        QVERIFY(!bar->poll.isActive());
        // A poll the running call armed may still fire; every other is a grace poll.
        const int grace = int(std::count(ticks.begin(), ticks.end(), int(2500 / kGraceScale)));
        QVERIFY2(grace >= 1, qPrintable(QString::number(grace)));
        QCOMPARE(grace + int(std::count(ticks.begin(), ticks.end(), int(8000 / kSoakScale))), int(ticks.size()));
        const QList<qint64> graceCalls = times(QStringLiteral("call"), kGroup);
        // The first answer may come from the event's own refresh or from the
        // running call's last poll; the cadence starts after it.
        for (qsizetype i = 2; i < graceCalls.size(); ++i) {
            const qint64 gap = graceCalls.at(i) - graceCalls.at(i - 1);
            QVERIFY2(gap >= 2500 / kGraceScale * 0.95 - kEarlyMs, qPrintable(QString::number(gap)));
        }

        // Hidden: the rest of the five minutes passes without a request.
        // Nothing is armed, so nothing can come; the wait shows it.
        bar->timeScale = kSoakScale;
        ServiceLogin::settle();
        service.clearLog();
        QTest::qWait(int(150000 / kSoakScale));
        QCOMPARE(asked(), QStringList());
    }

    void pictures_data() { addThemeRows(); }
    void pictures()
    {
        QFETCH(QString, mode);
        QVERIFY(Theme::get()->setMode(mode));
        seedCalls(QStringLiteral("groupCalls"), kGroup, 3);
        bind(kGroup, 2);
        QVERIFY(bar->isVisible());
        shot(&host, QStringLiteral("call-") + mode);
        seedCalls(QStringLiteral("liveStreams"), kGroup, 5);
        bind(kGroup, 1);
        QVERIFY(bar->live);
        shot(&host, QStringLiteral("broadcast-") + mode);
        const QImage img = host.grab().toImage();
        // The bar is the raised panel tinted with the accent at alpha 28.
        const QColor panel = Theme::get()->panel;
        const QColor red(0xF0, 0x4E, 0x4E);
        const auto mix = [](int under, int over) { return under + (over - under) * 28 / 255; };
        const QColor plain = img.pixelColor(4, 4);
        QVERIFY2(std::abs(plain.red() - mix(panel.red(), red.red())) <= 2
                && std::abs(plain.green() - mix(panel.green(), red.green())) <= 2
                && std::abs(plain.blue() - mix(panel.blue(), red.blue())) <= 2,
            qPrintable(plain.name()));
        // The pill carries the broadcast's red.
        const QRgb pill = img.pixel(img.width() - 30, img.height() / 2 - 9);
        QVERIFY2(qRed(pill) > 200 && qGreen(pill) < 120, qPrintable(QString::number(pill, 16)));
    }
};

TARV_GUI_TEST_MAIN(CallBarTest)
#include "test_callbar.moc"
