#pragma once
// Decoded pictures made ready to keep, on the decoder pool's threads alone.
// Qt's conversion of a large picture and its smooth scaling split the work
// into pieces on Qt's global pool and wait for them there: a burst of photos
// would hold the threads the GUI thread's painting splits its own work onto.

#include <QImage>
#include <QSize>

namespace imagefit {

// picture premultiplied, converted a band of rows at a time: each band is
// too small for Qt to split.
QImage premultiplied(const QImage &picture);
// picture premultiplied and, when a side is longer than bound's, shrunk to
// fit in it, its shape kept (at least a pixel a side).
QImage fitted(const QImage &picture, QSize bound);

} // namespace imagefit
