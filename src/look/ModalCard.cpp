/*
 * Keeps an overlay stretched over its parent and derives the card's rectangle from the overlay's
 * own size. A parent resize arrives in eventFilter, whose setGeometry makes Qt call resizeEvent,
 * which places the card. Painting and the outside-click test both read that one rectangle, so they
 * agree on where the card ends.
 */
#include "look/ModalCard.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "look/Theme.h"

namespace {

constexpr int kMargin = 12; // dimmed margin kept on every side
constexpr int kRadius = 16;
constexpr int kMinHeight = 360;
constexpr int kMinWidth = 340;
constexpr int kMaxWidth = 620;
constexpr double kHeightShare = 0.88;

} // namespace

ModalCard::ModalCard(QWidget *parent, double widthRatio, bool noTopMargin)
    : QWidget(parent)
    , ratio(widthRatio)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);
    // Qt does not resize a child along with its parent outside a layout, so the parent's resizes
    // are watched.
    if (parent)
        parent->installEventFilter(this);
    card = new QFrame(this);
    body = new QVBoxLayout(card);
    body->setContentsMargins(0, noTopMargin ? 0 : 16, 0, 16);
    body->setSpacing(0);
    connect(Theme::get(), &Theme::changed, this, qOverload<>(&QWidget::update));
    if (parent)
        setGeometry(0, 0, parent->width(), parent->height());
}

bool ModalCard::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        QWidget *p = parentWidget();
        setGeometry(0, 0, p->width(), p->height());
    }
    // False lets the parent still handle its own resize.
    return false;
}

void ModalCard::resizeEvent(QResizeEvent *)
{
    const int W = width();
    const int H = height();
    int w = 0;
    int h = 0;
    if (fixedSize.width() >= 0 && fixedSize.height() >= 0) {
        h = std::min(fixedSize.height(), H - 2 * kMargin);
        w = std::min(fixedSize.width(), W - 2 * kMargin);
    } else {
        const int hMax = H - 2 * kMargin;
        // Capping the minimum keeps std::clamp's bounds in order when space is short: H = 300
        // gives hMax = hMin = 276, so h is 276, not 264.
        const int hMin = std::min(kMinHeight, hMax);
        h = std::clamp(int(std::lround(kHeightShare * H)), hMin, hMax);
        const int wMax = std::min(kMaxWidth, W - 2 * kMargin);
        const int wMin = std::min(kMinWidth, W - 2 * kMargin);
        // With ratio 0.5, W = 1000 gives 500, W = 600 is raised to 340 and W = 1400 is cut to 620.
        w = std::clamp(int(std::lround(ratio * W)), wMin, wMax);
    }
    card->setGeometry((W - w) / 2, (H - h) / 2, w, h);
}

void ModalCard::paintEvent(QPaintEvent *)
{
    const Theme *t = Theme::get();
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, t->background.lightness() < 128 ? 150 : 110));
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF c = card->geometry();
    // Six faint layers, each a little larger and moved down, pile up into a
    // shadow that is darkest at the card and heavier below it.
    p.setBrush(QColor(0, 0, 0, 10));
    // The radius grows with d, keeping each layer's corners concentric with the card's.
    for (int d = 12; d >= 2; d -= 2)
        p.drawRoundedRect(c.adjusted(-d, -d, d, d).translated(0, 3), kRadius + d, kRadius + d);
    p.setBrush(t->background);
    p.drawRoundedRect(c, kRadius, kRadius);
}

void ModalCard::mousePressEvent(QMouseEvent *event)
{
    // Accepted even inside the card, so the press does not travel on to the parent underneath.
    event->accept();
    if (!card->geometry().contains(event->position().toPoint()))
        close();
}

void ModalCard::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}
