// Notifications: what a new message or a story event turns into, the tray
// balloon with its avatar, the click on it, and the unread count in the
// window title and the tray tooltip.

#include "shell/MainWindow.h"

#include <QApplication>
#include <QJsonArray>
#include <QPainter>
#include <QPixmap>
#include <QSignalBlocker>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>

#include <memory>
#include <utility>

#include "chat/ChatPane.h"
#include "core/Hub.h"
#include "core/Store.h"
#include "look/NotifyPort.h"
#include "look/Paint.h"
#include "look/Prefs.h"
#include "media/Images.h"
#include "settings/SettingsWindow.h"
#include "shell/ChatList.h"
#include "shell/NotifyDecision.h"
#include "stories/Stories.h"
#include "stories/StoryViewer.h"

namespace {

constexpr int kAvatarWaitMs = 1500; // longest wait for a balloon's avatar
constexpr int kBalloonMs = 6000;
constexpr int kIconSize = 96;
constexpr int kAvatarInset = 4;

void act(MainWindow *window, const NotifyDecision &d)
{
    if (d.outcome == NotifyDecision::Outcome::Balloon)
        window->notify(d.target, d.title, d.text, d.avatarUrl, d.name, d.colorKey, d.ring);
}

} // namespace

void MainWindow::connectNotify()
{
    // The store names the one chat that changed before it reports the list.
    connect(Store::get(), &Store::chatChanged, this, [this](const QString &id) { m_unreadChanged.insert(id); });
    connect(Store::get(), &Store::chatsChanged, this, &MainWindow::updateUnread);
    connect(Store::get(), &Store::incoming, this, &MainWindow::onIncoming);
    connect(Hub::get(), &Hub::event, this, [this](const QString &target, const QJsonArray &arguments) {
        if (target != QLatin1String("StoryCommentAdded"))
            return;
        Store const *store = Store::get();
        act(this,
            NotifyDecision::forStoryComment(
                arguments, store->me(), store->contactNames, prefs::flag("notifyStoryComments", true)));
    });
    connect(Hub::get(), &Hub::event, this, [this](const QString &target, const QJsonArray &arguments) {
        if (target != QLatin1String("StoryNotice"))
            return;
        act(this, NotifyDecision::forStoryNotice(arguments));
    });
}

void MainWindow::onIncoming(const Chat &chat, const Message &message)
{
    Store *store = Store::get();
    NotifyDecision::Context context;
    context.windowActive = isActiveWindow();
    context.shownKey = chatPane ? chatPane->openChatId : QString();
    context.myId = store->me();
    context.myUsername = store->profile.username;
    // Read now, never cached: the settings may change at any time.
    context.notifyOn = SettingsWindow::notificationsOn();
    context.mentionsOn = prefs::flag("notifyMentions", true);
    context.previewOn = prefs::flag("notifyPreview", true);

    const NotifyDecision d = NotifyDecision::forMessage(chat, message, context);
    if (d.outcome == NotifyDecision::Outcome::MarkRead)
        store->markRead(chat.id);
    else
        act(this, d);
}

void MainWindow::notify(const QString &target, const QString &title, const QString &text, const QString &avatarUrl,
    const QString &name, const QString &colorKey, const QString &ring)
{
    notifyTarget = target;
    if (avatarUrl.isEmpty() || !Images::get()->image(avatarUrl).isNull()) {
        showBalloon(target, title, text, avatarUrl, name, colorKey, ring);
    } else {
        // Wait for the picture, but not long: whichever comes first shows
        // the balloon, once; after the wait it shows the initials.
        auto shown = std::make_shared<bool>(false);
        auto link = std::make_shared<QMetaObject::Connection>();
        auto show = [this, shown, link, target, title, text, avatarUrl, name, colorKey, ring] {
            if (*shown)
                return;
            *shown = true;
            disconnect(*link);
            showBalloon(target, title, text, avatarUrl, name, colorKey, ring);
        };
        *link = connect(Images::get(), &Images::ready, this, [show, avatarUrl](const QString &url) {
            if (url == avatarUrl)
                show();
        });
        QTimer::singleShot(kAvatarWaitMs, this, show);
    }
    if (prefs::flag("notifyFlash", true)) {
        if (NotifyPort *port = NotifyPort::instance())
            port->alert(this);
        else
            QApplication::alert(this, 0);
    }
}

