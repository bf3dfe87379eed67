// The frame of the management dialog: the navigation table, the page shell,
// the status line and the style sheet. The pages live in their own files.

#include "manage/ManageChatDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "core/Api.h"
#include "core/Store.h"
#include "look/Icons.h"
#include "look/Paint.h"
#include "look/ScrollThumb.h"
#include "look/Theme.h"
#include "look/WindowFrame.h"
#include "media/Images.h"
#include "manage/ManageChatDialogKit.h"
#include "model/Models.h"

namespace {

// Builds the management dialog and supplies helpers for paths, styled labels, person rows and
// button bars. The constructor walks a table of rows, and for each one the user may see it calls
// the page's builder, then appends a navigation item and the page in the same pass. The row number
// is therefore also the page's index in the stack, and selecting a row switches the page directly.
// Changes report through outcome(), which ends either in done() or in an error text; both write to
// the one status label, so the later text replaces the earlier.
constexpr int kStatusMs = 3000;
constexpr int kSnapshotMs = 3000;

} // namespace

namespace manage {

// The id goes through Api::seg; the tail is appended as it stands, so it must bring its own
// leading slash.
QString chatPath(const QString &chatId, const QString &tail)
{
    return QStringLiteral("/chats/") + Api::seg(chatId) + tail;
}

// Returns a copy, which stays usable whatever the store does later. An unknown id gives a default
// Chat instead of a null pointer, so callers need no check.
Chat chatNow(const QString &chatId)
{
    const Chat *c = Store::get()->chat(chatId);
    return c ? *c : Chat();
}

QString sheet()
{
    const Theme *t = Theme::get();
    // The numbers follow the order of the arguments below: %1 background, %2 text, %3 muted, %4
    // input, %5 accent, %6 panel, %7 danger, %8 hover, %9 selection. A colour added in the middle
    // shifts all the later ones. The selection is written as HexArgb because plain name() would
    // drop its alpha. The #names match the object names set on the widgets.
    return QStringLiteral(
        "QDialog, #page, #body { background: %1; }"
        "QLabel { color: %2; font-size: 14px; }"
        "QLabel#title { font-size: 18px; font-weight: 700; }"
        "QLabel#heading { color: %3; font-size: 12px; font-weight: 600; padding-top: 8px; }"
        "QLabel#muted { color: %3; font-size: 12px; }"
        "QLabel#status { color: %3; font-size: 13px; }"
        "QLineEdit, QPlainTextEdit, QComboBox { background: %4; color: %2; border: none; border-radius: 10px; "
        "padding: 8px 12px; font-size: 14px; }"
        "QRadioButton, QCheckBox { color: %2; font-size: 14px; spacing: 10px; padding: 3px 0; }"
        "QPushButton { border: none; border-radius: 10px; padding: 9px 16px; font-size: 14px; font-weight: 600; "
        "background: %6; color: %5; }"
        "QPushButton:hover { background: %8; }"
        "QPushButton#primary { background: %5; color: white; }"
        "QPushButton#danger { background: transparent; color: %7; }"
        "QPushButton#danger:hover { background: %8; }"
        "QPushButton#small { padding: 5px 10px; font-size: 13px; }"
        "QFrame#row { background: %6; border-radius: 12px; }"
        "QListWidget#nav { background: %6; border: none; padding: 8px; font-size: 14px; color: %2; outline: none; "
        "selection-background-color: %9; selection-color: %5; }"
        "QListWidget#nav::item { padding: 9px 10px; border-radius: 10px; }"
        "QListWidget#nav::item:selected, QListWidget#nav::item:selected:active, "
        "QListWidget#nav::item:selected:!active { background: %9; color: %5; }"
        "QComboBox::drop-down { border: none; width: 26px; }"
        "QListWidget#nav::item:hover:!selected { background: %8; }"
        "QListWidget { background: %4; border: none; border-radius: 10px; color: %2; font-size: 14px; }")
        .arg(t->background.name(), t->text.name(), t->muted.name(), t->input.name(), t->accent.name(),
            t->panel.name(), t->danger.name(), t->panelHover.name(), t->selection.name(QColor::HexArgb));
}

QWidget *hint(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("muted"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

QWidget *heading(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text.toUpper(), parent);
    label->setObjectName(QStringLiteral("heading"));
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Paints at twice the asked size and marks the pixmap as 2x: size 36 gives 72 by 72 pixels that
// still take up 36 by 36 in a layout.
QPixmap round(const QString &url, const QString &name, const QString &key, int size)
{
    QPixmap pm(2 * size, 2 * size);
    pm.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixmap is changed and returned.
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        paint::avatar(p, QRectF(0, 0, 2 * size, 2 * size), url, name, key, QString());
    }
    // Set after painting: with the ratio already at 2 the painter would count in logical units,
    // and the 72-wide rectangle would run past a 36-wide canvas.
    pm.setDevicePixelRatio(2);
    return pm;
}

// Cancel is already wired to reject(); the returned primary button is not connected to anything,
// so the caller does that. The label is written through status without a check, so the pointer
// must not be null.
QPushButton *buttonRow(QDialog *dialog, QVBoxLayout *box, const QString &primary, QLabel **status)
{
    auto *bottom = new QHBoxLayout;
    *status = new QLabel(dialog);
    (*status)->setObjectName(QStringLiteral("status"));
    (*status)->setTextFormat(Qt::PlainText);
    (*status)->setWordWrap(true);
    bottom->addWidget(*status, 1);
    auto *cancel = new QPushButton(QStringLiteral("Отмена"), dialog);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    bottom->addWidget(cancel);
    auto *button = new QPushButton(primary, dialog);
    button->setObjectName(QStringLiteral("primary"));
    bottom->addWidget(button);
    box->addLayout(bottom);
    return button;
}

// The rows get a holder widget of their own, so clearRows() can empty the returned layout without
// touching the rest of the page.
QVBoxLayout *rowList(QVBoxLayout *page)
{
    auto *holder = new QWidget(page->parentWidget());
    auto *list = new QVBoxLayout(holder);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(6);
    page->addWidget(holder);
    return list;
}

// Rows must be added to the list as widgets: those inside a nested layout would not be found here.
// An empty list is fine, as takeAt(0) then returns null at once.
void clearRows(QVBoxLayout *list)
{
    while (QLayoutItem *item = list->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // Deletion waits for the event loop, because the click that led here may come from a
            // button inside the row. Until then the row is still a child of the holder, so it is
            // hidden to keep it from showing among the new rows.
            w->hide();
            w->deleteLater();
        }
        // takeAt() passes ownership of the layout item, which is separate from its widget.
        delete item;
    }
}

// Hands the row's own layout out through buttons, which must not be null. What the caller adds
// there lands at the right edge, since the text column takes the spare width.
QFrame *personRow(const Person &p, const QString &line, QWidget *parent, QHBoxLayout **buttons)
{
    constexpr int kAvatarPx = 36;
    auto *row = new QFrame(parent);
    row->setObjectName(QStringLiteral("row"));
    auto *box = new QHBoxLayout(row);
    box->setContentsMargins(12, 8, 10, 8);
    auto *face = new QLabel(row);
    face->setFixedSize(kAvatarPx, kAvatarPx);
    // Captures copies of the fields, not the person: the lambda runs again long after the
    // reference may have ended.
    auto draw = [face, url = p.avatarUrl, name = p.displayName, id = p.id] {
        face->setPixmap(round(url, name, id, kAvatarPx));
    };
    draw();
    if (!p.avatarUrl.isEmpty()) {
        // The label is the connection's context, so deleting the row also ends the redraws.
        QObject::connect(Images::get(), &Images::ready, face, draw);
    }
    box->addWidget(face);
    box->addSpacing(8);
    auto *text = new QVBoxLayout;
    text->setSpacing(0);
    auto *name = new QLabel(p.displayName, row);
    name->setTextFormat(Qt::PlainText);
    name->setWordWrap(true);
    text->addWidget(name);
    text->addWidget(hint(line, row));
    box->addLayout(text, 1);
    *buttons = box;
    return row;
}

} // namespace manage

