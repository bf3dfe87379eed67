#pragma once
// The bar at the top of the side panel. Every press on it is reported as a
// request; the main window decides what happens. It draws only its
// background until its own avatar, name and buttons are painted.

#include <QPoint>
#include <QSize>
#include <QWidget>

class SideTop : public QWidget {
    Q_OBJECT
public:
    explicit SideTop(QWidget *parent);

    QSize sizeHint() const override;

signals:
    void menuAsked(QPoint at);
    void musicAsked(QPoint at);
    void storiesAsked(QPoint at);
    void settingsAsked();

protected:
    void paintEvent(QPaintEvent *event) override;
};
