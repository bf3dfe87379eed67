#include "model/ChatVector.h"

#include <cstring>

ChatVector::ChatVector(std::initializer_list<Chat> chats)
{
    m_items.reserve(qsizetype(chats.size()));
    for (const Chat &c : chats)
        append(c);
}

ChatVector::ChatVector(const QList<Chat> &chats)
    : ChatVector(QList<Chat>(chats))
{
}

ChatVector::ChatVector(QList<Chat> &&chats)
{
    m_items.reserve(chats.size());
    if (chats.isDetached()) {
        for (Chat &c : chats)
            append(std::move(c));
    } else {
        for (const Chat &c : std::as_const(chats))
            append(c);
    }
}

QList<Chat> ChatVector::toList() const
{
    QList<Chat> out;
    out.reserve(size());
    for (const Chat &c : *this)
        out.append(c);
    return out;
}

void ChatVector::move(qsizetype from, qsizetype to)
{
    if (from == to)
        return;
    // A handle is one pointer that Qt relocates with a plain memory move:
    // one move of the handles in between, rather than a swap of each (what
    // QList::move does through std::rotate), costs a fraction of an
    // instruction per chat passed.
    static_assert(QTypeInfo<Handle>::isRelocatable);
    Handle *base = m_items.data(); // detaches handles shared with a copy
    alignas(Handle) unsigned char held[sizeof(Handle)];
    std::memcpy(held, static_cast<void *>(base + from), sizeof(Handle));
    if (to < from)
        std::memmove(
            static_cast<void *>(base + to + 1), static_cast<void *>(base + to), size_t(from - to) * sizeof(Handle));
    else
        std::memmove(
            static_cast<void *>(base + from), static_cast<void *>(base + from + 1), size_t(to - from) * sizeof(Handle));
    std::memcpy(static_cast<void *>(base + to), held, sizeof(Handle));
}
