// The page the panel shows: when it is built, its header and action row,
// the leave and delete questions, and the order of its sections. The card,
// gifts, media and members are added by the builders of InfoPanelCard.cpp
// and InfoPanelMembers.cpp.
#include "manage/InfoPanel.h"
#include "manage/ManageChatDialog.h"

#include <QDataStream>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QPointer>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

#include "calls/Calls.h"
#include "core/Store.h"
#include "manage/InfoPanelWidgets.h"

namespace {

// The bytes are only compared, never read back, so the order is free as long as it is fixed. A
// field that the page starts to draw has to be added here, or a change in it alone will not
// refresh the page.
void put(QDataStream &out, const Person &p)
{
    out << p.id << p.displayName << p.username << p.avatarUrl << p.isBot << p.isOnline << p.vipRingColors
        << p.statusEmoji << p.staffBadge << p.isComposer << p.isVip << p.role << p.adminPermissions << p.lastSeenAt
        << p.lastSeenHidden;
}

} // namespace

// Serialises the state the page is built from into one byte string. scheduleRebuild() compares it
// with the string kept from the last build and leaves the page alone when the two are equal.
QByteArray InfoPanel::inputs(const Chat &c) const
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << Store::get()->me() << userId << !backStack.isEmpty();
    // The member count goes in ahead of the members themselves, as the number of hours does below,
    // so that where each list ends is part of the comparison.
    out << c.id << c.type << c.name << c.avatarUrl << c.peerId << c.isMuted << c.memberCount << c.description
        << c.publicLink << c.myRole << c.myAdminPermissions << c.memberPermissions << c.isPublic
        << c.autoDeleteSeconds << qint64(c.members.size());
    for (const Person &m : c.members)
        put(out, m);
    out << QJsonDocument(userJson).toJson(QJsonDocument::Compact)
        << QJsonDocument(gifts).toJson(QJsonDocument::Compact);
    out << away.kind << away.text << away.until << away.timeZone << away.openNow << away.nextChange
        << away.hasBusiness << qint64(away.hours.size());
    for (const away::Hours &h : away.hours)
        out << h.day << h.from << h.to;
    out << hoursExpanded << inviteLink << blocked;
    return bytes;
}

// Merges requests: three calls made before the timer fires lead to one comparison and at most one
// rebuild. Changing a field without calling this leaves the page as it was.
void InfoPanel::scheduleRebuild()
{
    if (m_pending)
        return;
    m_pending = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the work, so that a request made during the rebuild schedules another
        // check instead of being lost.
        m_pending = false;
        const Chat c = current();
        if (!body || inputs(c) != m_built)
            rebuild();
    });
}

// Builds without comparing; the comparison is made in scheduleRebuild(). With neither a chat nor a
// peer to show it returns early and the current page stays.
void InfoPanel::rebuild()
{
    const Chat c = current();
    if (c.id.isEmpty() && c.peerId.isEmpty())
        return;
    ++m_builds;
    // Taken from the same copy of the chat that the page is built from, so it describes exactly
    // what is about to be shown.
    m_built = inputs(c);
    const QString me = Store::get()->me();
    const bool direct = c.isDirect();
    // False for groups, for a direct chat with no peer and for the user's own chat. It decides
    // whether the card and the buttons treat the page as another person's.
    const bool peerPage = direct && !c.peerId.isEmpty() && c.peerId != me;
    // Falls back to an empty Person when the peer is not among the chat's members.
    const Person person = direct ? c.members.value(c.peerId) : Person();
    const QString title = c.title(me);

    QStringList photos;
    for (const QJsonValue &v : userJson.value(u"avatars").toArray()) {
        if (!v.toString().isEmpty())
            photos.append(v.toString());
    }
    // The chat's own avatar serves until the profile arrives, or when the profile lists no usable
    // pictures.
    if (photos.isEmpty() && !c.shownAvatar().isEmpty())
        photos.append(c.shownAvatar());

    // Made without a parent and filled completely before setPage() receives it at the end.
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("body"));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *hero = new Hero(page);
    hero->setObjectName(QStringLiteral("hero"));
    hero->person = person;
    if (peerPage)
        hero->subtitle = lastSeenLine(person, userJson);
    else if (!direct)
        hero->subtitle = groupLine(c);
    // Derived from the wording: only a subtitle of exactly this text counts as online. If
    // lastSeenLine() comes to phrase it otherwise, this comparison has to change too.
    hero->online = hero->subtitle == QLatin1String("в сети");
    hero->canBack = !backStack.isEmpty();
    hero->canManage = !direct && c.isAdmin();
    hero->photos = photos;
    hero->title = title;
    hero->key = direct ? c.peerId : c.id;
    // What the header paints, for screen readers (and tests).
    hero->setAccessibleName(title);
    hero->setAccessibleDescription(hero->subtitle);
    // The header's callbacks are stored in the widget rather than connected to the panel, so they
    // have no context object to end them and check this pointer instead.
    QPointer<InfoPanel> self(this);
    hero->onBack = [self] {
        if (self)
            self->back();
    };
    hero->onClose = [self] {
        if (self)
            emit self->closeAsked();
    };
    hero->onManage = [self, id = c.id] {
        if (self)
            ManageChatDialog::open(self, id);
    };
    layout->addWidget(hero);

    auto *column = new QVBoxLayout;
    column->setContentsMargins(16, 12, 16, 20);
    column->setSpacing(4);
    layout->addLayout(column);

    addActions(page, column, c, person, peerPage);
    addCard(page, column, c, person, peerPage);
    if (peerPage)
        addGifts(page, column);
    addMedia(page, column, c);
    if (!direct)
        addMembers(page, column, c);
    column->addSpacing(10);

    // A person's page can be open with no chat behind it, and then there is nothing to delete.
    if (peerPage && !c.id.isEmpty()) {
        auto *remove = new QPushButton(QStringLiteral("Удалить переписку"), page);
        remove->setObjectName(QStringLiteral("danger"));
        remove->setIcon(icons::icon(QStringLiteral("delete"), Theme::get()->danger));
        remove->setCursor(Qt::PointingHandCursor);
        connect(remove, &QPushButton::clicked, this, [self, id = c.id, title] {
            if (!confirm(self, QStringLiteral("Удалить переписку?"), QStringLiteral("Удалить переписку с %1?").arg(title)))
                return;
            // The sheet is asked to close first, then the chat is deleted by the id copied when
            // the button was made.
            emit self->closeAsked();
            Store::get()->deleteChat(id);
        });
        column->addWidget(remove);
    }
    column->addStretch(1);
    setPage(page);
}

