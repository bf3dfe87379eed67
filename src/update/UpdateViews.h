// Stand-in until the update views are built.
#pragma once

// With no offer there is nothing to show, so the bar stays hidden and the card
// is a hidden empty card.

#include <QWidget>

#include "look/ModalCard.h"

// The update strip of the side panel.
class UpdateBar : public QWidget {
    Q_OBJECT
public:
    explicit UpdateBar(QWidget *parent);
};

// The update card over a window.
class UpdateWindow : public ModalCard {
    Q_OBJECT
public:
    static UpdateWindow *open(QWidget *any);
    // A check asked for by the user: the card at once when a newer offer is
    // held, else an interactive check whose outcome is shown over w (the
    // card, or a box saying the version is the latest or the check failed).
    static void checkNow(QWidget *w);

private:
    explicit UpdateWindow(QWidget *window);
};
