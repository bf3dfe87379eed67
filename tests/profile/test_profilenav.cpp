// The profile sheet's controls that replace or close the very page they sit
// on: the header's back and close controls, and a chat-list change or a
// close while the page's menu is open. Run by the sanitizer job too (no GUI
// harness here), where a page deleted under its own handler shows up.
#include <QtTest>

#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

#include "core/Store.h"
#include "look/Theme.h"
#include "manage/InfoPanel.h"
#include "manage/ProfileWindow.h"

namespace {

QJsonObject member(const char *id, const char *name)
{
    return {{QStringLiteral("id"), QString::fromLatin1(id)}, {QStringLiteral("displayName"), QString::fromUtf8(name)}};
}

QWidget *heroOf(InfoPanel *panel)
{
    return panel->body ? panel->body->findChild<QWidget *>(QStringLiteral("hero")) : nullptr;
}

QPushButton *moreOf(InfoPanel *panel)
{
    const auto buttons = panel->body->findChildren<QPushButton *>(QStringLiteral("action"));
    return buttons.isEmpty() ? nullptr : buttons.first();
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
            emit Store::get()->chatsChanged();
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
