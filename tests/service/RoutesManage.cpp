/*
 * Registers the REST routes that manage a chat: its name, link and settings, its topics, its
 * members with their roles and rights, and its bans. Every change passes through edit, which finds
 * the chat, checks membership, right and kind, lets a callback alter a copy, and stores that copy
 * only if the callback did not refuse. editMember narrows this to one member's entry, while
 * editList handles the topics and bans, which live in tables of their own beside the chats. State
 * is shared through the service's data alone, so a route sees what earlier ones stored. Because
 * edit writes back the chat list it read at the start, a callback must change the chat it is
 * handed and not the stored list.
 */
#include "RoutesManage.h"

#include "RouteHelpers.h"
#include "TestService.h"

#include <QRegularExpression>
#include <QUuid>

#include <functional>
#include <optional>

namespace {

using Call = TestService::Call;
using Response = TestService::Response;

using routes::memberId;

// Rights are single bits combined in "adminPermissions": 17 is 16 + 1 and holds both of these,
// while 64 holds neither.
constexpr int kRightInfo = 1;
constexpr int kRightInvite = 16;

const QString kChats = QStringLiteral("chats");

// The caller's rights in the chat: -1 for the owner (every right).
int rightsOf(const QJsonObject &chat, const QString &userId)
{
    // The chat's own "myRole" and "myAdminPermissions" are the starting point and count only while
    // the caller's member entry has no role.
    QString role = chat.value(QStringLiteral("myRole")).toString();
    int rights = chat.value(QStringLiteral("myAdminPermissions")).toInt();
    for (const QJsonValue &m : chat.value(QStringLiteral("members")).toArray()) {
        const QJsonObject o = m.toObject();
        // An entry that carries a role overrides both values together, so a "Member" entry does
        // not keep rights from "myAdminPermissions". A bare id or an entry without a role changes
        // nothing.
        if (memberId(m) == userId && o.contains(QStringLiteral("role"))) {
            role = o.value(QStringLiteral("role")).toString();
            rights = o.value(QStringLiteral("adminPermissions")).toInt();
        }
    }
    if (role == QLatin1String("Owner"))
        return -1;
    // The stored bits count for an Admin only; for another role they are ignored and the result is
    // 0.
    return role == QLatin1String("Admin") ? rights : 0;
}

// Whether the caller holds the right in the chat; right 0 needs none.
bool holds(const QJsonObject &chat, const QString &userId, int right)
{
    // Returns before the rights are worked out. In edit the membership test has already been
    // passed, so right 0 there means any member.
    if (right == 0)
        return true;
    const int rights = rightsOf(chat, userId);
    // One shared bit is enough: rights 80 (64 + 16) hold right 16 since 80 & 16 is 16, but not
    // right 128.
    return rights == -1 || (rights & right) != 0;
}

// Group shuts out chats whose type is "Channel" and lets other types through; Any skips the test.
enum class Kind { Any, Group };

// Runs `change` on the chat of the path when the caller may: 404 for a chat
// the caller is not in, 403 without the right, 400 for a channel where only
// groups apply. `change` answers an error response to refuse the body, or
// nothing to store the chat and answer 204.
using Change = std::function<std::optional<Response>(QJsonObject &chat, const QJsonObject &body)>;

Response edit(const Call &c, int right, Kind kind, const Change &change)
{
    // chats and chat are copies of the stored data. Until the insert further down nothing has
    // changed, so an early return needs no undoing.
    QJsonArray chats = c.service->data().value(kChats).toArray();
    for (qsizetype i = 0; i < chats.size(); ++i) {
        QJsonObject chat = chats.at(i).toObject();
        if (chat.value(QStringLiteral("id")).toString() != c.args.at(0))
            continue;
        // Leaves the loop for the same 404 as an unknown id, so an outsider cannot tell from the
        // answer whether the chat exists.
        if (!routes::isMember(chat, c.userId))
            break;
        // The order of the tests decides the answer: a member without the right gets 403 even for
        // a channel, and the body is judged only after both tests.
        if (!holds(chat, c.userId, right))
            return Response::error(403, QStringLiteral("Недостаточно прав"));
        if (kind == Kind::Group && chat.value(QStringLiteral("type")).toString() == QLatin1String("Channel"))
            return Response::error(400, QStringLiteral("Только для групп"));
        // A refusal drops the altered copy, so a callback may change chat first and still refuse
        // later without leaving a half-made change.
        if (std::optional<Response> refused = change(chat, c.request.json()))
            return *refused;
        // Only the entry at i is replaced, which keeps the order of the chats. A callback that
        // wrote to the stored chats itself would have its work overwritten here.
        chats.replace(i, chat);
        c.service->data().insert(kChats, chats);
        return Response::empty();
    }
    return Response::error(404, QStringLiteral("Чат не найден"));
}

// A route that copies one member of the body into one member of the chat;
// `valid` refuses a value with 400.
void copyRoute(TestService &service, const QByteArray &method, const QString &path, Kind kind, const QString &from,
    const QString &to, std::function<bool(const QJsonValue &)> valid)
{
    // The values are captured by copy because the handler runs long after copyRoute has returned
    // and its reference parameters are gone.
    service.route(method, path, [kind, from, to, valid](const Call &c) {
        return edit(c, kRightInfo, kind, [&](QJsonObject &chat, const QJsonObject &body) -> std::optional<Response> {
            const QJsonValue v = body.value(from);
            // A key missing from the body gives an undefined value, which isBool and isCount both
            // refuse, so leaving it out is a 400 and not a reset.
            if (!valid(v))
                return Response::error(400, from + QStringLiteral(" required"));
            chat.insert(to, v);
            return std::nullopt;
        });
    });
}

bool isBool(const QJsonValue &v) { return v.isBool(); }

// Bits like the two above. Ban and kMembersAdd share the value 128 but belong to different fields,
// an admin's rights and a group's "memberPermissions", and must not be exchanged.
constexpr int kRightAdmins = 64;
constexpr int kRightBan = 128;
constexpr int kMembersAdd = 128; // of a group's memberPermissions

// Runs `change` on the chat's entry of the member named by the path's
// second segment, turned into an object if it was a bare id; 404 when the
// chat has no such member.
Response editMember(const Call &c, int right,
    const std::function<std::optional<Response>(QJsonObject &member, const QJsonObject &body, int callerRights)> &change)
{
    // Built on edit, so the chat, membership and right are checked before the member is looked up.
    return edit(c, right, Kind::Any, [&](QJsonObject &chat, const QJsonObject &body) -> std::optional<Response> {
        QJsonArray members = chat.value(QStringLiteral("members")).toArray();
        for (qsizetype i = 0; i < members.size(); ++i) {
            if (memberId(members.at(i)) != c.args.at(1))
                continue;
            // Member entries come in two forms, an object or a bare id string. A bare id is
            // widened here so that the callback can add a role or rights to it.
            QJsonObject member = members.at(i).isObject() ? members.at(i).toObject()
                                                          : QJsonObject{{QStringLiteral("id"), c.args.at(1)}};
            // The callback also receives the caller's rights, with -1 for the owner, so it can
            // limit what the caller may hand out.
            if (std::optional<Response> refused = change(member, body, rightsOf(chat, c.userId)))
                return refused;
            members.replace(i, member);
            chat.insert(QStringLiteral("members"), members);
            return std::nullopt;
        }
        return Response::error(404, QStringLiteral("Участник не найден"));
    });
}

// The chat's list in the data table `table` ({chatId: [...]}), changed by
// `change`, which answers an error response to refuse. Stored back when
// `change` answers nothing.
std::optional<Response> editList(const Call &c, const QString &table,
    const std::function<std::optional<Response>(QJsonArray &list)> &change)
{
    QJsonObject all = c.service->data().value(table).toObject();
    QJsonArray list = all.value(c.args.at(0)).toArray();
    // The callback changes a copy; if it refuses, the table stays as it was.
    if (std::optional<Response> refused = change(list))
        return refused;
    all.insert(c.args.at(0), list);
    // Written at once, before the surrounding edit stores the chat. A callback of edit should
    // therefore call editList last: a refusal after it would leave the list changed and the chat
    // not.
    c.service->data().insert(table, all);
    return std::nullopt;
}

// Where in the list the entry whose `key` is `id` stands; -1 when absent.
qsizetype indexOf(const QJsonArray &list, const QString &key, const QString &id)
{
    // Entries that are not objects read as empty and have no such key, so they do not match a
    // non-empty id.
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list.at(i).toObject().value(key).toString() == id)
            return i;
    }
    return -1;
}
// toInt gives 0 for a number that is not whole or does not fit an int, so the comparison refuses
// 1.5 and 3000000000. It accepts 0 and 60, and refuses -1 and the string "5".
bool isCount(const QJsonValue &v) { return v.isDouble() && v.toDouble() >= 0 && v.toDouble() == v.toInt(); }

