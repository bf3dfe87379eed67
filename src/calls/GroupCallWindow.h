// The window of a group call or a live broadcast: the chat's title and a
// subtitle, a grid of equal 16:9 tiles (video or avatar, a name pill, the
// host's badge, an outline around active speakers), a row of round buttons,
// and the compact strip it shrinks to. A pure view of GroupCall and of the
// engine's frames; it keeps only view state, and tells the controller how
// large each remote tile is drawn so the server can send a matching layer.
//
// Window, input and sizes: GroupCallWindow.cpp; painting: GroupCallWindowPaint.cpp.
#pragma once

#include <QHash>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QWidget>

#include "calls/GroupCall.h"

class QPainter;
class QSizeGrip;

class GroupCallWindow : public QWidget {
    Q_OBJECT
public:
    struct Button {
        QString id;
        QString label;
        QRectF rect;
        bool danger = false;
        bool on = false;
    };

    // Wires the controller's requests to show and its end of a session;
    // makes sure the controller exists.
    static void install();
    // The one window, or null before the first show request.
    static GroupCallWindow *instance();

    // The header's second line: the controller's hint, the broadcast's role,
    // or the participant count.
    static QString subtitle();

    void setCompact(bool on);
    QList<QRectF> layout(int count) const;
    void reportSizes();
    QList<Button> buttons() const;
    void press(const QString &id);
    void paintCompact(QPainter &p);

    bool compact = false;
    QRect savedGeometry;
    QPoint dragOffset;
    QPoint pressPos;
    bool dragging = false;
    QString hover;
    QSizeGrip *grip = nullptr;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    GroupCallWindow();
    void startDrag(const QPoint &global);
    // Repaints only the tiles that show this frame tag.
    void frameArrived(const QString &tag);
    // Tiles outside `dirty` are left as they are.
    void paintFull(QPainter &p, const QRect &dirty);
    void paintTile(QPainter &p, const QRectF &r, const GroupCall::Tile &t);
    void paintButton(QPainter &p, const Button &b);
    // A name pill's text drawn once into an image and its width measured
    // once: with many tiles the names' layout is most of a paint.
    const QImage &nameLabel(const QString &text, double width, const QFont &font);
    double nameWidth(const QString &text, const QFont &font);

    QHash<QString, QImage> m_labels;
    QHash<QString, double> m_widths;
};
