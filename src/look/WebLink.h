#pragma once
// Links from outside (messages, bot keys, media lists, composer pages) open
// only on the web: never a local file, a custom scheme or another program.

#include <QUrl>

namespace weblink {

// The URL when it is a valid http or https one; an empty URL otherwise.
QUrl web(const QUrl &url);

// Opens the URL in the browser when it is a web one; false, opening
// nothing, otherwise.
bool open(const QUrl &url);

} // namespace weblink
