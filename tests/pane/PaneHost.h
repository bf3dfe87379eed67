#pragma once
// A conversation pane in a window of its own for tests, with no process
// arguments for its hooks to find.

#include "chat/ChatPane.h"

#include <QTest>
#include <QWidget>

#include <memory>

// Makes the window and its pane (900 x 700), shows them and waits until the
// window is exposed; false when it never was.
inline bool hostPane(std::unique_ptr<QWidget> &window, ChatPane *&pane)
{
    window = std::make_unique<QWidget>();
    window->resize(900, 700);
    pane = new ChatPane(window.get());
    pane->arguments.clear();
    pane->resize(900, 700);
    window->show();
    return QTest::qWaitForWindowExposed(window.get());
}
