// Placeholder until the forms are built: nothing opens.

#include "MusicForms.h"

namespace musicui {

void applyComposer(QWidget *, std::function<void()>) {}
void editProfile(QWidget *, std::function<void()>) {}
void uploadTrack(QWidget *, std::function<void()>) {}
void editTrack(QWidget *, const music::Song &, std::function<void()>) {}

} // namespace musicui
