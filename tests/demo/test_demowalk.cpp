// A walk through the demo as a new user takes it: the main window on the
// demo data against the test service with its answering people and bot
// (what `make demo` runs), driven through the client's own panes, sheets and
// store. A forum topic and a comment thread open with their messages; a
// comment counts on its post; a message is sent, answered (typing first) and
// deleted; votes show their shares; a pack sticker, a poll from the poll
// sheet and a gift from the gift sheet become messages, and the gift is in
// the coin history; the bot answers a reply key and an inline key; a voice
// message plays its seconds; reading the forum's general topic leaves the
// other topics' unread messages counted on the group. After a reload of the chat list every chat's
// last message and unread count are what happened. Screenshots of each step
// in both themes go to <build>/shots/test_demowalk/. And each build
// folder's demo runs under an instance name of its own.

#include "DemoWindow.h"
#include "attach/Sheets.h"
#include "chat/ChatPane.h"
#include "chat/InputBox.h"
#include "chat/TopicBar.h"
#include "core/Api.h"
#include "core/Hub.h"
#include "core/Store.h"
#include "look/ModalCard.h"
#include "look/Theme.h"
#include "media/Player.h"
#include "media/Resolver.h"
#include "service/DemoScript.h"
#include "service/HubPeer.h"
#include "service/Ledger.h"
#include "service/RoutesLive.h"
#include "service/TestHub.h"
#include "service/TestService.h"
#include "settings/SettingsWindow.h"
#include "shell/ChatList.h"
#include "shell/MainWindow.h"
#include "support/DialogAnswerer.h"
#include "support/GuiFixture.h"
#include "support/ServiceLogin.h"
#include "support/Shot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const QString kMe = QStringLiteral("u-me");

// The demo data as `make demo` serves it (its avatars drawn by the demo's
// picture tool, its files made by its file tool), with the scripted people
// and bot answering at once instead of after seconds.
QJsonObject demoData(const QString &folder)
{
    const QString drawn = folder + QStringLiteral("/demo.json");
    QProcess pictures;
    pictures.start(QStringLiteral(TARV_BINARY_DIR "/tests/service/tarvelo-demo-pictures"),
        {QStringLiteral(TARV_SOURCE_DIR "/tests/service/fixtures/demo.json"), drawn});
    if (!pictures.waitForFinished(60000) || pictures.exitCode() != 0)
        return {};
    QProcess files;
    files.start(QStringLiteral("python3"), {QStringLiteral(TARV_SOURCE_DIR "/tools/demo/files.py"), drawn, drawn});
    if (!files.waitForFinished(120000) || files.exitCode() != 0)
        return {};
    QFile file(drawn);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QJsonObject demo = QJsonDocument::fromJson(file.readAll()).object();
    QJsonObject script = demo.value(QStringLiteral("demoScript")).toObject();
    script.insert(QStringLiteral("readMs"), 50);
    script.insert(QStringLiteral("typeMs"), 100);
    script.insert(QStringLiteral("answerMs"), 600);
    demo.insert(QStringLiteral("demoScript"), script);
    return demo;
}

const Message *findMessage(const QString &key, const std::function<bool(const Message &)> &pick)
{
    for (const Message &m : Store::get()->messages(key)) {
        if (pick(m))
            return &m;
    }
    return nullptr;
}

// Runs the demo script on a build folder whose client is a stand-in that
// writes the instance name it was given (USERNAME) and ends; the name, empty
// when the script failed.
QString demoInstance(const QString &build)
{
    const QString from = QStringLiteral(TARV_BINARY_DIR);
    for (const QString &rel :
        {QStringLiteral("tests/service/tarvelo-test-service"), QStringLiteral("tests/service/tarvelo-demo-pictures")}) {
        const QString to = build + QLatin1Char('/') + rel;
        if (!QFile::exists(to)
            && (!QDir().mkpath(QFileInfo(to).path()) || !QFile::link(from + QLatin1Char('/') + rel, to)))
            return {};
    }
    const QString client = build + QStringLiteral("/src/shell/tarvelo");
    QDir().mkpath(QFileInfo(client).path());
    QFile script(client);
    if (!script.open(QIODevice::WriteOnly))
        return {};
    script.write("#!/bin/sh\nprintf '%s' \"$USERNAME\" > \"$HOME/instance\"\n");
    script.close();
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("BUILD"), build);
    run.setProcessEnvironment(env);
    // Waited for with the event loop running: the walk's service and the
    // signed-in client live on this thread, and a minute of it frozen on a
    // busy machine let the client's requests run out of time (the next test
    // then met "Нет связи с сервером").
    QSignalSpy finished(&run, &QProcess::finished);
    run.start(QStringLiteral("bash"), {QStringLiteral(TARV_SOURCE_DIR "/tools/demo/run-demo.sh")});
    if (!finished.wait(120000) || run.exitStatus() != QProcess::NormalExit || run.exitCode() != 0)
        return {};
    QFile written(build + QStringLiteral("/demo-profile/home/instance"));
    return written.open(QIODevice::ReadOnly) ? QString::fromUtf8(written.readAll()) : QString();
}

} // namespace

