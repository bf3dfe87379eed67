// Routes for polls, link previews, gifts and stickers, answered from the data
// members "polls", "linkPreviews", "gifts" and "stickers":
//   "polls":        {pollId: poll object}; a vote answers the poll with
//                   "myVotes" set to the picks, "totalVotes" counting the
//                   voters and each option's "votes" and "percentage"
//                   recomputed (a voter's earlier picks taken back); a close
//                   sets "isClosed". Both keep the change and announce the
//                   poll as "PollUpdated" (without anyone's picks) to the
//                   members of the chat it was posted in. Who picked what is
//                   kept in the poll's "votesBy" ({userId: [index]}, which
//                   fixtures may seed), never served; a user without an
//                   entry holds the poll's "myVotes" as the data gave it.
//   "linkPreviews": {url: {siteName, title, description, imageUrl}}
//   "gifts":        {giftId: {imageUrl, name}}, answered as {"gift": ...};
//                   a gift of the shop ("giftCatalogue") resolves too
//   "stickers":     {stickerId: {imageUrl}}; so does every sticker and
//                   custom emoji of any user's packs ("stickerPacks")
// An unknown id or URL is answered 404.

#include "Ledger.h"
#include "RouteHelpers.h"
#include "TestService.h"

#include <QJsonArray>

#include <cmath>

namespace {

using Call = TestService::Call;
using Response = TestService::Response;

using routes::member;

Response known(const Call &c, const char *table, const QString &key)
{
    const QJsonObject all = member(c, table);
    if (!all.contains(key))
        return Response::error(404, QStringLiteral("not found"));
    return Response::json(all.value(key));
}

// The poll as the caller sees it: their own picks, nobody else's.
QJsonObject shown(QJsonObject poll, const QString &userId)
{
    const QJsonObject by = poll.take(QStringLiteral("votesBy")).toObject();
    if (by.contains(userId))
        poll.insert(QStringLiteral("myVotes"), by.value(userId));
    return poll;
}

// The chat the poll was posted in: as created, or the message that shows it.
QString pollChat(const Call &c, const QJsonObject &poll)
{
    const QString chatId = poll.value(QStringLiteral("chatId")).toString();
    if (!chatId.isEmpty())
        return chatId;
    const QString token = QStringLiteral("![poll](%1)").arg(poll.value(QStringLiteral("id")).toString());
    for (const QJsonValue &v : c.service->data().value(QStringLiteral("messages")).toArray()) {
        if (v.toObject().value(QStringLiteral("content")).toString().contains(token))
            return v.toObject().value(QStringLiteral("chatId")).toString();
    }
    return {};
}

// Changes the stored poll, announces it and answers with it.
Response changePoll(const Call &c, const std::function<void(QJsonObject &)> &change)
{
    QJsonObject all = member(c, "polls");
    const QString id = c.args.at(0);
    if (!all.contains(id))
        return Response::error(404, QStringLiteral("not found"));
    QJsonObject poll = all.value(id).toObject();
    change(poll);
    all.insert(id, poll);
    c.service->data().insert(QStringLiteral("polls"), all);
    QJsonObject broadcast = shown(poll, QString());
    broadcast.remove(QStringLiteral("myVotes"));
    const QString chatId = pollChat(c, poll);
    if (!chatId.isEmpty())
        ledger::announce(*c.service, chatId, QStringLiteral("PollUpdated"), {broadcast});
    return Response::json(shown(poll, c.userId));
}

// The caller's picks replace their earlier ones: the counts and shares follow.
void vote(QJsonObject &poll, const QString &userId, const QJsonArray &picks)
{
    QJsonObject by = poll.value(QStringLiteral("votesBy")).toObject();
    const QJsonArray before
        = by.contains(userId) ? by.value(userId).toArray() : poll.value(QStringLiteral("myVotes")).toArray();
    const int total = poll.value(QStringLiteral("totalVotes")).toInt();
    const int now = std::max(0, total - (before.isEmpty() ? 0 : 1) + (picks.isEmpty() ? 0 : 1));
    QJsonArray options = poll.value(QStringLiteral("options")).toArray();
    for (qsizetype i = 0; i < options.size(); ++i) {
        QJsonObject o = options.at(i).isObject()
            ? options.at(i).toObject()
            : QJsonObject{{QStringLiteral("index"), int(i)}, {QStringLiteral("text"), options.at(i).toString()}};
        // Fixtures may give only the shares: the counts they stand for.
        int votes = o.contains(QStringLiteral("votes"))
            ? o.value(QStringLiteral("votes")).toInt()
            : int(std::lround(o.value(QStringLiteral("percentage")).toDouble() * total / 100.0));
        for (const QJsonValue &k : before)
            votes -= k.toInt(-1) == int(i) ? 1 : 0;
        for (const QJsonValue &k : picks)
            votes += k.toInt(-1) == int(i) ? 1 : 0;
        votes = std::max(0, votes);
        o.insert(QStringLiteral("votes"), votes);
        o.insert(QStringLiteral("percentage"), now > 0 ? int(std::lround(100.0 * votes / now)) : 0);
        options.replace(i, o);
    }
    // The stored "myVotes" stays what the data gave those who have not
    // voted here: another voter must not inherit this one's picks.
    by.insert(userId, picks);
    poll.insert(QStringLiteral("votesBy"), by);
    poll.insert(QStringLiteral("options"), options);
    poll.insert(QStringLiteral("totalVotes"), now);
}

// A sticker or custom emoji of anyone's packs.
QJsonObject packSticker(const Call &c, const QString &id)
{
    const QJsonObject users = member(c, "stickerPacks");
    for (auto u = users.begin(); u != users.end(); ++u) {
        for (const char *list : {"stickers", "emoji"}) {
            for (const QJsonValue &pack : u.value().toObject().value(QLatin1String(list)).toArray()) {
                for (const QJsonValue &st : pack.toObject().value(QStringLiteral("stickers")).toArray()) {
                    if (st.toObject().value(QStringLiteral("id")).toString() == id)
                        return QJsonObject{
                            {QStringLiteral("imageUrl"), st.toObject().value(QStringLiteral("imageUrl"))}};
                }
            }
        }
    }
    return {};
}

} // namespace

