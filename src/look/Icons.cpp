#include "look/Icons.h"
#include "look/TintIconEngine.h"

#include <QFile>
#include <QHash>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>

namespace icons {

namespace {

// Process-wide and never destroyed: pixmaps must not outlive QGuiApplication's teardown.
QHash<QString, QPixmap> &cache()
{
    static auto *table = new QHash<QString, QPixmap>;
    return *table;
}

QPixmap render(const QString &name, int side, const QColor &colour, double ratio)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const QString path = QStringLiteral(":/icons/%1.svg").arg(name);
    // A missing resource is an invalid renderer that renders nothing; asking
    // first keeps the SVG module from warning about the unknown file.
    if (QFile::exists(path)) {
        QSvgRenderer svg(path);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        svg.render(&p, QRectF(0, 0, side, side));
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), colour);
    }
    QPixmap result = QPixmap::fromImage(std::move(image));
    result.setDevicePixelRatio(ratio);
    return result;
}

} // namespace

namespace detail {

QString cacheKey(const QString &name, int size, const QColor &colour, double devicePixelRatio)
{
    return name + QLatin1Char('|') + QString::number(size) + QLatin1Char('|') + colour.name(QColor::HexArgb)
        + QLatin1Char('|') + QString::number(devicePixelRatio, 'g', 6);
}

int cacheSize() { return int(cache().size()); }

} // namespace detail

QPixmap pixmap(const QString &name, int size, const QColor &colour, double devicePixelRatio)
{
    const QString key = detail::cacheKey(name, size, colour, devicePixelRatio);
    auto &table = cache();
    const auto hit = table.constFind(key);
    if (hit != table.constEnd())
        return *hit;
    const long side = std::lround(double(size) * devicePixelRatio);
    if (side < 1)
        return QPixmap(); // nothing to render (size or ratio not positive)
    const QPixmap result = render(name, int(side), colour, devicePixelRatio);
    table.insert(key, result);
    return result;
}

QIcon icon(const QString &name, const QColor &normal, const QColor &active)
{
    // Rendered on demand: an icon made up front rendered eight pixmaps, most
    // of them never drawn, while the window that holds it was being built.
    return QIcon(new TintIconEngine(name, normal, active));
}

void draw(QPainter &painter, const QRectF &rect, const QString &name, const QColor &colour)
{
    const long side = std::lround(std::min(rect.width(), rect.height()));
    if (side < 1)
        return;
    const QPaintDevice *device = painter.device();
    const double ratio = std::max(device ? device->devicePixelRatio() : 0.0, 2.0);
    const QPixmap pm = pixmap(name, int(side), colour, ratio);
    if (pm.isNull())
        return;
    const QPointF c = rect.center();
    const QRectF target(c.x() - side / 2.0, c.y() - side / 2.0, side, side);
    painter.save();
    // The pixmap is finer than the device: scale it down smoothly, not by dropping pixels.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(target, pm, QRectF(pm.rect()));
    painter.restore();
}

} // namespace icons