// Topics, administrators and bans (below).
void addRosterRoutes(TestService &service);

} // namespace

void addManageRoutes(TestService &service)
{
    service.route("PUT", QStringLiteral("/api/chats/{id}"), [](const Call &c) {
        return edit(c, kRightInfo, Kind::Any, [](QJsonObject &chat, const QJsonObject &body) -> std::optional<Response> {
            // Trimmed before the test, so a name made of spaces counts as missing.
            const QString name = body.value(QStringLiteral("name")).toString().trimmed();
            if (name.isEmpty())
                return Response::error(400, QStringLiteral("Нужно название"));
            chat.insert(QStringLiteral("name"), name);
            // The name, description and avatar are replaced as a set: a body without a description
            // or an avatar clears it. The two switches below behave differently and keep their
            // value when absent.
            chat.insert(QStringLiteral("description"), body.value(QStringLiteral("description")).toString());
            chat.insert(QStringLiteral("avatarUrl"), body.value(QStringLiteral("avatarUrl")).toString());
            for (const QString &key : {QStringLiteral("isPublic"), QStringLiteral("allowComments")}) {
                if (body.value(key).isBool())
                    chat.insert(key, body.value(key));
            }
            return std::nullopt;
        });
    });

    service.route("PUT", QStringLiteral("/api/chats/{id}/link"), [](const Call &c) {
        const QString link = c.request.json().value(QStringLiteral("link")).toString();
        // The length may be 0 because an empty link is how a chat gives its link up.
        static const QRegularExpression shape(QStringLiteral("^[A-Za-z0-9_]{0,32}$"));
        if (!shape.match(link).hasMatch())
            return Response::error(400, QStringLiteral("Ссылка: латиница, цифры и «_», до 32 знаков"));
        // Looks for the link in the other chats, ignoring case, so "News" clashes with "news". The
        // chat's own entry is skipped so that it can save its link again, and empty links are
        // skipped since many chats may have none. This runs before edit, so a taken link answers
        // 409 ahead of the membership and right tests.
        for (const QJsonValue &v : c.service->data().value(kChats).toArray()) {
            const QJsonObject o = v.toObject();
            if (!link.isEmpty() && o.value(QStringLiteral("id")).toString() != c.args.at(0)
                && o.value(QStringLiteral("publicLink")).toString().compare(link, Qt::CaseInsensitive) == 0)
                return Response::error(409, QStringLiteral("Ссылка занята"));
        }
        return edit(c, kRightInfo, Kind::Any, [&link](QJsonObject &chat, const QJsonObject &) -> std::optional<Response> {
            chat.insert(QStringLiteral("publicLink"), link);
            return std::nullopt;
        });
    });

    service.route("DELETE", QStringLiteral("/api/chats/{id}/invite"), [](const Call &c) {
        return edit(c, kRightInvite, Kind::Any, [&c](QJsonObject &chat, const QJsonObject &) -> std::optional<Response> {
            // Overwrites the chat's invite link, so only the latest one is kept. Id128 is the form
            // of 32 hex digits without hyphens, of which the first 12 are used.
            chat.insert(QStringLiteral("inviteLink"),
                c.service->origin() + QStringLiteral("/+") + QUuid::createUuid().toString(QUuid::Id128).left(12));
            return std::nullopt;
        });
    });

    copyRoute(service, "PUT", QStringLiteral("/api/chats/{id}/protected"), Kind::Any, QStringLiteral("enabled"),
        QStringLiteral("protectedContent"), isBool);
    copyRoute(service, "PUT", QStringLiteral("/api/chats/{id}/auto-delete"), Kind::Any, QStringLiteral("seconds"),
        QStringLiteral("autoDeleteSeconds"), isCount);
    copyRoute(service, "POST", QStringLiteral("/api/chats/{id}/topics/enabled"), Kind::Group,
        QStringLiteral("enabled"), QStringLiteral("hasTopics"), isBool);

    service.route("PUT", QStringLiteral("/api/chats/{id}/member-permissions"), [](const Call &c) {
        return edit(c, kRightInfo, Kind::Group, [](QJsonObject &chat, const QJsonObject &body) -> std::optional<Response> {
            const QJsonValue bits = body.value(QStringLiteral("memberPermissions"));
            const QJsonValue slow = body.value(QStringLiteral("slowModeSeconds"));
            // Both numbers are required and tested before either is stored, so a body with one of
            // them changes nothing.
            if (!isCount(bits) || !isCount(slow))
                return Response::error(400, QStringLiteral("memberPermissions and slowModeSeconds required"));
            chat.insert(QStringLiteral("memberPermissions"), bits);
            chat.insert(QStringLiteral("slowModeSeconds"), slow);
            return std::nullopt;
        });
    });

    // Declared in the unnamed namespace above and defined in the one reopened below; both are the
    // same namespace within one source file.
    addRosterRoutes(service);
}

