#pragma once
// One pack of stickers or of custom emoji as the service lists it, and the
// one rule that decides whether an item's tag answers a list of emoji.

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

struct StickerPack {
    struct Item {
        QString id;       // sent as "stickerId"; written into custom-emoji tokens and recent lists
        QString imageUrl; // still or animated picture
        QString emoji;    // the tag: the emoji the item stands for
    };

    QString id;
    QString name;
    QString author;
    QString coverUrl;
    bool isEmoji = false; // from the list the pack came from, never from JSON
    bool vipOnly = false;
    bool locked = false;
    int price = 0; // coins; 0 or less: not for sale
    bool owned = false;
    bool inPanel = true;
    QList<Item> stickers;

    // Never fails: a missing or mistyped value gives its default.
    static StickerPack parse(const QJsonObject &object, bool isEmoji);
    // The data of a GET "/stickers?emoji=..." reply: every element of the
    // array in order (a non-object element parses as an empty object);
    // anything but an array gives no packs.
    static QList<StickerPack> parseList(const QJsonValue &data, bool isEmoji);

    // The request path of either list.
    static QString listPath(bool isEmoji);
};

namespace stickers {

// Whether an item tagged `tag` answers the emoji of `list`: the tag is one of
// them or a variant of one (a waving hand with a skin tone answers the plain
// waving hand), or one of them is a variant of the tag (a thumb with a skin
// tone typed finds stickers tagged with the plain thumb). An empty tag never
// matches.
bool tagMatches(const QString &tag, const QStringList &list);

// The same rule for many tags against one list: the list's keys are
// computed once, and each distinct tag is judged once.
class TagMatcher {
public:
    explicit TagMatcher(const QStringList &list);
    bool matches(const QString &tag) const;

private:
    QStringList m_keys;
    mutable QHash<QString, bool> m_seen;
};

} // namespace stickers
