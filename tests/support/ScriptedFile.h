#pragma once
// Header-only: what the scripted recorders do to the file they were given,
// as a muxer would: open it (emptied) when the recording starts, write it
// out when the recording stops.

#include <QByteArray>
#include <QFile>
#include <QUrl>

namespace scriptedfile {

inline void begin(const QUrl &location)
{
    QFile file(location.toLocalFile());
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
}

inline void end(const QUrl &location, const QByteArray &content)
{
    QFile file(location.toLocalFile());
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content);
}

} // namespace scriptedfile
