// Stand-in until the call window is built.
#pragma once

// Installing it only makes sure the one-to-one call controller exists, as the
// real install does.

#include <QWidget>

class CallWindow : public QWidget {
    Q_OBJECT
public:
    static void install();
};
