/*
 * Shows a chat or a person in an InfoPanel set into a modal card, with one sheet per top-level
 * window. showChat and showUser both go through get(), which finds or creates the sheet, then
 * record the request and pass it to the panel. The panel's signals come back through the sheet,
 * which passes them on and closes.
 */
#include "manage/ProfileWindow.h"

#include <QEvent>
#include <QPainterPath>
#include <QRegion>

#include "manage/InfoPanel.h"

namespace {

// Keeps the panel inside the card's rounded corners: the page paints its
// background edge to edge, which would square them off.
class RoundCorners : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize) {
            auto *w = static_cast<QWidget *>(watched);
            QPainterPath path;
            path.addRoundedRect(QRectF(w->rect()), 16, 16);
            // A mask has a fixed shape, so it is rebuilt at every resize. It clips mouse input as
            // well as painting.
            w->setMask(QRegion(path.toFillPolygon().toPolygon()));
        }
        // The event is only observed; the panel must still handle its own resize.
        return false;
    }
};

} // namespace

ProfileWindow::ProfileWindow(QWidget *window)
    : ModalCard(window, 0.34, true)
{
    panel = new InfoPanel(card);
    // The panel's own width limit is for a side column, not for the card.
    panel->setMaximumWidth(QWIDGETSIZE_MAX);
    body->addWidget(panel, 0);
    panel->installEventFilter(new RoundCorners(panel));
    connect(panel, &InfoPanel::closeAsked, this, &QWidget::close);
    // The signal goes out before close(), since closing also disposes of the sheet.
    connect(panel, &InfoPanel::openChat, this, [this](const QString &id) {
        emit openChat(id);
        close();
    });
    connect(panel, &InfoPanel::goToMessage, this, [this](const QString &id, const QString &messageId) {
        emit goToMessage(id, messageId);
        close();
    });
}

ProfileWindow *ProfileWindow::get(QWidget *any)
{
    QWidget *window = any ? any->window() : nullptr;
    if (!window)
        return nullptr;
    // Only direct children are searched, by type, so a sheet belonging to a nested widget is not
    // taken for this window's.
    auto *sheet = window->findChild<ProfileWindow *>(QString(), Qt::FindDirectChildrenOnly);
    if (!sheet) {
        sheet = new ProfileWindow(window);
        sheet->show();
    }
    sheet->raise();
    sheet->setFocus(Qt::OtherFocusReason);
    return sheet;
}

ProfileWindow *ProfileWindow::showChat(QWidget *any, const QString &chatId)
{
    ProfileWindow *sheet = get(any);
    if (sheet) {
        // Setting one id and clearing the other keeps the record of the last request unambiguous
        // when a sheet is reused.
        sheet->chatId = chatId;
        sheet->userId.clear();
        sheet->panel->setChat(chatId);
    }
    return sheet;
}

ProfileWindow *ProfileWindow::showUser(QWidget *any, const QString &userId)
{
    ProfileWindow *sheet = get(any);
    if (sheet) {
        sheet->chatId.clear();
        sheet->userId = userId;
        sheet->panel->setUser(userId);
    }
    return sheet;
}
