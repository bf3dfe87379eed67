// The chat list's context menu: pin, folders (and a new folder), archive,
// mute, mark read, clear the history, and by the kind of chat block the peer,
// delete the chat or leave it. Every entry works on copies taken when the
// menu opened, since the rows may change while the menu or a question is
// open; only the highlight is read again when a removal is confirmed.

#include "shell/ChatList.h"

#include "core/Api.h"
#include "core/Store.h"
#include "look/Icons.h"
#include "look/Question.h"
#include "look/Theme.h"

#include <QContextMenuEvent>
#include <QHash>
#include <QInputDialog>
#include <QMenu>
#include <QPointer>

#include <functional>

namespace {

const QColor kEraser(0xF0, 0x8A, 0x3C);

// Puts the emoji and one space before the name only when the folder has an emoji, so a folder
// without one gets no leading space.
QString folderLabel(const Folder &f) { return f.emoji.isEmpty() ? f.name : f.emoji + QLatin1Char(' ') + f.name; }

} // namespace

// Goes from the pointer to a row index, then to a place among the chat rows. The two differ when
// the archive row is shown: it takes index 0, so row 3 is then chat place 2. Headers, search
// results, the archive row and empty space get no menu.
void ChatList::contextMenuEvent(QContextMenuEvent *event)
{
    int place = -1;
    if (kindAt(rowAt(event->pos().y()), &place) != Kind::Chat)
        return;
    const Chat *chat = chatAt(place);
    if (!chat)
        return;
    event->accept();
    // A copy: the store may change while the menu is open.
    const Chat copy = *chat;
    chatMenu(copy, event->globalPos());
}

