#pragma once
// The plain value types the service's JSON is read into: users, chats,
// messages and their parts. Readers never fail: a missing or mistyped member
// leaves the field at its default.
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

// The member `key` (Latin-1) of `o` when it is a JSON string, else "".
QString str(const QJsonObject &o, const char *key);

// The member `key` (Latin-1) of `o` as an int when it is an integral number
// within int range, else `fallback`. Unlike QJsonValue::toInt of Qt 6.4 it
// also gives `fallback` for NaN (toInt answers INT_MIN there).
int num(const QJsonObject &o, const char *key, int fallback = 0);

// A service timestamp. The service writes UTC, sometimes without a zone
// designator; such a text is read as UTC, never as local time. Empty or
// unparsable text gives an invalid QDateTime.
QDateTime parseIso(const QString &text);

// The id of one entry of a list the service sent: the entry's "id" when the
// entry is an object and that member a non-empty string, else "". List
// readers skip entries without one: such an entry names nothing the client
// could show, select or put into a path.
QString entryId(const QJsonValue &entry);

struct Person {
    QString id;
    QString displayName;
    QString username;
    QString avatarUrl;
    bool isBot = false;
    bool isOnline = false;
    // Ring colour choice while the VIP tier is in force by its expiry time;
    // "default" when in force without a choice; empty otherwise.
    QString vipRingColors;
    QString statusEmoji;
    QString staffBadge;
    bool isComposer = false;
    bool isVip = false;
    QString role;
    int adminPermissions = 0;
    QDateTime lastSeenAt;
    bool lastSeenHidden = false;

    static Person parse(const QJsonObject &o);
    friend bool operator==(const Person &, const Person &) = default;
    // "в сети", "был(а) в 14:30" and the like. `now` stands for the current
    // time (tests pass a fixed one); invalid means the clock.
    QString seenLine(const QDateTime &now = QDateTime()) const;
};

struct Reaction {
    QString emoji;
    int count = 0;
    bool mine = false;
    QStringList userIds;
    bool vip = false;
    bool paid = false;
    friend bool operator==(const Reaction &, const Reaction &) = default;
};

struct Attachment {
    QString kind;
    QString url;
    QString name;
    friend bool operator==(const Attachment &, const Attachment &) = default;
};

struct BotButton {
    QString text;
    QString callbackData;
    QString url;
    QString webApp;
    friend bool operator==(const BotButton &, const BotButton &) = default;
};

struct Message {
    QString id;
    QString chatId;
    QString senderId;
    QString senderUsername;
    QString content;
    // Body without quote line and tokens; custom emoji i is the character
    // U+E000 + i at one of the positions in `emojiPos`. For a system message,
    // the cleaned notice.
    QString text;
    QString sentAt; // as the service wrote it: hub calls name a message by it
    QDateTime time;
    bool isRead = false;
    bool isEdited = false;
    QString forwardedName;
    QString forwardedFrom;
    QString quoteAuthor;
    QString quoteId;
    QString quoteText;
    QList<Attachment> attachments;
    QStringList emojiIds;
    // Where in `text` the custom-emoji placeholders stand, ascending. The same
    // private-use character anywhere else is one the sender typed and stays
    // a character.
    QList<qsizetype> emojiPos;
    QList<Reaction> reactions;
    bool pending = false;
    // A local copy (still pending) that was refused or got no confirmation in
    // time; it keeps its text and can be sent again.
    bool failed = false;
    QString effect;
    bool autoReply = false;
    int viewCount = 0;
    int commentCount = 0;
    QList<QPair<QString, QString>> commenters; // name, avatar URL
    QString senderAvatarUrl;
    bool isRoot = false;
    bool isSystem = false;
    QString senderStatusEmoji;
    QString senderStaffBadge;
    bool senderIsComposer = false;
    bool senderIsVip = false;
    QList<QList<BotButton>> inlineKeyboard;
    QList<QStringList> keyboard;
    bool removeKeyboard = false;
    bool oneTimeKeyboard = false;
    QString inputFieldPlaceholder;

    // Placeholders for custom emoji run from U+E000 to U+EFFE; further
    // custom-emoji tokens are kept as attachments of kind "e".
    static constexpr int kMaxEmoji = 4095;

    // `myId` (the signed-in user) decides Reaction::mine.
    static Message parse(const QJsonObject &o, const QString &myId);
    friend bool operator==(const Message &, const Message &) = default;
    // Index into `emojiIds` of the custom emoji drawn at `pos` of `text`, or
    // -1 when that character is no placeholder.
    int emojiAt(qsizetype pos) const;
    // `text` without the custom-emoji placeholders (clipboard, quotes,
    // notifications).
    QString plainCopy() const;
    // `text` with each placeholder turned back into its "![e](id)" token
    // (editing, sending anew).
    QString textWithMarks() const;
};

struct Pin {
    QString messageId;
    QString content;
    QString sentAt;
    friend bool operator==(const Pin &, const Pin &) = default;
};

// Pin objects in order; entries without a "messageId" are dropped.
QList<Pin> parsePins(const QJsonArray &a);

struct Folder {
    QString id;
    QString name;
    QString emoji;
    QStringList chatIds;
};

struct Chat {
    QString id;
    QString type; // "Direct", "Channel", anything else a group (or topic)
    QString name;
    QString avatarUrl;
    // A map rather than a hash: Qt's hash reserves room for 48 entries on its
    // first insert, about 20 KB per chat for the two members of a direct chat.
    QMap<QString, Person> members;
    QString peerId;
    bool hasLast = false;
    Message lastMessage;
    int unreadCount = 0;
    bool isMuted = false;
    bool isPinned = false;
    QDateTime pinnedAt;
    QDateTime createdAt;
    QDateTime archivedAt;
    int memberCount = 0;
    QString description;
    QString publicLink;
    QString myRole;
    QList<Pin> pins;
    int myAdminPermissions = 0;
    int memberPermissions = 255;
    int slowModeSeconds = 0;
    bool allowComments = false;
    bool isPublic = true;
    int autoDeleteSeconds = 0;
    bool protectedContent = false;
    QString draft;
    bool hasTopics = false;
    QString parentChatId;
    QString topicIcon;
    int topicColor = 0;

    static Chat parse(const QJsonObject &o, const QString &myId);
    // Member by member, every field taking part (a field added later too):
    // a chat read again equals the one held when nothing about it changed.
    friend bool operator==(const Chat &, const Chat &) = default;
    QString title(const QString &myId) const;
    QString shownAvatar() const;
    QString previewLine(const QString &myId) const;
    bool isDirect() const;
    bool isChannel() const;
    bool isAdmin() const;
    // Whether the signed-in user holds the right `mask` (one bit).
    bool can(int mask) const;

    // The low 32 bits of a colour number the service sends as a double.
    // The number is truncated toward zero to 64 bits first; NaN gives 0 and
    // anything beyond the 64-bit range (infinities too) is clamped to it.
    static int colorBits(double value);
};
