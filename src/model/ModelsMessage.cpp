#include "model/Models.h"

#include "text/attach.h"
#include "text/quote.h"

#include <QJsonValue>
#include <QRegularExpression>

namespace {

constexpr char16_t kFirstPlaceholder = 0xE000;

BotButton parseButton(const QJsonObject &o)
{
    BotButton b;
    b.text = str(o, "text");
    b.callbackData = str(o, "callbackData");
    b.url = str(o, "url");
    const QJsonValue app = o.value(u"webApp");
    if (app.isString())
        b.webApp = app.toString();
    else if (app.isObject())
        b.webApp = str(app.toObject(), "url");
    return b;
}

void parseMarkup(const QJsonObject &markup, Message &m)
{
    if (markup.isEmpty())
        return;
    for (const QJsonValue &rowValue : markup.value(u"inlineKeyboard").toArray()) {
        QList<BotButton> row;
        for (const QJsonValue &button : rowValue.toArray())
            row.append(parseButton(button.toObject()));
        if (!row.isEmpty())
            m.inlineKeyboard.append(row);
    }
    for (const QJsonValue &rowValue : markup.value(u"keyboard").toArray()) {
        QStringList row;
        for (const QJsonValue &entry : rowValue.toArray())
            row.append(entry.isObject() ? str(entry.toObject(), "text") : entry.toString());
        if (!row.isEmpty())
            m.keyboard.append(row);
    }
    m.removeKeyboard = markup.value(u"removeKeyboard").toBool();
    m.oneTimeKeyboard = markup.value(u"oneTimeKeyboard").toBool();
    m.inputFieldPlaceholder = str(markup, "inputFieldPlaceholder");
}

// Replaces custom-emoji tokens by placeholder characters, collecting their ids.
QString markEmoji(const QString &body, QStringList &ids)
{
    static const QRegularExpression kEmoji = [] {
        QRegularExpression re(QStringLiteral("!\\[e\\]\\(([^)]*)\\)"));
        re.optimize();
        return re;
    }();
    QString out;
    out.reserve(body.size());
    qsizetype from = 0;
    QRegularExpressionMatchIterator it = kEmoji.globalMatch(body);
    while (it.hasNext()) {
        if (ids.size() >= Message::kMaxEmoji)
            break;
        const QRegularExpressionMatch match = it.next();
        out.append(QStringView(body).mid(from, match.capturedStart() - from));
        out.append(QChar(char16_t(kFirstPlaceholder + ids.size())));
        ids.append(match.captured(1));
        from = match.capturedEnd();
    }
    out.append(QStringView(body).mid(from));
    return out;
}

bool isPlaceholder(QChar c, qsizetype count)
{
    return c.unicode() >= kFirstPlaceholder && c.unicode() - kFirstPlaceholder < count;
}

} // namespace

Message Message::parse(const QJsonObject &o, const QString &myId)
{
    Message m;
    m.id = str(o, "id");
    m.chatId = str(o, "chatId");
    m.senderId = str(o, "senderId");
    m.senderUsername = str(o, "senderUsername");
    m.content = str(o, "content");
    m.sentAt = str(o, "sentAt");
    m.time = parseIso(m.sentAt);

    m.isRead = o.value(u"isRead").toBool();
    m.isEdited = o.value(u"isEdited").toBool();
    m.forwardedName = str(o, "forwardedName");
    m.effect = str(o, "effect");
    m.autoReply = o.value(u"autoReply").toBool();
    m.viewCount = num(o, "viewCount");
    m.senderStatusEmoji = str(o, "senderStatusEmoji");
    m.senderStaffBadge = str(o, "senderStaffBadge");
    m.senderIsComposer = o.value(u"senderIsComposer").toBool();
    m.senderIsVip = o.value(u"senderIsVip").toBool();

    parseMarkup(o.value(u"replyMarkup").toObject(), m);

    m.commentCount = num(o, "commentCount");
    for (const QJsonValue &v : o.value(u"commenters").toArray()) {
        const QJsonObject c = v.toObject();
        QString avatar = str(c, "avatarUrl");
        if (avatar == QLatin1String("null"))
            avatar.clear();
        m.commenters.append({str(c, "name"), avatar});
    }
    m.forwardedFrom = str(o, "forwardedFrom");

    // A service notice: no quote, tokens or reactions are read from it.
    if (m.content.startsWith(QLatin1String("[system]"))) {
        static const QRegularExpression kTag = [] {
            QRegularExpression re(QStringLiteral("^\\[[a-z_]+:[^\\]]*\\]\\s*"));
            re.optimize();
            return re;
        }();
        m.isSystem = true;
        m.text = m.content.mid(8).trimmed();
        const QRegularExpressionMatch tag = kTag.match(m.text);
        if (tag.hasMatch())
            m.text.remove(0, tag.capturedLength());
        return m;
    }

    std::string body = m.content.toStdString();
    const tarv::QuoteRef quote = tarv::parse_quote(body);
    if (quote.ok) {
        m.quoteAuthor = QString::fromStdString(quote.author);
        m.quoteId = QString::fromStdString(quote.id);
        m.quoteText = QString::fromStdString(quote.snippet);
        body = tarv::strip_quote(body);
    }
    if (body.find("![e](") != std::string::npos)
        body = markEmoji(QString::fromStdString(body), m.emojiIds).toStdString();

    m.text = QString::fromStdString(tarv::plain_text(body)).trimmed();
    // The records' URLs have already been through tarv::fix_url.
    for (const tarv::Attachment &a : tarv::attachments(body))
        m.attachments.append({QString::fromStdString(a.kind), QString::fromStdString(a.url),
                              QString::fromStdString(a.name)});

    for (const QJsonValue &v : o.value(u"reactions").toArray()) {
        const QJsonObject r = v.toObject();
        const QJsonArray users = r.value(u"userIds").toArray();
        if (users.isEmpty())
            continue;
        Reaction reaction;
        reaction.emoji = str(r, "emoji");
        reaction.count = int(users.size());
        reaction.vip = r.value(u"vip").toBool();
        reaction.paid = r.value(u"paid").toBool();
        for (const QJsonValue &u : users) {
            reaction.userIds.append(u.toString());
            if (reaction.userIds.last() == myId)
                reaction.mine = true;
        }
        m.reactions.append(reaction);
    }
    return m;
}

QString Message::plainCopy() const
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (!isPlaceholder(c, emojiIds.size()))
            out.append(c);
    }
    return out;
}

QString Message::textWithMarks() const
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (isPlaceholder(c, emojiIds.size()))
            out += QLatin1String("![e](") + emojiIds.at(c.unicode() - kFirstPlaceholder)
                   + QLatin1Char(')');
        else
            out.append(c);
    }
    return out;
}
