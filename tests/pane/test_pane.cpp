// The conversation pane against the test service: what opening chats,
// topics and comment threads asks of the service and the hub, read marking
// while the window is in the background, the placement of the composer
// plate and the greeting card, the Escape chain, and the test hooks.

#include "chat/ChatHeader.h"
#include "chat/ChatPane.h"
#include "chat/InputBox.h"
#include "chat/MessageView.h"
#include "chat/TopicBar.h"
#include "core/Hub.h"
#include "core/Store.h"
#include "livestore/HubWaits.h"
#include "media/MediaEngine.h"
#include "media/VoiceRecorder.h"
#include "pane/PaneHost.h"
#include "pane/PaneWorld.h"
#include "service/TestHub.h"
#include "service/TestService.h"
#include "stickers/ChatGreeting.h"
#include "stickers/EmojiSuggest.h"
#include "support/GuiFixture.h"
#include "support/ScriptedEngine.h"
#include "support/ServiceLogin.h"
#include "support/Shot.h"
#include "support/ThemeRows.h"

#include "look/Theme.h"

#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace paneworld;

// init() gives each case a new window and pane and cleanup() destroys them, while the service, the
// hub, the store and the login last for the whole run. Cases drive the pane and judge it by what
// reached the service (gets) and the hub (calls); the logs are emptied last in init(), so counts
// begin at 0. Drafts and blocks that a case sets outlive its pane and are undone by the case
// itself.
class TestPane : public QObject {
    Q_OBJECT

    TestService service;
    TestHub *th = nullptr;
    Store *store = nullptr;
    Hub *hub = nullptr;
    std::unique_ptr<QWidget> window;
    // A child of window and deleted with it, so it is not to be used between cleanup() and the
    // next init().
    ChatPane *pane = nullptr;

    // The pattern may name an id, which counts requests for that one alone, or hold {id}, which
    // stands for whatever is in that place.
    int gets(const QString &pattern) const { return int(service.requests("GET", pattern).size()); }
    int calls(const QString &target) const { return int(th->invocations(target).size()); }
    // Brings the hub in step, so that a count of 0 calls means none was made and not that one is
    // still on its way.
    bool sync() { return hubwaits::sync(hub, th); }

    // Waits until the messages of key are in the store.
    void loaded(const QString &key)
    {
        QTRY_VERIFY_WITH_TIMEOUT(store->messageLists.contains(key), 10000);
        // Other replies, such as the one about a block, may come after the messages; cases that
        // count requests need them in too.
        ServiceLogin::settle();
    }

    // Pushes a message of Anna's to the chat and waits until the store has it.
    void pushIncoming(const QString &id, const QString &chatId)
    {
        // The spy has to be in place before the push, or a quick change would go by unseen.
        QSignalSpy changed(store, &Store::messagesChanged);
        QCOMPARE(th->push(QStringLiteral("ReceiveMessage"), {message(id, chatId, kAnna, "новое", 40)}), 1);
        // Other chats may change meanwhile, so it looks for an emission with this chat's id and
        // not for the first one.
        QTRY_VERIFY_WITH_TIMEOUT(changed.contains(QVariantList{chatId}), 10000);
    }

private slots:
    void initTestCase()
    {
        // The scripted engine goes in before the first pane is made; escapeChain starts a
        // recording later on.
        MediaEngine::install(new ScriptedEngine);
        service.seed(world());
        QVERIFY(ServiceLogin::startSignedIn(service, kMe));
        th = new TestHub(&service);
        // Replies with nothing, but the call is still logged, and that log is what calls() counts.
        th->handle(QStringLiteral("MarkRead"), [](TestHub::Call &) {});
        store = Store::get();
        hub = Hub::get();
        QVERIFY(hubwaits::live(hub));
        QSignalSpy topics(store, &Store::topicsChanged);
        store->loadChats();
        // The topic cases open kTopic directly, so it has to be in the store before they run.
        QTRY_VERIFY_WITH_TIMEOUT(store->chat(kTopic), 10000);
    }

    void init()
    {
        QVERIFY(hostPane(window, pane));
        // Settling and syncing come before the logs are cleared; the other way round, traffic from
        // making the pane could land in the case's counts.
        ServiceLogin::settle();
        QVERIFY(sync());
        service.clearLog();
        th->clearLog();
    }

