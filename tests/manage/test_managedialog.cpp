// The management dialog's frame: which rows a user gets, that each row shows
// its own page, the status line's timing, the screenshot hook and the look
// in both themes.

#include <QtTest>

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>

#include "ManageFixture.h"
#include "look/Theme.h"
#include "support/GuiFixture.h"
#include "support/Shot.h"
#include "support/ThemeRows.h"

using namespace manage_test;

namespace {

// The title label of the page at index i of the stack.
QString pageTitle(const ManageChatDialog &d, int i)
{
    auto *area = qobject_cast<QScrollArea *>(d.stack->widget(i));
    QLabel *title = area && area->widget() ? area->widget()->findChild<QLabel *>(QStringLiteral("title")) : nullptr;
    return title ? title->text() : QString();
}

} // namespace

class ManageDialogTest : public QObject {
    Q_OBJECT
    TestService service;

private slots:
    void initTestCase() { QVERIFY(start(service)); }

    void navigation_data()
    {
        QTest::addColumn<QString>("chat");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("title");
        const QString group = QStringLiteral("Управление группой");
        const QStringList none{QStringLiteral("Нет прав")};
        QTest::newRow("owner of a forum group")
            << "g-forum"
            << QStringList{"Сведения", "Тип группы", "Настройки", "Права участников", "Темы", "Администраторы",
                   "Чёрный список"}
            << group;
        QTest::newRow("owner of a group without topics")
            << "g-plain"
            << QStringList{"Сведения", "Тип группы", "Настройки", "Права участников", "Администраторы",
                   "Чёрный список"}
            << group;
        QTest::newRow("owner of a channel")
            << "c-club" << QStringList{"Сведения", "Тип канала", "Настройки", "Администраторы", "Чёрный список"}
            << "Управление каналом";
        QTest::newRow("admin with 64 in a forum") << "g-adm64" << QStringList{"Администраторы"} << group;
        QTest::newRow("admin with 128") << "g-adm128" << QStringList{"Чёрный список"} << group;
        QTest::newRow("admin with 1")
            << "g-adm1" << QStringList{"Сведения", "Тип группы", "Настройки", "Права участников"} << group;
        QTest::newRow("admin with 0") << "g-adm0" << none << group;
        QTest::newRow("admin with 2, 4 and 32") << "g-adm38" << none << group;
        QTest::newRow("role in lower case") << "g-lower" << none << group;
        QTest::newRow("chat unknown to the store") << "g-none" << none << group;
    }

    // The rows follow role and rights; each row has its icon (the fallback
    // none) and shows the page at its own index, whose title names it.
    void navigation()
    {
        QFETCH(QString, chat);
        QFETCH(QStringList, rows);
        QFETCH(QString, title);
        ManageChatDialog d(nullptr, chat);
        QCOMPARE(manage_test::rows(d), rows);
        QCOMPARE(d.windowTitle(), title);
        QCOMPARE(d.stack->count(), rows.size());
        const bool fallback = rows == QStringList{QStringLiteral("Нет прав")};
        for (int i = rows.size() - 1; i >= 0; --i) {
            d.nav->setCurrentRow(i);
            QCOMPARE(d.stack->currentIndex(), i);
            QCOMPARE(d.nav->item(i)->icon().isNull(), fallback);
            const QString expected = fallback ? QStringLiteral("Управление") : rows.at(i);
            QCOMPARE(pageTitle(d, i), expected);
        }
    }

    void doneTiming_data()
    {
        QTest::addColumn<QString>("second"); // a second done() text; empty: a blank-name save
        QTest::addColumn<QStringList>("seen"); // the status at 3.4 s, 4.2 s and 5 s
        QTest::newRow("two texts") << "Тип изменён" << QStringList{"Тип изменён", "Тип изменён", ""};
        QTest::newRow("the same text") << "Сохранено" << QStringList{"", "", ""};
        QTest::newRow("an error after") << ""
                                        << QStringList{"Нужно название", "Нужно название", "Нужно название"};
    }

