// The page's shared media and member list, and the menu of one member row.
// The menu runs a modal loop in which the page (and the row that opened it)
// can be rebuilt or the sheet closed: the menu's actions hold copies and
// QPointers and run only after the menu is gone.
#include "manage/InfoPanel.h"
#include "manage/ManageChatDialog.h"
#include "manage/MediaList.h"

#include <QCursor>
#include <QHash>
#include <QMenu>
#include <QPointer>

#include <algorithm>

#include "core/Api.h"
#include "core/Store.h"
#include "manage/InfoPanelWidgets.h"

namespace {

// Limits both the rows built and the part of the list that gets sorted.
constexpr int kMembersShown = 200;
// This and the next two are single bits passed to Chat::can().
constexpr int kRightAdmins = 64;
constexpr int kRightBan = 128;
constexpr int kRightInvite = 16;
// Equal to kRightBan in value but tested against memberPermissions, a different set of bits, so
// the two must not be swapped or merged.
constexpr int kMembersAdd = 128; // of a group's member permissions

} // namespace

// The media list is the one section that can outlive its page: a rebuild moves it to the new page
// instead of loading it again. The sections around it are made anew each time.
void InfoPanel::addMedia(QWidget *page, QVBoxLayout *column, const Chat &c)
{
    // A person without a chat yet has no media. Dropping the pointer makes a later build, once
    // there is a chat id, create a list.
    if (c.id.isEmpty()) {
        media = nullptr;
        return;
    }
    // A rebuild of the page on screen keeps the list it has loaded; a new
    // show() starts it afresh.
    const bool keep = media && media->chatId == c.id && m_mediaSerial == m_serial;
    // The chat id alone would not do: reopening the same chat raises the serial, and the list must
    // then start afresh. A new list still opens on the tab last chosen, because mediaTab lives in
    // the panel.
    if (!keep) {
        media = new MediaList(c.id, mediaTab, page);
        m_mediaSerial = m_serial;
        QPointer<InfoPanel> self(this);
        connect(media, &MediaList::tabChanged, this, [self](int tab) {
            if (self)
                self->mediaTab = tab;
        });
        connect(media, &MediaList::goToMessage, this, [self](const QString &chat, const QString &message) {
            if (self)
                emit self->goToMessage(chat, message);
        });
    }
    column->addSpacing(6);
    // Adding a kept list to this column gives it the new page as parent before rebuild() calls
    // setPage(). Changing a widget's parent hides it, hence the show() that follows.
    column->addWidget(media);
    media->show();
}