using namespace manage;

ManageChatDialog::ManageChatDialog(QWidget *parent, const QString &id)
    : QDialog(parent)
    , chatId(id)
{
    const Chat c = chatNow(chatId);
    const bool channel = c.isChannel();
    setWindowTitle(channel ? QStringLiteral("Управление каналом") : QStringLiteral("Управление группой"));
    frame::fitToWindow(this, parent, 0.5, 0.75, QSize(640, 480), QSize(980, 820));

    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    nav = new QListWidget(this);
    nav->setObjectName(QStringLiteral("nav"));
    nav->setFixedWidth(220);
    nav->setIconSize(QSize(20, 20));
    nav->setFocusPolicy(Qt::NoFocus);
    outer->addWidget(nav);
    auto *right = new QVBoxLayout;
    right->setContentsMargins(0, 0, 0, 0);
    stack = new QStackedWidget(this);
    right->addWidget(stack, 1);
    status = new QLabel(this);
    status->setObjectName(QStringLiteral("status"));
    status->setTextFormat(Qt::PlainText); // server errors land here
    status->setWordWrap(true);
    status->setContentsMargins(28, 0, 28, 12);
    right->addWidget(status);
    outer->addLayout(right, 1);

    struct Row {
        QString text;
        const char *icon;
        QWidget *(ManageChatDialog::*build)();
        bool present;
    };
    const bool info = c.can(kRightInfo);
    // Rows that are not present are skipped, so positions depend on the rights. With the info and
    // ban rights in a channel, the rows are details, type, settings and bans, which puts bans at
    // 3.
    const Row rows[] = {
        {QStringLiteral("Сведения"), "edit", &ManageChatDialog::infoPage, info},
        {channel ? QStringLiteral("Тип канала") : QStringLiteral("Тип группы"), "link", &ManageChatDialog::typePage,
            info},
        {QStringLiteral("Настройки"), "settings", &ManageChatDialog::settingsPage, info},
        {QStringLiteral("Права участников"), "person", &ManageChatDialog::membersPage, info && !channel},
        {QStringLiteral("Темы"), "group", &ManageChatDialog::topicsPage, info && !channel && c.hasTopics},
        {QStringLiteral("Администраторы"), "check", &ManageChatDialog::adminsPage, c.can(kRightAdmins)},
        {QStringLiteral("Чёрный список"), "delete", &ManageChatDialog::bansPage, c.can(kRightBan)},
    };
    const QColor iconColor = Theme::get()->secondaryText;
    for (const Row &row : rows) {
        if (!row.present)
            continue;
        // The builder runs as a member call on this half-built dialog, so nav, stack and status
        // have to exist before the loop.
        QWidget *built = (this->*row.build)();
        // Constructing the item with nav as its parent also appends it.
        new QListWidgetItem(icons::icon(QLatin1String(row.icon), iconColor, QColor()), row.text, nav);
        stack->addWidget(built);
    }
    // Without a single permitted row, an empty page and one item stand in, so row 0 below exists
    // in every case.
    if (nav->count() == 0) {
        stack->addWidget(page(QStringLiteral("Управление"), nullptr));
        new QListWidgetItem(QStringLiteral("Нет прав"), nav);
    }
    // Connected before the first selection, so that row 0 goes through the same path as a later
    // click.
    connect(nav, &QListWidget::currentRowChanged, stack, &QStackedWidget::setCurrentIndex);
    nav->setCurrentRow(0);
    restyle();
}