    void cleanup()
    {
        // The window goes first and takes the pane with it; settling afterwards lets replies still
        // under way land before the next case begins.
        window.reset();
        ServiceLogin::settle();
    }

    // ---------------------------------------------------------------- opening

    void emptyPaneShowsOnlyItsText()
    {
        // The casts give the three children one common type, which the braced list needs.
        for (QWidget *child : {static_cast<QWidget *>(pane->header), static_cast<QWidget *>(pane->view),
                 static_cast<QWidget *>(pane->plate)})
            QVERIFY(!child->isVisible());
        const QImage shot = pane->grab().toImage();
        const QColor bg = Theme::get()->background;
        QCOMPARE(shot.pixelColor(5, 5), bg);
        // The text is centred: muted ink on the middle row, none near the top.
        bool ink = false;
        // Looks along the middle row for a first pixel that is not background and stops there.
        for (int x = 0; x < shot.width() && !ink; ++x)
            ink = shot.pixelColor(x, shot.height() / 2) != bg;
        QVERIFY(ink);
        QVERIFY(shot.pixelColor(shot.width() / 2, 40) == bg);
    }

    // A direct chat asks once whether its peer is blocked, loads its
    // messages and marks them read; saved messages ask nothing about blocks.
    void directChatAsksForTheBlockOnce()
    {
        pane->open(kDirect);
        loaded(kDirect);
        QVERIFY(sync());
        QCOMPARE(gets(QStringLiteral("/api/users/%1/block").arg(kAnna)), 1);
        QCOMPARE(gets(QStringLiteral("/api/chats/%1/messages").arg(kDirect)), 1);
        // Retried, because the mark goes over the hub and may come later than the messages.
        QTRY_COMPARE_WITH_TIMEOUT(calls(QStringLiteral("MarkRead")), 1, 10000);
        QCOMPARE(th->invocations(QStringLiteral("MarkRead")).first().arguments.at(0).toString(), kDirect);
        // For a plain chat the base and the open id are the same; they part in topics and comment
        // threads.
        QCOMPARE(pane->baseChatId, kDirect);
        QCOMPARE(pane->openChatId, kDirect);
        QVERIFY(pane->header->isVisible() && pane->view->isVisible() && pane->plate->isVisible());
        QVERIFY(!pane->peerBlocked);

        service.clearLog();
        pane->open(kSaved);
        loaded(kSaved);
        // {id} takes in every user, so a question about the wrong peer would show up here too.
        QCOMPARE(int(service.requests("GET", QStringLiteral("/api/users/{id}/block")).size()), 0);
    }

    void blockedPeerAndEncodedPath()
    {
        // Keyed by who blocks, with a list of the blocked: u-me has blocked u-anna.
        QJsonObject blocked{{kMe, QJsonArray{kAnna}}};
        service.data().insert(QStringLiteral("blocked"), blocked);
        pane->open(kDirect);
        QTRY_VERIFY_WITH_TIMEOUT(pane->peerBlocked, 10000);
        service.data().remove(QStringLiteral("blocked"));
        // The peer id is one path segment, whatever it holds.
        const QString odd = QStringLiteral("u/../x?y");
        Chat *direct = store->find(kDirect);
        const QString peer = direct->peerId;
        direct->peerId = odd;
        service.clearLog();
        pane->open(kDirect);
        ServiceLogin::settle();
        // Looked up again before the old peer is put back: settling processes events, and the
        // store may have replaced its chats by then.
        direct = store->find(kDirect);
        direct->peerId = peer;
        const QList<TestService::Request> asked = service.requests("GET", QStringLiteral("/api/users/{id}/block"));
        QCOMPARE(asked.size(), 1);
        // The slashes turn into %2F and the question mark into %3F while the dots stay, so the id
        // neither adds a path segment nor starts a query.
        QCOMPARE(asked.first().path, QByteArray("/api/users/u%2F..%2Fx%3Fy/block"));
    }

