// The ring sheet's painted body: the presets on the user's own avatar, the
// palette with the numbers of the picks, and the sample of the picked ring.

#include "settings/RingSheet.h"

#include <QMouseEvent>
#include <QPainter>

#include "core/Store.h"
#include "look/Paint.h"
#include "look/Theme.h"
#include "media/Images.h"

namespace settings {

namespace {

// Leaves room above the first row of presets for the caption, which takes the top 20 pixels.
constexpr double kPresetTop = 26;
constexpr double kPresetRow = 80;
constexpr double kPresetHeight = 72;
constexpr int kPresetColumns = 5;
constexpr int kPaletteColumns = 8;
constexpr double kSwatch = 36;
constexpr double kSwatchRow = 46;
// Widens the click area of a swatch to 44 pixels, still under the row step of 46, so the two
// palette rows do not compete for a click.
constexpr double kHitGrow = 4;
constexpr double kPickGrow = 3;

// Both forms mean that no ring of the user's own is set; paintPresets then marks the first preset.
bool isStandardRing(const QString &ring) { return ring.isEmpty() || ring == QLatin1String("default"); }

} // namespace

RingSheet::Canvas::Canvas(RingSheet *owner, QWidget *parent)
    : QWidget(parent)
    , sheet(owner)
{
    // Without tracking, moves arrive only while a button is held, and the hover plate would not
    // follow the pointer.
    setMouseTracking(true);
    // The sample area is 80 pixels high and starts at 324 with the present lists, which gives a
    // minimum of 404.
    setMinimumHeight(int(sampleTop()) + 80);
    connect(Images::get(), &Images::ready, this, qOverload<>(&QWidget::update));
    paint::repaintOnRingTicks(this);
}

RingSheet::Canvas::~Canvas() = default;

// Cells fill row by row. At w = 400 a cell is 80 wide, so preset 6 falls in column 1 of row 1, at
// x = 80 and y = 26 + 80 = 106. Painting and hit testing both use this, so they cannot drift
// apart.
QRectF RingSheet::Canvas::presetCell(int i, double w)
{
    const double cw = w / kPresetColumns;
    return QRectF((i % kPresetColumns) * cw, kPresetTop + kPresetRow * (i / kPresetColumns), cw, kPresetHeight);
}

double RingSheet::Canvas::paletteTop()
{
    // The division rounds up to whole rows: nine presets give (9 + 4) / 5 = 2, so the palette
    // starts at 2 * 80 + 60 = 220. The integer division must happen before the multiplication by
    // the row height.
    return kPresetRow * ((ringPresets().size() + kPresetColumns - 1) / kPresetColumns) + 60;
}

// Centres the swatch in its column. At w = 400 a column is 50 wide, so swatch 9 sits at x = 50 + 7
// = 57 and y = 220 + 46 = 266.
QRectF RingSheet::Canvas::paletteCircle(int j, double w)
{
    const double c8 = w / kPaletteColumns;
    return QRectF((j % kPaletteColumns) * c8 + (c8 - kSwatch) / 2, paletteTop() + kSwatchRow * (j / kPaletteColumns),
        kSwatch, kSwatch);
}

double RingSheet::Canvas::sampleTop()
{
    // Counts from the top of the last palette row: sixteen colours give 15 / 8 = 1, so 220 + 46 +
    // 58 = 324, which is 22 below the last swatches.
    return paletteTop() + kSwatchRow * ((ringPalette().size() - 1) / kPaletteColumns) + 58;
}

// The place of release decides, tested against the same rectangles that are painted. A release
// outside them does nothing.
void RingSheet::Canvas::mouseReleaseEvent(QMouseEvent *event)
{
    const QPointF at = event->position();
    const double w = width();
    const auto &presets = ringPresets();
    for (int i = 0; i < presets.size(); ++i) {
        if (presetCell(i, w).contains(at)) {
            sheet->finish(presets.at(i).second);
            // Leave at once: the opener's callback may have deleted the sheet, and this canvas
            // with it.
            return;
        }
    }
    const QStringList &palette = ringPalette();
    for (int j = 0; j < palette.size(); ++j) {
        // The test uses the square round the circle, so its corners count too.
        if (paletteCircle(j, w).adjusted(-kHitGrow, -kHitGrow, kHitGrow, kHitGrow).contains(at)) {
            sheet->toggle(palette.at(j));
            return;
        }
    }
}

void RingSheet::Canvas::mouseMoveEvent(QMouseEvent *event)
{
    pointer = event->position();
    update();
}

void RingSheet::Canvas::leaveEvent(QEvent *)
{
    // Lies outside every preset cell, since those start at x = 0 and y = 26, so the hover plate
    // disappears.
    pointer = QPointF(-1, -1);
    update();
}

void RingSheet::Canvas::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    paintPresets(p, w);
    paintPalette(p, w);

