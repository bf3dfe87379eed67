// Selecting, forwarding and deleting messages in the conversation pane
// against the test service: the selection bar over the header and its
// actions, the forward dialog (filtering, choosing, the caption, its size),
// what forwarding sends over the hub for every kind of source message and
// when the hub is gone, and the deletion question with what it deletes;
// with pictures of the bar, the dialog and the question in both themes.

#include "chat/ChatHeader.h"
#include "chat/ChatPane.h"
#include "chat/ForwardDialog.h"
#include "chat/MessageView.h"
#include "core/Hub.h"
#include "core/Store.h"
#include "livestore/HubWaits.h"
#include "look/Theme.h"
#include "media/MediaEngine.h"
#include "pane/PaneHost.h"
#include "pane/PaneLive.h"
#include "pane/PaneWorld.h"
#include "support/DialogAnswerer.h"
#include "support/GuiFixture.h"
#include "support/ScriptedEngine.h"
#include "support/Shot.h"
#include "support/ThemeRows.h"

#include <QApplication>
#include <QClipboard>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace paneworld;

namespace {

// Has no entry among the world's members, so a forward has to find the sender's name somewhere
// else.
const QString kGhost = QStringLiteral("u-ghost");

// The pane's world with the sources forwarding tells apart: a message of a
// sender who is no member, a forward, a reply, a picture without text, and
// own messages in the group.
QJsonObject selectWorld()
{
    // Works on a copy, so the shared world the other pane tests use stays as it is.
    QJsonObject w = world();
    QJsonArray messages = w.value("messages").toArray();
    QJsonObject ghost = message("x-ghost", kDirect, kGhost, "от незнакомца", 30);
    // The name a forward falls back on when the sender is not a member; the forwarding row for
    // this message expects "ghost".
    ghost.insert("senderUsername", "ghost");
    QJsonObject fwd = message("x-fwd", kDirect, kAnna, "переслано раньше", 31);
    fwd.insert("forwardedFrom", "u-zoe");
    fwd.insert("forwardedName", "Зоя");
    messages.append(ghost);
    messages.append(fwd);
    // The first line is the quote, the second the reply's own text. Copying and forwarding both
    // have to drop the quote line.
    messages.append(message("x-reply", kDirect, kAnna, "> @Я[id=m-3]: сообщение 3\nответ на него", 32));
    // The content is nothing but an image link, so there is no text for the clipboard.
    messages.append(message("x-pic", kDirect, kAnna, "![image](/media/a.png)", 33));
    // Two own messages in the group, so that the deletion question can be asked in the plural with
    // a box for everyone.
    messages.append(message("g-2", kGroup, kMe, "моё в группе", 2));
    messages.append(message("g-3", kGroup, kMe, "ещё моё", 3));
    // value() returned a copy of the array, so the extended one has to be put back.
    w.insert("messages", messages);
    return w;
}

} // namespace

// Each test opens a chat in a fresh pane, queues the answers for the dialogs it will raise, acts,
// and then compares three things: what the hub received, what the store holds and which notices
// appeared.
class TestSelect : public QObject, PaneRig {
    Q_OBJECT

    Hub *hub = nullptr;
    // Answers modal dialogs from within their own event loops. The answers are queued before the
    // action that opens the dialog, since the action does not return until the dialog has ended.
    std::unique_ptr<DialogAnswerer> answer;
    // Records the store's `problem` signal, which carries ordinary notices such as "Переслано" as
    // well as failures.
    std::unique_ptr<QSignalSpy> toasts;

    // Brings the hub's traffic to rest, so that calls made before it are in the service's log.
    // Checks that nothing was sent need it just as much: without it they could pass simply by
    // looking too early.
    bool sync() { return hubwaits::sync(hub, th); }

    // Waits until the view shows messages and then clears both logs, so the requests of loading
    // are not counted among those of the test.
    void openLoaded(const QString &key)
    {
        openAndLoad(pane, key);
        QTRY_VERIFY_WITH_TIMEOUT(!pane->view->shown.isEmpty(), 10000);
        service.clearLog();
        th->clearLog();
    }

    // An unknown id gives a message with an empty id, which `select` checks for.
    static Message stored(const QString &key, const QString &id) { return storedMessage(key, id); }

    // Adds to what is selected already, so successive calls build up a selection. It toggles,
    // though: naming a message a second time would take it out again.
    void select(const QString &key, const QStringList &ids)
    {
        for (const QString &id : ids) {
            const Message m = stored(key, id);
            QVERIFY2(!m.id.isEmpty(), qPrintable(id));
            pane->view->toggleSelected(m);
        }
    }

