// Stand-in until the screen picker is built.
#pragma once

// Without the call module there are no screens or windows to offer, so nothing
// is shown and the callback, which runs only on a pick, never runs.

#include <QWidget>

#include <functional>

class ScreenPicker : public QWidget {
    Q_OBJECT
public:
    static void ask(QWidget *parent, std::function<void(bool isWindow, qint64 id)> onPick);
};