// Fills a table of actions and handlers, runs the menu modally and only then calls the handler of
// the picked entry. Nothing is connected to the actions' signals, so an entry added without the
// helper below would do nothing.
void ChatList::chatMenu(const Chat &chat, const QPoint &globalPos)
{
    const Theme *t = Theme::get();
    Store *store = Store::get();
    const QString me = store->me();
    const QString id = chat.id;
    const QString title = chat.title(me);
    const QString peerId = chat.peerId;
    const bool direct = chat.isDirect();
    // A direct chat without a peer, or with the user as the peer, is the user's own chat; it is
    // offered neither blocking nor deletion.
    const bool own = direct && (peerId.isEmpty() || peerId == me);
    const bool archived = chat.archivedAt.isValid();
    const bool owner = chat.myRole == QLatin1String("Owner");
    const bool peerBot = chat.members.value(peerId).isBot;

    using Handler = std::function<void(bool checked)>;
    QHash<QAction *, Handler> handlers;
    // Dressed in the theme's colours like every menu (look/Menus.h).
    QPointer<QMenu> menu = new QMenu(this);
    // The table is captured by reference, so this helper must not outlive the call. An empty icon
    // name gives an entry without an icon.
    auto add = [&handlers](QMenu *into, const QString &text, const QString &icon, const QColor &tint, Handler h) {
        QAction *a = into->addAction(icon.isEmpty() ? QIcon() : icons::icon(icon, tint, QColor()), text);
        handlers.insert(a, std::move(h));
        return a;
    };
    const QColor tint = t->secondaryText;

    const bool pinned = chat.isPinned;
    // Sends the opposite of the state the menu showed, not of the state at the click: an entry
    // offering to unpin always sends false, even if the chat was unpinned meanwhile.
    add(menu, pinned ? QStringLiteral("Открепить") : QStringLiteral("Закрепить"), QStringLiteral("pin"), tint,
        [id, pinned](bool) { Store::get()->setPinned(id, !pinned); });

    QMenu *folders
        = menu->addMenu(icons::icon(QStringLiteral("folder-add"), tint, QColor()), QStringLiteral("В папку"));
    for (const Folder &f : store->folders) {
        // The click has already flipped the tick when the handler runs, so checked is the wanted
        // membership. The id is removed first in both cases, which prevents duplicates: with chats
        // a, b, c and id b, ticking saves a, c, b and unticking saves a, c.
        QAction *a = add(folders, folderLabel(f), QString(), QColor(), [f, id](bool checked) {
            Folder copy = f;
            copy.chatIds.removeAll(id);
            if (checked)
                copy.chatIds.append(id);
            Store::get()->saveFolder(copy);
        });
        a->setCheckable(true);
        a->setChecked(f.chatIds.contains(id));
    }
    if (!store->folders.isEmpty())
        folders->addSeparator();
    // Becomes null if the list is destroyed while the menu is open. Handlers that go only to the
    // store do not need it.
    QPointer<ChatList> self(this);
    add(folders, QStringLiteral("Создать папку…"), QStringLiteral("plus"), tint, [self, id](bool) {
        if (self)
            self->createFolder(id);
    });

    add(menu, archived ? QStringLiteral("Вернуть из архива") : QStringLiteral("В архив"),
        archived ? QStringLiteral("unarchive") : QStringLiteral("archive"), tint,
        [id, archived](bool) { Store::get()->setArchived(id, !archived); });
    const bool muted = chat.isMuted;
    add(menu, muted ? QStringLiteral("Включить звук") : QStringLiteral("Отключить звук"),
        muted ? QStringLiteral("unmute") : QStringLiteral("mute"), tint,
        [id, muted](bool) { Store::get()->setMuted(id, !muted); });
    if (chat.unreadCount > 0)
        add(menu, QStringLiteral("Отметить прочитанным"), QStringLiteral("checks"), tint,
            [id](bool) { Store::get()->readAll(id); });
    menu->addSeparator();

    // The question comes first, and refusing it ends the handler before the store is touched.
    add(menu, QStringLiteral("Очистить историю"), QStringLiteral("eraser"), kEraser, [self, id](bool) {
        if (self
            && self->ask(QStringLiteral("Очистить историю?"),
                QStringLiteral("Переписка пропадёт только у вас — у собеседника останется.")))
            Store::get()->clearHistory(id);
    });
    // Bots get no block entry, yet a chat with a bot can still be deleted below.
    if (direct && !own && !peerBot) {
        add(menu, QStringLiteral("Заблокировать"), QStringLiteral("block"), t->danger, [self, peerId, title](bool) {
            if (self
                && self->ask(
                    QStringLiteral("Заблокировать?"), QStringLiteral("%1 не сможет писать вам и звонить.").arg(title)))
                block(peerId);
        });
    }
    if (direct && !own) {
        add(menu, QStringLiteral("Удалить чат"), QStringLiteral("delete"), t->danger, [self, id](bool) {
            if (self
                && self->ask(QStringLiteral("Удалить чат?"),
                    QStringLiteral("Чат исчезнет из списка. Переписка сохранится и вернётся, "
                                   "если собеседник напишет.")))
                self->removeChat(id, false);
        });
    }
    // For groups and channels only; the owner is not offered to leave.
    if (!direct && !owner) {
        add(menu, chat.isChannel() ? QStringLiteral("Покинуть канал") : QStringLiteral("Покинуть группу"),
            QStringLiteral("logout"), t->danger, [self, id, title](bool) {
                if (self && self->ask(QStringLiteral("Покинуть?"), QStringLiteral("Покинуть «%1»?").arg(title)))
                    self->removeChat(id, true);
            });
    }

    // The entry's work runs once the menu is gone, so that its questions
    // open over the list and not over a closing menu.
    QAction *picked = menu->exec(globalPos);
    // Stays empty when the menu is dismissed, and then nothing runs.
    Handler run;
    bool checked = false;
    if (picked && handlers.contains(picked)) {
        run = handlers.value(picked);
        // Read before the menu is deleted, because the action goes with it.
        checked = picked->isChecked();
    }
    // The menu is a child of the list; if the list took it along, the pointer is null and this
    // does nothing.
    delete menu.data();
    if (run)
        run(checked);
}

bool ChatList::ask(const QString &title, const QString &text) { return question::yesNo(this, title, text); }

void ChatList::createFolder(const QString &chatId)
{
    bool ok = false;
    const QString typed = QInputDialog::getText(
        this, QStringLiteral("Новая папка"), QStringLiteral("Название папки"), QLineEdit::Normal, QString(), &ok);
    // Typing only spaces gives an empty name, which is treated like cancelling.
    const QString name = newFolderName(typed);
    if (!ok || name.isEmpty())
        return;
    Folder f;
    f.name = name;
    f.chatIds = QStringList{chatId};
    Store::get()->saveFolder(f);
}

void ChatList::removeChat(const QString &chatId, bool leaving)
{
    // The owner closes the conversation before the chat goes away.
    if (!chatId.isEmpty() && selectedId == chatId) {
        // Cleared before the signal, so whoever handles it already sees no highlighted chat.
        selectedId.clear();
        viewport()->update();
        emit opened(QString());
    }
    if (leaving)
        Store::get()->leave(chatId);
    else
        Store::get()->deleteChat(chatId);
}

// Uses no list members, and the reply handler captures nothing, so the answer may arrive after the
// list is gone. Success and failure are both announced through the store's same signal.
void ChatList::block(const QString &peerId)
{
    Api::get()->authorized(QStringLiteral("POST"), QStringLiteral("/users/%1/block").arg(Api::seg(peerId)),
        QJsonObject(), [](const Reply &reply) {
            Store *store = Store::get();
            emit store->problem(reply.ok() ? QStringLiteral("Заблокирован(а)") : reply.error());
        });
}