void InfoPanel::addMembers(QWidget *page, QVBoxLayout *column, const Chat &c)
{
    if (c.members.isEmpty())
        return;
    const bool channel = c.isChannel();
    auto *header = new QHBoxLayout;
    header->addWidget(label(channel ? QStringLiteral("Подписчики") : QStringLiteral("Участники"), "heading", page), 1);
    QPointer<InfoPanel> self(this);
    // The invite right is enough in a group or a channel. The permission given to all members
    // counts only in a group: memberPermissions of 128 shows the button there, but not in a
    // channel.
    if (c.can(kRightInvite) || (!channel && (c.memberPermissions & kMembersAdd) != 0)) {
        auto *add = new QPushButton(QStringLiteral("Добавить"), page);
        add->setObjectName(QStringLiteral("icon"));
        add->setStyleSheet(QStringLiteral("color: %1; font-weight: 600; padding: 4px 10px;")
                               .arg(Theme::get()->accent.name()));
        add->setCursor(Qt::PointingHandCursor);
        connect(add, &QPushButton::clicked, this, [self, id = c.id] {
            if (self)
                ManageChatDialog::addMembers(self, id);
        });
        header->addWidget(add, 0, Qt::AlignBottom);
    }
    column->addLayout(header);

    // Sorting needs a sequence of its own; the chat's container is left as it is.
    QList<Person> members(c.members.cbegin(), c.members.cend());
    const auto shown = std::min<qsizetype>(members.size(), kMembersShown);
    // Orders only what will be drawn. Of 1000 members the first 200 by memberBefore come out
    // sorted and the rest stay in no particular order; with 50 members the whole list is sorted.
    std::partial_sort(members.begin(), members.begin() + shown, members.end(), memberBefore);
    const QString me = Store::get()->me();
    for (qsizetype i = 0; i < shown; ++i) {
        const Person &m = members.at(i);
        const bool mine = m.id == me;
        // A bot is not marked online even when its flag is set. The avatar's dot and the style of
        // the line below the name both follow this one value.
        const bool online = m.isOnline && !m.isBot;
        auto *row = new Clickable(page, true);
        row->setAccessibleName(m.id);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(4, 3, 8, 3);
        auto *avatar = new Avatar(m.avatarUrl, m.displayName, m.id, 40, row);
        avatar->ring = m.vipRingColors;
        avatar->online = online;
        // The row's children let the mouse through, so that a click anywhere on the row reaches
        // the Clickable itself.
        avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
        line->addWidget(avatar);
        line->addSpacing(8);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        auto *nameLine = new QHBoxLayout;
        nameLine->setSpacing(0);
        auto *name = new QLabel(mine ? m.displayName + QStringLiteral(" (вы)") : m.displayName, row);
        // Names are chosen by users; without this QLabel would guess the format and could render a
        // name containing tags as rich text.
        name->setTextFormat(Qt::PlainText);
        name->setAttribute(Qt::WA_TransparentForMouseEvents);
        nameLine->addWidget(name);
        // The strip may be null, in which case the name stands alone.
        if (BadgeStrip *strip = badgeStrip(m, row)) {
            strip->setAttribute(Qt::WA_TransparentForMouseEvents);
            nameLine->addWidget(strip);
        }
        nameLine->addStretch(1);
        texts->addLayout(nameLine);
        auto *seen = new QLabel(m.seenLine(), row);
        seen->setObjectName(online ? QStringLiteral("online") : QStringLiteral("sub"));
        seen->setTextFormat(Qt::PlainText);
        seen->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(seen);
        line->addLayout(texts, 1);
        // Stays empty for an ordinary member, who then gets no role label.
        QString role;
        if (m.role == QLatin1String("Owner"))
            role = c.type == QLatin1String("Channel") ? QStringLiteral("владелец") : QStringLiteral("создатель");
        else if (m.role == QLatin1String("Admin"))
            role = QStringLiteral("админ");
        if (!role.isEmpty()) {
            auto *roleLabel = new QLabel(role, row);
            roleLabel->setObjectName(QStringLiteral("role"));
            roleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
            line->addWidget(roleLabel);
        }
        // m refers into the local list, which is gone when this method returns; capturing it by
        // value gives the handler its own Person.
        row->onClick = [self, m, mine] {
            if (!self)
                return;
            if (mine)
                self->memberMenu(m);
            else
                self->openUser(m.id);
        };
        row->onContextMenu = [self, m] {
            if (self)
                self->memberMenu(m);
        };
        column->addWidget(row);
    }
}

