/*
 * Answers lookups made while painting from in-memory hashes and fetches what is missing in the
 * background. A lookup tries its cache, then marks the key in the shared `asked` set, sends one
 * request and returns an empty value. The reply fills the cache and emits resolved(), so the next
 * paint finds the value. A failed reply leaves the mark in place, so repainting does not repeat
 * the request; clear() lifts the marks of polls only. Hub broadcasts and the poll actions write to
 * the same poll cache, and a generation counter drops answers requested before the last clear().
 */
#include "media/Resolver.h"

#include "core/Api.h"
#include "core/Hub.h"
#include "core/Session.h"

#include <QJsonValue>
#include <QUrl>

namespace {

// Counted in UTF-16 units, as QString::size() does: 200 pass, 201 fail.
constexpr int kMaxIdLength = 200;

// The four kinds share one `asked` set, so the prefix keeps a poll and a gift with the same id "7"
// apart as "p:7" and "g:7". clear() also needs it to find the poll marks.
const QString kPollPrefix = QStringLiteral("p:");
const QString kLinkPrefix = QStringLiteral("l:");
const QString kGiftPrefix = QStringLiteral("g:");
const QString kStickerPrefix = QStringLiteral("s:");

QString pollPath(const QString &id, const char *action = nullptr)
{
    QString path = QStringLiteral("/chats/polls/") + Api::seg(id);
    if (action)
        path += QLatin1Char('/') + QLatin1String(action);
    return path;
}

// The member when it is a string, else empty.
QString text(const QJsonObject &o, QLatin1String key) { return o.value(key).toString(); }

} // namespace

Resolver *Resolver::get()
{
    // Never destroyed: views may still ask while the application object goes.
    static Resolver *const instance = new Resolver();
    return instance;
}

// Broadcasts are heard from the first get() on.
Resolver::Resolver() { connect(Hub::get(), &Hub::event, this, &Resolver::onHub); }

Resolver::~Resolver() = default;

