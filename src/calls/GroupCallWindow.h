#pragma once
// Stand-in until the group call window is built: installing it only makes
// sure the group call controller exists.

#include <QWidget>

class GroupCallWindow : public QWidget {
    Q_OBJECT
public:
    static void install();
};