    // The bar is made when it is first needed, so there may be none yet; the result is null then,
    // as it is for an unknown name.
    QPushButton *barButton(const char *name) const
    {
        return pane->selectionBar ? pane->selectionBar->findChild<QPushButton *>(QLatin1String(name)) : nullptr;
    }

    // The hub's "SendMessage" arguments since the log was last cleared.
    QList<QJsonObject> sends() const
    {
        // Each invocation carries the whole message as one object in its first argument.
        QList<QJsonObject> out;
        for (const TestHub::Invocation &i : th->invocations(QStringLiteral("SendMessage")))
            out.append(i.arguments.at(0).toObject());
        return out;
    }

    // The spy is made anew in init, so these are the notices of the current row alone, in the
    // order they came.
    QStringList shownToasts() const { return firstTexts(*toasts); }

    // Run after the action. An answer left over means that an expected dialog did not appear, and
    // an error means that one did not look as the answers assumed.
    void answersUsed()
    {
        QTRY_COMPARE_WITH_TIMEOUT(answer->pending(), 0, 10000);
        QVERIFY2(answer->errors().isEmpty(), qPrintable(answer->errors().join(QLatin1Char('\n'))));
    }

private slots:
    void initTestCase()
    {
        MediaEngine::install(new ScriptedEngine);
        // The service starts with the extended world, so the messages added above are there from
        // the first load.
        QVERIFY(startPaneLive(service, selectWorld(), th, live, kChannel));
        store = Store::get();
        hub = Hub::get();
        store->loadMe();
        // Forwarding an own message sends this display name as its origin, so the profile has to
        // be in before any test forwards.
        QTRY_COMPARE_WITH_TIMEOUT(store->profile.displayName, QStringLiteral("Я"), 10000);
        // Forwards into the group come back as its messages.
        store->loadMessages(kGroup);
        // Without the loaded list, the forwarding test could not count the group's messages before
        // and after.
        QTRY_VERIFY_WITH_TIMEOUT(store->messageLists.contains(kGroup), 10000);
    }

    void init()
    {
        Theme::get()->setDark(false);
        // The tests without a hub stop it, so each row starts by making sure that the connection
        // stands.
        QVERIFY(hubwaits::live(hub));
        QVERIFY(hostPane(window, pane));
        ServiceLogin::settle();
        answer = std::make_unique<DialogAnswerer>();
        // A dialog that no test expects would otherwise keep its modal loop running and hold up
        // the whole run.
        answer->setCloseUnexpected(true);
        toasts = std::make_unique<QSignalSpy>(store, &Store::problem);
    }

    void cleanup()
    {
        // The hook test gives up its answerer, so there may be none here.
        if (answer)
            QVERIFY2(answer->errors().isEmpty(), qPrintable(answer->errors().join(QLatin1Char('\n'))));
        answer.reset();
        toasts.reset();
        window.reset();
        QVERIFY(hubwaits::live(hub));
        ServiceLogin::settle();
    }

    // ------------------------------------------------------------ the bar

    void barFollowsTheSelection()
    {
        openLoaded(kDirect);
        // Before the first selection there may be no bar at all, so both states count as not
        // shown.
        QVERIFY(!pane->selectionBar || pane->selectionBar->isHidden());
        select(kDirect, {"m-2"});
        QVERIFY(pane->selectionBar && pane->selectionBar->isVisible());
        // The bar lies exactly over the header, both being placed in the same parent's
        // coordinates.
        QCOMPARE(pane->selectionBar->geometry(), pane->header->geometry());
        QCOMPARE(pane->selectCount->text(), QStringLiteral("Выбрано: 1"));
        // Replying makes sense for a single message, so the button is there for one and hidden
        // once a second is selected.
        QVERIFY(barButton("selectReply")->isVisible());
        select(kDirect, {"m-4"});
        QCOMPARE(pane->selectCount->text(), QStringLiteral("Выбрано: 2"));
        QVERIFY(!barButton("selectReply")->isVisible());
        // The bar keeps covering the header when the pane changes size.
        window->resize(700, 560);
        pane->resize(700, 560);
        // The bar follows when the header has been laid out again, which may take a turn of the
        // event loop.
        QTRY_COMPARE(pane->selectionBar->geometry(), pane->header->geometry());
        // Guards against both having stayed at the old size, which the comparison above would
        // accept.
        QCOMPARE(pane->selectionBar->width(), 700);
        // Escape ends the selection and takes the bar away.
        QTest::keyClick(pane, Qt::Key_Escape);
        QVERIFY(pane->view->selected().isEmpty());
        QVERIFY(pane->selectionBar->isHidden());
        // So does the close button.
        select(kDirect, {"m-5"});
        QVERIFY(pane->selectionBar->isVisible());
        QTest::mouseClick(pane->selectionBar->findChild<QPushButton *>(QStringLiteral("selectClose")), Qt::LeftButton);
        QVERIFY(pane->view->selected().isEmpty());
        QVERIFY(pane->selectionBar->isHidden());
    }

