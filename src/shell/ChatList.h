#pragma once
// The chat list of the side panel: the chats of the chosen folder in the
// store's order, the entry that opens and closes the archive, and, while the
// user searches, the people, chats and messages found on the service. It
// keeps the order of its chat rows (ids and order keys, not copies of the
// chats), reads a chat from the store when it paints its row, moves one row
// when the store reports a change of one chat and rereads the whole list
// otherwise. It paints its rows by hand and tells its owner what the user
// picked through signals; it never opens anything itself.

#include "look/Paint.h"
#include "model/Models.h"
#include "shell/ChatRows.h"

#include <QAbstractScrollArea>
#include <QCache>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QList>
#include <QRect>
#include <QRegion>
#include <QSet>
#include <QString>
#include <QTimer>

class QPainter;
class ScrollThumb;

class ChatList : public QAbstractScrollArea {
    Q_OBJECT
public:
    // One message found by the global search.
    struct Found {
        QString messageId;
        QString chatId;
        QString chatName;      // shown when the store does not know the chat
        QString chatAvatarUrl; // likewise
        QString senderId;
        QString preview;
        QString sentAt; // as the service wrote it; names the message in later calls
        QDateTime time;

        // One element of the message search reply; members that are not
        // strings read as empty.
        static Found parse(const QJsonObject &o);
    };

    // One row of the global section: a person or a chat found on the service.
    struct Global {
        bool isUser = false;
        Person person;
        Chat chat;
    };

    using Row = ChatRow;

    // What a row index stands for.
    enum class Kind { None, Archive, Chat, GlobalHeader, Global, HitHeader, Hit };

    static constexpr int kHeaderHeight = 34;
    static constexpr int kSearchDelayMs = 400;
    static constexpr int kFolderNameMax = 32; // UTF-16 units of a new folder's name

    ChatRows rows; // the chats shown as chat rows, in display order
    // What an empty list says: nothing found, no chats, or that they are still
    // loading or failed to load.
    QString emptyText() const;
    QString filter;           // the search text, trimmed; empty when not searching
    QString folderId;         // the chosen folder; empty means all chats
    QString selectedId;       // the highlighted chat; empty when none
    int hoverRow = -1;        // the row under the pointer
    bool inArchive = false;   // archive mode: the chat rows are the archived chats
    int archivedCount = 0;    // archived chats found by the last rebuild
    int archivedUnread = 0;   // the sum of their unread counts
    QList<Found> messageHits; // messages found by the global search
    QTimer searchTimer;       // single-shot: the global search runs this long after the last keystroke
    int searchSeq = 0;        // number of the current search; replies of older ones are dropped
    QList<Person> foundUsers; // people returned by the last user search
    QList<Chat> foundChats;   // chats returned by the last chat search
    QList<Global> globals;    // the global section, derived from the two lists above

    explicit ChatList(QWidget *parent = nullptr);
    ~ChatList() override;

    // Sets the search text (trimmed), rebuilds at once and schedules the
    // global search (at least two characters) or drops its results.
    void setFilter(const QString &text);
    // Asks the service for people, chats and messages matching the filter.
    void search();
    // The name a new folder gets from what the user typed: trimmed, at most
    // kFolderNameMax UTF-16 units, never ending inside a character.
    static QString newFolderName(const QString &typed);
    // Shows the chats of a folder (empty: all chats) from the top; archive
    // mode is kept.
    void setFolder(const QString &folderId);
    // Highlights a chat opened by other means; emits nothing.
    void select(const QString &chatId);

    // Reads the rows from the store anew and sets the scroll range.
    void rebuild();
    // The store's chat of a chat row (index among the chat rows); null when
    // the store no longer has it. Valid until the store next changes.
    const Chat *chatAt(int place) const;

    // Whether the archive row is shown (always as index 0).
    bool special() const;
    // Number of rows of every section together.
    int rowCount() const;
    // What the row at an index is, and its place within its section.
    Kind kindAt(int index, int *offset = nullptr) const;
    // Height of the rows before the index; rowTop(rowCount()) is the content height.
    int rowTop(int index) const;
    // The row at a viewport y (scroll offset added), -1 above the first or below the last.
    int rowAt(int y) const;

signals:
    // A chat row was picked or reached with the arrow keys; an empty id asks
    // the owner to clear the conversation pane.
    void opened(const QString &chatId);
    void openedMessage(const QString &chatId, const QString &messageId, const QString &sentAtIso);
    void openedUser(const QString &userId);
    void joinAsked(const QString &chatId, const QString &title, bool channel);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    // What painting a chat row needs that does not change between paints:
    // filled on the row's first paint after a rebuild.
    struct Line {
        bool ready = false;
        bool own = false; // the user's own chat
        bool dot = false; // online peer, not a bot, not the user
        QString title;
        int marks = 0; // marks the peer carries after the name
        QString time;
        double timeWidth = 0;
        QString preview; // preview line with line breaks made spaces
        QString draft;   // trimmed draft with line breaks made spaces
        QString colorKey;
        QString ring;
        double reserve = 0;   // right reserve of the second line
        double markWidth = 0; // width of the draft mark
    };

