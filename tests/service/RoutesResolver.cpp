// Routes for polls, link previews, gifts and stickers, answered from the data
// members "polls", "linkPreviews", "gifts" and "stickers":
//   "polls":        {pollId: poll object}; a vote answers the poll with
//                   "myVotes" set to the picks and "totalVotes" one up, a
//                   close with "isClosed" true, and both keep the change
//   "linkPreviews": {url: {siteName, title, description, imageUrl}}
//   "gifts":        {giftId: {imageUrl, name}}, answered as {"gift": ...}
//   "stickers":     {stickerId: {imageUrl}}
// An unknown id or URL is answered 404.

#include "RouteHelpers.h"
#include "TestService.h"

#include <QJsonArray>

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

// Changes the stored poll and answers with it.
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
    return Response::json(poll);
}

} // namespace

void addResolverRoutes(TestService &service)
{
    service.route(
        "GET", QStringLiteral("/api/chats/polls/{id}"), [](const Call &c) { return known(c, "polls", c.args.at(0)); });
    service.route("POST", QStringLiteral("/api/chats/polls/{id}/vote"), [](const Call &c) {
        QJsonArray const picks = c.request.json().value(QStringLiteral("optionIndices")).toArray();
        return changePoll(c, [&picks](QJsonObject &poll) {
            poll.insert(QStringLiteral("myVotes"), picks);
            poll.insert(QStringLiteral("totalVotes"), poll.value(QStringLiteral("totalVotes")).toInt() + 1);
        });
    });
    service.route("POST", QStringLiteral("/api/chats/polls/{id}/close"), [](const Call &c) {
        return changePoll(c, [](QJsonObject &poll) { poll.insert(QStringLiteral("isClosed"), true); });
    });
    service.route("GET", QStringLiteral("/api/link-preview"),
        [](const Call &c) { return known(c, "linkPreviews", c.request.queryValue(QStringLiteral("url"))); });
    service.route("GET", QStringLiteral("/api/gifts/{id}"), [](const Call &c) {
        QJsonObject const gifts = member(c, "gifts");
        if (!gifts.contains(c.args.at(0)))
            return Response::error(404, QStringLiteral("not found"));
        return Response::json(QJsonObject{{QStringLiteral("gift"), gifts.value(c.args.at(0))}});
    });
    service.route(
        "GET", QStringLiteral("/api/stickers/{id}"), [](const Call &c) { return known(c, "stickers", c.args.at(0)); });
}
