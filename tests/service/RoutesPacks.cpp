// Sticker and custom-emoji packs of each user, answered from the data member
// "stickerPacks": {userId: {"emoji": [pack, ...], "stickers": [pack, ...]}}.
//   GET    /api/stickers?emoji=true|false   the user's list, as stored
//   POST   /api/stickers/packs/{id}/add     sets the pack's "inPanel" true
//   DELETE /api/stickers/packs/{id}/add     sets it false
//   POST   /api/stickers/send               recorded (the log), answered {}; with the live
//                                           routes stored and echoed (RoutesSend.cpp)
// A user without an entry has no packs; an unknown pack is answered 404.

#include "RouteHelpers.h"
#include "TestService.h"

#include <QJsonArray>

namespace {

using Call = TestService::Call;
using Response = TestService::Response;

using routes::member;

Response setInPanel(const Call &c, bool on)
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
            pack.insert(QStringLiteral("inPanel"), on);
            packs.replace(i, pack);
            found = true;
        }
        mine.insert(QLatin1String(list), packs);
    }
    if (!found)
        return Response::error(404, QStringLiteral("Набор не найден"));
    all.insert(c.userId, mine);
    c.service->data().insert(QStringLiteral("stickerPacks"), all);
    return Response::json(QJsonObject{{QStringLiteral("ok"), true}});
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
    service.route("POST", QStringLiteral("/api/stickers/send"), [](const Call &) { return Response::json(QJsonObject()); });
}
