#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QRectF>
#include <QString>

class QPainter;

// Backgrounds of the conversation area: a soft blend of four tones of the
// chosen wallpaper in the mode in force, under a tiled pattern of doodles.
namespace wallpaper {

struct Choice {
    QString id;    // upper-case Latin, stored in the settings
    QString title; // shown in the theme settings
    QList<QColor> light;
    QList<QColor> dark;
};

// Every wallpaper in display order; "NONE" (the plain chat colour) first.
const QList<Choice> &all();

// Paints rect with wallpaper `id` in the theme's current mode: doodle tiles of
// 440 px for the chat area, 176 px for previews. An unknown id paints as
// "SUMERKI".
void draw(QPainter &painter, const QRectF &rect, const QString &id);
void drawSample(QPainter &painter, const QRectF &rect, const QString &id);

// The chat area's wallpaper for an area of size (logical pixels) at ratio
// device pixels each, as draw() paints it, in the screen's format: a view
// keeps it and copies the part it repaints, instead of scaling and tiling
// on every paint.
QPixmap rendered(const QSize &size, qreal ratio, const QString &id);
// What rendered() depends on besides the size: the same text, the same
// picture.
QString renderedKey(const QString &id);

// The pieces draw is made of, cached for the process.
// "C9D6FF,D8C7F5" -> the colours #C9D6FF and #D8C7F5.
QList<QColor> tones(const QString &text);
// The 96 x 192 blend of a choice's tones for one mode.
QImage blend(const Choice &choice, bool dark);
// The doodle tile scaled to side x side, tinted for one mode.
QPixmap doodles(int side, bool dark);

} // namespace wallpaper
