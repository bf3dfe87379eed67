#pragma once

#include <QImage>
#include <QSize>

// Smooth scaling of pictures for threads of our own. Qt's smooth scaling,
// called from any thread outside its global pool, splits a large picture
// into pieces on that pool and waits for them; the GUI thread's painting
// splits its large fills there too and waits behind such pieces. This one
// does the whole job on the calling thread.
namespace pictures {

// picture scaled to size: shrinking each pixel to the average of the area it
// covers (32-bit pictures, by far the usual case, entirely here); anything
// else, such as growing, is left to Qt.
QImage shrunk(const QImage &picture, const QSize &size);

} // namespace pictures
