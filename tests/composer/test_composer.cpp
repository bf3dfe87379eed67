// The composer of the conversation pane against the test service: typing
// and drafts as the hub and the draft route see them, sending now, silently,
// at a moment and when the peer comes online, replies and their quote lines,
// edits, stickers, the reply bar, the suggestion query, the send button's
// looks and its click.

#include "chat/ChatHeader.h"
#include "chat/ChatPane.h"
#include "chat/InputBox.h"
#include "chat/MessageView.h"
#include "chat/Pulse.h"
#include "core/Hub.h"
#include "core/Store.h"
#include "livestore/HubWaits.h"
#include "look/Emoji.h"
#include "look/EmojiPack.h"
#include "look/Icons.h"
#include "look/ScrollThumb.h"
#include "look/Theme.h"
#include "media/MediaEngine.h"
#include "media/VoiceRecorder.h"
#include "pane/PaneHost.h"
#include "pane/PaneLive.h"
#include "pane/PaneWorld.h"
#include "service/RoutesLive.h"
#include "service/RoutesSend.h"
#include "service/TestHub.h"
#include "service/TestService.h"
#include "stickers/ChatGreeting.h"
#include "stickers/EmojiSuggest.h"
#include "support/GuiFixture.h"
#include "support/ScriptedEngine.h"
#include "support/ServiceLogin.h"
#include "support/Shot.h"
#include "support/ThemeRows.h"

#include <QFrame>
#include <QLabel>
#include <QLocale>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace paneworld;

namespace {

// Counts the paint events of a widget.
struct PaintCount : QObject {
    // The filter only watches: it has no parent and can live on the test's stack, since Qt drops a
    // destroyed object from the filter lists of what it watched.
    explicit PaintCount(QWidget *watched) { watched->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override
    {
        count += event->type() == QEvent::Paint ? 1 : 0;
        // False passes the event on, so the watched widget still paints as usual while it is
        // counted.
        return false;
    }
    // Left open to the test, which sets it back to zero once the paints of the setup are over.
    int count = 0;
};

const QString kFamily = QStringLiteral("👨‍👩‍👧"); // one character of five code points
// No user is added under this id, so only the senderUsername put into the ghost message can name
// its sender.
const QString kGhost = QStringLiteral("u-ghost");

// Messages the composer needs beyond the pane's world: an attachment-only
// one, a long one with line feeds, one whose 120th character is an emoji
// sequence, one of a sender outside the chat, and an own reply.
QJsonObject composerWorld()
{
    // Works on a copy of the pane's world. A value read from a QJsonObject is a copy too, so the
    // extended array has to be inserted again at the end or the additions would be lost.
    QJsonObject w = world();
    QJsonArray messages = w.value("messages").toArray();
    QString longText;
    for (int i = 0; longText.size() < 500; ++i)
        longText += QStringLiteral("строка %1\n").arg(i);
    longText.truncate(500);
    QJsonObject ghost = message("x-ghost", kDirect, kGhost, "чужой", 30);
    ghost.insert("senderUsername", "ghost");
    messages.append(message("x-file", kDirect, kAnna, "![image](/media/a.png)", 31));
    messages.append(message("x-long", kDirect, kAnna, longText, 32));
    // 119 letters come first, so the family is character 120 and the tail starts at 121. A limit
    // of 120 counted in UTF-16 units would split the family, which alone takes eight of them.
    messages.append(message("x-emoji", kDirect, kAnna, QString(119, QChar(u'а')) + kFamily + "хвост", 33));
    messages.append(ghost);
    // The first line has the form of the quote line the composer itself writes. The edit test
    // needs it to show that only the text below it reaches the editor.
    messages.append(message("x-reply", kDirect, kMe, "> @Анна[id=m-2]: сообщение 2\nмой ответ", 34));
    w.insert("messages", messages);
    return w;
}

} // namespace

// All tests share one service, one hub connection and one store, set up once in initTestCase. The
// window and the pane are made anew for each test. What a test leaves in the shared part, such as
// a draft, a fault, a stopped hub or a presence, has to be undone by the test itself, by init or
// by cleanup.
class TestComposer : public QObject {
    Q_OBJECT

    TestService service;
    TestHub *th = nullptr;
    std::shared_ptr<LiveControl> live;
    Store *store = nullptr;
    Hub *hub = nullptr;
    std::unique_ptr<QWidget> window;
    // Set by hostPane in init along with the window, so it must not be used once cleanup has reset
    // the window.
    ChatPane *pane = nullptr;
    // One spy serves the whole run. init clears it, so the toasts a test counts are its own.
    std::unique_ptr<QSignalSpy> problems;

    // Tests call this before they read the hub's log, above all before they check that a call was
    // not made, as such a check proves nothing if it runs too early.
    bool sync() { return hubwaits::sync(hub, th); }
    QList<TestHub::Invocation> calls(const QString &target) const { return th->invocations(target); }
    QList<TestService::Request> posts(const QString &pattern) const { return service.requests("POST", pattern); }
    QList<TestService::Request> draftPatches(const QString &chat) const
    {
        // The service finds requests by route pattern, which fits the draft of any chat. The
        // comparison with the full path narrows them to the one asked for.
        QList<TestService::Request> out;
        for (const TestService::Request &r : service.requests("PATCH", QStringLiteral("/api/chats/{id}/draft")))
            if (r.path == "/api/chats/" + chat.toUtf8() + "/draft")
                out.append(r);
        return out;
    }
    QStringList toasts() const { return firstTexts(*problems); }

    void openLoaded(const QString &key)
    {
        // Waits first for the store to have the messages and then for the view to show them,
        // because the tests emit the view's signals with messages of this chat. The logs are
        // cleared last, so the requests caused by opening do not count in the test.
        pane->open(key);
        QTRY_VERIFY_WITH_TIMEOUT(store->messageLists.contains(key), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!pane->view->shown.isEmpty(), 10000);
        ServiceLogin::settle();
        service.clearLog();
        th->clearLog();
    }