// Collects the permitted actions in a hash keyed by menu entry, runs the menu, and calls the
// chosen one after the menu has been deleted. Each action must therefore capture all it needs by
// value.
void InfoPanel::memberMenu(const Person &memberRef)
{
    const Person member = memberRef; // the row holding the original may go
    Store *store = Store::get();
    const Chat *found = store->chat(chatId);
    if (!found)
        return;
    // Copied because the store's entry may change or go while the menu's loop runs, and the
    // actions use the chat after that.
    const Chat chat = *found;
    const QString me = store->me();
    const Theme *t = Theme::get();
    QPointer<InfoPanel> self(this);

    // One completion for every request of this menu: a failure is told,
    // and either way the chat list is reloaded, which rebuilds the page with
    // the roles and members the service now holds.
    const quint64 generation = store->generation();
    const auto finish = guarded(this, [generation](const Reply &r) {
        Store *store = Store::get();
        if (generation != store->generation())
            return;
        if (!r.ok())
            emit store->problem(r.error());
        store->loadChats();
    });
    const QString path = QStringLiteral("/chats/%1/members/%2").arg(Api::seg(chat.id), Api::seg(member.id));

    // The menu is a child of the panel and is destroyed with it, so the pointer has to be checked
    // again after exec().
    QPointer<QMenu> menu = new QMenu(this);
    QHash<QAction *, std::function<void()>> actions;
    auto add = [&](const char *icon, const char *text, bool danger, std::function<void()> run) {
        QAction *a = menu->addAction(icons::icon(QString::fromLatin1(icon), danger ? t->danger : t->secondaryText),
            QString::fromUtf8(text));
        actions.insert(a, std::move(run));
    };
    // Returns a closure for one target role, to be run later. The role name is turned into a
    // QString now, so the closure depends on nothing local.
    auto role = [path, id = member.id, finish](const char *to) {
        return [path, id, finish, to = QString::fromLatin1(to)] {
            Api::get()->authorized(QStringLiteral("PUT"), path + QStringLiteral("/role"),
                QJsonObject{{QStringLiteral("userId"), id}, {QStringLiteral("role"), to}}, finish);
        };
    };

    const bool own = member.id == me;
    if (!own && !member.isBot) {
        add("send", "Написать", false, [self, id = member.id] {
            if (self)
                self->openDirect(id);
        });
    }
    // Neither the user's own row nor the owner's offers role changes, removal or a ban, whatever
    // rights the user has.
    if (!own && member.role != QLatin1String("Owner")) {
        if (chat.can(kRightAdmins)) {
            // An admin can have rights edited or be returned to "Member"; anyone else is offered
            // promotion instead.
            if (member.role == QLatin1String("Admin")) {
                add("settings", "Права администратора…", false, [self, chat, member] {
                    if (self)
                        ManageChatDialog::editAdmin(self, chat, member);
                });
                add("person", "Снять с администраторов", false, role("Member"));
            } else {
                add("settings", "Назначить администратором", false, role("Admin"));
            }
        }
        if (chat.can(kRightBan)) {
            menu->addSeparator();
            add("close", chat.type == QLatin1String("Channel") ? "Удалить из канала" : "Удалить из группы", true,
                [self, path, finish, name = member.displayName] {
                    if (confirm(self, QStringLiteral("Удалить участника?"), QStringLiteral("Удалить %1?").arg(name)))
                        Api::get()->authorized(QStringLiteral("DELETE"), path, finish);
                });
            // Removal is a DELETE on the member's own path, while a ban is a POST to a separate
            // bans path. Both ask first and both end in finish.
            add("delete", "Заблокировать", true,
                [self, finish, name = member.displayName,
                    bans = QStringLiteral("/chats/%1/bans/%2").arg(Api::seg(chat.id), Api::seg(member.id))] {
                    if (confirm(self, QStringLiteral("Заблокировать?"),
                            QStringLiteral("%1 будет удалён(а) и не сможет вернуться, пока его не разблокируют.").arg(name)))
                        Api::get()->authorized(QStringLiteral("POST"), bans, finish);
                });
        }
    }
    // No empty menu is popped up: on the user's own row, for instance, none of the conditions
    // above adds an entry.
    if (actions.isEmpty()) {
        delete menu.data();
        return;
    }
    QAction *chosen = menu->exec(QCursor::pos());
    // The loop may have rebuilt the page or closed the sheet, the panel and
    // the menu with it.
    if (!self || !menu)
        return;
    // exec() returns null when the menu is dismissed; the lookup then yields an empty function and
    // nothing runs. The action is copied out before the menu, which owns the entries, is deleted.
    const std::function<void()> run = actions.value(chosen);
    delete menu.data();
    if (run)
        run();
}
