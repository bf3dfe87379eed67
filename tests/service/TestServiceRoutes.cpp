// The REST routes served from the fixtures. Later features add theirs the
// same way: one route() line with a handler.

#include "FormReader.h"
#include "Ledger.h"
#include "RouteHelpers.h"
#include "TestService.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QUrl>
#include <QUuid>

#include <algorithm>

namespace {

using Call = TestService::Call;
using Response = TestService::Response;

using routes::isMember;

// Falls back to an object holding just the id when the fixtures don't list the token's user, so
// handlers can read fields from the result without a check for an unknown user.
QJsonObject meOf(const Call &c)
{
    QJsonObject u = c.service->user(c.userId);
    if (u.isEmpty())
        u.insert(QStringLiteral("id"), c.userId);
    return u;
}

} // namespace

// Scans the stored array on each call and returns a copy of the first entry with this id, so
// changing the result leaves the data as it was. An unknown id gives an empty object, which
// callers test with isEmpty().
QJsonObject TestService::user(const QString &id) const
{
    for (const QJsonValue &v : m_data.value(QStringLiteral("users")).toArray()) {
        if (v.toObject().value(QStringLiteral("id")).toString() == id)
            return v.toObject();
    }
    return {};
}

// Looks up the record by id alone; whether a user may see the chat is left to the caller, as the
// "/api/chats/{id}" route does with isMember().
QJsonObject TestService::chat(const QString &id) const
{
    for (const QJsonValue &v : m_data.value(QStringLiteral("chats")).toArray()) {
        if (v.toObject().value(QStringLiteral("id")).toString() == id)
            return v.toObject();
    }
    return {};
}

// The merge is one level deep: seeding {"chats": []} empties the chats but leaves users and
// messages alone. Tokens, faults and the log live outside m_data and stay as they are.
void TestService::seed(const QJsonObject &fixtures)
{
    for (auto it = fixtures.begin(); it != fixtures.end(); ++it)
        m_data.insert(it.key(), it.value());
}

// Seeds only after the whole file has parsed as an object, so a failed load leaves the held data
// unchanged. The problem text is written on failure only.
bool TestService::loadFixtures(const QString &file, QString *problem)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        if (problem)
            *problem = f.errorString();
        return false;
    }
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &err);
    if (!doc.isObject()) {
        // A file holding a valid array parses without an error, so errorString() would not explain
        // the refusal; that case gets its own text.
        if (problem)
            *problem = err.error != QJsonParseError::NoError ? err.errorString() : QStringLiteral("not an object");
        return false;
    }
    seed(doc.object());
    return true;
}