    static Message stored(const QString &key, const QString &id) { return storedMessage(key, id); }

    // The last message the hub stored under "SendMessage", as sent.
    QJsonObject lastSent() const
    {
        // With nothing sent this gives an empty object, so the caller's comparison fails with a
        // readable message. Taking the last element of an empty list would stop the program
        // instead.
        const QList<TestHub::Invocation> sent = calls(QStringLiteral("SendMessage"));
        return sent.isEmpty() ? QJsonObject() : sent.constLast().arguments.at(0).toObject();
    }

    // Key presses carrying the text (QTest's own keyClicks takes Latin-1 only).
    void type(const QString &text)
    {
        for (qsizetype i = 0; i < text.size(); ++i) {
            // A surrogate pair goes out as one key press, because half of it is no character: "a😀"
            // is three UTF-16 units but two presses. Joined sequences are not kept together, so
            // the family emoji would arrive as five presses.
            const qsizetype n = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
            const QString ch = text.mid(i, n);
            // The key code is left unknown so that the editor has only the text to go by, whatever
            // the alphabet.
            QTest::sendKeyEvent(QTest::Press, pane->input, Qt::Key_unknown, ch, Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, pane->input, Qt::Key_unknown, ch, Qt::NoModifier);
            i += n - 1;
        }
    }

    void typeAndReturn(const QString &text)
    {
        type(text);
        QTest::keyClick(pane->input, Qt::Key_Return);
    }

private slots:
    void initTestCase()
    {
        // Comes before the pane's world is started, so whatever asks for the media engine later
        // finds the scripted one and no test depends on sound hardware.
        MediaEngine::install(new ScriptedEngine);
        QVERIFY(startPaneLive(service, composerWorld(), th, live, kTopic));
        store = Store::get();
        hub = Hub::get();
        QVERIFY(store->chat(kDirect));
        // Unlike the member entry ("Я"), so a reply shows where the name came from.
        store->profile.displayName = QStringLiteral("Я сам");
        problems = std::make_unique<QSignalSpy>(store, &Store::problem);
    }

    void init()
    {
        QVERIFY(hostPane(window, pane));
        // The pane is up and the connection quiet before the drafts are reset, so late traffic
        // from hosting does not mix with the reset.
        QVERIFY(sync());
        ServiceLogin::settle();
        for (const QString &chat : {kDirect, kGroup, kSaved})
            store->setDraft(chat, QString());
        // Resetting a draft may leave a save waiting. Flushing sends it now, and the settling
        // after it lets the request pass, so it cannot turn up among the draft requests a test
        // counts.
        store->flushDrafts();
        ServiceLogin::settle();
        // The logs and the spy are emptied last, after everything init itself has caused.
        service.clearLog();
        th->clearLog();
        problems->clear();
    }

    void cleanup()
    {
        // The window goes first, so no pane is listening while faults are lifted and the
        // connection is brought back.
        window.reset();
        service.clearFaults();
        // Tests that stop the hub leave it stopped. It is brought back here because the next test
        // shares it, and because cleanup runs even after a failed check.
        if (!hub->live) {
            // Whatever the stopped connection still winds down is cut short.
            hub->start();
            hub->restart();
            QTRY_VERIFY_WITH_TIMEOUT(hub->live, 20000);
        }
        ServiceLogin::settle();
    }

    // ------------------------------------------------------------ typing and drafts

