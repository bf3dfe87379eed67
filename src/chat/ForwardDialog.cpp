#include "chat/ForwardDialog.h"

#include "core/Store.h"
#include "look/Paint.h"
#include "look/Theme.h"
#include "look/WindowFrame.h"
#include "media/Images.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <functional>

namespace {

// What a row keeps of its chat to draw the avatar when the row is painted.
constexpr int kUrlRole = Qt::UserRole + 1;
constexpr int kColorRole = Qt::UserRole + 2;

// Gives a row its avatar only when the row is painted: with thousands of
// chats, drawing every avatar as the list is filled held the dialog's first
// frame back, while only a screenful is ever seen at once.
class AvatarDelegate : public QStyledItemDelegate {
public:
    AvatarDelegate(QObject *parent, std::function<QIcon(const QModelIndex &)> icon)
        : QStyledItemDelegate(parent)
        , m_icon(std::move(icon))
    {
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        m_painting = true;
        QStyledItemDelegate::paint(painter, option, index);
        m_painting = false;
    }

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        // Sizes need the room of the avatar, not its picture.
        option->features |= QStyleOptionViewItem::HasDecoration;
        if (m_painting)
            option->icon = m_icon(index);
    }

private:
    std::function<QIcon(const QModelIndex &)> m_icon;
    mutable bool m_painting = false;
};

} // namespace

ForwardDialog::ForwardDialog(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Переслать"));
    frame::fitToWindow(this, parent, 0.28, 0.7, QSize(360, 460), QSize(520, 860));

    search = new QLineEdit(this);
    search->setObjectName(QStringLiteral("search"));
    search->setPlaceholderText(QStringLiteral("Кому переслать"));
    list = new QListWidget(this);
    list->setIconSize(QSize(36, 36));
    // Every row is as high as the first: the list need not measure them all.
    list->setUniformItemSizes(true);
    list->setItemDelegate(new AvatarDelegate(list, [this](const QModelIndex &index) {
        return avatarIcon(index.data(Qt::UserRole).toString(), index.data(kUrlRole).toString(),
            index.data(Qt::DisplayRole).toString(), index.data(kColorRole).toString());
    }));
    // A picture that came in is drawn by the rows in view at their next paint.
    connect(Images::get(), &Images::ready, list->viewport(), qOverload<>(&QWidget::update));
    captionEdit = new QLineEdit(this);
    captionEdit->setObjectName(QStringLiteral("caption"));
    captionEdit->setPlaceholderText(QStringLiteral("Добавить подпись…"));
    auto *send = new QPushButton(QStringLiteral("Переслать"), this);
    send->setObjectName(QStringLiteral("send"));
    send->setCursor(Qt::PointingHandCursor);
    // Return in a field must choose a row, never press a default button.
    send->setAutoDefault(false);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->addWidget(search);
    layout->addWidget(list, 1);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(captionEdit, 1);
    row->addWidget(send);
    layout->addLayout(row);

    const Theme *t = Theme::get();
    auto hex = [](const QColor &c) { return c.name(QColor::HexRgb); };
    setStyleSheet(QStringLiteral("QDialog { background: %1; }"
                                 "QLineEdit { background: %2; color: %3; border: none; border-radius: 17px; "
                                 "padding: 8px 14px; font-size: 14px; }"
                                 "QListWidget { background: %1; color: %3; border: none; font-size: 15px; outline: 0; }"
                                 "QListWidget::item { padding: 6px; border-radius: 10px; }"
                                 "QListWidget::item:selected, QListWidget::item:hover { background: %4; color: %3; }"
                                 "QPushButton#send { background: %5; color: %7; border: none; border-radius: 17px; "
                                 "padding: 8px 18px; font-size: 14px; font-weight: 600; }"
                                 "QPushButton#send:hover { background: %6; }")
                      .arg(hex(t->background), hex(t->input), hex(t->text), t->selection.name(QColor::HexArgb),
                          hex(t->accent), hex(t->accent.lighter(115)), hex(t->onAccent)));

    connect(search, &QLineEdit::textChanged, this, &ForwardDialog::fill);
    connect(send, &QPushButton::clicked, this, &ForwardDialog::choose);
    connect(captionEdit, &QLineEdit::returnPressed, this, &ForwardDialog::choose);
    connect(search, &QLineEdit::returnPressed, this, &ForwardDialog::choose);
    connect(list, &QListWidget::itemActivated, this, &ForwardDialog::chooseRow);

    fill(QString());
    search->setFocus(Qt::OtherFocusReason);
}

void ForwardDialog::fill(const QString &filter)
{
    list->clear();
    Store *store = Store::get();
    const QString me = store->me();
    const QString needle = filter.trimmed();
    const ChatVector chats = store->chats; // the store may change while rows are made
    for (const Chat &chat : chats) {
        const QString title = chat.title(me);
        if (!needle.isEmpty() && !title.contains(needle, Qt::CaseInsensitive))
            continue;
        auto *item = new QListWidgetItem(title);
        item->setData(Qt::UserRole, chat.id);
        item->setData(kUrlRole, chat.shownAvatar());
        item->setData(kColorRole, chat.isDirect() ? chat.peerId : chat.id);
        list->addItem(item);
    }
    if (list->count() > 0)
        list->setCurrentRow(0);
}

QString ForwardDialog::caption() const { return captionEdit->text().trimmed(); }

void ForwardDialog::choose() { chooseRow(list->currentItem()); }

void ForwardDialog::chooseRow(QListWidgetItem *item)
{
    if (!item)
        return;
    chosen = item->data(Qt::UserRole).toString();
    accept();
}

QIcon ForwardDialog::avatarIcon(const QString &chatId, const QString &url, const QString &title, const QString &colorKey)
{
    const QString key = chatId + QChar(u'\n') + url + QChar(u'\n') + title + QChar(u'\n') + colorKey;
    const auto kept = m_icons.constFind(key);
    if (kept != m_icons.constEnd())
        return *kept;
    QPixmap pixmap(72, 72);
    pixmap.fill(Qt::transparent);
    {
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        paint::avatar(p, QRectF(0, 0, 72, 72), url, title, colorKey, QString());
    }
    pixmap.setDevicePixelRatio(2);
    ++drawnIcons;
    QIcon icon(pixmap);
    // The current row shows its avatar as it is, not tinted as selected.
    icon.addPixmap(pixmap, QIcon::Selected);
    // Initials stand in while a picture loads: such a row is drawn again at
    // its next paint, so that the picture shows once it is in.
    if (url.isEmpty() || !Images::get()->image(url).isNull())
        m_icons.insert(key, icon);
    return icon;
}
