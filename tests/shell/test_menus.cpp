// Every menu of the program in the theme's colours, light and dark: the
// main menu, the tray menu, the chat list's menu with its folder submenu
// and the search field's own context menu, each grabbed while open; and a
// menu that is open while the theme changes takes the new colours.

#include "core/Hub.h"
#include "core/Session.h"
#include "core/Store.h"
#include "look/Menus.h"
#include "look/Theme.h"
#include "service/TestHub.h"
#include "service/TestService.h"
#include "shell/ChatList.h"
#include "shell/MainWindow.h"
#include "support/GuiFixture.h"
#include "support/ServiceLogin.h"
#include "support/Shot.h"
#include "support/ThemeRows.h"

#include <QContextMenuEvent>
#include <QJsonArray>
#include <QLineEdit>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

const QString kMe = QStringLiteral("u-me");

// The colour of the menu's face, inside its border and above its first entry.
QColor face(QMenu *menu)
{
    const QImage picture = menu->grab().toImage();
    return picture.pixelColor(picture.width() / 2, 3);
}

bool near(const QColor &a, const QColor &b)
{
    return qAbs(a.red() - b.red()) <= 2 && qAbs(a.green() - b.green()) <= 2 && qAbs(a.blue() - b.blue()) <= 2;
}

// What a menu showed while it was open.
struct Seen {
    QColor face;
    QString shot;
    QStringList submenus; // faces of the submenus, as colour names
};

// Runs `open`, which shows a menu and may wait in it; once the menu is on
// screen, notes its face and picture (as `name`) and closes it. The submenus
// are shown one after the other first, so they are polished as a user would
// see them.
Seen whileOpen(const QString &name, const std::function<void()> &open)
{
    Seen seen;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu || !menu->isVisible())
            return;
        poll.stop();
        seen.face = face(menu);
        seen.shot = shot(menu, name);
        for (QAction *a : menu->actions()) {
            if (QMenu *sub = a->menu()) {
                sub->ensurePolished();
                seen.submenus.append(face(sub).name());
            }
        }
        menu->close();
    });
    poll.start();
    open();
    if (!QTest::qWaitFor([&] { return !poll.isActive(); }, 5000))
        seen = {}; // the menu never showed: nothing was seen
    return seen;
}

} // namespace

class TestMenus : public QObject {
    Q_OBJECT

    TestService service;
    std::unique_ptr<TestHub> hub;
    std::unique_ptr<MainWindow> window;

private slots:
    void initTestCase()
    {
        QVERIFY(ServiceLogin::start(service));
        hub = std::make_unique<TestHub>(&service);
        const QJsonObject me{{QStringLiteral("id"), kMe}, {QStringLiteral("displayName"), QStringLiteral("Я")}};
        const QJsonObject anna{
            {QStringLiteral("id"), QStringLiteral("u-anna")}, {QStringLiteral("displayName"), QStringLiteral("Анна")}};
        service.seed(QJsonObject{
            {QStringLiteral("users"), QJsonArray{me, anna}},
            {QStringLiteral("chats"),
                QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("d-anna")},
                    {QStringLiteral("type"), QStringLiteral("Direct")},
                    {QStringLiteral("members"), QJsonArray{me, anna}}, {QStringLiteral("unreadCount"), 2}}}},
            {QStringLiteral("folders"),
                QJsonObject{{kMe,
                    QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("f-1")},
                        {QStringLiteral("name"), QStringLiteral("Работа")},
                        {QStringLiteral("emoji"), QStringLiteral("💼")}, {QStringLiteral("chatIds"), QJsonArray{}}}}}}},
        });
        ServiceLogin::signIn(service, kMe);
        window = std::make_unique<MainWindow>();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QTRY_VERIFY_WITH_TIMEOUT(Store::get()->chat(QStringLiteral("d-anna")), 10000);
        QTRY_VERIFY(!Store::get()->folders.isEmpty());
    }

    void cleanupTestCase()
    {
        window.reset();
        Hub::get()->stop();
        Theme::get()->setMode(QStringLiteral("light"));
    }

    // Each menu wears the theme's panel colour, submenus too, in both modes.
    void menusWearTheTheme_data() { addThemeRows(); }
    void menusWearTheTheme()
    {
        QFETCH(QString, mode);
        Theme *theme = Theme::get();
        theme->setMode(mode);
        const QColor panel = theme->panel;
        const QPoint at = window->mapToGlobal(QPoint(40, 60));

        const Seen main = whileOpen(QStringLiteral("main-menu-") + mode, [&] { window->showMenu(at); });
        QVERIFY2(near(main.face, panel), qPrintable(main.face.name() + QStringLiteral(" vs ") + panel.name()));
        QVERIFY(!main.shot.isEmpty());

        QMenu *trayMenu = window->ensureTray()->contextMenu();
        QVERIFY(trayMenu);
        const Seen tray = whileOpen(QStringLiteral("tray-menu-") + mode, [&] { trayMenu->popup(at); });
        QVERIFY2(near(tray.face, panel), qPrintable(tray.face.name()));

        ChatList *list = window->chatList;
        const QPoint row(list->viewport()->width() / 2, theme->rowHeight / 2);
        const Seen chat = whileOpen(QStringLiteral("chat-menu-") + mode, [&] {
            QContextMenuEvent event(QContextMenuEvent::Mouse, row, list->viewport()->mapToGlobal(row));
            QApplication::sendEvent(list->viewport(), &event);
        });
        QVERIFY2(near(chat.face, panel), qPrintable(chat.face.name()));
        QCOMPARE(chat.submenus.size(), 1); // "В папку"
        QVERIFY2(near(QColor(chat.submenus.first()), panel), qPrintable(chat.submenus.first()));

        // A menu Qt builds itself: the search field's cut/copy/paste.
        const Seen edit = whileOpen(QStringLiteral("search-menu-") + mode, [&] {
            QPoint const inside(window->search->width() / 2, window->search->height() / 2);
            QContextMenuEvent event(QContextMenuEvent::Mouse, inside, window->search->mapToGlobal(inside));
            QApplication::sendEvent(window->search, &event);
        });
        QVERIFY2(near(edit.face, panel), qPrintable(edit.face.name()));
    }

    // The tray menu lives as long as the window: switched while it is open,
    // it takes the other mode's colours at once.
    void openMenuFollowsThemeChange()
    {
        Theme *theme = Theme::get();
        theme->setMode(QStringLiteral("light"));
        QMenu *menu = window->ensureTray()->contextMenu();
        menu->popup(window->mapToGlobal(QPoint(40, 60)));
        QTRY_VERIFY(menu->isVisible());
        QVERIFY(near(face(menu), theme->panel));
        const QColor light = theme->panel;

        theme->setMode(QStringLiteral("dark"));
        QVERIFY(!near(theme->panel, light));
        QCOMPARE(menu->styleSheet(), menus::styleSheet(theme));
        QVERIFY2(near(face(menu), theme->panel), qPrintable(face(menu).name()));
        menu->close();
        theme->setMode(QStringLiteral("light"));
    }
};

TARV_GUI_TEST_MAIN(TestMenus)
#include "test_menus.moc"
