// The profile sheet's controls that replace or close the very page they sit
// on: the header's back and close controls, and a chat-list change or a
// close while the page's menu is open. Run by the sanitizer job too (no GUI
// harness here), where a page deleted under its own handler shows up.
#include <QtTest>

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

#include "core/Store.h"
#include "look/Theme.h"
#include "manage/InfoPanel.h"
#include "manage/ProfileWindow.h"

#include "PanelPage.h"

namespace {

QJsonObject member(const char *id, const char *name)
{
    return {{QStringLiteral("id"), QString::fromLatin1(id)}, {QStringLiteral("displayName"), QString::fromUtf8(name)}};
}

QWidget *heroOf(InfoPanel *panel)
{
    return panel->body ? panel->body->findChild<QWidget *>(QStringLiteral("hero")) : nullptr;
}

QPushButton *moreOf(InfoPanel *panel) { return panelpage::action(panel, QStringLiteral("Ещё")); }

// A change to what the group's page shows, as a hub event would make it,
// and the signal that announces it.
void renameMember(const QString &id, const QString &name)
{
    Store::get()->chats.first().members[id].displayName = name;
    emit Store::get()->chatsChanged();
}

// Closes whatever modal box or menu is open, from the event loop.
void closeModalsLater()
{
    QTimer::singleShot(0, [] {
        if (QWidget *menu = QApplication::activePopupWidget())
            menu->close();
        if (QWidget *box = QApplication::activeModalWidget())
            box->close();
    });
}

// Run just before a modal loop starts: from inside it, checks that it is
// open, changes what the page shows, lets the rebuild replace the page and
// closes the box or menu.
void changeTheListDuringTheLoop(QObject *context, const QString &name)
{
    QTimer::singleShot(0, context, [name] {
        QVERIFY(QApplication::activeModalWidget() || QApplication::activePopupWidget());
        renameMember(QStringLiteral("u-b"), name);
        QTimer::singleShot(0, [] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            closeModalsLater();
        });
    });
}

} // namespace

class TestProfileNav : public QObject {
    Q_OBJECT
    std::unique_ptr<QWidget> window;

private slots:
    void initTestCase()
    {
        // Extra data go to a closed loopback port and fail quietly.
        qputenv("TARV_API_BASE", "http://127.0.0.1:9");
        Theme::get();
        Store *store = Store::get();
        store->chats = {
            Chat::parse(QJsonObject{{QStringLiteral("id"), QStringLiteral("g-team")},
                            {QStringLiteral("type"), QStringLiteral("Group")},
                            {QStringLiteral("name"), QStringLiteral("Команда")}, {QStringLiteral("memberCount"), 2},
                            {QStringLiteral("members"), QJsonArray{member("u-a", "Анна"), member("u-b", "Борис")}}},
                QStringLiteral("u-a")),
        };
    }

    void init()
    {
        window = std::make_unique<QWidget>();
        window->resize(900, 700);
        window->show();
    }

    void cleanup() { window.reset(); }

    void backAndCloseReplaceTheirOwnPage()
    {
        QPointer<ProfileWindow> sheet = ProfileWindow::showChat(window.get(), QStringLiteral("g-team"));
        InfoPanel *panel = sheet->panel;
        panel->openUser(QStringLiteral("u-b"));
        QPointer<QWidget> hero = heroOf(panel);
        QVERIFY(hero);
        QTest::mouseClick(hero, Qt::LeftButton, {}, QPoint(29, 29));
        QCOMPARE(panel->chatId, QStringLiteral("g-team"));
        QVERIFY(panel->backStack.isEmpty());
        QTRY_VERIFY(!hero);

        // Back again: nothing left, the header has no back control.
        hero = heroOf(panel);
        QTest::mouseClick(hero, Qt::LeftButton, {}, QPoint(29, 29));
        QVERIFY(hero);
        QCOMPARE(heroOf(panel), hero.data());

        QTest::mouseClick(hero, Qt::LeftButton, {}, QPoint(hero->width() - 29, 29));
        QTRY_VERIFY(!sheet);
    }

    void aChatListChangeWhileTheMenuIsOpen()
    {
        QPointer<ProfileWindow> sheet = ProfileWindow::showUser(window.get(), QStringLiteral("u-b"));
        InfoPanel *panel = sheet->panel;
        QPointer<QPushButton> more = moreOf(panel);
        QVERIFY(more);
        bool rebuilt = false;
        QTimer::singleShot(0, panel, [&] {
            QVERIFY(qobject_cast<QMenu *>(QApplication::activePopupWidget()));
            renameMember(QStringLiteral("u-b"), QStringLiteral("Борис Н."));
            rebuilt = true;
            QTimer::singleShot(0, [] {
                if (QWidget *menu = QApplication::activePopupWidget())
                    menu->close();
            });
        });
        more->click();
        QVERIFY(rebuilt);
        QTRY_VERIFY(!more);
        QVERIFY(sheet);
        QVERIFY(moreOf(panel));
    }

    // A member row opens its person; the page it sits on goes with the
    // click still on the stack.
    void aMemberRowOpensItsPerson()
    {
        QPointer<ProfileWindow> sheet = ProfileWindow::showChat(window.get(), QStringLiteral("g-team"));
        InfoPanel *panel = sheet->panel;
        QPointer<QFrame> row = panelpage::memberRow(panel, QStringLiteral("u-b"));
        QVERIFY(row);
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(20, 10));
        QCOMPARE(panel->userId, QStringLiteral("u-b"));
        QTRY_VERIFY(!row);
        QVERIFY(moreOf(panel));
    }

    // The leave question and the member menu run a loop in which the list
    // changes and the page under them is rebuilt and deleted.
    void aChatListChangeDuringTheLeaveQuestionAndTheMemberMenu()
    {
        QPointer<ProfileWindow> sheet = ProfileWindow::showChat(window.get(), QStringLiteral("g-team"));
        InfoPanel *panel = sheet->panel;
        QPointer<QPushButton> leave = panelpage::action(panel, QStringLiteral("Покинуть"));
        QVERIFY(leave);
        QPointer<QWidget> page = panel->body;
        changeTheListDuringTheLoop(panel, QStringLiteral("Борис 2"));
        leave->click();
        QTRY_VERIFY(!page);
        QVERIFY(sheet);

        QPointer<QFrame> row = panelpage::memberRow(panel, QStringLiteral("u-b"));
        QVERIFY(row);
        page = panel->body;
        changeTheListDuringTheLoop(panel, QStringLiteral("Борис 3"));
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(20, 10), row->mapToGlobal(QPoint(20, 10)));
        QApplication::sendEvent(row, &menuEvent);
        QTRY_VERIFY(!page);
        QVERIFY(!row);
        QVERIFY(sheet);
        QVERIFY(panelpage::memberRow(panel, QStringLiteral("u-b")));
    }

    void theSheetClosedWhileTheMenuIsOpen()
    {
        QPointer<ProfileWindow> sheet = ProfileWindow::showUser(window.get(), QStringLiteral("u-b"));
        QPushButton *more = moreOf(sheet->panel);
        QVERIFY(more);
        QTimer::singleShot(0, window.get(), [&] {
            sheet->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QTimer::singleShot(0, [] {
                if (QWidget *menu = QApplication::activePopupWidget())
                    menu->close();
            });
        });
        more->click();
        QTRY_VERIFY(!sheet);
    }
};

QTEST_MAIN(TestProfileNav)
#include "test_profilenav.moc"