    // "hi": one start, the draft a moment later; emptied: the draft cleared
    // at once, while typing ends only by the timer.
    void typingAndDraft()
    {
        openLoaded(kDirect);
        type(QStringLiteral("hi"));
        // The store holds the draft for a pause before it goes out.
        QVERIFY(store->pendingDrafts.contains(kDirect));
        // One second after typing is the pause; the check that no request has gone out yet relies
        // on it not having run off.
        QCOMPARE(store->draftTimer.interval(), 1000);
        QVERIFY(draftPatches(kDirect).isEmpty());
        QVERIFY(sync());
        // Two keys were pressed, yet only the first announces typing. The second finds it already
        // announced.
        QCOMPARE(calls(QStringLiteral("StartTyping")).size(), 1);
        QCOMPARE(calls(QStringLiteral("StartTyping")).first().arguments, QJsonArray{kDirect});
        QVERIFY(pane->typingTimer.isActive());
        QCOMPARE(pane->typingTimer.interval(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(draftPatches(kDirect).size(), 1, 5000);
        QCOMPARE(draftPatches(kDirect).first().json().value("text").toString(), QStringLiteral("hi"));
        QVERIFY(calls(QStringLiteral("StopTyping")).isEmpty());

        // All text removed: the cleared draft is due at once; typing goes on.
        QTest::keyClick(pane->input, Qt::Key_Backspace);
        // One press for each of the two letters, which leaves the editor empty.
        QTest::keyClick(pane->input, Qt::Key_Backspace);
        QVERIFY(pane->input->isBlank());
        QCOMPARE(store->draft(kDirect), QString());
        // An interval of zero sends the cleared draft on the next turn of the event loop and not
        // after the usual second, so other devices do not keep showing removed text.
        QCOMPARE(store->draftTimer.interval(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(draftPatches(kDirect).size(), 2, 5000);
        QCOMPARE(draftPatches(kDirect).last().json().value("text").toString(), QString());
        QVERIFY(sync());
        QVERIFY(calls(QStringLiteral("StopTyping")).isEmpty());
        QVERIFY(pane->typing);
        // Nothing stops typing but the 5 s timer here, so the wait is given twice that time.
        QTRY_COMPARE_WITH_TIMEOUT(calls(QStringLiteral("StopTyping")).size(), 1, 10000);
        QCOMPARE(calls(QStringLiteral("StopTyping")).first().arguments, QJsonArray{kDirect});
        // Still one: deleting the letters did not announce typing a second time.
        QCOMPARE(calls(QStringLiteral("StartTyping")).size(), 1);
    }

    // A draft belongs to its chat: it survives a switch and back, a remote
    // one replaces the open chat's editor (not during an edit) and leaves
    // other chats' editors alone.
    void draftsPerChat()
    {
        openLoaded(kDirect);
        type(QStringLiteral("для Анны"));
        pane->open(kGroup);
        // The group has no draft, so the switch must empty the editor and not carry Anna's text
        // over.
        QCOMPARE(pane->input->markup(), QString());
        pane->open(kDirect);
        QCOMPARE(pane->input->markup(), QStringLiteral("для Анны"));

        // Plays a draft change made on another device and returns only when the store has reported
        // it, so the checks that follow see its effect.
        const auto remote = [this](const QString &chat, const QString &text) {
            store->draftEditedAt.remove(chat); // no local edit to protect
            // The spy has to exist before the push, or a signal that came quickly would be missed
            // and the wait would run out.
            QSignalSpy changed(store, &Store::remoteDraft);
            QCOMPARE(th->push(QStringLiteral("ChatStateChanged"),
                         {QJsonObject{{"chatId", chat}, {"draftChanged", true}, {"draft", text},
                             {"fromDevice", "another-device"}}}),
                1);
            QVERIFY(changed.wait(10000));
        };
        remote(kDirect, QStringLiteral("с телефона"));
        QCOMPARE(pane->input->markup(), QStringLiteral("с телефона"));
        // The group is not open: its new draft must reach the store and leave the editor, which
        // shows the direct chat, as it was.
        remote(kGroup, QStringLiteral("в группу"));
        QCOMPARE(pane->input->markup(), QStringLiteral("с телефона"));
        QCOMPARE(store->draft(kGroup), QStringLiteral("в группу"));

        // While editing, neither a remote draft nor the typing touch the draft.
        emit pane->view->edit(stored(kDirect, "m-6"));
        QCOMPARE(pane->input->markup(), QStringLiteral("сообщение 6"));
        remote(kDirect, QStringLiteral("второй телефон"));
        // The edit keeps the editor, but the store has taken the remote draft. That is the text
        // the editor must return to afterwards.
        QCOMPARE(pane->input->markup(), QStringLiteral("сообщение 6"));
        type(QStringLiteral(" и ещё"));
        // Text typed during an edit belongs to the message, so the stored draft is still the one
        // from the other device.
        QCOMPARE(store->draft(kDirect), QStringLiteral("второй телефон"));
        QVERIFY(!store->draftEditedAt.contains(kDirect)); // no local draft edit since the remote one

        // A reply during the edit gives the editor back its draft first.
        emit pane->view->reply(stored(kDirect, "m-2"));
        QVERIFY(!pane->editing && pane->replying);
        // The editor gets the draft as the store holds it now, "второй телефон", and not "с
        // телефона", which it showed before the edit began.
        QCOMPARE(pane->input->markup(), QStringLiteral("второй телефон"));
        QCOMPARE(pane->replyLabel->text(), QStringLiteral("↩ Ответ Анна: сообщение 2"));
        store->setDraft(kGroup, QString());
    }

    // ------------------------------------------------------------ sending

    void returnSends()
    {
        openLoaded(kDirect);
        typeAndReturn(QStringLiteral("hi"));
        // Typing stops with the send, not 5 s later.
        QVERIFY(!pane->typing && !pane->typingTimer.isActive());
        QVERIFY(pane->input->isBlank());
        QVERIFY(sync());
        QCOMPARE(calls(QStringLiteral("StopTyping")).size(), 1);
        // The whole object is compared, so an extra field would fail the test as well as a wrong
        // one. The silent flag is sent even when it is false.
        QCOMPARE(lastSent(), (QJsonObject{{"chatId", kDirect}, {"content", "hi"}, {"silent", false}}));
        // Waits until the message is no longer pending, because a local copy with the same text
        // would otherwise satisfy the check before the service has confirmed it.
        QTRY_VERIFY_WITH_TIMEOUT(store->messages(kDirect).constLast().content == u"hi"
                && !store->messages(kDirect).constLast().pending,
            10000);

        // Blanks send nothing and stay.
        th->clearLog();
        pane->input->setMarkup(QStringLiteral("   "));
        QTest::keyClick(pane->input, Qt::Key_Return);
        QVERIFY(sync());
        QVERIFY(calls(QStringLiteral("SendMessage")).isEmpty());
        QCOMPARE(pane->input->markup(), QStringLiteral("   "));
    }

    void replySendsItsQuoteLine_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("quote");
        QTest::addColumn<QString>("expected");
        QTest::newRow("reply") << "m-2" << "" << "> @Анна[id=m-2]: сообщение 2\nok";
        // The name is the one from the profile, which initTestCase made different from the member
        // entry. Had the member entry been used, the line would read "@Я".
        QTest::newRow("own message") << "m-6" << "" << "> @Я сам[id=m-6]: сообщение 6\nok";
        // Such a message has no text of its own to quote, so a fixed word takes its place and the
        // picture's markup stays out of the quote.
        QTest::newRow("attachment only") << "x-file" << "" << "> @Анна[id=x-file]: Вложение\nok";
        // The line feed at the end of the selected part has to go, as it would end the quote line
        // early and push an empty line into the answer.
        QTest::newRow("quoted part, trimmed") << "m-8" << "  сообщение \n" << "> @Анна[id=m-8]: сообщение\nok";
    }

    void replySendsItsQuoteLine()
    {
        QFETCH(QString, id);
        QFETCH(QString, quote);
        QFETCH(QString, expected);
        openLoaded(kDirect);
        const Message m = stored(kDirect, id);
        QCOMPARE(m.id, id);
        // An empty quote column stands for a reply to the whole message. The view has a signal of
        // its own for a selected part.
        if (quote.isEmpty())
            emit pane->view->reply(m);
        else
            emit pane->view->quote(m, quote);
        QVERIFY(pane->replyBar->isVisible());
        typeAndReturn(QStringLiteral("ok"));
        // The reply is used up by the send, so the next message would go out without a quote.
        QVERIFY(!pane->replying && !pane->replyBar->isVisible());
        QVERIFY(sync());
        QCOMPARE(lastSent().value("content").toString(), expected);
    }

    // Over 100 code points with emoji: cut by code points, one emoji of two
    // UTF-16 units counting once.
    void quoteSnippetCutByCodePoints()
    {
        openLoaded(kDirect);
        Message m = stored(kDirect, "m-2");
        QString text;
        // The loop gives 30 letters and 30 emoji, which is 60 code points in 90 UTF-16 units. The
        // 60 letters added after it bring both totals to those noted below.
        for (int i = 0; i < 60; ++i)
            text += i % 2 ? QStringLiteral("😀") : QStringLiteral("ы");
        text += QString(60, QChar(u'ж'));
        // Only this copy is changed, not the stored message, so the snippet has to come from the
        // message the signal carries.
        m.text = text; // 120 code points, 150 UTF-16 units
        emit pane->view->reply(m);
        typeAndReturn(QStringLiteral("ok"));
        QVERIFY(sync());
        const QString line = lastSent().value("content").toString().section(QLatin1Char('\n'), 0, 0);
        const QString prefix = QStringLiteral("> @Анна[id=m-2]: ");
        QVERIFY(line.startsWith(prefix));
        const QList<uint> snippet = line.mid(prefix.size()).toUcs4();
        // The limit of 100 includes the ellipsis: 99 code points of the text remain, the 60 mixed
        // ones and 39 of the letters after them. Counting UTF-16 units would have cut much
        // earlier, among the emoji or soon after.
        QCOMPARE(snippet.size(), 100);
        QCOMPARE(snippet.constLast(), uint(0x2026));
        QCOMPARE(QString::fromUcs4(reinterpret_cast<const char32_t *>(snippet.constData()), 99),
            QString::fromUcs4(reinterpret_cast<const char32_t *>(text.toUcs4().constData()), 99));
    }

    void edits_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("typed");     // the editor's text when Return is pressed
        QTest::addColumn<QString>("sent");      // the content "EditMessage" carries; empty: none
        QTest::addColumn<bool>("stays");        // the edit is still open afterwards
        // Saving without a change closes the edit and sends nothing, so the message does not count
        // as edited.
        QTest::newRow("unchanged") << "m-3" << "сообщение 3" << "" << false;
        QTest::newRow("changed") << "m-3" << "исправлено" << "исправлено" << false;
        // The typed text replaces only the answer. The quote line stays out of the editor and is
        // put back in front when the edit is sent.
        QTest::newRow("reply changed") << "x-reply" << "другой ответ"
                                       << "> @Анна[id=m-2]: сообщение 2\nдругой ответ" << false;
        // An empty text is neither sent nor taken as a cancel: the edit stays open and the message
        // as it was.
        QTest::newRow("all removed") << "m-3" << "" << "" << true;
    }

    void edits()
    {
        QFETCH(QString, id);
        QFETCH(QString, typed);
        QFETCH(QString, sent);
        QFETCH(bool, stays);
        // Set before the chat is opened, so the editor starts out with this draft and the edit has
        // something to push aside and give back.
        store->setDraft(kDirect, QStringLiteral("черновик"));
        openLoaded(kDirect);
        const Message m = stored(kDirect, id);
        emit pane->view->edit(m);
        QVERIFY(pane->editing);
        QCOMPARE(pane->replyLabel->text(), QStringLiteral("✎ Изменение сообщения — Enter сохранить, Esc отменить"));
        pane->input->setMarkup(typed);
        QTest::keyClick(pane->input, Qt::Key_Return);
        QVERIFY(sync());
        const QList<TestHub::Invocation> edited = calls(QStringLiteral("EditMessage"));
        if (sent.isEmpty()) {
            QVERIFY(edited.isEmpty());
        } else {
            QCOMPARE(edited.size(), 1);
            // The hub gets the chat, the message id, the time the message was sent and the full
            // new content, in this order.
            QCOMPARE(edited.first().arguments,
                (QJsonArray{kDirect, id, m.sentAt, sent}));
        }
        QVERIFY(calls(QStringLiteral("SendMessage")).isEmpty());
        QCOMPARE(pane->editing, stays);
        QCOMPARE(pane->replyBar->isVisible(), stays);
        // A finished edit gives the editor its draft back; one that stays open keeps what was
        // typed, here nothing.
        QCOMPARE(pane->input->markup(), stays ? typed : QStringLiteral("черновик"));
        QCOMPARE(store->draft(kDirect), QStringLiteral("черновик"));
        store->setDraft(kDirect, QString());
    }

    // An edit that cannot leave keeps the edit open with its text.
    void editWithoutHubKeepsTheText()
    {
        openLoaded(kDirect);
        const QString before = stored(kDirect, "m-12").content;
        emit pane->view->edit(stored(kDirect, "m-12"));
        pane->input->setMarkup(QStringLiteral("не ушло"));
        // The connection is cut only after the edit is open, so what is tested is the saving and
        // not the opening. cleanup starts the hub again.
        hub->stop();
        QTest::keyClick(pane->input, Qt::Key_Return);
        QVERIFY(toasts().contains(QStringLiteral("Нет связи — правка не ушла")));
        QVERIFY(pane->editing && pane->replyBar->isVisible());
        QCOMPARE(pane->input->markup(), QStringLiteral("не ушло"));
        // The stored message still has its old content, so the list does not show a change the
        // service never received.
        QCOMPARE(stored(kDirect, "m-12").content, before);
    }

    void hubDownSendsByRest()
    {
        openLoaded(kDirect);
        hub->stop();
        typeAndReturn(QStringLiteral("без хаба"));
        // With no hub to call, the message goes to the chat's REST route, and the editor empties
        // just as it does after a send through the hub.
        QTRY_COMPARE_WITH_TIMEOUT(posts(QStringLiteral("/api/chats/{id}/messages")).size(), 1, 10000);
        const TestService::Request r = posts(QStringLiteral("/api/chats/{id}/messages")).first();
        QCOMPARE(r.path, QByteArray("/api/chats/d-anna/messages"));
        QCOMPARE(r.json().value("content").toString(), QStringLiteral("без хаба"));
        QVERIFY(pane->input->isBlank());
    }

    void silently()
    {
        openLoaded(kDirect);
        pane->input->setMarkup(QStringLiteral("тихо"));
        // The last argument is false and yet the message goes out silent: the mode alone decides
        // here. That argument matters for the scheduled modes.
        pane->sendWith(ChatPane::Silently, QDateTime(), QString(), false);
        QVERIFY(sync());
        QCOMPARE(lastSent(), (QJsonObject{{"chatId", kDirect}, {"content", "тихо"}, {"silent", true}}));
        QVERIFY(pane->input->isBlank());
    }

    void scheduled_data()
    {
        QTest::addColumn<int>("how");
        QTest::addColumn<bool>("silent");
        // The two rows also differ in the silent flag, so both of its values are seen passing
        // through to the request.
        QTest::newRow("at a moment") << int(ChatPane::At) << true;
        QTest::newRow("when online") << int(ChatPane::WhenOnline) << false;
    }

    // The body, the moment's wire form, the toast; nothing sent live.
    void scheduled()
    {
        QFETCH(int, how);
        QFETCH(bool, silent);
        openLoaded(kDirect);
        // The odd milliseconds almost always leave the moment with a fraction of a second, which
        // the wire form must drop.
        const QDateTime when = QDateTime::currentDateTime().addDays(2).addMSecs(1234);
        pane->input->setMarkup(QStringLiteral("потом"));
        // The moment is passed for both modes. For the second it must be ignored, and the check
        // for an empty body further down would find a stray sendAt.
        pane->sendWith(ChatPane::How(how), when, QString(), silent);
        QVERIFY(pane->input->isBlank());
        // Success is reported through the same signal as problems, so one entry here means the
        // service has answered.
        QTRY_COMPARE_WITH_TIMEOUT(problems->size(), 1, 10000);
        const QList<TestService::Request> sent = posts(QStringLiteral("/api/scheduled"));
        QCOMPARE(sent.size(), 1);
        // Each expected field is taken out as it is checked. Whatever is left at the end is a
        // field nobody expected.
        QJsonObject body = sent.first().json();
        QCOMPARE(body.take("chatId").toString(), kDirect);
        QCOMPARE(body.take("content").toString(), QStringLiteral("потом"));
        QCOMPARE(body.take("silent").toBool(), silent);
        if (how == ChatPane::At) {
            const QString sendAt = body.take("sendAt").toString();
            // Read by another parser: UTC, whole seconds, the moment asked for.
            QProcess py;
            // Prints the offset from UTC, the microseconds and the seconds since the epoch, so a
            // correct value gives "0 0" and the moment in whole seconds. It needs a python3 on the
            // path whose fromisoformat accepts a closing Z.
            py.start(QStringLiteral("python3"),
                {QStringLiteral("-c"),
                    QStringLiteral("import sys,datetime\nd=datetime.datetime.fromisoformat(sys.argv[1])\n"
                                   "print(int(d.utcoffset().total_seconds()), d.microsecond, int(d.timestamp()))"),
                    sendAt});
            QVERIFY(py.waitForFinished(20000));
            QCOMPARE(py.exitCode(), 0);
            QCOMPARE(QString::fromUtf8(py.readAllStandardOutput()).trimmed(),
                QStringLiteral("0 0 %1").arg(when.toSecsSinceEpoch()));
            QVERIFY(sendAt.endsWith(QLatin1Char('Z')));
            // The toast names the moment in local time with Russian month names, while the request
            // carried it in UTC.
            QCOMPARE(toasts(), QStringList{QStringLiteral("Отправится ")
                                   + QLocale(QLocale::Russian).toString(when, QStringLiteral("d MMMM в HH:mm"))});
        } else {
            QCOMPARE(body.take("whenOnlineUserId").toString(), kAnna);
            QCOMPARE(toasts(), QStringList{QStringLiteral("Отправится, когда Анна появится в сети")});
        }
        QVERIFY(body.isEmpty());
        QVERIFY(sync());
        QVERIFY(calls(QStringLiteral("SendMessage")).isEmpty());
        // The service keeps the scheduled message under its chat, so the request was accepted and
        // not merely received.
        QCOMPARE(service.data().value("scheduled").toObject().value(kDirect).toArray().size() > 0, true);
    }

    // A refusal shows its reason and gives the text back to that chat's
    // composer, after what was typed there since; the open chat, or the
    // draft of a chat left meanwhile.
    void refusedScheduleGivesTheTextBack_data()
    {
        QTest::addColumn<bool>("switchAway");
        QTest::newRow("still open") << false;
        QTest::newRow("chat left") << true;
    }

    void refusedScheduleGivesTheTextBack()
    {
        QFETCH(bool, switchAway);
        openLoaded(kDirect);
        TestService::Fault f;
        f.method = "POST";
        f.path = QStringLiteral("/api/scheduled");
        f.status = 503;
        f.body = QByteArray(R"({"message":"Сервис занят"})");
        // The answer is held back until release, which gives the test time to act between the send
        // and the refusal. It applies to one request only.
        f.hold = true;
        f.times = 1;
        service.fault(f);
        // A reply is open during the send, yet the text expected back is only "первое": the quote
        // line must not end up in the editor as ordinary text.
        emit pane->view->reply(stored(kDirect, "m-2"));
        pane->input->setMarkup(QStringLiteral("первое"));
        pane->sendWith(ChatPane::At, QDateTime::currentDateTime().addDays(1), QString(), false);
        // The editor empties at once, before the service has answered. That is why a refusal has
        // to bring the text back.
        QVERIFY(pane->input->isBlank());
        // Going on before the request has arrived would test a different order: the chat would be
        // switched before anything could be refused.
        QTRY_COMPARE_WITH_TIMEOUT(service.held(), 1, 10000);
        if (switchAway)
            pane->open(kGroup);
        else
            type(QStringLiteral("второе"));
        service.release();
        QTRY_COMPARE_WITH_TIMEOUT(problems->size(), 1, 10000);
        QCOMPARE(toasts().first(), QStringLiteral("Сервис занят"));
        if (switchAway) {
            // The group's editor is open now and must stay empty, as the returned text belongs to
            // the other chat.
            QCOMPARE(pane->input->markup(), QString());
            QCOMPARE(store->draft(kDirect), QStringLiteral("первое"));
            pane->open(kDirect);
            QCOMPARE(pane->input->markup(), QStringLiteral("первое"));
        } else {
            // The newer text keeps its place and the returned one follows on a line of its own, so
            // nothing typed meanwhile is overwritten.
            QCOMPARE(pane->input->markup(), QStringLiteral("второе\nпервое"));
            QCOMPARE(store->draft(kDirect), QStringLiteral("второе\nпервое"));
        }
        store->setDraft(kDirect, QString());
    }

    // A chat the store does not hold: nothing names the peer, and success
    // shows no empty toast.
    void whenOnlineForAnUnknownChat()
    {
        openLoaded(kChannel);
        // The open chat is now the comment thread of a post, whose id the store has no chat for.
        // That is the case wanted here.
        pane->openComments(QStringLiteral("p-1"));
        QVERIFY(!store->chat(pane->openChatId));
        // Answers with plain success whatever the chat, so the test sees how the pane takes
        // success when no name is known.
        service.route("POST", QStringLiteral("/api/scheduled"),
            [](const TestService::Call &) { return TestService::Response::json(QJsonObject{{"id", "s-1"}}); });
        pane->input->setMarkup(QStringLiteral("когда-нибудь"));
        pane->sendWith(ChatPane::WhenOnline, QDateTime(), QString(), false);
        QTRY_COMPARE_WITH_TIMEOUT(posts(QStringLiteral("/api/scheduled")).size(), 1, 10000);
        ServiceLogin::settle();
        // Puts the usual scheduling routes back for the tests that follow. It comes after the
        // settling, when the request above has been answered.
        addScheduledRoutes(service);
        const QJsonObject body = posts(QStringLiteral("/api/scheduled")).first().json();
        QVERIFY(!body.contains("whenOnlineUserId") && !body.contains("sendAt"));
        // The toast would need the peer's name, and there is none, so nothing is shown. The
        // settling above gave a wrong toast the time to appear.
        QVERIFY(toasts().isEmpty());
    }

    // ------------------------------------------------------------ stickers

    void stickers()
    {
        openLoaded(kDirect);
        type(QStringLiteral("кот"));
        const int before = int(store->messages(kDirect).size());

        // A sticker from the greeting has nothing to do with the text being written, so the text
        // stays.
        emit pane->greeting->stickerPicked(QStringLiteral("st-1"));
        QTRY_COMPARE_WITH_TIMEOUT(posts(QStringLiteral("/api/stickers/send")).size(), 1, 10000);
        QCOMPARE(pane->input->markup(), QStringLiteral("кот"));

        // A suggested sticker was found by the typed word and takes its place, so the editor and
        // the draft are emptied with the send.
        emit pane->suggest->stickerPicked(QStringLiteral("st-2"));
        QVERIFY(pane->input->isBlank());
        QCOMPARE(store->draft(kDirect), QString());
        QTRY_COMPARE_WITH_TIMEOUT(posts(QStringLiteral("/api/stickers/send")).size(), 2, 10000);
        const QList<TestService::Request> sent = posts(QStringLiteral("/api/stickers/send"));
        QCOMPARE(sent.at(0).json(), (QJsonObject{{"chatId", kDirect}, {"stickerId", "st-1"}}));
        QCOMPARE(sent.at(1).json(), (QJsonObject{{"chatId", kDirect}, {"stickerId", "st-2"}}));
        // The service's echo brings both into the chat.
        QTRY_COMPARE_WITH_TIMEOUT(store->messages(kDirect).size(), before + 2, 10000);
        QCOMPARE(store->messages(kDirect).constLast().content, QStringLiteral("![sticker](st-2)"));

        // A comment thread offers and sends no sticker; its text stays.
        pane->openComments(QStringLiteral("p-1"));
        service.clearLog();
        pane->input->setMarkup(QStringLiteral("👍"));
        // The query is still set, for emoji, but whole is false. In an ordinary chat a lone emoji
        // makes it true, as the suggestionQuery rows show.
        QCOMPARE(pane->suggest->query, QStringLiteral("👍"));
        QVERIFY(!pane->suggest->whole);
        // The signals are emitted directly, so the pane itself has to turn a sticker down in a
        // thread, even if one is somehow picked.
        emit pane->suggest->stickerPicked(QStringLiteral("st-3"));
        emit pane->greeting->stickerPicked(QStringLiteral("st-3"));
        ServiceLogin::settle();
        QVERIFY(posts(QStringLiteral("/api/stickers/send")).isEmpty());
        QCOMPARE(pane->input->markup(), QStringLiteral("👍"));
    }

    // ------------------------------------------------------------ reply bar and suggestions

    void replyBar_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("label");
        QString longLine;
        // The bar shows the long message on one line, so its line feeds are expected as spaces.
        // Thirteen pieces, 0 to 12, make 10 × 9 + 3 × 10 = 120 characters. Unlike the snippet that
        // is sent, this cut has no ellipsis.
        for (int i = 0; longLine.size() < 120; ++i)
            longLine += QStringLiteral("строка %1 ").arg(i);
        QTest::newRow("attachment only") << "x-file" << "↩ Ответ Анна: Вложение";
        QTest::newRow("500 characters") << "x-long" << "↩ Ответ Анна: " + longLine.left(120);
        // The limit counts whole characters: the family is number 120 and stays complete, though
        // the text is then 127 UTF-16 units long, and the tail after it is dropped.
        QTest::newRow("emoji at the cut") << "x-emoji"
                                          << "↩ Ответ Анна: " + QString(119, QChar(u'а')) + kFamily;
        QTest::newRow("own profile") << "m-6" << "↩ Ответ Я сам: сообщение 6";
        // Neither the chat's members nor the profile give a name here, so the username that came
        // with the message is used.
        QTest::newRow("not a member") << "x-ghost" << "↩ Ответ ghost: чужой";
    }

    void replyBar()
    {
        QFETCH(QString, id);
        QFETCH(QString, label);
        openLoaded(kDirect);
        emit pane->view->reply(stored(kDirect, id));
        QCOMPARE(pane->replyLabel->text(), label);
        QVERIFY(pane->replyBar->isVisible());
    }

    void suggestionQuery_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("whole");
        QTest::newRow("lone emoji") << "👍" << "👍" << true;
        QTest::newRow("lone word") << "привет" << "привет" << true;
        // Only the word before the cursor is looked up. As it is not all of the text, whole is
        // false.
        QTest::newRow("word after text") << "ну привет" << "привет" << false;
    }

