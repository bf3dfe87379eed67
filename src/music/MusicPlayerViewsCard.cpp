// The song card: opening it, its geometry, seeking and its buttons.

#include "music/MusicPlayerViews.h"

#include <QMouseEvent>
#include <QPointer>

#include <algorithm>
#include <cmath>

#include "look/Emoji.h"
#include "look/Theme.h"
#include "media/Images.h"
#include "music/Music.h"
#include "music/MusicForms.h"

namespace {

constexpr int kWidth = 440;
constexpr int kMaxHeight = 760;
constexpr double kHeightShare = 0.9;
// The room the controls need below the cover line: the transport row ends
// 160 px below it, and a little margin.
constexpr double kBelowLine = 170;

} // namespace

// Each call makes a new card on the top-level window of the given widget, so the card covers the
// whole window even when opened from the small bar.
SongPlayer *SongPlayer::open(QWidget *widget)
{
    auto *card = new SongPlayer(widget->window());
    card->show();
    card->raise();
    card->setFocus(Qt::OtherFocusReason);
    return card;
}

SongPlayer::SongPlayer(QWidget *parent)
    : ModalCard(parent, 0.3, true)
{
    body->setContentsMargins(0, 0, 0, 0);
    content = new Body(this);
    body->addWidget(content);
    // Nine tenths of the window's height, up to the limit: a 700 px window gives 630, a 900 px one
    // would give 810 and is held at 760.
    const int h = parent ? int(std::lround(kHeightShare * parent->height())) : kMaxHeight;
    fixedSize = QSize(kWidth, std::min(h, kMaxHeight));
    // fixedSize has to be set before this direct call. The event is null, so a handler reached
    // from here must not read it.
    resizeEvent(nullptr);
}

// The widget parent is the inner card, while owner is the whole SongPlayer, which is what gets
// closed and what emits openComposer.
SongPlayer::Body::Body(SongPlayer *card)
    : QWidget(card->card)
    , owner(card)
{
    setMouseTracking(true);
    music::Player *player = music::Player::get();
    connect(player, &music::Player::changed, this, [this] {
        // Stopped elsewhere (the bar's close cross, an account switch):
        // there is nothing left to show.
        if (!song())
            owner->close();
        update();
    });
    connect(player, &music::Player::progress, this, qOverload<>(&QWidget::update));
    connect(Images::get(), &Images::ready, this, qOverload<>(&QWidget::update));
}

const music::Song *SongPlayer::Body::song() const { return musicdraw::current(); }

// A short card keeps its transport row in sight: the cover gives way
// rather than the controls running off the card's edge.
double SongPlayer::Body::line() const
{
    // At 440 x 760 this is max(396, 570) = 570, under the limit of 590. At a height of 500 it is
    // max(396, 310) = 396, cut to 330 so that the controls fit.
    return std::min(std::max(0.9 * width(), double(height()) - 190), double(height()) - kBelowLine);
}

// A tall cover fills everything down to the line. An ordinary one is kept to a square at most:
// with the line at 570 and a width of 440 it ends at 440, and the tint shows in the 130 px below.
QRectF SongPlayer::Body::coverRect() const
{
    const music::Song *s = song();
    const double C = line();
    if (s && !s->coverTallUrl.isEmpty())
        return QRectF(0, 0, width(), C);
    return QRectF(0, 0, width(), std::min(C, double(width())));
}

QRectF SongPlayer::Body::collapseRect() const { return QRectF(14, 14, 36, 36); }

QRectF SongPlayer::Body::menuRect() const { return QRectF(width() - 50, 14, 36, 36); }

// Painting, the cursor, the click and the title's width all ask this, so the button cannot be hit
// while it is not drawn.
bool SongPlayer::Body::downloadShown() const
{
    const music::Song *s = song();
    return s && (s->canDownload || s->own());
}

QRectF SongPlayer::Body::downloadRect() const { return QRectF(width() - 110, line() - 62, 48, 48); }

QRectF SongPlayer::Body::heartRect() const { return QRectF(width() - 62, line() - 62, 48, 48); }

// Much taller than the painted 5 px bar, and 6 px wider at each end, to be easy to hit. A press in
// those end margins is clamped by seekTo to the start or the end.
QRectF SongPlayer::Body::progressRect() const { return QRectF(18, line() + 4, width() - 36, 48); }

