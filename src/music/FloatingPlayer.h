#pragma once
// The small always-on-top window that keeps the music within reach while the
// main window is minimised or in the tray: cover, title, composer,
// previous, play/pause and next, a close cross and a progress line. A click
// elsewhere asks for the main window; a press and a move drag the window.
// The main window decides when it shows and what closing it does.

#include <QPoint>
#include <QRectF>
#include <QString>
#include <QWidget>

#include "music/MusicPlayerViewsDraw.h"

class FloatingPlayer : public QWidget {
    Q_OBJECT
public:
    FloatingPlayer();

    // To the top right of the primary screen's free area, unless the user
    // has dragged the window somewhere: then it stays there.
    void place();
    // The rectangle of a button: "prev", "play", "next" or "close"; empty
    // for any other key.
    QRectF buttonRect(const QString &key) const;

    QString hoverKey;
    QPoint dragOffset;
    QPoint pressGlobal;
    bool pressed = false;
    bool moved = false;

signals:
    void openAsked();
    void closeAsked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // The button key under a point, or empty.
    QString keyAt(const QPointF &point) const;

    musicdraw::CoverCut m_cover;
};