    void suggestionQuery()
    {
        QFETCH(QString, text);
        QFETCH(QString, query);
        QFETCH(bool, whole);
        openLoaded(kDirect);
        pane->input->setMarkup(text);
        // Setting the text does not settle where the cursor stands, and the query depends on what
        // comes before it.
        pane->input->moveCursor(QTextCursor::End);
        QCOMPARE(pane->suggest->query, query);
        QCOMPARE(pane->suggest->whole, whole);
        // The strip is placed from the upper left corner of the plate, 8 pixels to the right and 6
        // above it, in the coordinates of the plate's parent.
        QCOMPARE(pane->suggest->anchor, pane->plate->geometry().topLeft() + QPoint(8, -6));
    }

    void suggestionReadsTheHeadOfALongDraft_data()
    {
        QTest::addColumn<QString>("head");
        QTest::newRow("emoji") << QStringLiteral("😀");
        QTest::newRow("family") << kFamily;
        // Digits, the hash and the star are plain characters that can also begin a keycap emoji,
        // so the first character alone cannot rule an emoji out.
        QTest::newRow("digit") << QStringLiteral("7");
        QTest::newRow("hash") << QStringLiteral("#");
        QTest::newRow("star") << QStringLiteral("*");
    }

    // A draft whose first character may begin an emoji: a key in its middle
    // reads as much of it to tell whether it is one emoji with 10,000
    // characters as with 1,000, a few dozen.
    void suggestionReadsTheHeadOfALongDraft()
    {
        QFETCH(QString, head);
        openLoaded(kDirect);
        // The keyword index is read once, on the first word looked up.
        emoji::find(QStringLiteral("кот"), 1);
        // Builds a draft of at least the given length, presses one key in its middle and returns
        // how many units the emoji code read for it. Each piece has 32 UTF-16 units, so with 😀 in
        // front the short draft comes to 2 + 32 × 32 = 1026.
        const auto keyInTheMiddle = [&](int length) {
            QString draft = head;
            while (draft.size() < length)
                draft += QStringLiteral(" завтра в десять у памятника 🚀\n");
            pane->input->setMarkup(draft);
            QTextCursor at = pane->input->textCursor();
            at.setPosition(pane->input->document()->characterCount() / 2);
            pane->input->setTextCursor(at);
            // Taken after the text and the cursor are set, because both may start lookups of their
            // own that are not to be counted.
            const qint64 before = emoji::detail::unitsRead();
            type(QStringLiteral("ж"));
            return emoji::detail::unitsRead() - before;
        };
        const qint64 shortDraft = keyInTheMiddle(1000);
        const qint64 longDraft = keyInTheMiddle(10000);
        // 200 lies well below even the short draft's 1000, so a check that walked through the
        // whole text would fail for both lengths.
        QVERIFY2(shortDraft < 200 && longDraft < 200,
            qPrintable(QStringLiteral("%1 and %2 units read").arg(shortDraft).arg(longDraft)));
        QVERIFY(!pane->suggest->whole);
        pane->input->clear();
    }

