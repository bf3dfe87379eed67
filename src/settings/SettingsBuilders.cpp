/*
 * Builds the widgets the settings pages are put together from: cards, captions, hints, switch
 * rows, choice menus, message boxes, and a gallery header with an account card over its lower
 * edge. cardFrame hands back a frame together with the layout to fill, and clearLayout empties
 * such a layout again. pickFrom and showBox run nested event loops, during which their parent may
 * be destroyed, so both hold their popup in a QPointer and check it afterwards.
 */
#include "settings/SettingsKit.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

#include "look/ScrollThumb.h"
#include "look/Switch.h"

namespace settings {

namespace {

constexpr int kGalleryMin = 300;
constexpr int kGalleryMax = 560;
constexpr int kCardOverlap = 24;
constexpr int kMenuMinWidth = 200;

QLabel *label(const QString &text, QWidget *parent, const char *name, bool wrap)
{
    auto *l = new QLabel(text, parent);
    // Names, bios and server texts reach these labels: never rich text.
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(wrap);
    if (name)
        l->setObjectName(QLatin1String(name));
    return l;
}

} // namespace

// The layout comes back through the reference, so callers pass a null pointer and fill it
// afterwards. The frame owns it, which lets later code get back to the card through
// layout->parentWidget().
QFrame *cardFrame(QWidget *parent, QVBoxLayout *&layout)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("card"));
    layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 6, 0, 6);
    layout->setSpacing(0);
    return frame;
}

QLabel *caps(const QString &text, QWidget *parent) { return label(text.toUpper(), parent, "caps", false); }

QLabel *hint(const QString &text, QWidget *parent) { return label(text, parent, "muted", true); }

QLabel *paragraph(const QString &text, QWidget *parent)
{
    QLabel *l = label(text, parent, nullptr, true);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

// The area takes ownership of the widget but has no parent itself, so the caller must place it
// somewhere. Content follows the viewport's width and scrolls vertically.
QScrollArea *scrolled(QWidget *widget)
{
    auto *area = new QScrollArea;
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->viewport()->setAutoFillBackground(false);
    widget->setAutoFillBackground(false);
    ScrollThumb::attach(area);
    area->setWidget(widget);
    return area;
}

QWidget *toggleRow(QWidget *parent, const QString &title, const QString &subtitle, bool checked,
    std::function<void(bool)> changed)
{
    auto *row = new QWidget(parent);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(16, 8, 14, 8);
    auto *column = new QVBoxLayout;
    column->setSpacing(1);
    column->addWidget(label(title, row, nullptr, false));
    if (!subtitle.isEmpty())
        column->addWidget(hint(subtitle, row));
    line->addLayout(column, 1);
    auto *toggle = new Switch(row);
    {
        // A page opens with its switches where they stand, without a slide.
        const QSignalBlocker still(toggle);
        toggle->setChecked(checked);
    }
    QObject::connect(toggle, &QAbstractButton::toggled, row, [changed = std::move(changed)](bool on) {
        if (changed)
            changed(on);
    });
    line->addWidget(toggle, 0, Qt::AlignVCenter);
    return row;
}

void pickFrom(Row *row, const QList<QPair<QString, QVariant>> &choices, const QVariant &current,
    std::function<void(const QVariant &, const QString &)> chosen)
{
    if (!row)
        return;
    QPointer<QMenu> menu = new QMenu(row);
    menu->setMinimumWidth(kMenuMinWidth);
    for (const auto &[text, value] : choices) {
        QAction *action = menu->addAction(text);
        action->setCheckable(true);
        action->setChecked(value == current);
        action->setData(value);
    }
    // The menu opens just under the row, near its right end: in a row 400 wide it starts at x =
    // 180, and at its minimum width of 200 ends at 380.
    const QPoint at = row->mapToGlobal(QPoint(row->width() - 220, row->height() + 4));
    // The loop may outlive the row (its page popped meanwhile): the choice is
    // read from the action before anything else, and the menu goes with the
    // row when the row went first.
    QAction *picked = menu->exec(at);
    // A destroyed menu took its actions with it, so picked must not be touched here.
    if (!menu)
        return;
    QVariant value;
    QString text;
    if (picked) {
        value = picked->data();
        text = picked->text();
    }
    menu->deleteLater();
    // A dismissed menu leaves picked null and reports nothing. The callback gets copies, so it may
    // even remove the row.
    if (picked && chosen)
        chosen(value, text);
}

int showBox(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
    QMessageBox::StandardButtons buttons, QMessageBox::StandardButton fallback)
{
    QPointer<QMessageBox> box = new QMessageBox(icon, title, text, buttons, parent);
    box->setTextFormat(Qt::PlainText);
    box->setDefaultButton(fallback);
    const int answer = box->exec();
    // The parent went away during the loop and deleted the box; the caller gets the fallback
    // button as the answer.
    if (!box)
        return fallback;
    delete box;
    return answer;
}

// Nested layouts are emptied first, then deleted as items. Widgets are deleted at once, so this
// must not run from a handler of a widget inside the layout.
void clearLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QLayout *inner = item->layout())
            clearLayout(inner);
        delete item->widget();
        delete item;
    }
}

Hero::Hero(QWidget *page, QWidget *gallery, QFrame *accountCard)
    : QWidget(page)
    , banner(gallery)
    , card(accountCard)
{
    banner->setParent(this);
    card->setParent(this);
    card->raise();
}

// 85% of the width, kept within 300 to 560: a width of 400 gives 340, 300 gives 300 instead of
// 255, and 700 gives 560 instead of 595.
int Hero::galleryHeight(int w) { return std::clamp(85 * w / 100, kGalleryMin, kGalleryMax); }

void Hero::resizeEvent(QResizeEvent *event)
{
    const int w = event->size().width();
    const int g = galleryHeight(w);
    banner->setGeometry(0, 0, w, g);
    const int c = card->sizeHint().height();
    card->setGeometry(12, g - kCardOverlap, w - 24, c);
    // With w = 400 and a card 200 high, the card starts at 316 and the total is 516. The current
    // height plays no part, so the resize this triggers arrives at the same value and settles.
    setFixedHeight(g - kCardOverlap + c);
}

} // namespace settings
