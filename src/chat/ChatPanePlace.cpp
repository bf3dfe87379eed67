/*
 * Paints the pane, lays out what floats over the message view and handles the pointer and Escape.
 * The plate is the anchor: placePlate() sets it against the view's bottom edge, then repositions
 * the greeting, suggestions, recording lock and attach menu around it. eventFilter() calls for a
 * new placement when the plate's hint or the view's geometry changes, and resizeEvent() does so
 * when the pane is resized.
 */
#include "chat/ChatPane.h"

#include "chat/AttachMenu.h"
#include "chat/ChatHeader.h"
#include "chat/InputBox.h"
#include "chat/MessageView.h"
#include "chat/RecLock.h"
#include "core/Store.h"
#include "look/Theme.h"
#include "media/Files.h"
#include "media/VoiceRecorder.h"
#include "stickers/ChatGreeting.h"
#include "stickers/EmojiPanel.h"
#include "stickers/EmojiSuggest.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

void ChatPane::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The hint appears only when both ids are empty; during a switch openChatId alone is briefly
    // empty, and that must not count as no chat.
    if (!openChatId.isEmpty() || !baseChatId.isEmpty())
        p.fillRect(rect(), Theme::get()->background);
    else
        paintEmpty(p, rect());
}

void ChatPane::paintEmpty(QPainter &p, const QRect &area)
{
    const Theme *t = Theme::get();
    p.fillRect(area, t->background);
    p.setPen(t->muted);
    p.setFont(t->font(15, 400));
    p.drawText(area, Qt::AlignCenter, QStringLiteral("Выберите чат слева"));
}

void ChatPane::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placePlate();
    // The selection bar covers the header exactly, so it takes over the header's rectangle.
    if (selectionBar)
        selectionBar->setGeometry(header->geometry());
}

// Returns quietly while the plate or view does not exist yet, since events can arrive during
// construction.
void ChatPane::placePlate()
{
    if (!plate || !view)
        return;
    const QRect v = view->geometry();
    const int h = plate->sizeHint().height();
    plate->setGeometry(v.left() + 14, v.bottom() - h - 10, v.width() - 28, h);
    plate->raise();
    // With a plate 50 px high, its top lies 61 px above the view's end and the inset is 68, which
    // leaves 7 px between them.
    view->setBottomInset(h + 18);
    // Comes after the plate has its new geometry, which the greeting's position is computed from.
    placeGreeting();
    if (suggest && suggest->isVisible())
        suggest->place(plate->geometry().topLeft() + QPoint(8, -6), v.width() - 44);
    if (recLock && recLock->isVisible())
        placeRecLock();
    // A plate that grew under an open attach menu would cover its lower rows.
    if (attachMenu && attachMenu->isVisible())
        placeAttachMenu();
}

void ChatPane::placeGreeting()
{
    if (!greeting || greeting->isHidden() || !view || !plate)
        return;
    const QRect v = view->geometry();
    const QRect p = plate->geometry();
    const QSize size = greeting->cardSize(v.width() - 40);
    // The height left over once the card and a 10 px gap above the plate are taken off. View top
    // 0, plate top 540 and card 300 leave 230, so the card sits at y = 115. At 21 or less, even
    // when negative, it stays 10 px below the view's top and may reach under the plate's edge.
    const int free = p.top() - 10 - v.top() - size.height();
    const int x = v.left() + (v.width() - size.width()) / 2;
    const int y = free > 21 ? v.top() + free / 2 : v.top() + 10;
    greeting->setGeometry(x, y, size.width(), size.height());
    greeting->raise();
}

// Watches the plate, view and attach button without consuming their events; only the send button's
// handler may decide otherwise.
bool ChatPane::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == sendButton)
        return sendButtonEvent(event);
    const QEvent::Type type = event->type();
    // The plate follows its own size hint and the view; placing it at once
    // from inside a layout pass would fight that pass.
    if ((watched == plate && type == QEvent::LayoutRequest)
        || (watched == view && (type == QEvent::Move || type == QEvent::Resize)))
        QTimer::singleShot(0, this, &ChatPane::placePlate);
    if (watched == attachButton && attachMenu) {
        // After a click the pointer is still on the button when the file
        // dialog closes: the menu waits until it has left once.
        if (type == QEvent::Enter && !attachMenuHeld)
            showAttachMenu();
        else if (type == QEvent::Leave) {
            // The dialog opening takes the pointer from the button too.
            if (!QApplication::activeModalWidget())
                attachMenuHeld = false;
            // Asked for on each leave, whether or not the menu is still held back.
            attachMenu->leaveSoon();
        }
    }
    return false;
}

void ChatPane::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        escape();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Undoes one thing per key press, innermost first: suggestions, selection, recording, reply or
// edit, comment thread, and finally the chat itself. Reordering the branches would, for example,
// close a chat while a recording is running.
void ChatPane::escape()
{
    if (suggest->isVisible()) {
        suggest->dismiss();
    } else if (!view->selectedIds.isEmpty()) {
        view->clearSelection();
    } else if (VoiceRecorder::get()->isRecording()) {
        stopRecording(false);
    } else if (replying || editing) {
        // Read before clearReply(), so that the choice rests on the state the key press met. Only
        // an edit had replaced the composer's text, so only then is the draft put back.
        const bool wasEditing = editing;
        clearReply();
        if (wasEditing)
            showDraft();
    } else if (Store::isComments(openChatId)) {
        leaveThread();
    } else if (!baseChatId.isEmpty()) {
        open(QString());
        // Sent only when Escape closed the chat itself, not for the smaller steps above.
        emit closedByEsc();
    }
}

void ChatPane::download(const Attachment &attachment) { files::save(attachment); }

// Creates the panel on first use and keeps it, so its signals are connected just once.
void ChatPane::emojiClicked()
{
    if (!emojiPanel) {
        emojiPanel = new EmojiPanel(this);
        connect(emojiPanel, &EmojiPanel::emoji, input, &InputBox::insertStdEmoji);
        connect(emojiPanel, &EmojiPanel::customEmoji, input, &InputBox::insertEmoji);
        connect(emojiPanel, &EmojiPanel::sent, view, &MessageView::scrollToBottom);
    }
    // Lines the panel's right edge up with the button's, 6 px above its top: a right edge at 900
    // and a panel 360 wide give x = 540.
    QPoint anchor = emojiButton->mapToGlobal(QPoint(emojiButton->width(), -6));
    anchor.rx() -= emojiPanel->width();
    emojiPanel->popup(anchor, openChatId);
}