    // ------------------------------------------------------------ send button

    void sendButtonLooks()
    {
        openLoaded(kDirect);
        const Theme *t = Theme::get();
        // Icons are compared by their pixels: both are drawn at the same size, so a wrong symbol
        // or a wrong colour shows up as a different image.
        const auto looks = [this](const QString &name, const QColor &c) {
            const QSize s(24, 24);
            return pane->sendButton->icon().pixmap(s).toImage() == icons::icon(name, c).pixmap(s).toImage();
        };
        QVERIFY(pane->composeEmpty());
        QVERIFY(looks("mic", t->muted));
        QCOMPARE(pane->sendButton->toolTip(), QString());

        type(QStringLiteral("a"));
        QVERIFY(looks("send", t->accent));
        QCOMPARE(pane->sendButton->toolTip(), QStringLiteral("Отправить (Enter). Правая кнопка — без звука или позже"));

        pane->input->clear();
        QVERIFY(looks("mic", t->muted));
        emit pane->view->edit(stored(kDirect, "m-3"));
        pane->input->clear();
        // An open edit counts as something to compose even with no text, so the button must not
        // turn into the microphone and start a recording in the middle of it.
        QVERIFY(!pane->composeEmpty());
        QVERIFY(looks("send", t->accent));
        pane->escape();

        // A waiting file is enough for the send look without any text. The list is changed
        // directly here, so refreshStrip has to be called for the button to follow, both after
        // adding and after removing.
        pane->pending[kDirect].append(PendingFile());
        pane->refreshStrip();
        QVERIFY(looks("send", t->accent));
        pane->pending.remove(kDirect);
        pane->refreshStrip();
        QVERIFY(looks("mic", t->muted));
    }

