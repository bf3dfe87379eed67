#pragma once
// The send options that open on the composer's send button: the window
// blurred and darkened behind, a preview bubble of the message, a round send
// button over the real one, the caller's rows below and, when offered, a
// panel of send effects above. The menu knows nothing of chats: sending is
// the caller's onSend, the rows are the caller's actions.
//
// SendMenu.cpp holds the backdrop and glyph helpers (the schedule sheet
// draws the same backdrop), construction, layout and input; SendMenuPaint.cpp
// the painting.

#include <QImage>
#include <QList>
#include <QPair>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>

class QPainter;

// A soft, low-resolution snapshot of the widget's current contents (a null
// image when it cannot be grabbed).
QImage blurred(QWidget *widget);
// The snapshot stretched over rect (when there is one), darkened.
void drawBackdrop(QPainter &painter, const QImage &image, const QRectF &rect);
// The key emoji of a send effect in a square of side around centre; nothing
// when the pack has no picture of it.
void drawGlyph(QPainter &painter, const QString &key, const QPointF &centre, double side);

class SendMenu : public QWidget {
public:
    struct Item {
        QString text;
        QString icon; // a name of the tinted icon set
        std::function<void()> action;
    };

    // Covers the top-level window of parent. anchor is the send button in
    // global coordinates; text the bubble's preview; effects whether the
    // effects panel is offered; vip whether VIP-only effects may be chosen.
    // The caller sets onSend on the menu it gets back.
    static SendMenu *open(QWidget *parent, const QRect &anchor, const QString &text, bool effects, bool vip,
        QList<Item> items);

    // anchor here is in the window's coordinates.
    SendMenu(QWidget *window, const QRect &anchor, const QString &text, bool effects, bool vip, QList<Item> items);
    ~SendMenu() override;

    // Hides the menu and deletes it later: a handler that closed it may go
    // on with its copies.
    void close();
    // Places the panel, bubble, circle, rows, toggle and cells for the
    // current window size, selection and expansion.
    void layoutAll();
    // Sends with the selected effect: the menu is gone before onSend runs.
    void sendNow();

    // Called with the chosen effect key (empty: none).
    std::function<void(const QString &)> onSend;

    QImage backdrop;
    QRect anchor;
    QString text;
    bool effects = false;
    bool vip = false;
    QList<Item> rows;
    QString selected;
    QString vipNotice; // once set it stays
    bool expanded = false;

    // Recomputed by layoutAll; an empty rectangle means absent.
    QRectF panelRect;
    QRectF bubbleRect;
    QRectF circleRect;
    QRectF rowsRect;
    QRectF toggleRect;
    QList<QPair<QRectF, QString>> cells; // an effect key per cell
    int textFlags = 0;                   // how the bubble's text wraps, as measured

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void clickEffect(const QString &key);
};