ManageChatDialog::~ManageChatDialog() = default;

void ManageChatDialog::open(QWidget *parent, const QString &chatId)
{
    ManageChatDialog dialog(parent, chatId);
    dialog.exec();
}

void ManageChatDialog::snapshot(QWidget *parent, const QString &chatId, const QString &path, int row)
{
    auto *dialog = new ManageChatDialog(parent, chatId);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // A row out of range, such as -1, leaves the first row that the constructor selected.
    if (row >= 0 && row < dialog->nav->count())
        dialog->nav->setCurrentRow(row);
    dialog->show();
    // Bound to the dialog, so closing it early cancels the picture.
    QTimer::singleShot(kSnapshotMs, dialog, [dialog, path] {
        dialog->grab().save(path);
        dialog->close();
    });
}

void ManageChatDialog::done(const QString &text)
{
    status->setText(text);
    Store::get()->loadChats();
    // Clears the label only if it still holds this text. With "A" at 0 s and "B" at 2 s, the timer
    // of "A" finds "B" at 3 s and leaves it; "B" goes at 5 s. Errors set by outcome() have no
    // timer and stay until replaced.
    QTimer::singleShot(kStatusMs, status, [label = status, text] {
        if (label->text() == text)
            label->clear();
    });
}

// The area is returned without a parent; adding it to the stack gives it an owner.
QWidget *ManageChatDialog::page(const QString &title, QVBoxLayout **layout)
{
    auto *area = new QScrollArea;
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    ScrollThumb::attach(area);
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("page"));
    auto *box = new QVBoxLayout(body);
    box->setContentsMargins(28, 22, 28, 22);
    box->setSpacing(8);
    auto *label = new QLabel(title, body);
    label->setObjectName(QStringLiteral("title"));
    label->setTextFormat(Qt::PlainText);
    box->addWidget(label);
    box->addSpacing(6);
    if (layout)
        *layout = box;
    else
        box->addStretch(1);
    area->setWidget(body);
    return area;
}

std::function<void(const Reply &)> ManageChatDialog::outcome(const QString &ok)
{
    // The handler uses this directly and relies on guarded() to drop a reply that outlives the
    // dialog.
    return guarded(this, [this, ok](const Reply &r) {
        if (r.ok())
            done(ok);
        else
            status->setText(r.error());
    });
}

// Reads the theme's colours afresh; a sheet already applied does not follow a later change.
void ManageChatDialog::restyle() { setStyleSheet(sheet()); }

QJsonObject ManageChatDialog::Details::json() const
{
    // All three keys are sent even when empty, since the body replaces the whole chat.
    return QJsonObject{
        {QStringLiteral("name"), name},
        {QStringLiteral("description"), description},
        {QStringLiteral("avatarUrl"), avatarUrl},
    };
}

ManageChatDialog::Details ManageChatDialog::details(const Chat &built) const
{
    // Comes first because the store may lag behind until the reload ends: after a rename from "A"
    // to "B" it can still say "A", and sending that would undo the rename.
    if (saved)
        return *saved;
    if (const Chat *c = Store::get()->chat(chatId))
        return {c->name, c->description, c->avatarUrl};
    return {built.name, built.description, built.avatarUrl};
}

