// A message to the team: typed in a dialog, sent with a line naming the
// program and the system, answered later in the product's own support chat.

#include "settings/SettingsWindow.h"

#include <QInputDialog>
#include <QJsonObject>
#include <QPointer>
#include <QSysInfo>

#include "BuildConfig.h"
#include "core/Api.h"
#include "settings/SettingsKit.h"

QString SettingsWindow::deviceInfo()
{
    return QStringLiteral("Тарвело (%1) %2 · %3")
        .arg(settings::systemName(), QStringLiteral(TARV_VERSION), QSysInfo::prettyProductName());
}

void SettingsWindow::feedback(const QString &topic)
{
    const QPointer<SettingsWindow> self(this);
    bool ok = false;
    QString text;
    {
        const Hold hold(this);
        text = QInputDialog::getMultiLineText(this, topic, QStringLiteral("Опишите, что случилось или чего не хватает:"),
            QString(), &ok);
    }
    if (!self || !ok)
        return;
    // Only the ends are trimmed: line breaks inside are the user's.
    const QString message = text.trimmed();
    if (message.isEmpty())
        return;
    Api::get()->authorized(QStringLiteral("POST"), QStringLiteral("/feedback"),
        QJsonObject{{QStringLiteral("message"), message}, {QStringLiteral("deviceInfo"), deviceInfo()}},
        guarded(this, [this](const Reply &r) {
            settings::showBox(this, QMessageBox::Information, QStringLiteral("Обращение"),
                r.ok() ? QStringLiteral("Отправлено. Спасибо — ответим в чате «Тарвело».") : r.error());
        }));
}
