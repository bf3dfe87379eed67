// The music bar: its buttons, clicks and painting.

#include "music/MusicPlayerViews.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

#include "look/Emoji.h"
#include "look/Icons.h"
#include "look/Theme.h"
#include "media/Images.h"
#include "music/Music.h"

namespace {

const QColor kViolet(0x7C, 0x4D, 0xFF);
const QColor kPink(0xE0, 0x40, 0xFB);
const QColor kHeart(0xFF, 0x4D, 0x7A);

// Geometry below assumes this height: the 32 px buttons sit at y 9 to 41, clear of the seek strip,
// which starts at y 44.
constexpr int kHeight = 50;
constexpr int kButton = 32;
// The bottom strip where a release seeks.
constexpr double kSeekStrip = 6;

} // namespace

// The bar keeps no playback state of its own. It listens to the queue player, reads the current
// song again on each paint, and turns releases into player calls; the player's signals then bring
// the repaint. It starts hidden and is first shown by a changed signal that finds a current song.
MiniPlayer::MiniPlayer(QWidget *parent)
    : QWidget(parent)
{
    // Without tracking, move events come only while a button is held, and the hover circles would
    // not follow the pointer.
    setMouseTracking(true);
    setFixedHeight(kHeight);
    hide();
    music::Player *player = music::Player::get();
    connect(player, &music::Player::changed, this, [this] {
        setVisible(musicdraw::current() != nullptr);
        update();
    });
    // Progress only moves the time text and the line, so it repaints without deciding visibility
    // again.
    connect(player, &music::Player::progress, this, qOverload<>(&QWidget::update));
    // A cover that was not there at the last paint gets its chance here, replacing the gradient.
    connect(Images::get(), &Images::ready, this, qOverload<>(&QWidget::update));
    connect(Theme::get(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

QSize MiniPlayer::sizeHint() const { return QSize(400, kHeight); }

QRectF MiniPlayer::button(int i) const
{
    // The close cross is the starting value, so any index outside 0 to 3 lands on it. In a 400 px
    // bar the heart starts at x 316 and the cross at 356.
    double left = width() - 44;
    switch (i) {
    case 0:
        left = 10;
        break;
    case 1:
        left = 44;
        break;
    case 2:
        left = 78;
        break;
    case 3:
        left = width() - 84;
        break;
    default:
        break;
    }
    return QRectF(left, height() / 2.0 - 16, kButton, kButton);
}

void MiniPlayer::mouseReleaseEvent(QMouseEvent *event)
{
    const QPointF p = event->position();
    music::Player *player = music::Player::get();
    const qint64 duration = player->duration();
    // The strip is tested before the buttons. While the length is unknown (0) there is nothing to
    // seek in, and a release here falls through to opening the card.
    if (p.y() > height() - kSeekStrip && duration > 0) {
        // The clamp matters because a press that began in the bar can be released outside it. At x
        // 100 of a 400 px bar f is 0.25, which seeks a 200000 ms song to 50000 ms.
        const double f = std::clamp(p.x() / std::max(1, width()), 0.0, 1.0);
        player->seek(qint64(double(duration) * f));
        return;
    }
    if (button(0).contains(p)) {
        player->prev();
    } else if (button(1).contains(p)) {
        player->toggle();
    } else if (button(2).contains(p)) {
        player->next();
    } else if (button(4).contains(p)) {
        player->stop();
    } else if (button(3).contains(p)) {
        // The heart changes only once the service has answered.
        if (const music::Song *song = musicdraw::current())
            musicdraw::likeCurrent(*song);
    } else {
        // The bar passes the card's openComposer on as its own, so whoever uses the bar needs to
        // connect only to the bar.
        SongPlayer *card = SongPlayer::open(this);
        connect(card, &SongPlayer::openComposer, this, &MiniPlayer::openComposer);
    }
}

void MiniPlayer::mouseMoveEvent(QMouseEvent *event)
{
    pointer = event->position();
    setCursor(Qt::PointingHandCursor);
    update();
}

void MiniPlayer::leaveEvent(QEvent *)
{
    // This point lies in none of the button squares, so no hover circle stays behind.
    pointer = QPointF(-1, -1);
    update();
}

void MiniPlayer::paintEvent(QPaintEvent *)
{
    const Theme *t = Theme::get();
    const double w = width();
    const double h = height();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.fillRect(rect(), t->panel);
    p.setPen(QPen(t->border, 1));
    // The half pixel puts the 1 px pen on the last pixel row. The progress line is painted later
    // and covers the played part of this border.
    p.drawLine(QPointF(0, h - 0.5), QPointF(w, h - 0.5));

    const music::Song *song = musicdraw::current();
    if (!song)
        return;
    const music::Player *player = music::Player::get();
    const bool playing = player->playing();

    // Changes the painter's pen and brush, so whatever is drawn after it must set its own.
    auto hoverCircle = [&](int i) {
        if (!button(i).contains(pointer))
            return;
        p.setPen(Qt::NoPen);
        p.setBrush(t->hover);
        p.drawEllipse(button(i));
    };
    for (int i = 0; i < 3; ++i) {
        hoverCircle(i);
        musicdraw::transport(
            p, button(i).adjusted(8, 8, -8, -8), i, i == 1 ? t->accent : t->secondaryText, playing);
    }

    const QRectF coverBox(122, h / 2 - 17, 34, 34);
    const QImage picture = song->coverUrl.isEmpty() ? QImage() : Images::get()->image(song->coverUrl);
    // The rounded clip is for the cover alone; without the matching restore the texts and buttons
    // that follow would be cut to the cover box.
    p.save();
    QPainterPath clip;
    clip.addRoundedRect(coverBox, 8, 8);
    p.setClipPath(clip);
    if (!picture.isNull()) {
        p.drawImage(coverBox, m_cover.cut(picture, coverBox.size().toSize(), devicePixelRatioF()));
    } else {
        QLinearGradient g(coverBox.topLeft(), coverBox.bottomRight());
        g.setColorAt(0, kViolet);
        g.setColorAt(1, kPink);
        p.fillRect(coverBox, g);
        const double side = 0.44 * 34;
        icons::draw(p, QRectF(coverBox.center().x() - side / 2, coverBox.center().y() - side / 2, side, side),
            QStringLiteral("music"), Qt::white);
    }
    p.restore();

    p.setFont(t->font(14, 600));
    p.setPen(t->text);
    // The text starts 10 px after the cover and ends at w - 100, which leaves 16 px before the
    // heart.
    emoji::drawOutsideLine(p, QRectF(166, 6, w - 266, 20), song->title, Qt::AlignLeft | Qt::AlignVCenter);
    const qint64 duration = player->duration();
    const QString second = emoji::isolated(song->composerName) + QStringLiteral("  ·  ")
        + music::mmss(int(player->position())) + QStringLiteral(" / ") + music::mmss(int(duration));
    p.setFont(t->font(12, 400));
    p.setPen(t->muted);
    emoji::drawLine(p, QRectF(166, 26, w - 266, 18), second, Qt::AlignLeft | Qt::AlignVCenter);

    hoverCircle(3);
    hoverCircle(4);
    const QPainterPath outline = musicdraw::heart(button(3).adjusted(7, 7, -7, -7));
    if (song->liked) {
        p.setPen(Qt::NoPen);
        p.setBrush(kHeart);
    } else {
        p.setPen(QPen(t->muted, 1.6, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        p.setBrush(QColor(0, 0, 0));
    }
    p.drawPath(outline);
    icons::draw(p, button(4).adjusted(7, 7, -7, -7), QStringLiteral("close"),
        button(4).contains(pointer) ? t->text : t->muted);

    // An unknown length draws no line, which also avoids dividing by zero. At 50 s of 200 s in a
    // 400 px bar the line is 100 px long.
    if (duration > 0) {
        const double f = std::clamp(double(player->position()) / double(duration), 0.0, 1.0);
        p.fillRect(QRectF(0, h - 2, w * f, 2), t->accent);
    }
}
