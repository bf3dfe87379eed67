#pragma once

#include <QColor>
#include <QIconEngine>
#include <QString>

// One of the program's SVG pictures as a QIcon in two colours: the normal
// one for QIcon::Normal, the active one for QIcon::Active, each size
// rendered (through icons::pixmap and its cache) the first time it is
// drawn or asked for. Disabled and selected looks come from the style,
// as for any pixmap icon.
class TintIconEngine : public QIconEngine {
public:
    TintIconEngine(const QString &name, const QColor &normal, const QColor &active);

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override;
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override;
    QIconEngine *clone() const override;
    QString key() const override;
    bool isNull() override { return m_name.isEmpty(); }

private:
    QString m_name;
    QColor m_normal;
    QColor m_active;
};
