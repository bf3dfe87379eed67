// The administrators page of the management dialog (the owner, the
// administrators, appointing and removing them) and the rights editor of one
// administrator.

#include "manage/ManageChatDialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QJsonObject>
#include <QLabel>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "core/Api.h"
#include "core/Store.h"
#include "look/Icons.h"
#include "look/Theme.h"
#include "look/WindowFrame.h"
#include "manage/ManageChatDialogKit.h"
#include "model/Models.h"

using namespace manage;

namespace {

// Shows who runs the chat and changes their roles and rights. The rows are built from the chat
// held by the Store, not from request replies, so a change becomes visible when the list is
// refilled after the Store has it: at once when the page opens, on chatsChanged, and shortly after
// an appointment. Appointing and removing send the same kind of role request, while the rights
// editor is a separate modal dialog that sends a bit mask. Code that waits on a modal dialog works
// on copies, because the Store and the rows may change meanwhile.
const QString kOwner = QStringLiteral("Owner");
const QString kAdmin = QStringLiteral("Admin");

// The refill after an appointment, for a chat list that has not caught up yet.
constexpr int kRefillMs = 800;

// Gives false for equal names, as a sort comparison must. Both users call stable_sort, so people
// with the same name stay in the order of the chat's member list.
bool byName(const Person &a, const Person &b) { return QString::localeAwareCompare(a.displayName, b.displayName) < 0; }

// The body of a role change of one member.
QJsonObject roleChange(const Person &p, const QString &role)
{
    return QJsonObject{{QStringLiteral("userId"), p.id}, {QStringLiteral("role"), role}};
}

} // namespace

QWidget *ManageChatDialog::adminsPage()
{
    QVBoxLayout *box = nullptr;
    QWidget *shell = page(QStringLiteral("Администраторы"), &box);
    QWidget *body = box->parentWidget();

    adminList = rowList(box);

    auto *appoint = new QPushButton(icons::icon(QStringLiteral("person"), Theme::get()->accent, QColor()),
        QStringLiteral("Назначить администратора"), body);
    box->addWidget(appoint, 0, Qt::AlignLeft);
    box->addStretch(1);

    connect(appoint, &QPushButton::clicked, this, [this] {
        // The chat is looked up at each press, so the choice reflects the members the Store holds
        // now and not those from when the page was built.
        const Chat *c = Store::get()->chat(chatId);
        if (!c)
            return;
        // These are copies of the members: the input dialog below runs its own event loop, in
        // which the Store may change its chats, and c is not used after it.
        QList<Person> candidates;
        for (const Person &p : c->members) {
            if (p.role != kOwner && p.role != kAdmin && !p.isBot)
                candidates.append(p);
        }
        std::stable_sort(candidates.begin(), candidates.end(), byName);
        // Runs parallel to candidates: label i is made from candidate i, for example "Анна
        // @anna", or just "Анна" without a username. Sort or filter candidates before this point,
        // never one of the two lists alone.
        QStringList labels;
        for (const Person &p : candidates) {
            labels.append(
                p.username.isEmpty() ? p.displayName : p.displayName + QStringLiteral("  @") + p.username);
        }
        if (labels.isEmpty()) {
            status->setText(QStringLiteral("Некого назначать — все участники уже администраторы"));
            return;
        }
        QPointer<ManageChatDialog> self(this);
        bool ok = false;
        const QString chosen = QInputDialog::getItem(this, QStringLiteral("Назначить администратора"),
            QStringLiteral("Кого:"), labels, 0, false, &ok);
        // self is tested first, because this dialog may have been destroyed while the question was
        // open; past this line the members are used again.
        if (!self || !ok)
            return;
        const qsizetype at = labels.indexOf(chosen);
        if (at < 0)
            return;
        Api::get()->authorized(QStringLiteral("PUT"),
            chatPath(chatId, QStringLiteral("/members/") + Api::seg(candidates.at(at).id) + QStringLiteral("/role")),
            roleChange(candidates.at(at), kAdmin), guarded(this, [this](const Reply &r) {
                if (!r.ok()) {
                    status->setText(r.error());
                    return;
                }
                done(QStringLiteral("Назначен(а)"));
                // With this as the context object, the pending refill is dropped if the dialog is
                // destroyed before the delay ends.
                QTimer::singleShot(kRefillMs, this, &ManageChatDialog::fillAdmins);
            }));
    });

    fillAdmins();
    connect(Store::get(), &Store::chatsChanged, this, &ManageChatDialog::fillAdmins);
    return shell;
}

