// Painting the call window and its compact strip. Every fact is read from
// the controller and the engine's frame store at paint time.

#include "calls/CallWindow.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "calls/CallEngine.h"
#include "calls/CallPaint.h"
#include "calls/Calls.h"
#include "look/Emoji.h"
#include "look/Icons.h"
#include "look/Paint.h"
#include "look/Theme.h"

namespace {

using callpaint::drawHangup;
using callpaint::rounded;
using callpaint::strike;
using callpaint::white;

const QColor kDanger(0xf0, 0x4e, 0x4e);
const QColor kPositive(0x3d, 0xc1, 0x6b);
// Used on the white disc of a button that is switched on, where a white icon would not show.
const QColor kDarkIcon(0x1c, 0x25, 0x41);

// Expanding keeps the proportions and leaves no bars, so a picture of another shape is larger than
// the target on one axis. A 1280x720 frame for a 360x640 target is scaled by 640/720 to about
// 1138x640.
void drawCover(QPainter &p, const QRectF &target, const QImage &image, bool mirror)
{
    callpaint::drawFitted(p, target, image, Qt::KeepAspectRatioByExpanding, mirror);
}

} // namespace

void CallWindow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (compact)
        paintCompact(p);
    else
        paintFull(p);
}

void CallWindow::paintFull(QPainter &p)
{
    const Calls *calls = Calls::get();
    const CallEngine *engine = CallEngine::get();
    const double w = width(), h = height();
    const Theme *theme = Theme::get();
    // The rounded outline is cut out at the end rather than clipped to:
    // a clip path would mask every fill of the frame, for its four corners.
    p.setClipRect(rect(), Qt::ReplaceClip);

    // Both conditions matter: when the other side's track goes, the controller clears remoteVideo
    // but keeps remoteTag, so the tag alone could still name a track that has ended. A null image,
    // also when no frame is there yet, selects the gradient and avatar below.
    const QImage remote =
        !calls->remoteTag.isEmpty() && calls->remoteVideo ? engine->frame(calls->remoteTag) : QImage();
    const bool withRemote = !remote.isNull();
    if (withRemote) {
        p.fillRect(rect(), Qt::black);
        drawCover(p, QRectF(0, 0, w, h), remote, false);
        // The two shades fade out towards the middle, over 130 pixels at the top and 200 at the
        // bottom, and keep white text and icons readable over a bright picture.
        QLinearGradient top(0, 0, 0, 130);
        top.setColorAt(0, QColor(0, 0, 0, 150));
        top.setColorAt(1, QColor(0, 0, 0, 0));
        p.fillRect(QRectF(0, 0, w, 130), top);
        QLinearGradient bottom(0, h - 200, 0, h);
        bottom.setColorAt(0, QColor(0, 0, 0, 0));
        bottom.setColorAt(1, QColor(0, 0, 0, 170));
        p.fillRect(QRectF(0, h - 200, w, 200), bottom);
    } else {
        QLinearGradient back(0, 0, w, h);
        back.setColorAt(0, QColor(0x2b, 0x3a, 0x67));
        back.setColorAt(0.55, QColor(0x1c, 0x25, 0x41));
        back.setColorAt(1, QColor(0x3a, 0x1f, 0x5d));
        p.fillRect(rect(), back);
        const QPointF c(0.5 * w, 0.36 * h);
        if (calls->state == Calls::Calling || calls->state == Calls::Ringing || calls->state == Calls::Connecting) {
            // t runs from 0 to 1 every two seconds, so the rings move only as often as the window
            // is repainted.
            const double t = double(clock.elapsed() % 2000) / 2000;
            for (int k = 0; k < 2; ++k) {
                // The second ring runs half a cycle apart from the first, and floor wraps it back
                // below 1. With t = 0.75 and k = 1 the sum 1.25 becomes 0.25, which gives radius
                // 82 and alpha 67. A ring starts 8 pixels outside the avatar's radius of 64 and
                // fades as it grows to 112.
                double phase = 0.5 * k + t;
                phase -= std::floor(phase);
                p.setPen(QPen(white(int((1 - phase) * 90)), 2));
                p.setBrush(Qt::NoBrush);
                const double r = 72 + 40 * phase;
                p.drawEllipse(c, r, r);
            }
        }
        paint::avatar(p, QRectF(c.x() - 64, c.y() - 64, 128, 128), calls->avatar, calls->name, calls->peer, QString());
    }

    // Without a picture the name starts 20 pixels below the avatar, whose lower edge is 64 under
    // its centre. Over a picture there is no avatar, and the name moves up to just under the top
    // icons, which end at 44.
    const double top = withRemote ? 52 : 0.36 * h + 84;
    p.setPen(Qt::white);
    p.setFont(theme->font(22, 700));
    emoji::drawOutsideLine(p, QRectF(20, top, w - 40, 30), calls->name, Qt::AlignCenter);
    p.setPen(white(190));
    p.setFont(theme->font(14, 400));
    // A hint may be the module's own error text.
    emoji::drawOutsideLine(p, QRectF(20, top + 32, w - 40, 22), status(), Qt::AlignCenter);

    if (calls->camera || calls->screen) {
        const QImage local = engine->frame(QStringLiteral("local"));
        if (!local.isNull()) {
            // The longer side becomes 132: a 1280x720 frame is shown at 132x74.25, against the
            // right edge with a margin of 16.
            const QSizeF s = QSizeF(local.size()).scaled(132, 132, Qt::KeepAspectRatio);
            const QRectF box(w - s.width() - 16, withRemote ? 96 : 60, s.width(), s.height());
            // The rounded clip holds for the picture alone. Without the restore it would cut the
            // outer half of the border and everything drawn later.
            p.save();
            p.setClipPath(rounded(box, 12), Qt::IntersectClip);
            // The user's own camera is shown as in a mirror. A shared screen is not, since its
            // text would read backwards.
            drawCover(p, box, local, !calls->screen);
            p.restore();
            p.setPen(QPen(white(80), 1));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(box, 12, 12);
        }
    }

    const auto topIcon = [&](const QString &id, const QRectF &box, const QString &icon) {
        if (hover == id) {
            p.setPen(Qt::NoPen);
            p.setBrush(white(40));
            p.drawEllipse(box);
        }
        icons::draw(p, box.adjusted(6, 6, -6, -6), icon, white(220));
    };
    topIcon(QStringLiteral("settings"), QRectF(14, 14, 30, 30), QStringLiteral("settings"));
    topIcon(QStringLiteral("down"), QRectF(w - 44, 14, 30, 30), QStringLiteral("down"));

    for (const Button &b : buttons())
        paintButton(p, b);

    // The corners are the window's rectangle minus the rounded one. Clear mode erases what lies
    // there whatever the brush colour, so this has to follow all other painting: anything drawn
    // later could fill the corners again.
    QPainterPath outside;
    outside.addRect(rect());
    outside = outside.subtracted(rounded(QRectF(0.5, 0.5, w - 1, h - 1), 16));
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.fillPath(outside, Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void CallWindow::paintButton(QPainter &p, const Button &b)
{
    const Calls *calls = Calls::get();
    // The order decides when several flags are set: danger wins over positive, and positive over
    // on.
    QColor fill = b.danger ? kDanger : b.positive ? kPositive : b.on ? QColor(Qt::white) : white(46);
    if (hover == b.id)
        fill = b.on ? fill.darker(108) : fill.lighter(125);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(b.rect);

    // Mirrors the choice of fill above: only the plain "on" state has a white disc and needs the
    // dark icon. Change the two together.
    const QColor iconColour = b.on && !b.danger && !b.positive ? kDarkIcon : QColor(Qt::white);
    const QRectF area = b.rect.adjusted(16, 16, -16, -16);
    if (b.id == QLatin1String("screen")) {
        callpaint::drawMonitor(p, area, iconColour);
    } else if (b.id == QLatin1String("hangup") || b.id == QLatin1String("decline")) {
        drawHangup(p, b.rect.center(), 26);
    } else {
        // The microphone is also the fallback, so a new button id shows it until it gets a branch
        // of its own here.
        QString icon = QStringLiteral("mic");
        if (b.id == QLatin1String("accept"))
            icon = QStringLiteral("phone");
        else if (b.id == QLatin1String("camera") || b.id == QLatin1String("video"))
            icon = QStringLiteral("video");
        else if (b.id == QLatin1String("sound"))
            icon = QStringLiteral("volume");
        icons::draw(p, area, icon, iconColour);
    }
    // The stroke means "off": mic follows muted, camera the inverse of its flag, and sound the
    // window's own soundMuted. The "video" button shares the camera's icon but is never struck.
    const bool struck = (b.id == QLatin1String("mic") && calls->muted) ||
        (b.id == QLatin1String("camera") && !calls->camera) || (b.id == QLatin1String("sound") && soundMuted);
    if (struck)
        strike(p, area.topLeft() + QPointF(1, 1), area.bottomRight() - QPointF(1, 1), iconColour, 2.4);

    p.setPen(white(220));
    p.setFont(Theme::get()->font(12, 400));
    p.drawText(QRectF(b.rect.center().x() - 50, b.rect.bottom() + 6, 100, 18), Qt::AlignHCenter | Qt::AlignTop,
        b.label);
}

void CallWindow::paintCompact(QPainter &p)
{
    const Calls *calls = Calls::get();
    const Theme *theme = Theme::get();
    const double w = width(), h = height();
    callpaint::drawStripBack(p, w, h);
    if (calls->state == Calls::Talking)
        p.fillRect(QRectF(0, 0, 4, h), kPositive);

    paint::avatar(p, QRectF(12, (h - 40) / 2, 40, 40), calls->avatar, calls->name, calls->peer, QString());
    // The text starts at 62 and the microphone at w - 88, so this width ends the text at w - 96, 8
    // pixels before the button.
    const double textWidth = w - 158;
    p.setPen(Qt::white);
    p.setFont(theme->font(14, 600));
    emoji::drawOutsideLine(p, QRectF(62, h / 2 - 20, textWidth, 20), calls->name, Qt::AlignLeft | Qt::AlignVCenter);
    p.setPen(white(180));
    p.setFont(theme->font(12, 400));
    emoji::drawOutsideLine(p, QRectF(62, h / 2, textWidth, 18), status(), Qt::AlignLeft | Qt::AlignVCenter);

    // The microphone spans w - 88 to w - 52 and the end button w - 46 to w - 10, which leaves 6
    // pixels between them.
    callpaint::drawStripMic(p, QRectF(w - 88, (h - 36) / 2, 36, 36), calls->muted, hover == QLatin1String("cmic"));
    callpaint::drawStripEnd(p, QRectF(w - 46, (h - 36) / 2, 36, 36), hover == QLatin1String("cend"));
}
