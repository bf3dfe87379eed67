/*
 * Plays one attachment in a widget laid over the window and paints the picture, buttons and seek
 * bar itself instead of using child widgets. The rectangle methods compute each area from the
 * current size, and painting and mouse handling both call them, so what is drawn and what answers
 * a press agree after a resize. Input handlers command the player; its signals then bring new
 * frames into m_frame or repaint the bottom band. m_hovered ties mouse moves to painting through
 * the order of buttons().
 */
#include "attach/VideoViewer.h"

#include "attach/ViewerChrome.h"
#include "core/Api.h"
#include "look/Emoji.h"
#include "look/Theme.h"
#include "media/Files.h"
#include "media/MediaEngine.h"
#include "media/MediaEnginePlayer.h"
#include "media/Player.h"
#include "media/Posters.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>

#include <algorithm>

namespace {

constexpr qint64 kKeyStepMs = 5000;
// The picture area ends exactly where this band begins, and the play button, seek bar and time all
// lie inside it. Player signals repaint just this band, so a control moved above it would show
// stale pixels.
constexpr int kBottomBand = 80; // presses in it outside the controls keep the viewer
constexpr int kSeekGrow = 8;    // the seek bar answers this far above and below

} // namespace

QString clockOf(qint64 ms)
{
    // Negative times count as 0 and part seconds are cut off, not rounded: 61999 ms is 61 s and
    // reads "1:01".
    const qint64 seconds = std::max<qint64>(0, ms) / 1000;
    const QString ss = QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
    if (seconds < 3600)
        return QStringLiteral("%1:%2").arg(seconds / 60).arg(ss);
    // Minutes are padded only in the hour form: 3725000 ms is 3725 s, so 62 % 60 gives "02", the
    // seconds give "05" and the result is "1:02:05".
    const QString mm = QStringLiteral("%1").arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2:%3").arg(seconds / 3600).arg(mm, ss);
}

// Hides QWidget::show() for callers that name this class; present() takes a QWidget pointer and so
// still reaches the ordinary one. Without a parent the result is null. The pointer must not be
// kept past closing, because the viewer is then deleted.
VideoViewer *VideoViewer::show(QWidget *parent, const Attachment &attachment)
{
    if (!parent)
        return nullptr;
    auto *viewer = new VideoViewer(parent->window(), attachment);
    viewerchrome::present(viewer);
    return viewer;
}

VideoViewer::VideoViewer(QWidget *window, const Attachment &attachment)
    : QWidget(window)
    , m_attachment(attachment)
    , m_player(MediaEngine::get()->createPlayer(true, this))
{
    viewerchrome::cover(this, window);
    Player::get()->stop(); // two sounds never overlap

    connect(m_player, &MediaEnginePlayer::frameArrived, this, [this](const QImage &image) {
        // A null image is skipped so that the poster or the last frame stays on screen.
        if (image.isNull())
            return;
        // Taken before m_frame changes: a frame of other proportions than the poster lands in
        // another rectangle, and the old one must be repainted too or its edges would remain.
        const QRect before = frameRect();
        m_frame = image;
        update(before.united(frameRect()));
    });
    // height() is read on each call, so the band stays right after the window is resized.
    const auto repaintBar = [this] { update(0, height() - kBottomBand, width(), kBottomBand); };
    connect(m_player, &MediaEnginePlayer::positionChanged, this, repaintBar);
    connect(m_player, &MediaEnginePlayer::durationChanged, this, repaintBar);
    connect(m_player, &MediaEnginePlayer::playbackStateChanged, this, repaintBar);
    connect(m_player, &MediaEnginePlayer::mediaStatusChanged, this, [this, repaintBar](MediaPlayback::MediaStatus s) {
        if (s == MediaPlayback::EndOfMedia) {
            m_player->pause();
            m_player->setPosition(0);
        }
        repaintBar();
    });

    // A null poster leaves frameRect() empty, and paintEvent shows the loading line until a frame
    // arrives.
    m_frame = Posters::get()->poster(attachment.url);
    // "/..." is on the service; a file only when the client registered it.
    // Anything else named by a message is never opened: the poster stays.
    const QString full = Api::media(attachment.url);
    const QUrl source(full, QUrl::TolerantMode);
    // The check reads the encoded form of the same QUrl that goes to setSource(), so the address
    // judged and the address opened come from one parse.
    if (!full.isEmpty() && MediaEngine::allowed(source.toString(QUrl::FullyEncoded))) {
        m_player->setSource(source);
        m_player->play();
    }
}

