#pragma once
// Helpers of the command-line test hooks: picking the values of one option,
// splitting "path|number" values, the report files the self-tests write and
// the one-line form of a call-module event.

#include <QLatin1String>
#include <QString>
#include <QStringList>

namespace hookargs {

// A value made of a path, a bar and a number.
struct PathNumber {
    QString path;
    int number = 0;
};

// Split at the last "|" when it is not the first character: the part before
// is the path, the part after a decimal number (0 when it is not one).
// Otherwise the whole value is the path and the number is 0.
PathNumber splitPathNumber(const QString &value);

// The rest of every argument that starts with `prefix` (which includes its
// "="), in argument order; one entry per argument.
QStringList values(const QStringList &args, QLatin1String prefix);

// The lines joined by "\n", without a final newline, as UTF-8, replacing an
// earlier file of that name. Nothing is written when the file cannot be
// written; returns whether it was.
bool writeReport(const QString &path, const QStringList &lines);

// The fields joined by "|", cut to at most `limit` characters, runs of white
// space made one space and both ends trimmed.
QString eventText(const QStringList &fields, int limit);

// Where the call self-test keeps a picture: beside its report, named
// "<report's base name>-<tag>.png"; empty without a report path. Kept out of
// the shared temporary folder, where another user could have planted a file
// or a link under a fixed name.
QString besideReport(const QString &reportPath, const QString &tag);

} // namespace hookargs
