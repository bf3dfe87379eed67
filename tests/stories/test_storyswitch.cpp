// The stories feed over an account switch in the main window: the first
// account's stories do not outlive the switch when the second account's feed
// fails to load, and a feed reply asked for the first account that arrives
// afterwards is dropped; a story viewer and a composer open at the switch close.

#include <QtTest>

#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>

#include <memory>

#include "TestHub.h"
#include "TestService.h"
#include "core/Api.h"
#include "core/Hub.h"
#include "core/Session.h"
#include "core/Store.h"
#include "shell/MainWindow.h"
#include "stories/Stories.h"
#include "stories/StoryComposer.h"
#include "stories/StoryViewer.h"
#include "support/GuiFixture.h"

namespace {

const QString kA = QStringLiteral("u-a");
const QString kB = QStringLiteral("u-b");
const QString kVera = QStringLiteral("u-vera");

QJsonObject user(const QString &id, const QString &name) { return {{"id", id}, {"displayName", name}}; }

} // namespace

class StorySwitchTest : public QObject {
    Q_OBJECT

    TestService service;
    std::unique_ptr<TestHub> hub;
    std::unique_ptr<MainWindow> window;

    QList<TestService::Request> feedRequestsOf(const QString &userId) const
    {
        QList<TestService::Request> out;
        for (const TestService::Request &r : service.requests("GET", QStringLiteral("/api/stories"))) {
            const QString token = QString::fromLatin1(r.header("Authorization").mid(7));
            if (service.userForAccess(token) == userId)
                out.append(r);
        }
        return out;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(service.start());
        qputenv("TARV_API_BASE", service.origin().toLatin1());
        hub = std::make_unique<TestHub>(&service);
    }

    void cleanup()
    {
        window.reset();
        Hub::get()->stop();
        Store::get()->clear();
        service.clearFaults();
        service.release();
        service.clearLog();
    }

    void switchLeavesNothingOfTheFirstAccount_data()
    {
        QTest::addColumn<bool>("lateReply"); // a reload of A's is still out at the switch
        QTest::newRow("B's feed fails") << false;
        QTest::newRow("A's reload answered after the switch") << true;
    }

    void switchLeavesNothingOfTheFirstAccount()
    {
        QFETCH(bool, lateReply);
        const QJsonArray veraFrames{QJsonObject{{"id", "s-1"}, {"userId", kVera}, {"mediaUrl", "/media/s-1.jpg"}}};
        service.seed({{"users", QJsonArray{user(kA, "Анна"), user(kB, "Борис"), user(kVera, "Вера")}},
            {"chats", QJsonArray{}}, {"messages", QJsonArray{}},
            {"stories",
                QJsonObject{{kA,
                    QJsonArray{QJsonObject{{"userId", kVera}, {"displayName", "Вера"}, {"stories", veraFrames}}}}}}});
        Session *session = Session::get();
        session->parked.clear();
        const TestService::Tokens b = service.issueTokens(kB);
        session->parked.append(Session::Parked{kB, b.access, b.refresh, "Борис", QString(), QString(), false});
        session->saveParked();
        const TestService::Tokens a = service.issueTokens(kA);
        session->save(a.access, a.refresh, kA);

        story::Feed *feed = story::Feed::get();
        window = std::make_unique<MainWindow>();
        window->show();
        QTRY_COMPARE_WITH_TIMEOUT(feed->users.size(), 1, 10000);
        QCOMPARE(feed->users.at(0).stories.at(0).id, QStringLiteral("s-1"));
        QTRY_VERIFY_WITH_TIMEOUT(Hub::get()->live, 10000);
        // A story of the first account is on screen at the switch.
        QPointer<StoryViewer> viewer = StoryViewer::open(window.get(), feed->users, kVera, false, QString(), false);
        QVERIFY(viewer && viewer->current());
        // So is a story being composed, which would publish under the next account.
        QPointer<StoryComposer> composer = StoryComposer::openWith(window.get(), {QStringLiteral("/tmp/a.png")});
        QVERIFY(composer);

        if (lateReply) {
            // A story event makes the feed ask again; the answer waits.
            service.hold("GET", QStringLiteral("/api/stories"), 1);
            QCOMPARE(hub->push(QStringLiteral("StoryNotice"), {QJsonObject{{"userId", kVera}}}, kA), 1);
            QTRY_COMPARE_WITH_TIMEOUT(service.held(), 1, 10000);
        }
        service.fail("GET", QStringLiteral("/api/stories"), 500);

        QSignalSpy changed(feed, &story::Feed::changed);
        window->switchAccount(kB);
        QCOMPARE(session->userId, kB);
        QTRY_VERIFY(!viewer);
        QTRY_VERIFY(!composer);
        QVERIFY(feed->users.isEmpty());
        QCOMPARE(changed.count(), 1);
        // B's own feed request is answered with the failure.
        QTRY_COMPARE_WITH_TIMEOUT(feedRequestsOf(kB).size(), 1, 10000);
        if (lateReply) {
            QCOMPARE(service.held(), 1);
            service.release();
        }
        QTRY_VERIFY_WITH_TIMEOUT(Api::get()->net()->findChildren<QNetworkReply *>().isEmpty(), 10000);
        QCOMPARE(feedRequestsOf(kA).size(), lateReply ? 2 : 1);
        QVERIFY(feed->users.isEmpty());
        QCOMPARE(changed.count(), 1);
    }
};

TARV_GUI_TEST_MAIN(StorySwitchTest)
#include "test_storyswitch.moc"
