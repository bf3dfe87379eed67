// Where the keyboard goes when something laid over the window (a sheet, a
// card, the image viewer) closes. Qt hands the focus of a hidden widget to
// the next one in the window's focus chain, which is the chat list's search
// field, so that typing after closing a sheet filled the search instead of
// the message. The focus goes back to where it was when the overlay took it,
// else to the composer.

#include "shell/MainWindow.h"

#include <QApplication>
#include <QStackedWidget>

#include <algorithm>

#include "chat/ChatPane.h"
#include "chat/InputBox.h"

void MainWindow::connectFocus() { connect(qApp, &QApplication::focusChanged, this, &MainWindow::focusMoved); }

QWidget *MainWindow::overlayOf(QWidget *widget) const
{
    // Overlays are direct children of the window beside its central widget.
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        if (w->parentWidget() == this)
            return w == centralWidget() || w->isWindow() ? nullptr : w;
        if (w->isWindow())
            return nullptr;
    }
    return nullptr;
}

void MainWindow::focusMoved(QWidget *old, QWidget *now)
{
    m_focusReturns.removeIf([](const FocusReturn &r) { return !r.overlay; });
    QWidget *const into = overlayOf(now);
    QWidget *const from = overlayOf(old);
    if (into && into != from) {
        // Only the first time: focus moving about inside the overlay, or
        // coming back to it from one laid over it, changes nothing.
        const bool known = std::any_of(
            m_focusReturns.cbegin(), m_focusReturns.cend(), [into](const FocusReturn &r) { return r.overlay == into; });
        if (!known && old && old->window() == this)
            m_focusReturns.append(FocusReturn{into, old});
        return;
    }
    // The overlay that had the keyboard is going away.
    if (!from || from->isVisible() || (into && into->isVisible()))
        return;
    QPointer<QWidget> target;
    for (qsizetype i = 0; i < m_focusReturns.size(); ++i) {
        if (m_focusReturns.at(i).overlay == from) {
            target = m_focusReturns.takeAt(i).before;
            break;
        }
    }
    const auto usable = [this](QWidget *w) {
        return w && w->window() == this && w->isVisible() && w->isEnabled() && w->focusPolicy() != Qt::NoFocus;
    };
    if (!usable(target))
        target = chatPane && rightStack->currentWidget() == chatPane ? chatPane->input : nullptr;
    if (usable(target) && target != now)
        target->setFocus(Qt::OtherFocusReason);
}
