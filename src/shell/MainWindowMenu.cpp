// The main menu of the side panel's menu button: new group or channel, the
// own story archive, settings, the light/dark switch, sign-out and quit. It
// is built anew for every press, so the theme entry matches the mode.

#include "shell/MainWindow.h"

#include <QAction>
#include <QDialog>
#include <QMenu>
#include <QMessageBox>

#include <memory>

#include "chat/ChatPane.h"
#include "core/Store.h"
#include "look/Icons.h"
#include "look/Theme.h"
#include "manage/NewChatDialog.h"
#include "shell/ChatList.h"
#include "stories/StoryViewer.h"

namespace {

enum class Entry { None, Group, Channel, Archive, Settings, ThemeSwitch, SignOut, Quit };

} // namespace

void MainWindow::showMenu(QPoint at)
{
    Theme *theme = Theme::get();
    const bool dark = theme->dark;
    Entry chosen = Entry::None;
    {
        QMenu menu(this);
        const QColor tint = theme->secondaryText;
        QList<QPair<QAction *, Entry>> entries;
        const auto add = [&](const QString &text, const QString &icon, Entry e) {
            entries.append({menu.addAction(icons::icon(icon, tint, QColor()), text), e});
        };
        add(QStringLiteral("Новая группа"), QStringLiteral("group"), Entry::Group);
        add(QStringLiteral("Новый канал"), QStringLiteral("channel"), Entry::Channel);
        menu.addSeparator();
        add(QStringLiteral("Архив историй"), QStringLiteral("archive"), Entry::Archive);
        add(QStringLiteral("Настройки"), QStringLiteral("settings"), Entry::Settings);
        add(dark ? QStringLiteral("Светлая тема") : QStringLiteral("Тёмная тема"),
            dark ? QStringLiteral("sun") : QStringLiteral("moon"), Entry::ThemeSwitch);
        menu.addSeparator();
        add(QStringLiteral("Выйти из аккаунта"), QStringLiteral("logout"), Entry::SignOut);
        add(QStringLiteral("Закрыть Тарвело"), QStringLiteral("close"), Entry::Quit);
        QAction *picked = menu.exec(at);
        for (const auto &[action, e] : entries) {
            if (action == picked)
                chosen = e;
        }
    }

    switch (chosen) {
    case Entry::None:
        return;
    case Entry::Group:
    case Entry::Channel: {
        NewChatDialog dialog(chosen == Entry::Group ? NewChatDialog::Group : NewChatDialog::Channel, this);
        if (dialog.exec() != QDialog::Accepted)
            return;
        openCreated(dialog.createdId);
        return;
    }
    case Entry::Archive:
        StoryViewer::openOwn(this, QString(), false);
        return;
    case Entry::Settings:
        openSettings();
        return;
    case Entry::ThemeSwitch:
        // Setting a mode also ends a running night schedule.
        theme->setMode(dark ? QStringLiteral("light") : QStringLiteral("dark"));
        return;
    case Entry::SignOut:
        if (QMessageBox::question(this, QStringLiteral("Выйти?"),
                QStringLiteral("Выйти из аккаунта на этом компьютере?"), QMessageBox::Yes | QMessageBox::No,
                QMessageBox::NoButton)
            == QMessageBox::Yes)
            signOut();
        return;
    case Entry::Quit:
        quitForGood();
        return;
    }
}

void MainWindow::openCreated(const QString &chatId)
{
    if (chatId.isEmpty())
        return;
    if (Store::get()->chat(chatId)) {
        openChat(chatId);
        return;
    }
    // The store reloads its list after a creation; the first change that
    // brings the chat opens it and ends the wait.
    auto link = std::make_shared<QMetaObject::Connection>();
    *link = connect(Store::get(), &Store::chatsChanged, this, [this, chatId, link] {
        if (!Store::get()->chat(chatId))
            return;
        QString const id = chatId; // the captures go with the connection
        disconnect(*link);
        openChat(id);
    });
}
