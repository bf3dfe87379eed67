// The music over an account switch in the main window: the first account's
// tracks stop and leave the queue, its music account is forgotten until the
// second one's loads, a like answered for the first account after the switch
// changes nothing, and the second account then plays its own tracks.

#include <QtTest>

#include <QJsonArray>
#include <QSignalSpy>

#include <memory>

#include "TestService.h"
#include "core/Api.h"
#include "core/Hub.h"
#include "core/Session.h"
#include "core/Store.h"
#include "media/MediaEngine.h"
#include "music/FloatingPlayer.h"
#include "music/Music.h"
#include "shell/MainWindow.h"
#include "support/GuiFixture.h"
#include "support/ScriptedEngine.h"
#include "support/ServiceLogin.h"
#include "support/Shot.h"

namespace {

const QString kA = QStringLiteral("u-a");
const QString kB = QStringLiteral("u-b");

QJsonObject user(const QString &id, const QString &name) { return {{"id", id}, {"displayName", name}}; }

music::Song track(const QString &id, const QString &composer)
{
    return music::Song::parse(
        {{"id", id}, {"audioUrl", "/media/music/" + id + ".m4a"}, {"composerId", composer}, {"likes", 2}});
}

QString userOf(const TestService &service, const TestService::Request &r)
{
    return service.userForAccess(QString::fromLatin1(r.header("Authorization").mid(7)));
}

} // namespace

class MusicSwitchTest : public QObject {
    Q_OBJECT

    TestService service;
    ScriptedEngine engine;
    std::unique_ptr<MainWindow> window;

private slots:
    void initTestCase()
    {
        // Before any media service is made: the players of the whole program
        // run on the scripted engine.
        MediaEngine::install(&engine);
        QVERIFY(service.start());
        ServiceLogin::pointAt(service);
    }

    void cleanupTestCase()
    {
        window.reset();
        Hub::get()->stop();
    }

    void switchLeavesNothingOfTheFirstAccount()
    {
        service.seed({{"users", QJsonArray{user(kA, "Анна"), user(kB, "Борис")}}, {"chats", QJsonArray{}},
            {"messages", QJsonArray{}},
            {"musicTracks",
                QJsonObject{{"a1", QJsonObject{{"id", "a1"}, {"likes", 2}}},
                    {"a2", QJsonObject{{"id", "a2"}, {"likes", 0}}}, {"b1", QJsonObject{{"id", "b1"}}}}},
            {"musicMe",
                QJsonObject{{kA, QJsonObject{{"isComposer", true}, {"composerName", "Анна"}}},
                    {kB, QJsonObject{{"isComposer", false}}}}}});
        Session *session = Session::get();
        session->parked.clear();
        const TestService::Tokens b = service.issueTokens(kB);
        session->parked.append(Session::Parked{kB, b.access, b.refresh, "Борис", QString(), QString(), false});
        session->saveParked();
        const TestService::Tokens a = service.issueTokens(kA);
        session->save(a.access, a.refresh, kA);

        window = std::make_unique<MainWindow>();
        window->resize(1000, 700);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));

        music::Account *account = music::Account::get();
        music::Player *player = music::Player::get();
        auto *media = player->findChild<ScriptedPlayer *>();
        QVERIFY(media);
        account->load();
        QTRY_VERIFY_WITH_TIMEOUT(account->me.loaded, 10000);
        QVERIFY(account->me.isComposer);

        player->play({track("a1", kA), track("a2", kA)}, 0);
        media->load(3000);
        media->advance(1200);
        QVERIFY(player->playing());
        QVERIFY(player->queue.at(0).own());
        shot(window.get(), "a-playing");

        // Minimised, the floating window stands for the player.
        window->hide();
        window->updateFloating();
        QVERIFY(window->floating->isVisible());

        // A's like is on its way when the switch comes.
        service.hold("POST", "/api/music/tracks/{id}/like");
        int likeAnswers = 0;
        music::like(player->queue.at(0), [&](bool liked, int likes) {
            ++likeAnswers;
            music::Song s = track("a1", kA);
            s.liked = liked;
            s.likes = likes;
            music::Player::get()->updateSong(s);
        });
        QTRY_COMPARE_WITH_TIMEOUT(service.held(), 1, 10000);

        window->switchAccount(kB);
        QCOMPARE(session->userId, kB);
        QVERIFY(!player->playing());
        QVERIFY(player->queue.isEmpty());
        QCOMPARE(player->index, -1);
        QVERIFY(!window->floating->isVisible());
        QVERIFY(!account->me.loaded);
        QVERIFY(!account->me.isComposer);
        shot(window.get(), "b-after-switch");

        // The like reaches the service for A, and its answer changes nothing.
        service.release("/api/music/tracks/**");
        QTRY_COMPARE_WITH_TIMEOUT(service.requests("POST", "/api/music/tracks/a1/like").size(), 1, 10000);
        const TestService::Request like = service.requests("POST", "/api/music/tracks/a1/like").at(0);
        QCOMPARE(userOf(service, like), kA);
        QTRY_COMPARE_WITH_TIMEOUT(service.held(), 0, 10000);
        QCOMPARE(likeAnswers, 0);
        QVERIFY(player->queue.isEmpty());

        // B's music account, once asked for, is B's own.
        QVERIFY(!account->me.loaded);
        service.hold("GET", "/api/music/me");
        account->load();
        QTRY_COMPARE_WITH_TIMEOUT(service.held(), 1, 10000);
        QVERIFY(!account->me.loaded);
        service.release();
        QTRY_VERIFY_WITH_TIMEOUT(account->me.loaded, 10000);
        QVERIFY(!account->me.isComposer);

        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        service.clearLog();
        player->play({track("b1", kB)}, 0);
        media->load(3000);
        QVERIFY(player->playing());
        QCOMPARE(media->source().path(), QStringLiteral("/media/music/b1.m4a"));
        QVERIFY(player->queue.at(0).own());
        ServiceLogin::settle();
        const QList<TestService::Request> plays = service.requests("POST", "/api/music/tracks/{id}/play");
        QCOMPARE(plays.size(), 1);
        QCOMPARE(plays.at(0).path, QByteArray("/api/music/tracks/b1/play"));
        QCOMPARE(userOf(service, plays.at(0)), kB);
        shot(window.get(), "b-playing");
        player->stop();
    }
};

TARV_GUI_TEST_MAIN(MusicSwitchTest)
#include "test_musicswitch.moc"
