#include "stickers/ReactionEffects.h"

ReactionEffects::ReactionEffects(QWidget *) { }

void ReactionEffects::start(const QString &, const QString &, const QString &, bool, bool, const QPointF &) { }

bool ReactionEffects::running(const QString &) const { return false; }

void ReactionEffects::move(const QString &, const QPointF &) { }

std::optional<double> ReactionEffects::chipScale(const QString &) const { return std::nullopt; }

void ReactionEffects::draw(QPainter &) { }
