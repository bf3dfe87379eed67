#include "settings/SettingsWindow.h"

#include <QJsonObject>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QUrl>

#include "core/Api.h"
#include "core/Store.h"
#include "look/FilePicker.h"

namespace {

// After a change of the photos, failed or not: the service's word is shown
// when it refused, and both the store's and the card's profile are asked
// again, so the gallery shows what the service holds.
void reloadAfter(const Reply &r, SettingsWindow *card)
{
    if (!r.ok())
        emit Store::get()->problem(r.error());
    Store::get()->loadMe();
    if (card)
        card->loadMe();
}

} // namespace

void SettingsWindow::makeMain(const QString &url)
{
    Api::get()->authorized(QStringLiteral("PUT"), QStringLiteral("/users/me"),
        QJsonObject{{QStringLiteral("avatarUrl"), url}},
        guarded(this, [this](const Reply &r) { reloadAfter(r, this); }));
}

void SettingsWindow::deletePhoto(const QString &url)
{
    QPointer<SettingsWindow> self(this);
    int answer = QMessageBox::No;
    {
        // Built by hand: the static helper always makes one button the
        // default, and Enter must not delete a photo.
        QMessageBox box(QMessageBox::Question, QStringLiteral("Удалить снимок?"),
            QStringLiteral("Снимок пропадёт из профиля."), QMessageBox::Yes | QMessageBox::No, this);
        box.setTextFormat(Qt::PlainText);
        for (QAbstractButton *b : box.buttons()) {
            if (auto *push = qobject_cast<QPushButton *>(b)) {
                push->setAutoDefault(false);
                push->setDefault(false);
            }
        }
        const Hold hold(this);
        answer = box.exec();
    }
    if (!self || answer != QMessageBox::Yes)
        return;
    // Every byte but the unreserved characters is encoded, so a photo URL
    // never adds a parameter or changes the path.
    const QString path = QStringLiteral("/users/me/avatars?url=") + QString::fromLatin1(QUrl::toPercentEncoding(url));
    Api::get()->authorized(
        QStringLiteral("DELETE"), path, guarded(this, [this](const Reply &r) { reloadAfter(r, this); }));
}

void SettingsWindow::pickAvatar()
{
    QPointer<SettingsWindow> self(this);
    QString file;
    {
        const Hold hold(this);
        file = dialogs::openFile(this, QStringLiteral("photo"), QStringLiteral("Снимок профиля"),
            QStringLiteral("Снимки (*.jpg *.jpeg *.png *.webp)"));
    }
    if (file.isEmpty())
        return;
    // The upload and the change of the profile go on when the card is closed
    // meanwhile: the photo is the user's choice, not the card's.
    Api::get()->upload(QStringLiteral("/files/upload"), file, QStringLiteral("file"), [self](const QString &url) {
        if (url.isEmpty()) {
            emit Store::get()->problem(QStringLiteral("Снимок не загрузился"));
            return;
        }
        Api::get()->authorized(QStringLiteral("PUT"), QStringLiteral("/users/me"),
            QJsonObject{{QStringLiteral("avatarUrl"), url}}, [self](const Reply &r) { reloadAfter(r, self); });
    });
}
