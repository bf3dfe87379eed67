// Gifts given from the attachment sheet, answered from the data members
//   "creatorTerms":  {"giftFee": n}  the price of a custom gift (150 when absent)
//   "giftCatalogue": [{id, imageUrl, title, price, maxCount}, ...]
//   "giftsSent":     {userId: {giftId: n}}  how often each user gave each gift
//   "customGifts":   [{userId, chatId, recipientId, fileName, contentType, size}, ...]
// and the balances of "coins" (each payment also an entry of "coinHistory"):
//   GET  /api/creator/terms      {"giftFee": n}
//   GET  /api/gifts              the catalogue, each gift with the caller's "userSentCount"
//   POST /api/gifts/send         {chatId, recipientId, giftId}: takes the price and counts
//                                the gift; 404 for an unknown gift, 400 at its limit, and
//                                400 with "no_coins" in the body when coins are short
//   POST /api/gifts/send-custom  a form with chatId, recipientId and the picture "image":
//                                every part is read, the send recorded in "customGifts"
//                                and the fee taken; short of coins it answers 400 with
//                                "no_coins" and a "message" "Купите монеты, чтобы …"
// A gift given in a chat the caller is in becomes a message there, from the
// giver, once its coins are taken: "![gift](id)", announced as
// "ReceiveMessage". A custom gift's picture is served from
// "/media/gifts/custom-N" and named in "gifts" as "custom-N".
// A test makes them fail or answer other messages with fail(...).

#include "RoutesGifts.h"
#include "FormReader.h"
#include "Ledger.h"
#include "RouteHelpers.h"
#include "RoutesCoins.h"
#include "TestService.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QUuid>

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

// The gift's message in the chat, when the giver is one of its members.
void postGift(const Call &c, const QString &chatId, const QString &giftId)
{
    if (!ledger::visible(*c.service, chatId, c.userId))
        return;
    const QJsonObject msg = ledger::post(*c.service,
        QJsonObject{{QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
            {QStringLiteral("chatId"), chatId}, {QStringLiteral("senderId"), c.userId},
            {QStringLiteral("senderUsername"), c.service->user(c.userId).value(QStringLiteral("username"))},
            {QStringLiteral("content"), QStringLiteral("![gift](%1)").arg(giftId)},
            {QStringLiteral("sentAt"), ledger::stamp()}});
    ledger::announce(*c.service, chatId, QStringLiteral("ReceiveMessage"), {msg});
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
    const QString title = gift.value(QStringLiteral("title")).toString();
    coins::spend(c, price, title.isEmpty() ? QStringLiteral("Подарок") : QStringLiteral("Подарок: ") + title);
    QJsonObject all = routes::member(c, "giftsSent");
    QJsonObject mine = all.value(c.userId).toObject();
    mine.insert(giftId, sent + 1);
    all.insert(c.userId, mine);
    c.service->data().insert(QStringLiteral("giftsSent"), all);
    postGift(c, body.value(QStringLiteral("chatId")).toString(), giftId);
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
    QByteArray bytes;
    QByteArray type;
    for (const TestService::Upload &part : parts) {
        if (part.field == QLatin1String("image")) {
            picture = true;
            bytes = part.bytes;
            type = part.contentType;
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
    coins::spend(c, price, QStringLiteral("Подарок: своя картинка"));
    QJsonArray all = c.service->data().value(QStringLiteral("customGifts")).toArray();
    all.append(record);
    c.service->data().insert(QStringLiteral("customGifts"), all);
    const QString giftId = QStringLiteral("custom-%1").arg(all.size());
    const QString url = QStringLiteral("/media/gifts/%1").arg(giftId);
    c.service->putFile(url, bytes, type);
    QJsonObject gifts = routes::member(c, "gifts");
    gifts.insert(giftId, QJsonObject{{QStringLiteral("imageUrl"), url}});
    c.service->data().insert(QStringLiteral("gifts"), gifts);
    postGift(c, record.value(QStringLiteral("chatId")).toString(), giftId);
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