    // Taking the reply hands the message to the composer and ends the selection, so the bar goes
    // as well.
    void replyTakesTheMessage()
    {
        openLoaded(kDirect);
        select(kDirect, {"m-4"});
        QTest::mouseClick(barButton("selectReply"), Qt::LeftButton);
        QVERIFY(pane->replying);
        QCOMPARE(pane->replyMessage.id, QStringLiteral("m-4"));
        QVERIFY(pane->view->selected().isEmpty());
        QVERIFY(pane->selectionBar->isHidden());
    }

    void copy_data()
    {
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<bool>("notice");
        // Picked as 5, picture, 4 and copied as 4, 5: the order is that of the list. The picture
        // leaves no empty paragraph between the two texts.
        QTest::newRow("texts joined by a blank line, the picture skipped")
            << QStringList{"m-5", "x-pic", "m-4"} << QStringLiteral("сообщение 4\n\nсообщение 5") << true;
        QTest::newRow("a reply without its quote") << QStringList{"x-reply"} << QStringLiteral("ответ на него") << true;
        // Nothing to copy: what the user had there stays, and no notice.
        QTest::newRow("only a picture") << QStringList{"x-pic"} << QStringLiteral("было раньше") << false;
    }

    void copy()
    {
        QFETCH(QStringList, ids);
        QFETCH(QString, clipboard);
        QFETCH(bool, notice);
        openLoaded(kDirect);
        // A known text from before, so the row with nothing to copy can show that the clipboard
        // was left alone.
        QApplication::clipboard()->setText(QStringLiteral("было раньше"));
        select(kDirect, ids);
        QTest::mouseClick(barButton("selectCopy"), Qt::LeftButton);
        QCOMPARE(QApplication::clipboard()->text(), clipboard);
        QCOMPARE(shownToasts().contains(QStringLiteral("Скопировано")), notice);
        // The selection ends in every row, even when there was nothing to copy.
        QVERIFY(pane->view->selected().isEmpty());
        QVERIFY(pane->selectionBar->isHidden());
    }

    // ------------------------------------------------------------ the dialog