    void lateBlockAnswerIsDropped()
    {
        // The held answer says "blocked", so if the group took it over, peerBlocked would turn
        // true.
        service.data().insert(QStringLiteral("blocked"), QJsonObject{{kMe, QJsonArray{kAnna}}});
        service.hold("GET", QStringLiteral("/api/users/{id}/block"));
        pane->open(kDirect);
        QTRY_COMPARE_WITH_TIMEOUT(service.held(), 1, 10000);
        // The switch happens while the answer is held; releasing it afterwards makes it the late
        // one.
        pane->open(kGroup);
        service.clearFaults();
        service.release();
        ServiceLogin::settle();
        QVERIFY(!pane->peerBlocked);
        service.data().remove(QStringLiteral("blocked"));
    }

    // Opening the chat that is shown runs the whole rebinding again.
    void reopeningRunsItAgain()
    {
        pane->open(kDirect);
        loaded(kDirect);
        QVERIFY(sync());
        // Something new to read, arriving while the window is in the
        // background, so that only the reopening marks it.
        QWidget other;
        other.show();
        other.activateWindow();
        // The push has to wait until the pane's window is inactive, or the pane could mark the
        // message on arrival.
        QTRY_VERIFY(!window->isActiveWindow());
        // Drops the mark made by the first opening, so that the 1 counted below belongs to the
        // reopening.
        th->clearLog();
        pushIncoming(QStringLiteral("m-new"), kDirect);
        QVERIFY(sync());
        QCOMPARE(calls(QStringLiteral("MarkRead")), 0);
        pane->open(kDirect);
        ServiceLogin::settle();
        QVERIFY(sync());
        // The service's log was not cleared in between: one request from each opening makes 2.
        QCOMPARE(gets(QStringLiteral("/api/users/%1/block").arg(kAnna)), 2);
        QCOMPARE(gets(QStringLiteral("/api/chats/%1/messages").arg(kDirect)), 2);
        QTRY_COMPARE_WITH_TIMEOUT(calls(QStringLiteral("MarkRead")), 1, 10000);
        // The second argument is the message read up to, here the one pushed in the background.
        QCOMPARE(th->invocations(QStringLiteral("MarkRead")).first().arguments.at(1).toString(),
            QStringLiteral("m-new"));
    }

    // A message pushed while another window is active stays unread until the
    // pane's window is active and the list changes again.
    void backgroundMessagesWaitForTheWindow()
    {
        pane->open(kGroup);
        loaded(kGroup);
        QVERIFY(sync());
        th->clearLog();
        QWidget other;
        other.show();
        other.activateWindow();
        QTRY_VERIFY(other.isActiveWindow());
        pushIncoming(QStringLiteral("g-2"), kGroup);
        QVERIFY(sync());
        QCOMPARE(calls(QStringLiteral("MarkRead")), 0);
        window->activateWindow();
        QTRY_VERIFY(window->isActiveWindow());
        QVERIFY(sync());
        // Becoming active marks nothing by itself; g-2 is still unread at this point.
        QCOMPARE(calls(QStringLiteral("MarkRead")), 0);
        pushIncoming(QStringLiteral("g-3"), kGroup);
        QTRY_COMPARE_WITH_TIMEOUT(calls(QStringLiteral("MarkRead")), 1, 10000);
        // One mark is enough for both pushed messages, and it names the newer of them.
        QCOMPARE(th->invocations(QStringLiteral("MarkRead")).first().arguments.at(1).toString(),
            QStringLiteral("g-3"));
    }

    void topicsAreRemembered()
    {
        pane->open(kTopic);
        // For a topic the base is its forum, while the open id is the topic's own.
        QCOMPARE(pane->baseChatId, kForum);
        QCOMPARE(pane->openChatId, kTopic);
        QCOMPARE(pane->topics->group, kForum);
        QCOMPARE(pane->topics->current, kTopic);
        pane->open(kGroup);
        pane->open(kForum);
        // The forum was asked for, and the topic shown there last is what opens.
        QCOMPARE(pane->openChatId, kTopic);
        // The group's own id (its general topic) replaces the memory.
        emit pane->topics->picked(kForum);
        QCOMPARE(pane->openChatId, kForum);
        // An empty id closes the chat. The forum then opens on its general topic, so the earlier
        // pick outlived the closing.
        pane->open(QString());
        pane->open(kForum);
        QCOMPARE(pane->openChatId, kForum);
        // Another account's group may carry the same id: its topic is not
        // remembered across the switch.
        pane->open(kTopic);
        pane->open(QString());
        // The same steps without this call would lead back to kTopic.
        pane->forgetAccount();
        pane->open(kForum);
        QCOMPARE(pane->openChatId, kForum);
        // A topic naming itself as its group is a group.
        pane->open(kSelfTopic);
        // Its parent is its own id, so base and open id both come out as t-self.
        QCOMPARE(pane->baseChatId, kSelfTopic);
        QCOMPARE(pane->openChatId, kSelfTopic);
    }

