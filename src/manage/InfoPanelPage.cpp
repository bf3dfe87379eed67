// The page the panel shows: its header, and on a person's page the "Ещё"
// menu with the hidden buttons its block and report entries click.
#include "manage/InfoPanel.h"
#include "manage/ManageChatDialog.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

#include "core/Store.h"
#include "manage/InfoPanelWidgets.h"

namespace {

// The line under a group's or channel's title: members (and how many of
// them are online, for a group) and whether it is closed.
QString groupLine(const Chat &c)
{
    const bool channel = c.isChannel();
    QString line = channel ? plural(c.memberCount, "подписчик", "подписчика", "подписчиков")
                           : plural(c.memberCount, "участник", "участника", "участников");
    if (!channel) {
        int online = 0;
        for (const Person &m : c.members) {
            if (m.isOnline && !m.isBot)
                ++online;
        }
        if (online >= 1)
            line += QStringLiteral(", %1 в сети").arg(online);
    }
    if (!c.isPublic)
        line.prepend(channel ? QStringLiteral("закрытый канал · ") : QStringLiteral("закрытая группа · "));
    return line;
}

} // namespace

void InfoPanel::rebuild()
{
    const Chat c = current();
    if (c.id.isEmpty() && c.peerId.isEmpty())
        return;
    const QString me = Store::get()->me();
    const bool direct = c.isDirect();
    const bool peerPage = direct && !c.peerId.isEmpty() && c.peerId != me;
    const Person person = direct ? c.members.value(c.peerId) : Person();
    const QString title = c.title(me);

    QStringList photos;
    for (const QJsonValue &v : userJson.value(u"avatars").toArray()) {
        if (!v.toString().isEmpty())
            photos.append(v.toString());
    }
    if (photos.isEmpty() && !c.shownAvatar().isEmpty())
        photos.append(c.shownAvatar());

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
    hero->online = hero->subtitle == QLatin1String("в сети");
    hero->canBack = !backStack.isEmpty();
    hero->canManage = !direct && c.isAdmin();
    hero->photos = photos;
    hero->title = title;
    hero->key = direct ? c.peerId : c.id;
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

    if (peerPage && !person.isBot) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        auto *more = actionButton(QStringLiteral("menu"), QStringLiteral("Ещё"), page, false);
        more->setObjectName(QStringLiteral("action"));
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
        row->addWidget(more);
        column->addLayout(row);
        column->addSpacing(8);
    }
    column->addStretch(1);
    setPage(page);
}
