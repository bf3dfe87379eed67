// The floating music window: its flags, dragging, buttons and painting.

#include "music/FloatingPlayer.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include <algorithm>

#include "calls/ScreenPicker.h"
#include "look/Emoji.h"
#include "look/Icons.h"
#include "look/Theme.h"
#include "media/Images.h"
#include "music/Music.h"

namespace {

// Besides starting the gradient, this colour fills the play or pause glyph, so the glyph on its
// near-white disc matches the window's top left corner.
const QColor kTop(0x3A, 0x1F, 0x5D);
const QColor kBottom(0x1C, 0x25, 0x41);
const QColor kComposer(0xE6, 0xC2, 0xFF);
const QColor kPink(0xE0, 0x40, 0xFB);

// A press that travels at most this far (|dx| + |dy|) is still a click.
constexpr int kClickSlop = 3;

QColor white(int alpha) { return QColor(255, 255, 255, alpha); }

} // namespace

FloatingPlayer::FloatingPlayer()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    // Leaves the corners outside the painted rounded shape see-through; otherwise they would show
    // as a filled rectangle.
    setAttribute(Qt::WA_TranslucentBackground);
    // Showing the window must not take the keyboard focus from whatever the user is typing in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Without tracking, Qt sends move events only while a button is held, and hoverKey would not
    // follow a free pointer.
    setMouseTracking(true);
    setWindowTitle(QStringLiteral("Музыка — Тарвело"));
    resize(360, 72);
    setCursor(Qt::PointingHandCursor);
    music::Player *player = music::Player::get();
    // paintEvent reads the player afresh, so these signals only need to schedule a repaint.
    // qOverload<>() picks the update() without arguments.
    connect(player, &music::Player::changed, this, qOverload<>(&QWidget::update));
    connect(player, &music::Player::progress, this, qOverload<>(&QWidget::update));
    connect(Images::get(), &Images::ready, this, qOverload<>(&QWidget::update));
}

void FloatingPlayer::place()
{
    // A drag past the click slop sets this, and nothing in the class clears it, so later calls
    // leave the window where the user put it.
    if (moved)
        return;
    // Stand-by values for when there is no primary screen: a 360 wide window then lands at x =
    // 1279 - 359 - 13 = 907, y = 148.
    int right = 1279;
    int top = 0;
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        right = area.right();
        top = area.top();
    }
    // QRect::right() is the last pixel inside the area, hence width() - 1. With right = 1919 and a
    // width of 360, x is 1547 and the window's last pixel is 1906, 13 short of the edge.
    move(right - (width() - 1) - 13, top + 148);
}

// Hit testing and painting share these rectangles, so what is drawn is what can be clicked. They
// are measured from the right edge and must not overlap: at 360 x 72 "prev" spans x 220 to 254,
// "play" 256 to 296, "next" 298 to 332 and "close" 336 to 354.
QRectF FloatingPlayer::buttonRect(const QString &key) const
{
    const double W = width();
    const double H = height();
    if (key == QLatin1String("prev"))
        return QRectF(W - 140, (H - 34) / 2, 34, 34);
    if (key == QLatin1String("play"))
        return QRectF(W - 104, (H - 40) / 2, 40, 40);
    if (key == QLatin1String("next"))
        return QRectF(W - 62, (H - 34) / 2, 34, 34);
    if (key == QLatin1String("close"))
        return QRectF(W - 24, 6, 18, 18);
    return QRectF();
}

// Tests the whole rectangle, so the corners around a round button count as the button too.
QString FloatingPlayer::keyAt(const QPointF &point) const
{
    for (const char *key : {"prev", "play", "next", "close"}) {
        if (buttonRect(QLatin1String(key)).contains(point))
            return QLatin1String(key);
    }
    return QString();
}

void FloatingPlayer::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    music::Player *player = music::Player::get();
    // Buttons act at once, so a drag never starts on one.
    const QString key = keyAt(event->position());
    if (key == QLatin1String("prev")) {
        player->prev();
    } else if (key == QLatin1String("play")) {
        player->toggle();
    } else if (key == QLatin1String("next")) {
        player->next();
    } else if (key == QLatin1String("close")) {
        emit closeAsked();
    } else {
        pressed = true;
        // Global coordinates are needed because the window moves under the pointer, which would
        // shift local ones during the drag.
        pressGlobal = event->globalPosition().toPoint();
        // The grabbed point relative to the frame's corner, which is what move() sets. A press at
        // (1600, 200) on a window at (1547, 148) gives (53, 52); dragging to (1500, 260) then puts
        // the window at (1447, 208).
        dragOffset = pressGlobal - frameGeometry().topLeft();
    }
}

void FloatingPlayer::mouseMoveEvent(QMouseEvent *event)
{
    if (pressed) {
        const QPoint at = event->globalPosition().toPoint();
        // Measured from the press, not from the last event, so a slow drag also gets past the
        // slop: 2 right and 1 down is 3 and still a click, one pixel more moves the window.
        if ((at - pressGlobal).manhattanLength() > kClickSlop) {
            moved = true;
            move(at - dragOffset);
        }
        return;
    }
    const QString key = keyAt(event->position());
    // Repaints only when the pointer crosses into another button, not on every move.
    if (key != hoverKey) {
        hoverKey = key;
        update();
    }
}

void FloatingPlayer::mouseReleaseEvent(QMouseEvent *event)
{
    // Worked out before pressed is cleared. A press on a button never sets pressed, so its release
    // does not ask for the main window.
    const bool click
        = pressed && (event->globalPosition().toPoint() - pressGlobal).manhattanLength() <= kClickSlop;
    pressed = false;
    if (click)
        emit openAsked();
}

