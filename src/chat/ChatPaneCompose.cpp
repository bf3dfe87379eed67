/*
 * Holds the composer's state for the open chat: a plain draft, a reply or an edit of a sent
 * message, with at most one of the last two on at a time. Typed text goes to the store as the
 * chat's draft, except during an edit, so that draft can be put back afterwards. The same flags,
 * the text, the pending files and the recorder together decide how the send button looks.
 */
#include "chat/ChatPane.h"

#include "chat/AttachStrip.h"
#include "chat/InputBox.h"
#include "chat/MessageView.h"
#include "chat/Pulse.h"
#include "chat/RecLock.h"
#include "core/Hub.h"
#include "core/Store.h"
#include "look/Emoji.h"
#include "look/Icons.h"
#include "look/Theme.h"
#include "media/VoiceRecorder.h"
#include "stickers/EmojiSuggest.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QTextCursor>

// Falls back to the username when the sender is not among the chat's members or has a blank
// display name.
QString ChatPane::replyAuthor(const Message &m) const
{
    Store *store = Store::get();
    QString name;
    if (m.senderId == store->me())
        name = store->profile.displayName;
    else if (const Chat *chat = store->chat(openChatId))
        name = chat->members.value(m.senderId).displayName;
    return name.isEmpty() ? m.senderUsername : name;
}

QString ChatPane::replySnippet(const Message &m)
{
    const QString plain = m.plainCopy();
    if (plain.isEmpty())
        return QStringLiteral("Вложение");
    return emoji::cut(plain, 120).replace(QLatin1Char('\n'), QLatin1Char(' '));
}

void ChatPane::setReply(const Message &m)
{
    // The editor still holds the edited message's text, so the chat's own draft replaces it before
    // the reply begins.
    if (editing) {
        editing = false;
        showDraft();
    }
    editing = false;
    replyMessage = m;
    replying = true;
    replyLabel->setText(QStringLiteral("↩ Ответ %1: %2").arg(replyAuthor(m), replySnippet(m)));
    replyBar->show();
    input->setFocus(Qt::OtherFocusReason);
}

void ChatPane::startEdit(const Message &m)
{
    replying = false;
    // Set before the text goes in: draftAndTyping skips saving while it is on, so the old message
    // cannot overwrite the chat's draft.
    editing = true;
    editedMessage = m;
    replyLabel->setText(QStringLiteral("✎ Изменение сообщения — Enter сохранить, Esc отменить"));
    replyBar->show();
    input->setMarkup(m.textWithMarks());
    input->moveCursor(QTextCursor::End);
    input->setFocus(Qt::OtherFocusReason);
}

void ChatPane::clearReply()
{
    // replyMessage and editedMessage keep their last values, so they count only while their flag
    // is set.
    replying = false;
    editing = false;
    replyBar->hide();
    // An edit left with its text in the editor is something to send now.
    updateSendButton();
}

void ChatPane::showDraft()
{
    refreshStrip();
    // While this is set draftAndTyping returns at once, so refilling the editor announces no
    // typing.
    holdDraft = true;
    input->setMarkup(Store::get()->draft(openChatId));
    input->moveCursor(QTextCursor::End);
    holdDraft = false;
}

void ChatPane::draftAndTyping()
{
    if (openChatId.isEmpty() || holdDraft)
        return;
    // Saved before the blank check, so emptying the editor empties the stored draft too.
    if (!editing)
        Store::get()->setDraft(openChatId, input->markup());
    if (input->isBlank())
        return;
    // The hub is told once; further changes only restart the timer until stopTyping clears the
    // flag.
    if (!typing) {
        Hub::get()->typing(openChatId, true);
        typing = true;
    }
    typingTimer.start();
}

void ChatPane::stopTyping()
{
    // Must run while openChatId still names the chat where typing was announced.
    if (typing && !openChatId.isEmpty())
        Hub::get()->typing(openChatId, false);
    typing = false;
}

void ChatPane::updateSuggest()
{
    if (!suggest || !plate)
        return;
    suggest->place(plate->geometry().topLeft() + QPoint(8, -6), plate->width() - 16);
    // A comment thread's key names no chat a sticker could be sent to, so
    // the strip offers none there.
    const bool stickers = !Store::isComments(openChatId);
    // The whole draft, read as it is: trimming a long one would copy it on
    // every key, and emoji::single trims it itself.
    const QString text = input->markup();
    // A view into text, which has to outlive it.
    const QStringView whole = QStringView(text).trimmed();
    if (emoji::single(text)) {
        suggest->setQuery(whole.toString(), stickers);
        return;
    }
    const QString word = input->wordBeforeCursor();
    // Stickers need the word to be the entire draft: "hello" qualifies, "oh hello" does not. In a
    // blank draft both sides are empty and equal, hence the isEmpty check.
    suggest->setQuery(word, stickers && !word.isEmpty() && word == whole);
}

// Testing for the key is enough because lists that become empty are removed from pending. An edit
// counts as content even with its text erased.
bool ChatPane::composeEmpty() const { return input->isBlank() && !editing && !pending.contains(openChatId); }

void ChatPane::updateSendButton()
{
    if (pulse)
        pulse->refresh();
    enum Look { Recording, RecordingLocked, Send, Microphone };
    const Look look = VoiceRecorder::get()->isRecording() ? (recLocked ? RecordingLocked : Recording)
        : composeEmpty()                                  ? Microphone
                                                          : Send;
    if (look == sendLook)
        return;
    sendLook = look;
    const Theme *t = Theme::get();
    if (look == Recording || look == RecordingLocked) {
        sendButton->setStyleSheet(
            QStringLiteral("QPushButton { background: %1; border-radius: 20px; } QPushButton:hover { background: %2; }")
                .arg(t->accent.name(), t->accent.lighter(110).name()));
        sendButton->setIcon(icons::icon(recLocked ? QStringLiteral("send") : QStringLiteral("mic"), Qt::white));
        sendButton->setToolTip(recLocked ? QStringLiteral("Отправить голосовое") : QString());
        return;
    }
    sendButton->setStyleSheet(QString());
    if (look == Send) {
        sendButton->setIcon(icons::icon(QStringLiteral("send"), t->accent));
        sendButton->setToolTip(QStringLiteral("Отправить (Enter). Правая кнопка — без звука или позже"));
    } else {
        sendButton->setIcon(icons::icon(QStringLiteral("mic"), t->muted, t->secondaryText));
        sendButton->setToolTip(QString());
    }
}

void ChatPane::refreshStrip()
{
    if (!strip)
        return;
    // value() adds no entry for a chat without files; operator[] would, and composeEmpty would
    // then see files.
    strip->setItems(pending.value(openChatId));
    updateSendButton();
}
