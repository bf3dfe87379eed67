#pragma once
// Stand-in until the floating player is built: a hidden top-level window
// that nothing shows, since nothing plays.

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