class TestDemoWalk : public QObject {
    Q_OBJECT

private:
    QTemporaryDir folder;
    TestService service;
    std::unique_ptr<TestHub> hub;
    std::shared_ptr<LiveControl> live;
    std::unique_ptr<MainWindow> window;
    QStringList problems; // what the client told the user went wrong

    ChatPane *pane() { return window->pane(); }

    // The window in both themes, light first; the walk goes on in light.
    void shots(const QString &name)
    {
        QCoreApplication::processEvents();
        for (const QString &mode : {QStringLiteral("dark"), QStringLiteral("light")}) {
            Theme::get()->setMode(mode);
            QTest::qWait(50);
            QVERIFY(!shot(window.get(), QStringLiteral("%1-%2").arg(name, mode)).isEmpty());
        }
    }

    // Opens the chat as a click on its row does, the window active as the
    // user's is (a sheet's question took the activation away).
    void open(const QString &chatId)
    {
        window->activateWindow();
        QTRY_VERIFY(window->isActiveWindow());
        pane()->open(chatId);
        QTRY_VERIFY_WITH_TIMEOUT(!Store::get()->messages(chatId).isEmpty(), 10000);
        ServiceLogin::settle(); // the page asked for on opening is in
    }

    // The sheet a pane action opened over the window.
    ModalCard *sheet()
    {
        ModalCard *found = nullptr;
        [&] {
            QTRY_VERIFY_WITH_TIMEOUT(!window->findChildren<ModalCard *>().isEmpty(), 5000);
            found = window->findChildren<ModalCard *>().constLast();
            }();
        return found;
    }

    // What the service holds for the chat, as the user would see it.
    QJsonObject served(const QString &chatId)
    {
        const ledger::Place p = ledger::place(service, chatId);
        return ledger::view(service, p.chat, kMe);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(ServiceLogin::start(service));
        hub = std::make_unique<TestHub>(&service);
        live = addLiveRoutes(service, *hub);
        addDemoScript(service, *hub, live);
        QVERIFY(folder.isValid());
        const QJsonObject demo = demoData(folder.path());
        QVERIFY(!demo.isEmpty());
        service.seed(demo);
        ServiceLogin::signIn(service, kMe);
        connect(Store::get(), &Store::problem, this, [this](const QString &text) { problems.append(text); });

        demo::showLive(window);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(Store::get()->chat(QStringLiteral("g-books")), 10000);
        QVERIFY(pane());
    }

    void cleanupTestCase()
    {
        window.reset();
        Hub::get()->stop();
    }

    void init() { problems.clear(); }

