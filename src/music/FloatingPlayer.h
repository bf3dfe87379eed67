// Stand-in until the floating player is built.
#pragma once

// A hidden top-level window that nothing shows, since nothing plays.

#include <QWidget>

class FloatingPlayer : public QWidget {
    Q_OBJECT
public:
    FloatingPlayer();

    void place();

signals:
    void openAsked();
    void closeAsked();
};
