#pragma once
// The main window of the demo tests: shown at the demo's size, once the
// client is live on the service's hub (signed in before).

#include "core/Hub.h"
#include "shell/MainWindow.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace demo {

inline void showLive(std::unique_ptr<MainWindow> &window)
{
    QSignalSpy hubState(Hub::get(), &Hub::stateChanged);
    window = std::make_unique<MainWindow>();
    window->resize(1280, 800);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    if (!Hub::get()->live)
        QVERIFY(hubState.wait(10000));
}

} // namespace demo
