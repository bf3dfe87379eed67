// The ways back from the tray, the real quit, the floating music window and
// the toast.

#include "shell/MainWindow.h"

#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QTimer>

#include "chat/ChatPane.h"
#include "look/Theme.h"
#include "music/FloatingPlayer.h"
#include "music/Music.h"

// Shows the floating player only while the main window is hidden or minimised, and then only if
// the music queue has a current track. raiseFromTray ends with updateFloating so the player goes
// away as the window returns, and quitForGood sets a flag that the same check obeys. The toast
// shares none of this: its label and single-shot timer are made on first use and reused by later
// calls.
void MainWindow::raiseFromTray()
{
    show();
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
    updateFloating();
}

void MainWindow::quitForGood()
{
    // Set before close(), which delivers the close event at once, so whatever handles it already
    // sees the flag.
    quitting = true;
    close();
}

void MainWindow::updateFloating()
{
    if (!floating)
        return;
    if (isVisible() && !isMinimized()) {
        // Showing the main window forgets an earlier dismissal, so the player may appear the next
        // time the window goes away.
        floatingDismissed = false;
        if (floating->isVisible())
            floating->hide();
        return;
    }
    if (floatingDismissed || quitting) {
        if (floating->isVisible())
            floating->hide();
        return;
    }
    const music::Player *player = music::Player::get();
    if (player->index >= 0 && player->index < player->queue.size()) {
        if (!floating->isVisible()) {
            floating->place();
            floating->show();
        }
        return;
    }
    if (floating->isVisible())
        floating->hide();
}

void MainWindow::toast(const QString &text, int ms)
{
    if (text.trimmed().isEmpty())
        return;
    if (!toastLabel) {
        toastLabel = new QLabel(this);
        toastLabel->setWordWrap(true);
        toastLabel->setAlignment(Qt::AlignCenter);
        toastLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
        toastLabel->setStyleSheet(QStringLiteral(
            "QLabel { background: rgba(20, 24, 31, 225); color: white; border-radius: 10px; padding: 10px 16px; }"));
        toastLabel->setFont(Theme::get()->font(14, 400));
        toastTimer = new QTimer(this);
        toastTimer->setSingleShot(true);
        connect(toastTimer, &QTimer::timeout, toastLabel, &QWidget::hide);
    }
    // Outside text (server errors, names) is never read as markup.
    toastLabel->setTextFormat(Qt::PlainText);
    toastLabel->setText(text);
    toastLabel->ensurePolished();
    const QFontMetrics fm(toastLabel->font());
    // In a window 400 wide a long text gets 360, in a wide one 520.
    const int w = qMin(qMin(fm.horizontalAdvance(text) + 40, 520), width() - 40);
    toastLabel->setFixedWidth(w);
    const QRect box = fm.boundingRect(QRect(0, 0, w - 32, 10000), Qt::TextWordWrap | Qt::AlignCenter, text);
    toastLabel->setFixedHeight(box.height() + 22);
    // Above the composer, which grows with its attachment strip and reply
    // bar: a toast about a file must not cover the file's tile.
    int bottom = height() - 96;
    if (chatPane && chatPane->plate && chatPane->plate->isVisible())
        bottom = qMin(bottom, chatPane->plate->mapTo(this, QPoint(0, 0)).y() - 12);
    toastLabel->move((width() - w) / 2, qMax(0, bottom - toastLabel->height()));
    toastLabel->raise();
    toastLabel->show();
    // Starting a running timer restarts it, so a replacing toast gets its full time.
    toastTimer->start(ms);
}
