#pragma once
// The world of the bot panel's tests: a direct chat with a bot that offers
// commands and a menu app, a second bot, a person, a group where the bot and
// people talk, and direct chats with the bot whose ids hold "/", "?" and "#".

#include "pane/PaneWorld.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace botworld {

using paneworld::chat;
using paneworld::kMe;
using paneworld::message;
using paneworld::user;

inline const QString kBot = QStringLiteral("u-kbot");
inline const QString kOtherBot = QStringLiteral("u-quiz");
inline const QString kAnna = QStringLiteral("u-anna");
inline const QString kStranger = QStringLiteral("u-stranger"); // in no member map
inline const QString kBotChat = QStringLiteral("d-kbot");
inline const QString kOtherBotChat = QStringLiteral("d-quiz");
inline const QString kPersonChat = QStringLiteral("d-anna");
inline const QString kGroup = QStringLiteral("g-bots");
inline const QString kChannel = QStringLiteral("c-bots");
inline const QString kMenuText = QStringLiteral("Прогноз");

// The bot's entry of the service's "bots" member: what bot-info adds.
inline QJsonObject botEntry()
{
    return {{"menuAppUrl", "{tls}/webapp/app.html"}, {"menuAppText", kMenuText},
        {"commands",
            QJsonArray{QJsonObject{{"command", "start"}, {"description", "Начать"}},
                QJsonObject{{"command", "/weather"}, {"description", "Погода сейчас"}}, QJsonObject{{"command", "/help"}}}}};
}

// A message whose "replyMarkup" is markup.
inline QJsonObject withMarkup(QJsonObject m, const QJsonObject &markup)
{
    m.insert("replyMarkup", markup);
    return m;
}

inline QJsonObject world()
{
    const QJsonObject me = user(kMe, "Я");
    const QJsonObject bot = user(kBot, "Погодный бот", true);
    const QJsonObject quiz = user(kOtherBot, "Викторина", true);
    const QJsonObject anna = user(kAnna, "Анна");
    QJsonArray chats{chat(kBotChat, "Direct", "", {me, bot}), chat(kOtherBotChat, "Direct", "", {me, quiz}),
        chat(kPersonChat, "Direct", "", {me, anna}), chat(kGroup, "Group", "Бот и люди", {me, anna, bot}, 3),
        chat(kChannel, "Channel", "Канал", {me, anna}, 2)};
    QJsonArray messages{
        withMarkup(message("k-1", kBotChat, kBot, "Что показать?", 1),
            {{"keyboard", QJsonArray{QJsonArray{"Сегодня", "Завтра"}, QJsonArray{QJsonObject{{"text", "Неделя"}}}}}}),
        message("q-1", kOtherBotChat, kOtherBot, "Вопрос первый", 1),
        message("a-1", kPersonChat, kAnna, "Привет", 1),
        message("g-1", kGroup, kAnna, "Всем привет", 1),
        message("ch-1", kChannel, kAnna, "Пост", 1),
    };
    // Ids that are no single path segment as they stand.
    for (const QString &id : {QStringLiteral("d-kbot/x"), QStringLiteral("d-kbot?x=1"), QStringLiteral("d-kbot#x")})
        chats.append(chat(id, "Direct", "", {me, bot}));
    return {{"users", QJsonArray{me, bot, quiz, anna}}, {"chats", chats}, {"messages", messages},
        {"bots", QJsonObject{{kBot, botEntry()}, {kOtherBot, QJsonObject{{"commands", QJsonArray{QJsonObject{{"command", "quiz"}}}}}}}}};
}

} // namespace botworld
