// Chat wallpapers: blended tones under a tinted, repeating doodle tile.

#include "look/Wallpaper.h"

#include "look/Theme.h"

#include <QHash>
#include <QPainter>
#include <QRadialGradient>

namespace wallpaper {

namespace {

Choice choice(const char *id, const QString &title, const char *light, const char *dark)
{
    return {QString::fromLatin1(id), title, tones(QString::fromLatin1(light)), tones(QString::fromLatin1(dark))};
}

// Where the four tones glow from, as fractions of the blend's width and height.
constexpr QPointF kCentres[] = {{0.22, 0.18}, {0.82, 0.12}, {0.14, 0.84}, {0.86, 0.92}};
constexpr int kBlendWidth = 96;
constexpr int kBlendHeight = 192;
// This is 0.72 of the blend's height and more than its whole width, so the glows overlap widely
// and leave no hard edges.
constexpr qreal kGlowRadius = 138.24;

// Both public drawing functions end here; side is the edge of the doodle tile. The blend is
// stretched over the rectangle, then the tile is repeated on top.
void paint(QPainter &painter, const QRectF &rect, const QString &id, int side)
{
    const QList<Choice> &list = all();
    // An unknown id gets the second entry, SUMERKI, which is also the theme's default. Reordering
    // the list changes this fallback.
    const Choice *found = &list[1];
    for (const Choice &c : list) {
        if (c.id == id) {
            found = &c;
            break;
        }
    }
    const Theme *theme = Theme::get();
    const bool dark = theme->dark;
    // Fewer than four tones means no picture: the theme's plain chat background is used, without
    // doodles.
    if ((dark ? found->dark : found->light).size() < 4) {
        painter.fillRect(rect, theme->chatBackground);
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect, blend(*found, dark));
    const QPixmap tile = doodles(side, dark);
    if (!tile.isNull()) {
        // Ties the pattern to the rectangle's corner; otherwise it would start from the painter's
        // origin and shift with the rectangle's position.
        painter.setBrushOrigin(rect.topLeft());
        painter.fillRect(rect, QBrush(tile));
    }
    painter.restore();
}

} // namespace

const QList<Choice> &all()
{
    static const QList<Choice> kAll = {
        choice("NONE", QStringLiteral("Нет"), "", ""),
        choice("SUMERKI", QStringLiteral("Сумерки"), "C9D6FF,D8C7F5,AEC6FF,CDB8F0", "1E2A4A,2A2450,16304F,241E3C"),
        choice("RASSVET", QStringLiteral("Рассвет"), "FFD9C0,FFC8D8,FFE3B8,FFC6C0", "3A2420,3A1E2C,3A2A18,3A201E"),
        choice("MYATA", QStringLiteral("Мята"), "C6F0E0,D6F5C6,B8E8DC,CFF0CE", "16302A,1C3320,12302C,1E3322"),
        choice("OKEAN", QStringLiteral("Океан"), "BFE6FF,C2F0F5,A8D8FF,CDEFFF", "102C3E,12343A,0E2740,153742"),
        choice("PERSIK", QStringLiteral("Персик"), "FFE2C2,FFD1B0,FFEBD0,FFD9BE", "3A2A18,3A2214,3A2E1E,3A2618"),
        choice("LAVANDA", QStringLiteral("Лаванда"), "E6D6FF,F5D6F0,D8C6FF,F0D2F5", "2A2040,341E36,241A3C,331F3A"),
        choice("LES", QStringLiteral("Лес"), "D2EFC6,BFE6C8,E0F2CE,C6EBD2", "1A2E18,16301E,203320,183020"),
        choice("GRAFIT", QStringLiteral("Графит"), "DCE0E6,CDD3DB,E4E8ED,D2D8E0", "1E2226,23272C,1A1E22,262A30"),
    };
    return kAll;
}

// Turns "1E2A4A,2A2450" into two colours by putting "#" before each part. A part that does not
// parse still adds an entry, an invalid colour.
QList<QColor> tones(const QString &text)
{
    QList<QColor> out;
    const QStringList parts = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &part : parts)
        out.append(QColor::fromString(QLatin1Char('#') + part.trimmed()));
    return out;
}

