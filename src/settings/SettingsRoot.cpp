#include "settings/SettingsWindow.h"

#include <QScrollArea>
#include <QVBoxLayout>

#include "settings/SettingsKit.h"

using settings::Row;

// The bottom page: the own account as the service last described it, and one
// entry row per page of the card.
QWidget *SettingsWindow::rootPage()
{
    auto *inner = new QWidget;
    inner->setObjectName(QStringLiteral("page"));
    auto *column = new QVBoxLayout(inner);
    column->setContentsMargins(18, 18, 18, 12);
    column->setSpacing(8);

    QVBoxLayout *rows = nullptr;
    QFrame *account = settings::cardFrame(inner, rows);
    const QString name = profile.value(QLatin1String("displayName")).toString();
    const QString username = profile.value(QLatin1String("username")).toString();
    auto *me = new Row(QString(), name.isEmpty() ? username : name,
        username.isEmpty() ? QString() : QStringLiteral("@") + username, account, false, false);
    me->avatar = true;
    me->avatarUrl = profile.value(QLatin1String("avatarUrl")).toString();
    me->avatarName = me->title;
    me->avatarKey = profile.value(QLatin1String("id")).toString();
    if (!settings::vipUntil(profile).isEmpty()) {
        const QString ring = profile.value(QLatin1String("vipRingColors")).toString();
        me->ring = ring.isEmpty() ? QStringLiteral("default") : ring;
    }
    me->setPassive();
    rows->addWidget(me);
    column->addWidget(account);

    QFrame *pages = settings::cardFrame(inner, rows);
    auto *notifications = new Row(QStringLiteral("unmute"), QStringLiteral("Уведомления"), QString(), pages);
    notifications->onClick = [this] { openPage(2); };
    rows->addWidget(notifications);
    column->addWidget(pages);
    column->addStretch(1);

    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("page"));
    auto *frame = new QVBoxLayout(page);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->addWidget(settings::scrolled(inner));
    return page;
}