    // A keystroke repaints the editor, not the header, whose lines do not
    // change with the draft, nor the rings, whose clock draws their frames;
    // a change to what either shows still repaints it.
    void keystrokeRepaintsTheEditorAlone()
    {
        openLoaded(kDirect);
        Pulse *rings = pane->pulse;
        // The editor is a scroll area whose text is painted on its viewport, so the filter has to
        // sit there and not on the editor itself.
        PaintCount editor(pane->input->viewport()), header(pane->header), ringPaints(rings);
        // Digits: no word before the cursor, so no suggestion strip comes
        // and goes over the plate.
        type(QStringLiteral("0"));
        QVERIFY(rings->isVisible());
        // Proves that the rings do paint and that the counter sees it. Without this, the zero
        // expected later would mean nothing.
        QTRY_VERIFY(ringPaints.count > 0);
        // With their clock stopped the rings have no frames of their own, so a paint counted from
        // here on was caused by something else.
        rings->clock.stop();
        // The message view's scroll thumb, which the rings overlap, has
        // faded after the chat was opened.
        const ScrollThumb *thumb = pane->view->findChild<ScrollThumb *>();
        QVERIFY(thumb);
        QTRY_VERIFY_WITH_TIMEOUT(!thumb->hideTimer.isActive() && !thumb->fadeTimer.isActive(), 10000);
        QCOMPARE(store->draft(kDirect), QStringLiteral("0"));
        // Delivers the paints still waiting in the queue, so they are counted before the counters
        // go back to zero.
        QCoreApplication::processEvents();
        editor.count = header.count = ringPaints.count = 0;
        for (const QString &key : {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}) {
            const int before = editor.count;
            type(key);
            // Each key waits for its own repaint. Keys in quick succession could be merged into
            // one paint and hide what a single key causes.
            QTRY_VERIFY(editor.count > before);
        }
        QCOMPARE(pane->input->markup(), QStringLiteral("0123"));
        QCOMPARE(store->draft(kDirect), QStringLiteral("0123"));
        QCOMPARE(header.count, 0);
        QCOMPARE(ringPaints.count, 0);

        // Handed to the store as if the hub had sent it. Anna's presence is part of what the
        // header shows, so this change has to repaint it.
        store->onEvent(QStringLiteral("UserOnline"), QJsonArray{kAnna});
        QTRY_VERIFY(header.count > 0);
        QCOMPARE(pane->header->shown, pane->header->drawn());
        // Presence lives in the shared store, so it is put back for the tests that follow.
        store->onEvent(QStringLiteral("UserOffline"), QJsonArray{kAnna});
        rings->clock.start();
        QTRY_VERIFY(ringPaints.count > 0);
    }