void addResolverRoutes(TestService &service)
{
    service.route("GET", QStringLiteral("/api/chats/polls/{id}"), [](const Call &c) {
        QJsonObject const polls = member(c, "polls");
        if (!polls.contains(c.args.at(0)))
            return Response::error(404, QStringLiteral("not found"));
        return Response::json(shown(polls.value(c.args.at(0)).toObject(), c.userId));
    });
    service.route("POST", QStringLiteral("/api/chats/polls/{id}/vote"), [](const Call &c) {
        QJsonArray const picks = c.request.json().value(QStringLiteral("optionIndices")).toArray();
        return changePoll(c, [&](QJsonObject &poll) { vote(poll, c.userId, picks); });
    });
    service.route("POST", QStringLiteral("/api/chats/polls/{id}/close"), [](const Call &c) {
        return changePoll(c, [](QJsonObject &poll) { poll.insert(QStringLiteral("isClosed"), true); });
    });
    service.route("GET", QStringLiteral("/api/link-preview"),
        [](const Call &c) { return known(c, "linkPreviews", c.request.queryValue(QStringLiteral("url"))); });
    service.route("GET", QStringLiteral("/api/gifts/{id}"), [](const Call &c) {
        QJsonObject const gifts = member(c, "gifts");
        if (gifts.contains(c.args.at(0)))
            return Response::json(QJsonObject{{QStringLiteral("gift"), gifts.value(c.args.at(0))}});
        for (QJsonValue const &v : c.service->data().value(QStringLiteral("giftCatalogue")).toArray()) {
            QJsonObject const g = v.toObject();
            if (g.value(QStringLiteral("id")).toString() == c.args.at(0))
                return Response::json(QJsonObject{{QStringLiteral("gift"),
                    QJsonObject{{QStringLiteral("imageUrl"), g.value(QStringLiteral("imageUrl"))},
                        {QStringLiteral("name"), g.value(QStringLiteral("title"))}}}});
        }
        return Response::error(404, QStringLiteral("not found"));
    });
    service.route("GET", QStringLiteral("/api/stickers/{id}"), [](const Call &c) {
        if (member(c, "stickers").contains(c.args.at(0)))
            return known(c, "stickers", c.args.at(0));
        QJsonObject const found = packSticker(c, c.args.at(0));
        return found.isEmpty() ? Response::error(404, QStringLiteral("not found")) : Response::json(found);
    });
}
