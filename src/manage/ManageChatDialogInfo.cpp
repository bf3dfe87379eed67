// The details page (name, description, photo, deleting the chat) and the
// type and link page (public or private, the permanent link, the invite
// link) of the management dialog.

#include "manage/ManageChatDialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <memory>

#include "core/Api.h"
#include "core/Store.h"
#include "look/FilePicker.h"
#include "look/Icons.h"
#include "look/Theme.h"
#include "manage/ManageChatDialogKit.h"
#include "media/Images.h"
#include "model/Models.h"

using namespace manage;

namespace {

// Edits the chat itself through two pages, each filled from a copy of the chat taken when it is
// built. On the details page nothing but deletion takes effect before saving: an uploaded photo
// only replaces avatarUrl, and the save button sends name, description and photo together. On the
// type page each control sends its own request: the public or private choice as soon as it
// changes, the permanent link on its button. The invite link is loaded from the service
// separately, and again after a reset. Results and errors mostly end up in the dialog's shared
// status line.
constexpr int kAvatarPx = 88;

} // namespace

QWidget *ManageChatDialog::infoPage()
{
    const Chat c = chatNow(chatId);
    const bool channel = c.isChannel();
    QVBoxLayout *box = nullptr;
    QWidget *shell = page(QStringLiteral("Сведения"), &box);
    QWidget *body = box->parentWidget();
    // Starts as the current photo and is replaced by a finished upload. Saving sends whatever it
    // holds, so a save without a new photo sends the old address back.
    avatarUrl = c.avatarUrl;

    auto *photoRow = new QHBoxLayout;
    avatar = new QLabel(body);
    avatar->setFixedSize(kAvatarPx, kAvatarPx);
    avatar->setPixmap(round(avatarUrl, c.name, c.id, kAvatarPx));
    photoRow->addWidget(avatar);
    photoRow->addSpacing(14);
    auto *change = new QPushButton(QStringLiteral("Сменить снимок"), body);
    photoRow->addWidget(change, 0, Qt::AlignVCenter);
    photoRow->addStretch(1);
    box->addLayout(photoRow);
    // Reads avatarUrl through this at each call, so it draws the newest photo, while the name and
    // id stay those from when the page was built.
    auto redraw = [this, name = c.name, id = c.id] { avatar->setPixmap(round(avatarUrl, name, id, kAvatarPx)); };
    // Runs on each ready signal without checking which image it was for. The label is the context
    // object, so the connection ends with it and the handler cannot touch a deleted label.
    connect(Images::get(), &Images::ready, avatar, redraw);

    box->addWidget(heading(QStringLiteral("Название"), body));
    nameEdit = new QLineEdit(c.name, body);
    nameEdit->setMaxLength(64);
    box->addWidget(nameEdit);
    box->addWidget(heading(QStringLiteral("Описание"), body));
    descriptionEdit = new QPlainTextEdit(body);
    descriptionEdit->setPlainText(c.description);
    descriptionEdit->setFixedHeight(110);
    descriptionEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff); // it wraps
    box->addWidget(descriptionEdit);

    auto *saveRow = new QHBoxLayout;
    saveRow->addStretch(1);
    auto *save = new QPushButton(QStringLiteral("Сохранить"), body);
    save->setObjectName(QStringLiteral("primary"));
    saveRow->addWidget(save);
    box->addLayout(saveRow);

    connect(change, &QPushButton::clicked, this, [this, redraw] {
        const QString file = dialogs::openFile(this, QStringLiteral("photo"), QStringLiteral("Снимок"),
            QStringLiteral("Снимки (*.jpg *.jpeg *.png *.webp)"));
        if (file.isEmpty())
            return;
        status->setText(QStringLiteral("Загружаем снимок…"));
        // Numbers the uploads: if the first takes 1 and a second takes 2, a late reply to the
        // first finds 1 != 2 and is dropped, whether it brings an address or a failure.
        const quint64 serial = ++m_upload;
        // An upload may finish after the dialog is gone, so the callback holds a watched pointer.
        // redraw carries a plain this inside and may be called only after the self check.
        Api::get()->upload(QStringLiteral("/files/upload"), file, QStringLiteral("file"),
            [self = QPointer<ManageChatDialog>(this), serial, redraw](const QString &url) {
            // Only the latest upload decides the photo.
            if (!self || serial != self->m_upload)
                return;
            // An empty address means the upload failed. avatarUrl is left as it was, so a later
            // save keeps the previous photo.
            if (url.isEmpty()) {
                self->status->setText(QStringLiteral("Снимок не загрузился"));
                return;
            }
            self->avatarUrl = url;
            redraw();
            self->status->setText(QStringLiteral("Снимок загружен — нажмите «Сохранить»"));
        });
    });

    connect(save, &QPushButton::clicked, this, [this] {
        // Trimmed before the test, so a name of spaces alone counts as empty and no request is
        // sent.
        const QString name = nameEdit->text().trimmed();
        if (name.isEmpty()) {
            status->setText(QStringLiteral("Нужно название"));
            return;
        }
        // A snapshot of the fields at the press. The user may go on typing while the request runs,
        // so on success saved receives what was actually sent, not what the fields hold by then; a
        // refusal leaves saved unchanged.
        const Details sent{name, descriptionEdit->toPlainText().trimmed(), avatarUrl};
        Api::get()->authorized(QStringLiteral("PUT"), chatPath(chatId), sent.json(), guarded(this, [this, sent](const Reply &r) {
            if (!r.ok()) {
                status->setText(r.error());
                return;
            }
            saved = sent;
            done(QStringLiteral("Сохранено"));
        }));
    });

    // The role is checked once, while the page is built; a role that changes while the dialog is
    // open does not add or remove this button.
    if (c.myRole == QLatin1String("Owner")) {
        box->addSpacing(20);
        auto *remove = new QPushButton(
            icons::icon(QStringLiteral("delete"), Theme::get()->danger, QColor()),
            channel ? QStringLiteral("Удалить канал") : QStringLiteral("Удалить группу"), body);
        remove->setObjectName(QStringLiteral("danger"));
        box->addWidget(remove, 0, Qt::AlignLeft);
        connect(remove, &QPushButton::clicked, this, [this, id = c.id, name = c.name, channel] {
            // The name is outside text: shown as plain text, never as markup.
            QMessageBox box(QMessageBox::Warning,
                channel ? QStringLiteral("Удалить канал?") : QStringLiteral("Удалить группу?"),
                QStringLiteral("«%1» исчезнет у всех вместе с перепиской. Вернуть будет нельзя.").arg(name),
                QMessageBox::Yes | QMessageBox::Cancel, this);
            box.setTextFormat(Qt::PlainText);
            // Enter then answers with Cancel, so deleting takes a deliberate choice of the other
            // button.
            box.setDefaultButton(QMessageBox::Cancel);
            QPointer<ManageChatDialog> self(this);
            const int answer = box.exec();
            if (!self || answer != QMessageBox::Yes)
                return;
            // Uses the id captured when the page was built. The dialog closes right after asking
            // the Store, without waiting for the result of the deletion.
            Store::get()->deleteChat(id);
            accept();
        });
    }
    box->addStretch(1);
    return shell;
}

