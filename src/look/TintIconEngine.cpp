/*
 * Draws a named picture as a square icon tinted for the mode asked for. Painting and plain pixmap
 * requests both end in scaledPixmap, which works out the logical side, has the picture rendered,
 * shrinks it on low-density screens and lets the application's style alter it for disabled and
 * selected icons.
 */
#include "look/TintIconEngine.h"

#include "look/Icons.h"

#include <QApplication>
#include <QPaintDevice>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>
#include <cmath>

namespace {

// Pictures are rendered at least at twice their size and smoothed down on
// plain screens, as the icons have always been drawn.
constexpr qreal kLeastRatio = 2.0;

} // namespace

TintIconEngine::TintIconEngine(const QString &name, const QColor &normal, const QColor &active)
    : m_name(name)
    , m_normal(normal)
    , m_active(active.isValid() ? active : normal)
{
}

// size is in device pixels, as QIcon asks for it; the pixmap carries scale.
QPixmap TintIconEngine::scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale)
{
    Q_UNUSED(state)
    if (scale <= 0)
        scale = 1;
    const int physical = std::min(size.width(), size.height());
    // Back to logical pixels: 25 device pixels at scale 1.25 make a side of 20. That is rendered
    // at ratio 2 and smoothed down to 25.
    const int side = int(std::lround(physical / scale));
    // A tiny request can round to nothing, as 1 pixel at scale 3 does; the result is then a null
    // pixmap, which paint skips.
    if (physical < 1 || side < 1)
        return {};
    const QColor &colour = mode == QIcon::Active ? m_active : m_normal;
    QPixmap pm;
    if (scale >= kLeastRatio) {
        pm = icons::pixmap(m_name, side, colour, scale);
    } else {
        pm = icons::pixmap(m_name, side, colour, kLeastRatio)
                 .scaled(physical, physical, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        pm.setDevicePixelRatio(scale);
    }
    // Only a QApplication has a style; under a plain QGuiApplication the picture stays as tinted.
    if ((mode == QIcon::Disabled || mode == QIcon::Selected) && qobject_cast<QApplication *>(QCoreApplication::instance())) {
        QStyleOption option;
        option.palette = QApplication::palette();
        pm = QApplication::style()->generatedIconPixmap(mode, pm, &option);
    }
    return pm;
}

QPixmap TintIconEngine::pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state)
{
    return scaledPixmap(size, mode, state, 1.0);
}

void TintIconEngine::paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state)
{
    const QPaintDevice *device = painter->device();
    const qreal ratio = device ? device->devicePixelRatio() : qApp->devicePixelRatio();
    // The rectangle is in logical pixels and scaledPixmap wants device pixels, hence the factor.
    const QPixmap pm = scaledPixmap(rect.size() * ratio, mode, state, ratio);
    if (!pm.isNull())
        painter->drawPixmap(rect, pm);
}

QSize TintIconEngine::actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state)
{
    Q_UNUSED(mode)
    Q_UNUSED(state)
    const int side = std::min(size.width(), size.height());
    return side > 0 ? QSize(side, side) : QSize();
}

QList<QSize> TintIconEngine::availableSizes(QIcon::Mode mode, QIcon::State state)
{
    Q_UNUSED(mode)
    Q_UNUSED(state)
    return {{16, 16}, {20, 20}, {24, 24}, {32, 32}};
}

QIconEngine *TintIconEngine::clone() const { return new TintIconEngine(*this); }

QString TintIconEngine::key() const { return QStringLiteral("TintIconEngine"); }