    // One line of text drawn once into a transparent picture, so that
    // repaints of a row (hover, typing, turning rings, scrolling back) only
    // copy it; shaping text is most of what a row costs.
    struct Text {
        QImage image;
        double width = 0; // the text's own drawn width, when asked for
    };

    void rebuildRows(const QString &me);
    // The store changed: moves the rows of the chats it named one by one,
    // else reads the whole list again.
    void storeChanged();
    // Puts one changed chat where it now belongs (or takes its row away)
    // and adjusts the archive counters; false when only a full rebuild can
    // tell (the archive ends, the order does not hold). `first` and `last`
    // grow to take in the chat rows whose content changed or moved.
    bool moveRow(const QString &chatId, int *first, int *last);
    // The chat's draft changed and nothing else of it: repaints its row
    // where the row shows the draft.
    void draftChanged(const QString &chatId);
    // Whether a chat shows as a row, by the rules of rebuildRows.
    bool shows(const Chat &chat, bool archived) const;
    // The store's chat with that id, looked up near `hint` first.
    static const Chat *storeChat(const QString &chatId, int &hint);
    // Sets the scroll range to the content height.
    void updateRange();
    void rebuildGlobals(const QString &me);
    void activate(int index);
    // Whether a reply of search number `seq`, asked in store generation
    // `generation`, is still the one to show.
    bool searchCurrent(int seq, quint64 generation) const;
    // After an account change: drops what the other account's search found
    // and searches the same text again for this one.
    void renewSearch();
    // The context menu of one chat row, and what its entries do.
    void chatMenu(const Chat &chat, const QPoint &globalPos);
    bool ask(const QString &title, const QString &text);
    void createFolder(const QString &chatId);
    void removeChat(const QString &chatId, bool leave);
    static void block(const QString &peerId);
    // Repaints one row, when it is on screen.
    void updateRow(int index);
    // Index among the chat rows of the row showing the chat, -1 when none.
    int chatRowOf(const QString &chatId) const;
    const Line &line(const Chat &chat);
    // Draws a one-line text (elided, emoji as images) in a rectangle of the
    // name or second line through the picture cache; returns the text's own
    // width when `measure` is set, else 0.
    double drawText(QPainter &p, const QRectF &rect, const QString &text, int px, int weight, const QColor &colour,
        bool measure = false);

    // Paints what lies in part (viewport coordinates) with p, clipped to it.
    void paintPart(QPainter &p, const QRect &part);
    void paintArchive(QPainter &p, int y);
    void paintChat(QPainter &p, int chatIndex, int row, int y);
    void paintHeader(QPainter &p, int y, const QString &text);
    void paintGlobal(QPainter &p, const Global &g, int row, int y);
    void paintHit(QPainter &p, const Found &hit, int row, int y);
    void paintEmpty(QPainter &p);

    QHash<QString, Line> m_lines;        // by chat id, for rows painted since the last rebuild or change
    mutable QHash<QString, int> m_rowOf; // chat id -> its chat row, or near it after moves
    QHash<QString, int> m_archived;      // chat id -> unread count of each archived chat counted
    QSet<QString> m_pending;             // chats the store named as changed since its last chatsChanged
    QSet<QString> m_drafted;             // chats whose draft alone changed since then
    QSet<QString> m_folderChats;         // the chosen folder's chats at the last rebuild
    bool m_folderMode = false;           // whether a folder narrows the rows
    bool m_unique = true;                // no chat id twice among the rows and counters
    int m_scrollBeforeSearch = 0;        // the scroll position when the search began
    QCache<QString, Text> m_texts;       // drawn lines by font, colour, width and text
    QString m_me;                        // the user's id at the last rebuild
    quint64 m_searchGeneration = 0;      // the store generation the search results belong to
    QDate m_linesDay;                    // the day the cached short times were made on
    bool m_dots = true;                  // the online dot setting, read at each paint
    QRegion m_exposed;                   // the part of the viewport being painted
    ScrollThumb *m_thumb = nullptr;      // the overlay thumb over the viewport's right edge
};

Q_DECLARE_TYPEINFO(ChatList::Row, Q_RELOCATABLE_TYPE);
