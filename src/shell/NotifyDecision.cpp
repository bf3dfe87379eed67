/*
 * Builds each decision from a default one whose outcome is Nothing, so an early return that sets
 * no outcome means silence. For messages the order of checks matters: the conversation on screen
 * comes first, then mute and the settings, which a mention overrides, and only then the wording
 * and the avatar. Other people's text is isolated piece by piece before it is joined to anything,
 * while the name field keeps the raw string.
 */
#include "shell/NotifyDecision.h"

#include "look/Emoji.h"

#include <QJsonObject>
#include <QTextBoundaryFinder>

namespace {

const QString kNewMessage = QStringLiteral("Новое сообщение");

QString field(const QJsonObject &o, QLatin1String key) { return o.value(key).toString(); }

} // namespace

bool NotifyDecision::mentions(const QString &text, const QString &username)
{
    if (username.isEmpty())
        return false;
    return text.contains(QLatin1Char('@') + username, Qt::CaseInsensitive);
}

QString NotifyDecision::cut(const QString &text, int limit)
{
    if (limit < 0)
        limit = 0;
    if (text.size() <= limit)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(limit);
    // A limit inside a cluster moves back to its start: for "ab" plus an emoji of two units, limit
    // 3 gives end 2.
    qsizetype end = limit;
    if (!finder.isAtBoundary()) {
        const qsizetype previous = finder.toPreviousBoundary();
        end = previous < 0 ? 0 : previous;
    }
    // The boundary finder never stops inside a pair; this is a second guard
    // should it be handed broken text.
    if (end > 0 && text.at(end - 1).isHighSurrogate())
        --end;
    return text.left(end);
}

NotifyDecision NotifyDecision::forMessage(const Chat &chat, const Message &message, const Context &context)
{
    NotifyDecision d;
    // The empty id test matters because an empty shownKey means no chat is shown, and two empty
    // strings would otherwise match.
    if (context.windowActive && !chat.id.isEmpty() && context.shownKey == chat.id) {
        d.outcome = Outcome::MarkRead;
        d.target = chat.id;
        return d;
    }
    const bool mentioned = context.mentionsOn && mentions(message.text, context.myUsername);
    // A mention gets through both a muted chat and notifications switched off, unless mentionsOn
    // is false.
    if (!mentioned && (chat.isMuted || !context.notifyOn))
        return d;

    QString text;
    if (context.previewOn) {
        text = message.plainCopy();
        if (text.isEmpty())
            text = chat.previewLine(context.myId);
    } else {
        text = kNewMessage;
    }

    const bool direct = chat.type == QLatin1String("Direct");
    const bool channel = chat.type == QLatin1String("Channel");
    const QString chatTitle = chat.title(context.myId);

    // Stays empty for a channel, so a post appears under the channel and not its sender. An
    // unknown member also gives an empty person, which the fallbacks to the chat's avatar and
    // title cover.
    Person person;
    if (direct) {
        person = chat.members.value(chat.peerId);
    } else if (!channel) {
        person = chat.members.value(message.senderId);
    }
    // Names and messages are someone else's text: a direction override in
    // one of them must not reorder the rest of the balloon.
    text = emoji::isolated(text);
    if (!direct && !channel && !person.displayName.isEmpty())
        text = emoji::isolated(person.displayName) + QStringLiteral(": ") + text;

    d.outcome = Outcome::Balloon;
    d.target = chat.id;
    d.title = emoji::isolated(chatTitle);
    d.text = text;
    if (direct || channel) {
        d.avatarUrl = chat.shownAvatar();
        d.name = chatTitle;
    } else {
        d.avatarUrl = person.avatarUrl.isEmpty() ? chat.shownAvatar() : person.avatarUrl;
        d.name = person.displayName.isEmpty() ? chatTitle : person.displayName;
    }
    // In a group the key stays the sender's even when the avatar falls back to the chat's.
    d.colorKey = direct ? chat.peerId : channel ? chat.id : message.senderId;
    d.ring = channel ? QString() : person.vipRingColors;
    return d;
}

NotifyDecision NotifyDecision::forStoryComment(
    const QJsonArray &arguments, const QString &myId, const QHash<QString, QString> &contactNames, bool commentsOn)
{
    NotifyDecision d;
    if (!commentsOn)
        return d;
    // Missing or wrongly typed JSON reads as empty objects and strings here, so a malformed event
    // ends at the userId check.
    const QJsonObject comment = arguments.at(0).toObject().value(QLatin1String("comment")).toObject();
    const QString userId = field(comment, QLatin1String("userId"));
    if (userId.isEmpty() || userId == myId)
        return d;
    QString name = field(comment, QLatin1String("displayName"));
    if (name.isEmpty())
        name = field(comment, QLatin1String("username"));
    // The user's own saved name for a contact wins over both names in the event.
    const QString saved = contactNames.value(userId);
    if (!saved.isEmpty())
        name = saved;

    d.outcome = Outcome::Balloon;
    d.target = QStringLiteral("storyc:") + field(comment, QLatin1String("storyId"));
    d.title = QStringLiteral("Новый комментарий к вашей истории");
    d.text = QStringLiteral("💬 ") + emoji::isolated(name) + QStringLiteral(": ")
        + emoji::isolated(field(comment, QLatin1String("text")));
    d.avatarUrl = field(comment, QLatin1String("avatarUrl"));
    d.name = name;
    d.colorKey = userId;
    return d;
}

NotifyDecision NotifyDecision::forStoryNotice(const QJsonArray &arguments)
{
    const QJsonObject notice = arguments.at(0).toObject();
    NotifyDecision d;
    d.outcome = Outcome::Balloon;
    // Keyed by author, whereas a comment's target carries the story id; the differing prefixes
    // keep the two kinds apart.
    d.target = QStringLiteral("story:") + field(notice, QLatin1String("authorId"));
    d.title = emoji::isolated(field(notice, QLatin1String("name")));
    d.text = QStringLiteral("📸 ") + emoji::isolated(field(notice, QLatin1String("text")));
    d.avatarUrl = field(notice, QLatin1String("avatarUrl"));
    d.name = field(notice, QLatin1String("name"));
    d.colorKey = field(notice, QLatin1String("authorId"));
    return d;
}
