/*
 * Turns one chat object of the service's JSON into a Chat and answers what a chat list shows and
 * asks of it: title, avatar, preview line and rights. Reading runs in a fixed order, because the
 * kind decides who becomes the peer, the members supply the fallback count and the last message's
 * sender, and the role sets the default rights. The later questions work only on the stored
 * fields, with the signed-in user's id passed in where it matters. Strings that repeat are pointed
 * at one shared copy along the way, which never changes their value.
 */
#include "model/Models.h"

#include "text/preview.h"

#include <QJsonValue>

#include <cmath>
#include <limits>

namespace {

const QLatin1StringView kDirect("Direct");
const QLatin1StringView kChannel("Channel");
const QLatin1StringView kOwner("Owner");
const QLatin1StringView kAdmin("Admin");

// A long list repeats a few values in every chat: its kind, and the
// account's own entry among the members. Each string made anew is memory
// the reading touches for the first time, which is most of what reading
// thousands of chats costs a program that has just started; repeats share
// one copy instead.
QString sharedKind(const QString &type)
{
    static const QString kinds[] = {QStringLiteral("Direct"), QStringLiteral("Group"), QStringLiteral("Channel")};
    for (const QString &kind : kinds) {
        if (type == kind)
            return kind;
    }
    // A kind outside the three passes through unchanged, so isDirect and isChannel are both false
    // for it.
    return type;
}

// Assigning an equal QString looks idle, but it makes `value` use the buffer of `kept` and release
// its own. On a difference `kept` takes the new value, so only the latest one is remembered.
void share(QString &value, QString &kept)
{
    if (value == kept)
        value = kept;
    else
        kept = value;
}

void shareMine(Person &me)
{
    // Per thread: a long list is read in parts on several at once.
    thread_local Person kept;
    share(me.id, kept.id);
    share(me.username, kept.username);
    share(me.displayName, kept.displayName);
    share(me.avatarUrl, kept.avatarUrl);
    share(me.statusEmoji, kept.statusEmoji);
    share(me.vipRingColors, kept.vipRingColors);
    share(me.staffBadge, kept.staffBadge);
}

} // namespace

QList<Pin> parsePins(const QJsonArray &a)
{
    QList<Pin> pins;
    for (const QJsonValue &v : a) {
        const QJsonObject o = v.toObject();
        Pin pin;
        pin.messageId = str(o, "messageId");
        if (pin.messageId.isEmpty())
            continue;
        pin.content = str(o, "content");
        pin.sentAt = str(o, "sentAt");
        pins.append(pin);
    }
    return pins;
}

int Chat::colorBits(double value)
{
    // Converting a double outside the range of qint64 (or NaN) is undefined.
    constexpr double kTwo63 = 9223372036854775808.0;
    qint64 whole = 0;
    // The upper test includes 2^63 itself, as the largest qint64 is one less; -2^63 still fits, so
    // the lower test is strict.
    if (std::isnan(value))
        whole = 0;
    else if (value >= kTwo63)
        whole = std::numeric_limits<qint64>::max();
    else if (value < -kTwo63)
        whole = std::numeric_limits<qint64>::min();
    else
        whole = qint64(value);
    // Going through unsigned types keeps the low 32 bits: 4294901760 (0xFFFF0000) becomes -65536.
    return int(quint32(quint64(whole)));
}

