/*
 * Builds the send menu over the window, places its parts and turns presses and keys into a send,
 * an effect choice or one of the caller's actions. All rectangles follow from the anchor, the
 * window size, the text, the selection and the expansion; they are worked out again before each
 * paint and each press, so a press is tested against the current state. Sending and row actions
 * copy what they need, close the menu and only then call out. The blur and glyph helpers stand
 * apart from the class and keep no state.
 */
#include "chat/SendMenu.h"

#include "look/Theme.h"
#include "stickers/SendEffects.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kColumns = 7;
// The painting code writes this 48 and the 4 px above the first row as plain numbers, so a change
// here must be made there too.
constexpr double kRowHeight = 48;
constexpr double kCellHeight = 44;

} // namespace

QImage blurred(QWidget *widget)
{
    if (!widget)
        return QImage();
    const QImage grab = widget->grab().toImage();
    if (grab.isNull())
        return QImage();
    // Down to a tenth and back up to a third: cheap, and soft enough.
    const auto scaled = [](const QImage &image, QSize size) {
        // A side under 5 pixels would round to 0 at a tenth and give a null image, hence the
        // minimum of 1.
        return image.scaled(size.expandedTo(QSize(1, 1)), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    };
    // A 1200 x 800 grab shrinks to 120 x 80 and grows back to 400 x 267; drawBackdrop stretches
    // that over the whole area.
    const QImage small = scaled(grab, QSize(qRound(grab.width() / 10.0), qRound(grab.height() / 10.0)));
    return scaled(small, QSize(qRound(grab.width() / 3.0), qRound(grab.height() / 3.0)));
}

void drawBackdrop(QPainter &painter, const QImage &image, const QRectF &rect)
{
    if (!image.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(rect, image);
    }
    // Black at 115 of 255, about 45 percent. Without a snapshot this is all that is drawn, over
    // whatever lies beneath.
    painter.fillRect(rect, QColor(0, 0, 0, 115));
}

void drawGlyph(QPainter &painter, const QString &key, const QPointF &centre, double side)
{
    const QImage image = sendfx::glyph(key);
    if (image.isNull())
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side), image);
}

SendMenu *SendMenu::open(QWidget *parent, const QRect &anchor, const QString &text, bool effects, bool vip,
    QList<Item> items)
{
    QWidget *window = parent->window();
    // The menu fills the window from its origin, so window coordinates serve as the menu's own
    // from here on.
    const QRect local(window->mapFromGlobal(anchor.topLeft()), anchor.size());
    auto *menu = new SendMenu(window, local, text, effects, vip, std::move(items));
    menu->show();
    menu->raise();
    menu->setFocus(Qt::OtherFocusReason);
    return menu;
}

SendMenu::SendMenu(QWidget *window, const QRect &anchor, const QString &text, bool effects, bool vip,
    QList<Item> items)
    : QWidget(window)
    , anchor(anchor)
    , text(text)
    , effects(effects)
    , vip(vip)
    , rows(std::move(items))
{
    // The snapshot is taken before the menu is shown, so it holds the window alone.
    backdrop = blurred(window);
    setGeometry(0, 0, window->width(), window->height());
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_DeleteOnClose);
}

SendMenu::~SendMenu() = default;

void SendMenu::close()
{
    hide();
    deleteLater();
}

