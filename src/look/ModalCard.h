// The base of every in-window modal sheet: a child that covers its parent,
// dims it and shows a centred rounded card with a soft shadow. It closes (and
// deletes itself) on a click outside the card or on Escape. It is not a
// window of its own and never blocks the event loop.
#pragma once

#include <QFrame>
#include <QSize>
#include <QVBoxLayout>
#include <QWidget>

class ModalCard : public QWidget {
    Q_OBJECT
public:
    // The card area: where the card is painted and where subclasses put their
    // widgets (as children of `card`, added to `body`). Transparent itself.
    QFrame *card = nullptr;
    // Content column on the card: margins 0, 16, 0, 16 (top 0 when asked).
    QVBoxLayout *body = nullptr;
    // Card width as a fraction of the overlay's width, used while no fixed
    // size is set.
    double ratio = 0.5;
    // A fixed card size chosen by a subclass; (-1, -1) means none. After
    // setting it, call resizeEvent(nullptr) to place the card at once.
    QSize fixedSize{-1, -1};

    // Covers parent (without showing itself). noTopMargin drops the body's
    // 16 px top margin so the first content row starts at the card's edge.
    ModalCard(QWidget *parent, double ratio, bool noTopMargin = false);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    // Places the card; the event is not read, so subclasses may pass null.
    void resizeEvent(QResizeEvent *event) override;
};
