// Stand-in until the reaction bursts are built.
#pragma once

// No run ever starts, so nothing is running, no chip is scaled and nothing is
// drawn.

#include <QPointF>
#include <QString>

#include <optional>

class QPainter;
class QWidget;

class ReactionEffects {
public:
    explicit ReactionEffects(QWidget *host);

    void start(const QString &key, const QString &emoji, const QString &imageUrl, bool effect, bool salute,
        const QPointF &center);
    bool running(const QString &key) const;
    void move(const QString &key, const QPointF &center);
    std::optional<double> chipScale(const QString &key) const;
    void draw(QPainter &painter);
};
