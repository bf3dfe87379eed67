/*
 * Builds one form in two shapes, a group with a people picker or a channel with a description, and
 * turns it into a creation request. The constructor makes the shared widgets and lets one of two
 * builders add the rest; picker exists only in the group shape, so code used by both tests it or
 * the kind first. Candidates come from the store's chats and, through readFound, from search
 * replies. create() checks the form and sends the request, and the answer either closes the dialog
 * with createdId set or leaves it open for another try.
 */
#include "manage/NewChatDialog.h"

#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <optional>

#include "core/Store.h"
#include "look/Theme.h"
#include "look/WindowFrame.h"
#include "model/Models.h"

namespace {

constexpr int kNameMax = 64;

// The colours are read when the dialog is built, so a later theme change does not reach an open
// one. The #muted and #primary rules match the object names set in the constructor. The six values
// are filled in by one arg() call, in the order %1 to %6.
QString sheet()
{
    const Theme *t = Theme::get();
    return QStringLiteral(
        "QDialog { background: %1; }"
        "QLabel { color: %2; font-size: 14px; } QLabel#muted { color: %3; font-size: 13px; }"
        "QLineEdit, QPlainTextEdit { background: %4; color: %2; border: none; border-radius: 10px; "
        "padding: 9px 12px; font-size: 14px; }"
        "QListWidget { background: %1; color: %2; border: none; font-size: 14px; outline: 0; }"
        "QListWidget::item { padding: 5px; border-radius: 8px; } QListWidget::item:hover { background: %5; }"
        "QPushButton { border: none; border-radius: 10px; padding: 9px 18px; font-size: 14px; font-weight: 600; "
        "background: %5; color: %2; }"
        "QPushButton#primary { background: %6; color: white; }")
        .arg(t->background.name(), t->text.name(), t->muted.name(), t->input.name(), t->panel.name(), t->accent.name());
}

// A member of a search reply. Unlike the store's people, its keys are read
// one by one: an "id" that is not a string is no person.
std::optional<manage::Candidate> readFound(const QJsonValue &item, const QString &me)
{
    // A value that is not an object becomes an empty one, so it has no id and is turned down
    // below. Only a boolean true in isBot excludes; a missing or differently typed value does not.
    const QJsonObject o = item.toObject();
    const QJsonValue id = o.value(QStringLiteral("id"));
    if (!id.isString() || id.toString().isEmpty() || id.toString() == me
        || o.value(QStringLiteral("isBot")) == QJsonValue(true))
        return std::nullopt;
    auto text = [&o](const char *key) {
        const QJsonValue v = o.value(QLatin1String(key));
        return v.isString() ? v.toString() : QString();
    };
    // The name falls back to the username: an empty displayName with username "anna" gives the
    // name "anna".
    const QString display = text("displayName");
    return manage::Candidate{id.toString(), display.isEmpty() ? text("username") : display, text("username"),
        text("avatarUrl")};
}

} // namespace

NewChatDialog::NewChatDialog(Kind k, QWidget *parent)
    : QDialog(parent)
    , kind(k)
{
    // The status line is made first: the group's picker writes into it.
    status = new QLabel(this);
    status->setObjectName(QStringLiteral("muted"));
    status->setTextFormat(Qt::PlainText);
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(20, 18, 20, 18);
    box->setSpacing(8);
    nameEdit = new QLineEdit(this);
    nameEdit->setMaxLength(kNameMax);
    box->addWidget(nameEdit);
    // In the channel shape picker, searchEdit and list stay null.
    if (kind == Channel)
        buildChannel(box);
    else
        buildGroup(box);

    auto *bottom = new QHBoxLayout;
    // The stretch gives the status text all spare width and keeps the buttons at the right edge.
    bottom->addWidget(status, 1);
    auto *cancel = new QPushButton(QStringLiteral("Отмена"), this);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    bottom->addWidget(cancel);
    createButton = new QPushButton(QStringLiteral("Создать"), this);
    createButton->setObjectName(QStringLiteral("primary"));
    connect(createButton, &QPushButton::clicked, this, &NewChatDialog::create);
    bottom->addWidget(createButton);
    box->addLayout(bottom);

    // The first filling. Later ones follow a keystroke or a search reply, so without it the list
    // would open empty.
    if (picker)
        picker->fill();
    setStyleSheet(sheet());
    nameEdit->setFocus();
}

