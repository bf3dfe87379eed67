// Gifts given from the attachment sheet, answered from the data members
//   "creatorTerms":  {"giftFee": n}  the price of a custom gift (150 when absent)
//   "giftCatalogue": [{id, imageUrl, title, price, maxCount}, ...]
//   "giftsSent":     {userId: {giftId: n}}  how often each user gave each gift
//   "customGifts":   [{userId, chatId, recipientId, fileName, contentType, size}, ...]
// and the balances of "coins":
//   GET  /api/creator/terms      {"giftFee": n}
//   GET  /api/gifts              the catalogue, each gift with the caller's "userSentCount"
//   POST /api/gifts/send         {chatId, recipientId, giftId}: takes the price and counts
//                                the gift; 404 for an unknown gift, 400 at its limit, and
//                                400 with "no_coins" in the body when coins are short
//   POST /api/gifts/send-custom  a form with chatId, recipientId and the picture "image":
//                                every part is read, the send recorded in "customGifts"
//                                and the fee taken; short of coins it answers 400 with
//                                "no_coins" and a "message" "Купите монеты, чтобы …"
// A test makes them fail or answer other messages with fail(...).

#include "RoutesGifts.h"
#include "FormReader.h"
#include "RouteHelpers.h"
#include "RoutesCoins.h"
#include "TestService.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

using Call = TestService::Call;
using Response = TestService::Response;

constexpr int kDefaultFee = 150;

int giftFee(const Call &c)
{
    const QJsonObject terms = routes::member(c, "creatorTerms");
    return terms.contains(QStringLiteral("giftFee")) ? terms.value(QStringLiteral("giftFee")).toInt() : kDefaultFee;
}

QJsonArray catalogue(const Call &c) { return c.service->data().value(QStringLiteral("giftCatalogue")).toArray(); }

int sentCount(const Call &c, const QString &giftId)
{
    return routes::member(c, "giftsSent").value(c.userId).toObject().value(giftId).toInt();
}

Response shortOf(int price, int balance, const QString &message)
{
    return Response::json(QJsonObject{{QStringLiteral("code"), QStringLiteral("no_coins")},
                              {QStringLiteral("message"), message.arg(price).arg(balance)}},
        400);
}

Response send(const Call &c)
{
    const QJsonObject body = c.request.json();
    const QString giftId = body.value(QStringLiteral("giftId")).toString();
    QJsonObject gift;
    for (const QJsonValue &v : catalogue(c)) {
        if (v.toObject().value(QStringLiteral("id")).toString() == giftId)
            gift = v.toObject();
    }
    if (gift.isEmpty())
        return Response::error(404, QStringLiteral("Подарок не найден"));
    const int most = gift.value(QStringLiteral("maxCount")).toInt();
    const int sent = sentCount(c, giftId);
    if (most > 0 && sent >= most)
        return Response::error(400, QStringLiteral("Этот подарок уже подарен"));
    const int price = gift.value(QStringLiteral("price")).toInt();
    const int balance = coins::balance(c);
    if (balance < price)
        return shortOf(price, balance, QStringLiteral("Не хватает монет: нужно %1, у вас %2"));
    coins::setBalance(c, balance - price);
    QJsonObject all = routes::member(c, "giftsSent");
    QJsonObject mine = all.value(c.userId).toObject();
    mine.insert(giftId, sent + 1);
    all.insert(c.userId, mine);
    c.service->data().insert(QStringLiteral("giftsSent"), all);
    return Response::json(QJsonObject{{QStringLiteral("coins"), balance - price}});
}

Response sendCustom(const Call &c)
{
    QList<TestService::Upload> parts;
    QString problem;
    if (!form::parts(c.request, parts, &problem))
        return Response::error(400, problem);
    QJsonObject record{{QStringLiteral("userId"), c.userId}};
    bool picture = false;
    for (const TestService::Upload &part : parts) {
        if (part.field == QLatin1String("image")) {
            picture = true;
            record.insert(QStringLiteral("fileName"), part.fileName);
            record.insert(QStringLiteral("contentType"), QString::fromUtf8(part.contentType));
            record.insert(QStringLiteral("size"), part.bytes.size());
        } else {
            record.insert(part.field, QString::fromUtf8(part.bytes));
        }
    }
    if (!picture || !record.contains(QStringLiteral("chatId")))
        return Response::error(400, QStringLiteral("chatId and image needed"));
    const int price = giftFee(c);
    const int balance = coins::balance(c);
    if (balance < price)
        return shortOf(
            price, balance, QStringLiteral("Купите монеты, чтобы подарить свою картинку: нужно %1, у вас %2"));
    coins::setBalance(c, balance - price);
    QJsonArray all = c.service->data().value(QStringLiteral("customGifts")).toArray();
    all.append(record);
    c.service->data().insert(QStringLiteral("customGifts"), all);
    return Response::json(QJsonObject{{QStringLiteral("coins"), balance - price}});
}

} // namespace

void addGiftRoutes(TestService &service)
{
    service.route("GET", QStringLiteral("/api/creator/terms"), [](const Call &c) {
        return Response::json(QJsonObject{{QStringLiteral("giftFee"), giftFee(c)}});
    });
    service.route("GET", QStringLiteral("/api/gifts"), [](const Call &c) {
        QJsonArray out;
        for (const QJsonValue &v : catalogue(c)) {
            QJsonObject gift = v.toObject();
            gift.insert(QStringLiteral("userSentCount"), sentCount(c, gift.value(QStringLiteral("id")).toString()));
            out.append(gift);
        }
        return Response::json(out);
    });
    service.route("POST", QStringLiteral("/api/gifts/send"), send);
    service.route("POST", QStringLiteral("/api/gifts/send-custom"), sendCustom);
}
