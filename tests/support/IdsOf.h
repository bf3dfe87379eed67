#pragma once
// The ids of a list of chats, messages or anything else with an `id`, in
// order: a list compares in one line and prints readably when it differs.

#include <QStringList>

template <typename List>
QStringList idsOf(const List &items)
{
    QStringList out;
    for (const auto &item : items)
        out.append(item.id);
    return out;
}
