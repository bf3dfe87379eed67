#pragma once
// Saving attachments into the user's download folder: a free name is taken at
// once, the download goes into it, and the folder opens when it is complete
// (where no program opens it, the user is told where the file is).

#include "model/Models.h"

#include <QString>

#include <functional>

class QNetworkReply;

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

// A file name from outside made safe to save under: only what follows the
// last directory separator, without control and bidi characters, with the
// characters other systems refuse as "_", without leading dots and spaces,
// and cut (its extension kept) so that the file system takes it together
// with the temporary name a save is written under. Never "." or "..";
// empty when nothing usable is left. Every saved name goes through here.
QString cleanName(const QString &fromOutside);

// The file name an attachment is saved under before a free variant is
// looked for: the cleaned name, else the cleaned last segment of its URL,
// else "файл".
QString safeName(const Attachment &attachment);

// Takes the first free name for `name` in dir by creating it empty: the
// name itself, then "base (n).suffix" counting n from `first`. Neither a
// file already there (a link included) nor a save finishing at the same
// moment is ever replaced. Empty when no file can be created in dir.
QString reserve(const QString &dir, const QString &name, int first = 2);

// How a streamed save ended.
enum class Saved { Done, FetchFailed, WriteFailed };

// Streams the reply's body into the reserved path through a temporary file
// that takes its place only when every byte arrived and was written; on
// failure the reserved file goes too. The reply holds at most a bounded
// part of the body, never all of it. done hears the outcome once; the reply
// deletes itself.
void stream(QNetworkReply *reply, const QString &path, std::function<void(Saved)> done);

// Where failed saves are told to the user (the store's problem signal).
// Until one is set they are only logged.
void setProblemSink(std::function<void(const QString &)> sink);
// Where a finished save whose folder no program opened tells the user where
// the file is (the window's notice). Until one is set it is only logged.
void setNoticeSink(std::function<void(const QString &)> sink);

} // namespace files