namespace {

void addRosterRoutes(TestService &service)
{
    // These names are captured by copy through [=] in the routes below, which outlive this
    // function.
    const QString topics = QStringLiteral("topics");
    const QString bans = QStringLiteral("bans");
    const QString id = QStringLiteral("id");
    const QString name = QStringLiteral("name");

    service.route("POST", QStringLiteral("/api/chats/{id}/topics"), [=](const Call &c) {
        // Filled inside the callback and read after edit returns, because edit itself can only
        // answer with an empty 204.
        QJsonObject made;
        Response r = edit(c, kRightInfo, Kind::Group, [&](QJsonObject &, const QJsonObject &body) {
            const QString title = body.value(name).toString().trimmed();
            // The returns name std::optional<Response> outright because this lambda has no
            // declared return type, and all its returns must then deduce to the same one.
            if (title.isEmpty())
                return std::optional<Response>(Response::error(400, QStringLiteral("Нужно название")));
            made = QJsonObject{{id, QStringLiteral("t-") + QUuid::createUuid().toString(QUuid::Id128).left(8)},
                {QStringLiteral("type"), QStringLiteral("Group")}, {name, title},
                {QStringLiteral("topicIcon"), body.value(QStringLiteral("icon")).toString().trimmed()},
                {QStringLiteral("parentChatId"), c.args.at(0)}, {QStringLiteral("createdAt"), routes::nowIso()}};
            // The topic goes into the table under the group's id; the chat object itself is left
            // alone and stored back unchanged.
            return editList(c, topics, [&](QJsonArray &list) -> std::optional<Response> {
                list.append(made);
                return std::nullopt;
            });
        });
        // Status 204 is the success of edit, turned here into 201 with the new topic. Any other
        // status is a refusal and passes through as it is.
        return r.status == 204 ? Response::json(made, 201) : r;
    });

    // A topic of the path's group: renamed or deleted; the general topic
    // (the group's own id) stays.
    auto topic = [=](const Call &c, bool remove) {
        return edit(c, kRightInfo, Kind::Group, [&](QJsonObject &, const QJsonObject &body) {
            const QString title = body.value(name).toString().trimmed();
            // A title is required only for renaming, so a DELETE may come without a body.
            if (!remove && title.isEmpty())
                return std::optional<Response>(Response::error(400, QStringLiteral("Нужно название")));
            // The general topic is known by its id being the same as the group's. The test comes
            // before the search, so the answer is 400 and not 404.
            if (remove && c.args.at(1) == c.args.at(0))
                return std::optional<Response>(Response::error(400, QStringLiteral("Общую тему удалить нельзя")));
            return editList(c, topics, [&](QJsonArray &list) -> std::optional<Response> {
                const qsizetype at = indexOf(list, id, c.args.at(1));
                if (at < 0)
                    return Response::error(404, QStringLiteral("Тема не найдена"));
                if (remove) {
                    list.removeAt(at);
                } else {
                    // The stored object is taken and only its name replaced, so the id, icon and
                    // creation time survive a rename.
                    QJsonObject t = list.at(at).toObject();
                    t.insert(name, title);
                    list.replace(at, t);
                }
                return std::nullopt;
            });
        });
    };
    service.route("PATCH", QStringLiteral("/api/chats/{id}/topics/{topic}"), [=](const Call &c) { return topic(c, false); });
    service.route("DELETE", QStringLiteral("/api/chats/{id}/topics/{topic}"), [=](const Call &c) { return topic(c, true); });

    service.route("PUT", QStringLiteral("/api/chats/{id}/members/{user}/role"), [](const Call &c) {
        return editMember(c, kRightAdmins, [&c](QJsonObject &member, const QJsonObject &body, int) -> std::optional<Response> {
            const QString role = body.value(QStringLiteral("role")).toString();
            // The user is named both in the path and in the body, and the two must agree; the path
            // decides whose entry is changed.
            if (body.value(QStringLiteral("userId")).toString() != c.args.at(1))
                return Response::error(400, QStringLiteral("userId differs from the path"));
            if (role != QLatin1String("Admin") && role != QLatin1String("Member"))
                return Response::error(400, QStringLiteral("role must be Admin or Member"));
            // Looks at the target's present role. As "Owner" cannot be given either, this route
            // neither makes nor unmakes an owner.
            if (member.value(QStringLiteral("role")).toString() == QLatin1String("Owner"))
                return Response::error(403, QStringLiteral("Владельца не понизить"));
            member.insert(QStringLiteral("role"), role);
            // A demoted member loses the stored rights, so a later promotion starts from 0. Giving
            // "Admin" to someone who is already one keeps their rights.
            if (role == QLatin1String("Member"))
                member.remove(QStringLiteral("adminPermissions"));
            else if (!member.contains(QStringLiteral("adminPermissions")))
                member.insert(QStringLiteral("adminPermissions"), 0);
            return std::nullopt;
        });
    });

    // A caller who is not the owner changes only the rights they hold.
    service.route("PUT", QStringLiteral("/api/chats/{id}/members/{user}/permissions"), [](const Call &c) {
        return editMember(c, kRightAdmins, [](QJsonObject &member, const QJsonObject &body, int mine) -> std::optional<Response> {
            const QJsonValue value = body.value(QStringLiteral("adminPermissions"));
            if (!isCount(value))
                return Response::error(400, QStringLiteral("adminPermissions required"));
            if (member.value(QStringLiteral("role")).toString() != QLatin1String("Admin"))
                return Response::error(400, QStringLiteral("Это не администратор"));
            const int old = member.value(QStringLiteral("adminPermissions")).toInt();
            // XOR leaves the bits that differ, and ~mine those the caller lacks; both together
            // mean a forbidden change. With mine 65 (64 + 1) and old 1, a new value of 65 differs
            // only by 64 and passes, while 17 differs by 16 and gets 403. Removing a bit counts as
            // much as adding one. The owner's -1 skips the test.
            if (mine != -1 && ((old ^ value.toInt()) & ~mine) != 0)
                return Response::error(403, QStringLiteral("Можно менять только свои права"));
            member.insert(QStringLiteral("adminPermissions"), value);
            return std::nullopt;
        });
    });

    // Bans are held as {chatId: [{"userId", "bannedAt"}]} and served with
    // the user's object in the order held.
    service.route("GET", QStringLiteral("/api/chats/{id}/bans"), [=](const Call &c) {
        QJsonArray out;
        // edit serves here for its checks: the callback alters nothing, so the chat goes back as
        // it was, and the list is gathered in out.
        Response r = edit(c, kRightBan, Kind::Any, [&](QJsonObject &, const QJsonObject &) -> std::optional<Response> {
            for (const QJsonValue &v : c.service->data().value(bans).toObject().value(c.args.at(0)).toArray()) {
                const QString user = v.toObject().value(QStringLiteral("userId")).toString();
                QJsonObject person = c.service->user(user);
                // A banned user the service has no record of is still listed, as an object with
                // the id alone.
                if (person.isEmpty())
                    person.insert(id, user);
                out.append(QJsonObject{{QStringLiteral("user"), person}, {QStringLiteral("bannedAt"), v.toObject().value(QStringLiteral("bannedAt"))}});
            }
            return std::nullopt;
        });
        // An empty ban list is a success and answers [], since only the status is looked at and
        // not the size of out.
        return r.status == 204 ? Response::json(out) : r;
    });
    service.route("DELETE", QStringLiteral("/api/chats/{id}/bans/{user}"), [=](const Call &c) {
        return edit(c, kRightBan, Kind::Any, [&](QJsonObject &, const QJsonObject &) {
            return editList(c, bans, [&](QJsonArray &list) -> std::optional<Response> {
                // Only the ban is lifted. The user is not put back among the members and has to be
                // added again.
                const qsizetype at = indexOf(list, QStringLiteral("userId"), c.args.at(1));
                if (at < 0)
                    return Response::error(404, QStringLiteral("Не заблокирован(а)"));
                list.removeAt(at);
                return std::nullopt;
            });
        });
    });

    // Removing and banning take right 128 and never reach the owner or the
    // caller (who leaves instead). A ban also takes the user out of the chat.
    const auto dropMember = [](QJsonObject &chat, const Call &c) -> std::optional<Response> {
        // Compared before the members are searched, so the caller gets this 400 whatever their
        // role, the owner included.
        if (c.args.at(1) == c.userId)
            return Response::error(400, QStringLiteral("Себя не удалить"));
        QJsonArray members = chat.value(QStringLiteral("members")).toArray();
        for (qsizetype i = 0; i < members.size(); ++i) {
            if (memberId(members.at(i)) != c.args.at(1))
                continue;
            // A bare id reads as an empty object with no role and is therefore not taken for the
            // owner.
            if (members.at(i).toObject().value(QStringLiteral("role")).toString() == QLatin1String("Owner"))
                return Response::error(403, QStringLiteral("Владельца не удалить"));
            members.removeAt(i);
            chat.insert(QStringLiteral("members"), members);
            const int count = chat.value(QStringLiteral("memberCount")).toInt();
            // A missing or zero count is left alone, so it cannot fall below 0 or appear where
            // there was none.
            if (count > 0)
                chat.insert(QStringLiteral("memberCount"), count - 1);
            return std::nullopt;
        }
        return Response::error(404, QStringLiteral("Участник не найден"));
    };
    service.route("DELETE", QStringLiteral("/api/chats/{id}/members/{user}"), [=](const Call &c) {
        return edit(c, kRightBan, Kind::Any, [&](QJsonObject &chat, const QJsonObject &) { return dropMember(chat, c); });
    });
    service.route("POST", QStringLiteral("/api/chats/{id}/bans/{user}"), [=](const Call &c) {
        return edit(c, kRightBan, Kind::Any, [&](QJsonObject &chat, const QJsonObject &) -> std::optional<Response> {
            // A 404 from dropMember only means the user is not in the chat, and banning goes on,
            // so someone who has already left can be banned. The refusals for the caller and the
            // owner still stop it.
            if (std::optional<Response> refused = dropMember(chat, c); refused && refused->status != 404)
                return refused;
            // Comes after dropMember has altered the copy of the chat. If the user is already
            // banned, the 409 makes edit discard that copy, so the member is not removed either.
            return editList(c, bans, [&](QJsonArray &list) -> std::optional<Response> {
                if (indexOf(list, QStringLiteral("userId"), c.args.at(1)) >= 0)
                    return Response::error(409, QStringLiteral("Уже заблокирован(а)"));
                list.append(QJsonObject{{QStringLiteral("userId"), c.args.at(1)}, {QStringLiteral("bannedAt"), routes::nowIso()}});
                return std::nullopt;
            });
        });
    });

    // Adds "userId" as a member: the invite right, or in a group whose
    // members may add members, any member; 404 for an unknown user, 409 for
    // one already in the chat.
    service.route("POST", QStringLiteral("/api/chats/{id}/members"), [=](const Call &c) {
        // Read ahead of edit because the right to ask for depends on the chat's own settings.
        const QJsonObject chat = c.service->chat(c.args.at(0));
        const bool membersMay = chat.value(QStringLiteral("type")).toString() != QLatin1String("Channel")
            && (chat.value(QStringLiteral("memberPermissions")).toInt(255) & kMembersAdd) != 0;
        // Right 0 lifts only the test for rights: edit still answers 404 to a caller who is not in
        // the chat.
        return edit(c, membersMay ? 0 : kRightInvite, Kind::Any, [&c](QJsonObject &chat, const QJsonObject &body) {
            const QString user = body.value(QStringLiteral("userId")).toString();
            QJsonObject person = c.service->user(user);
            if (person.isEmpty())
                return std::optional<Response>(Response::error(404, QStringLiteral("Пользователь не найден")));
            QJsonArray members = chat.value(QStringLiteral("members")).toArray();
            for (const QJsonValue &m : members) {
                if (memberId(m) == user)
                    return std::optional<Response>(Response::error(409, QStringLiteral("Уже в чате")));
            }
            // Set on the copy of the user's record that becomes the member entry, so the newcomer
            // starts as a plain member whatever role that record may hold.
            person.insert(QStringLiteral("role"), QStringLiteral("Member"));
            members.append(person);
            chat.insert(QStringLiteral("members"), members);
            return std::optional<Response>();
        });
    });
}

} // namespace