// The order matters: the circle comes from the anchor, the bubble and rows hang on the circle, the
// panel sits on the bubble, and the cells and toggle lie in the panel.
void SendMenu::layoutAll()
{
    const double W = width(), H = height();
    const QFontMetricsF fm(Theme::get()->font(15, 400));
    const double L = std::min(520.0, 0.6 * W);
    const double lines = 8 * fm.lineSpacing();
    const QRectF box(0, 0, L - 24, lines);
    textFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
    QRectF measured = fm.boundingRect(box, textFlags, text);
    if (measured.width() > box.width()) {
        // A word longer than the line (a link) breaks where it must rather
        // than pushing the bubble off the window.
        textFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWrapAnywhere;
        measured = fm.boundingRect(box, textFlags, text);
    }
    const double tw = std::min(measured.width(), box.width()), th = measured.height();
    // Padding is 12 px a side and the narrowest bubble 64: text 30 wide gives 64, text 100 wide
    // gives 124, or 146 with the 22 px kept for the effect mark.
    const double bubbleW = (tw > 40 ? tw + 24 : 64) + (selected.isEmpty() ? 0 : 22);
    const double bubbleH = std::min(lines, th) + 18;

    const QFontMetricsF rowFm(Theme::get()->font(14, 400));
    double rowsW = 230;
    // The 72 is the 52 px before a painted row's text plus 20 px after it.
    for (const Item &item : std::as_const(rows))
        rowsW = std::max(rowsW, rowFm.horizontalAdvance(item.text) + 72);
    const double rowsH = rows.isEmpty() ? 0 : kRowHeight * rows.size() + 8;

    const int x1 = anchor.left(), y1 = anchor.top(), x2 = anchor.right(), y2 = anchor.bottom();
    int d = std::min(anchor.width(), anchor.height());
    if (d <= 32)
        d = 32;
    // Everything moves up by what the rows lack below. With H 800, the anchor's bottom at 780 and
    // two rows (104 high), 780 + 10 + 104 + 12 exceeds H by 106.
    const double overflow = std::max(0.0, y2 + 10 + rowsH + 12 - H);
    circleRect = QRectF((x1 + x2) / 2 - d / 2, (y1 + y2) / 2 - d / 2 - overflow, d, d);
    bubbleRect = QRectF(circleRect.left() - 8 - bubbleW, circleRect.bottom() - bubbleH, bubbleW, bubbleH);
    const double R = std::min(circleRect.right(), W - 8);
    rowsRect = rows.isEmpty() ? QRectF()
                              : QRectF(std::max(R - rowsW, 8.0), circleRect.bottom() + 10, rowsW, rowsH);

    // Emptied before the early return, so no old cells remain when effects are not offered.
    cells.clear();
    if (!effects) {
        panelRect = QRectF();
        toggleRect = QRectF();
        return;
    }
    const QList<sendfx::Effect> &all = sendfx::all();
    const int count = expanded ? int(all.size()) : std::min<int>(kColumns, int(all.size()));
    // The division must be in doubles or a part-filled last row is lost: 16 effects need 3 rows, 3
    // * 44 + 38 = 170. The collapsed 82 is one row by the same sum.
    const double panelH = expanded ? std::ceil(count / double(kColumns)) * kCellHeight + 38 : 82;
    // 368 is 8 + 7 * 44 + 52, the last part holding the toggle. A narrower window shares out the
    // rest: W 320 gives a panel of 304 and columns of about 34.9.
    const double panelW = W >= 385 ? 368 : W - 16;
    const double column = W >= 385 ? 44 : (panelW - 60) / kColumns;
    double top = bubbleRect.top() - 12 - panelH;
    // A panel pinned here may reach down over the bubble, which is painted later and tested first
    // for presses.
    if (top <= 8)
        top = 8;
    // Kept 8 px inside the window's left edge like the rows: on a narrow
    // window the circle need not reach W - 8.
    panelRect = QRectF(std::max(R - panelW, 8.0), top, panelW, panelH);
    for (int i = 0; i < count; ++i)
        cells.append({QRectF(panelRect.left() + 8 + (i % kColumns) * column,
                          panelRect.top() + 28 + (i / kColumns) * kCellHeight, column, kCellHeight),
            all.at(i).key});
    toggleRect = QRectF(panelRect.right() - 52, panelRect.top() + 28, 44, 44);
}

void SendMenu::sendNow()
{
    const QString key = selected;
    const auto send = onSend;
    close();
    if (send)
        send(key);
}

void SendMenu::mousePressEvent(QMouseEvent *event)
{
    layoutAll();
    const QPointF at = event->position();
    if (circleRect.contains(at) || bubbleRect.contains(at)) {
        sendNow();
        return;
    }
    // The toggle lies inside the panel, so it must be tested first. Absent parts are empty
    // rectangles, which contain no point.
    if (toggleRect.contains(at)) {
        expanded = !expanded;
        update();
        return;
    }
    if (panelRect.contains(at)) {
        for (const auto &cell : std::as_const(cells)) {
            if (cell.first.contains(at)) {
                clickEffect(cell.second);
                break;
            }
        }
        // A press between the cells is swallowed here rather than closing the menu.
        return;
    }
    if (rowsRect.contains(at)) {
        // The 4 px above the first row count as row 0. In the 4 px below the last, the index
        // equals the row count and is refused: with two rows, 102 px down gives 98 / 48, row 2.
        const int row = int((at.y() - rowsRect.top() - 4) / kRowHeight); // toward zero
        if (row >= 0 && row < rows.size()) {
            const std::function<void()> action = rows.at(row).action;
            close();
            if (action)
                action();
        }
        return;
    }
    close();
}

void SendMenu::clickEffect(const QString &key)
{
    const sendfx::Effect *effect = sendfx::of(key);
    if (!effect)
        return;
    // A refused effect leaves the earlier selection as it was.
    if (effect->vip && !vip) {
        vipNotice = QStringLiteral("Этот эффект доступен с VIP");
        update();
        return;
    }
    selected = selected == key ? QString() : key;
    update();
    if (selected.isEmpty())
        return;
    // key may refer into cells, which layoutAll rebuilds, so only selected is used from here on.
    // The press handler leaves its loop right after this call for the same reason.
    layoutAll(); // the bubble widens with the mark: play from where it is now
    sendfx::play(this, selected, mapToGlobal(bubbleRect.center().toPoint()));
}

void SendMenu::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        close();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        sendNow();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}