    void switchingWhileTypingStopsTheOldKey()
    {
        pane->open(kDirect);
        // Typing two letters makes one StartTyping, as the count below shows, and not one for each
        // key.
        QTest::keyClicks(pane->input, QStringLiteral("hi"));
        QVERIFY(pane->typing);
        pane->open(kGroup);
        QVERIFY(!pane->typing);
        QVERIFY(sync());
        QCOMPARE(calls(QStringLiteral("StartTyping")), 1);
        const QList<TestHub::Invocation> stops = th->invocations(QStringLiteral("StopTyping"));
        QCOMPARE(stops.size(), 1);
        // The stop has to name the chat that was left; with the new id the old chat would go on
        // showing the user as typing.
        QCOMPARE(stops.first().arguments.at(0).toString(), kDirect);
        // The store outlives the pane, so text left as a draft would turn up in later cases.
        store->setDraft(kDirect, QString());
    }

    void commentThreads()
    {
        // The channel is opened first because openComments takes just the post's id and works on
        // the open channel.
        pane->open(kChannel);
        loaded(kChannel);
        pane->openComments(QStringLiteral("p-1"));
        const QString key = Store::commentsKey(kChannel, QStringLiteral("p-1"));
        QCOMPARE(pane->openChatId, key);
        QCOMPARE(pane->header->key, key);
        // In a thread the status line names the channel the post belongs to.
        QCOMPARE(pane->header->statusLine(), QStringLiteral("Новости"));
        // Threads do not nest.
        pane->openComments(QStringLiteral("k-1"));
        QCOMPARE(pane->openChatId, key);
        // Emitted by hand in place of a click on the header; the click itself is covered by the
        // header's own test.
        emit pane->header->backAsked();
        QCOMPARE(pane->openChatId, kChannel);
        QCOMPARE(pane->header->key, kChannel);
        // Outside a thread the back request does nothing.
        emit pane->header->backAsked();
        QCOMPARE(pane->openChatId, kChannel);
    }

    void openAtFocusesWithoutReopening()
    {
        pane->open(kDirect);
        loaded(kDirect);
        service.clearLog();
        pane->openAt(kDirect, QStringLiteral("m-3"));
        // The view may still be on its way to the message, with focusTarget set, or already there,
        // with highlightId set; whichever holds, it has to be m-3.
        QCOMPARE(pane->view->focusTarget.isEmpty() ? pane->view->highlightId : pane->view->focusTarget,
            QStringLiteral("m-3"));
        // open() asks about the block each time, so 0 requests show that the chat was not opened
        // again.
        QCOMPARE(gets(QStringLiteral("/api/users/{id}/block")), 0);
    }

    // ---------------------------------------------------------------- placement

    void platePlacement()
    {
        pane->open(kDirect);
        // Make the plate ask for 60 px whatever its row holds.
        const int other = pane->plate->sizeHint().height() - pane->row->sizeHint().height();
        pane->row->setFixedHeight(60 - other);
        QCOMPARE(pane->plate->sizeHint().height(), 60);
        pane->resize(800, 700);
        // Lays the pane out at once; without it placePlate() could still work with the view's old
        // size.
        pane->layout()->activate();
        pane->placePlate();
        const QRect v = pane->view->geometry();
        QCOMPARE(v.width(), 800);
        // 14 px stay free on both sides, so 800 gives 772. QRect::bottom() is top + height - 1, so
        // a top at bottom - 70 and a height of 60 end at bottom - 11, as the next check says.
        QCOMPARE(pane->plate->geometry(), QRect(v.left() + 14, v.bottom() - 70, 772, 60));
        QCOMPARE(pane->plate->geometry().bottom(), v.bottom() - 11);
        // The inset is the plate's 60 px and 18 more, which lets the last message scroll clear of
        // it.
        QCOMPARE(pane->view->bottomInset, 78);
    }

