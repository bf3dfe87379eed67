#pragma once
// Saving attachments into the user's download folder: a free name is taken at
// once, the download goes into it, and the folder opens when it is complete.

#include "model/Models.h"

#include <QString>

#include <functional>

namespace files {

// The download folder: the "downloadDir" setting, else the standard downloads
// location followed by "/Тарвело".
QString folder();
// Stores a non-empty folder; an empty one restores the default. False when
// the settings file did not take it (told like every unsaved setting).
bool setFolder(const QString &folder);
// Starts saving the attachment and returns at once. A failure is told through
// the problem sink with "Файл не скачался".
void save(const Attachment &attachment);

// The file name an attachment is saved under before a free variant is
// looked for: a bare name without directories, control characters or
// characters that cannot stand in a file name; never "." or "..".
QString safeName(const Attachment &attachment);

// Where failed saves are told to the user (the store's problem signal).
// Until one is set they are only logged.
void setProblemSink(std::function<void(const QString &)> sink);

} // namespace files
