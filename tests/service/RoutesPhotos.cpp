/*
 * Both routes take a copy of the caller's user, change it, put it back into "users" with store()
 * and answer with that same object. The current photo in "avatarUrl" and the list in "avatars" are
 * changed together: a newly set photo moves to the front, and deleting the current one hands over
 * to the first that remains.
 */
#include "RoutesPhotos.h"

#include "TestService.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

using Call = TestService::Call;
using Response = TestService::Response;

const QString kAvatars = QStringLiteral("avatars");
const QString kAvatarUrl = QStringLiteral("avatarUrl");

// Replaces the caller's user object (adding it when the fixtures lack it).
void store(TestService *s, const QJsonObject &user)
{
    QJsonArray users = s->data().value(QStringLiteral("users")).toArray();
    const QString id = user.value(QStringLiteral("id")).toString();
    bool found = false;
    for (qsizetype i = 0; i < users.size(); ++i) {
        if (users.at(i).toObject().value(QStringLiteral("id")).toString() == id) {
            users[i] = user;
            found = true;
        }
    }
    if (!found)
        users.append(user);
    s->data().insert(QStringLiteral("users"), users);
}

// A caller missing from the data starts as an object with just the id, which store() needs to
// match entries. Nothing is saved until then.
QJsonObject userOf(const Call &c)
{
    QJsonObject u = c.service->user(c.userId);
    if (u.isEmpty())
        u.insert(QStringLiteral("id"), c.userId);
    return u;
}

} // namespace

void addPhotoRoutes(TestService &service)
{
    service.route("PUT", QStringLiteral("/api/users/me"), [](const Call &c) {
        const QJsonObject sent = c.request.json();
        if (sent.isEmpty())
            return Response::error(400, QStringLiteral("nothing to change"));
        QJsonObject u = userOf(c);
        for (auto it = sent.begin(); it != sent.end(); ++it) {
            // The id is what store() searches by, so a sent one is skipped; otherwise the change
            // would land on another user's entry.
            if (it.key() != QLatin1String("id"))
                u.insert(it.key(), it.value());
        }
        // This runs after the merge, so an "avatars" list sent along is the one reordered. With a,
        // b, c stored, setting c gives c, a, b without a duplicate; an empty URL adds no entry.
        if (sent.contains(kAvatarUrl)) {
            const QString url = sent.value(kAvatarUrl).toString();
            QJsonArray photos;
            if (!url.isEmpty())
                photos.append(url);
            for (const QJsonValue &v : u.value(kAvatars).toArray()) {
                if (v.toString() != url)
                    photos.append(v);
            }
            u.insert(kAvatars, photos);
        }
        store(c.service, u);
        return Response::json(u);
    });

    service.route("DELETE", QStringLiteral("/api/users/me/avatars"), [](const Call &c) {
        const QString url = c.request.queryValue(QStringLiteral("url"));
        QJsonObject u = userOf(c);
        QJsonArray photos;
        bool had = false;
        for (const QJsonValue &v : u.value(kAvatars).toArray()) {
            if (v.toString() == url)
                had = true;
            else
                photos.append(v);
        }
        // A photo held only in "avatarUrl" can be deleted too.
        if (!had && u.value(kAvatarUrl).toString() != url)
            return Response::error(404, QStringLiteral("Снимок не найден"));
        u.insert(kAvatars, photos);
        // Deleting a from a, b makes b current; deleting the last photo leaves an empty string.
        if (u.value(kAvatarUrl).toString() == url)
            u.insert(kAvatarUrl, photos.isEmpty() ? QString() : photos.first().toString());
        store(c.service, u);
        return Response::json(u);
    });
}
