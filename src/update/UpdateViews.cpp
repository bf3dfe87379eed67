#include "update/UpdateViews.h"

#include <QMessageBox>
#include <QPointer>

#include "update/Updater.h"

UpdateBar::UpdateBar(QWidget *parent)
    : QWidget(parent)
{
    hide();
}

UpdateWindow::UpdateWindow(QWidget *window)
    : ModalCard(window, 0.5)
{
    hide();
}

UpdateWindow *UpdateWindow::open(QWidget *any)
{
    QWidget *window = any ? any->window() : nullptr;
    if (!window)
        return nullptr;
    // Hidden cards are never closed, so one per window is reused.
    if (auto *card = window->findChild<UpdateWindow *>(QString(), Qt::FindDirectChildrenOnly))
        return card;
    return new UpdateWindow(window);
}

void UpdateWindow::checkNow(QWidget *w)
{
    if (!w)
        return;
    Updater *u = Updater::get();
    const auto newer
        = [u] { return !u->offer.version.isEmpty() && Updater::compare(u->offer.version, Updater::current()) > 0; };
    auto *context = new QObject(w);
    QPointer<QWidget> over(w);
    if (newer() && u->state != Updater::Checking) {
        open(w);
        context->deleteLater();
        return;
    }
    connect(u, &Updater::upToDate, context, [context, over] {
        context->deleteLater();
        if (over)
            QMessageBox::information(over, QStringLiteral("Обновления"),
                QStringLiteral("У вас последняя версия — %1.").arg(Updater::current()), QMessageBox::Ok);
    });
    connect(u, &Updater::changed, context, [context, over, u, newer] {
        if (u->state == Updater::Idle || u->state == Updater::Checking)
            return;
        context->deleteLater();
        if (!over)
            return;
        if (u->state == Updater::Failed && !newer()) {
            QMessageBox box(QMessageBox::Warning, QStringLiteral("Обновления"), u->error, QMessageBox::Ok, over);
            box.setTextFormat(Qt::PlainText);
            box.exec();
        } else {
            open(over);
        }
    });
    u->check(true);
}