// The handlers are lambdas inside a member function, which is what lets them reach private members
// such as m_refresh and m_data through c.service.
void TestService::addDefaultRoutes()
{
    // ---- tokens: a refresh token works once; its reuse is refused
    route(
        "POST", QStringLiteral("/api/auth/refresh"),
        [](const Call &c) {
        TestService *s = c.service;
        QString const sent = c.request.json().value(QStringLiteral("refreshToken")).toString();
        // A body that is not JSON or lacks the field yields an empty string here, and gets the
        // same 401 as an unknown or spent token.
        auto const it = s->m_refresh.constFind(sent);
        if (sent.isEmpty() || it == s->m_refresh.constEnd())
            return Response::error(401, QStringLiteral("refresh token refused"));
        // The user id is copied out first because remove() invalidates the iterator.
        QString const userId = it.value();
        s->m_refresh.remove(sent);
        // Refusal of a reused token comes from its absence in m_refresh; this set only lets
        // refreshUsed() report it.
        s->m_usedRefresh.insert(sent);
        Tokens const t = s->issueTokens(userId);
        QJsonObject u = s->user(userId);
        if (u.isEmpty())
            u.insert(QStringLiteral("id"), userId);
        return Response::json(QJsonObject{
            {QStringLiteral("accessToken"), t.access},
            {QStringLiteral("refreshToken"), t.refresh},
            {QStringLiteral("user"), u},
        });
        },
        Auth::None);

    // ---- users
    route("GET", QStringLiteral("/api/users/me"), [](const Call &c) { return Response::json(meOf(c)); });
    route("GET", QStringLiteral("/api/users/contact-names"), [](const Call &c) {
        return Response::json(
            c.service->m_data.value(QStringLiteral("contactNames")).toObject().value(c.userId).toObject());
    });
    // "/api/users/{id}" (by id or "@name"): RoutesOpen.cpp.

    // ---- chats and messages
    route("GET", QStringLiteral("/api/chats"), [](const Call &c) {
        TestService *s = c.service;
        // One answer is held, for one user, so two users asking in turn rebuild it each time.
        // Whatever the list is built from has to live in m_data, or a change to it would not be
        // noticed here.
        if (s->m_lastChats && s->m_lastChats->userId == c.userId && s->m_lastChats->data == s->m_data)
            return s->m_lastChats->response;
        QJsonArray out;
        // Each user's own drafts, as the draft route stored them.
        QJsonObject const drafts
            = c.service->m_data.value(QStringLiteral("drafts")).toObject().value(c.userId).toObject();
        for (QJsonValue const &v : c.service->m_data.value(QStringLiteral("chats")).toArray()) {
            QJsonObject chat = v.toObject();
            if (!isMember(chat, c.userId))
                continue;
            QString const id = chat.value(QStringLiteral("id")).toString();
            // The draft goes into this local copy of the chat, not into the stored record, which
            // all members share.
            if (drafts.contains(id))
                chat.insert(QStringLiteral("draft"), drafts.value(id));
            out.append(ledger::view(*s, chat, c.userId));
        }
        s->m_lastChats = ChatsAnswer{c.userId, s->m_data, Response::json(out)};
        return s->m_lastChats->response;
    });
    route("GET", QStringLiteral("/api/chats/{id}"), [](const Call &c) {
        QJsonObject const chat = c.service->chat(c.args.at(0));
        // An unknown chat and one the user is not in get the same answer, so the reply does not
        // tell them apart.
        if (chat.isEmpty() || !isMember(chat, c.userId))
            return Response::error(404, QStringLiteral("chat not found"));
        return Response::json(ledger::view(*c.service, chat, c.userId));
    });
    // A forum topic's messages are asked for under the topic's id.
    route("GET", QStringLiteral("/api/chats/{id}/messages"), [](const Call &c) {
        if (!ledger::visible(*c.service, c.args.at(0), c.userId))
            return Response::error(404, QStringLiteral("chat not found"));
        QList<QJsonObject> list;
        for (QJsonValue const &v : c.service->m_data.value(QStringLiteral("messages")).toArray()) {
            // A message deleted for this user alone ("hiddenFor") is gone for them.
            if (v.toObject().value(QStringLiteral("chatId")).toString() == c.args.at(0)
                && !v.toObject().value(QStringLiteral("hiddenFor")).toArray().contains(c.userId))
                list.append(v.toObject());
        }
        // Newest first, as the service pages them.
        std::stable_sort(list.begin(), list.end(), [](QJsonObject const &a, QJsonObject const &b) {
            // Times are compared as text, so the order holds only while all "sentAt" values share
            // one sortable format. Messages with equal times keep their stored order.
            return a.value(QStringLiteral("sentAt")).toString() > b.value(QStringLiteral("sentAt")).toString();
        });
        QString const before = c.request.queryValue(QStringLiteral("before"));
        if (!before.isEmpty()) {
            // "before" may be a message id or a time. With m1 at 10:00, m2 at 10:01 and m3 at
            // 10:02, before=m2 turns the anchor into 10:01 and leaves m1. A value that matches no
            // id is compared as a time itself.
            QString anchor = before;
            for (QJsonObject const &m : list) {
                if (m.value(QStringLiteral("id")).toString() == before)
                    anchor = m.value(QStringLiteral("sentAt")).toString();
            }
            // The comparison includes equality so that the anchor message is not repeated on the
            // next page; others sent at that same time go too.
            list.removeIf([&](QJsonObject const &m) { return m.value(QStringLiteral("sentAt")).toString() >= anchor; });
        }
        bool ok = false;
        int limit = c.request.queryValue(QStringLiteral("limit")).toInt(&ok);
        // A missing, non-numeric, zero or negative limit becomes 50; a larger one is taken as
        // given.
        if (!ok || limit <= 0)
            limit = 50;
        QJsonArray out;
        for (qsizetype i = 0; i < list.size() && i < limit; ++i)
            out.append(list.at(i));
        return Response::json(out);
    });
    // The send without the hub: stored as the hub's "SendMessage" stores it,
    // and announced to the members' connections.
    route("POST", QStringLiteral("/api/chats/{id}/messages"), [](const Call &c) {
        if (!ledger::visible(*c.service, c.args.at(0), c.userId))
            return Response::error(404, QStringLiteral("chat not found"));
        QJsonObject const body = c.request.json();
        // Id, sender and time are set here and only the content is read from the body, so a client
        // cannot post under another user's id. What post() returns is both announced and answered.
        QJsonObject const msg = ledger::post(*c.service,
            QJsonObject{
                {QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
                {QStringLiteral("chatId"), c.args.at(0)},
                {QStringLiteral("senderId"), c.userId},
                {QStringLiteral("senderUsername"), meOf(c).value(QStringLiteral("username"))},
                {QStringLiteral("content"), body.value(QStringLiteral("content"))},
                {QStringLiteral("sentAt"), ledger::stamp()},
            });
        ledger::announce(*c.service, c.args.at(0), QStringLiteral("ReceiveMessage"), {msg});
        return Response::json(msg);
    });
    route("PATCH", QStringLiteral("/api/chats/{id}/draft"), [](const Call &c) {
        // Drafts nest as user id, chat id, text. Each value() yields a copy, so both levels must
        // be inserted back for the change to reach m_data.
        QJsonObject drafts = c.service->m_data.value(QStringLiteral("drafts")).toObject();
        QJsonObject mine = drafts.value(c.userId).toObject();
        // Inserting an undefined value removes the key, so a body without "text" deletes the
        // draft, while an empty string is stored.
        mine.insert(c.args.at(0), c.request.json().value(QStringLiteral("text")));
        drafts.insert(c.userId, mine);
        c.service->m_data.insert(QStringLiteral("drafts"), drafts);
        return Response::empty();
    });

    // ---- folders
    route("GET", QStringLiteral("/api/folders"), [](const Call &c) {
        return Response::json(c.service->m_data.value(QStringLiteral("folders")).toObject().value(c.userId).toArray());
    });
    route("POST", QStringLiteral("/api/folders"), [](const Call &c) {
        QJsonObject folder = c.request.json();
        // An id that is missing or not a string is replaced by a new one, so the comparison below
        // is between strings.
        if (folder.value(QStringLiteral("id")).toString().isEmpty())
            folder.insert(QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces));
        QJsonObject all = c.service->m_data.value(QStringLiteral("folders")).toObject();
        QJsonArray mine = all.value(c.userId).toArray();
        bool replaced = false;
        for (qsizetype i = 0; i < mine.size(); ++i) {
            if (mine.at(i).toObject().value(QStringLiteral("id")) == folder.value(QStringLiteral("id"))) {
                // Posting a known id overwrites the folder in place, which keeps the user's folder
                // order.
                mine.replace(i, folder);
                replaced = true;
            }
        }
        if (!replaced)
            mine.append(folder);
        all.insert(c.userId, mine);
        c.service->m_data.insert(QStringLiteral("folders"), all);
        return Response::json(folder);
    });

    addUploadRoute();
}

