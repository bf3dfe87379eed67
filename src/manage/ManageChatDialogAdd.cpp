// The add-members dialog: everyone from the chats the store holds who is not
// in this chat yet, widened by the service's people search, each ticked
// person added with a request of its own.

#include "manage/ManageChatDialog.h"

#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

#include "core/Api.h"
#include "core/Store.h"
#include "look/WindowFrame.h"
#include "manage/ManageChatDialogKit.h"
#include "manage/PeoplePicker.h"
#include "model/Models.h"

using namespace manage;

namespace {

// One press of "Добавить": the requests still running, the last refusal,
// and who was added.
struct Batch {
    qsizetype running = 0;
    QString error;
    QSet<QString> added;
};

} // namespace

void ManageChatDialog::addMembers(QWidget *parent, const QString &chatId)
{
    const Chat *found = Store::get()->chat(chatId);
    if (!found)
        return;
    const Chat chat = *found;
    const QString me = Store::get()->me();
    // Who may be offered: not the user, no bot, nobody in the chat already.
    auto offered = [chat, me](const Person &p) {
        return !p.id.isEmpty() && p.id != me && !p.isBot && !chat.members.contains(p.id);
    };
    using Candidate = manage::Candidate;
    auto candidate = [](const Person &p) { return Candidate{p.id, p.displayName, p.username, p.avatarUrl}; };

    QPointer<QDialog> dialog = new QDialog(parent);
    QDialog *d = dialog;
    d->setWindowTitle(chat.isChannel() ? QStringLiteral("Добавить подписчиков") : QStringLiteral("Добавить участников"));
    d->setStyleSheet(sheet());
    frame::fitToWindow(d, parent, 0.3, 0.7, QSize(400, 480), QSize(560, 860));

    auto *box = new QVBoxLayout(d);
    box->setContentsMargins(20, 18, 20, 18);
    auto *search = new QLineEdit(d);
    search->setPlaceholderText(QStringLiteral("Имя или @имя"));
    box->addWidget(search);
    auto *list = new QListWidget(d);
    list->setIconSize(QSize(PeoplePicker::kFacePx, PeoplePicker::kFacePx));
    box->addWidget(list, 1);
    QLabel *status = nullptr;
    QPushButton *add = buttonRow(d, box, QStringLiteral("Добавить"), &status);

    auto *picker = new PeoplePicker(search, list, status, [offered, candidate](const QJsonValue &item) {
        const Person p = Person::parse(item.toObject());
        return offered(p) ? std::optional<Candidate>(candidate(p)) : std::nullopt;
    }, d);
    // A person met in several chats: the later chat's copy wins.
    for (const Chat &c : std::as_const(Store::get()->chats)) {
        for (const Person &p : c.members) {
            if (offered(p))
                picker->candidates.insert(p.id, candidate(p));
        }
    }
    picker->fill();

    const QString path = chatPath(chat.id, QStringLiteral("/members"));
    QObject::connect(add, &QPushButton::clicked, d, [d, picker, add, status, path] {
        if (picker->chosen.isEmpty()) {
            status->setText(QStringLiteral("Никто не выбран"));
            return;
        }
        // One batch at a time: a second press before the last reply would
        // send the same people twice.
        add->setEnabled(false);
        const QSet<QString> ids = picker->chosen;
        auto batch = std::make_shared<Batch>();
        batch->running = ids.size();
        QPointer<QDialog> alive = d;
        for (const QString &id : ids) {
            Api::get()->authorized(QStringLiteral("POST"), path, QJsonObject{{QStringLiteral("userId"), id}},
                [batch, id, alive, picker, add, status](const Reply &r) {
                    if (r.ok())
                        batch->added.insert(id);
                    else
                        batch->error = r.error();
                    if (--batch->running > 0)
                        return;
                    Store::get()->loadChats();
                    if (!alive)
                        return;
                    add->setEnabled(true);
                    // Those added are done with: a second press sends only
                    // the people still to add.
                    picker->unchoose(batch->added);
                    if (!batch->error.isEmpty()) {
                        status->setText(batch->error);
                        return;
                    }
                    alive->accept();
                });
        }
    });
    d->exec();
    delete dialog;
}
