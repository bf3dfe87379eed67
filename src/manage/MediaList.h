#pragma once
// The shared media of one chat in its info panel: four tabs (media, files,
// voice messages, links) over the chat's history, fetched from the service
// sixty messages at a time, newest first. Media are a three-column grid of
// square thumbnails, the rest are rows. A click opens the entry in its
// viewer or player, a right click offers its message, saving or copying.
//
// The list may hold thousands of entries and is drawn inside a scroll area,
// so its cost follows what is visible: a paint draws only the entries that
// meet the exposed rectangle, the entry under a point is found by
// arithmetic on the grid or the rows, and a mouse move repaints only the
// entries whose hover state changed (and the tab strip when its hover
// changed). Thumbnails are kept scaled to their cell in a bounded cache.

#include <QCache>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QStaticText>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "model/Models.h"

class QJsonArray;
class QPainter;
class QTimer;
struct Reply;

class MediaList : public QWidget {
    Q_OBJECT
public:
    struct Item {
        Message message;       // the message the entry comes from
        Attachment attachment; // the attachment shown; empty for a link
        QString link;          // the link shown; empty for an attachment
        QRectF rect;           // cell or row, set by relayout
    };

    static constexpr int kPage = 60;
    static constexpr int kTabs = 4;
    static constexpr double kTop = 46;     // entries start below the tab strip
    static constexpr double kRowStep = 54; // row height 52 plus the gap
    static constexpr double kEmpty = 70;   // room for the empty-state text

    // ---- state (read by tests)
    QString chatId;
    int tab = 0;
    QList<Item> items;
    bool loading = false;
    bool hasMore = false;
    QString before;  // paging cursor: sentAt of the last message received
    QRectF moreRect; // "Показать ещё"; empty when there is none
    QPointF mouse{-1, -1};
    QTimer *stale = nullptr; // gathers a burst of the chat's message changes

    MediaList(const QString &chatId, int tab, QWidget *parent);

    // A first page (more false) empties the list and supersedes any page in
    // flight; the next page (more true) is asked only while none is.
    void load(bool more);
    void relayout();
    QRectF tabRect(int i) const;
    // The entry under the point, or -1.
    int itemAt(const QPointF &point) const;
    void open(int index);
    // The query type of a tab: "all", "file", "voice" or "link".
    static QString typeOf(int tab);
    // The links of a message text, in order.
    static QStringList linksIn(const QString &text);
    // Whether a tab lists the attachment.
    static bool fits(int tab, const Attachment &attachment);
    // "▶ 1:05", or "▶" while the running time is unknown or 0.
    static QString pillText(qint64 ms);

    // Grid geometry for the width: cell side and step between cells.
    double cell() const { return (width() - 4) / 3.0; }
    double step() const { return cell() + 2; }
    bool grid() const { return tab == 0; }

signals:
    void tabChanged(int tab);
    void goToMessage(const QString &chatId, const QString &messageId);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void received(quint64 serial, const Reply &reply);
    // The entries the current tab takes from a page of messages; `last` is
    // set to the sentAt of the page's last message.
    QList<Item> entriesOf(const QJsonArray &page, QString *last) const;
    // What the store holds of the chat that this tab lists: the ids of its
    // sent messages with an entry for it. A change means the list is stale.
    QStringList heldIds() const;
    // The first page asked again while the sheet is open: with one page
    // shown it replaces the entries, with more the new ones go on top.
    void refresh();
    void refreshed(quint64 serial, const Reply &reply);
    // The index range [first, last) of entries that may meet the rectangle.
    QPair<int, int> span(const QRectF &area) const;
    // The tab whose strip cell holds the point, or -1.
    int tabAt(const QPointF &point) const;
    // Moves the hover to the point and repaints what changed.
    void hoverTo(const QPointF &point);

    // Painting (MediaListPaint.cpp).
    void paintTabs(QPainter &p) const;
    void paintCell(QPainter &p, const Item &item);
    void paintRow(QPainter &p, int index);
    // The picture of a grid entry scaled and cropped to its cell; null
    // while the source is not loaded.
    QImage thumb(const Item &item, const QSize &size, qreal ratio);
    // A row's title and subtitle shortened to their boxes and shaped once:
    // a repaint of a row (a hover, a scroll) only draws the glyphs.
    struct RowText {
        QStaticText title;
        QStaticText subtitle;
    };
    const RowText &rowText(int index);

    quint64 m_serial = 0; // of the latest request; older replies are dropped
    int m_pages = 0;      // pages received since the first one was asked
    QStringList m_held;   // heldIds() when the list last matched the store
    int m_hover = -1;     // entry under the mouse
    int m_hoverTab = -1;  // tab under the mouse
    QCache<QString, QImage> m_thumbs;
    QCache<int, RowText> m_rowTexts; // by entry index, for this width, theme and tab
};