    void dialogFilters_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("titles");
        // The titles of all the chats offered. Their order here does not matter, as the test sorts
        // its expectation by the store.
        const QStringList all{"Анна", "Избранное", "Помощник", "Команда", "Новости", "Форум", "Сама себе группа"};
        QTest::newRow("empty") << QString() << all;
        // Blanks are trimmed before matching, so this is the same as no filter and not a search
        // for three spaces.
        QTest::newRow("blanks") << QStringLiteral("   ") << all;
        // The filter matches anywhere in the title and ignores case, for Cyrillic letters too:
        // "МАНД" is found inside "Команда".
        QTest::newRow("inside, other case") << QStringLiteral("МАНД") << QStringList{"Команда"};
        QTest::newRow("trimmed") << QStringLiteral("  новост ") << QStringList{"Новости"};
        QTest::newRow("saved messages by their title") << QStringLiteral("избран") << QStringList{"Избранное"};
        QTest::newRow("a direct chat by the peer") << QStringLiteral("АННА") << QStringList{"Анна"};
        QTest::newRow("several") << QStringLiteral("ом") << QStringList{"Помощник", "Команда"};
        QTest::newRow("nothing") << QStringLiteral("нет такого") << QStringList();
    }

    void dialogFilters()
    {
        QFETCH(QString, filter);
        QFETCH(QStringList, titles);
        ForwardDialog dialog(pane);
        // The list is filtered as the text is set, so its rows can be read right away.
        dialog.search->setText(filter);
        QStringList shown;
        QStringList ids;
        for (int i = 0; i < dialog.list->count(); ++i) {
            shown.append(dialog.list->item(i)->text());
            ids.append(dialog.list->item(i)->data(Qt::UserRole).toString());
        }
        // The rows come in the store's order.
        QStringList expected;
        // A title depends on who is looking: a direct chat is named after the other person, so the
        // own id goes in.
        for (const Chat &chat : store->chats)
            if (titles.contains(chat.title(store->me())))
                expected.append(chat.title(store->me()));
        // Catches an expected title that matches no chat or more than one, before the lists
        // themselves are compared.
        QCOMPARE(expected.size(), titles.size());
        QCOMPARE(shown, expected);
        // Each row carries its chat's id.
        for (int i = 0; i < ids.size(); ++i) {
            // The id is what forwarding will use. Looking the chat up by it shows that filtering
            // has not shifted ids against titles.
            const Chat *chat = store->chat(ids.at(i));
            QVERIFY(chat);
            QCOMPARE(chat->title(store->me()), shown.at(i));
        }
        // The first match is made current, which lets Return in the search field choose it; with
        // no match there is no current row.
        QCOMPARE(dialog.list->currentRow(), titles.isEmpty() ? -1 : 0);
    }

    void dialogChooses()
    {
        // Return in the search field picks the first match.
        {
            ForwardDialog dialog(pane);
            dialog.show();
            dialog.search->setText(QStringLiteral("ом"));
            QCOMPARE(dialog.list->count(), 2);
            // Read before the key press, because accepting may change the dialog.
            const QString first = dialog.list->item(0)->data(Qt::UserRole).toString();
            QTest::keyClick(dialog.search, Qt::Key_Return);
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            QCOMPARE(dialog.chosen, first);
        }
        // With nothing matching, neither Return nor the button ends it.
        {
            ForwardDialog dialog(pane);
            dialog.show();
            dialog.search->setText(QStringLiteral("нет такого"));
            QTest::keyClick(dialog.search, Qt::Key_Return);
            // Return in the caption field tries to send as well, so it is held back by the same
            // condition as the button.
            QTest::keyClick(dialog.captionEdit, Qt::Key_Return);
            QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("send")), Qt::LeftButton);
            QVERIFY(dialog.isVisible());
            QVERIFY(dialog.chosen.isEmpty());
            // Rejected is also the result a dialog starts with, so the check that it is still
            // visible is what shows it has not ended.
            QCOMPARE(dialog.result(), int(QDialog::Rejected));
        }
        // Activating a row picks that row.
        {
            ForwardDialog dialog(pane);
            dialog.show();
            QListWidgetItem *row = dialog.list->item(4);
            // Sent as a signal, because whether one click or two activate a row depends on the
            // platform's style.
            emit dialog.list->itemActivated(row);
            QCOMPARE(dialog.chosen, row->data(Qt::UserRole).toString());
        }
        // A caption of blanks is none; one with text is trimmed.
        ForwardDialog dialog(pane);
        dialog.captionEdit->setText(QStringLiteral("  \t "));
        QVERIFY(dialog.caption().isEmpty());
        dialog.captionEdit->setText(QStringLiteral("  смотри  "));
        QCOMPARE(dialog.caption(), QStringLiteral("смотри"));
        // Typing again reuses the avatars already drawn.
        const int drawn = dialog.drawnIcons;
        dialog.search->setText(QStringLiteral("а"));
        dialog.search->setText(QString());
        QCOMPARE(dialog.drawnIcons, drawn);
    }

    // Avatars are drawn as their rows come into view, not all at once.
    void dialogDrawsRowsInView()
    {
        // The extra chats exist in the store alone and not on the service. The old list is put
        // back at the end for the tests that follow.
        const ChatVector kept = store->chats;
        for (int i = 0; i < 300; ++i)
            store->chats.append(Chat::parse(QJsonObject{{"id", QStringLiteral("c-many-%1").arg(i)},
                                                {"name", QStringLiteral("Группа %1").arg(i)}, {"type", "Group"}},
                store->me()));
        {
            // The inner block ends the dialog before the store's chats are restored beneath it.
            ForwardDialog dialog(pane);
            // Building the rows draws nothing; the first avatars come with the first painting.
            QCOMPARE(dialog.drawnIcons, 0);
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            QTRY_VERIFY(dialog.drawnIcons > 0);
            QListWidget *list = dialog.list;
            const int rowHeight = list->visualItemRect(list->item(0)).height();
            QVERIFY(rowHeight > 0);
            // Whole rows that fit, plus two for the ones cut off at the top and at the bottom. A
            // 460 px viewport with 46 px rows, say, would give 12.
            const int inView = list->viewport()->height() / rowHeight + 2;
            QVERIFY2(dialog.drawnIcons <= inView, qPrintable(QString::number(dialog.drawnIcons)));
            // Scrolled to the end: the rows there get theirs, drawn fresh.
            const int before = dialog.drawnIcons;
            list->scrollToBottom();
            QTRY_VERIFY(dialog.drawnIcons > before);
            // Two screenfuls at most, the first and the last. Jumping over the rows between them
            // must not draw their avatars.
            QVERIFY(dialog.drawnIcons <= 2 * inView);
            QVERIFY(!list->visualItemRect(list->item(list->count() - 1)).isEmpty());
        }
        store->chats = kept;
    }

    void dialogSize_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QSize>("dialog");
        // The size is 0.28 of the window's width and 0.7 of its height, within limits. Here that
        // would be 252 by 420, so both are raised to the least, 360 by 460.
        QTest::newRow("small window: the least") << QSize(900, 600) << QSize(360, 460);
        // 0.28 of 1600 is 448 and 0.7 of 1000 is 700, both inside the limits.
        QTest::newRow("fractions") << QSize(1600, 1000) << QSize(448, 700);
        // The fractions would give 672 by 980, which the upper limits cut to 520 by 860.
        QTest::newRow("large window: the most") << QSize(2400, 1400) << QSize(520, 860);
    }

    void dialogSize()
    {
        QFETCH(QSize, window);
        QFETCH(QSize, dialog);
        // `this->` is needed because the fetched `window` hides the fixture's member of the same
        // name.
        this->window->resize(window);
        ForwardDialog d(pane);
        QCOMPARE(d.size(), dialog);
    }

    // ------------------------------------------------------------ forwarding

    void forwardSends_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("content");
        QTest::newRow("own message") << kDirect << "m-3" << kMe << "Я" << "сообщение 3";
        QTest::newRow("member's message") << kDirect << "m-4" << kAnna << "Анна" << "сообщение 4";
        // With no member to ask, the name comes from the message's own senderUsername.
        QTest::newRow("sender not among the members") << kDirect << "x-ghost" << kGhost << "ghost" << "от незнакомца";
        // The origin stays with the first author, not with the person whose forward is passed on.
        QTest::newRow("a forward keeps its origin") << kDirect << "x-fwd" << "u-zoe" << "Зоя" << "переслано раньше";
        // A channel speaks for itself: the origin is the channel's id and title, not the member
        // who wrote the post.
        QTest::newRow("channel post") << kChannel << "p-1" << kChannel << "Новости" << "пост";
        QTest::newRow("a reply without its quote line") << kDirect << "x-reply" << kAnna << "Анна" << "ответ на него";
    }

    // Follows one message the whole way: the dialog, the call to the hub, the notice, and the echo
    // that the store receives in the target chat.
    void forwardSends()
    {
        QFETCH(QString, source);
        QFETCH(QString, id);
        QFETCH(QString, from);
        QFETCH(QString, name);
        QFETCH(QString, content);
        openLoaded(source);
        const qsizetype before = store->messages(kGroup).size();
        // The filter leaves the group as the first match, which is current already, so pressing
        // the button is enough.
        answer->type(QStringLiteral("команда"), QStringLiteral("search")).press(QStringLiteral("Переслать"));
        pane->forwardMessages({stored(source, id)});
        answersUsed();
        QVERIFY(sync());
        const QList<QJsonObject> sent = sends();
        // Without a caption there is the forward and nothing else.
        QCOMPARE(sent.size(), 1);
        const QJsonObject s = sent.first();
        QCOMPARE(s.value("chatId").toString(), kGroup);
        QCOMPARE(s.value("forwardedFrom").toString(), from);
        QCOMPARE(s.value("forwardedName").toString(), name);
        // This names the chat the message was taken from, which for an older forward is not the
        // place where it first appeared.
        QCOMPARE(s.value("forwardedChatId").toString(), source);
        QCOMPARE(s.value("content").toString(), content);
        QCOMPARE(shownToasts(), QStringList{QStringLiteral("Переслано")});
        // The echo comes back as a forward in the target.
        QTRY_COMPARE_WITH_TIMEOUT(store->messages(kGroup).size(), before + 1, 10000);
        const Message echoed = store->messages(kGroup).constLast();
        QCOMPARE(echoed.forwardedFrom, from);
        QCOMPARE(echoed.forwardedName, name);
        QCOMPARE(echoed.content, content);
    }

    // Several messages from the bar: the caption first as a plain message,
    // then each message in the order of the list.
    void forwardSelectionWithCaption()
    {
        openLoaded(kDirect);
        // Picked out of order on purpose, since the result has to follow the list.
        select(kDirect, {"x-fwd", "m-3", "m-1"});
        answer->type(QStringLiteral("новост"), QStringLiteral("search"))
            .type(QStringLiteral("  вот что было  "), QStringLiteral("caption"))
            .press(QStringLiteral("Переслать"));
        QTest::mouseClick(barButton("selectForward"), Qt::LeftButton);
        answersUsed();
        QVERIFY(pane->view->selected().isEmpty());
        QVERIFY(sync());
        const QList<QJsonObject> sent = sends();
        // One caption and three forwards.
        QCOMPARE(sent.size(), 4);
        // The whole object is compared, so any origin field in the caption's message would make
        // this fail.
        QCOMPARE(sent.at(0),
            (QJsonObject{{"chatId", kChannel}, {"content", "вот что было"}, {"silent", false}}));
        QStringList contents;
        for (qsizetype i = 1; i < sent.size(); ++i) {
            QCOMPARE(sent.at(i).value("chatId").toString(), kChannel);
            QVERIFY(sent.at(i).contains("forwardedFrom"));
            contents.append(sent.at(i).value("content").toString());
        }
        QCOMPARE(contents, (QStringList{"сообщение 1", "сообщение 3", "переслано раньше"}));
        // One notice for the whole batch, not one for each message.
        QCOMPARE(shownToasts(), QStringList{QStringLiteral("Переслано")});
    }

    void forwardCancelledSendsNothing()
    {
        openLoaded(kDirect);
        // Ending the dialog without a choice has to stop everything before the first send, and
        // silently.
        answer->cancel();
        pane->forwardMessages({stored(kDirect, "m-2")});
        answersUsed();
        QVERIFY(sync());
        QVERIFY(sends().isEmpty());
        QVERIFY(shownToasts().isEmpty());
    }

    void forwardWithoutHub_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("dropAfter"); // sends that go out before the hub goes; -1: gone from the start
        QTest::addColumn<int>("forwards");  // forwards the service then holds
        QTest::addColumn<QString>("notice");
        // The caption goes first. When it cannot be sent, nothing else is tried, and the notice
        // says that nothing was forwarded.
        QTest::newRow("gone before the caption") << "подпись" << -1 << 0 << "Нет связи — не переслано";
        // Without a caption the failure is met among the forwards themselves, so the notice says
        // that not all went, even though here none did.
        QTest::newRow("gone, no caption") << "" << -1 << 0 << "Нет связи — переслано не всё";
        // Two of the four go out before the hub stops. The remaining ones must not be sent later,
        // when the connection is back.
        QTest::newRow("dropped after the second of four") << "" << 2 << 2 << "Нет связи — переслано не всё";
    }

    void forwardWithoutHub()
    {
        QFETCH(QString, caption);
        QFETCH(int, dropAfter);
        QFETCH(int, forwards);
        QFETCH(QString, notice);
        openLoaded(kDirect);
        answer->type(QStringLiteral("команда"), QStringLiteral("search"));
        if (!caption.isEmpty())
            answer->type(caption, QStringLiteral("caption"));
        answer->press(QStringLiteral("Переслать"));
        int out = 0;
        // Stops the hub from within the signal of the chosen send, in the middle of the forwarding
        // loop. With -1 the count never matches and the hub is stopped before the dialog instead.
        const auto link = connect(hub, &Hub::sent, this, [&](const QString &target) {
            if (target == u"SendMessage" && ++out == dropAfter)
                hub->stop();
        });
        if (dropAfter < 0)
            hub->stop();
        pane->forwardMessages(
            {stored(kDirect, "m-1"), stored(kDirect, "m-2"), stored(kDirect, "m-3"), stored(kDirect, "m-4")});
        // The handler refers to the local counter and could stop the hub again, so it goes before
        // `sync` brings the connection back.
        disconnect(link);
        answersUsed();
        // The list has to hold this one notice: neither one for each failed message nor a
        // "Переслано" beside it.
        QCOMPARE(shownToasts(), QStringList{notice});
        QVERIFY(sync()); // live again; whatever went out before the drop is in
        QCOMPARE(sends().size(), forwards);
        for (const QJsonObject &s : sends())
            QVERIFY(s.contains("forwardedFrom"));
    }

    // ------------------------------------------------------------ deleting

    void deleting_data()
    {
        QTest::addColumn<QString>("chat");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QStringList>("answers"); // "check off", "press", "cancel"
        QTest::addColumn<QString>("text");        // the question; empty: no question
        QTest::addColumn<QString>("check");       // its check box; empty: none
        QTest::addColumn<int>("forAll");          // -1: nothing deleted
        // Saved messages are deleted without asking, and for everyone, as nobody else sees them.
        QTest::newRow("saved messages") << kSaved << QStringList{"s-1"} << QStringList() << "" << "" << 1;
        // The box is ticked from the start, so pressing the button alone deletes for the other
        // person as well.
        QTest::newRow("own, direct chat") << kDirect << QStringList{"m-3"} << QStringList{"press"}
                                          << "Удалить это сообщение?" << "Также удалить для Анна" << 1;
        // Unticking the box makes it a deletion for this user alone, with the flag sent as false.
        QTest::newRow("own, direct chat, unchecked")
            << kDirect << QStringList{"m-6"} << QStringList{"check off", "press"} << "Удалить это сообщение?"
            << "Также удалить для Анна" << 0;
        QTest::newRow("own, group") << kGroup << QStringList{"g-2", "g-3"} << QStringList{"press"}
                                    << "Удалить выбранные сообщения (2)?" << "Удалить у всех" << 1;
        // With someone else's message in the selection there is no box to tick, and the whole
        // batch is deleted for this user alone.
        QTest::newRow("own and others'") << kDirect << QStringList{"m-7", "m-9", "m-8"} << QStringList{"press"}
                                         << "Удалить выбранные сообщения (3)?" << "" << 0;
        QTest::newRow("cancelled") << kDirect << QStringList{"m-12"} << QStringList{"cancel"}
                                   << "Удалить это сообщение?" << "Также удалить для Анна" << -1;
    }

    void deleting()
    {
        QFETCH(QString, chat);
        QFETCH(QStringList, ids);
        QFETCH(QStringList, answers);
        QFETCH(QString, text);
        QFETCH(QString, check);
        QFETCH(int, forAll);
        openLoaded(chat);
        // Queued before the click, because the question runs inside it.
        for (const QString &a : answers) {
            if (a == u"check off")
                answer->check(false);
            else if (a == u"press")
                answer->press(QStringLiteral("Удалить"));
            else
                answer->cancel();
        }
        select(chat, ids);
        QTest::mouseClick(barButton("selectDelete"), Qt::LeftButton);
        answersUsed();
        if (text.isEmpty()) {
            QVERIFY(answer->seen().isEmpty());
        } else {
            const DialogAnswerer::Seen &q = answer->seen().constFirst();
            QCOMPARE(q.text, text);
            QCOMPARE(q.title, ids.size() == 1 ? QStringLiteral("Удалить сообщение?") : QStringLiteral("Удалить сообщения?"));
            QStringList choices = q.choices; // laid out in the platform's order
            choices.sort();
            QCOMPARE(choices, (QStringList{"Отмена", "Удалить"}));
            QCOMPARE(q.checkText, check);
            // The state as the question appeared, before any answer changed it: ticked wherever
            // there is a box, also in the row that then unticks it.
            QCOMPARE(q.checked, !check.isEmpty());
        }
        QVERIFY(sync());
        // The arguments read below are the chat at 0, the message's id at 1 and the flag for
        // everyone at 3.
        const QList<TestHub::Invocation> deletes = th->invocations(QStringLiteral("DeleteMessageFor"));
        if (forAll < 0) {
            QVERIFY(deletes.isEmpty());
            // Cancelling keeps the selection, so the user can go on with the same messages.
            QCOMPARE(pane->view->selected().size(), ids.size()); // the selection stays
            QVERIFY(pane->selectionBar->isVisible());
            return;
        }
        QStringList deleted;
        for (const TestHub::Invocation &d : deletes) {
            QCOMPARE(d.arguments.at(0).toString(), chat);
            QCOMPARE(d.arguments.at(3).toBool(), forAll == 1);
            deleted.append(d.arguments.at(1).toString());
        }
        // In the order of the list, whatever order they were picked in.
        QStringList inOrder;
        for (const Message &m : store->messages(chat))
            if (ids.contains(m.id))
                inOrder.append(m.id);
        QVERIFY(inOrder.isEmpty()); // gone from the store
        // Compared as sets, so each chosen message has to be sent for deletion and no other, in
        // whatever order.
        QCOMPARE(QSet<QString>(deleted.begin(), deleted.end()), QSet<QString>(ids.begin(), ids.end()));
        QVERIFY(pane->view->selected().isEmpty());
        QVERIFY(pane->selectionBar->isHidden());
        // The service: gone for everyone, or only for this user.
        for (const QJsonValue &v : service.data().value("messages").toArray()) {
            const QJsonObject m = v.toObject();
            if (m.value("chatId").toString() != chat || !ids.contains(m.value("id").toString()))
                continue;
            // Reaching this line means the message is still in the service's data. That is right
            // for a deletion limited to this user, who must then be listed in `hiddenFor`.
            QVERIFY2(forAll == 0, "a message deleted for everyone is still on the service");
            QVERIFY(m.value("hiddenFor").toArray().contains(kMe));
        }
        service.seed(selectWorld()); // the next rows find their messages again
    }

    // The message view's own Delete and Forward lead to the same flows.
    void viewActions()
    {
        openLoaded(kDirect);
        // Cancelled, so the first half raises the question and changes nothing that the second
        // half relies on.
        answer->cancel();
        emit pane->view->remove(stored(kDirect, "m-3"));
        answersUsed();
        QCOMPARE(answer->seen().constLast().text, QStringLiteral("Удалить это сообщение?"));
        answer->type(QStringLiteral("новост"), QStringLiteral("search")).press(QStringLiteral("Переслать"));
        emit pane->view->forward(stored(kDirect, "m-5"));
        answersUsed();
        QVERIFY(sync());
        // One send in all, so cancelling the deletion and forwarding one message have left nothing
        // else behind.
        QCOMPARE(sends().size(), 1);
        QCOMPARE(sends().first().value("chatId").toString(), kChannel);
    }

    // ------------------------------------------------------------ hook

    // "--self-delete-test" in saved messages sends its message and deletes
    // exactly that one through its own question, which it answers itself.
    void selfDeleteHook()
    {
        openLoaded(kSaved);
        // Puts the saved note back, which the first row of the deletion test removes.
        service.seed(selectWorld());
        answer.reset(); // the hook answers its question alone
        // The arguments are read when a chat is opened, so they are set before the second `open`.
        pane->arguments = {QStringLiteral("tarvelo"), QStringLiteral("--self-delete-test")};
        pane->open(kSaved);
        QTRY_COMPARE_WITH_TIMEOUT(th->invocations(QStringLiteral("DeleteMessageFor")).size(), 1, 15000);
        QVERIFY(sync());
        const QList<TestHub::Invocation> deletes = th->invocations(QStringLiteral("DeleteMessageFor"));
        // Counted again after `sync`, so a second deletion arriving late would be noticed.
        QCOMPARE(deletes.size(), 1);
        const TestHub::Invocation &d = deletes.first();
        QCOMPARE(d.arguments.at(0).toString(), kSaved);
        QVERIFY(d.arguments.at(3).toBool());
        QStringList texts;
        for (const Message &m : store->messages(kSaved))
            texts.append(m.text);
        // The hook's own message is gone and the note that was there before is untouched.
        QCOMPARE(texts, QStringList{"заметка"});
        // The flag is cleared, so opening another chat does not start the hook again.
        QVERIFY(!pane->deleteTest);
    }

    // ------------------------------------------------------------ pictures

    void pictures_data() { addThemeRows(); }

    void pictures()
    {
        QFETCH(QString, mode);
        Theme::get()->setDark(mode == u"dark");
        openLoaded(kDirect);
        select(kDirect, {"m-4"});
        QVERIFY(!shot(pane, "bar-" + mode).isEmpty());
        // Ends the selection, so that the dialogs below open over the ordinary header.
        pane->view->clearSelection();

        QStringList saved;
        // Runs for each answer given, while the dialog is still up. Typing is passed over, so the
        // picture is taken at the closing step, with the filter text already in place.
        const auto grabModal = [&](int index) {
            const DialogAnswerer::Seen &s = answer->seen().at(index);
            if (!s.answer.startsWith(u"press") && s.answer != u"cancel")
                return;
            auto *w = QApplication::activeModalWidget();
            QVERIFY(w);
            // The two dialogs are told apart by type: the deletion question is a message box, the
            // forward dialog is not.
            saved.append(shot(w, (qobject_cast<QMessageBox *>(w) ? "delete-" : "forward-") + mode));
        };
        const auto link = connect(answer.get(), &DialogAnswerer::answered, this, grabModal);
        // The short filter matches several chats, which gives the picture a list with more than
        // one row.
        answer->type(QStringLiteral("о"), QStringLiteral("search")).cancel();
        pane->forwardMessages({stored(kDirect, "m-4")});
        answersUsed();
        answer->cancel();
        pane->deleteMessages({stored(kDirect, "m-3")});
        answersUsed();
        // The handler writes to the local list, so it is disconnected before that goes out of
        // scope.
        disconnect(link);
        // One picture from each dialog; a different count would mean that a closing step was
        // missed or taken twice.
        QCOMPARE(saved.size(), 2);
        for (const QString &path : saved)
            QVERIFY(!path.isEmpty());
    }
};

TARV_GUI_TEST_MAIN(TestSelect)

#include "test_select.moc"