    void greetingPlacement_data()
    {
        QTest::addColumn<int>("free");
        // The card sits at half the free height, rounded down: 21 gives 10 and 22 gives 11.
        QTest::addColumn<int>("offset");
        QTest::newRow("21") << 21 << 10;
        QTest::newRow("22") << 22 << 11;
        QTest::newRow("100") << 100 << 50;
    }

    void greetingPlacement()
    {
        QFETCH(int, free);
        QFETCH(int, offset);
        pane->open(kDirect);
        // Shown by hand, since a chat with messages has no need of a greeting.
        pane->greeting->show();
        pane->layout()->activate();
        pane->placePlate();
        // The height left over in the view once the card and a 10 px gap above the plate are taken
        // off.
        const auto freeNow = [this] {
            const QRect v = pane->view->geometry();
            return pane->plate->geometry().top() - 10 - v.top() - pane->greeting->cardSize(v.width() - 40).height();
        };
        // A taller pane moves the plate down by the same amount, so adding the difference gives
        // the wanted room: with 180 free and 100 wanted the pane shrinks by 80. The check below
        // confirms it.
        pane->resize(pane->width(), pane->height() + free - freeNow());
        pane->layout()->activate();
        pane->placePlate();
        QCOMPARE(freeNow(), free);
        const QRect v = pane->view->geometry();
        const QSize size = pane->greeting->cardSize(v.width() - 40);
        // Centred across the view; the card was measured for the view's width less 40 px.
        QCOMPARE(pane->greeting->geometry(),
            QRect(v.left() + (v.width() - size.width()) / 2, v.top() + offset, size.width(), size.height()));
    }

    // ---------------------------------------------------------------- Escape

    void escapeChain_data()
    {
        QTest::addColumn<QString>("state");
        QTest::newRow("suggestion strip") << "suggest";
        QTest::newRow("selection") << "selection";
        QTest::newRow("recording") << "recording";
        QTest::newRow("reply") << "reply";
        QTest::newRow("edit") << "edit";
        QTest::newRow("comment thread") << "thread";
        QTest::newRow("open chat") << "chat";
        QTest::newRow("empty pane") << "empty";
    }

    // Each state lies over an open chat (with a draft in the editor): one
    // Escape takes that state away and leaves the chat open, until the chat
    // itself is closed; in the empty pane nothing happens.
    void escapeChain()
    {
        QFETCH(QString, state);
        const QString draft = QStringLiteral("черновик");
        // Set before the chat is opened, so that the editor starts with it and an edit has
        // something to bring back.
        store->setDraft(kDirect, draft);
        pane->open(state == "thread" ? kChannel : kDirect);
        loaded(pane->openChatId);
        // The newest row is taken next, so there has to be one.
        QTRY_VERIFY(!pane->view->shown.isEmpty());
        const Message own = pane->view->shown.constLast();
        if (state == "suggest") {
            pane->suggest->setQuery(QStringLiteral("кот"), false);
            QVERIFY(pane->suggest->isVisible());
        } else if (state == "selection") {
            pane->view->selectLast(2);
            QCOMPARE(pane->view->selected().size(), 2);
        } else if (state == "recording") {
            QVERIFY(VoiceRecorder::get()->start());
        } else if (state == "reply") {
            // Text of its own, different from the draft, so that the check after Escape can tell
            // which of the two was kept.
            pane->input->setMarkup(QStringLiteral("мой ответ"));
            emit pane->view->reply(own);
            QVERIFY(pane->replyBar->isVisible());
        } else if (state == "edit") {
            emit pane->view->edit(own);
            // Editing puts the message's text into the editor in place of the draft; otherwise the
            // later check for the draft would prove nothing.
            QCOMPARE(pane->input->markup(), own.textWithMarks());
        } else if (state == "thread") {
            pane->openComments(QStringLiteral("p-1"));
        } else if (state == "empty") {
            pane->open(QString());
        }
        // Made after the state is set up, so it counts what the one Escape does.
        QSignalSpy closed(pane, &ChatPane::closedByEsc);
        QTest::keyClick(pane, Qt::Key_Escape);

        QCOMPARE(closed.size(), state == "chat" ? 1 : 0);
        // The chat is gone if Escape closed it or if none was open; in the other states it has to
        // survive.
        QCOMPARE(pane->baseChatId.isEmpty(), state == "chat" || state == "empty");
        // These checks run for every state, so something left standing by Escape shows whichever
        // row is running.
        QVERIFY(!pane->suggest->isVisible());
        QVERIFY(pane->view->selectedIds.isEmpty());
        QVERIFY(!VoiceRecorder::get()->isRecording());
        QVERIFY(!pane->replying && !pane->editing && !pane->replyBar->isVisible());
        // Dropping a reply keeps what was typed, while dropping an edit brings the draft back.
        if (state == "reply")
            QCOMPARE(pane->input->markup(), QStringLiteral("мой ответ"));
        if (state == "edit")
            QCOMPARE(pane->input->markup(), draft);
        if (state == "thread")
            QCOMPARE(pane->openChatId, kChannel);
        if (state == "chat")
            QVERIFY(!pane->header->isVisible() && !pane->plate->isVisible());
        store->setDraft(kDirect, QString());
    }

