/*
 * Passes a URL to the desktop's handler only after web() has checked its validity and its scheme,
 * compared in lower case.
 */
#include "look/WebLink.h"

#include <QDesktopServices>

namespace weblink {

QUrl web(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && (scheme == u"http" || scheme == u"https"))
        return url;
    return {};
}

bool open(const QUrl &url)
{
    const QUrl checked = web(url);
    return !checked.isEmpty() && QDesktopServices::openUrl(checked);
}

} // namespace weblink