QWidget *ManageChatDialog::typePage()
{
    const Chat c = chatNow(chatId);
    const bool channel = c.isChannel();
    QVBoxLayout *box = nullptr;
    QWidget *shell = page(channel ? QStringLiteral("Тип канала") : QStringLiteral("Тип группы"), &box);
    QWidget *body = box->parentWidget();

    auto *group = new QButtonGroup(body);
    auto *open = new QRadioButton(channel ? QStringLiteral("Публичный канал") : QStringLiteral("Публичная группа"), body);
    auto *closed = new QRadioButton(channel ? QStringLiteral("Закрытый канал") : QStringLiteral("Закрытая группа"), body);
    group->addButton(open);
    group->addButton(closed);
    (c.isPublic ? open : closed)->setChecked(true);
    box->addWidget(open);
    box->addWidget(hint(QStringLiteral("Найти можно в поиске, вступить — по ссылке, без приглашения."), body));
    box->addWidget(closed);
    box->addWidget(hint(QStringLiteral("Попасть можно только по приглашению."), body));
    // One handler serves both choices: the group is exclusive, so picking the closed button
    // unticks the open one and toggled arrives with on == false. It is connected after the initial
    // setChecked; connected earlier, opening the page on a public chat would itself send a
    // request.
    connect(open, &QRadioButton::toggled, this, [this, c](bool on) {
        // The flag joins the fields from details(c), because this request goes to the same chat
        // path as the save on the details page.
        QJsonObject payload = details(c).json();
        payload.insert(QStringLiteral("isPublic"), on);
        Api::get()->authorized(QStringLiteral("PUT"), chatPath(chatId), payload, outcome(QStringLiteral("Тип изменён")));
    });

    box->addWidget(heading(QStringLiteral("Постоянная ссылка"), body));
    auto *linkRow = new QHBoxLayout;
    const QString base = Api::base();
    const qsizetype slashes = base.indexOf(QLatin1String("//"));
    auto *prefix = new QLabel((slashes >= 0 ? base.mid(slashes + 2) : base) + QStringLiteral("/c/"), body);
    prefix->setObjectName(QStringLiteral("muted"));
    prefix->setTextFormat(Qt::PlainText);
    linkRow->addWidget(prefix);
    auto *link = new QLineEdit(c.publicLink, body);
    link->setMaxLength(32);
    link->setPlaceholderText(QStringLiteral("латиница, цифры и «_»"));
    linkRow->addWidget(link, 1);
    auto *saveLink = new QPushButton(QStringLiteral("Сохранить"), body);
    linkRow->addWidget(saveLink);
    box->addLayout(linkRow);
    // Only the last part of the link is sent, trimmed; the label before the field is display text
    // and not part of the value.
    connect(saveLink, &QPushButton::clicked, this, [this, link] {
        const QJsonObject payload{{QStringLiteral("link"), link->text().trimmed()}};
        Api::get()->authorized(
            QStringLiteral("PUT"), chatPath(chatId, QStringLiteral("/link")), payload, outcome(QStringLiteral("Ссылка сохранена")));
    });

    // Without the invite right the whole section is left out, and the invite link is not even
    // requested.
    if (c.can(kRightInvite)) {
        box->addWidget(heading(QStringLiteral("Ссылка-приглашение"), body));
        auto *invite = new QLineEdit(body);
        invite->setReadOnly(true);
        invite->setPlaceholderText(QStringLiteral("Загружаем…"));
        box->addWidget(invite);
        // Loads may overlap (the first one and the one after a reset): only
        // the latest fills the field.
        auto serial = std::make_shared<quint64>(0);
        // Copied into the reset handler, so the counter is shared by pointer: every copy and every
        // pending reply sees the same number, and it lives on after typePage returns.
        auto load = [this, invite, serial] {
            // If the first load takes 1 and the load after a reset takes 2, a late reply to the
            // first is ignored as 1 != 2, and the revoked link does not come back into the field.
            const quint64 mine = ++*serial;
            Api::get()->authorized(QStringLiteral("GET"), chatPath(chatId, QStringLiteral("/invite")),
                guarded(invite, [invite, serial, mine](const Reply &r) {
                if (mine != *serial)
                    return;
                const QJsonValue url = r.ok() ? r.data().toObject().value(QStringLiteral("url")) : QJsonValue();
                invite->setText(url.isString() ? url.toString() : QString());
            }));
        };
        load();
        auto *buttons = new QHBoxLayout;
        auto *copy = new QPushButton(QStringLiteral("Скопировать"), body);
        auto *reset = new QPushButton(QStringLiteral("Сбросить"), body);
        reset->setObjectName(QStringLiteral("danger"));
        reset->setToolTip(QStringLiteral("Старая ссылка перестанет работать"));
        buttons->addWidget(copy);
        buttons->addWidget(reset);
        buttons->addStretch(1);
        box->addLayout(buttons);
        connect(copy, &QPushButton::clicked, this, [this, invite] {
            QApplication::clipboard()->setText(invite->text(), QClipboard::Clipboard);
            status->setText(QStringLiteral("Скопировано"));
        });
        // The new link is requested only after the service has confirmed the deletion. Sent side
        // by side, the load could be answered first and bring the old link. On a refusal the field
        // keeps its current link.
        connect(reset, &QPushButton::clicked, this, [this, load] {
            Api::get()->authorized(QStringLiteral("DELETE"), chatPath(chatId, QStringLiteral("/invite")),
                guarded(this, [this, load](const Reply &r) {
                if (!r.ok()) {
                    status->setText(r.error());
                    return;
                }
                load();
                status->setText(QStringLiteral("Новая ссылка готова, старая больше не работает"));
            }));
        });
    }
    box->addStretch(1);
    return shell;
}
