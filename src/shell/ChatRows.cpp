/*
 * Keeps three lists in step: each place in m_pool is listed once, in m_order while a row holds it,
 * in m_free after its removal.
 */
#include "shell/ChatRows.h"

void ChatRows::insert(qsizetype i, const ChatRow &row)
{
    int place = 0;
    if (m_free.isEmpty()) {
        place = int(m_pool.size());
        m_pool.append(row);
    } else {
        // The place freed last is reused first; the pool grows only when none is free.
        place = m_free.takeLast();
        m_pool[place] = row;
    }
    m_order.insert(i, place);
}

void ChatRows::remove(qsizetype i)
{
    const int place = m_order.at(i);
    m_pool[place] = ChatRow(); // lets its id go
    m_free.append(place);
    m_order.remove(i);
}

void ChatRows::move(qsizetype from, qsizetype to) { m_order.move(from, to); }

void ChatRows::clear()
{
    m_pool.clear();
    m_order.clear();
    m_free.clear();
}

void ChatRows::reserve(qsizetype n)
{
    m_pool.reserve(n);
    m_order.reserve(n);
}