bool Resolver::validId(const QString &id)
{
    // Percent-encoding leaves dots alone, so "." and ".." would act as path steps instead of
    // naming a segment.
    if (id.isEmpty() || id.size() > kMaxIdLength || id == QLatin1String(".") || id == QLatin1String(".."))
        return false;
    for (const QChar c : id) {
        if (c.isSpace() || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            return false;
    }
    return true;
}

QJsonObject Resolver::poll(const QString &id)
{
    // The cache comes before the mark, so a poll that arrived by broadcast or through an action is
    // returned without a request.
    const auto found = polls.constFind(id);
    if (found != polls.constEnd())
        return *found;
    const QString key = kPollPrefix + id;
    if (asked.contains(key) || !validId(id))
        return {};
    asked.insert(key);
    askPoll(QStringLiteral("GET"), pollPath(id), {}, id);
    return {};
}

LinkCard Resolver::link(const QString &url)
{
    const auto found = links.constFind(url);
    if (found != links.constEnd())
        return *found;
    // The URL travels as an encoded query value, not as a path segment, so validId() does not
    // apply to it.
    const QString key = kLinkPrefix + url;
    if (asked.contains(key))
        return {};
    asked.insert(key);
    const QString path = QStringLiteral("/link-preview?url=") + QString::fromLatin1(QUrl::toPercentEncoding(url));
    Api::get()->authorized(QStringLiteral("GET"), path, {}, [this, url](const Reply &r) {
        // An error body is no preview, even when it carries a "title" (the
        // service's problem reports do): the card stays empty.
        LinkCard const card = r.ok() ? LinkCard::parse(r.data().toObject()) : LinkCard();
        // An empty card is stored too, which ends later calls at the cache. It brings nothing new
        // to draw, so resolved() is skipped for it.
        links.insert(url, card);
        if (!card.empty())
            emit resolved();
    });
    return {};
}

QString Resolver::gift(const QString &id)
{
    if (id.isEmpty())
        return {};
    const auto found = gifts.constFind(id);
    if (found != gifts.constEnd())
        return *found;
    const QString key = kGiftPrefix + id;
    if (asked.contains(key) || !validId(id))
        return {};
    asked.insert(key);
    Api::get()->authorized(QStringLiteral("GET"), QStringLiteral("/gifts/") + Api::seg(id), {},
        [this, id](const Reply &r) {
        if (!r.ok())
            return;
        QJsonObject const g = r.data().toObject().value(QLatin1String("gift")).toObject();
        QString const image = text(g, QLatin1String("imageUrl"));
        // Without a picture nothing is cached while the mark stays, so the gift keeps answering
        // empty.
        if (image.isEmpty())
            return;
        QString const name = text(g, QLatin1String("name"));
        // Both hashes are filled before resolved(), because views read the label directly when
        // they redraw.
        gifts.insert(id, image);
        giftLabels.insert(id, name.isEmpty() ? QStringLiteral("Подарок") : QStringLiteral("Подарок · ") + name);
        emit resolved();
    });
    return {};
}

QString Resolver::sticker(const QString &idOrUrl)
{
    if (idOrUrl.isEmpty())
        return {};
    // Decided before the id check, so a URL never needs a mark or has to pass validId().
    if (idOrUrl.startsWith(QLatin1String("http")) || idOrUrl.startsWith(QLatin1Char('/')))
        return idOrUrl;
    const auto found = stickers.constFind(idOrUrl);
    if (found != stickers.constEnd())
        return *found;
    const QString key = kStickerPrefix + idOrUrl;
    if (asked.contains(key) || !validId(idOrUrl))
        return {};
    asked.insert(key);
    Api::get()->authorized(QStringLiteral("GET"), QStringLiteral("/stickers/") + Api::seg(idOrUrl), {},
        [this, idOrUrl](const Reply &r) {
        if (!r.ok())
            return;
        QString const image = text(r.data().toObject(), QLatin1String("imageUrl"));
        if (image.isEmpty())
            return;
        stickers.insert(idOrUrl, image);
        emit resolved();
    });
    return {};
}

// Goes past the cache and the mark. The old poll stays visible until storePoll() replaces it.
void Resolver::refetchPoll(const QString &id)
{
    if (validId(id))
        askPoll(QStringLiteral("GET"), pollPath(id), {}, id);
}

void Resolver::vote(const QString &id, const QList<int> &indexes)
{
    if (!validId(id))
        return;
    // The order given is kept: 0 and 2 are sent as [0, 2]. An empty list still posts an empty
    // array.
    QJsonArray picks;
    for (int i : indexes)
        picks.append(i);
    askPoll(QStringLiteral("POST"), pollPath(id, "vote"), QJsonObject{{QStringLiteral("optionIndices"), picks}}, id);
}

void Resolver::closePoll(const QString &id)
{
    if (validId(id))
        askPoll(QStringLiteral("POST"), pollPath(id, "close"), {}, id);
}

void Resolver::clear()
{
    // A request sent under generation 0 no longer matches once this is 1, so storePoll() drops its
    // reply.
    ++m_generation;
    polls.clear();
    // Without its mark a poll is asked for again at the next paint, now for the new account.
    // erase() already returns the next element, so only the other branch advances.
    for (auto it = asked.begin(); it != asked.end();) {
        if (it->startsWith(kPollPrefix))
            it = asked.erase(it);
        else
            ++it;
    }
    emit resolved();
}

void Resolver::askPoll(const QString &method, const QString &path, const QJsonObject &body, const QString &id)
{
    // Taken when the request is sent; read inside the reply it would match every time.
    const quint64 generation = m_generation;
    Api::get()->authorized(
        method, path, body, [this, id, generation](const Reply &r) { storePoll(r, id, generation); });
}

void Resolver::storePoll(const Reply &reply, const QString &id, quint64 generation)
{
    // A reply for the account before a switch carries that account's votes.
    if (generation != m_generation)
        return;
    // An error body can be an object too; it must never replace a poll.
    if (!reply.ok())
        return;
    const QJsonValue data = reply.data();
    if (!data.isObject() || data.toObject().isEmpty())
        return;
    polls.insert(id, data.toObject());
    emit resolved();
}

void Resolver::onHub(const QString &target, const QJsonArray &arguments)
{
    // With no arguments at(0) is undefined and becomes an empty object, whose empty id
    // pollUpdated() turns away.
    if (target == QLatin1String("PollUpdated"))
        pollUpdated(arguments.at(0).toObject());
}

void Resolver::pollUpdated(QJsonObject payload)
{
    const QString id = text(payload, QLatin1String("id"));
    if (!validId(id))
        return;
    // This iterator points into `polls`, so the merge has to be finished before the insert below.
    const auto old = polls.constFind(id);
    if (old != polls.constEnd()) {
        // A broadcast goes to everybody, so it cannot carry this user's own
        // picks or, for a quiz, the answer only voters may see.
        auto take = [&payload, &old](QLatin1String key) {
            if (old->contains(key))
                payload.insert(key, old->value(key));
            else
                payload.remove(key);
        };
        // Cached votes [1] and a broadcast [] give [1]; a filled list in the broadcast wins. If
        // the cached poll has no such member, it is removed from the payload as well.
        const QJsonValue votes = payload.value(QLatin1String("myVotes"));
        if (!votes.isArray() || votes.toArray().isEmpty())
            take(QLatin1String("myVotes"));
        // The answer and its explanation are taken together, so they stay from the same poll
        // state.
        if (payload.value(QLatin1String("correctOption")).isNull()
            && !old->value(QLatin1String("correctOption")).isNull()) {
            take(QLatin1String("correctOption"));
            take(QLatin1String("explanation"));
        }
    }
    polls.insert(id, payload);
    emit resolved();

    // Hidden results reach the creator of an open poll only on request.
    const QString me = Session::get()->userId;
    // The broadcast is already stored and shown; the reply then replaces it through storePoll(),
    // which sends nothing itself, so this cannot loop.
    if (payload.value(QLatin1String("hideResults")).toBool() && !payload.value(QLatin1String("isClosed")).toBool()
        && !me.isEmpty() && text(payload, QLatin1String("createdBy")) == me)
        refetchPoll(id);
}
