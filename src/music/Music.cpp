// The music records, the list and time helpers, the like toggle and the
// user's music account.

#include "music/Music.h"

#include <QCoreApplication>
#include <QJsonArray>

#include <cmath>
#include <limits>

#include "core/Api.h"
#include "core/Store.h"
#include "model/Models.h"

namespace music {

namespace {

// A string member; the service's literal "null" reads as nothing, so it never
// reaches the screen.
QString s(const QJsonObject &o, const char *key)
{
    QString v = str(o, key);
    if (v == QLatin1String("null"))
        v.clear();
    return v;
}

bool yes(const QJsonObject &o, const char *key) { return o.value(QLatin1String(key)).toBool(false); }

// A whole number only: a fraction, an out-of-range number or a non-number is 0.
int whole(const QJsonObject &o, const char *key) { return o.value(QLatin1String(key)).toInt(0); }

// A count truncated toward zero; a number past the 64-bit range is held at
// its end rather than converted into nonsense.
qint64 count(const QJsonObject &o, const char *key)
{
    // A missing member or a value that is not a number reads as 0.
    const double v = o.value(QLatin1String(key)).toDouble(0);
    if (!std::isfinite(v))
        return 0;
    // The limit lies just below 2^63, about 9.223e18, so each value that reaches the cast fits.
    // Converting a double that does not fit is undefined behaviour in C++.
    if (v >= 9.2e18)
        return std::numeric_limits<qint64>::max();
    if (v <= -9.2e18)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(v);
}

} // namespace

Song Song::parse(const QJsonObject &o)
{
    Song x;
    x.id = s(o, "id");
    x.title = s(o, "title");
    x.genre = s(o, "genre");
    x.audioUrl = s(o, "audioUrl");
    x.coverUrl = s(o, "coverUrl");
    x.coverTallUrl = s(o, "coverTallUrl");
    x.description = s(o, "description");
    x.durationMs = whole(o, "durationMs");
    x.plays = count(o, "plays");
    x.likes = whole(o, "likes");
    x.liked = yes(o, "liked");
    x.hidden = yes(o, "hidden");
    x.hiddenReason = s(o, "hiddenReason");
    x.canDownload = yes(o, "canDownload");
    x.kbps = whole(o, "kbps");
    x.createdAt = parseIso(s(o, "createdAt"));
    x.composerId = s(o, "composerId");
    x.composerName = s(o, "composerName");
    x.composerAvatar = s(o, "composerAvatar");
    const QJsonValue allow = o.value(QLatin1String("allowDownload"));
    // Only a real JSON boolean is a choice; null, a number, a string or a missing member gives -1.
    x.allowDownload = allow.isBool() ? (allow.toBool() ? 1 : 0) : -1;
    return x;
}

// Compared at each call rather than stored by parse(), so the answer follows the store's current
// user.
bool Song::own() const { return composerId == Store::get()->me(); }

Me Me::parse(const QJsonObject &d)
{
    // A missing or mistyped section becomes an empty object, which leaves its fields empty or
    // false.
    const QJsonObject application = d.value(QLatin1String("application")).toObject();
    const QJsonObject profile = d.value(QLatin1String("profile")).toObject();
    Me m;
    // Set whatever the object holds, so an empty answer can still be told from an account that was
    // not fetched yet.
    m.loaded = true;
    m.isComposer = yes(d, "isComposer");
    m.composerName = s(d, "composerName");
    m.status = s(application, "status");
    m.pseudonym = s(application, "pseudonym");
    m.rejectReason = s(application, "rejectReason");
    m.avatarUrl = s(profile, "avatarUrl");
    m.ownAvatar = yes(profile, "ownAvatar");
    m.about = s(profile, "about");
    m.links = s(profile, "links");
    m.downloads = yes(profile, "downloads");
    m.pendingName = s(profile, "pendingName");
    return m;
}

// Keeps the order and makes one song per element, so positions match those in the array.
QList<Song> songs(const QJsonValue &value)
{
    QList<Song> out;
    const QJsonArray list = value.toArray();
    out.reserve(list.size());
    for (const QJsonValue &v : list)
        out.append(Song::parse(v.toObject()));
    return out;
}

QString mmss(int ms)
{
    int minutes = 0;
    int seconds = 0;
    // Lengths under a second and negative ones stay "0:00". 225999 ms gives 3 minutes and 225 % 60
    // = 45 seconds, "3:45"; the part of a second is dropped.
    if (ms > 999) {
        minutes = ms / 60000;
        seconds = (ms / 1000) % 60;
    }
    // Seconds are padded to two digits, minutes are not: 65000 ms is "1:05".
    return QStringLiteral("%1:%2").arg(minutes).arg(seconds, 2, 10, QLatin1Char('0'));
}

void like(const Song &song, std::function<void(bool, int)> done)
{
    // The wish and the like count are copied into the reply handler, which therefore does not
    // depend on the caller's song still existing.
    const bool want = !song.liked;
    const quint64 gen = Account::get()->generation();
    // The same path serves both ways: POST sets the like, DELETE takes it back.
    Api::get()->authorized(song.liked ? QStringLiteral("DELETE") : QStringLiteral("POST"),
        QStringLiteral("/music/tracks/%1/like").arg(Api::seg(song.id)), QJsonObject(),
        [done = std::move(done), want, likes = song.likes, gen](const Reply &r) {
        // Asked for an account that is no longer the active one.
        if (gen != Account::get()->generation())
            return;
        if (!r.ok()) {
            const QString error = r.error();
            emit Store::get()->problem(error.isEmpty() ? QStringLiteral("Не получилось") : error);
            return;
        }
        const QJsonObject o = r.data().toObject();
        // The service's word wins over the guess.
        const bool liked = o.contains(QLatin1String("liked")) ? o.value(QLatin1String("liked")).toBool() : want;
        // Without a count in the answer it is estimated from the old one: a like on 10 gives 11,
        // and taking one back from 0 stays at 0.
        const int now = o.contains(QLatin1String("likes")) ? o.value(QLatin1String("likes")).toInt()
                                                           : qMax(0, likes + (want ? 1 : -1));
        if (done)
            done(liked, now);
    });
}

Account *Account::get()
{
    static Account *account = new Account; // deliberately leaked: outlives every request
    return account;
}

void Account::load()
{
    // The reply compares this copy with the current generation, so a reset() in between makes it
    // stale. Two loads in one generation both count, and the later reply wins.
    const quint64 gen = m_gen;
    Api::get()->authorized(QStringLiteral("GET"), QStringLiteral("/music/me"), QJsonObject(),
        [this, gen](const Reply &r) {
        if (gen != m_gen || !r.ok())
            return;
        // Replaced before the signal, so listeners to changed already read the new account.
        me = Me::parse(r.data().toObject());
        emit changed();
    });
}

void Account::reset()
{
    // Bumped before changed is emitted: a load() that a listener starts in response belongs to the
    // new generation and its reply is kept.
    ++m_gen;
    me = Me();
    emit changed();
}

} // namespace music
