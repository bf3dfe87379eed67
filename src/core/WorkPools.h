#pragma once

class QObject;
class QThreadPool;

// Pools for the program's own background work. Qt's global pool is left to
// Qt: its raster painting splits large fills, scalings and conversions into
// pieces there and waits for them on the GUI thread, so long work of ours
// holding those threads would hold up a paint.
namespace workpools {

// A pool of at most `threads` threads (at least one), owned by owner.
QThreadPool *make(QObject *owner, int threads);
// The pool for odds and ends that may take a while (reading and freeing
// chat lists, writing files, decoding a picture the user picked), as many
// threads as processors.
QThreadPool *errands();

} // namespace workpools
