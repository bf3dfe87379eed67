// Sticker and custom-emoji packs of each user, answered from the data member
// "stickerPacks": {userId: {"emoji": [pack, ...], "stickers": [pack, ...]}}.
//   GET    /api/stickers?emoji=true|false   the user's list, as stored
//   POST   /api/stickers/packs/{id}/add     sets the pack's "inPanel" true
//   DELETE /api/stickers/packs/{id}/add     sets it false
//   POST   /api/stickers/send               {chatId, stickerId}: stores a message whose content
//                                           is the sticker token, announces it as
//                                           "ReceiveMessage" and answers it; 404 for a chat the
//                                           user is not in, 400 without a sticker id
//   POST   /api/coins/buy-pack/{id}         takes the pack's price from the balance
//                                           (RoutesCoins.h, with its history entry), unlocks
//                                           it and marks it owned,
//                                           answers {"coins": the new balance}; 400 with
//                                           too few coins or a pack not for sale
// A user without an entry has no packs; an unknown pack is answered 404.

#include "Ledger.h"
#include "RouteHelpers.h"
#include "RoutesCoins.h"
#include "TestService.h"

#include <QJsonArray>
#include <QUuid>

#include <functional>

namespace {

using Call = TestService::Call;
using Response = TestService::Response;

using routes::member;

// Runs change on every copy of the caller's pack c.args[0] in both lists
// and stores the result; false (nothing stored) when the pack is unknown or
// change refuses (returns false) for it.
bool editPack(const Call &c, const std::function<bool(QJsonObject &)> &change)
{
    QJsonObject all = member(c, "stickerPacks");
    QJsonObject mine = all.value(c.userId).toObject();
    bool found = false;
    for (const char *list : {"emoji", "stickers"}) {
        QJsonArray packs = mine.value(QLatin1String(list)).toArray();
        for (qsizetype i = 0; i < packs.size(); ++i) {
            QJsonObject pack = packs.at(i).toObject();
            if (pack.value(QStringLiteral("id")).toString() != c.args.at(0))
                continue;
            if (!change(pack))
                return false;
            packs.replace(i, pack);
            found = true;
        }
        mine.insert(QLatin1String(list), packs);
    }
    if (!found)
        return false;
    all.insert(c.userId, mine);
    c.service->data().insert(QStringLiteral("stickerPacks"), all);
    return true;
}

// The caller's pack c.args[0] as stored; empty when unknown.
QJsonObject findPack(const Call &c)
{
    const QJsonObject mine = member(c, "stickerPacks").value(c.userId).toObject();
    for (const char *list : {"emoji", "stickers"}) {
        for (const QJsonValue &v : mine.value(QLatin1String(list)).toArray()) {
            if (v.toObject().value(QStringLiteral("id")).toString() == c.args.at(0))
                return v.toObject();
        }
    }
    return {};
}

Response setInPanel(const Call &c, bool on)
{
    if (!editPack(c, [on](QJsonObject &pack) {
            pack.insert(QStringLiteral("inPanel"), on);
            return true;
        }))
        return Response::error(404, QStringLiteral("Набор не найден"));
    return Response::json(QJsonObject{{QStringLiteral("ok"), true}});
}

Response buyPack(const Call &c)
{
    const QJsonObject pack = findPack(c);
    if (pack.isEmpty())
        return Response::error(404, QStringLiteral("Набор не найден"));
    const int price = pack.value(QStringLiteral("price")).toInt(0);
    if (!pack.value(QStringLiteral("locked")).toBool() || pack.value(QStringLiteral("owned")).toBool())
        return Response::error(400, QStringLiteral("Набор уже ваш"));
    if (price <= 0)
        return Response::error(400, QStringLiteral("Набор не продаётся"));
    const int balance = coins::balance(c);
    if (balance < price)
        return Response::error(400, QStringLiteral("Недостаточно монет"));
    editPack(c, [](QJsonObject &p) {
        p.insert(QStringLiteral("locked"), false);
        p.insert(QStringLiteral("owned"), true);
        return true;
    });
    coins::spend(c, price, QStringLiteral("Набор «%1»").arg(pack.value(QStringLiteral("name")).toString()));
    return Response::json(QJsonObject{{QStringLiteral("coins"), balance - price}});
}

Response sendSticker(const Call &c)
{
    const QJsonObject in = c.request.json();
    const QString chatId = in.value(QStringLiteral("chatId")).toString();
    const QString stickerId = in.value(QStringLiteral("stickerId")).toString();
    if (!ledger::visible(*c.service, chatId, c.userId))
        return Response::error(404, QStringLiteral("Чат не найден"));
    if (stickerId.isEmpty())
        return Response::error(400, QStringLiteral("Нет стикера"));
    const QJsonObject msg = ledger::post(*c.service,
        QJsonObject{
            {QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
            {QStringLiteral("chatId"), chatId},
            {QStringLiteral("senderId"), c.userId},
            {QStringLiteral("senderUsername"), c.service->user(c.userId).value(QStringLiteral("username"))},
            {QStringLiteral("content"), QStringLiteral("![sticker](%1)").arg(stickerId)},
            {QStringLiteral("sentAt"), ledger::stamp()},
        });
    ledger::announce(*c.service, chatId, QStringLiteral("ReceiveMessage"), {msg});
    return Response::json(msg);
}

} // namespace

void addPackRoutes(TestService &service)
{
    service.route("GET", QStringLiteral("/api/stickers"), [](const Call &c) {
        const QString which = c.request.queryValue(QStringLiteral("emoji"));
        if (which != QLatin1String("true") && which != QLatin1String("false"))
            return Response::error(400, QStringLiteral("emoji must be true or false"));
        const QJsonObject mine = member(c, "stickerPacks").value(c.userId).toObject();
        return Response::json(mine.value(which == QLatin1String("true") ? "emoji" : "stickers").toArray());
    });
    service.route("POST", QStringLiteral("/api/stickers/packs/{id}/add"), [](const Call &c) { return setInPanel(c, true); });
    service.route(
        "DELETE", QStringLiteral("/api/stickers/packs/{id}/add"), [](const Call &c) { return setInPanel(c, false); });
    service.route("POST", QStringLiteral("/api/coins/buy-pack/{id}"), buyPack);
    service.route("POST", QStringLiteral("/api/stickers/send"), sendSticker);
}
