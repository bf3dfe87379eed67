#pragma once
// The small menu of attachment kinds that opens above the attach button
// while the pointer rests on it. The pane gives it the rows each time and
// hears the chosen key. Until its rows are painted it stays hidden and only
// keeps the rows.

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

    void setItems(const QList<Item> &rows);
    // Opens with its bottom 6 px above the anchor (parent coordinates).
    void popupAbove(const QRect &anchor);
    // Hides the menu a moment after the pointer left the attach button.
    void leaveSoon();
    QRectF row(int index) const;

    QList<Item> items;
    int hovered = -1;
    QTimer leaveTimer;

signals:
    void picked(const QString &key);
};
