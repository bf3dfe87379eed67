#pragma once
// The two in-window music players: the 50 px bar above the conversation
// pane and the music section, and the full song card it opens. Both show the
// queue player's current song and drive the player; neither keeps a copy of
// the song, so they always paint what the player holds.

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>

#include "look/ModalCard.h"
#include "music/MusicPlayerViewsDraw.h"

namespace music {
struct Song;
}

// The bar: previous, play/pause and next, the cover, title, composer and
// times, the like heart, a close cross and a thin progress line. It shows
// itself while the player has a current song. A release anywhere off the
// buttons opens the song card.
class MiniPlayer : public QWidget {
    Q_OBJECT
public:
    explicit MiniPlayer(QWidget *parent);

    QSize sizeHint() const override;
    // The 32 x 32 square of a button: 0 previous, 1 play/pause, 2 next,
    // 3 heart, any other the close cross.
    QRectF button(int i) const;

    // The last pointer position in the bar; (-1, -1) outside it.
    QPointF pointer{-1, -1};

signals:
    void openComposer(const QString &userId);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    musicdraw::CoverCut m_cover;
};

// The full song card over the main window. It closes itself when the player
// loses its current song.
class SongPlayer : public ModalCard {
    Q_OBJECT
public:
    class Body;

    // A new card over the widget's window, shown, raised and focused.
    static SongPlayer *open(QWidget *widget);
    explicit SongPlayer(QWidget *parent);

    Body *content = nullptr;

signals:
    void openComposer(const QString &userId);
};

// The card's whole face: painting, seeking and the buttons. Geometry lives
// in the named rectangles below, shared by painting and input.
class SongPlayer::Body : public QWidget {
public:
    explicit Body(SongPlayer *owner);

    SongPlayer *owner = nullptr;
    QPointF pointer{-1, -1};
    bool dragging = false;

    // The player's current song, or null.
    const music::Song *song() const;
    // The line between the cover and the controls: max(0.9 W, H - 190), but
    // never so low that the transport row leaves the card (H - 170).
    double line() const;
    QRectF coverRect() const;
    QRectF collapseRect() const;
    QRectF menuRect() const;
    // Whether the song may be downloaded here (allowed for the user, or own).
    bool downloadShown() const;
    QRectF downloadRect() const;
    QRectF heartRect() const;
    // Where a press starts a seek.
    QRectF progressRect() const;
    // The transport row: 0 shuffle, 1 previous, 2 play/pause, 3 next, 4 repeat.
    QRectF controlRect(int i) const;
    QRectF titleRect() const;
    QRectF linkRect() const;

    // The played share of the bar, 0 to 1. While the length is unknown (0)
    // it counts as 1 ms, so any position shows a full bar.
    double played() const;
    // The times under the bar: elapsed, and the minus sign before what is
    // left.
    QString elapsedText() const;
    QString remainingText() const;

    // The colour behind the cover and controls, from the cover's lower rows;
    // #2A1F4A for a null picture.
    static QColor tint(const QImage &cover);
    // "1 прослушивание", "1,5 тыс. прослуш.", "2,0 млн прослуш.".
    static QString playsText(qint64 plays);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void seekTo(double x);
    // The cover picture to show, null while none is loaded.
    QImage cover() const;
    // tint() of the picture, worked out again only for another picture.
    QColor coverTint(const QImage &cover);

    qint64 m_tintKey = 0;
    QColor m_tint;
    musicdraw::CoverCut m_cover;
};
