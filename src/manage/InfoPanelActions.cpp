// The user page's "Ещё" menu and its actions: story notifications, block or
// unblock, report. Each of them may run a modal loop, in which the page that
// started it can be rebuilt (any chat-list change does that): so they hold
// copies of what they need and QPointers, never the page's raw pointers.
#include "manage/InfoPanel.h"

#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <array>

#include "core/Api.h"
#include "core/Store.h"
#include "look/Icons.h"
#include "look/Theme.h"

namespace {

struct Reason {
    const char *label;
    const char *value;
};
constexpr std::array<Reason, 6> kReasons{{
    {"Спам", "spam"},
    {"Оскорбления", "abuse"},
    {"Непристойное", "porn"},
    {"Насилие", "violence"},
    {"Мошенничество", "fraud"},
    {"Другое", "other"},
}};

// A failed action of the panel is reported where the window shows problems.
void report(const Reply &r) { emit Store::get()->problem(r.error()); }

// A message box whose text is shown as written (names and server errors are
// other people's text, never markup). It lives on the heap: should the panel
// go while it is open, the box goes with it and the answer is NoButton.
int plainBox(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
    QMessageBox::StandardButtons buttons)
{
    QPointer<QMessageBox> box = new QMessageBox(icon, title, text, buttons, parent);
    box->setTextFormat(Qt::PlainText);
    box->setDefaultButton(QMessageBox::NoButton);
    const int answer = box->exec();
    if (!box)
        return QMessageBox::NoButton;
    delete box.data();
    return answer;
}

} // namespace

bool InfoPanel::confirm(InfoPanel *panel, const QString &title, const QString &text)
{
    QPointer<InfoPanel> alive(panel);
    if (!alive)
        return false;
    const int answer = plainBox(panel, QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No);
    return answer == QMessageBox::Yes && alive;
}

void InfoPanel::moreMenu(QWidget *button, const QString &userRef, QPushButton *blockButton, QPushButton *reportButton)
{
    if (!button)
        return;
    const QString user = userRef; // the caller's copy may go with its page
    const Theme *t = Theme::get();
    QPointer<InfoPanel> self(this);
    QPointer<QPushButton> block(blockButton);
    QPointer<QPushButton> complain(reportButton);
    const QPoint at = button->mapToGlobal(QPoint(0, button->height() + 4));

    // On the heap, like the boxes: the panel may go while the menu is open.
    QPointer<QMenu> menu = new QMenu(this);
    QAction *stories = storiesMuted
        ? menu->addAction(icons::icon(QStringLiteral("unmute"), t->text), QStringLiteral("Уведомлять о новых историях"))
        : menu->addAction(icons::icon(QStringLiteral("mute"), t->text), QStringLiteral("Не уведомлять о новых историях"));
    QAction *blocking = menu->addAction(icons::icon(QStringLiteral("delete"), t->danger),
        blocked ? QStringLiteral("Разблокировать") : QStringLiteral("Заблокировать"));
    QAction *reporting
        = menu->addAction(icons::icon(QStringLiteral("info"), t->danger), QStringLiteral("Пожаловаться"));
    QAction *chosen = menu->exec(at);
    // The menu's loop may have rebuilt the page (its hidden buttons gone)
    // or closed the sheet (the panel gone, the menu with it).
    if (!self || !menu)
        return;
    const int pick = !chosen ? 0 : chosen == stories ? 1 : chosen == blocking ? 2 : chosen == reporting ? 3 : 0;
    delete menu.data();
    if (pick == 1)
        toggleStoryMute(user);
    else if (pick == 2 && block)
        block->click();
    else if (pick == 3 && complain)
        complain->click();
}

void InfoPanel::toggleStoryMute(const QString &user)
{
    const bool muted = !storiesMuted;
    const quint64 generation = Store::get()->generation();
    Api::get()->authorized(QStringLiteral("PUT"), QStringLiteral("/stories/push/mute/%1").arg(Api::seg(user)),
        QJsonObject{{QStringLiteral("muted"), muted}}, guarded(this, [this, muted, user, generation](const Reply &r) {
            if (generation != Store::get()->generation())
                return;
            if (!r.ok())
                return report(r);
            // Only while the same person is shown: the flag belongs to the page.
            if (current().peerId == user)
                storiesMuted = muted;
        }));
}

std::function<void()> InfoPanel::blockAction(const QString &user, const QString &title)
{
    return [self = QPointer<InfoPanel>(this), user, title] {
        if (!self)
            return;
        const bool wasBlocked = self->blocked;
        if (!wasBlocked) {
            const int answer = plainBox(self, QMessageBox::Question, QStringLiteral("Заблокировать?"),
                QStringLiteral("%1 не сможет писать вам и звонить.").arg(title), QMessageBox::Yes | QMessageBox::No);
            if (answer != QMessageBox::Yes || !self)
                return;
        }
        const QString path = QStringLiteral("/users/%1/block").arg(Api::seg(user));
        const quint64 generation = Store::get()->generation();
        const quint64 serial = self->serial();
        Api::get()->authorized(wasBlocked ? QStringLiteral("DELETE") : QStringLiteral("POST"), path,
            guarded(self, [self, wasBlocked, serial, generation](const Reply &r) {
                if (generation != Store::get()->generation())
                    return;
                if (!r.ok())
                    return report(r);
                // Another person shown meanwhile has a flag of their own.
                if (serial != self->serial())
                    return;
                self->blocked = !wasBlocked;
                self->rebuild();
            }));
    };
}

std::function<void()> InfoPanel::reportAction(const QString &user, const QString &chat)
{
    return [self = QPointer<InfoPanel>(this), user, chat] {
        if (!self)
            return;
        QStringList labels;
        for (const Reason &r : kReasons)
            labels.append(QString::fromUtf8(r.label));
        bool ok = false;
        const QString picked = QInputDialog::getItem(
            self, QStringLiteral("Жалоба"), QStringLiteral("Причина:"), labels, 0, false, &ok);
        if (!ok || !self)
            return;
        const qsizetype at = labels.indexOf(picked);
        const QString reason = at >= 0 ? QString::fromUtf8(kReasons.at(size_t(at)).value) : QString();
        const quint64 generation = Store::get()->generation();
        Api::get()->authorized(QStringLiteral("POST"), QStringLiteral("/reports"),
            QJsonObject{
                {QStringLiteral("targetUserId"), user},
                {QStringLiteral("reason"), reason},
                {QStringLiteral("chatId"), chat},
            },
            guarded(self, [self, generation](const Reply &r) {
                if (generation != Store::get()->generation())
                    return;
                plainBox(self, QMessageBox::Information, QStringLiteral("Жалоба"),
                    r.ok() ? QStringLiteral("Жалоба отправлена. Спасибо!") : r.error(), QMessageBox::Ok);
            }));
    };
}