VideoViewer::~VideoViewer() = default;

bool VideoViewer::eventFilter(QObject *watched, QEvent *event)
{
    // Only observes: the base class returns false, so the window still handles its own resize.
    viewerchrome::follow(this, watched, event);
    return QWidget::eventFilter(watched, event);
}

bool VideoViewer::playing() const { return m_player->playbackState() == MediaPlayback::PlayingState; }

void VideoViewer::toggle()
{
    if (playing())
        m_player->pause();
    else
        m_player->play();
}

void VideoViewer::seekTo(int x)
{
    const qint64 duration = m_player->duration();
    if (duration < 1)
        return;
    const QRect bar = seekBar();
    // Clamped because a drag may run past either end. With a bar 800 px wide starting at 96, x =
    // 296 gives 0.25, or 15000 ms of a one-minute video; any x left of 96 gives 0.
    const double f = bar.width() > 0 ? std::clamp(double(x - bar.left()) / bar.width(), 0.0, 1.0) : 0.0;
    m_player->setPosition(qint64(double(duration) * f));
}

QRect VideoViewer::saveButton() const { return viewerchrome::saveButton(size()); }

QRect VideoViewer::closeButton() const { return viewerchrome::closeButton(size()); }

QRect VideoViewer::playButton() const { return {40, height() - 62, 40, 40}; }

// The 236 px are 96 on the left, past the play button, and 140 on the right for the time text,
// which takes 12 + 120. A window 1036 px wide gets an 800 px bar; at 236 px or less the width is
// not positive, which seekTo() checks for.
QRect VideoViewer::seekBar() const { return {96, height() - 50, width() - 236, 16}; }

QRect VideoViewer::frameRect() const
{
    if (m_frame.isNull())
        return {};
    // Leaves 40 px at each side, 70 above and 80 below; the lower limit of 1 keeps the area valid
    // in a tiny window.
    const QSize area(std::max(1, width() - 80), std::max(1, height() - 150));
    // In a 1080 x 870 viewer the area is 1000 x 720, so a 1920 x 1080 frame becomes 1000 x 562 and
    // is placed at x = 40, y = 70 + 79 = 149.
    const QSize size = m_frame.size().scaled(area, Qt::KeepAspectRatio);
    return {(width() - size.width()) / 2, 70 + (height() - 150 - size.height()) / 2, size.width(), size.height()};
}

// Starts at 24 and ends 16 px before the save button. In a narrow window the width drops to zero
// or below, so users of the box test it first.
QRect VideoViewer::nameBox() const { return {24, 18, saveButton().left() - 40, 38}; }

QString VideoViewer::shownName() const
{
    const int room = nameBox().width();
    if (room <= 0)
        return {};
    // Must measure with the font that paintEvent draws the name in, or the shortened text would
    // not fit the box.
    return QFontMetrics(Theme::get()->font(14, 600)).elidedText(m_attachment.name, Qt::ElideMiddle, room);
}

// The hover number is the place in this list plus one: save 1, close 2, play 3. paintEvent and
// paintControls compare with these numbers, so a reordering must change them too.
QList<QRect> VideoViewer::buttons() const { return {saveButton(), closeButton(), playButton()}; }

void VideoViewer::mousePressEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    if (closeButton().contains(pos)) {
        close();
        return;
    }
    if (saveButton().contains(pos)) {
        files::save(m_attachment);
        return;
    }
    if (playButton().contains(pos) || frameRect().contains(pos)) {
        toggle();
        return;
    }
    // The grown area is 32 px high, 16 of the bar and 8 on each side. m_seeking lets
    // mouseMoveEvent go on with the drag after the pointer has left that area.
    if (seekBar().adjusted(0, -kSeekGrow, 0, kSeekGrow).contains(pos)) {
        m_seeking = true;
        seekTo(pos.x());
        return;
    }
    // Reached only outside the picture and controls. In a viewer 600 px high, a press at y = 519
    // closes it and one at 520 does not.
    if (pos.y() < height() - kBottomBand)
        close();
}

