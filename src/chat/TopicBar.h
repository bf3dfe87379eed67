#pragma once
// The row of topic chips over a forum group's messages. Each chip names a
// topic with its icon and unread count; the open topic's chip is
// highlighted; the row scrolls sideways with the wheel. The pane binds it to
// the group and tells it which topic is shown; a press on another chip, or
// the open topic vanishing from the group, is reported through `picked`.

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>

#include "model/Models.h"

class TopicBar : public QWidget {
    Q_OBJECT
public:
    explicit TopicBar(QWidget *parent);

    // The group whose topics are offered; empty: none.
    void setGroup(const QString &groupId);
    // The topic (or the group's own id for its general topic) shown now;
    // its chip is scrolled fully into view.
    void setCurrent(const QString &topicId);
    // Reads the group's topics again.
    void refresh();
    // The chip rectangles at the present offset, one per topic, in order.
    QList<QRectF> chips() const;
    QSize sizeHint() const override { return {400, 46}; }

    QString group;
    QString current;
    QList<Chat> topics;
    double offset = 0;
    QPointF hover{-1, -1};

signals:
    void picked(const QString &chatId);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // How far the row can scroll: the content past the bar's right edge.
    double maxOffset() const;
    // The width of the unread badge of a count (0 for none).
    static double badgeWidth(int count);
};
