/*
 * Registers one object as the process-wide handler of each scheme in m_schemes; openUrl then ends
 * in open(), which stores the URL before it signals.
 */
#include "support/LinkCatcher.h"

#include <QDesktopServices>

QStringList LinkCatcher::defaultSchemes()
{
    return {QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("file"), QStringLiteral("mailto"),
        QStringLiteral("tel"), QStringLiteral("ftp"), QStringLiteral("tg"), QStringLiteral("tarvelo")};
}

LinkCatcher::LinkCatcher(const QStringList &schemes, QObject *parent)
    : QObject(parent)
    , m_schemes(schemes)
{
    // The slot is found by its name at run time, so renaming open() would still compile.
    for (const QString &s : m_schemes)
        QDesktopServices::setUrlHandler(s, this, "open");
}

LinkCatcher::~LinkCatcher()
{
    for (const QString &s : m_schemes)
        QDesktopServices::unsetUrlHandler(s);
}

void LinkCatcher::open(const QUrl &url)
{
    urls.append(url);
    emit caught(url);
}
