// The devices page: the account's sign-in sessions as the service lists
// them, this device first, each other one with a button that ends it, and a
// button that ends every session but this one.

#include "settings/SettingsWindow.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "core/Api.h"
#include "core/Session.h"
#include "core/Store.h"
#include "look/PaintBadges.h"
#include "model/Models.h"
#include "settings/SettingsKit.h"

using settings::Row;

namespace {

QString deviceIcon(const QString &title)
{
    const QString t = title.toLower();
    if (t.contains(QLatin1String("android")) || t.contains(QLatin1String("iphone")))
        return QStringLiteral("phone");
    for (const char *browser : {"chrome", "edge", "firefox", "safari"}) {
        if (t.contains(QLatin1String(browser)))
            return QStringLiteral("link");
    }
    return QStringLiteral("settings");
}

// "в сети" or the time last used, then " · country · address" when the
// service named a place.
QString deviceSubtitle(const QJsonObject &s, bool current)
{
    QString status = QStringLiteral("в сети");
    if (!current) {
        QString time = str(s, "lastUsedAt");
        if (time.isEmpty())
            time = str(s, "createdAt");
        status = paint::shortTime(parseIso(time));
    }
    const QString place =
        (str(s, "country") + QStringLiteral(" · ") + str(s, "ipAddress")).trimmed();
    if (place.isEmpty() || place == QStringLiteral("·"))
        return status;
    return status + QStringLiteral(" · ") + place;
}

// Takes everything out of the list. The widgets leave at once and are
// deleted later: the answer that empties the list may come in while one of
// them is still handling an event.
void clearList(QVBoxLayout *list)
{
    while (QLayoutItem *item = list->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
}

// The answer to an end request: a failure is shown, and the list is loaded
// again either way, so it shows what the service holds now.
Api::Callback reloadAfter(SettingsWindow *card, QVBoxLayout *list)
{
    // The list lies inside the card: while it exists, so does the card.
    return guarded(list, [card, list](const Reply &r) {
        if (!r.ok())
            emit Store::get()->problem(r.error());
        card->loadDevices(list);
    });
}

} // namespace

QWidget *SettingsWindow::devicesPage()
{
    QVBoxLayout *body = nullptr;
    QWidget *page = subPage(QStringLiteral("Устройства"), body);
    QWidget *column = body->parentWidget();

    body->addWidget(settings::hint(QStringLiteral("Подключить ещё один компьютер: откройте Тарвело на нём и "
                                                  "отсканируйте QR-код телефоном — Профиль → Устройства → "
                                                  "Подключить устройство."),
        column));
    body->addSpacing(6);
    auto *list = new QVBoxLayout;
    list->setSpacing(6);
    body->addLayout(list);

    auto *endAll = new QPushButton(QStringLiteral("Завершить все другие сеансы"), column);
    endAll->setObjectName(QStringLiteral("danger"));
    endAll->setCursor(Qt::PointingHandCursor);
    body->addSpacing(6);
    body->addWidget(endAll, 0, Qt::AlignLeft);
    body->addStretch(1);

    connect(endAll, &QPushButton::clicked, endAll, [this, list = QPointer<QVBoxLayout>(list)] {
        // The question runs its own loop: what the request needs is taken
        // before it, and the list is checked after it.
        const QString token = Session::get()->refresh;
        QPointer<SettingsWindow> self(this);
        const auto answer = QMessageBox::question(this, QStringLiteral("Завершить другие сеансы?"),
            QStringLiteral("На всех других устройствах придётся войти заново."), QMessageBox::Yes | QMessageBox::No);
        if (!self || !list || answer != QMessageBox::Yes)
            return;
        Api::get()->authorized(QStringLiteral("DELETE"), QStringLiteral("/auth/sessions"),
            QJsonObject{{QStringLiteral("currentToken"), token}}, reloadAfter(this, list));
    });

    loadDevices(list);
    return page;
}

void SettingsWindow::loadDevices(QVBoxLayout *list)
{
    // The refresh token is how the service tells this client's session from
    // the others; the URL carrying it is never logged, shown or stored.
    const QString path = QStringLiteral("/auth/sessions?currentToken=")
        + QString::fromLatin1(QUrl::toPercentEncoding(Session::get()->refresh));
    Api::get()->authorized(QStringLiteral("GET"), path, guarded(list, [this, list](const Reply &r) {
        clearList(list);
        QWidget *column = list->parentWidget();
        if (!r.ok()) {
            list->addWidget(settings::hint(r.error(), column));
            return;
        }
        QList<QJsonObject> current;
        QList<QJsonObject> others;
        for (const QJsonValue &v : r.data().toArray()) {
            // An entry that is not an object names no session.
            if (!v.isObject())
                continue;
            const QJsonObject s = v.toObject();
            (s.value(QStringLiteral("isCurrent")).toBool(false) ? current : others).append(s);
        }

        const auto section = [this, list, column](const QString &caption, const QList<QJsonObject> &group,
                                 bool isCurrent) {
            if (group.isEmpty())
                return;
            list->addWidget(settings::caps(caption, column));
            QVBoxLayout *rows = nullptr;
            QFrame *card = settings::cardFrame(column, rows);
            for (const QJsonObject &s : group) {
                QString title = str(s, "deviceName");
                if (title.isEmpty())
                    title = QStringLiteral("Устройство");
                auto *holder = new QWidget(card);
                auto *line = new QHBoxLayout(holder);
                line->setContentsMargins(0, 0, 8, 0);
                auto *row = new Row(deviceIcon(title), title, deviceSubtitle(s, isCurrent), holder, false, false);
                row->setPassive();
                line->addWidget(row, 1);
                const QString id = str(s, "id");
                // Without an id there is nothing to name in the request; an
                // empty segment would address the whole collection.
                if (!isCurrent && !id.isEmpty()) {
                    auto *end = new QPushButton(QStringLiteral("Завершить"), holder);
                    end->setObjectName(QStringLiteral("end"));
                    end->setCursor(Qt::PointingHandCursor);
                    line->addWidget(end, 0, Qt::AlignVCenter);
                    connect(end, &QPushButton::clicked, end, [this, list, id] {
                        Api::get()->authorized(QStringLiteral("DELETE"),
                            QStringLiteral("/auth/sessions/") + Api::seg(id), reloadAfter(this, list));
                    });
                }
                rows->addWidget(holder);
            }
            list->addWidget(card);
            list->addSpacing(6);
        };
        section(QStringLiteral("Это устройство"), current, true);
        section(QStringLiteral("Другие устройства"), others, false);
        if (others.isEmpty())
            list->addWidget(settings::hint(QStringLiteral("Других активных сеансов нет."), column));
    }));
}
