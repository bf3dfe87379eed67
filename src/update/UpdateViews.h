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

private:
    explicit UpdateWindow(QWidget *window);
};
