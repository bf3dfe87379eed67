#include "model/Models.h"

#include "text/attach.h"
#include "text/quote.h"

#include <QJsonValue>
#include <QRegularExpression>

#include <algorithm>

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
    const QJsonArray inlineRows = markup.value(u"inlineKeyboard").toArray();
    for (const QJsonValue &rowValue : inlineRows) {
        QList<BotButton> row;
        const QJsonArray buttons = rowValue.toArray();
        for (const QJsonValue &button : buttons)
            row.append(parseButton(button.toObject()));
        if (!row.isEmpty())
            m.inlineKeyboard.append(row);
    }
    const QJsonArray rows = markup.value(u"keyboard").toArray();
    for (const QJsonValue &rowValue : rows) {
        QStringList row;
        const QJsonArray entries = rowValue.toArray();
        for (const QJsonValue &entry : entries)
            row.append(entry.isObject() ? str(entry.toObject(), "text") : entry.toString());
        if (!row.isEmpty())
            m.keyboard.append(row);
    }
    m.removeKeyboard = markup.value(u"removeKeyboard").toBool();
    m.oneTimeKeyboard = markup.value(u"oneTimeKeyboard").toBool();
    m.inputFieldPlaceholder = str(markup, "inputFieldPlaceholder");
}

// A custom emoji travels through tarv::plain_text as the byte 0xFF and its
// index in two continuation bytes. 0xFF never occurs in UTF-8, so nothing the
// sender typed (a private-use character included) can pass for one, and
// plain_text, which only looks at ASCII, keeps the three bytes together.
constexpr char kMark = '\xFF';
constexpr int kMarkSize = 3;
static_assert(Message::kMaxEmoji <= 64 * 64, "an index must fit two continuation bytes");

// Replaces custom-emoji tokens by marks, collecting their ids.
std::string markEmoji(const QString &body, QStringList &ids)
{
    static const QRegularExpression kEmoji = [] {
        QRegularExpression re(QStringLiteral("!\\[e\\]\\(([^)]*)\\)"));
        re.optimize();
        return re;
    }();
    QByteArray out;
    out.reserve(body.size() * 2);
    qsizetype from = 0;
    QRegularExpressionMatchIterator it = kEmoji.globalMatch(body);
    while (it.hasNext()) {
        if (ids.size() >= Message::kMaxEmoji)
            break;
        const QRegularExpressionMatch match = it.next();
        const qsizetype i = ids.size();
        out += QStringView(body).mid(from, match.capturedStart() - from).toUtf8();
        out += kMark;
        out += char(0x80 | (i >> 6));
        out += char(0x80 | (i & 0x3F));
        ids.append(match.captured(1));
        from = match.capturedEnd();
    }
    out += QStringView(body).mid(from).toUtf8();
    return out.toStdString();
}

// Decodes marked UTF-8, each mark becoming its placeholder character; the
// placeholders' positions are appended to `at` when given.
QString unmark(const std::string &marked, QList<qsizetype> *at = nullptr)
{
    QString out;
    out.reserve(qsizetype(marked.size()));
    std::size_t from = 0;
    for (std::size_t mark = marked.find(kMark); mark != std::string::npos; mark = marked.find(kMark, from)) {
        out += QString::fromUtf8(marked.data() + from, qsizetype(mark - from));
        from = std::min(marked.size(), mark + kMarkSize);
        if (from - mark < std::size_t(kMarkSize))
            break;
        const int i = (marked[mark + 1] & 0x3F) << 6 | (marked[mark + 2] & 0x3F);
        if (at)
            at->append(out.size());
        out.append(QChar(char16_t(kFirstPlaceholder + i)));
    }
    out += QString::fromUtf8(marked.data() + from, qsizetype(marked.size() - from));
    return out;
}

// The custom emoji whose placeholder is the character at `pos` of `m.text`,
// a position listed in m.emojiPos; -1 when the text no longer holds it there.
int emojiIndex(const Message &m, qsizetype pos)
{
    if (pos < 0 || pos >= m.text.size())
        return -1;
    const int i = m.text.at(pos).unicode() - kFirstPlaceholder;
    return i >= 0 && i < m.emojiIds.size() ? i : -1;
}

// Rebuilds `m.text`, handing each custom-emoji placeholder to `emoji`
// (index into m.emojiIds) and copying every other character.
template <typename Emoji>
QString rebuild(const Message &m, Emoji emoji)
{
    QString out;
    out.reserve(m.text.size());
    auto spot = m.emojiPos.cbegin();
    for (qsizetype p = 0; p < m.text.size(); ++p) {
        while (spot != m.emojiPos.cend() && *spot < p)
            ++spot;
        const int i = spot != m.emojiPos.cend() && *spot == p ? emojiIndex(m, p) : -1;
        if (i >= 0)
            emoji(out, i);
        else
            out.append(m.text.at(p));
    }
    return out;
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
    const QJsonArray commenters = o.value(u"commenters").toArray();
    for (const QJsonValue &v : commenters) {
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

    // Most bodies are plain text, with no quote line and no token to take
    // apart: their text is the body itself, without the round trip through
    // UTF-8 that the text library's scanners need.
    if (m.content.startsWith(u"> @") || m.content.contains(u"![")) {
        std::string body = m.content.toStdString();
        const tarv::QuoteRef quote = tarv::parse_quote(body);
        if (quote.ok) {
            m.quoteAuthor = QString::fromStdString(quote.author);
            m.quoteId = QString::fromStdString(quote.id);
            m.quoteText = QString::fromStdString(quote.snippet);
            body = tarv::strip_quote(body);
        }
        if (body.find("![e](") != std::string::npos)
            body = markEmoji(QString::fromStdString(body), m.emojiIds);

        if (m.emojiIds.isEmpty()) {
            m.text = QString::fromStdString(tarv::plain_text(body)).trimmed();
        } else {
            const QString text = unmark(tarv::plain_text(body), &m.emojiPos);
            qsizetype lead = 0;
            while (lead < text.size() && text.at(lead).isSpace())
                ++lead;
            m.text = text.trimmed();
            for (qsizetype &p : m.emojiPos)
                p -= lead;
        }
        if (m.text == m.content)
            m.text = m.content; // one copy for the plain text most messages are
        // The records' URLs have already been through tarv::fix_url.
        for (const tarv::Attachment &a : tarv::attachments(body))
            m.attachments.append({unmark(a.kind), unmark(a.url), unmark(a.name)});
    } else {
        m.text = m.content.trimmed();
    }

    const QJsonArray reactions = o.value(u"reactions").toArray();
    for (const QJsonValue &v : reactions) {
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

int Message::emojiAt(qsizetype pos) const
{
    return std::binary_search(emojiPos.cbegin(), emojiPos.cend(), pos) ? emojiIndex(*this, pos) : -1;
}

QString Message::plainCopy() const
{
    return rebuild(*this, [](QString &, int) {});
}

QString Message::textWithMarks() const
{
    return rebuild(
        *this, [this](QString &out, int i) { out += QLatin1String("![e](") + emojiIds.at(i) + QLatin1Char(')'); });
}
