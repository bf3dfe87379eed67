/*
 * String and path helpers that keep no state between calls; only writeReport() writes to the disk.
 */
#include "shell/HookArgs.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace hookargs {

PathNumber splitPathNumber(const QString &value)
{
    PathNumber out;
    const qsizetype bar = value.lastIndexOf(QLatin1Char('|'));
    // Covers no bar (-1) and a leading bar (0), so "|5" stays a path. "a|b|7" gives the path "a|b"
    // and the number 7.
    if (bar < 1) {
        out.path = value;
        return out;
    }
    out.path = value.left(bar);
    bool ok = false;
    const int n = value.mid(bar + 1).toInt(&ok, 10);
    out.number = ok ? n : 0;
    return out;
}

QStringList values(const QStringList &args, QLatin1String prefix)
{
    QStringList out;
    for (const QString &arg : args) {
        if (arg.startsWith(prefix, Qt::CaseSensitive))
            out.append(arg.mid(prefix.size()));
    }
    return out;
}

bool writeReport(const QString &path, const QStringList &lines)
{
    if (path.isEmpty())
        return false;
    // Written aside and renamed over the old file, so a failed write never
    // leaves half a report behind.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // A write error is remembered by QSaveFile and makes commit() return false, so the result is
    // not checked here.
    file.write(lines.join(QLatin1Char('\n')).toUtf8());
    return file.commit();
}

QString eventText(const QStringList &fields, int limit)
{
    // The cut comes before the tidying, so the text may end up shorter than limit.
    return fields.join(QLatin1Char('|')).left(limit).simplified();
}

QString besideReport(const QString &reportPath, const QString &tag)
{
    if (reportPath.isEmpty())
        return QString();
    const QFileInfo info(reportPath);
    return info.dir().filePath(info.completeBaseName() + QLatin1Char('-') + tag + QStringLiteral(".png"));
}

} // namespace hookargs
