// Names the user saved for other users: loading them and putting them on
// the members of the chats the store holds.

#include "core/Store.h"

#include <QJsonObject>

QString Store::shownName(const QString &userId, const QString &name) const
{
    if (userId.isEmpty())
        return name;
    const QString saved = contactNames.value(userId);
    return saved.isEmpty() ? name : saved;
}

void Store::loadContactNames()
{
    Api::get()->authorized(
        QStringLiteral("GET"), QStringLiteral("/users/contact-names"), current([this](const Reply &r) {
            if (!r.ok())
                return;
            QString const myId = me();
            QJsonObject const o = r.data().toObject();
            QHash<QString, QString> names;
            for (auto it = o.begin(); it != o.end(); ++it) {
                QString const name = it.value().toString().trimmed();
                if (name.isEmpty() || it.key() == myId)
                    continue;
                names.insert(it.key(), name);
            }
            if (names == contactNames)
                return;
            contactNames = names;
            for (Chat &c : chats)
                applyContactNames(c);
            for (QList<Chat> &list : topics) {
                for (Chat &t : list)
                    applyContactNames(t);
            }
            emit chatsChanged();
        }));
}

void Store::applyContactNames(Chat &chat) const
{
    if (contactNames.isEmpty())
        return;
    for (Person &member : chat.members) {
        // By the member's id only: a saved name belongs to one person.
        const QString saved = contactNames.value(member.id);
        if (!saved.isEmpty() && saved != member.displayName)
            member.displayName = saved;
    }
}
