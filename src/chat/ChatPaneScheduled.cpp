// The list of messages waiting on the service to be sent into the open chat:
// a menu under the header, one submenu per message with its moment and a
// preview, each offering to cancel it. The list is read afresh on every
// opening; cancelling does not refresh an open one.

#include "chat/ChatPane.h"

#include "chat/ChatHeader.h"
#include "core/Api.h"
#include "core/Store.h"
#include "look/Icons.h"
#include "look/Theme.h"
#include "model/Models.h"
#include "text/preview.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <QMenu>
#include <QPointer>
#include <QUrl>

void ChatPane::scheduledList()
{
    if (openChatId.isEmpty())
        return;
    Api::get()->authorized(QStringLiteral("GET"),
        QStringLiteral("/scheduled?chatId=") + QString::fromLatin1(QUrl::toPercentEncoding(openChatId)), QJsonObject(),
        guarded(this, [this](const Reply &reply) { showScheduled(reply); }));
}

QString ChatPane::scheduledTitle(const QJsonObject &item)
{
    const QString content = item.value(QStringLiteral("content")).toString();
    const QString preview = QString::fromStdString(tarv::message_preview(content.toStdString(), 40, true)).simplified();
    const QString sendAt = item.value(QStringLiteral("sendAt")).toString();
    QString when = QStringLiteral("когда будет в сети");
    if (!sendAt.isEmpty()) {
        when = QLocale(QLocale::Russian).toString(parseIso(sendAt).toLocalTime(), QStringLiteral("d MMM, HH:mm"));
    }
    return when + QStringLiteral(" — ") + preview;
}

void ChatPane::showScheduled(const Reply &reply)
{
    const QJsonArray items = reply.ok() ? reply.data().toArray() : QJsonArray();
    const Theme *t = Theme::get();
    QPointer<QMenu> menu = new QMenu(this);
    if (items.isEmpty()) {
        menu->addAction(reply.ok() ? QStringLiteral("Отложенных сообщений нет") : reply.error())->setEnabled(false);
        menu->addAction(QStringLiteral("Отложить — правой кнопкой по «Отправить»"))->setEnabled(false);
    }
    QHash<QAction *, QString> cancels;
    const QIcon alarm = icons::icon(QStringLiteral("alarm"), t->secondaryText);
    const QIcon cross = icons::icon(QStringLiteral("close"), t->danger);
    for (const QJsonValue &v : items) {
        const QJsonObject item = v.toObject();
        // An ampersand of the message is text, not a keyboard mnemonic.
        QString title = scheduledTitle(item);
        title.replace(QLatin1Char('&'), QLatin1String("&&"));
        QMenu *sub = menu->addMenu(alarm, title);
        cancels.insert(sub->addAction(cross, QStringLiteral("Отменить")), item.value(QStringLiteral("id")).toString());
    }
    QPointer<ChatPane> self(this);
    // A long preview makes the menu wider than the 320 px it is placed for:
    // it then moves left, so that it still ends at the window's right edge.
    menu->ensurePolished();
    const int left = header->width() - qMax(320, menu->sizeHint().width());
    QAction *picked = menu->exec(header->mapToGlobal(QPoint(qMax(0, left), header->height())));
    const QString id = picked ? cancels.value(picked) : QString();
    delete menu.data();
    if (self && !id.isEmpty())
        cancelScheduled(id);
}

void ChatPane::cancelScheduled(const QString &id)
{
    Api::get()->authorized(QStringLiteral("DELETE"), QStringLiteral("/scheduled/") + Api::seg(id), QJsonObject(),
        guarded(this, [](const Reply &reply) {
            Store *store = Store::get();
            emit store->problem(reply.ok() ? QStringLiteral("Отменено") : reply.error());
        }));
}