void FloatingPlayer::leaveEvent(QEvent *)
{
    // No move event follows once the pointer is outside, so the highlight has to be dropped here.
    if (hoverKey.isEmpty())
        return;
    hoverKey.clear();
    update();
}

void FloatingPlayer::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    ScreenPicker::noSystemBorder(this);
}

void FloatingPlayer::paintEvent(QPaintEvent *)
{
    const Theme *t = Theme::get();
    const double W = width();
    const double H = height();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0.5, 0.5, W - 1, H - 1), 18, 18);
    // Everything painted below is cut to this rounded shape, including the square ends of the
    // progress line.
    p.setClipPath(shape);
    QLinearGradient back(QPointF(0, 0), QPointF(W, H));
    back.setColorAt(0, kTop);
    back.setColorAt(1, kBottom);
    p.fillRect(rect(), back);

    const music::Player *player = music::Player::get();
    // May be null: then the texts are empty, the cover is the note icon and no progress line is
    // drawn.
    const music::Song *song = musicdraw::current();

    const QRectF coverBox(12, (H - 48) / 2, 48, 48);
    const QImage picture
        = song && !song->coverUrl.isEmpty() ? Images::get()->image(song->coverUrl) : QImage();
    p.save();
    QPainterPath coverClip;
    coverClip.addRoundedRect(coverBox, 10, 10);
    // Intersecting keeps the window's own clip in force; the save and restore around it return to
    // that clip for the rest of the painting.
    p.setClipPath(coverClip, Qt::IntersectClip);
    if (!picture.isNull()) {
        p.drawImage(coverBox, m_cover.cut(picture, coverBox.size().toSize(), devicePixelRatioF()));
    } else {
        p.fillRect(coverBox, white(30));
        icons::draw(p, coverBox.adjusted(13, 13, -13, -13), QStringLiteral("music"), white(200));
    }
    p.restore();

    p.setFont(t->font(14, 600));
    p.setPen(Qt::white);
    // The text starts 12 after the cover and is W - 220 wide: at 360 it runs from 72 to 212, 8
    // short of "prev".
    emoji::drawOutsideLine(p, QRectF(72, H / 2 - 20, W - 220, 20), song ? song->title : QString(),
        Qt::AlignLeft | Qt::AlignVCenter);
    p.setFont(t->font(12, 400));
    p.setPen(kComposer);
    emoji::drawOutsideLine(p, QRectF(72, H / 2 + 1, W - 220, 18), song ? song->composerName : QString(),
        Qt::AlignLeft | Qt::AlignVCenter);

    p.setPen(Qt::NoPen);
    for (const char *key : {"prev", "next"}) {
        p.setBrush(hoverKey == QLatin1String(key) ? white(60) : white(0));
        p.drawEllipse(buttonRect(QLatin1String(key)));
    }
    p.setBrush(white(hoverKey == QLatin1String("play") ? 255 : 235));
    p.drawEllipse(buttonRect(QStringLiteral("play")));

    p.setBrush(Qt::white);
    QPointF c = buttonRect(QStringLiteral("prev")).center();
    p.drawRect(QRectF(c.x() - 6, c.y() - 6, 2, 12));
    const QPointF back3[] = {{c.x() + 5, c.y() - 6}, {c.x() - 4, c.y()}, {c.x() + 5, c.y() + 6}};
    p.drawPolygon(back3, 3);
    c = buttonRect(QStringLiteral("next")).center();
    const QPointF next3[] = {{c.x() - 5, c.y() - 6}, {c.x() + 4, c.y()}, {c.x() - 5, c.y() + 6}};
    p.drawPolygon(next3, 3);
    p.drawRect(QRectF(c.x() + 4, c.y() - 6, 2, 12));

    c = buttonRect(QStringLiteral("play")).center();
    p.setBrush(kTop);
    if (player->playing()) {
        p.drawRoundedRect(QRectF(c.x() - 6, c.y() - 7, 4, 14), 1.5, 1.5);
        p.drawRoundedRect(QRectF(c.x() + 2, c.y() - 7, 4, 14), 1.5, 1.5);
    } else {
        // The corners average to c, so the triangle looks centred although it reaches 8 to the
        // right and only 4 to the left.
        const QPointF play3[] = {{c.x() - 4, c.y() - 8}, {c.x() + 8, c.y()}, {c.x() - 4, c.y() + 8}};
        p.drawPolygon(play3, 3);
    }

    p.setPen(QPen(white(hoverKey == QLatin1String("close") ? 255 : 150), 1.6, Qt::SolidLine, Qt::RoundCap,
        Qt::BevelJoin));
    // The cross has its own coordinates, centred on (W - 15, 15), the middle of the "close"
    // rectangle; change both together.
    p.drawLine(QPointF(W - 19, 11), QPointF(W - 11, 19));
    p.drawLine(QPointF(W - 11, 11), QPointF(W - 19, 19));

    // A stopped player still knows the length of its last source; the
    // placeholder shows no line of a song that is gone.
    const qint64 duration = song ? player->duration() : 0;
    if (duration > 0) {
        const double f = std::clamp(double(player->position()) / double(duration), 0.0, 1.0);
        p.fillRect(QRectF(0, H - 3, W, 3), white(40));
        p.fillRect(QRectF(0, H - 3, W * f, 3), kPink);
    }
}