    // A click sends a written message; on an empty composer it starts a
    // locked recording, and the next click ends it.
    void sendButtonClick()
    {
        openLoaded(kDirect);
        pane->input->setMarkup(QStringLiteral("кнопкой"));
        pane->sendButton->click();
        QVERIFY(sync());
        QCOMPARE(lastSent().value("content").toString(), QStringLiteral("кнопкой"));

        // The send has emptied the composer, so the same button now acts as the microphone.
        pane->sendButton->click();
        QVERIFY(VoiceRecorder::get()->isRecording());
        // Locked means the recording goes on with no button held down, which a plain click needs,
        // as it is released at once.
        QVERIFY(pane->recLocked);
        QVERIFY(!pane->input->isVisible());
        QCOMPARE(pane->sendButton->toolTip(), QStringLiteral("Отправить голосовое"));
        pane->sendButton->click();
        QVERIFY(!VoiceRecorder::get()->isRecording());
        QVERIFY(pane->input->isVisible());
    }

    // ------------------------------------------------------------ look

    void screenshots_data() { addThemeRows(); }

    void screenshots()
    {
        QFETCH(QString, mode);
        Theme::get()->setDark(mode == QLatin1String("dark"));
        // The window and the pane get the same fixed size, so the pictures of different runs can
        // be compared.
        window->resize(760, 560);
        pane->resize(760, 560);
        openLoaded(kDirect);
        // Lets pending layout happen first and then places the plate again, since its height
        // follows the text and the reply bar, before the picture is taken.
        const auto plateShot = [this](const QString &name) {
            QCoreApplication::processEvents();
            pane->placePlate();
            QVERIFY(!shot(pane, name).isEmpty());
        };
        plateShot(QStringLiteral("empty-") + mode);
        pane->input->setMarkup(QStringLiteral("Завтра в десять 👍"));
        plateShot(QStringLiteral("text-") + mode);
        pane->input->clear();
        emit pane->view->reply(stored(kDirect, "x-long"));
        plateShot(QStringLiteral("reply-") + mode);
        // Starts an edit while the reply is still open, so the bar changes from one to the other.
        // The editor is then cleared to show the plate of an edit without text.
        emit pane->view->edit(stored(kDirect, "m-3"));
        pane->input->clear();
        plateShot(QStringLiteral("edit-") + mode);
        // Closes the edit, so the test does not end with one open.
        pane->escape();
    }
};

TARV_GUI_TEST_MAIN(TestComposer)
#include "test_composer.moc"