void TestService::addUploadRoute()
{
    // A multipart form with one file part; the file is then served at the URL
    // returned. Voice and round-video messages go up the same way.
    const auto upload = [](const Call &c) {
        TestService *s = c.service;
        QList<Upload> parts;
        QString problem;
        // The parts read before a fault still count: the first file wins.
        if (!form::parts(c.request, parts, &problem) && parts.isEmpty())
            return Response::error(400, problem);
        for (Upload up : parts) {
            // Parts without a file name are plain form fields.
            if (up.fileName.isEmpty())
                continue;
            // The running number keeps equal names apart: a.png sent twice becomes
            // /media/uploads/1/a.png and /media/uploads/2/a.png. It is taken before the append
            // below. The encoded name is filled in last, since a later arg() could take its "%20"
            // for a placeholder.
            up.url = QStringLiteral("/media/uploads/%1/%2")
                         .arg(s->m_uploads.size() + 1)
                         .arg(QString::fromLatin1(QUrl::toPercentEncoding(up.fileName)));
            // The file is stored under the decoded path, "my photo.png", while the client is given
            // the encoded URL, "my%20photo.png".
            s->putFile(QUrl::fromPercentEncoding(up.url.toLatin1()), up.bytes, up.contentType);
            s->m_uploads.append(up);
            return Response::json(QJsonObject{{QStringLiteral("url"), up.url},
                {QStringLiteral("originalName"), up.fileName},
                {QStringLiteral("isImage"), up.contentType.toLower().startsWith("image/")}});
        }
        return Response::error(400, QStringLiteral("no file in the form"));
    };
    // All three paths append to the same m_uploads, so the numbering runs on across them.
    for (const QString &path : {QStringLiteral("/api/files/upload"), QStringLiteral("/api/files/upload-voice"),
             QStringLiteral("/api/files/upload-video-circle")})
        route("POST", path, upload);
}