    const Theme *t = Theme::get();
    const double s = sampleTop();
    const QStringList &picks = sheet->picks;
    // One colour is not yet a ring that can be applied, so the hint stands in the sample's place.
    if (picks.size() < 2) {
        p.setPen(t->muted);
        p.setFont(t->font(12, 400));
        p.drawText(QRectF(0, s, w, 80), Qt::AlignCenter | Qt::TextWordWrap,
            QStringLiteral("Нажимайте на цвета по порядку — здесь появится образец"));
        return;
    }
    const Person &me = Store::get()->profile;
    // Uses the same joined text that Apply hands over, so the sample shows the ring as it would be
    // sent back.
    paint::avatar(p, QRectF(w / 2 - 34, s + 6, 68, 68), me.avatarUrl, me.displayName, me.id,
        picks.join(QLatin1Char(',')));
}

void RingSheet::Canvas::paintPresets(QPainter &p, double w)
{
    const Theme *t = Theme::get();
    p.setPen(t->muted);
    p.setFont(t->font(11, 700));
    p.drawText(QRectF(0, 0, w, 20), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("ГОТОВЫЕ НАБОРЫ"));

    const Person &me = Store::get()->profile;
    const QString current = me.vipRingColors;
    const double cw = w / kPresetColumns;
    const auto &presets = ringPresets();
    for (int i = 0; i < presets.size(); ++i) {
        const QRectF cell = presetCell(i, w);
        // Whole texts are compared, so a ring made of the user's own picks marks no preset.
        const bool selected = presets.at(i).second == current || (i == 0 && isStandardRing(current));
        // Drawn before the avatar so that the plate lies under it.
        if (cell.contains(pointer)) {
            p.setPen(Qt::NoPen);
            p.setBrush(t->hover);
            p.drawRoundedRect(QRectF(cell.left() + 4, cell.top(), cw - 8, kPresetHeight), 10, 10);
        }
        // Start of a 44-pixel box centred in the cell; the avatar is inset by 5 and the selection
        // outline goes 1 beyond, so both share its centre.
        const double left = cell.left() + cw / 2 - 22;
        const double top = cell.top() + 2;
        paint::avatar(p, QRectF(left + 5, top + 5, 34, 34), me.avatarUrl, me.displayName, me.id, presets.at(i).second);
        if (selected) {
            p.setPen(QPen(t->accent, 2));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QRectF(left - 1, top - 1, 46, 46));
        }
        // Pen and font are set anew for each name, because the hover plate and the outline above
        // change the pen.
        p.setFont(selected ? t->font(11, 600) : t->font(11, 400));
        p.setPen(selected ? t->accent : t->secondaryText);
        p.drawText(QRectF(cell.left(), top + 48, cw, 16), Qt::AlignCenter, presets.at(i).first);
    }
}

void RingSheet::Canvas::paintPalette(QPainter &p, double w)
{
    const Theme *t = Theme::get();
    const double top = paletteTop();
    p.setPen(t->muted);
    p.setFont(t->font(11, 700));
    p.drawText(QRectF(0, top - 28, w, 20), Qt::AlignLeft | Qt::AlignVCenter,
        QStringLiteral("СВОИ ЦВЕТА — ОТ ДВУХ ДО ШЕСТИ, ПО ПОРЯДКУ"));

    const QStringList &palette = ringPalette();
    const QStringList &picks = sheet->picks;
    p.setFont(t->font(13, 700));
    for (int j = 0; j < palette.size(); ++j) {
        const QRectF circle = paletteCircle(j, w);
        // The palette stores bare codes; QColor needs the leading "#" to read them as hex.
        const QColor colour(QLatin1Char('#') + palette.at(j));
        p.setPen(QPen(t->border, 1));
        p.setBrush(colour);
        p.drawEllipse(circle);
        // The position in the picks, or -1 for a colour not picked; it is shown counting from 1.
        const qsizetype k = picks.indexOf(palette.at(j));
        if (k < 0)
            continue;
        p.setPen(QPen(t->accent, 2.5));
        // Without this the larger ellipse would be filled with the swatch colour and cover the gap
        // between swatch and outline.
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(circle.adjusted(-kPickGrow, -kPickGrow, kPickGrow, kPickGrow));
        p.setPen(digitColour(colour));
        p.drawText(circle, Qt::AlignCenter, QString::number(k + 1));
    }
}

} // namespace settings