// Builds the small picture of overlapping glows once per id and mode. The key holds no tones, so
// ids must be unique.
QImage blend(const Choice &c, bool dark)
{
    static QHash<QString, QImage> cache;
    const QString key = c.id + (dark ? QLatin1String(".d") : QLatin1String(".l"));
    const auto hit = cache.constFind(key);
    if (hit != cache.constEnd())
        return *hit;

    const QList<QColor> &list = dark ? c.dark : c.light;
    QColor base(Qt::black);
    // The ground is the average of the tones, in whole numbers: the light GRAFIT tones give 215,
    // 220, 227. The test also keeps an empty list from dividing by zero.
    if (!list.isEmpty()) {
        int r = 0, g = 0, b = 0;
        for (const QColor &t : list) {
            r += t.red();
            g += t.green();
            b += t.blue();
        }
        const int n = int(list.size());
        base = QColor(r / n, g / n, b / n);
    }

    QImage img(kBlendWidth, kBlendHeight, QImage::Format_RGB32);
    img.fill(base);
    QPainter p(&img);
    // The last index to draw, capped by the four centres. It is -1 for an empty list, so the loop
    // does not run.
    const int glows = std::min<int>(3, int(list.size()) - 1);
    for (int k = 0; k <= glows; ++k) {
        const QPointF centre(kBlendWidth * kCentres[k].x(), kBlendHeight * kCentres[k].y());
        QRadialGradient g(centre, kGlowRadius);
        // The same tone at alpha 0, so each glow fades into what was painted before it.
        QColor clear = list[k];
        clear.setAlpha(0);
        g.setColorAt(0, list[k]);
        g.setColorAt(1, clear);
        p.fillRect(img.rect(), g);
    }
    // Ended before the image is shared with the cache, so that no painter is still working on it.
    p.end();
    cache.insert(key, img);
    return img;
}

QPixmap doodles(int side, bool dark)
{
    // Shipped at the chat area's 440 px, so the first paint decodes a small
    // picture and scales nothing; previews scale it down.
    static const QImage kSource(QStringLiteral(":/doodles.png"));
    static QHash<QString, QPixmap> cache;
    const QString key = QString::number(side) + (dark ? QLatin1Char('d') : QLatin1Char('l'));
    const auto hit = cache.constFind(key);
    if (hit != cache.constEnd())
        return *hit;

    QImage tile = kSource.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                      .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (!tile.isNull()) {
        QPainter p(&tile);
        // SourceIn keeps only the picture's alpha and swaps its colours for the tint. In dark mode
        // a fully opaque doodle pixel becomes white at alpha 26, a half-transparent one at 13.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(tile.rect(), dark ? QColor(255, 255, 255, 26) : QColor(0, 0, 0, 34));
    }
    const QPixmap pix = QPixmap::fromImage(tile);
    // A picture that failed to load is cached too, as a null pixmap, and paint then leaves the
    // doodles out.
    cache.insert(key, pix);
    return pix;
}

void draw(QPainter &painter, const QRectF &rect, const QString &id) { paint(painter, rect, id, 440); }

// A tile of 176 is 0.4 of the full 440, so a small preview shows more of the pattern.
void drawSample(QPainter &painter, const QRectF &rect, const QString &id) { paint(painter, rect, id, 176); }

QPixmap rendered(const QSize &size, qreal ratio, const QString &id)
{
    // A size of 100 by 50 at ratio 1.5 gives 150 by 75 pixels. The minimum of 1 by 1 avoids a null
    // image, on which no painter can start.
    const QSize pixels = (QSizeF(size) * ratio).toSize().expandedTo(QSize(1, 1));
    // Opaque, so the pixmap takes the screen's own format and a paint is a
    // plain copy.
    QImage image(pixels, QImage::Format_RGB32);
    // Set before the painter starts, so that drawing works in logical units and the tile keeps its
    // size at any ratio.
    image.setDevicePixelRatio(ratio);
    QPainter p(&image);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    draw(p, QRectF(QPointF(0, 0), QSizeF(size)), id);
    p.end();
    return QPixmap::fromImage(std::move(image));
}

// Names what the picture depends on besides size and ratio, for example "SUMERKI d #ff1e1f22". The
// background is included because a choice without tones shows it, and it changes with the colour
// set.
QString renderedKey(const QString &id)
{
    const Theme *theme = Theme::get();
    return id + (theme->dark ? QLatin1String(" d ") : QLatin1String(" l "))
        + theme->chatBackground.name(QColor::HexArgb);
}

} // namespace wallpaper
