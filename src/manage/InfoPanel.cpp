// The panel itself: construction, its style sheet, which page is shown and
// which chat a page stands for.
#include "manage/InfoPanel.h"

#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "core/Store.h"
#include "look/ScrollThumb.h"
#include "look/Theme.h"

namespace {

const QString kDirect = QStringLiteral("Direct");

// The first direct chat of the list with the user, or null.
const Chat *directWith(const QString &userId)
{
    for (const Chat &c : Store::get()->chats) {
        if (c.type == kDirect && c.peerId == userId)
            return &c;
    }
    return nullptr;
}

} // namespace

InfoPanel::InfoPanel(QWidget *parent)
    : QWidget(parent)
{
    setMinimumWidth(320);
    setMaximumWidth(400);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    area = new QScrollArea(this);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ScrollThumb::attach(area);
    layout->addWidget(area, 1);
    // A chat list change rebuilds only a page whose inputs it changed, once
    // per turn of the event loop: messages in other chats leave it be.
    connect(Store::get(), &Store::chatsChanged, this, &InfoPanel::scheduleRebuild);
    connect(Theme::get(), &Theme::changed, this, [this] {
        restyle();
        rebuild();
    });
    restyle();
}

QSize InfoPanel::sizeHint() const { return {340, 600}; }

void InfoPanel::restyle()
{
    const Theme *t = Theme::get();
    setStyleSheet(
        QStringLiteral(
            "InfoPanel, #body { background: %1; }"
            "QLabel { color: %2; font-size: 14px; }"
            "QLabel#title { font-size: 16px; font-weight: 600; }"
            "QLabel#name { font-size: 20px; font-weight: 700; }"
            "QLabel#muted { color: %3; font-size: 12px; }"
            "QLabel#sub { color: %3; font-size: 13px; }"
            "QLabel#online { color: %7; font-size: 13px; }"
            "QLabel#small { color: %7; font-size: 12px; font-weight: 600; }"
            "QLabel#dangerSmall { color: %6; font-size: 12px; font-weight: 600; }"
            "QLabel#heading { color: %7; font-size: 13px; font-weight: 600; padding: 12px 4px 2px 4px; }"
            "QLabel#role { color: %7; font-size: 12px; }"
            "QPushButton { border: none; border-radius: 10px; padding: 9px 14px; font-size: 14px; "
            "text-align: left; color: %2; background: %4; }"
            "QPushButton:hover { background: %5; }"
            "QFrame#hot, QFrame#cold { background: transparent; border-radius: 10px; }"
            "QFrame#hot:hover { background: %5; }"
            "QPushButton#action { background: %4; border-radius: 12px; padding: 0; }"
            "QPushButton#action:hover { background: %5; }"
            "QPushButton#icon { text-align: center; background: transparent; padding: 0; }"
            "QPushButton#icon:hover { background: %5; border-radius: 16px; }"
            "QPushButton#danger { color: %6; background: transparent; }"
            "QPushButton#danger:hover { background: %5; }"
            "QPushButton#member { background: transparent; padding: 4px 6px; border-radius: 10px; }"
            "QPushButton#member:hover { background: %5; }"
            "QFrame#card { background: %4; border-radius: 14px; }")
            .arg(t->background.name(), t->text.name(), t->muted.name(), t->panel.name(), t->panelHover.name(),
                t->danger.name(), t->accent.name()));
}

void InfoPanel::setChat(const QString &id)
{
    backStack.clear();
    show(id, QString());
}

void InfoPanel::setUser(const QString &id)
{
    backStack.clear();
    show(QString(), id);
}

void InfoPanel::openUser(const QString &id)
{
    backStack.append({userId.isEmpty() ? chatId : QString(), userId});
    show(QString(), id);
}

void InfoPanel::back()
{
    if (backStack.isEmpty())
        return;
    const QPair<QString, QString> page = backStack.takeLast();
    show(page.first, page.second);
}

void InfoPanel::show(const QString &chat, const QString &user)
{
    ++m_serial;
    userId = user;
    // The same chat as current() finds, so the page's buttons and the
    // replies it waits for speak of one chat.
    QString target = chat;
    if (!user.isEmpty()) {
        if (const Chat *direct = directWith(user))
            target = direct->id;
    }
    if (target != chatId)
        mediaTab = 0;
    chatId = target;
    userJson = QJsonObject();
    gifts = QJsonArray();
    blocked = false;
    storiesMuted = false;
    inviteLink.clear();
    rebuild();
    // A new page starts at the top, also once it is laid out.
    m_restore = 0;
    area->verticalScrollBar()->setValue(0);
    loadExtras();
}

Chat InfoPanel::current() const
{
    const Store *store = Store::get();
    if (userId.isEmpty()) {
        const Chat *c = store->chat(chatId);
        return c ? *c : Chat();
    }
    if (const Chat *direct = directWith(userId))
        return *direct;

    Person person;
    for (const Chat &c : store->chats) {
        const auto m = c.members.constFind(userId);
        if (m != c.members.cend()) {
            person = *m;
            break;
        }
    }
    if (!userJson.isEmpty())
        person = Person::parse(userJson);
    const QString saved = store->contactNames.value(userId);
    if (!saved.isEmpty())
        person.displayName = saved;
    person.id = userId;

    Chat chat;
    chat.type = kDirect;
    chat.peerId = userId;
    chat.avatarUrl = person.avatarUrl;
    chat.members.insert(userId, person);
    return chat;
}

void InfoPanel::setPage(QWidget *page)
{
    const int restore = area->verticalScrollBar()->value();
    // takeWidget hands the old page back instead of deleting it on the spot:
    // a control of that page may be the caller further up the stack.
    if (QWidget *old = area->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    area->setWidget(page);
    body = page;
    m_restore = restore;
    QTimer::singleShot(0, this, [this] { area->verticalScrollBar()->setValue(m_restore); });
}
