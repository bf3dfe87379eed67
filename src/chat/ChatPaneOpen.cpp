/*
 * Decides which conversation the pane shows. open() settles the base chat, then showConversation()
 * binds the bars, message view and draft to the exact key, which may be the chat, one of its
 * topics or a comment thread. baseChatId names the outer chat and openChatId the shown
 * conversation; topicMemory links the two across visits. Comment threads skip open() and switch
 * only the inner key, so leaving one returns to its chat.
 */
#include "chat/ChatPane.h"

#include "bots/BotPanel.h"
#include "chat/AttachMenu.h"
#include "chat/RecLock.h"
#include "calls/CallBar.h"
#include "chat/ChatHeader.h"
#include "chat/InputBox.h"
#include "chat/MessageView.h"
#include "chat/PinnedBar.h"
#include "chat/SearchBar.h"
#include "chat/TopicBar.h"
#include "core/Api.h"
#include "core/Hub.h"
#include "core/Store.h"
#include "media/VoiceRecorder.h"
#include "stickers/ChatGreeting.h"
#include "stickers/EmojiSuggest.h"

#include <QWidget>

// An empty id closes the pane's chat. For topic t of group g the walk stores g -> t and goes on
// with g; the lookup further down then finds t again and shows it.
void ChatPane::open(const QString &chatId)
{
    Store *store = Store::get();
    QString id = chatId;
    // A topic opens as its group with the topic shown. A topic naming itself
    // as its group is a group: the walk must end.
    while (const Chat *chat = store->chat(id)) {
        if (chat->parentChatId.isEmpty() || chat->parentChatId == chat->id)
            break;
        const QString parent = chat->parentChatId;
        topicMemory.insert(parent, id);
        id = parent;
    }
    // Typing and recording belong to the conversation being left, so both end before the ids
    // change.
    stopTyping();
    if (VoiceRecorder::get()->isRecording())
        stopRecording(false);
    baseChatId = id;
    // showConversation() returns early for the key already shown; clearing it here makes reopening
    // the same chat bind everything anew.
    openChatId.clear();

    // Bars and overlays that decide their own visibility are left alone; the
    // suggestion strip shows only when it has something to suggest.
    const QList<QWidget *> own{search, selectionBar, pinned, topics, recLock, attachMenu, greeting};
    for (QObject *child : children()) {
        auto *w = qobject_cast<QWidget *>(child);
        if (!w || w->isWindow() || own.contains(w))
            continue;
        // With no chat each remaining child is hidden, which leaves the painted hint alone on the
        // pane.
        if (id.isEmpty())
            w->hide();
        else if (w != suggest)
            w->show();
    }

    replyBar->hide();
    replying = false;
    if (id.isEmpty()) {
        search->hide();
        pinned->setChat(QString()); // unbound, so that no later chat list shows it again
        if (selectionBar)
            selectionBar->hide();
        greeting->setChat(QString());
        topics->setGroup(QString());
        update();
        return;
    }
    header->setChat(id);
    QString target = id;
    const Chat *chat = store->chat(id);
    if (chat && chat->hasTopics) {
        topics->setGroup(id);
        store->loadTopics(id);
        // Without a remembered topic the group itself is shown.
        target = topicMemory.value(id, id);
    } else {
        topics->setGroup(QString());
    }
    showConversation(target);
    armHooks();
}

void ChatPane::forgetAccount()
{
    topicMemory.clear();
    // The next account looks for its own unseen effects, even in a chat of
    // the same id as the one shown last.
    effectCheckedChat.clear();
}

// Switches the shown conversation inside the current base chat. baseChatId must be set already,
// since the topic memory is filed under it.
void ChatPane::showConversation(const QString &key)
{
    if (key == openChatId)
        return;
    stopTyping();
    if (VoiceRecorder::get()->isRecording())
        stopRecording(false);
    openChatId = key;
    // Going back to the base overwrites an existing entry but creates none: after g -> t, choosing
    // g stores g -> g, so the next visit opens g. A chat that never left its base needs no entry,
    // as the lookup falls back to the same id.
    if (key != baseChatId)
        topicMemory.insert(baseChatId, key);
    else if (topicMemory.contains(baseChatId))
        topicMemory.insert(baseChatId, key);
    topics->setCurrent(key);
    replyBar->hide();
    replying = false;
    editing = false;
    showDraft();
    updateSendButton();
    pinned->setChat(key);
    bots->setChat(key);

    Store *store = Store::get();
    const Chat *chat = store->chat(key);
    callBar->setChat(chat && !chat->parentChatId.isEmpty() && chat->parentChatId != chat->id ? chat->parentChatId
                                                                                            : key);
    view->setChat(key);
    greeting->setChat(key);
    updateChannelBar();
    search->hide();
    // Reset first, so the previous peer's state does not show while the new answer is on its way
    // or if it fails.
    peerBlocked = false;
    checkBlocked(key);
    store->loadMessages(key);
    store->markRead(key);
    // Connected once, with the first conversation; the slot compares keys itself, so later
    // switches need no new connection.
    if (!readMarking)
        readMarking = connect(store, &Store::messagesChanged, this, &ChatPane::markShownRead);
    input->setFocus(Qt::OtherFocusReason);
    update();
}

void ChatPane::checkBlocked(const QString &key)
{
    const Chat *chat = Store::get()->chat(key);
    if (!chat || !chat->isDirect() || chat->peerId.isEmpty() || chat->peerId == Store::get()->me())
        return;
    Api::get()->authorized(QStringLiteral("GET"), QStringLiteral("/users/%1/block").arg(Api::seg(chat->peerId)),
        QJsonObject(), guarded(this, [this, key](const Reply &reply) {
            // A late reply for a conversation no longer shown is dropped.
            if (openChatId != key || !reply.ok())
                return;
            peerBlocked = reply.data().toBool(false);
        }));
}

// Marks new messages read only when they can be seen: the pane must be visible and its window
// active. Other conversations and keys starting with "c:" are passed over.
void ChatPane::markShownRead(const QString &key)
{
    if (key != openChatId || key.startsWith(QLatin1String("c:")))
        return;
    if (!isVisible() || !window()->isActiveWindow())
        return;
    Store::get()->markRead(key);
}

// Opens the comments of a post in the shown chat. A thread cannot be opened from within another,
// and baseChatId stays as it is.
void ChatPane::openComments(const QString &postId)
{
    if (openChatId.isEmpty() || Store::isComments(openChatId))
        return;
    pinned->hide();
    search->hide();
    const QString key = Store::commentsKey(openChatId, postId);
    header->setChat(key);
    showConversation(key);
}

void ChatPane::leaveThread()
{
    QString chatId;
    if (!Store::isComments(openChatId, &chatId))
        return;
    header->setChat(chatId);
    showConversation(chatId);
}

// Opens the chat only if it is not on show already, then moves to the message; an empty message id
// just opens the chat.
void ChatPane::openAt(const QString &chatId, const QString &messageId)
{
    if (chatId != openChatId)
        open(chatId);
    if (!messageId.isEmpty())
        view->focusMessage(messageId);
}
