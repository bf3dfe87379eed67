/*
 * Turns the service's JSON into sticker packs and matches item tags against a list of emoji.
 * parseList() hands each array element to parse(), which reads field by field and does not reject
 * a pack. Matching is independent of the packs: TagMatcher reduces the listed emoji to keys once,
 * then compares each new tag's key with them and remembers the answer.
 */
#include "stickers/StickerPack.h"

#include <QJsonArray>

#include "look/Emoji.h"
#include "look/EmojiPack.h"
#include "model/Models.h"

namespace {

// A boolean member; a missing key or any other type gives false.
bool flag(const QJsonObject &o, const char *key) { return o.value(QLatin1StringView(key)).toBool(false); }

// "null" written as text by the service means no author or cover.
QString orNone(const QString &text) { return text == QLatin1String("null") ? QString() : text; }

} // namespace

StickerPack StickerPack::parse(const QJsonObject &object, bool isEmoji)
{
    StickerPack p;
    p.id = str(object, "id");
    p.name = str(object, "name");
    p.author = orNone(str(object, "author"));
    p.coverUrl = orNone(str(object, "coverUrl"));
    p.isEmoji = isEmoji;
    p.vipOnly = flag(object, "vipOnly");
    p.locked = flag(object, "locked");
    p.owned = flag(object, "owned");
    p.price = num(object, "price", 0);
    // Unlike the other flags, a missing key means true here, so flag() cannot be used.
    const auto panel = object.constFind(QLatin1String("inPanel"));
    p.inPanel = panel == object.constEnd() || panel->toBool(false);
    const QJsonArray items = object.value(QLatin1String("stickers")).toArray();
    p.stickers.reserve(items.size());
    for (const QJsonValue &v : items) {
        const QJsonObject o = v.toObject();
        p.stickers.append(Item{str(o, "id"), str(o, "imageUrl"), str(o, "emoji")});
    }
    return p;
}

QList<StickerPack> StickerPack::parseList(const QJsonValue &data, bool isEmoji)
{
    QList<StickerPack> packs;
    const QJsonArray list = data.toArray();
    packs.reserve(list.size());
    for (const QJsonValue &v : list)
        packs.append(parse(v.toObject(), isEmoji));
    return packs;
}

QString StickerPack::listPath(bool isEmoji)
{
    return isEmoji ? QStringLiteral("/stickers?emoji=true") : QStringLiteral("/stickers?emoji=false");
}

namespace stickers {

// Builds a matcher for this one call, so its memory is lost; for many tags against one list, keep
// a TagMatcher.
bool tagMatches(const QString &tag, const QStringList &list) { return TagMatcher(list).matches(tag); }

TagMatcher::TagMatcher(const QStringList &list)
{
    m_keys.reserve(list.size());
    for (const QString &e : list)
        m_keys.append(emoji::keyOf(e));
}

bool TagMatcher::matches(const QString &tag) const
{
    // An empty tag or list is answered without touching the memory.
    if (tag.isEmpty() || m_keys.isEmpty())
        return false;
    // Const, yet it may write to `m_seen`, so one matcher must not be called from two threads at
    // once.
    const auto known = m_seen.constFind(tag);
    if (known != m_seen.constEnd())
        return *known;
    const QString key = emoji::keyOf(tag);
    bool match = false;
    for (const QString &k : m_keys) {
        // The tag is a listed emoji or a variant of one, or the other way round.
        if (emoji::taggedKey(key, k) || emoji::taggedKey(k, key)) {
            match = true;
            break;
        }
    }
    // Misses are stored as well, so a repeated tag costs one lookup whatever its answer.
    m_seen.insert(tag, match);
    return match;
}

} // namespace stickers
