#pragma once
// The small menu of attachment kinds that opens above the attach button
// while the pointer rests on it. The pane gives it the rows each time and
// hears the chosen key. It stays up while the pointer travels from the
// button into it and goes 350 ms after the pointer has left both.

#include <QList>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QTimer>
#include <QWidget>

class AttachMenu : public QWidget {
    Q_OBJECT
public:
    struct Item {
        QString key;
        QString text;
        QString icon;
    };

    explicit AttachMenu(QWidget *parent);
    ~AttachMenu() override;

    // Replaces the rows; the width follows the longest label.
    void setItems(const QList<Item> &rows);
    // Opens with its bottom 6 px above the anchor (parent coordinates);
    // without rows only the leave timer stops.
    void popupAbove(const QRect &anchor);
    // Hides the menu a moment after the pointer left the attach button.
    void leaveSoon();
    QRectF row(int index) const;

    QList<Item> items;
    int hovered = -1;
    QTimer leaveTimer;

signals:
    // Emitted after the menu has hidden.
    void picked(const QString &key);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};
