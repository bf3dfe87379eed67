// Stand-in until the full-window effects are built.
#pragma once

// The reaction spray draws nothing.

#include <QImage>
#include <QPoint>
#include <QString>

class QWidget;

namespace sendfx {

// Sprays a reaction's particles over the widget's window from a global point.
void scatter(QWidget *widget, const QString &reaction, const QImage &image, const QPoint &global);

} // namespace sendfx
