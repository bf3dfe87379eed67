#pragma once
// A list of chats that reorders cheaply. A chat is a kilobyte of members;
// the list holds a small handle per chat, so a chat that moves from far down
// to the top shifts the handles in between, not the chats.
//
// It behaves as a list of Chat values: a copy is cheap and never changes
// when the original is written (nor the other way round). Chats are shared
// between copies one by one, and a write through a non-const accessor copies
// only the chat written, and only while another list still holds it.

#include "model/Models.h"

#include <QList>
#include <QSharedData>
#include <QSharedDataPointer>

#include <initializer_list>
#include <iterator>
#include <utility>

class ChatVector {
    struct Node : QSharedData {
        explicit Node(const Chat &c)
            : chat(c)
        {
        }
        explicit Node(Chat &&c)
            : chat(std::move(c))
        {
        }
        template <class Make>
        Node(std::in_place_t, Make &make)
            : chat(make())
        {
        }
        Chat chat;
    };
    using Handle = QSharedDataPointer<Node>;
    using Handles = QList<Handle>;

public:
    using value_type = Chat;
    using size_type = qsizetype;

    ChatVector() = default;
    ChatVector(std::initializer_list<Chat> chats);
    // From a plain list, implicitly, as it stands for one: the chats are
    // moved out of a list no one else holds, else copied.
    ChatVector(const QList<Chat> &chats);
    ChatVector(QList<Chat> &&chats);

    QList<Chat> toList() const;

    qsizetype size() const { return m_items.size(); }
    bool isEmpty() const { return m_items.isEmpty(); }
    // Whether no other list shares the handles (the chats may still be shared).
    bool isDetached() const { return m_items.isDetached(); }

    const Chat &at(qsizetype i) const { return m_items.at(i)->chat; }
    const Chat &operator[](qsizetype i) const { return at(i); }
    Chat &operator[](qsizetype i) { return m_items[i]->chat; }
    Chat value(qsizetype i) const { return i >= 0 && i < size() ? at(i) : Chat(); }
    const Chat &first() const { return at(0); }
    Chat &first() { return (*this)[0]; }
    const Chat &constFirst() const { return at(0); }
    const Chat &last() const { return at(size() - 1); }
    Chat &last() { return (*this)[size() - 1]; }

    void append(const Chat &chat) { m_items.append(Handle(new Node(chat))); }
    void append(Chat &&chat) { m_items.append(Handle(new Node(std::move(chat)))); }
    void append(ChatVector &&other) { m_items.append(std::move(other.m_items)); }
    // Appends the chat that make() returns, made right in its place.
    template <class Make>
    void emplaceBack(Make make)
    {
        m_items.append(Handle(new Node(std::in_place, make)));
    }
    void insert(qsizetype i, const Chat &chat) { m_items.insert(i, Handle(new Node(chat))); }
    void insert(qsizetype i, Chat &&chat) { m_items.insert(i, Handle(new Node(std::move(chat)))); }
    void replace(qsizetype i, const Chat &chat) { m_items[i] = Handle(new Node(chat)); }
    void replace(qsizetype i, Chat &&chat) { m_items[i] = Handle(new Node(std::move(chat))); }
    // Exchanges the chat at i with the chat at j of other; only handles move.
    void swapWith(qsizetype i, ChatVector &other, qsizetype j) { std::swap(m_items[i], other.m_items[j]); }
    void removeAt(qsizetype i) { m_items.removeAt(i); }
    void removeFirst() { m_items.removeFirst(); }
    void removeLast() { m_items.removeLast(); }
    template <class Pred>
    qsizetype removeIf(Pred pred)
    {
        return m_items.removeIf([&pred](const Handle &h) { return pred(std::as_const(*h).chat); });
    }
    // Puts the chat at `from` at `to`, the chats between one place toward
    // `from`; only handles move.
    void move(qsizetype from, qsizetype to);
    // Reorders the chats as `order` lists their current indexes (each once).
    template <class Indexes>
    void reorder(const Indexes &order)
    {
        Handles out;
        out.reserve(m_items.size());
        for (const auto i : order)
            out.append(std::move(m_items[qsizetype(i)]));
        m_items = std::move(out);
    }
    void clear() { m_items.clear(); }
    void reserve(qsizetype n) { m_items.reserve(n); }
    void squeeze() { m_items.squeeze(); }

    template <bool Const>
    class Iterator {
        using Base = std::conditional_t<Const, Handles::const_iterator, Handles::iterator>;

    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = Chat;
        using difference_type = qsizetype;
        using reference = std::conditional_t<Const, const Chat &, Chat &>;
        using pointer = std::conditional_t<Const, const Chat *, Chat *>;

        Iterator() = default;
        explicit Iterator(Base it)
            : m_it(it)
        {
        }
        // A non-const position reads as a const one.
        template <bool C = Const, class = std::enable_if_t<C>>
        Iterator(const Iterator<false> &other)
            : m_it(other.base())
        {
        }
        Base base() const { return m_it; }

        // Through a non-const iterator the chat is unshared before it is handed out.
        reference operator*() const { return (*m_it)->chat; }
        pointer operator->() const { return &**this; }
        reference operator[](difference_type n) const { return *(*this + n); }
        Iterator &operator++()
        {
            ++m_it;
            return *this;
        }
        Iterator operator++(int) { return Iterator(m_it++); }
        Iterator &operator--()
        {
            --m_it;
            return *this;
        }
        Iterator operator--(int) { return Iterator(m_it--); }
        Iterator &operator+=(difference_type n)
        {
            m_it += n;
            return *this;
        }
        Iterator &operator-=(difference_type n)
        {
            m_it -= n;
            return *this;
        }
        friend Iterator operator+(Iterator it, difference_type n) { return it += n; }
        friend Iterator operator+(difference_type n, Iterator it) { return it += n; }
        friend Iterator operator-(Iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const Iterator &a, const Iterator &b) { return a.m_it - b.m_it; }
        friend bool operator==(const Iterator &a, const Iterator &b) { return a.m_it == b.m_it; }
        friend bool operator!=(const Iterator &a, const Iterator &b) { return a.m_it != b.m_it; }
        friend bool operator<(const Iterator &a, const Iterator &b) { return a.m_it < b.m_it; }
        friend bool operator>(const Iterator &a, const Iterator &b) { return a.m_it > b.m_it; }
        friend bool operator<=(const Iterator &a, const Iterator &b) { return a.m_it <= b.m_it; }
        friend bool operator>=(const Iterator &a, const Iterator &b) { return a.m_it >= b.m_it; }

    private:
        Base m_it{};
    };
    using iterator = Iterator<false>;
    using const_iterator = Iterator<true>;

    iterator begin() { return iterator(m_items.begin()); }
    iterator end() { return iterator(m_items.end()); }
    const_iterator begin() const { return const_iterator(m_items.cbegin()); }
    const_iterator end() const { return const_iterator(m_items.cend()); }

private:
    Handles m_items;
};
