/*
 * Paints a fixed three-message conversation in the current theme's look. layout() measures the
 * texts and returns the bubbles' rectangles; paintEvent() draws wallpaper, bubbles, texts and
 * times from them. The layout is computed anew on each paint and nothing is kept, so a changed
 * width or text size takes effect with the next repaint. Both take the same font from the theme,
 * which keeps measured and drawn widths in step.
 */
#include "settings/ChatSample.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

#include "look/Emoji.h"
#include "look/Theme.h"
#include "look/Wallpaper.h"

namespace settings {

namespace {

struct Sample {
    bool outgoing;
    const char *text;
    const char *time;
};

constexpr Sample kSamples[] = {
    {false, "Привет! Как тебе новая тема?", "21:40"},
    {true, "Отлично, всё как на телефоне 👍", "21:41"},
    {false, "Обои тоже поменялись 😊", "21:41"},
};

constexpr double kMaxShare = 0.78; // of the preview's width
constexpr double kSide = 14;       // bubble to the preview's edge
constexpr double kFirstTop = 18;
constexpr double kSpacing = 10;
constexpr double kRoom = 44 + 26;  // text padding and the time beside it
constexpr double kTextRoom = 58;   // what the time and padding leave the text

} // namespace

ChatSample::ChatSample(QWidget *parent)
    : QWidget(parent)
{
}

QList<ChatSample::Bubble> ChatSample::layout(double width)
{
    const Theme *t = Theme::get();
    const QFont font = t->font(t->textPx, 400);
    // One height serves all bubbles, as each holds a single line. With a font height of 20 it is
    // 38, and the tops fall at 18, 66 and 114.
    const double height = QFontMetricsF(font).height() + 18;
    QList<Bubble> out;
    double top = kFirstTop;
    for (const Sample &s : kSamples) {
        Bubble b;
        b.outgoing = s.outgoing;
        b.time = QString::fromUtf8(s.time);
        const QString text = QString::fromUtf8(s.text);
        // An uncapped bubble is 70 wider than its text while drawing holds back only 58, so the
        // text fits with 12 to spare. At width 400 the cap is 312, which leaves the text 254.
        const double w = std::min(emoji::lineWidth(font, text) + kRoom, kMaxShare * width);
        const double x = s.outgoing ? width - kSide - w : kSide;
        b.rect = QRectF(x, top, w, height);
        b.text = text;
        out.append(b);
        top += height + kSpacing;
    }
    return out;
}

void ChatSample::paintEvent(QPaintEvent *)
{
    const Theme *t = Theme::get();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 14, 14);
    // Set before the wallpaper is drawn, so that it too gets the rounded corners.
    p.setClipPath(clip);
    wallpaper::drawSample(p, QRectF(rect()), t->wallpaper);

    const QFont font = t->font(t->textPx, 400);
    const QFont timeFont = t->font(11, 400);
    for (const Bubble &b : layout(width())) {
        const QRectF &r = b.rect;
        p.setPen(Qt::NoPen);
        p.setBrush(b.outgoing ? t->bubbleOut : t->bubbleIn);
        p.drawRoundedRect(r, t->bubbleRadius, t->bubbleRadius);
        p.setFont(font);
        p.setPen(b.outgoing ? t->bubbleOutText : t->text);
        // The line is elided to what the rectangle leaves, drawn from its left.
        emoji::drawLine(p, QRectF(r.x() + 12, r.y(), r.width() - kTextRoom, r.height()), b.text,
            Qt::AlignLeft | Qt::AlignVCenter);
        QColor timeColour = b.outgoing ? t->bubbleOutText : t->muted;
        // Outgoing times share the text's colour and are set apart by transparency alone; incoming
        // ones use the muted colour.
        if (b.outgoing)
            timeColour.setAlpha(180);
        p.setFont(timeFont);
        p.setPen(timeColour);
        p.drawText(QRectF(r.x(), r.y(), r.width() - 10, r.height() - 6), Qt::AlignRight | Qt::AlignBottom, b.time);
    }
}

} // namespace settings
