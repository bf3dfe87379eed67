#pragma once
// The 60 px strip at the top of the conversation pane. For a chat or topic:
// avatar, title with the peer's badges, a status line (typing, presence or
// away status, member or subscriber count) and round buttons for a call, the
// in-chat search and the chat menu; a click elsewhere asks for the chat's
// information. Inside a comment thread it is a "Комментарии" header with a
// back button. It paints itself and reports clicks; the pane decides.

#include <QColor>
#include <QPoint>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>

struct Chat;
struct Person;

class ChatHeader : public QWidget {
    Q_OBJECT
public:
    explicit ChatHeader(QWidget *parent);

    QSize sizeHint() const override { return {400, 60}; }

    // Shows a chat id, topic id or comment-thread key.
    void setChat(const QString &key);
    // Whether the call button is offered: not for saved messages, bots,
    // channels or a chat the store does not hold.
    bool hasCall() const;
    // The status line and its colour, as painted.
    QString statusLine(QColor *colour = nullptr) const;

    // Zones in header coordinates.
    static QRectF backButton() { return {12, 12, 36, 36}; }
    QRectF callButton() const { return {width() - 134.0, 12, 36, 36}; }
    QRectF searchButton() const { return {width() - 92.0, 12, 36, 36}; }
    QRectF menuButton() const { return {width() - 50.0, 12, 36, 36}; }
    // The width left for the title and its badges.
    double titleRoom() const { return width() - (hasCall() ? 214.0 : 172.0); }
    // Where the badges start: after the title as drawn (elided so that
    // title and badges fit in titleRoom); set by painting.
    double badgesX = 0;

    QString key;
    QString awayLine;
    // What the header draws from the store, as one string; shown holds it
    // as last painted or asked for. follow() repaints when they differ, so
    // that a change of the store that leaves the header alone (a
    // keystroke's draft) repaints nothing.
    QString drawn() const;
    QString shown;
    void follow();
    QPointF hover{-1, -1};

signals:
    void clicked();
    void searchAsked();
    void callAsked(QPoint at);
    void menuAsked(QPoint at);
    void backAsked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // The peer of a direct chat with someone else; null for saved messages
    // and every other chat. *person gets the member (default when missing).
    static bool otherPeer(const Chat &chat, Person *person);
    void paintThread(QPainter &p);
    void paintChat(QPainter &p, const Chat &chat);
    void paintButton(QPainter &p, const QRectF &r, const QString &icon);
    void paintAll(QPainter &p);
};