void MainWindow::showBalloon(const QString &target, const QString &title, const QString &text, const QString &avatarUrl,
    const QString &name, const QString &colorKey, const QString &ring)
{
    QPixmap pixmap(kIconSize, kIconSize);
    pixmap.fill(Qt::transparent);
    {
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const int side = kIconSize - 2 * kAvatarInset;
        paint::avatar(p, QRectF(kAvatarInset, kAvatarInset, side, side), avatarUrl, name, colorKey, ring);
    }
    const QIcon icon(pixmap);
    const QString shortText = NotifyDecision::cut(text);
    if (NotifyPort *port = NotifyPort::instance()) {
        port->balloon(title, shortText, icon, target);
        return;
    }
    // Desktop notification services read the body as markup; names and
    // messages are outside text and must show as written. The title is
    // plain text there already.
    ensureTray()->showMessage(title, shortText.toHtmlEscaped(), icon, kBalloonMs);
}

void MainWindow::openNotifyTarget()
{
    raiseFromTray();
    const QString target = notifyTarget;
    if (target.startsWith(QLatin1String("storyc:"))) {
        StoryViewer::openOwn(this, target.mid(7), true);
    } else if (target.startsWith(QLatin1String("story:"))) {
        StoryViewer::open(this, story::Feed::get()->users, target.mid(6), false, QString(), false);
    } else if (!target.isEmpty()) {
        openChat(target);
    }
}

namespace {

// What one chat of the list adds to the unread count: muted chats nothing.
qint64 unreadShare(const Chat &chat) { return !chat.isMuted && chat.unreadCount > 0 ? chat.unreadCount : 0; }

} // namespace

void MainWindow::recountUnread()
{
    const Store *store = Store::get();
    m_unreadOf.clear();
    m_unreadSum = 0;
    for (const Chat &chat : store->chats) {
        const qint64 share = unreadShare(chat);
        m_unreadSum += share;
        m_unreadOf[chat.id] += share;
    }
    m_unreadGeneration = store->generation();
    m_unreadAccount = store->me();
}

void MainWindow::updateUnread()
{
    const Store *store = Store::get();
    const QSet<QString> changed = std::exchange(m_unreadChanged, {});
    bool whole = changed.isEmpty() || store->generation() != m_unreadGeneration || store->me() != m_unreadAccount;
    for (auto it = changed.cbegin(); !whole && it != changed.cend(); ++it) {
        const Chat *chat = store->chat(*it);
        // A topic answers for its own id: only an entry of the list counts.
        if (chat && !chat->parentChatId.isEmpty() && chat->parentChatId != chat->id)
            chat = nullptr;
        const qint64 share = chat ? unreadShare(*chat) : 0;
        const auto held = m_unreadOf.constFind(*it);
        m_unreadSum += share - (held == m_unreadOf.cend() ? 0 : *held);
        if (chat)
            m_unreadOf.insert(*it, share);
        else
            m_unreadOf.remove(*it);
    }
    // A chat that came or went, or an id held twice, is no change of one
    // chat: the list is counted afresh.
    if (whole || m_unreadOf.size() != store->chats.size())
        recountUnread();
    const qint64 sum = m_unreadSum;
    const QString title = sum > 0 ? QStringLiteral("Тарвело (%1)").arg(sum) : QStringLiteral("Тарвело");
    setWindowTitle(title);
    pushExactTitle();
    if (tray)
        tray->setToolTip(sum > 0 ? QStringLiteral("Тарвело — непрочитанных: %1").arg(sum) : title);
}

void MainWindow::pushExactTitle()
{
    QWindow *handle = windowHandle();
    if (!handle)
        return; // a window made later takes its title through showEvent
    const QString title = windowTitle();
    const QString name = QGuiApplication::applicationDisplayName();
    // The platform appends " — " and the display name to every title that
    // does not already end with it ("Тарвело (3) — Тарвело"). A name never
    // set reads as the application name and is not appended, nor is one
    // that the title already ends with.
    if (name.isEmpty() || name == QCoreApplication::applicationName() || title.endsWith(name))
        return;
    // The name is lifted only while the title goes to the platform; nobody
    // hears of the change.
    const QSignalBlocker quiet(qApp);
    QGuiApplication::setApplicationDisplayName(QString());
    handle->setTitle(title);
    QGuiApplication::setApplicationDisplayName(name);
}
