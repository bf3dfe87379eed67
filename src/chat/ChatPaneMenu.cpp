// The chat header's menu: the chat's information, the in-chat search, the
// scheduled messages, group calls and broadcasts, mute, pin and archive,
// clearing the history, blocking the peer, deleting a direct chat and
// leaving a group or channel. The menu and its entries work on a copy of the
// chat taken when it opened: the store may change while it is open.

#include "chat/ChatPane.h"

#include "chat/SearchBar.h"
#include "core/Api.h"
#include "core/Store.h"
#include "look/Icons.h"
#include "look/Question.h"
#include "look/Theme.h"

#include <QHash>
#include <QMenu>
#include <QPointer>

#include <functional>

// Builds the menu for baseChatId, runs it modally and then calls the chosen entry's handler. The
// menu's right edge is put at the given global point: x 900 with a hint width of 260 opens it at
// 640.
void ChatPane::chatMenu(QPoint at)
{
    Store *store = Store::get();
    const Chat *found = store->chat(baseChatId);
    if (!found)
        return;
    // A real copy, because found points into the store, whose chats may change while exec() spins
    // the event loop.
    const Chat chat = *found;
    const QString me = store->me();
    const QString id = chat.id;
    // Differs from id when a topic or a comment thread is shown. The search starts in this shown
    // conversation, while mute, pin, archive, clear, delete and leave act on the base chat.
    const QString openKey = openChatId;
    const QString title = chat.title(me);
    const QString peerId = chat.peerId;
    const bool direct = chat.isDirect();
    // Leaves out a direct chat with oneself and one without a known peer; neither can be blocked
    // or has a profile entry.
    const bool withPeer = direct && !peerId.isEmpty() && peerId != me;
    const bool channel = chat.type == QLatin1String("Channel");
    // Whatever is neither direct nor a channel counts as a group, so an unfamiliar type gets the
    // group's wording and its call entry.
    const bool group = !direct && !channel;
    const bool owner = chat.myRole == QLatin1String("Owner");
    const bool admin = owner || chat.myRole == QLatin1String("Admin");
    const bool muted = chat.isMuted;
    const bool pinnedChat = chat.isPinned;
    const bool archived = chat.archivedAt.isValid();
    // Holds what checkBlocked last learned from the service; it is false until that answer has
    // come.
    const bool blocked = peerBlocked;

    const Theme *t = Theme::get();
    // Maps each action to its work instead of connecting triggered, so that nothing runs while the
    // menu is still up. The keys are owned by the menu and are only good for lookups until it is
    // deleted.
    QHash<QAction *, std::function<void()>> handlers;
    // The menu is a child of the pane: should the pane die during exec(), the menu goes too and
    // this pointer turns null, which makes the later delete harmless.
    QPointer<QMenu> menu = new QMenu(this);
    auto add = [&](const QString &text, const QString &icon, const QColor &tint, std::function<void()> run) {
        QAction *a = menu->addAction(icons::icon(icon, tint), text);
        handlers.insert(a, std::move(run));
    };
    const QColor plain = t->secondaryText;
    // Handlers hold the pane through this guarded pointer; it is tested once, right before the
    // chosen handler is called.
    QPointer<ChatPane> self(this);

    const QString info = withPeer ? QStringLiteral("Профиль")
        : direct                  ? QStringLiteral("Сведения")
        : channel                 ? QStringLiteral("О канале")
                                  : QStringLiteral("О группе");
    add(info, QStringLiteral("info"), plain, [self] { emit self->infoAsked(); });
    add(QStringLiteral("Поиск по переписке"), QStringLiteral("search"), plain,
        [self, openKey] { self->search->begin(openKey); });
    add(QStringLiteral("Отложенные сообщения"), QStringLiteral("alarm"), plain, [self] { self->scheduledList(); });
    if (group)
        add(QStringLiteral("Групповой звонок"), QStringLiteral("phone"), plain,
            [self, at] { self->joinGroup(GroupCall::Call, at); });
    // Groups and channels both offer a broadcast, but only to an owner or admin; the group call
    // above asks for no role.
    if (!direct && admin)
        add(QStringLiteral("Начать трансляцию"), QStringLiteral("video"), plain,
            [self, at] { self->joinGroup(GroupCall::LiveStart, at); });
    menu->addSeparator();

    // Label, icon and action all come from the state at opening. The handler sets the opposite of
    // that captured value rather than toggling, so a change arriving meanwhile from elsewhere is
    // not reversed by accident: a chat shown as unmuted ends up muted either way.
    add(muted ? QStringLiteral("Включить уведомления") : QStringLiteral("Без звука"),
        muted ? QStringLiteral("unmute") : QStringLiteral("mute"), plain,
        [id, muted] { Store::get()->setMuted(id, !muted); });
    add(pinnedChat ? QStringLiteral("Открепить чат") : QStringLiteral("Закрепить чат"), QStringLiteral("pin"), plain,
        [id, pinnedChat] { Store::get()->setPinned(id, !pinnedChat); });
    add(archived ? QStringLiteral("Вернуть из архива") : QStringLiteral("В архив"),
        archived ? QStringLiteral("unarchive") : QStringLiteral("archive"), plain,
        [id, archived] { Store::get()->setArchived(id, !archived); });
    menu->addSeparator();

    add(QStringLiteral("Очистить историю"), QStringLiteral("delete"), plain, [self, id] {
        if (question::yesNo(self, QStringLiteral("Очистить историю?"),
                QStringLiteral("Переписка пропадёт только у вас — у собеседника останется.")))
            Store::get()->clearHistory(id);
    });
    if (withPeer && !chat.members.value(peerId).isBot) {
        add(blocked ? QStringLiteral("Разблокировать") : QStringLiteral("Заблокировать"), QStringLiteral("lock"),
            t->danger, [self, id, peerId, title, blocked] {
                // Only blocking asks first; the short-circuit lets unblocking go straight through.
                if (blocked
                    || question::yesNo(self, QStringLiteral("Заблокировать?"),
                        QStringLiteral("%1 не сможет писать вам и звонить.").arg(title)))
                    self->setBlocked(id, peerId, !blocked);
            });
    }
    if (direct) {
        add(QStringLiteral("Удалить переписку"), QStringLiteral("delete"), t->danger, [self, id, title] {
            if (!question::yesNo(
                    self, QStringLiteral("Удалить переписку?"), QStringLiteral("Удалить переписку с %1?").arg(title)))
                return;
            // The pane lets go of the chat before the store is told to delete it, so none of its
            // bars stays bound to a chat that is going away. Leaving a group below keeps the same
            // order.
            self->open(QString());
            Store::get()->deleteChat(id);
        });
    }
    // An owner gets no leave entry, and a direct chat is deleted instead of left.
    if (!direct && !owner) {
        add(channel ? QStringLiteral("Покинуть канал") : QStringLiteral("Покинуть группу"), QStringLiteral("logout"),
            t->danger, [self, id, title] {
                if (!question::yesNo(self, QStringLiteral("Покинуть?"), QStringLiteral("Покинуть «%1»?").arg(title)))
                    return;
                self->open(QString());
                Store::get()->leave(id);
            });
    }

    // The chosen entry runs once the menu is gone, so that its question
    // opens over the pane and not over a closing menu.
    QAction *picked = menu->exec(QPoint(at.x() - menu->sizeHint().width(), at.y()));
    // The handler is copied out before the menu is deleted, as deletion destroys the action used
    // as its key. Dismissing the menu gives a null action and therefore an empty function.
    const std::function<void()> run = picked ? handlers.value(picked) : nullptr;
    delete menu.data();
    if (self && run)
        run();
}

// Asks the service to block or unblock and changes peerBlocked only after it has agreed, so a
// failed request leaves the menu's next wording as it was.
void ChatPane::setBlocked(const QString &chatId, const QString &peerId, bool block)
{
    Api::get()->authorized(block ? QStringLiteral("POST") : QStringLiteral("DELETE"),
        QStringLiteral("/users/%1/block").arg(Api::seg(peerId)), QJsonObject(),
        guarded(this, [this, chatId, block, gen = Store::get()->generation()](const Reply &reply) {
            Store *store = Store::get();
            // The generation was captured when the request was sent; a different one now means the
            // reply belongs to an earlier sign-in and must not touch this one's state.
            if (store->generation() != gen)
                return; // another account by now
            if (!reply.ok()) {
                emit store->problem(reply.error());
                return;
            }
            // The user may have moved to another chat while waiting, and peerBlocked describes
            // only the one on show.
            if (baseChatId == chatId)
                peerBlocked = block;
            emit store->problem(block ? QStringLiteral("Заблокирован(а)") : QStringLiteral("Разблокирован(а)"));
        }));
}