// Which buttons appear depends on peerPage, on whether the person is a bot and on the user's role.
// All of these are covered by inputs(), so a change in them rebuilds the row.
void InfoPanel::addActions(QWidget *page, QVBoxLayout *column, const Chat &c, const Person &person, bool peerPage)
{
    QPointer<InfoPanel> self(this);
    const QString title = c.title(Store::get()->me());
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    auto button = [&](const char *icon, const char *text, bool danger = false) {
        QPushButton *b = actionButton(QString::fromLatin1(icon), QString::fromUtf8(text), page, danger);
        row->addWidget(b);
        return b;
    };

    // Needs userId besides peerPage, so a page without it does not offer to write to the person.
    if (peerPage && !userId.isEmpty() && userId != Store::get()->me()) {
        connect(button("send", "Написать"), &QPushButton::clicked, this, [self, peer = c.peerId] {
            if (self)
                self->openDirect(peer);
        });
    }
    if (peerPage && !person.isBot) {
        QPushButton *call = button("phone", "Звонок");
        QPointer<QPushButton> anchor(call);
        connect(call, &QPushButton::clicked, this, [anchor, peer = c.peerId, id = c.id, title, avatar = c.shownAvatar()] {
            // When start() returns true there is nothing more to do. Otherwise the hint is shown
            // just under the button, provided a rebuild has not removed it meanwhile.
            if (Calls::get()->start(peer, id, title, avatar, false) || !anchor)
                return;
            QToolTip::showText(anchor->mapToGlobal(QPoint(0, anchor->height())), Calls::get()->hintText, anchor);
        });
    }
    // The button names what a click will do, not the present state: a muted chat shows "Со звуком"
    // and calls setMuted(id, false). The captured value stays right because isMuted is part of
    // inputs().
    QPushButton *mute = c.isMuted ? button("unmute", "Со звуком") : button("mute", "Без звука");
    mute->setVisible(!c.id.isEmpty());
    connect(mute, &QPushButton::clicked, this, [id = c.id, muted = c.isMuted] {
        if (!id.isEmpty())
            Store::get()->setMuted(id, !muted);
    });

    if (peerPage && !person.isBot) {
        QPushButton *more = button("menu", "Ещё");
        // This button and the next stay hidden and out of the row. They carry the block and report
        // actions and are handed to moreMenu().
        auto *block = new QPushButton(page);
        block->setObjectName(QStringLiteral("block"));
        block->hide();
        auto *complain = new QPushButton(page);
        complain->setObjectName(QStringLiteral("report"));
        complain->hide();
        // Copies of what the actions need, taken now: they belong to this page.
        const QString user = c.peerId;
        connect(block, &QPushButton::clicked, this, blockAction(user, title));
        connect(complain, &QPushButton::clicked, this, reportAction(user, c.id));
        QPointer<QPushButton> anchor(more);
        QPointer<QPushButton> blockButton(block);
        QPointer<QPushButton> reportButton(complain);
        connect(more, &QPushButton::clicked, this, [self, anchor, user, blockButton, reportButton] {
            if (self && anchor)
                self->moreMenu(anchor, user, blockButton, reportButton);
        });
    }

    if (!c.isDirect()) {
        // An owner gets only the management button, an admin gets both that and the leave button,
        // and an ordinary member only the latter.
        if (c.myRole == QLatin1String("Owner") || c.myRole == QLatin1String("Admin")) {
            connect(button("settings", "Управление"), &QPushButton::clicked, this, [self, id = c.id] {
                if (self)
                    ManageChatDialog::open(self, id);
            });
        }
        if (c.myRole != QLatin1String("Owner")) {
            const bool channel = c.isChannel();
            connect(button("logout", "Покинуть", true), &QPushButton::clicked, this, [self, id = c.id, title, channel] {
                if (!confirm(self, channel ? QStringLiteral("Покинуть канал?") : QStringLiteral("Покинуть группу?"),
                        QStringLiteral("Покинуть «%1»?").arg(title)))
                    return;
                emit self->closeAsked();
                Store::get()->leave(id);
            });
        }
    }
    column->addLayout(row);
    column->addSpacing(8);
}
