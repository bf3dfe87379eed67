// The topics page of the management dialog: the group's topics as the store
// holds them, with creating, renaming and deleting. The rows always follow
// the store; a request here only asks the store to load the topics again.

#include "manage/ManageChatDialog.h"

#include <QHBoxLayout>
#include <QInputDialog>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/Api.h"
#include "core/Store.h"
#include "look/Icons.h"
#include "look/Theme.h"
#include "manage/ManageChatDialogKit.h"
#include "model/Models.h"

using namespace manage;

namespace {

// The general topic carries the group's own id (or no parent): it is no
// topic of its own to rename or delete.
bool listed(const Chat &topic) { return !topic.parentChatId.isEmpty() && topic.parentChatId != topic.id; }

} // namespace

QWidget *ManageChatDialog::topicsPage()
{
    QVBoxLayout *box = nullptr;
    QWidget *shell = page(QStringLiteral("Темы"), &box);
    QWidget *body = box->parentWidget();

    topicList = rowList(box);

    auto *create = new QPushButton(
        icons::icon(QStringLiteral("edit"), Theme::get()->accent, QColor()), QStringLiteral("Новая тема"), body);
    box->addWidget(create, 0, Qt::AlignLeft);
    box->addStretch(1);

    connect(create, &QPushButton::clicked, this, [this] {
        QPointer<ManageChatDialog> self(this);
        bool ok = false;
        const QString name = QInputDialog::getText(this, QStringLiteral("Новая тема"), QStringLiteral("Название:"),
            QLineEdit::Normal, QString(), &ok)
                                 .trimmed();
        if (!self || !ok || name.isEmpty())
            return;
        // Cancelling the icon question leaves the topic without an icon.
        const QString icon = QInputDialog::getText(this, QStringLiteral("Новая тема"),
            QStringLiteral("Значок — смайлик (можно пропустить):"), QLineEdit::Normal, QString(), &ok)
                                 .trimmed();
        if (!self)
            return;
        Api::get()->authorized(QStringLiteral("POST"), chatPath(chatId, QStringLiteral("/topics")),
            QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("icon"), icon}},
            guarded(this, [this](const Reply &r) {
                if (!r.ok()) {
                    status->setText(r.error());
                    return;
                }
                status->setText(QStringLiteral("Тема создана"));
                Store::get()->loadTopics(chatId);
            }));
    });

    connect(Store::get(), &Store::topicsChanged, this, [this](const QString &groupId) {
        if (groupId == chatId)
            fillTopics();
    });
    Store::get()->loadTopics(chatId);
    fillTopics();
    return shell;
}

void ManageChatDialog::fillTopics()
{
    if (!topicList)
        return;
    clearRows(topicList);
    QWidget *holder = topicList->parentWidget();
    const QList<Chat> topics = Store::get()->topics.value(chatId);

    // After a rename or delete the service's state is shown again, also
    // when it refused.
    auto reloaded = [this](const Reply &r) {
        if (!r.ok())
            status->setText(r.error());
        Store::get()->loadTopics(chatId);
    };

    for (const Chat &topic : topics) {
        if (!listed(topic))
            continue;
        auto *row = new QFrame(holder);
        row->setObjectName(QStringLiteral("row"));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(14, 8, 10, 8);
        auto *label = new QLabel(
            (topic.topicIcon.isEmpty() ? QStringLiteral("#") : topic.topicIcon) + QStringLiteral("  ") + topic.name,
            row);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true); // a long name wraps instead of widening the page
        line->addWidget(label, 1);
        auto *rename = new QPushButton(QStringLiteral("Переименовать"), row);
        rename->setObjectName(QStringLiteral("small"));
        line->addWidget(rename);
        auto *remove = new QPushButton(QStringLiteral("Удалить"), row);
        remove->setObjectName(QStringLiteral("danger"));
        line->addWidget(remove);
        topicList->addWidget(row);

        // The questions are modal: a refill may take the row away meanwhile,
        // so each handler works from its own copies and checks the dialog
        // again when the question returns.
        const QString path = chatPath(chatId, QStringLiteral("/topics/") + Api::seg(topic.id));
        connect(rename, &QPushButton::clicked, this, [this, path, name = topic.name, reloaded] {
            QPointer<ManageChatDialog> self(this);
            bool ok = false;
            const QString typed =
                QInputDialog::getText(this, QStringLiteral("Тема"), QStringLiteral("Название:"), QLineEdit::Normal,
                    name, &ok)
                    .trimmed();
            if (!self || !ok || typed.isEmpty())
                return;
            Api::get()->authorized(QStringLiteral("PATCH"), path, QJsonObject{{QStringLiteral("name"), typed}},
                guarded(this, reloaded));
        });
        connect(remove, &QPushButton::clicked, this, [this, path, name = topic.name, reloaded] {
            QPointer<ManageChatDialog> self(this);
            // The name is outside text: plain text, never markup.
            QPointer<QMessageBox> ask = new QMessageBox(QMessageBox::Question, QStringLiteral("Удалить тему?"),
                QStringLiteral("Тема «%1» исчезнет вместе с перепиской.").arg(name),
                QMessageBox::Yes | QMessageBox::No, this);
            ask->setTextFormat(Qt::PlainText);
            const int answer = ask->exec();
            delete ask; // null when the dialog went, and the box with it
            if (!self || answer != QMessageBox::Yes)
                return;
            Api::get()->authorized(QStringLiteral("DELETE"), path, guarded(this, reloaded));
        });
    }
}
