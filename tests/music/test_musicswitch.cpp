// The music over an account switch in the main window: the first account's
// tracks stop and leave the queue, its music account is forgotten until the
// second one's loads, a like answered for the first account after the switch
// changes nothing, and the second account then plays its own tracks. An open
// music section shows the lists of whoever signs in next.

#include <QtTest>

#include <QJsonArray>
#include <QSignalSpy>

#include <memory>

#include "RoutesAuth.h"
#include "TestService.h"
#include "core/Api.h"
#include "core/Hub.h"
#include "core/Session.h"
#include "core/Store.h"
#include "media/MediaEngine.h"
#include "music/FloatingPlayer.h"
#include "music/Music.h"
#include "music/MusicView.h"
#include "shell/LoginView.h"
#include "shell/SideTop.h"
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

QStringList ids(const QList<music::Song> &list)
{
    QStringList out;
    for (const music::Song &s : list)
        out << s.id;
    return out;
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

    // A main window on screen with `user` signed in and `parked` parked.
    void openWindowAs(const QString &user, const QList<Session::Parked> &parked)
    {
        Session *session = Session::get();
        session->parked = parked;
        session->saveParked();
        const TestService::Tokens t = service.issueTokens(user);
        session->save(t.access, t.refresh, user);
        window = std::make_unique<MainWindow>();
        window->resize(1000, 700);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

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
        const TestService::Tokens b = service.issueTokens(kB);
        openWindowAs(kA, {Session::Parked{kB, b.access, b.refresh, "Борис", QString(), QString(), false}});
        QVERIFY(!QTest::currentTestFailed());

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

    // Signed out and in again, as another account, while the music section
    // was open: nothing is asked for while nobody is signed in, and then the
    // section shows the second account's lists, asked for with its token,
    // instead of waiting on the first account's.
    void signingOutAndInReloadsTheOpenSection()
    {
        window.reset();
        music::Player::get()->stop();
        service.clearFaults();
        QJsonObject tracks{
            {"a-own", QJsonObject{{"title", "Черновик Анны"}, {"composerId", kA}, {"hidden", true}, {"plays", 9}}},
            {"b1", QJsonObject{{"title", "Песня Бориса"}, {"composerId", kB}, {"plays", 5}}},
            {"c1", QJsonObject{{"title", "Общая"}, {"composerId", "u-c"}, {"plays", 1}}}};
        service.seed({{"users", QJsonArray{user(kA, "Анна"), user(kB, "Борис")}}, {"chats", QJsonArray{}}, {"messages", QJsonArray{}},
            {"musicTracks", tracks}, {"musicLikes", QJsonObject{{kB, QJsonArray{"b1"}}}},
            {"musicMe",
                QJsonObject{{kA, QJsonObject{{"isComposer", true}, {"composerName", "Анна"}}},
                    {kB, QJsonObject{{"isComposer", false}}}}}});
        Session *session = Session::get();
        openWindowAs(kA, {});
        QVERIFY(!QTest::currentTestFailed());
        MusicView *music = window->musicView;
        QTest::mouseClick(window->sideTop, Qt::LeftButton, {}, window->sideTop->musicPressArea().center());
        QTRY_VERIFY(music->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(music->loaded.value(MusicView::Popular), 10000);
        QCOMPARE(ids(music->lists.value(MusicView::Popular)), (QStringList{"a-own", "b1", "c1"}));

        window->signOut();
        QVERIFY(window->loginView && window->loginView->isVisible());
        ServiceLogin::settle();
        service.clearLog();
        QCoreApplication::processEvents();
        ServiceLogin::settle();
        QVERIFY(service.requests("GET", "/api/music/**").isEmpty());

        // Boris confirms the sign-in code from his phone.
        QTRY_VERIFY_WITH_TIMEOUT(!qrTokens(service).isEmpty(), 10000);
        QVERIFY(confirmQr(service, qrTokens(service).last(), kB));
        QTRY_COMPARE_WITH_TIMEOUT(session->userId, kB, 10000);

        QTRY_VERIFY(music->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(music->loaded.value(MusicView::Popular), 10000);
        QCOMPARE(ids(music->lists.value(MusicView::Popular)), (QStringList{"b1", "c1"}));
        QVERIFY(music->lists.value(MusicView::Popular).at(0).liked);
        const QList<TestService::Request> feeds = service.requests("GET", "/api/music/feed");
        QCOMPARE(feeds.size(), 1);
        QCOMPARE(userOf(service, feeds.at(0)), kB);
        QTRY_VERIFY_WITH_TIMEOUT(music::Account::get()->me.loaded, 10000);
        QVERIFY(!music::Account::get()->me.isComposer);
        music->viewport()->repaint();
        shot(window.get(), "signed-in-again");
    }
};

TARV_GUI_TEST_MAIN(MusicSwitchTest)
#include "test_musicswitch.moc"
