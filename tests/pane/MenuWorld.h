#pragma once
// The pane's world with what the search, the chat menu and the scheduled
// list need besides: a group with seven reports to find, groups and channels
// in every role, a chat in every toggled state, a chat and a person whose
// names are markup, and a chat whose id holds the characters that end a path
// segment or a query value.

#include "pane/PaneWorld.h"

namespace menuworld {

using namespace paneworld;

inline const QString kIra = QStringLiteral("u-ira");
inline const QString kIraChat = QStringLiteral("d-ira");
inline const QString kMarkupGroup = QStringLiteral("g-markup");
inline const QString kMember = QStringLiteral("g-member");
inline const QString kAdmin = QStringLiteral("g-admin");
inline const QString kOwner = QStringLiteral("g-owner");
inline const QString kReader = QStringLiteral("c-reader");
inline const QString kChannelAdmin = QStringLiteral("c-admin");
inline const QString kStates = QStringLiteral("g-states");
inline const QString kOdd = QStringLiteral("g-a/b?c#d&e");
inline const QString kMarkup = QStringLiteral("<b>Ира</b>");
inline const QString kOddPeer = QStringLiteral("u-a/b?c#d&e");
inline const QString kOddDirect = QStringLiteral("d-odd");

inline QJsonObject world()
{
    QJsonObject w = paneworld::world();
    const QJsonObject me = user(kMe, "Я");
    const QJsonObject anna = user(kAnna, "Анна");
    const QJsonObject ira = user(kIra, kMarkup);

    QJsonArray users = w.value("users").toArray();
    users.append(ira);
    users.append(user(kOddPeer, "Пётр"));
    w.insert("users", users);

    QJsonArray chats = w.value("chats").toArray();
    auto role = [&](const QString &id, const QString &type, const QString &name, const QString &myRole) {
        QJsonObject c = chat(id, type, name, {me, anna}, 3);
        c.insert("myRole", myRole);
        chats.append(c);
    };
    role(kMember, "Group", "Участники", "Member");
    role(kAdmin, "Group", "Админы", "Admin");
    role(kOwner, "Group", "Свои", "Owner");
    role(kReader, "Channel", "Чтение", "Member");
    role(kChannelAdmin, "Channel", "Вещание", "Admin");
    QJsonObject states = chat(kStates, "Group", "Всё включено", {me, anna}, 2);
    states.insert("isMuted", true);
    states.insert("isPinned", true);
    states.insert("pinnedAt", "2026-11-20T10:00:00.000Z");
    states.insert("archivedAt", "2026-11-21T10:00:00.000Z");
    chats.append(states);
    chats.append(chat(kIraChat, "Direct", "", {me, ira}));
    chats.append(chat(kOddDirect, "Direct", "", {me, user(kOddPeer, "Пётр")}));
    chats.append(chat(kMarkupGroup, "Group", kMarkup, {me, anna}, 2));
    chats.append(chat(kOdd, "Group", "Странный адрес", {me, anna}, 2));
    w.insert("chats", chats);

    QJsonArray messages = w.value("messages").toArray();
    for (int i = 1; i <= 7; ++i) {
        messages.append(message(QStringLiteral("r-%1").arg(i), kGroup, i % 2 ? kAnna : kOleg,
            QStringLiteral("отчёт номер %1 готов").arg(i), 10 + i));
    }
    messages.append(message("o-1", kOdd, kAnna, "отчёт из странного чата", 5));
    w.insert("messages", messages);
    return w;
}

} // namespace menuworld
