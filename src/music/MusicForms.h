#pragma once

// The music section's modal forms (composer application and profile, new
// track, track edit), the track menu and downloading a track. Every entry
// builds its card or menu over the parent's window and returns once it is
// shown (the menu: once it closed); the requests it starts outlive it.

#include <QPoint>
#include <QString>

#include <functional>

class QWidget;

namespace music {
struct Song;
}

namespace musicui {

// Composer application; done runs once, after the service accepted it.
void applyComposer(QWidget *parent, std::function<void()> done);
// The composer's own profile; done runs once, after it was saved.
void editProfile(QWidget *parent, std::function<void()> done);
// A new track; done runs once, after the service accepted it.
void uploadTrack(QWidget *parent, std::function<void()> done);
// Editing one of the user's tracks; done runs once, after all was saved.
void editTrack(QWidget *parent, const music::Song &song, std::function<void()> done);

// The track menu at a global position. onSong gets the track after a like
// toggle, onChange runs after a delete (and is the edit form's done),
// onComposer gets the composer's id. Any of them may be empty.
void songMenu(QWidget *parent, const music::Song &song, QPoint globalPos,
              std::function<void(const music::Song &)> onSong,
              std::function<void()> onChange,
              std::function<void(const QString &)> onComposer);
// Asks for the quality at the cursor and downloads the track into the
// music folder.
void download(QWidget *parent, const music::Song &song);

} // namespace musicui
