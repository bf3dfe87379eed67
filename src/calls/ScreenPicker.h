// The small window in which the user chooses what to share in a call: a
// whole screen (with a snapshot) or one application window, as the call
// module lists them. Not modal; it deletes itself when closed or with the
// window it was asked from, and the callback runs only on a pick, after the
// window has closed.
#pragma once

#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>

#include "calls/CallEngine.h"

class ScreenPicker : public QWidget {
    Q_OBJECT
public:
    struct Tile {
        bool window = false;
        qint64 id = 0;
        QString title;
        QImage thumb;
        QRectF rect;
    };

    static void ask(QWidget *parent, std::function<void(bool isWindow, qint64 id)> onPick);
    // Platform hook for windows drawn without a system border; nothing to do here.
    static void noSystemBorder(QWidget *window);

    // A window of its own; an owner deletes it when the owner goes.
    explicit ScreenPicker(QWidget *owner = nullptr);
    // Fills the tiles from the call module's sources, or from these.
    void load();
    void load(const QList<CallEngine::Source> &sources);
    void layoutTiles();
    QRectF shareBox() const;
    QRectF cancelBox() const;

    QList<Tile> tiles;
    int selected = -1;
    int hovered = -1;
    QString hoverButton;
    double scroll = 0;
    double contentHeight = 0;
    double windowsTop = 0;
    std::function<void(bool isWindow, qint64 id)> onPick;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void pick();
    bool inList(double y) const;
};
