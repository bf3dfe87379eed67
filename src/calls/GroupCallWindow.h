// Stand-in until the group call window is built.
#pragma once

// Installing it only makes sure the group call controller exists.

#include <QWidget>

class GroupCallWindow : public QWidget {
    Q_OBJECT
public:
    static void install();
};