    // ---------------------------------------------------------------- hooks

    void hooks()
    {
        pane->open(kDirect);
        loaded(kDirect);
        // Hidden beforehand, so that the wait for an empty hiddenIds has something to see go:
        // "abc" is no number, and no row may end up hidden.
        pane->view->hiddenIds.insert(QStringLiteral("m-1"));
        const QString last = store->messages(kDirect).constLast().id;
        // The hooks are looked for when a chat is opened, so the arguments are set before open().
        pane->arguments = {QStringLiteral("tarvelo"), QStringLiteral("--dissolve-last=abc"),
            QStringLiteral("--speak-last"), QStringLiteral("--drop-last")};
        pane->open(kDirect);
        QTRY_COMPARE_WITH_TIMEOUT(service.requests("POST", QStringLiteral("/api/chats/{id}/messages/{id}/speak")).size(),
            1, 10000);
        // The longest of the last ten without a link: m-9, not the longer m-10.
        QCOMPARE(service.requests("POST", QStringLiteral("/api/chats/{id}/messages/{id}/speak")).first().path,
            QByteArray("/api/chats/d-anna/messages/m-9/speak"));
        QTRY_VERIFY_WITH_TIMEOUT(pane->view->hiddenIds.isEmpty(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(store->messages(kDirect).constLast().id != last, 10000);
        // The world seeds 12 messages here, and --drop-last takes the newest away.
        QCOMPARE(store->messages(kDirect).size(), 11);
        // A number dissolves that many of the newest rows.
        pane->arguments = {QStringLiteral("--dissolve-last=2")};
        pane->open(kDirect);
        // hiddenIds was empty before, so the 2 in it now come from this opening.
        QTRY_COMPARE_WITH_TIMEOUT(pane->view->hiddenIds.size(), 2, 10000);
    }

    // ---------------------------------------------------------------- look

    void screenshots_data() { addThemeRows(); }

    void screenshots()
    {
        QFETCH(QString, mode);
        Theme::get()->setDark(mode == QLatin1String("dark"));
        window->resize(900, 640);
        pane->resize(900, 640);
        shot(pane, QStringLiteral("empty-") + mode);
        for (const QString &id : {kDirect, kGroup, kChannel}) {
            pane->open(id);
            loaded(id);
            // Rows have to be laid out first, or the picture would show an empty list.
            QTRY_VERIFY(!pane->view->items.isEmpty());
            shot(pane, id + QLatin1Char('-') + mode);
        }
        pane->openComments(QStringLiteral("p-1"));
        loaded(pane->openChatId);
        shot(pane, QStringLiteral("thread-") + mode);
        // The rule from platePlacement, here at another window size and inside a thread.
        QVERIFY(pane->plate->geometry().bottom() == pane->view->geometry().bottom() - 11);
    }
};

TARV_GUI_TEST_MAIN(TestPane)
#include "test_pane.moc"
