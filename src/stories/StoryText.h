#pragma once
// Text helpers of the story viewer's comments and lists: comment text as
// HTML with custom-emoji pictures, the relative time of a view or a frame,
// an author's shown name and the cut of an over-long comment.

#include <QDateTime>
#include <QJsonObject>
#include <QString>

namespace story {

// Text as HTML for a rich-text label or document: escaped, line breaks kept,
// and each custom-emoji token ("![e](id)") an inline picture of `side` px
// once its image is known, else a blank placeholder of about three spaces.
QString emojiHtml(const QString &text, int side);
// Bytes held by the cache of emoji pictures as data URLs (one per distinct
// picture, for the whole run).
qsizetype emojiCacheBytes();

// "только что", "%1 мин назад" or "%1 ч назад" for a time before the store's
// clock; a future or invalid time reads "только что".
QString ago(const QDateTime &when);

// The name to show for a comment's or a viewer's author: the saved contact
// name for "userId" when not empty, else "displayName", else "username".
QString authorName(const QJsonObject &person);

// At most `limit` UTF-16 units of text, cut at a character boundary (never
// inside a surrogate pair or a combined emoji) and never inside a
// custom-emoji token.
QString clipComment(const QString &text, int limit);

} // namespace story
