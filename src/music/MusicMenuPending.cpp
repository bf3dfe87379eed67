// Placeholder until the track menu is built: nothing opens.

#include "MusicForms.h"

namespace musicui {

void songMenu(QWidget *, const music::Song &, QPoint,
              std::function<void(const music::Song &)>, std::function<void()>,
              std::function<void(const QString &)>) {}
void download(QWidget *, const music::Song &) {}

} // namespace musicui
