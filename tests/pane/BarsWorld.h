#pragma once
// The pane world with what its bars need: pins on the direct chat (three:
// text, a picture alone, two lines) and on the group (one), a forum of eight
// topics (the general one, emoji icons, colours, unread and muted counts),
// a channel the user reads and one the user runs, an unused bot chat and a
// bot chat whose messages carry inline keyboards (and a group message of
// Anna's that pretends to carry a web app).

#include "pane/PaneWorld.h"

namespace barsworld {

using namespace paneworld;

inline const QString kForum8 = QStringLiteral("g-forum8");
inline const QString kAdminChannel = QStringLiteral("c-mine");
inline const QString kNewBot = QStringLiteral("d-newbot");
inline const QString kNewBotUser = QStringLiteral("u-newbot");
inline const QString kKeysBot = QStringLiteral("u-keys");
inline const QString kKeysChat = QStringLiteral("d-keys");
inline const QString kKeysMessage = QStringLiteral("kb-1");
inline const QString kFakeAppMessage = QStringLiteral("g-app");

inline QJsonObject pin(const QString &id, const QString &content)
{
    return {{"messageId", id}, {"content", content}, {"sentAt", "2026-12-01T10:00:00.000Z"}};
}

inline QJsonObject topic(
    const QString &id, const QString &name, const QString &icon, qint64 colour, int unread, bool muted)
{
    QJsonObject t{{"id", id}, {"type", "Group"}, {"name", name}, {"parentChatId", kForum8},
        {"createdAt", "2026-11-02T10:00:00.000Z"}, {"unreadCount", unread}, {"isMuted", muted}};
    if (!icon.isEmpty())
        t.insert("topicIcon", icon);
    if (colour)
        t.insert("topicColor", double(colour));
    return t;
}

inline QJsonArray forumTopics()
{
    return {topic(kForum8, "Общее", QString(), 0, 3, false), topic("t8-1", "Новости", "📰", 0, 0, false),
        topic("t8-2", "Флуд", QString(), 0xFF6B35, 7, false), topic("t8-3", "Релизы", "🚀", 0, 123, false),
        topic("t8-4", "Вопросы", QString(), 0, 12, true), topic("t8-5", "Дизайн", "🎨", 0, 0, false),
        topic("t8-6", "Музыка", QString(), 0x2ECC71, 1, true), topic("t8-7", "Офтоп", QString(), 0x3498DB, 0, false)};
}

inline QJsonObject key(
    const QString &text, const QString &field, const QString &value, const QString &callback = QString())
{
    QJsonObject k{{"text", text}};
    if (!field.isEmpty())
        k.insert(field, value);
    if (!callback.isEmpty())
        k.insert("callbackData", callback);
    return k;
}

inline QJsonObject withKeys(QJsonObject message, const QJsonArray &rows)
{
    message.insert("replyMarkup", QJsonObject{{"inlineKeyboard", rows}});
    return message;
}

inline QJsonObject world()
{
    QJsonObject w = paneworld::world();
    const QJsonObject me = user(kMe, "Я");
    const QJsonObject anna = user(kAnna, "Анна");
    const QJsonObject keysBot = user(kKeysBot, "Погода", true);
    QJsonArray chats = w.value("chats").toArray();
    for (qsizetype i = 0; i < chats.size(); ++i) {
        QJsonObject c = chats.at(i).toObject();
        if (c.value("id") == kDirect)
            c.insert("pinnedMessages",
                QJsonArray{pin("m-1", "сообщение 1"), pin("m-2", "![image](/files/p.jpg)"),
                    pin("m-3", "первая строка\nвторая строка")});
        if (c.value("id") == kGroup)
            c.insert("pinnedMessages", QJsonArray{pin("g-1", "всем привет")});
        if (c.value("id") == kChannel)
            c.insert("myRole", "Member");
        chats.replace(i, c);
    }
    QJsonObject forum = chat(kForum8, "Group", "Большой форум", {me, anna});
    forum.insert("hasTopics", true);
    QJsonObject mine = chat(kAdminChannel, "Channel", "Мой канал", {me}, 3);
    mine.insert("myRole", "Admin");
    chats.append(forum);
    chats.append(mine);
    const QJsonObject newBot = user(kNewBotUser, "Новичок", true);
    chats.append(chat(kNewBot, "Direct", "", {me, newBot}));
    chats.append(chat(kKeysChat, "Direct", "", {me, keysBot}));
    w.insert("chats", chats);

    QJsonArray users = w.value("users").toArray();
    users.append(keysBot);
    users.append(newBot);
    w.insert("users", users);

    QJsonArray messages = w.value("messages").toArray();
    messages.append(message("f8-1", kForum8, kAnna, "в общем", 1));
    messages.append(withKeys(message(kKeysMessage, kKeysChat, kKeysBot, "Выберите", 2),
        {QJsonArray{key("Приложение", "webApp", "https://app.example/weather"),
             key("Сайт", "url", "https://example.org/page")},
            QJsonArray{key("Файл", "url", "file:///etc/passwd"), key("Сеть", "url", "smb://host/share"),
                key("Своё", "url", "tarvelo-x://run")},
            QJsonArray{key("Оба", "url", "https://example.org/both", "both-data"),
                key("Обратный", QString(), QString(), "cb-data"), key("Пусто", QString(), QString())}}));
    // One row of one key: appended, since a braced array of one array
    // would be that array itself.
    QJsonArray fakeRows;
    fakeRows.append(QJsonArray{key("Приложение", "webApp", "https://app.example/fake")});
    messages.append(withKeys(message(kFakeAppMessage, kGroup, kAnna, "жми", 3), fakeRows));
    w.insert("messages", messages);

    QJsonObject topics = w.value("topics").toObject();
    topics.insert(kForum8, forumTopics());
    w.insert("topics", topics);
    return w;
}

} // namespace barsworld
