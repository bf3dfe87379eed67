#pragma once
// The chat list's rows in display order. A row keeps its place in memory
// while the order changes: an incoming message that moves its chat from far
// down to the top shifts the order's small entries in between, not the rows
// themselves, so the move costs little even with thousands of rows.

#include <QList>
#include <QString>

// One chat row: the chat's id and its place in the store's order (pinned
// chats first by pin time, then by last message or creation time, latest
// first).
struct ChatRow {
    QString id;
    qint64 time = 0; // Store::timeKey of the time the order goes by
    bool pinned = false;
    mutable int hint = -1; // where the chat stood in the store's list when last looked up
};

class ChatRows {
public:
    qsizetype size() const { return m_order.size(); }
    bool isEmpty() const { return m_order.isEmpty(); }
    const ChatRow &at(qsizetype i) const { return m_pool.at(m_order.at(i)); }
    ChatRow &operator[](qsizetype i) { return m_pool[m_order.at(i)]; }

    void append(const ChatRow &row) { insert(size(), row); }
    void insert(qsizetype i, const ChatRow &row);
    void remove(qsizetype i);
    // Puts the row at from at to, as QList::move does.
    void move(qsizetype from, qsizetype to);
    void clear();
    void reserve(qsizetype n);

    class const_iterator {
    public:
        const_iterator(const ChatRows *rows, qsizetype i)
            : m_rows(rows)
            , m_i(i)
        {
        }
        const ChatRow &operator*() const { return m_rows->at(m_i); }
        const ChatRow *operator->() const { return &m_rows->at(m_i); }
        const_iterator &operator++()
        {
            ++m_i;
            return *this;
        }
        bool operator==(const const_iterator &other) const { return m_i == other.m_i; }
        bool operator!=(const const_iterator &other) const { return m_i != other.m_i; }

    private:
        const ChatRows *m_rows;
        qsizetype m_i;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

private:
    QList<ChatRow> m_pool; // the rows, each where it was first put
    QList<int> m_order;    // places in m_pool, in display order
    QList<int> m_free;     // places in m_pool no row holds
};
