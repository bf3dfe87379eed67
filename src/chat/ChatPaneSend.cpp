// The send path of the composer: the send button's click, turning the
// composer's content into a message (or saving an edit), delivering it live
// through the store or as a scheduled message through the service, and the
// stickers sent straight from a pick.

#include "chat/ChatPane.h"

#include "chat/InputBox.h"
#include "chat/MessageView.h"
#include "core/Api.h"
#include "core/Hub.h"
#include "core/Store.h"
#include "media/VoiceRecorder.h"
#include "text/quote.h"

#include <QJsonObject>
#include <QLocale>
#include <QTextCursor>

namespace {

QString quoteLine(const QString &author, const QString &id, const QString &snippet)
{
    return QString::fromStdString(
        tarv::build_quote_line(author.toStdString(), id.toStdString(), snippet.toStdString(), 100));
}

} // namespace

void ChatPane::sendClicked()
{
    if (VoiceRecorder::get()->isRecording()) {
        stopRecording(true);
        return;
    }
    if (!composeEmpty()) {
        send();
        return;
    }
    if (startRecording())
        lockRecording();
}

void ChatPane::send() { sendWith(Now, QDateTime(), QString(), false); }

void ChatPane::sendWith(How how, const QDateTime &when, const QString &effect, bool silent)
{
    QString text = input->markup().trimmed();
    if (openChatId.isEmpty())
        return;

    if (editing) {
        if (text.isEmpty())
            return; // the edit stays open: removing a message is not an edit
        // A refused edit keeps the mode and the text; the store said why.
        if (text != editedMessage.textWithMarks() && !Store::get()->edit(openChatId, editedMessage.id, text))
            return;
        clearReply();
        showDraft();
        return;
    }

    // At most the cap per message: files put back after a failed upload
    // may have filled the list past it, and the rest wait for the next send.
    const QList<PendingFile> files = pending.value(openChatId).mid(0, pendingCap());
    if (text.isEmpty() && files.isEmpty())
        return; // blanks stay in the editor

    if (replying) {
        const QString plain = replyMessage.plainCopy();
        const QString quote = quoteLine(replyAuthor(replyMessage), replyMessage.id,
            plain.isEmpty() ? QStringLiteral("Вложение") : plain);
        text = text.isEmpty() ? quote : quote + QLatin1Char('\n') + text;
        clearReply();
    }
    if (!files.isEmpty()) {
        // Messages with attachments carry no effect.
        QList<PendingFile> &left = pending[openChatId];
        left.remove(0, files.size());
        if (left.isEmpty())
            pending.remove(openChatId);
        refreshStrip();
        uploadAndSend(files, openChatId, text, how, when, silent);
    } else {
        deliver(openChatId, text, how, when, effect, silent);
    }

    input->clear(); // and with it the chat's draft
    stopTyping();
    typingTimer.stop();
    view->scrollToBottom();
}

void ChatPane::deliver(const QString &chatId, const QString &text, How how, const QDateTime &when,
    const QString &effect, bool silent)
{
    Store *store = Store::get();
    if (how == Now || how == Silently) {
        store->send(chatId, text, how == Silently, effect);
        return;
    }

    QJsonObject body{
        {QStringLiteral("chatId"), chatId},
        {QStringLiteral("content"), text},
        {QStringLiteral("silent"), silent},
    };
    QString notice;
    if (how == At) {
        // Whole seconds in UTC with the "Z" suffix.
        QDateTime utc = when.toUTC();
        utc.setTime(QTime(utc.time().hour(), utc.time().minute(), utc.time().second()));
        body.insert(QStringLiteral("sendAt"), utc.toString(Qt::ISODate));
        notice = QStringLiteral("Отправится ")
            + QLocale(QLocale::Russian).toString(when.toLocalTime(), QStringLiteral("d MMMM в HH:mm"));
    } else if (const Chat *chat = store->chat(chatId)) {
        body.insert(QStringLiteral("whenOnlineUserId"), chat->peerId);
        notice = QStringLiteral("Отправится, когда %1 появится в сети").arg(chat->title(store->me()));
    }
    Api::get()->authorized(QStringLiteral("POST"), QStringLiteral("/scheduled"), body,
        guarded(this, [this, chatId, text, notice, gen = store->generation()](const Reply &reply) {
            Store *store = Store::get();
            if (store->generation() != gen)
                return; // another account by now: neither its toast nor its composer
            if (reply.ok()) {
                if (!notice.isEmpty())
                    emit store->problem(notice);
                return;
            }
            emit store->problem(reply.error());
            restoreText(chatId, text);
        }));
}

void ChatPane::restoreText(const QString &chatId, const QString &text)
{
    Store *store = Store::get();
    if (Store::withTakenBack(QString(), text).isEmpty())
        return;
    if (chatId != openChatId || editing) {
        // The draft is what that chat's editor shows next (after the edit).
        store->setDraft(chatId, Store::withTakenBack(store->draft(chatId), text));
        return;
    }
    // Put back as a draft is loaded: the user did not type it.
    holdDraft = true;
    input->setMarkup(Store::withTakenBack(input->markup(), text));
    input->moveCursor(QTextCursor::End);
    holdDraft = false;
    store->setDraft(chatId, input->markup());
}

bool ChatPane::sendSticker(const QString &stickerId)
{
    // A comment thread's key is no chat: the service would store nothing.
    if (openChatId.isEmpty() || stickerId.isEmpty() || Store::isComments(openChatId))
        return false;
    Api::get()->authorized(QStringLiteral("POST"), QStringLiteral("/stickers/send"),
        QJsonObject{{QStringLiteral("chatId"), openChatId}, {QStringLiteral("stickerId"), stickerId}},
        [](const Reply &) {});
    return true;
}