Chat Chat::parse(const QJsonObject &o, const QString &myId)
{
    Chat c;
    c.id = str(o, "id");
    c.type = sharedKind(str(o, "type"));
    c.name = str(o, "name");
    c.avatarUrl = str(o, "avatarUrl");

    const bool direct = c.type == kDirect;
    const QJsonArray members = o.value(u"members").toArray();
    for (const QJsonValue &v : members) {
        if (entryId(v).isEmpty())
            continue; // no one to look up, show or name
        Person p = Person::parse(v.toObject());
        // With only the own entry present, peerId stays empty, which title() shows as the
        // saved-messages chat. Should a direct chat list several others, the last one becomes the
        // peer.
        if (p.id == myId)
            shareMine(p);
        else if (direct)
            c.peerId = p.id;
        // Keyed by id, so a repeated id keeps its last entry and counts once in the memberCount
        // fallback below.
        c.members.insert(p.id, p);
    }

    const QJsonValue last = o.value(u"lastMessage");
    if (last.isObject()) {
        c.lastMessage = Message::parse(last.toObject(), myId);
        // A message object without an id is still stored, but previewLine treats the chat as
        // having none.
        c.hasLast = !c.lastMessage.id.isEmpty();
        Message &m = c.lastMessage;
        // This and the sender assignments below replace equal strings by the chat's and member's
        // copies, so they save memory without changing a value.
        if (m.chatId == c.id)
            m.chatId = c.id;
        const auto sender = c.members.constFind(m.senderId);
        if (sender != c.members.cend()) {
            m.senderId = sender->id;
            if (m.senderUsername == sender->username)
                m.senderUsername = sender->username;
        }
    }

    c.unreadCount = num(o, "unreadCount");
    c.isMuted = o.value(u"isMuted").toBool();
    c.isPinned = o.value(u"isPinned").toBool();
    c.pinnedAt = parseIso(str(o, "pinnedAt"));
    c.createdAt = parseIso(str(o, "createdAt"));
    c.archivedAt = parseIso(str(o, "archivedAt"));
    c.memberCount = num(o, "memberCount", int(c.members.size()));

    c.draft = str(o, "draft");
    c.description = str(o, "description");
    c.publicLink = str(o, "publicLink");
    c.myRole = str(o, "myRole");

    // Needs myRole to be read already. A number that was sent wins over the owner's 255, yet can()
    // grants an owner everything regardless.
    c.myAdminPermissions = num(o, "myAdminPermissions", c.myRole == kOwner ? 255 : 0);
    c.memberPermissions = num(o, "memberPermissions", 255);
    c.slowModeSeconds = num(o, "slowModeSeconds");
    c.allowComments = o.value(u"allowComments").toBool();
    c.isPublic = o.value(u"isPublic").toBool(true);
    c.autoDeleteSeconds = num(o, "autoDeleteSeconds");
    c.protectedContent = o.value(u"protectedContent").toBool();
    c.hasTopics = o.value(u"hasTopics").toBool();

    c.parentChatId = str(o, "parentChatId");
    c.topicIcon = str(o, "topicIcon");
    // Read as a double because num() would give its fallback for colours above the int range.
    c.topicColor = colorBits(o.value(u"topicColor").toDouble());

    c.pins = parsePins(o.value(u"pinnedMessages").toArray());
    // The single pin counts only when the list yielded no usable one.
    const QJsonValue single = o.value(u"pinnedMessage");
    if (c.pins.isEmpty() && single.isObject())
        c.pins = parsePins(QJsonArray{single});
    return c;
}

QString Chat::title(const QString &myId) const
{
    if (isDirect()) {
        if (peerId.isEmpty() || peerId == myId)
            return QStringLiteral("Избранное");
        // A peer who is missing from the members or has no display name falls through to the
        // chat's own name.
        const auto peer = members.constFind(peerId);
        if (peer != members.cend() && !peer->displayName.isEmpty())
            return peer->displayName;
    }
    if (!name.isEmpty())
        return name;
    return QStringLiteral("Чат");
}

QString Chat::shownAvatar() const
{
    if (isDirect()) {
        const auto peer = members.constFind(peerId);
        if (peer != members.cend() && !peer->avatarUrl.isEmpty())
            return peer->avatarUrl;
    }
    return avatarUrl;
}

QString Chat::previewLine(const QString &myId) const
{
    if (!hasLast)
        return isChannel() ? QStringLiteral("Канал создан") : QStringLiteral("Нет сообщений");
    if (lastMessage.isSystem)
        return lastMessage.text;

    QString s = QString::fromStdString(tarv::message_preview(lastMessage.content.toStdString(), 120, true));
    if (s.isEmpty())
        s = lastMessage.text;
    if (isDirect() || isChannel() || lastMessage.senderId.isEmpty())
        return s;

    QString sender;
    if (lastMessage.senderId == myId) {
        sender = QStringLiteral("Вы");
    } else {
        // value() gives an empty Person for a sender who is not among the members, which leads to
        // the username.
        sender = members.value(lastMessage.senderId).displayName;
        if (sender.isEmpty())
            sender = lastMessage.senderUsername;
    }
    // Only the first word is shown: "Анна Петрова" gives "Анна: ". A name that is empty or starts
    // with a space gives no prefix.
    const QString word = sender.section(QLatin1Char(' '), 0, 0);
    return word.isEmpty() ? s : word + QStringLiteral(": ") + s;
}

bool Chat::isDirect() const { return type == kDirect; }
bool Chat::isChannel() const { return type == kChannel; }
bool Chat::isAdmin() const { return myRole == kOwner || myRole == kAdmin; }

bool Chat::can(int mask) const
{
    if (myRole == kOwner)
        return true;
    // With permissions 5, mask 4 passes and mask 2 does not. A mask of several bits would pass on
    // any one of them.
    return myRole == kAdmin && (mask & myAdminPermissions) != 0;
}
