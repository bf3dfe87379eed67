// The send button's right click: the send options menu with its rows
// (scheduling, sending silently, sending when the peer comes online) and its
// effects, each leading into sendWith.

#include "chat/ChatPane.h"

#include "chat/InputBox.h"
#include "chat/ScheduleSheet.h"
#include "chat/SendMenu.h"
#include "core/Store.h"

#include <QPushButton>
#include <QRegularExpression>

namespace {

// The menu's rows for the open conversation. Each leads into sendWith only
// while the pane still shows the conversation the menu was opened for.
QList<SendMenu::Item> optionRows(ChatPane *pane)
{
    const QString key = pane->openChatId;
    QPointer<ChatPane> self(pane);
    const auto sends = [self, key](ChatPane::How how) {
        return [self, key, how] {
            if (self && self->openChatId == key)
                self->sendWith(how, QDateTime(), QString(), false);
        };
    };
    QList<SendMenu::Item> rows;
    // A comment thread's key names no chat the service could schedule into.
    const bool thread = Store::isComments(key);
    if (!thread) {
        rows.append({QStringLiteral("Отложенная отправка"), QStringLiteral("alarm"), [self, key] {
                         if (!self || self->openChatId != key)
                             return;
                         ScheduleSheet::open(self, [self, key](const QDateTime &moment, bool silent) {
                             if (self && self->openChatId == key)
                                 self->sendWith(ChatPane::At, moment, QString(), silent);
                         });
                     }});
    }
    rows.append({QStringLiteral("Отправить без звука"), QStringLiteral("mute"), sends(ChatPane::Silently)});
    if (!thread && pane->offersWhenOnline())
        rows.append({QStringLiteral("Когда будет в сети"), QStringLiteral("person"), sends(ChatPane::WhenOnline)});
    return rows;
}

} // namespace

bool ChatPane::offersWhenOnline() const
{
    const Store *store = Store::get();
    const Chat *chat = store->chat(openChatId);
    if (!chat || !chat->isDirect() || chat->peerId.isEmpty() || chat->peerId == store->me())
        return false;
    const auto peer = chat->members.constFind(chat->peerId);
    if (peer != chat->members.constEnd() && peer->isBot)
        return false;
    return store->profile.isVip;
}

void ChatPane::sendOptions(QPoint)
{
    if (composeEmpty() || editing || openChatId.isEmpty())
        return;
    const QString plain = input->toPlainText().trimmed();
    // The editor holds emoji as pictures, which its plain text leaves as
    // object characters: the bubble takes the standard ones back as text and
    // keeps the object character for a custom emoji, which no font draws.
    static const QRegularExpression custom(QStringLiteral("!\\[e\\]\\([^)]*\\)"));
    QString shown = input->markup();
    shown.replace(custom, QString(QChar::ObjectReplacementCharacter));
    shown = shown.trimmed();
    const QString preview = plain.isEmpty() || shown.isEmpty() ? QStringLiteral("Вложение") : shown;
    const bool effects = pending.value(openChatId).isEmpty() && !plain.isEmpty();
    const QRect anchor(sendButton->mapToGlobal(QPoint(0, 0)), sendButton->size());
    SendMenu *menu = SendMenu::open(this, anchor, preview, effects, Store::get()->profile.isVip, optionRows(this));
    QPointer<ChatPane> self(this);
    menu->onSend = [self, key = openChatId](const QString &effect) {
        if (self && self->openChatId == key)
            self->sendWith(Now, QDateTime(), effect, false);
    };
}
