// The GUI test harness checks itself: the isolated world it runs in, the
// client against the in-process test service (signed in, hub live, a pushed
// message reaching the store), answered modal loops (message boxes, menus,
// input and file dialogs, nested ones), caught links, recorded
// notifications and screenshots.
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QVBoxLayout>
#include <QtTest>

#include "core/Hub.h"
#include "core/Session.h"
#include "core/Store.h"
#include "service/TestHub.h"
#include "service/TestService.h"
#include "support/DialogAnswerer.h"
#include "support/GuiFixture.h"
#include "support/LinkCatcher.h"
#include "support/NotifyRecorder.h"
#include "support/ServiceLogin.h"
#include "support/Shot.h"

namespace {

// Drives the test support classes through a client session, blocking Qt dialogs and a painted
// widget, and checks what each one records. One service and one hub serve the whole run:
// initTestCase() sets them up, pushedMessageReachesClient() signs in and talks to them through the
// client's store and hub, and cleanupTestCase() stops the client hub. Each dialog test builds its
// own DialogAnswerer and queues an answer before the call that blocks. It then compares the call's
// result with what seen(), errors() and pending() report.
const QString kMe = QStringLiteral("u-anna");

} // namespace

// Qt Test finds the private slots through the meta-object and runs them in declaration order. A
// slot ending in _data fills the table for the slot of the same name, which then runs once per
// row.
class HarnessTest : public QObject {
    Q_OBJECT

private:
    // A member, so it outlives every test slot; testHub keeps working with it after initTestCase()
    // returns.
    TestService service;
    TestHub *testHub = nullptr;

private slots:
    // A failed check here makes Qt Test skip the test slots, so none of them meets a null testHub.
    void initTestCase()
    {
        QString problem;
        QVERIFY2(service.loadFixtures(QStringLiteral(TARV_SOURCE_DIR "/tests/service/fixtures/default.json"), &problem),
            qPrintable(problem));
        QVERIFY(ServiceLogin::start(service));
        testHub = new TestHub(&service);
    }

    // A failed check returns from its slot at once, so the hub test may end before its own stop().
    // This call covers that case; after a full run it is a second stop().
    void cleanupTestCase() { Hub::get()->stop(); }

    // ------------------------------------------------------------ the world

    void isolatedWorld()
    {
        const QString root = GuiFixture::root();
        // Every path starts with an empty string, so an empty root would let all the prefix checks
        // below pass.
        QVERIFY(!root.isEmpty());
        const QString home = QDir::homePath();
        QVERIFY2(home.startsWith(root), qPrintable(home));
        // On Linux the data, config and cache folders follow their own XDG variables before the
        // home folder, so a home inside the root does not prove these are inside it too.
        for (auto location : {QStandardPaths::AppDataLocation, QStandardPaths::AppConfigLocation,
                 QStandardPaths::CacheLocation, QStandardPaths::GenericConfigLocation}) {
            const QString path = QStandardPaths::writableLocation(location);
            QVERIFY2(path.startsWith(root), qPrintable(path));
        }
        QVERIFY(qgetenv("USERNAME").startsWith("tarv-test-"));
        // Offscreen unless the test asked for a private X server.
        QCOMPARE(QGuiApplication::platformName().toUtf8(), qgetenv("QT_QPA_PLATFORM"));
        // fileDialog() below depends on this: with native dialogs the static QFileDialog functions
        // may show a platform window instead of a Qt widget.
        QVERIFY(QCoreApplication::testAttribute(Qt::AA_DontUseNativeDialogs));
        // Moscow has been UTC+3 all year since 2014.
        const QDateTime noon(QDate(2026, 7, 1), QTime(12, 0), Qt::UTC);
        // 12:00 UTC plus three hours is 15:00, so this fails when the process runs in the
        // machine's own zone, UTC for example.
        QCOMPARE(noon.toLocalTime().time(), QTime(15, 0));
        QCOMPARE(QCoreApplication::organizationName(), QStringLiteral("Tarvelo"));
    }

    // ------------------------------------------------------------ service to store

