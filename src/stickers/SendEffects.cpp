#include "stickers/SendEffects.h"

namespace sendfx {

void scatter(QWidget *, const QString &, const QImage &, const QPoint &) { }

} // namespace sendfx
