// Painting of the round-video recorder: the veil, the camera's picture in
// the circle, the ring with the progress of the minute, the time and the two
// buttons.

#include "attach/CircleRecorder.h"

#include "attach/ViewerChrome.h"
#include "look/Theme.h"
#include "media/MediaEngineCamera.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

constexpr int kVeilAlpha = 215;
const QColor kDisc(0x2B, 0x2D, 0x31);
const QColor kWaitingText(255, 255, 255, 170);
const QColor kRing(255, 255, 255, 50);
const QColor kCancelFill(255, 255, 255, 40);
constexpr double kRingWidth = 5;
// Half the buttons' height of 44, which makes their short ends full half circles.
constexpr double kButtonRadius = 22;
constexpr int kFullTurn = 360 * 16; // QPainter's arcs count sixteenths of a degree
constexpr int kTwelveOClock = 90 * 16;

// Draws with the font the caller has set, and leaves its own pen and brush on the painter.
void button(QPainter &painter, const QRectF &rect, const QColor &fill, const QString &text)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(rect, kButtonRadius, kButtonRadius);
    painter.setPen(Qt::white);
    painter.drawText(rect, Qt::AlignCenter, text);
}

} // namespace

void CircleRecorder::paintEvent(QPaintEvent *)
{
    const Theme *theme = Theme::get();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    viewerchrome::veil(painter, rect(), kVeilAlpha);

    const QRectF c = circle();
    // The save and restore pair confines the round clip; without it the ring, time and buttons
    // outside the circle would be cut off.
    painter.save();
    QPainterPath round;
    round.addEllipse(c);
    painter.setClipPath(round);
    if (m_frame.isNull()) {
        painter.fillRect(c, kDisc);
        painter.setFont(theme->font(15, 400));
        painter.setPen(kWaitingText);
        // Centred in the window, so the text sits 30 below the circle's centre, still inside the
        // clip.
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("Включаем камеру…"));
    } else {
        // Takes the middle square so the picture is not squeezed: a 1280 by 720 frame gives a side
        // of 720 starting at x 280, y 0.
        const int side = std::min(m_frame.width(), m_frame.height());
        const QRectF square((m_frame.width() - side) / 2, (m_frame.height() - side) / 2, side, side);
        painter.drawImage(c, m_frame, square);
    }
    painter.restore();

    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(kRing, kRingWidth, Qt::SolidLine, Qt::SquareCap));
    painter.drawEllipse(ring());
    const qint64 recorded = m_camera ? m_camera->duration() : 0;
    // 15000 ms of 60000 give 1440 of the 5760 units, a quarter turn. The clamp holds the arc at
    // one full turn if the recorder reports more than the limit.
    const int span = int(std::clamp<qint64>(recorded, 0, kLongestMs) * kFullTurn / kLongestMs);
    if (span > 0) {
        painter.setPen(QPen(theme->accent, kRingWidth, Qt::SolidLine, Qt::RoundCap));
        painter.drawArc(ring(), kTwelveOClock, -span); // clockwise
    }

    painter.setPen(Qt::white);
    painter.setFont(theme->font(16, 600));
    painter.drawText(timeBox(), Qt::AlignCenter, timeText());

    painter.setFont(theme->font(15, 600));
    button(painter, cancelButton(), kCancelFill, QStringLiteral("Отмена"));
    button(painter, sendButton(), theme->accent, QStringLiteral("Отправить"));
}