    // Signed in with tokens of the test service, the store loads the
    // account's chats and messages, the hub goes live and a message pushed as
    // "ReceiveMessage" arrives as the hub's event with its payload intact.
    void pushedMessageReachesClient()
    {
        ServiceLogin::signIn(service, kMe);
        Store *store = Store::get();
        QCOMPARE(store->me(), kMe);

        // The spy is attached before loadChats(), so a signal sent during the call itself is
        // counted as well.
        QSignalSpy chats(store, &Store::chatsChanged);
        store->loadChats();
        // QTRY_VERIFY keeps the event loop running while it polls, which lets the reply arrive.
        // The chat pointer is null until then.
        QTRY_VERIFY(store->chat(QStringLiteral("c-direct")));
        QVERIFY(chats.count() >= 1);
        store->loadMessages(QStringLiteral("c-direct"));
        QTRY_VERIFY(!store->messages(QStringLiteral("c-direct")).isEmpty());
        // Copied as a number before the push, because the count in the chat itself changes with
        // the new message.
        const int unread = store->chat(QStringLiteral("c-direct"))->unreadCount;

        Hub *hub = Hub::get();
        hub->start();
        // Both ends must be ready before the push: live is the client's view, the handshake count
        // the service's. Pushing earlier could find no connection to write to.
        QTRY_VERIFY_WITH_TIMEOUT(hub->live, 10000);
        QTRY_COMPARE(testHub->handshakenCount(), 1);

        // These spies start once the hub is live, so anything sent while connecting stays out of
        // the counts below.
        QSignalSpy events(hub, &Hub::event);
        QSignalSpy incoming(store, &Store::incoming);
        // The sender is not the signed-in account and the chat is the one loaded above, so the
        // message counts as unread in a chat the store already knows.
        const QJsonObject message{{"id", "m-harness"}, {"chatId", "c-direct"}, {"senderId", "u-boris"},
            {"senderUsername", "boris"}, {"content", "Проверка связи"}, {"sentAt", "2026-12-11T09:30:00Z"}};
        // The expected 1 matches the single handshaken connection checked above.
        QCOMPARE(testHub->push(QStringLiteral("ReceiveMessage"), QJsonArray{message}, kMe), 1);

        QTRY_COMPARE(events.count(), 1);
        // A spy keeps one argument list per emission: argument 0 is the event name, argument 1 the
        // array that was pushed.
        QCOMPARE(events.at(0).at(0).toString(), QStringLiteral("ReceiveMessage"));
        const QJsonArray args = events.at(0).at(1).toJsonArray();
        QCOMPARE(args.size(), 1);
        const Message got = Message::parse(args.at(0).toObject(), kMe);
        QCOMPARE(got.id, QStringLiteral("m-harness"));
        QCOMPARE(got.chatId, QStringLiteral("c-direct"));
        QCOMPARE(got.content, QStringLiteral("Проверка связи"));

        // The store handles hub events in the same emission, so by now it has changed.
        const QList<Message> &list = store->messages(QStringLiteral("c-direct"));
        // Searches the whole list, so the place where the store inserts the message is not part of
        // this check.
        const bool listed = std::any_of(
            list.begin(), list.end(), [](const Message &m) { return m.id == QLatin1String("m-harness"); });
        QCOMPARE(incoming.count(), 1);
        QVERIFY(listed);
        // Exactly one more than before the push: a count of 2 must now be 3. A message handled
        // twice would fail here.
        QCOMPARE(store->chat(QStringLiteral("c-direct"))->unreadCount, unread + 1);
        hub->stop();
    }

    // ------------------------------------------------------------ modal loops

    void messageBox_data()
    {
        QTest::addColumn<int>("answer");   // the standard button pressed; 0: cancel
        QTest::addColumn<int>("expected"); // what the static function returns
        QTest::newRow("yes") << int(QMessageBox::Yes) << int(QMessageBox::Yes);
        QTest::newRow("no") << int(QMessageBox::No) << int(QMessageBox::No);
        // 0 is no button at all, so this row closes the box. Qt then reports Cancel, the box's
        // escape button.
        QTest::newRow("escape") << 0 << int(QMessageBox::Cancel);
    }