void NewChatDialog::buildGroup(QVBoxLayout *box)
{
    setWindowTitle(QStringLiteral("Новая группа"));
    frame::fitToWindow(this, parentWidget(), 0.3, 0.7, QSize(400, 520), QSize(560, 860));
    nameEdit->setPlaceholderText(QStringLiteral("Название группы"));
    searchEdit = new QLineEdit(this);
    searchEdit->setPlaceholderText(QStringLiteral("Кого добавить — имя или @имя"));
    box->addWidget(searchEdit);
    list = new QListWidget(this);
    list->setIconSize(QSize(manage::PeoplePicker::kFacePx, manage::PeoplePicker::kFacePx));
    box->addWidget(list, 1);

    const QString me = Store::get()->me();
    // The reader holds its own copy of the user's id. The picker is a child of the dialog and goes
    // with it.
    picker = new manage::PeoplePicker(searchEdit, list, status,
        [me](const QJsonValue &item) { return readFound(item, me); }, this);
    // A person met in several chats keeps the first chat's copy.
    for (const Chat &c : std::as_const(Store::get()->chats)) {
        for (const Person &p : c.members) {
            // The user and bots are left out here just as readFound leaves them out of replies, so
            // both sources offer the same sort of people.
            if (p.id == me || p.isBot || picker->candidates.contains(p.id))
                continue;
            picker->candidates.insert(p.id, {p.id, p.displayName, p.username, p.avatarUrl});
        }
    }
}

void NewChatDialog::buildChannel(QVBoxLayout *box)
{
    setWindowTitle(QStringLiteral("Новый канал"));
    frame::fitToWindow(this, parentWidget(), 0.3, 0.4, QSize(400, 340), QSize(560, 520));
    nameEdit->setPlaceholderText(QStringLiteral("Название канала"));
    descriptionEdit = new QPlainTextEdit(this);
    descriptionEdit->setPlaceholderText(QStringLiteral("Описание (необязательно)"));
    descriptionEdit->setFixedHeight(100);
    box->addWidget(descriptionEdit);
    auto *note = new QLabel(QStringLiteral("Подписчиков можно будет позвать ссылкой на канал."), this);
    note->setObjectName(QStringLiteral("muted"));
    note->setWordWrap(true);
    box->addWidget(note);
    box->addStretch(1);
}

void NewChatDialog::fill()
{
    if (picker)
        picker->fill();
}

void NewChatDialog::searchServer()
{
    if (picker)
        picker->searchServer();
}

void NewChatDialog::create()
{
    // A name of spaces only trims to nothing and is refused like an empty one.
    const QString name = nameEdit->text().trimmed();
    if (name.isEmpty()) {
        status->setText(QStringLiteral("Нужно название"));
        return;
    }
    // The kind is tested first because picker is null for a channel.
    if (kind == Group && picker->chosen.isEmpty()) {
        status->setText(QStringLiteral("Выберите хотя бы одного участника"));
        return;
    }
    // Stays disabled until the answer comes, so a second press cannot create a second chat.
    createButton->setEnabled(false);
    status->setText(QStringLiteral("Создаём…"));
    // The answer may come after the dialog closed (or went): then it is
    // nobody's any more.
    QPointer<NewChatDialog> self = this;
    auto done = [self](const QString &id) {
        // Two cases: the dialog object is gone, or it was closed but still exists because the
        // caller holds it. Without the visibility test a late answer would accept a cancelled
        // dialog.
        if (!self || !self->isVisible())
            return;
        self->createButton->setEnabled(true);
        // An empty id means the creation failed. The form keeps its contents and the button works
        // again.
        if (id.isEmpty()) {
            self->status->setText(QStringLiteral("Не получилось"));
            return;
        }
        // Must be set before accept(), which ends the caller's exec().
        self->createdId = id;
        self->accept();
    };
    // The ticked ids come from a QSet, so the order of members in the request is unspecified.
    if (kind == Channel)
        Store::get()->createChannel(name, descriptionEdit->toPlainText().trimmed(), done);
    else
        Store::get()->createGroup(name, QStringList(picker->chosen.begin(), picker->chosen.end()), done);
}
