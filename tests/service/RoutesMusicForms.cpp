// The music forms' routes; see RoutesMusicForms.h.

#include "RoutesMusicForms.h"

#include "FormReader.h"
#include "RouteHelpers.h"

#include <QJsonObject>
#include <QUrl>

namespace {

using Call = TestService::Call;
using Response = TestService::Response;
using Upload = TestService::Upload;
using routes::member;

// Used only to write the members back through data(); reads name the same members in literals
// passed to member(), so a renamed member has to change in both places.
const QString kMe = QStringLiteral("musicMe");
const QString kTracks = QStringLiteral("musicTracks");

// The first part that matches wins. The pointer points into the caller's list, so it holds only
// while that list lives and is not changed; nullptr means there is no such part.
const Upload *part(const QList<Upload> &parts, const QString &name, bool file)
{
    for (const Upload &p : parts) {
        // A part counts as a file when it has a file name. With file = true an empty name gives
        // true != true, so a plain text field called "cover" is never taken for a cover upload.
        if (p.field == name && p.fileName.isEmpty() != file)
            return &p;
    }
    return nullptr;
}

// A missing part and an empty one both come back as an empty string, so callers cannot tell them
// apart.
QString text(const QList<Upload> &parts, const QString &name)
{
    const Upload *p = part(parts, name, false);
    return p ? QString::fromUtf8(p->bytes) : QString();
}

// A user without an entry gives an empty object: "isComposer" then reads as false, and saveAccount
// creates the entry.
QJsonObject account(const Call &c) { return member(c, "musicMe").value(c.userId).toObject(); }

void saveAccount(const Call &c, const QJsonObject &me)
{
    // Works on a copy of the whole member, so the other users' accounts survive and nothing
    // changes until the copy is put back.
    QJsonObject all = member(c, "musicMe");
    all.insert(c.userId, me);
    c.service->data().insert(kMe, all);
}

// Changes the caller's "profile" object.
template <typename F>
void editProfile(const Call &c, F &&change)
{
    // Both objects are local copies: the changed profile has to go back into the account, and the
    // account into the data, or the change is lost. A missing profile starts out empty.
    QJsonObject me = account(c);
    QJsonObject profile = me.value(QStringLiteral("profile")).toObject();
    change(profile);
    me.insert(QStringLiteral("profile"), profile);
    saveAccount(c, me);
}

// Keeps an uploaded file where the client can fetch it; its path.
QString keep(const Call &c, const Upload &file, const QString &kind)
{
    // One counter for all kinds and all services in the process, so two uploads with the same file
    // name get different paths.
    static int serial = 0;
    // The file name is filled in last, so a "%1" inside it is not taken for a placeholder.
    const QString path = QStringLiteral("/media/music/%1/%2-%3").arg(kind).arg(++serial).arg(file.fileName);
    c.service->putFile(path, file.bytes, file.contentType);
    // The file is stored under the plain path, but the caller gets it encoded for use in a URL,
    // slashes kept: "1-my song.mp3" becomes "1-my%20song.mp3".
    return QString::fromLatin1(QUrl::toPercentEncoding(path, "/"));
}

// The parts of a multipart call, or the 400 answer for one that is none.
bool readForm(const Call &c, QList<Upload> &parts, Response &bad)
{
    // The parser's own message becomes the error text. "bad" is set only when this returns false,
    // and handlers then return it as it is.
    QString problem;
    if (form::parts(c.request, parts, &problem))
        return true;
    bad = Response::error(400, problem);
    return false;
}

Response ok(QJsonObject extra = {})
{
    extra.insert(QStringLiteral("success"), true);
    return Response::json(extra);
}

// The caller's own track by the path's id, or the answer that refuses it.
bool ownTrack(const Call &c, QJsonObject &track, Response &refused)
{
    // A missing track is refused before ownership is looked at, hence 404 and then 403. "track" is
    // a copy; edits to it count only after saveTrack.
    const QJsonObject tracks = member(c, "musicTracks");
    const QString id = c.args.value(0);
    if (!tracks.contains(id)) {
        refused = Response::error(404, QStringLiteral("Трек не найден"));
        return false;
    }
    track = tracks.value(id).toObject();
    if (track.value(QStringLiteral("composerId")).toString() != c.userId) {
        refused = Response::error(403, QStringLiteral("Это не ваш трек"));
        return false;
    }
    return true;
}

void saveTrack(const Call &c, const QJsonObject &track)
{
    // Stored under the track's own "id", not the id in the path, so the object must carry an "id"
    // equal to its key.
    QJsonObject tracks = member(c, "musicTracks");
    tracks.insert(track.value(QStringLiteral("id")).toString(), track);
    c.service->data().insert(kTracks, tracks);
}

// "default", "on" or "off" into the track's "allowDownload"; false for anything else.
bool setDownload(QJsonObject &track, const QString &download)
{
    // "default" is kept as a missing key, so the track has three states: no "allowDownload", true
    // or false. A refused value, the empty string included, leaves the track as it was.
    if (download == QLatin1String("default"))
        track.remove(QStringLiteral("allowDownload"));
    else if (download == QLatin1String("on") || download == QLatin1String("off"))
        track.insert(QStringLiteral("allowDownload"), download == QLatin1String("on"));
    else
        return false;
    return true;
}

void addAccountFormRoutes(TestService &service)
{
    service.route("POST", QStringLiteral("/api/music/composer/apply"), [](const Call &c) {
        QList<Upload> parts;
        Response bad;
        if (!readForm(c, parts, bad))
            return bad;
        const QString pseudonym = text(parts, QStringLiteral("pseudonym")).trimmed();
        // Measured after trimming: " A " leaves one character and is refused.
        if (pseudonym.size() < 2)
            return Response::error(400, QStringLiteral("Нужно сценическое имя"));
        if (text(parts, QStringLiteral("rightsConfirmed")) != QLatin1String("true"))
            return Response::error(400, QStringLiteral("Нужно подтвердить права"));
        const Upload *sample = part(parts, QStringLiteral("sample"), true);
        if (!sample)
            return Response::error(400, QStringLiteral("Нужен пример трека"));
        QJsonObject me = account(c);
        // A new application replaces the earlier one. "isComposer" is not touched, so applying
        // does not yet let the user upload tracks.
        me.insert(QStringLiteral("application"),
            QJsonObject{{"status", "pending"}, {"pseudonym", pseudonym}, {"sampleUrl", keep(c, *sample, "samples")}});
        saveAccount(c, me);
        return ok();
    });

    service.route("POST", QStringLiteral("/api/music/me/avatar"), [](const Call &c) {
        QList<Upload> parts;
        Response bad;
        if (!readForm(c, parts, bad))
            return bad;
        const Upload *image = part(parts, QStringLiteral("image"), true);
        if (!image)
            return Response::error(400, QStringLiteral("Нужен снимок"));
        const QString url = keep(c, *image, "avatars");
        editProfile(c, [&](QJsonObject &p) {
            p.insert(QStringLiteral("avatarUrl"), url);
            p.insert(QStringLiteral("ownAvatar"), true);
        });
        return ok({{"avatarUrl", url}});
    });

    service.route("DELETE", QStringLiteral("/api/music/me/avatar"), [](const Call &c) {
        editProfile(c, [](QJsonObject &p) {
            // The key stays with an empty string instead of being removed.
            p.insert(QStringLiteral("avatarUrl"), QString());
            p.insert(QStringLiteral("ownAvatar"), false);
        });
        return ok();
    });

    service.route("PUT", QStringLiteral("/api/music/me/profile"), [](const Call &c) {
        const QJsonObject body = c.request.json();
        // A missing key is not a string either, so the call must send all three fields. The checks
        // come before editProfile, so a refused call changes nothing.
        if (!body.value(QStringLiteral("about")).isString() || !body.value(QStringLiteral("links")).isString())
            return Response::error(400, QStringLiteral("about и links — строки"));
        if (!body.value(QStringLiteral("downloads")).isBool())
            return Response::error(400, QStringLiteral("downloads — true или false"));
        editProfile(c, [&](QJsonObject &p) {
            for (const char *key : {"about", "links", "downloads"})
                p.insert(QLatin1String(key), body.value(QLatin1String(key)));
        });
        return ok();
    });

    service.route("POST", QStringLiteral("/api/music/me/rename"), [](const Call &c) {
        const QString name = c.request.json().value(QStringLiteral("name")).toString().trimmed();
        if (name.size() < 2)
            return Response::error(400, QStringLiteral("Слишком короткое имя"));
        // The name only waits in the profile; the account's "composerName", which new tracks copy,
        // stays the same.
        editProfile(c, [&](QJsonObject &p) { p.insert(QStringLiteral("pendingName"), name); });
        return ok();
    });
}

void addTrackRoutes(TestService &service)
{
    service.route("POST", QStringLiteral("/api/music/tracks"), [](const Call &c) {
        if (!account(c).value(QStringLiteral("isComposer")).toBool())
            return Response::error(403, QStringLiteral("Только для композиторов"));
        QList<Upload> parts;
        Response bad;
        if (!readForm(c, parts, bad))
            return bad;
        const Upload *audio = part(parts, QStringLiteral("audio"), true);
        if (!audio)
            return Response::error(400, QStringLiteral("Нужен файл трека"));
        // Separate from the counter in keep: ids run "mt-up-1", "mt-up-2" and so on for the whole
        // process.
        static int serial = 0;
        const QString id = QStringLiteral("mt-up-%1").arg(++serial);
        // "composerName" is copied at upload, so a later change in the account does not reach this
        // track. "likes" and "plays" start at 0 for the like and play routes to count up.
        QJsonObject track{{"id", id}, {"title", text(parts, "title")}, {"genre", text(parts, "genre")},
            {"description", text(parts, "description")}, {"audioUrl", keep(c, *audio, "tracks")},
            {"composerId", c.userId}, {"composerName", account(c).value("composerName")}, {"likes", 0}, {"plays", 0},
            {"createdAt", routes::nowIso()}};
        // The form has to send "download": a missing part reads as an empty string and gets 400.
        if (!setDownload(track, text(parts, "download")))
            return Response::error(400, QStringLiteral("download: default, on или off"));
        // Both covers are optional; without one its key is simply absent.
        if (const Upload *cover = part(parts, QStringLiteral("cover"), true))
            track.insert(QStringLiteral("coverUrl"), keep(c, *cover, "covers"));
        if (const Upload *tall = part(parts, QStringLiteral("coverTall"), true))
            track.insert(QStringLiteral("coverTallUrl"), keep(c, *tall, "covers"));
        saveTrack(c, track);
        return ok({{"id", id}});
    });

    service.route("PUT", QStringLiteral("/api/music/tracks/{id}"), [](const Call &c) {
        QJsonObject track;
        Response refused;
        if (!ownTrack(c, track, refused))
            return refused;
        const QJsonObject body = c.request.json();
        // All four fields are required, so the edit replaces them together; counts, addresses and
        // covers stay, because the stored track is the starting point.
        for (const char *key : {"title", "genre", "description", "download"}) {
            if (!body.value(QLatin1String(key)).isString())
                return Response::error(400, QStringLiteral("%1 — строка").arg(QLatin1String(key)));
        }
        if (body.value(QStringLiteral("title")).toString().trimmed().isEmpty())
            return Response::error(400, QStringLiteral("Нужно название"));
        if (!setDownload(track, body.value(QStringLiteral("download")).toString()))
            return Response::error(400, QStringLiteral("download: default, on или off"));
        // "download" is left out here because setDownload has already turned it into
        // "allowDownload".
        for (const char *key : {"title", "genre", "description"})
            track.insert(QLatin1String(key), body.value(QLatin1String(key)));
        saveTrack(c, track);
        return ok();
    });

    service.route("POST", QStringLiteral("/api/music/tracks/{id}/covers"), [](const Call &c) {
        QJsonObject track;
        Response refused;
        if (!ownTrack(c, track, refused))
            return refused;
        QList<Upload> parts;
        Response bad;
        if (!readForm(c, parts, bad))
            return bad;
        const QString removeTall = text(parts, QStringLiteral("removeTall"));
        if (removeTall != QLatin1String("true") && removeTall != QLatin1String("false"))
            return Response::error(400, QStringLiteral("removeTall: true или false"));
        // Removal comes before the uploads, so a call with removeTall "true" and a new "coverTall"
        // ends with the new one.
        if (removeTall == QLatin1String("true"))
            track.remove(QStringLiteral("coverTallUrl"));
        if (const Upload *cover = part(parts, QStringLiteral("cover"), true))
            track.insert(QStringLiteral("coverUrl"), keep(c, *cover, "covers"));
        if (const Upload *tall = part(parts, QStringLiteral("coverTall"), true))
            track.insert(QStringLiteral("coverTallUrl"), keep(c, *tall, "covers"));
        saveTrack(c, track);
        return ok();
    });
}

} // namespace

void addMusicFormRoutes(TestService &service)
{
    addAccountFormRoutes(service);
    addTrackRoutes(service);
}

QList<QList<Upload>> musicForms(const TestService &service, const QString &pathPattern)
{
    QList<QList<Upload>> out;
    // Only POST calls are read, one entry for each in the order requests() gives them. The
    // parser's result is ignored, so a call that is not a readable form still takes its place and
    // the indexes match the requests.
    for (const TestService::Request &r : service.requests("POST", pathPattern)) {
        QList<Upload> parts;
        form::parts(r, parts);
        out << parts;
    }
    return out;
}
