// The command-line hooks armed on a signed-in window against the local test
// service: which chat "--open=" picks and that it opens once, what it arms
// after the match, the timed hooks' effects through the real classes or
// their stand-ins, and the lines of the two self-test reports.

#include "calls/CallEngine.h"
#include "calls/Calls.h"
#include "calls/GroupCall.h"
#include "chat/ChatPane.h"
#include "core/Hub.h"
#include "core/Session.h"
#include "core/Store.h"
#include "manage/ProfileWindow.h"
#include "service/TestService.h"
#include "settings/SettingsWindow.h"
#include "shell/ChatList.h"
#include "shell/MainWindow.h"
#include "stories/StoryComposer.h"
#include "support/GuiFixture.h"
#include "support/NotifyRecorder.h"

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const QString kMe = QStringLiteral("u-me");

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

class TestHookRun : public QObject {
    Q_OBJECT

    TestService service;
    QJsonObject fixture;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<NotifyRecorder> recorder;
    QTemporaryDir dir;

    MainWindow *w() const { return window.get(); }

    void reload()
    {
        QSignalSpy changed(Store::get(), &Store::chatsChanged);
        Store::get()->loadChats();
        QVERIFY(changed.wait(10000));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY(service.start());
        qputenv("TARV_API_BASE", service.origin().toLatin1());
        QFile file(QStringLiteral(TARV_SOURCE_DIR "/tests/hooks/hooks.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        fixture = QJsonDocument::fromJson(file.readAll()).object();
        // A group of one for the group-call self-test.
        QJsonArray chats = fixture.value(QStringLiteral("chats")).toArray();
        chats.append(QJsonObject{{"id", "g-solo"}, {"type", "Group"}, {"name", "Одиночка"}, {"memberCount", 1},
            {"members", QJsonArray{QJsonObject{{"id", kMe}, {"username", "me"}}}},
            {"createdAt", "2026-11-01T12:00:00Z"}});
        // A title that looks like places to fill: the report shows it as written.
        chats.append(QJsonObject{{"id", "g-pct"}, {"type", "Group"}, {"name", "План %1 на %2%"}, {"memberCount", 2},
            {"members", QJsonArray{QJsonObject{{"id", kMe}, {"username", "me"}}, QJsonObject{{"id", "u-anna"}}}},
            {"createdAt", "2026-10-15T12:00:00Z"}});
        fixture.insert(QStringLiteral("chats"), chats);
        service.seed(fixture);
        recorder = std::make_unique<NotifyRecorder>();

        TestService::Tokens const t = service.issueTokens(kMe);
        Session::get()->save(t.access, t.refresh, kMe);
        // The chat list is held back so that "--open=" is armed before the
        // chats arrive, as it is when the window is built.
        service.hold("GET", QStringLiteral("/api/chats"), 1);
        window = std::make_unique<MainWindow>();
        window->show();
    }

    // Armed before the chats are loaded: opens the chat when they arrive,
    // then the "--then-open=" chat 2 s later, shows the chat's profile at
    // once; a later reload does not open the first chat again.
    void openBeforeLoad()
    {
        w()->armHooks({QStringLiteral("tarvelo"), QStringLiteral("--open=коман"), QStringLiteral("--info"),
            QStringLiteral("--then-open=НОВОСТИ"), QStringLiteral("--then-open=нет такого")});
        QTRY_COMPARE_WITH_TIMEOUT(service.held(), 1, 10000);
        QVERIFY(w()->pane()->baseChatId.isEmpty());
        service.release();
        QTRY_COMPARE_WITH_TIMEOUT(w()->pane()->baseChatId, QStringLiteral("g-team"), 10000);
        QCOMPARE(w()->chatList->selectedId, QStringLiteral("g-team"));
        auto *sheet = w()->findChild<ProfileWindow *>();
        QVERIFY(sheet);
        QCOMPARE(sheet->chatId, QStringLiteral("g-team"));
        QVERIFY(sheet->userId.isEmpty());

        QTRY_COMPARE_WITH_TIMEOUT(w()->pane()->baseChatId, QStringLiteral("c-news"), 5000);
        QCOMPARE(w()->chatList->selectedId, QStringLiteral("c-news"));

        w()->pane()->open(QString());
        w()->chatList->select(QString());
        reload();
        reload();
        QVERIFY(w()->pane()->baseChatId.isEmpty());
        QVERIFY(w()->chatList->selectedId.isEmpty());
    }

    // Title anywhere, ignoring case; or the id's beginning, exactly.
    void openMatch_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("opened");
        QTest::newRow("title, any case") << "КОМАНДА"
                                         << "g-team";
        QTest::newRow("direct chat by the peer's name") << "смирнова"
                                                        << "d-anna";
        QTest::newRow("id prefix") << "c-ne"
                                   << "c-news";
        QTest::newRow("id prefix is case-sensitive") << "C-NE"
                                                     << "";
        QTest::newRow("id middle is no match") << "news"
                                               << "";
    }

    void openMatch()
    {
        QFETCH(QString, text);
        QFETCH(QString, opened);
        w()->pane()->open(QString());
        w()->armHooks({QStringLiteral("--open=") + text});
        reload();
        QCOMPARE(w()->pane()->baseChatId, opened);
    }

    // The timed hooks of the window, armed together.
    void timedHooks()
    {
        recorder->balloons.clear();
        const QString card = dir.filePath(QStringLiteral("card.png"));
        w()->armHooks({QStringLiteral("--search=Новос"), QStringLiteral("--toast=Привет от хука"),
            QStringLiteral("--compose=/tmp/a.png;;/tmp/b.png;"), QStringLiteral("--notify=анна"),
            QStringLiteral("--notify=нет такого чата"), QStringLiteral("--grab-settings=") + card + "|4"});
        w()->armCallHooks({QStringLiteral("--call-preview=talking")});

        QTRY_COMPARE_WITH_TIMEOUT(w()->search->text(), QStringLiteral("Новос"), 5000);
        QCOMPARE(w()->chatList->filter, QStringLiteral("Новос"));
        QTRY_VERIFY_WITH_TIMEOUT(w()->toastLabel && w()->toastLabel->isVisible(), 5000);
        QCOMPARE(w()->toastLabel->text(), QStringLiteral("Привет от хука"));
        QTRY_VERIFY_WITH_TIMEOUT(w()->findChild<StoryComposer *>(), 5000);
        QStringList composed;
        for (const StoryComposer::Frame &f : w()->findChild<StoryComposer *>()->frames)
            composed << f.path;
        QCOMPARE(composed, (QStringList{"/tmp/a.png", "/tmp/b.png"}));
        w()->findChild<StoryComposer *>()->close();
        Calls *calls = Calls::get();
        QTRY_COMPARE_WITH_TIMEOUT(calls->state, Calls::Talking, 5000);
        QVERIFY(!calls->name.isEmpty());
        QCOMPARE(calls->avatar, Store::get()->profile.avatarUrl);

        QTRY_COMPARE_WITH_TIMEOUT(recorder->balloons.size(), 1, 10000);
        NotifyRecorder::Balloon const b = recorder->balloons.at(0);
        QCOMPARE(
            (QStringList{b.title, b.text, b.target}), (QStringList{"Анна Смирнова", "Проверка уведомления", "d-anna"}));

        // The card's own rectangle, not the dimmed window around it.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(card), 10000);
        auto *settings = w()->findChild<SettingsWindow *>();
        QVERIFY(settings);
        const QImage shot(card);
        QCOMPARE(shot.size(), settings->card->size());
        QVERIFY(shot.width() < w()->width());
        QCOMPARE(recorder->balloons.size(), 1);
        calls->state = Calls::Idle;
    }

    // What the two self-tests write while the call module speaks: every
    // event in the call self-test; in the group test every event but "ice",
    // and each change of the group call.
    void selfTestReports()
    {
        const QString group = dir.filePath(QStringLiteral("group.txt"));
        const QString self = dir.filePath(QStringLiteral("self.txt"));
        CallEngine *engine = CallEngine::get();
        engine->tried = false;
        GroupCall::get()->hintText.clear();
        Calls::get()->state = Calls::Idle;
        w()->armCallHooks({QStringLiteral("--group-test=") + group, QStringLiteral("--call-selftest=") + self});

        QTRY_VERIFY_WITH_TIMEOUT(engine->tried, 5000); // the call self-test has begun
        emit engine->event(QStringLiteral("offer"), {QStringLiteral("  v=0\n\no=- 1"), QStringLiteral("x")});
        QTRY_VERIFY_WITH_TIMEOUT(!GroupCall::get()->hintText.isEmpty(), 10000); // the group test joined
        emit engine->event(QStringLiteral("ice"), {QStringLiteral("candidate")});
        emit engine->event(QStringLiteral("state"), {QString(70, QLatin1Char('s'))});
        emit GroupCall::get()->changed();

        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(self), 10000);
        QCOMPARE(readAll(self),
            QStringLiteral("available=0 Нет модуля звонков (tarvcall.dll)\nstart=0\ncamera=0\n"
                           "event offer v=0 o=- 1|x\n"
                           "local frame=0x0\nscreen=0\n"
                           "event ice candidate\n"
                           "event state %1\n"
                           "after screen frame=0x0\nstopped")
                .arg(QString(70, QLatin1Char('s')))
                .toUtf8());

        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(group), 25000);
        QCOMPARE(readAll(group),
            QStringLiteral("group Команда people=3 members=3\n"
                           "group Одиночка people=1 members=1\n"
                           "group План %1 на %2% people=2 members=2\n"
                           "join Одиночка\n"
                           "engine state ")
                    .toUtf8()
                + QByteArray(60, 's') + "\nchanged note=Нет модуля звонков (tarvcall.dll) tiles=0");
        // Written once: later events add nothing.
        emit engine->event(QStringLiteral("late"), {});
        emit GroupCall::get()->changed();
        QVERIFY(!readAll(group).contains("late"));
    }

    void cleanupTestCase()
    {
        window.reset();
        recorder.reset();
        Hub::get()->stop();
    }
};

TARV_GUI_TEST_MAIN(TestHookRun)
#include "test_hookrun.moc"
