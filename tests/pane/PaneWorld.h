/*
 * Builds the JSON that seeds a test service and names the ids used in it, so that tests and data
 * share one spelling. Small builders shape a user, a message or a chat, and world() joins their
 * results under the keys users, chats, messages, topics and comments. Nothing is kept between
 * calls, so a test may add keys to its own copy before seeding. Tests rely on details here, such
 * as the member counts and the lengths of two messages.
 */
#pragma once
// A small world for the conversation pane: a direct chat, saved messages, a
// bot, a group, a channel with a post and its comments, and a forum with a
// topic (and one topic that names itself as its group).

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace paneworld {

inline const QString kMe = QStringLiteral("u-me");
inline const QString kAnna = QStringLiteral("u-anna");
inline const QString kOleg = QStringLiteral("u-oleg");
inline const QString kBot = QStringLiteral("u-bot");
inline const QString kDirect = QStringLiteral("d-anna");
inline const QString kSaved = QStringLiteral("d-self");
inline const QString kBotChat = QStringLiteral("d-bot");
inline const QString kGroup = QStringLiteral("g-team");
inline const QString kChannel = QStringLiteral("c-news");
inline const QString kForum = QStringLiteral("g-forum");
inline const QString kTopic = QStringLiteral("t-1");
inline const QString kSelfTopic = QStringLiteral("t-self");

inline QJsonObject user(const QString &id, const QString &name, bool bot = false)
{
    // mid(2) drops the "u-" in front, so "u-anna" gets the username "anna"; an id needs a prefix
    // of two characters.
    return {{"id", id}, {"displayName", name}, {"username", id.mid(2)}, {"isBot", bot}};
}

inline QJsonObject message(const QString &id, const QString &chat, const QString &sender, const QString &content,
    int minute)
{
    // The minute is padded with zeros, so 3 gives 10:03:00; it has to stay from 0 to 59 for the
    // stamp to be a real time.
    return {{"id", id}, {"chatId", chat}, {"senderId", sender}, {"senderUsername", sender.mid(2)},
        {"content", content}, {"sentAt", QStringLiteral("2026-12-01T10:%1:00.000Z").arg(minute, 2, 10, QLatin1Char('0'))}};
}

inline QJsonObject chat(const QString &id, const QString &type, const QString &name, const QJsonArray &members,
    int count = 0)
{
    QJsonObject c{{"id", id}, {"type", type}, {"name", name}, {"members", members},
        {"createdAt", "2026-11-01T10:00:00.000Z"}};
    // A count of 0 leaves memberCount out, so the chat carries just its member list.
    if (count > 0)
        c.insert("memberCount", count);
    return c;
}

inline QJsonObject world()
{
    const QJsonObject me = user(kMe, "Я");
    const QJsonObject anna = user(kAnna, "Анна");
    const QJsonObject oleg = user(kOleg, "Олег");
    const QJsonObject bot = user(kBot, "Помощник", true);
    QJsonObject forum = chat(kForum, "Group", "Форум", {me, anna});
    forum.insert("hasTopics", true);
    QJsonObject selfTopic = chat(kSelfTopic, "Group", "Сама себе группа", {me, anna});
    selfTopic.insert("parentChatId", kSelfTopic);
    // 14 exceeds the two members listed, so a header that shows 14 took the count and not the
    // length of the list.
    QJsonObject channel = chat(kChannel, "Channel", "Новости", {me, anna}, 14);
    channel.insert("allowComments", true);
    const QJsonObject topic{{"id", kTopic}, {"type", "Group"}, {"name", "Тема"}, {"parentChatId", kForum},
        {"createdAt", "2026-11-02T10:00:00.000Z"}};
    // The general topic has the forum's own id, so picking it means the group itself.
    const QJsonObject general{{"id", kForum}, {"type", "Group"}, {"name", "Общее"}, {"parentChatId", kForum},
        {"createdAt", "2026-11-01T10:00:00.000Z"}};
    QJsonArray messages;
    // i is also the minute, so a higher number is newer. Messages 3, 6, 9 and 12 are the user's
    // own, the rest Anna's.
    for (int i = 1; i <= 12; ++i) {
        QString text = QStringLiteral("сообщение %1").arg(i);
        if (i == 9)
            text = QStringLiteral("самое длинное сообщение из последних десяти");
        // Longer than message 9, so a pick by length that overlooked the link would land here.
        if (i == 10)
            text = QStringLiteral("ещё длиннее, но со ссылкой https://example.org/страница");
        messages.append(message(QStringLiteral("m-%1").arg(i), kDirect, i % 3 ? kAnna : kMe, text, i));
    }
    messages.append(message("s-1", kSaved, kMe, "заметка", 1));
    messages.append(message("b-1", kBotChat, kBot, "Привет, я бот", 1));
    messages.append(message("g-1", kGroup, kOleg, "всем привет", 1));
    messages.append(message("p-1", kChannel, kAnna, "пост", 1));
    messages.append(message("f-1", kForum, kAnna, "в общем", 1));
    messages.append(message("tm-1", kTopic, kAnna, "в теме", 2));
    messages.append(message("st-1", kSelfTopic, kAnna, "сама", 2));
    // Comments are keyed by channel and post joined with a colon, here "c-news:p-1".
    return {{"users", QJsonArray{me, anna, oleg, bot}},
        {"chats",
            QJsonArray{chat(kDirect, "Direct", "", {me, anna}), chat(kSaved, "Direct", "", {me}),
                chat(kBotChat, "Direct", "", {me, bot}), chat(kGroup, "Group", "Команда", {me, anna, oleg}, 21),
                channel, forum, selfTopic}},
        {"messages", messages}, {"topics", QJsonObject{{kForum, QJsonArray{general, topic}}}},
        {"comments",
            QJsonObject{{kChannel + ":p-1", QJsonArray{message("k-1", kChannel, kAnna, "первый комментарий", 3)}}}}};
}

} // namespace paneworld
