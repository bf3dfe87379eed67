#pragma once
// The window a story composer test opens its composer over, and the end of
// each test: the composer closed and deleted, the window gone.

#include "stories/StoryComposer.h"

#include <QPointer>
#include <QSize>
#include <QTest>
#include <QWidget>

#include <memory>

struct ComposerHost {
    std::unique_ptr<QWidget> window;
    QPointer<StoryComposer> composer;

    // A new shown top-level window of this size; false when it never got exposed.
    [[nodiscard]] bool show(QSize size)
    {
        window = std::make_unique<QWidget>();
        window->resize(size);
        window->show();
        return QTest::qWaitForWindowExposed(window.get());
    }

    // Waits until the composer has read every photo it was given (they are
    // read on the thread pool); false when it never finished.
    [[nodiscard]] bool decoded() const
    {
        return QTest::qWaitFor([this] { return !composer || composer->decoding == 0; });
    }

    // Closes the composer and waits until it is deleted, then drops the
    // window; false when the composer outlived the wait.
    [[nodiscard]] bool end()
    {
        if (composer)
            composer->close();
        const bool gone = QTest::qWaitFor([this] { return composer.isNull(); });
        window.reset();
        return gone;
    }
};