void ManageChatDialog::fillAdmins()
{
    if (!adminList)
        return;
    // Emptied before the lookup, so a chat the Store no longer knows leaves an empty list and not
    // stale rows.
    clearRows(adminList);
    const Chat *found = Store::get()->chat(chatId);
    if (!found)
        return;
    // A copy, since the button handlers below outlive this call and a pointer into the Store could
    // not be kept in them.
    const Chat c = *found;
    QList<Person> people;
    for (const Person &p : c.members) {
        if (p.role == kOwner || p.role == kAdmin)
            people.append(p);
    }
    // The owner goes first and the rest follow by name: owner Яна with administrators Борис and
    // Анна gives Яна, Анна, Борис. Names are compared only when both or neither are owners, which
    // keeps the ordering consistent.
    std::stable_sort(people.begin(), people.end(), [](const Person &a, const Person &b) {
        const bool ownerA = a.role == kOwner;
        const bool ownerB = b.role == kOwner;
        if (ownerA != ownerB)
            return ownerA;
        return byName(a, b);
    });

    QWidget *holder = adminList->parentWidget();
    for (const Person &p : people) {
        const bool owner = p.role == kOwner;
        const QString line = !owner ? QStringLiteral("администратор")
            : c.isChannel()         ? QStringLiteral("владелец")
                                    : QStringLiteral("создатель");
        QHBoxLayout *buttons = nullptr;
        QFrame *row = personRow(p, line, holder, &buttons);
        adminList->addWidget(row);
        // The owner's row ends here without buttons, so neither the rights editor nor removal can
        // be started for the owner.
        if (owner)
            continue;
        auto *rights = new QPushButton(QStringLiteral("Права"), row);
        rights->setObjectName(QStringLiteral("small"));
        buttons->addWidget(rights);
        auto *remove = new QPushButton(QStringLiteral("Снять"), row);
        remove->setObjectName(QStringLiteral("danger"));
        buttons->addWidget(remove);
        // The editor is modal and the chat list may change under it: the
        // row may be refilled away meanwhile, so it works on copies only.
        connect(rights, &QPushButton::clicked, this, [this, c, p] { editAdmin(this, c, p); });
        // Removal is the appointment request with the role "Member" in place of "Admin"; the
        // person is captured by value because the row may be replaced.
        connect(remove, &QPushButton::clicked, this, [this, p] {
            Api::get()->authorized(QStringLiteral("PUT"),
                chatPath(chatId, QStringLiteral("/members/") + Api::seg(p.id) + QStringLiteral("/role")),
                roleChange(p, QStringLiteral("Member")), outcome(QStringLiteral("Снят(а) с администраторов")));
        });
    }
}

// Runs the editor until it is closed. chat and person are references, but they are read only
// before exec(); the save handler captures the path, the kept bits and the widgets, so a later
// change of the caller's objects cannot affect what is sent.
void ManageChatDialog::editAdmin(QWidget *parent, const Chat &chat, const Person &person)
{
    // On the heap and watched: should the parent go while the editor is up,
    // it takes the editor with it and nothing here touches it again.
    QPointer<QDialog> dialog = new QDialog(parent);
    dialog->setWindowTitle(QStringLiteral("Права администратора"));
    dialog->setStyleSheet(sheet());
    frame::fitToWindow(dialog, parent, 0.3, 0.5, QSize(420, 400), QSize(560, 600));

    auto *box = new QVBoxLayout(dialog);
    box->setContentsMargins(24, 20, 24, 20);
    auto *title = new QLabel(person.displayName, dialog);
    title->setObjectName(QStringLiteral("title"));
    title->setTextFormat(Qt::PlainText);
    box->addWidget(title);
    box->addWidget(hint(QStringLiteral("Что ещё можно этому администратору в «%1»:").arg(chat.name), dialog));

    const bool owner = chat.myRole == QLatin1String("Owner");
    QList<QPair<QCheckBox *, int>> boxes;
    for (const Flag &f : kAdminFlags) {
        auto *check = new QCheckBox(QString::fromUtf8(f.label), dialog);
        check->setChecked((person.adminPermissions & f.bit) != 0);
        // The owner may change every listed right, another user only the rights they hold. With
        // myAdminPermissions 65 (64 + 1) just the boxes for 1 and 64 are enabled. A disabled box
        // keeps its tick and still counts when saving, so a right the user cannot change is sent
        // back as it was.
        check->setEnabled(owner || (chat.myAdminPermissions & f.bit) != 0);
        box->addWidget(check);
        boxes.append({check, f.bit});
    }
    box->addStretch(1);

    QLabel *status = nullptr;
    QPushButton *save = buttonRow(dialog, box, QStringLiteral("Сохранить"), &status);

    QDialog *d = dialog;
    // Rights the editor has no box for stay as the service holds them.
    const int kept = person.adminPermissions & ~knownBits(kAdminFlags);
    const QString path =
        chatPath(chat.id, QStringLiteral("/members/") + Api::seg(person.id) + QStringLiteral("/permissions"));
    QObject::connect(save, &QPushButton::clicked, d, [d, boxes, kept, path, status] {
        // Starts from the bits without a box, then adds the ticked ones. The table covers 247, so
        // for adminPermissions 26 (16 + 8 + 2) kept is 8; clearing the box for 2 and leaving 16
        // ticked sends 8 + 16 = 24.
        int rights = kept;
        for (const auto &[check, bit] : boxes) {
            if (check->isChecked())
                rights |= bit;
        }
        Api::get()->authorized(QStringLiteral("PUT"), path,
            QJsonObject{{QStringLiteral("adminPermissions"), rights}}, guarded(d, [d, status](const Reply &r) {
                // A refusal leaves the editor open with its ticks, so the user can press the
                // button again; only success closes it, after asking the Store to reload the chats
                // with the new rights.
                if (!r.ok()) {
                    status->setText(r.error());
                    return;
                }
                Store::get()->loadChats();
                d->accept();
            }));
    });
    dialog->exec();
    // Closing only hides the dialog, so it is freed here. If the parent already destroyed it, the
    // watched pointer is null and the delete does nothing.
    delete dialog;
}
