#pragma once
// The strip of round story bubbles above the chat list. The first bubble is
// always the signed-in user's own ("Моя история") with a "+" badge for
// composing; the users of the stories feed follow in the feed's order, each
// ringed with one arc per publication, coloured while it has unviewed frames
// (in the VIP gradient for VIP users). The wheel scrolls the strip sideways.
// The bar only emits: the main window opens the viewer or the composer.
//
// `bubbles` mirrors the last rebuild, which runs on every change of the feed,
// the own profile and the chat list; nothing edits it in between. The VIP
// rings come from the chats' members: a change of one chat that leaves its
// members' rings as they were (an incoming message) keeps the rings found
// before instead of walking every member of every chat again, and a change
// of a draft alone (every key typed) changes nothing the bar shows. A
// rebuild that ends with the bubbles the bar shows already repaints nothing.

#include <QHash>
#include <QList>
#include <QPointF>
#include <QSet>
#include <QSize>
#include <QString>
#include <QWidget>

class StoriesBar : public QWidget {
    Q_OBJECT
public:
    struct Bubble {
        QString userId;
        QString name;
        QString avatarUrl;
        QString ring; // VIP ring colours as Person::vipRingColors; empty for none
        bool hasStories = false;
        bool vip = false;
        QList<bool> segments; // one per publication: true while it has unviewed frames

        friend bool operator==(const Bubble &, const Bubble &) = default;
    };

    static constexpr int kHeight = 92;
    static constexpr double kCell = 82; // the width of one bubble's cell
    static constexpr double kMargin = 8; // left of the first cell (and right of the last)

    QList<Bubble> bubbles; // index 0 is the own bubble after the first rebuild
    double scroll = 0;     // within [0, maxScroll()]
    int hovered = -1;      // the bubble under the mouse, -1 for none
    bool hoverPlus = false; // the mouse is over the own bubble's "+" badge

    explicit StoriesBar(QWidget *parent);
    ~StoriesBar() override;

    QSize sizeHint() const override;

    // Rebuilds `bubbles` from the store and the feed, clamps the scroll,
    // repaints. Reads the rings from every member of every chat.
    void rebuild();
    double maxScroll() const;
    // The "+" badge's centre for a bubble centred on c: on the avatar's edge,
    // lower right.
    static QPointF plusCenter(QPointF c);
    // Whether pos lies within 19 px of the badge of bubble `index`.
    bool onPlus(QPointF pos, int index) const;
    // The bubble under pos, or -1.
    int bubbleAt(QPointF pos) const;

signals:
    void openUser(const QString &userId);
    void compose();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // The store's list changed: the chats named by chatChanged since the last
    // time, or all of them.
    void chatsChanged();
    // `bubbles` from the feed and the rings found last; repaints when they
    // differ from those shown.
    void layOut();
    // Whether the rings found last still stand for the chats in `changed`.
    bool ringsStand(const QSet<QString> &changed) const;

    QHash<QString, QString> m_rings; // user id -> ring colours; a later chat wins
    bool m_ringsRead = false;
    quint64 m_ringsGeneration = 0; // the store's, when the rings were read
    QSet<QString> m_changedChats;
    bool m_draftsChanged = false; // drafts changed since the last chatsChanged

    // The left edge of bubble i's cell, scroll included.
    double cellLeft(int i) const { return i * kCell + kMargin - scroll; }
    void paintBubble(QPainter &p, int i, double left);
    void paintRing(QPainter &p, const Bubble &b, QPointF centre);
};