void VideoViewer::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    const QList<QRect> all = buttons();
    int over = 0;
    // Ends at the first button under the pointer; reaching the list's size means none, which
    // becomes hover number 0.
    while (over < all.size() && !all.at(over).contains(pos))
        ++over;
    viewerchrome::hover(this, m_hovered, over < all.size() ? over + 1 : 0, all);
    // No release handler exists: a drag ends at the first move without the left button, which
    // arrives because cover() turned mouse tracking on.
    if (m_seeking && (event->buttons() & Qt::LeftButton))
        seekTo(pos.x());
    else
        m_seeking = false;
}

void VideoViewer::leaveEvent(QEvent *event)
{
    viewerchrome::unhover(this, m_hovered, buttons());
    QWidget::leaveEvent(event);
}

void VideoViewer::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Space:
        toggle();
        return;
    case Qt::Key_Escape:
        close();
        return;
    case Qt::Key_Left:
        // At 3000 ms the step would give -2000, so it stops at 0.
        m_player->setPosition(std::max<qint64>(0, m_player->position() - kKeyStepMs));
        return;
    case Qt::Key_Right: {
        // Until the length is known there is no end to stop at; a jump to
        // min(0, ...) would rewind instead.
        const qint64 duration = m_player->duration();
        if (duration >= 1)
            m_player->setPosition(std::min(duration, m_player->position() + kKeyStepMs));
        return;
    }
    default:
        // The base class ignores keys it has no use for, which passes them on to the parent
        // widget.
        QWidget::keyPressEvent(event);
    }
}

void VideoViewer::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    viewerchrome::veil(p, rect(), 235);
    if (m_frame.isNull())
        viewerchrome::loading(p, rect());
    else
        p.drawImage(frameRect(), m_frame);

    const QRect nameBox = this->nameBox();
    if (nameBox.width() > 0) {
        // The clip set for the name has to be undone, or the buttons and controls painted next
        // would be cut to the name's box.
        p.save();
        p.setClipRect(nameBox);
        p.setFont(Theme::get()->font(14, 600));
        p.setPen(Qt::white);
        p.drawText(nameBox, Qt::AlignLeft | Qt::AlignVCenter, emoji::isolated(shownName()));
        p.restore();
    }
    viewerchrome::paintSave(p, saveButton(), m_hovered == 1);
    viewerchrome::paintClose(p, closeButton(), m_hovered == 2);
    paintControls(p);
}

void VideoViewer::paintControls(QPainter &p)
{
    const QRect play = playButton();
    p.setPen(Qt::NoPen);
    p.setBrush(viewerchrome::buttonFill(m_hovered == 3));
    p.drawEllipse(QRectF(play));
    const QPointF c = QRectF(play).center();
    p.setBrush(Qt::white);
    if (playing()) {
        p.drawRoundedRect(QRectF(c.x() - 7, c.y() - 8, 5, 16), 1.5, 1.5);
        p.drawRoundedRect(QRectF(c.x() + 2, c.y() - 8, 5, 16), 1.5, 1.5);
    } else {
        // The points lie 5 px left and 9 px right of the centre, so the triangle's centre of mass
        // falls almost on the circle's middle.
        const QPointF triangle[3] = {c + QPointF(-5, -9), c + QPointF(9, 0), c + QPointF(-5, 9)};
        p.drawPolygon(triangle, 3);
    }

    // As a QRectF its right() is left plus width, whereas QRect::right() is one less.
    const QRectF bar(seekBar());
    const qint64 position = m_player->position();
    const qint64 duration = m_player->duration();
    // The reverse of the mapping in seekTo(), so the knob lands where the pointer seeks to. An
    // unknown duration gives 0: an empty bar with the knob at its left end.
    const double f = duration > 0 ? std::clamp(double(position) / double(duration), 0.0, 1.0) : 0.0;
    const double cy = bar.center().y();
    p.setBrush(QColor(255, 255, 255, 60));
    p.drawRoundedRect(QRectF(bar.left(), cy - 2, bar.width(), 4), 2, 2);
    p.setBrush(Theme::get()->accent);
    p.drawRoundedRect(QRectF(bar.left(), cy - 2, f * bar.width(), 4), 2, 2);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(bar.left() + f * bar.width(), cy), 6, 6);

    p.setFont(Theme::get()->font(13, 400));
    p.setPen(Qt::white);
    p.drawText(QRectF(bar.right() + 12, bar.top() - 4, 120, 24), Qt::AlignLeft | Qt::AlignVCenter,
        clockOf(position) + QStringLiteral(" / ") + clockOf(duration));
}