    void cleanup() { QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral(" | ")))); }

    // Two build folders, two instance names: the second demo is a program
    // of its own, not a second start of the first (which would raise the
    // first's window and quit). The same folder keeps its name.
    void instancePerBuildFolder()
    {
        const QString one = demoInstance(folder.filePath(QStringLiteral("one")));
        const QString two = demoInstance(folder.filePath(QStringLiteral("two")));
        QVERIFY(!one.isEmpty());
        QVERIFY(!two.isEmpty());
        QVERIFY2(one != two, qPrintable(one));
        QCOMPARE(demoInstance(folder.filePath(QStringLiteral("one"))), one);
    }

    // A topic of the forum opens with its messages under the topic's id.
    void forumTopic()
    {
        open(QStringLiteral("t-street"));
        QCOMPARE(Store::get()->messages(QStringLiteral("t-street")).size(), 2);
        QVERIFY(findMessage(
            QStringLiteral("t-street"), [](const Message &m) { return m.text == QStringLiteral("Отличный кадр!"); }));
        shots(QStringLiteral("01-topic"));
    }

    // The thread under "5 комментариев" has its post and five comments; one
    // written there joins them and counts on the post.
    void commentThread()
    {
        open(QStringLiteral("c-club"));
        const Message *post
            = findMessage(QStringLiteral("c-club"), [](const Message &m) { return m.commentCount == 5; });
        QVERIFY(post);
        const QString postId = post->id;
        const QString key = Store::commentsKey(QStringLiteral("c-club"), postId);
        pane()->openComments(postId);
        QTRY_COMPARE_WITH_TIMEOUT(Store::get()->messages(key).size(), 6, 10000);
        QVERIFY(Store::get()->messages(key).first().isRoot);
        QCOMPARE(Store::get()->messages(key).first().id, postId);
        // The channel has its owner and administrators.
        const Chat *club = Store::get()->chat(QStringLiteral("c-club"));
        QCOMPARE(club->members.value(kMe).role, QStringLiteral("Owner"));
        QCOMPARE(club->members.value(QStringLiteral("u-anna")).role, QStringLiteral("Admin"));
        QVERIFY(club->members.value(QStringLiteral("u-anna")).adminPermissions != 0);

        pane()->input->setMarkup(QStringLiteral("Бежал с вами, спасибо!"));
        pane()->send();
        QTRY_VERIFY_WITH_TIMEOUT(
            findMessage(
                key, [](const Message &m) { return m.text == QStringLiteral("Бежал с вами, спасибо!") && !m.pending; }),
            10000);
        QTRY_VERIFY(findMessage(
            QStringLiteral("c-club"), [&](const Message &m) { return m.id == postId && m.commentCount == 6; }));
        shots(QStringLiteral("02-comments"));
        pane()->leaveThread();
        // The service counts it too: a reload of the channel shows six.
        Store::get()->loadMessages(QStringLiteral("c-club"));
        QTRY_VERIFY(findMessage(QStringLiteral("c-club"),
            [&](const Message &m) { return m.id == postId && m.commentCount == 6 && m.commenters.size() == 3; }));
    }

    // A post nobody commented on yet opens an empty thread under it, not an
    // error; the demo user's number signs them in.
    void quietPostAndPhone()
    {
        open(QStringLiteral("c-news"));
        const QString postId = Store::get()->messages(QStringLiteral("c-news")).constLast().id;
        const QString key = Store::commentsKey(QStringLiteral("c-news"), postId);
        pane()->openComments(postId);
        QTRY_COMPARE_WITH_TIMEOUT(Store::get()->messages(key).size(), 1, 10000);
        QVERIFY(Store::get()->messages(key).first().isRoot);
        ServiceLogin::settle();
        pane()->leaveThread();

        QJsonObject answer;
        Api::get()->send(QStringLiteral("POST"), QStringLiteral("/auth/phone/start"),
            QJsonObject{{QStringLiteral("phone"), QStringLiteral("+79161234567")}},
            [&answer](const Reply &r) { answer = r.data().toObject(); });
        QTRY_VERIFY_WITH_TIMEOUT(!answer.isEmpty(), 10000);
        QCOMPARE(answer.value("userExists"), QJsonValue(true));
    }

    // A message to Maria: she reads it, types, answers; the message is then
    // deleted for everyone and the chat's last message is her answer.
    void sendAndDelete()
    {
        const QString chat = QStringLiteral("d-maria");
        open(chat);
        QSignalSpy typing(Store::get(), &Store::typingChanged);
        pane()->input->setMarkup(QStringLiteral("Презентацию посмотрел, всё отлично"));
        pane()->send();
        QTRY_VERIFY_WITH_TIMEOUT(findMessage(
                                     chat,
                                     [](const Message &m) {
            return m.text == QStringLiteral("Презентацию посмотрел, всё отлично") && !m.pending && m.isRead;
                                     }),
            10000);
        QTRY_VERIFY_WITH_TIMEOUT(!typing.isEmpty(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(
            findMessage(chat, [](const Message &m) { return m.text == QStringLiteral("Ага, видела 👍"); }), 10000);
        shots(QStringLiteral("03-answered"));

        const QString mine = findMessage(chat, [](const Message &m) {
            return m.text == QStringLiteral("Презентацию посмотрел, всё отлично");
        })->id;
        Store::get()->remove(chat, mine, true);
        QTRY_VERIFY_WITH_TIMEOUT(!findMessage(chat, [&](const Message &m) { return m.id == mine; }), 10000);
        QCOMPARE(
            served(chat).value("lastMessage").toObject().value("content").toString(), QStringLiteral("Ага, видела 👍"));
        shots(QStringLiteral("04-deleted"));
    }

    // Votes: the shares follow the counts, for a poll of the data and one
    // made in the poll sheet, which becomes a message of the chat.
    void polls()
    {
        const QString chat = QStringLiteral("g-blocks");
        open(chat);
        QStringList before;
        for (const Message &m : Store::get()->messages(chat))
            before.append(m.id);
        Resolver *resolver = Resolver::get();
        resolver->vote(QStringLiteral("poll-take"), {0});
        // The vote's own answer, not the hub's "PollUpdated" (which may come
        // first and carries nobody's picks), brings the user's pick.
        QTRY_COMPARE_WITH_TIMEOUT(
            resolver->poll(QStringLiteral("poll-take")).value("myVotes").toArray(), QJsonArray{0}, 10000);
        const QJsonObject take = resolver->poll(QStringLiteral("poll-take"));
        QCOMPARE(take.value("totalVotes").toInt(), 8);
        // Seven voters before: five took water, three gels, two a torch.
        QCOMPARE(take.value("options").toArray().at(0).toObject().value("percentage").toInt(), 75);
        QCOMPARE(take.value("options").toArray().at(1).toObject().value("percentage").toInt(), 38);
        // Changing the vote takes the earlier pick back: still eight voters.
        resolver->vote(QStringLiteral("poll-take"), {2});
        QTRY_COMPARE_WITH_TIMEOUT(
            resolver->poll(QStringLiteral("poll-take")).value("myVotes").toArray(), QJsonArray{2}, 10000);
        const QJsonArray shares = resolver->poll(QStringLiteral("poll-take")).value("options").toArray();
        QCOMPARE(resolver->poll(QStringLiteral("poll-take")).value("totalVotes").toInt(), 8);
        QCOMPARE(shares.at(0).toObject().value("percentage").toInt(), 63);
        QCOMPARE(shares.at(2).toObject().value("percentage").toInt(), 38);

        pane()->attachPicked(QStringLiteral("poll"));
        ModalCard *card = sheet();
        QVERIFY(card);
        const auto field = [&](const QString &placeholder) -> QLineEdit * {
            for (QLineEdit *e : card->findChildren<QLineEdit *>()) {
                if (e->placeholderText() == placeholder && e->isVisible())
                    return e;
            }
            return nullptr;
        };
        QVERIFY(field(QStringLiteral("Задайте вопрос")));
        type(field(QStringLiteral("Задайте вопрос")), QStringLiteral("Куда бежим в воскресенье?"));
        type(field(QStringLiteral("Вариант 1")), QStringLiteral("Парк"));
        QTRY_VERIFY(field(QStringLiteral("Вариант 2")));
        type(field(QStringLiteral("Вариант 2")), QStringLiteral("Набережная"));
        QPushButton *create = nullptr;
        for (QPushButton *b : card->findChildren<QPushButton *>()) {
            if (b->text() == QStringLiteral("Создать"))
                create = b;
        }
        QVERIFY(create);
        QPointer<ModalCard> closing(card);
        QTest::mouseClick(create, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!closing, 10000);
        QString pollId;
        QTRY_VERIFY_WITH_TIMEOUT(findMessage(
                                     chat,
                                     [&](const Message &m) {
            if (m.senderId != kMe || before.contains(m.id) || !m.content.startsWith(QStringLiteral("![poll](")))
                return false;
            pollId = m.content.mid(8).chopped(1);
            return true;
                                     }),
            10000);
        resolver->vote(pollId, {1});
        QTRY_COMPARE_WITH_TIMEOUT(resolver->poll(pollId).value("totalVotes").toInt(), 1, 10000);
        const QJsonArray options = resolver->poll(pollId).value("options").toArray();
        QCOMPARE(options.at(0).toObject().value("percentage").toInt(), 0);
        QCOMPARE(options.at(1).toObject().value("percentage").toInt(), 100);
        QCOMPARE(options.at(1).toObject().value("text").toString(), QStringLiteral("Набережная"));
        shots(QStringLiteral("05-polls"));
    }

    // A voice message of the demo plays: its seconds count on its bubble.
    void voicePlays()
    {
        const QString chat = QStringLiteral("d-mom");
        open(chat);
        const Message *voice = findMessage(
            chat, [](const Message &m) { return m.content.startsWith(QStringLiteral("![voice](/demo/")); });
        QVERIFY(voice);
        const QString url = voice->content.mid(9).chopped(1);
        Player *player = Player::get();
        player->toggle(url);
        QTRY_VERIFY_WITH_TIMEOUT(player->playing(url) && player->duration() >= 2000, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(player->position() >= 1100, 15000);
        shots(QStringLiteral("12-voice-playing"));
        player->stop();
    }

    // Reading the forum's general topic takes only its own unread message
    // off the group's count: the other topics' stay, also after a reload.
    void forumGeneralRead()
    {
        Store *store = Store::get();
        store->loadTopics(QStringLiteral("g-forum"));
        QTRY_COMPARE_WITH_TIMEOUT(int(store->topics.value(QStringLiteral("g-forum")).size()), 4, 10000);
        ServiceLogin::settle();
        // The group counts what its topics count; the general topic one.
        const auto topicCount = [store](const QString &id) {
            for (const Chat &t : store->topics.value(QStringLiteral("g-forum"))) {
                if (t.id == id)
                    return t.unreadCount;
            }
            return -1;
        };
        QCOMPARE(topicCount(QStringLiteral("g-forum")), 1);
        const int before = store->chat(QStringLiteral("g-forum"))->unreadCount;
        QCOMPARE(before,
            1 + topicCount(QStringLiteral("t-street")) + topicCount(QStringLiteral("t-nature"))
                + topicCount(QStringLiteral("t-gear")));
        QVERIFY(before >= 2);
        // The group opens on the topic read last; the general one is picked
        // in its topic bar.
        window->activateWindow();
        QTRY_VERIFY(window->isActiveWindow());
        pane()->open(QStringLiteral("g-forum"));
        emit pane()->topics->picked(QStringLiteral("g-forum"));
        QTRY_VERIFY_WITH_TIMEOUT(!store->messages(QStringLiteral("g-forum")).isEmpty(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(
            !service.data().value("readUpTo").toObject().value(kMe).toObject().value("g-forum").toString().isEmpty(),
            10000);
        // What the read told the user's connection has been handled once an
        // event pushed after it has: the count is still the other topics'.
        QSignalSpy typing(store, &Store::typingChanged);
        service.pushEvent(
            QStringLiteral("TypingStarted"), {QJsonObject{{"chatId", "d-anna"}, {"userId", "u-anna"}}}, kMe);
        QTRY_VERIFY_WITH_TIMEOUT(!typing.isEmpty(), 10000);
        QCOMPARE(store->chat(QStringLiteral("g-forum"))->unreadCount, before - 1);
        QSignalSpy reloaded(store, &Store::chatsChanged);
        store->loadChats();
        QVERIFY(reloaded.wait(10000));
        ServiceLogin::settle();
        QCOMPARE(store->chat(QStringLiteral("g-forum"))->unreadCount, before - 1);
        QCOMPARE(served(QStringLiteral("g-forum")).value("unreadCount").toInt(), before - 1);
        // The group's row in sight, with its count.
        ChatList *list = window->chatList;
        int row = -1;
        for (int i = 0; i < list->rowCount() && row < 0; ++i) {
            int place = 0;
            if (list->kindAt(i, &place) == ChatList::Kind::Chat && list->chatAt(place)
                && list->chatAt(place)->id == QLatin1String("g-forum"))
                row = i;
        }
        QVERIFY(row >= 0);
        list->verticalScrollBar()->setValue(list->rowTop(row) - list->viewport()->height() / 2);
        shots(QStringLiteral("13-forum-general-read"));
        list->verticalScrollBar()->setValue(0);
    }

    // A sticker of a demo pack resolves to its picture and becomes the chat's
    // last message.
    void sticker()
    {
        const QString chat = QStringLiteral("g-blocks");
        open(chat);
        QVERIFY(pane()->sendSticker(QStringLiteral("demo-smiles-3")));
        QTRY_VERIFY_WITH_TIMEOUT(
            findMessage(chat,
                [](const Message &m) { return m.content == QStringLiteral("![sticker](demo-smiles-3)") && !m.pending; }),
            10000);
        QTRY_VERIFY_WITH_TIMEOUT(
            !service.requests("GET", QStringLiteral("/api/stickers/demo-smiles-3")).isEmpty(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!Resolver::get()->sticker(QStringLiteral("demo-smiles-3")).isEmpty(), 10000);
        shots(QStringLiteral("06-sticker"));
    }

    // A gift from the gift sheet: the coins go and the gift is in the chat.
    void gift()
    {
        const QString chat = QStringLiteral("d-dmitry");
        open(chat);
        const int coins = service.data().value("coins").toObject().value(kMe).toInt();
        pane()->attachPicked(QStringLiteral("gift"));
        ModalCard *card = sheet();
        QVERIFY(card);
        auto *grid = card->findChild<QWidget *>(QStringLiteral("giftGrid"));
        QVERIFY(grid);
        QTRY_VERIFY_WITH_TIMEOUT(grid->accessibleDescription().isEmpty(), 10000);
        shots(QStringLiteral("07-gift-sheet"));
        DialogAnswerer answers;
        answers.press(QMessageBox::Yes);
        QTest::mouseClick(grid, Qt::LeftButton, Qt::NoModifier, QPoint(80, 120)); // the first tile: the rose
        QTRY_VERIFY_WITH_TIMEOUT(
            findMessage(
                chat, [](const Message &m) { return m.content == QStringLiteral("![gift](gift-rose)") && !m.pending; }),
            10000);
        QCOMPARE(service.data().value("coins").toObject().value(kMe).toInt(), coins - 25);
        // The sheet's own word of success is no problem: once it has come
        // (it follows the gift's answer, which may come after the message).
        QTRY_VERIFY_WITH_TIMEOUT(problems.contains(QStringLiteral("Подарок отправлен")), 10000);
        problems.removeAll(QStringLiteral("Подарок отправлен"));
        QTRY_VERIFY_WITH_TIMEOUT(window->findChildren<ModalCard *>().isEmpty(), 5000);
        shots(QStringLiteral("08-gift"));

        // The coins page lists the gift first in its history.
        SettingsWindow *settings = SettingsWindow::open(window.get());
        QVERIFY(settings);
        settings->openPage(10);
        const auto listed = [&]() -> QLabel * {
            for (QLabel *l : settings->findChildren<QLabel *>()) {
                if (l->isVisible() && l->text() == QStringLiteral("Подарок: Роза"))
                    return l;
            }
            return nullptr;
        };
        QTRY_VERIFY_WITH_TIMEOUT(listed(), 10000);
        ServiceLogin::settle();
        // The history in sight, the gift at its top.
        QLabel *line = listed();
        for (QWidget *w = line; w; w = w->parentWidget()) {
            if (auto *area = qobject_cast<QScrollArea *>(w)) {
                area->ensureWidgetVisible(line, 0, 200);
                break;
            }
        }
        shots(QStringLiteral("08-coin-history"));
        QPointer<SettingsWindow> closing(settings);
        settings->close();
        QTRY_VERIFY(!closing || !closing->isVisible());
    }

    // The weather bot answers a reply key, and its inline key "Обновить"
    // rewrites its forecast.
    void botKeys()
    {
        const QString chat = QStringLiteral("d-bot");
        open(chat);
        const Message *keyed = findMessage(chat, [](const Message &m) { return !m.keyboard.isEmpty(); });
        QVERIFY(keyed);
        QCOMPARE(keyed->keyboard.first().first(), QStringLiteral("Москва"));
        Store::get()->send(chat, keyed->keyboard.first().at(1)); // what a press on the key sends
        QTRY_VERIFY_WITH_TIMEOUT(findMessage(
                                     chat,
                                     [](const Message &m) {
            return m.senderId == QStringLiteral("u-bot") && m.text.startsWith(QStringLiteral("Санкт-Петербург: −3°"))
                && !m.keyboard.isEmpty();
                                     }),
            10000);
        shots(QStringLiteral("09-bot-reply-key"));

        const QString group = QStringLiteral("g-blocks");
        open(group);
        const Message *forecast = findMessage(group, [](const Message &m) { return !m.inlineKeyboard.isEmpty(); });
        QVERIFY(forecast);
        const Message copy = *forecast;
        pane()->pressBotKey(copy, copy.inlineKeyboard.at(1).at(0));
        QTRY_VERIFY_WITH_TIMEOUT(findMessage(
                                     group,
                                     [&](const Message &m) {
            return m.id == copy.id && m.text.contains(QStringLiteral("обновлено в")) && m.isEdited
                && !m.inlineKeyboard.isEmpty();
                                     }),
            10000);
        shots(QStringLiteral("10-bot-inline-key"));
    }

    // Replies in the book club name their authors as people see them.
    void quotesNameAuthors()
    {
        // Loaded, not opened: the club's unread messages stay unread.
        Store::get()->loadMessages(QStringLiteral("g-books"));
        QTRY_VERIFY_WITH_TIMEOUT(!Store::get()->messages(QStringLiteral("g-books")).isEmpty(), 10000);
        QStringList names;
        for (const QJsonValue &u : service.data().value("users").toArray())
            names.append(u.toObject().value("displayName").toString());
        int quotes = 0;
        for (const Message &m : Store::get()->messages(QStringLiteral("g-books"))) {
            if (m.quoteAuthor.isEmpty())
                continue;
            ++quotes;
            QVERIFY2(names.contains(m.quoteAuthor), qPrintable(m.quoteAuthor));
        }
        QVERIFY(quotes > 0);
    }

    // Pavel takes back his message the user has not read: the book club
    // counts one unread fewer and shows the message before it.
    void peerDeletesUnread()
    {
        const Chat *books = Store::get()->chat(QStringLiteral("g-books"));
        QVERIFY(books);
        QCOMPARE(books->unreadCount, 4);
        const Message last = books->lastMessage;
        QCOMPARE(last.senderId, QStringLiteral("u-pavel"));
        HubPeer pavel;
        QVERIFY(pavel.open(service.origin(), service.issueTokens(QStringLiteral("u-pavel")).access));
        QVERIFY(
            pavel.call(QStringLiteral("DeleteMessageFor"), {QStringLiteral("g-books"), last.id, last.sentAt, true}));
        QTRY_COMPARE_WITH_TIMEOUT(Store::get()->chat(QStringLiteral("g-books"))->unreadCount, 3, 10000);
        QCOMPARE(Store::get()->chat(QStringLiteral("g-books"))->lastMessage.text, QStringLiteral("🎉🎉🎉"));
    }

    // After a reload of the chat list every chat shows what happened: the
    // last message and unread count the service keeps, which for the chats
    // walked through are the walk's own.
    void reloadMatches()
    {
        Store *store = Store::get();
        QSignalSpy reloaded(store, &Store::chatsChanged);
        store->loadChats();
        QVERIFY(reloaded.wait(10000));
        ServiceLogin::settle();
        for (const Chat &c : std::as_const(store->chats)) {
            const QJsonObject s = served(c.id);
            QVERIFY2(!s.isEmpty(), qPrintable(c.id));
            QCOMPARE(c.lastMessage.id, s.value("lastMessage").toObject().value("id").toString());
            QCOMPARE(c.unreadCount, s.value("unreadCount").toInt());
        }
        const auto last = [store](const QString &id) { return store->chat(id)->lastMessage.content; };
        QCOMPARE(last(QStringLiteral("d-dmitry")), QStringLiteral("![gift](gift-rose)"));
        QCOMPARE(last(QStringLiteral("d-maria")), QStringLiteral("Ага, видела 👍"));
        QVERIFY(last(QStringLiteral("d-bot")).startsWith(QStringLiteral("Санкт-Петербург: −3°")));
        QCOMPARE(last(QStringLiteral("g-blocks")), QStringLiteral("![sticker](demo-smiles-3)"));
        // The chats walked through were read; the others keep the demo's counts.
        for (const QString &id : {QStringLiteral("d-maria"), QStringLiteral("d-bot"), QStringLiteral("d-dmitry"),
                 QStringLiteral("g-blocks")})
            QVERIFY2(store->chat(id)->unreadCount == 0, qPrintable(id));
        QCOMPARE(store->chat(QStringLiteral("g-books"))->unreadCount, 3);
        QCOMPARE(store->chat(QStringLiteral("d-maria"))->previewLine(kMe), QStringLiteral("Ага, видела 👍"));
        shots(QStringLiteral("11-reloaded"));
    }
};

TARV_GUI_TEST_MAIN(TestDemoWalk)
#include "test_demowalk.moc"