    // done("Сохранено") at 0 and the second status at 1.5 s: each done()
    // clears only its own text, 3 s after its own call.
    void doneTiming()
    {
        QFETCH(QString, second);
        QFETCH(QStringList, seen);
        ManageChatDialog d(nullptr, QStringLiteral("g-forum"));
        QWidget *info = open(d, QStringLiteral("Сведения"));
        QVERIFY(info);
        service.clearLog();
        d.done(QStringLiteral("Сохранено"));
        QCOMPARE(d.status->text(), QStringLiteral("Сохранено"));
        QTimer::singleShot(1500, Qt::PreciseTimer, &d, [&] {
            if (!second.isEmpty()) {
                d.done(second);
                return;
            }
            d.nameEdit->setText(QStringLiteral("   "));
            control(info, QStringLiteral("Сохранить"))->click();
        });
        QStringList got;
        for (int ms : {3400, 4200, 5000})
            QTimer::singleShot(ms, Qt::PreciseTimer, &d, [&] { got.append(d.status->text()); });
        QTRY_COMPARE_WITH_TIMEOUT(got.size(), 3, 10000);
        QCOMPARE(got, seen);
        // done() reloads the chat list; the blank name sends nothing.
        QVERIFY(!service.requests("GET", QStringLiteral("/api/chats")).isEmpty());
        QVERIFY(service.requests("PUT", QStringLiteral("/api/chats/*")).isEmpty());
    }

    void snapshot_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("shown");
        QTest::newRow("settings") << 2 << 2;
        QTest::newRow("past the last row") << 9 << 0;
    }

    // The hook shows the dialog without modality at the row, saves a picture
    // of the whole dialog after 3 s and deletes it.
    void snapshot()
    {
        QFETCH(int, row);
        QFETCH(int, shown);
        QTemporaryDir dir;
        QWidget window;
        window.resize(1200, 900);
        window.show();
        const QString path = dir.filePath(QStringLiteral("manage.png"));
        ManageChatDialog::snapshot(&window, QStringLiteral("g-forum"), path, row);
        QPointer<ManageChatDialog> d = window.findChild<ManageChatDialog *>();
        QVERIFY(d);
        QVERIFY(d->isVisible());
        QVERIFY(!d->isModal());
        QCOMPARE(d->stack->currentIndex(), shown);
        const QSize size = d->size();
        QCOMPARE(size, QSize(640, 675)); // half the window's width at least 640, three quarters of its height
        QVERIFY(!QFile::exists(path));
        QTRY_VERIFY_WITH_TIMEOUT(d.isNull(), 10000);
        const QImage picture(path);
        QCOMPARE(picture.size(), size);
    }

    void pictures_data() { addThemeRows(); }

    // Rows 1-4 of a forum group's owner and rows 1-3 of a channel's, in the
    // theme's colours: the page on the window background, the navigation on
    // the raised panel.
    void pictures()
    {
        QFETCH(QString, mode);
        Theme::get()->setDark(mode == QLatin1String("dark"));
        const QColor background = Theme::get()->background;
        const QColor panel = Theme::get()->panel;
        for (const auto &[chat, count] : {std::pair{QStringLiteral("g-forum"), 4}, {QStringLiteral("c-club"), 3}}) {
            QWidget window;
            window.resize(1280, 860);
            ManageChatDialog d(&window, chat);
            d.show();
            for (int i = 0; i < count; ++i) {
                d.nav->setCurrentRow(i);
                const QImage image = d.grab().toImage();
                shot(image, QStringLiteral("%1-%2-%3").arg(chat, QString::number(i + 1), mode));
                QCOMPARE(image.pixelColor(d.nav->width() + 8, 8), background);
                QCOMPARE(image.pixelColor(4, image.height() - 4), panel);
            }
        }
    }
};

TARV_GUI_TEST_MAIN(ManageDialogTest)
#include "test_managedialog.moc"