    void messageBox()
    {
        QFETCH(int, answer);
        QFETCH(int, expected);
        // question() blocks in its own event loop, so the answer has to be queued before it is
        // called.
        DialogAnswerer answers;
        if (answer)
            answers.press(QMessageBox::StandardButton(answer));
        else
            answers.cancel();
        const auto got = QMessageBox::question(nullptr, QStringLiteral("Удаление"), QStringLiteral("Удалить чат?"),
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        QCOMPARE(int(got), expected);
        // Nothing left in the queue and one dialog seen: the answer was used on this box and no
        // second one opened.
        QCOMPARE(answers.pending(), 0);
        QCOMPARE(answers.seen().size(), 1);
        const DialogAnswerer::Seen &seen = answers.seen().first();
        QCOMPARE(seen.kind, DialogAnswerer::Kind::MessageBox);
        QCOMPARE(seen.title, QStringLiteral("Удаление"));
        QCOMPARE(seen.text, QStringLiteral("Удалить чат?"));
        QCOMPARE(seen.choices.size(), 3);
        QVERIFY(seen.ok);
    }

    void messageBoxButtonByText()
    {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Выход"), QStringLiteral("Выйти из аккаунта?"));
        QPushButton *leave = box.addButton(QStringLiteral("&Выйти"), QMessageBox::DestructiveRole);
        box.addButton(QStringLiteral("Отмена"), QMessageBox::RejectRole);
        DialogAnswerer answers;
        // Given without the "&" of the button's label, so matching has to ignore the mnemonic
        // mark.
        answers.press(QStringLiteral("Выйти"));
        box.exec();
        // The pointer is compared because the value exec() returns for custom buttons is opaque.
        QCOMPARE(box.clickedButton(), leave);
        QStringList choices = answers.seen().first().choices;
        // Button order depends on the platform's style, so the texts are sorted before comparing.
        // The recorded texts carry no "&" either.
        choices.sort();
        QCOMPARE(choices, (QStringList{QStringLiteral("Выйти"), QStringLiteral("Отмена")}));
    }

    // An answer that does not fit closes the dialog and is reported, so a
    // wrong expectation fails fast instead of hanging the test.
    void misfitIsReportedNotHung()
    {
        // One answerer goes through all four misfits, so its error count climbs from 1 to 4 and
        // each step must add exactly one.
        DialogAnswerer answers;
        answers.press(QStringLiteral("Нет такой"));
        QMessageBox::information(nullptr, QStringLiteral("Сведения"), QStringLiteral("Готово"));
        QCOMPARE(answers.errors().size(), 1);
        QVERIFY(answers.errors().first().contains(QStringLiteral("Нет такой")));

        // A menu answer meets an input dialog here. The dialog is closed without being accepted,
        // so getText() returns an empty string.
        answers.trigger(QStringLiteral("Сохранить"));
        QVERIFY(QInputDialog::getText(nullptr, QStringLiteral("Имя"), QStringLiteral("Имя:")).isEmpty());
        QCOMPARE(answers.errors().size(), 2);

        QMenu menu;
        menu.addAction(QStringLiteral("Копировать"));
        answers.trigger(QStringLiteral("Вставить"));
        // exec() returns null when a menu closes without a choice.
        QVERIFY(!menu.exec(QPoint(10, 10)));
        QCOMPARE(answers.errors().size(), 3);

        // No answer is queued for the next box. With this switch on, it is closed and reported
        // under its title.
        answers.setCloseUnexpected(true);
        QMessageBox::warning(nullptr, QStringLiteral("Ошибка"), QStringLiteral("Нет связи"));
        QCOMPARE(answers.errors().size(), 4);
        QVERIFY(answers.errors().last().contains(QStringLiteral("Ошибка")));
    }

    void menu_data()
    {
        // One entry per menu level, outermost first.
        QTest::addColumn<QStringList>("path");
        QTest::addColumn<QString>("expected"); // the action exec() returns; empty: none
        QTest::newRow("top") << QStringList{"Ответить"} << "Ответить";
        // The path uses the visible label, while the expected text is the action's raw one, with
        // its mnemonic mark, tab and shortcut.
        QTest::newRow("shortcut text") << QStringList{"Копировать"} << "&Копировать\tCtrl+C";
        QTest::newRow("submenu") << QStringList{"Переслать", "Избранное"} << "Избранное";
        QTest::newRow("deeper") << QStringList{"Переслать", "Ещё", "Борис"} << "Борис";
        // The action is in the menu but cannot be chosen, so it ends as a misfit like a missing
        // one.
        QTest::newRow("disabled") << QStringList{"Удалить"} << "";
        // The first entry exists but opens no submenu, so there is nowhere to look for the second.
        QTest::newRow("not a submenu") << QStringList{"Ответить", "Всем"} << "";
    }

    void menu()
    {
        QFETCH(QStringList, path);
        QFETCH(QString, expected);
        QMenu menu;
        menu.addAction(QStringLiteral("Ответить"));
        menu.addAction(QStringLiteral("&Копировать\tCtrl+C"));
        menu.addSeparator();
        QMenu *forward = menu.addMenu(QStringLiteral("Переслать"));
        forward->addAction(QStringLiteral("Избранное"));
        forward->addMenu(QStringLiteral("Ещё"))->addAction(QStringLiteral("Борис"));
        menu.addAction(QStringLiteral("Удалить"))->setEnabled(false);
        QStringList triggered;
        // The top menu also emits triggered for actions of its submenus, so one connection covers
        // every row.
        connect(&menu, &QMenu::triggered, this, [&](QAction *a) { triggered << a->text(); });

        DialogAnswerer answers;
        answers.trigger(path);
        QAction *got = menu.exec(QPoint(20, 20));
        QCOMPARE(got ? got->text() : QString(), expected);
        // Exactly one emission for a fitting path and none for a misfit; an action triggered twice
        // would give a longer list.
        QCOMPARE(triggered, expected.isEmpty() ? QStringList() : QStringList{expected});
        // A row without an expected action must leave an error, and a row with one must leave
        // none.
        QCOMPARE(answers.errors().isEmpty(), !expected.isEmpty());
        QCOMPARE(answers.pending(), 0);
        // Submenus are popups of their own; this checks that none stayed open behind the closed
        // menu.
        QVERIFY(!QApplication::activePopupWidget());
    }

    void inputDialog()
    {
        DialogAnswerer answers;
        bool ok = false;
        answers.type(QStringLiteral("Новая папка"));
        QCOMPARE(QInputDialog::getText(
                     nullptr, QStringLiteral("Папка"), QStringLiteral("Название:"), QLineEdit::Normal, QString(), &ok),
            QStringLiteral("Новая папка"));
        QVERIFY(ok);
        QCOMPARE(answers.seen().last().text, QStringLiteral("Название:"));

        answers.pick(QStringLiteral("Второй"));
        const QStringList items{QStringLiteral("Первый"), QStringLiteral("Второй"), QStringLiteral("Третий")};
        // Not editable, so the value must come from the list. Index 0 is preselected, and getting
        // the second item shows that the pick took effect.
        QCOMPARE(QInputDialog::getItem(nullptr, QString(), QStringLiteral("Выбор"), items, 0, false, &ok),
            QStringLiteral("Второй"));
        QVERIFY(ok);
        QCOMPARE(answers.seen().last().choices, items);

        // Typed as text and returned as a number: 42 lies within 0 to 100 and differs from the
        // starting value 1.
        answers.type(QStringLiteral("42"));
        QCOMPARE(QInputDialog::getInt(nullptr, QString(), QStringLiteral("Число"), 1, 0, 100, 1, &ok), 42);
        QVERIFY(ok);

        answers.cancel();
        // ok is still true from the call before, so false afterwards shows that the cancel was
        // reported.
        QInputDialog::getText(nullptr, QString(), QStringLiteral("Имя"), QLineEdit::Normal, QStringLiteral("x"), &ok);
        QVERIFY(!ok);
        QVERIFY(answers.errors().isEmpty());
    }

    void fileDialog()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The open dialogs accept existing files, so empty ones are made first; each is closed
        // when f leaves the scope.
        for (const char *name : {"a.jpg", "b.mp4"}) {
            QFile f(dir.filePath(QString::fromLatin1(name)));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        const QString a = dir.filePath(QStringLiteral("a.jpg"));
        const QString b = dir.filePath(QStringLiteral("b.mp4"));

        DialogAnswerer answers;
        answers.type(a);
        QCOMPARE(QFileDialog::getOpenFileName(nullptr, QStringLiteral("Фото")), a);

        answers.pickFiles({a, b});
        QCOMPARE(QFileDialog::getOpenFileNames(nullptr, QStringLiteral("Файлы")), (QStringList{a, b}));

        // This file does not exist yet, so no overwrite question opens, which would need an answer
        // of its own.
        const QString saved = dir.filePath(QStringLiteral("новый.txt"));
        answers.type(saved);
        QCOMPARE(QFileDialog::getSaveFileName(nullptr, QStringLiteral("Сохранить")), saved);

        answers.cancel();
        QVERIFY(QFileDialog::getOpenFileName(nullptr, QStringLiteral("Фото")).isEmpty());
        // Checked before the misfit below, so the single error counted there belongs to it alone.
        QVERIFY(answers.errors().isEmpty());

        // A file that is not there is refused before the dialog would warn.
        answers.type(dir.filePath(QStringLiteral("нет.jpg")));
        QVERIFY(QFileDialog::getOpenFileName(nullptr, QStringLiteral("Фото")).isEmpty());
        QCOMPARE(answers.errors().size(), 1);
    }

    // A dialog whose button opens another modal loop: the answers are
    // applied in order, the inner one while the outer dialog waits.
    void nestedDialogs()
    {
        QDialog outer;
        outer.setWindowTitle(QStringLiteral("Переименовать"));
        auto *layout = new QVBoxLayout(&outer);
        auto *title = new QLabel(&outer);
        auto *ask = new QPushButton(QStringLiteral("Назвать…"), &outer);
        auto *done = new QPushButton(QStringLiteral("Готово"), &outer);
        layout->addWidget(title);
        layout->addWidget(ask);
        layout->addWidget(done);
        // The click handler blocks in getText(), so the second answer is used while the first
        // button's click is still being handled.
        connect(ask, &QPushButton::clicked, &outer,
            [&] { title->setText(QInputDialog::getText(&outer, QString(), QStringLiteral("Новое имя"))); });
        connect(done, &QPushButton::clicked, &outer, &QDialog::accept);

        DialogAnswerer answers;
        // The first press opens the input dialog, the typed name closes it and fills the label,
        // and the last press accepts the outer dialog.
        answers.press(QStringLiteral("Назвать…")).type(QStringLiteral("Дача")).press(QStringLiteral("Готово"));
        QCOMPARE(outer.exec(), int(QDialog::Accepted));
        QCOMPARE(title->text(), QStringLiteral("Дача"));
        // One record per answer, not per dialog: two dialogs give three, with the input dialog in
        // the middle.
        QCOMPARE(answers.seen().size(), 3);
        QCOMPARE(answers.seen().at(1).kind, DialogAnswerer::Kind::InputDialog);
        QVERIFY(answers.errors().isEmpty());
    }

    // ------------------------------------------------------------ links, notifications, pictures

    void links()
    {
        LinkCatcher links;
        QSignalSpy caught(&links, &LinkCatcher::caught);
        QVERIFY(QDesktopServices::openUrl(QUrl(QStringLiteral("https://example.org/path?q=1"))));
        // The space checks that a path survives the trip through a file URL and comes back
        // unescaped.
        QVERIFY(QDesktopServices::openUrl(QUrl::fromLocalFile(QStringLiteral("/tmp/a b.txt"))));
        QCOMPARE(caught.count(), 2);
        QCOMPARE(links.urls.at(0), QUrl(QStringLiteral("https://example.org/path?q=1")));
        QCOMPARE(links.urls.at(1).toLocalFile(), QStringLiteral("/tmp/a b.txt"));
    }

    void notifications()
    {
        QVERIFY(!NotifyPort::instance());
        QWidget window;
        {
            // Recorders nest by scope: the newest one is the active port, and when it is destroyed
            // the previous one takes over again.
            NotifyRecorder outer;
            {
                NotifyRecorder inner;
                QCOMPARE(NotifyPort::instance(), static_cast<NotifyPort *>(&inner));
                NotifyPort::instance()->balloon(
                    QStringLiteral("Борис"), QStringLiteral("Привет"), QIcon(), QStringLiteral("c-direct"));
                NotifyPort::instance()->alert(&window);
                QCOMPARE(inner.balloons.size(), 1);
                QCOMPARE(inner.balloons.first().title, QStringLiteral("Борис"));
                QCOMPARE(inner.balloons.first().target, QStringLiteral("c-direct"));
                QCOMPARE(inner.alerts.size(), 1);
                QCOMPARE(inner.alerts.first().data(), &window);
            }
            QCOMPARE(NotifyPort::instance(), static_cast<NotifyPort *>(&outer));
            // The outer recorder got nothing while the inner one was active, so a notification
            // goes to one port and is not passed on.
            QVERIFY(outer.balloons.isEmpty());
        }
        QVERIFY(!NotifyPort::instance());
    }

    void screenshot()
    {
        QLabel label(QStringLiteral("Снимок проверки"));
        label.setStyleSheet(QStringLiteral("background: white; color: black; padding: 12px; font-size: 20px;"));
        label.adjustSize();
        const QString path = shot(&label, QStringLiteral("harness-label"));
        QVERIFY(!path.isEmpty());
        QVERIFY(path.startsWith(QStringLiteral(TARV_BINARY_DIR "/shots/test_harness/")));
        const QImage image(path);
        // The picture is in device pixels: a label of 200x50 at a ratio of 2 gives 400x100. An
        // image that failed to load has size 0x0 and fails here.
        QCOMPARE(image.size(), label.size() * label.devicePixelRatio());
        // The text left dark pixels on the white ground.
        int dark = 0;
        // Each comparison adds 0 or 1. qGray() runs from 0 for black to 255 for white, so pixels
        // darker than 96 are counted.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                dark += qGray(image.pixel(x, y)) < 96;
        // A blank white picture gives 0; the low bound leaves room for differences between fonts.
        QVERIFY(dark > 20);
        // A null widget yields an empty path instead of a crash.
        QVERIFY(shot(nullptr, QStringLiteral("none")).isEmpty());
    }
};

// The class is defined in a .cpp file, so its moc output has to be included after it.
TARV_GUI_TEST_MAIN(HarnessTest)
#include "test_harness.moc"