// At a width of 440 the centres are at x 84, 148, 220, 292 and 356. The play button is 68 px, the
// others 44, and the glyph painters count on that 44. An index out of range is clamped to the
// nearest button.
QRectF SongPlayer::Body::controlRect(int i) const
{
    static constexpr double kOffsets[] = {-136, -72, 0, 72, 136};
    const double cx = width() / 2.0 + kOffsets[std::clamp(i, 0, 4)];
    const double cy = line() + 126;
    const double side = i == 2 ? 68 : 44;
    return QRectF(cx - side / 2, cy - side / 2, side, side);
}

QRectF SongPlayer::Body::titleRect() const
{
    // The title stops 10 px short of the leftmost button beside it, the download button when shown
    // and the heart otherwise.
    const double r = downloadShown() ? 120 : 72;
    return QRectF(24, line() - 78, width() - 24 - r, 36);
}

QRectF SongPlayer::Body::linkRect() const
{
    const music::Song *s = song();
    const QString text = QStringLiteral("@") + (s ? s->composerName : QString());
    // The font must stay the one paintEvent draws the link with, or the clickable width and the
    // play count placed after it would no longer fit the text.
    const double measured = emoji::outsideLineWidth(Theme::get()->font(16, 600), text) + 4;
    return QRectF(24, line() - 40, std::min(width() - 150.0, measured), 24);
}

void SongPlayer::Body::seekTo(double x)
{
    music::Player *player = music::Player::get();
    // Uses the painted bar's span, 24 px in from each side. At a width of 440, x 220 gives (220 -
    // 24) / 392 = 0.5. With an unknown length the target is 0.
    const double f = std::clamp((x - 24) / std::max(1.0, width() - 48.0), 0.0, 1.0);
    player->seek(qint64(double(player->duration()) * f));
}

void SongPlayer::Body::mousePressEvent(QMouseEvent *event)
{
    // Only the progress bar reacts to a press; the buttons act on release.
    if (event->button() != Qt::LeftButton || !progressRect().contains(event->position()))
        return;
    dragging = true;
    seekTo(event->position().x());
}

void SongPlayer::Body::mouseMoveEvent(QMouseEvent *event)
{
    pointer = event->position();
    // While dragging, the position follows x even outside the bar, and the cursor and hover checks
    // are skipped.
    if (dragging) {
        seekTo(pointer.x());
        return;
    }
    bool hand = collapseRect().contains(pointer) || menuRect().contains(pointer) || heartRect().contains(pointer)
        || progressRect().contains(pointer) || (downloadShown() && downloadRect().contains(pointer))
        || (song() && linkRect().contains(pointer));
    for (int i = 0; i < 5 && !hand; ++i)
        hand = controlRect(i).contains(pointer);
    setCursor(hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

void SongPlayer::Body::leaveEvent(QEvent *)
{
    pointer = QPointF(-1, -1);
    update();
}

void SongPlayer::Body::mouseReleaseEvent(QMouseEvent *event)
{
    if (dragging) {
        // The end of a seek, wherever it ends: never a button press.
        dragging = false;
        return;
    }
    const music::Song *current = song();
    if (!current)
        return;
    // A copy, because the actions below can outlast the player's entry: the menu runs its own
    // loop, and stopping the player meanwhile clears the queue.
    const music::Song s = *current;
    const QPointF p = event->position();
    music::Player *player = music::Player::get();
    if (collapseRect().contains(p)) {
        owner->close();
    } else if (controlRect(0).contains(p)) {
        player->shuffle = !player->shuffle;
        // shuffle is a plain field, so the signal has to be sent from here; cycleRepeat sends its
        // own.
        emit player->changed();
    } else if (controlRect(1).contains(p)) {
        player->prev();
    } else if (controlRect(2).contains(p)) {
        player->toggle();
    } else if (controlRect(3).contains(p)) {
        player->next();
    } else if (controlRect(4).contains(p)) {
        player->cycleRepeat();
    } else if (linkRect().contains(p)) {
        // The signal goes out before the card is closed, and the bar that opened the card passes
        // it on.
        emit owner->openComposer(s.composerId);
        owner->close();
    } else if (downloadShown() && downloadRect().contains(p)) {
        musicui::download(this, s);
    } else if (heartRect().contains(p)) {
        musicdraw::likeCurrent(s);
    } else if (menuRect().contains(p)) {
        // The lower left corner of the menu button, in screen coordinates.
        const QPoint at = mapToGlobal(QPoint(width() - 50, 50));
        // The menu runs its own loop; the card may be gone once it returns.
        QPointer<SongPlayer> card = owner;
        musicui::songMenu(
            this, s, at, [](const music::Song &changed) { music::Player::get()->updateSong(changed); }, [] {},
            [card](const QString &composerId) {
                if (!card)
                    return;
                emit card->openComposer(composerId);
                card->close();
            });
    }
}
