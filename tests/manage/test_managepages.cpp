// The management dialog's pages against the local test service: what each
// control sends, what the status line says, and that the service's refusals
// reach the user as errors.

#include <QtTest>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QImage>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

#include "ManageFixture.h"
#include "support/DialogAnswerer.h"
#include "support/GuiFixture.h"

using namespace manage_test;

namespace {

// The same status text ends the details save, the protected content switch and the auto-delete
// choice, so seeing it does not tell which of them answered. The tests therefore check the request
// bodies as well.
const QString kSaved = QStringLiteral("Сохранено");

// Changes members of the service's chat (the store keeps what it loaded).
void patchChat(TestService &service, const QString &id, const QJsonObject &change)
{
    // Qt's JSON classes are values: this array, and each object taken from it below, is a copy. An
    // edit reaches the service only through the two write-backs, the object into the array and the
    // array into the data. An id that matches no chat changes nothing and raises no error.
    QJsonArray chats = service.data().value(QStringLiteral("chats")).toArray();
    for (qsizetype i = 0; i < chats.size(); ++i) {
        QJsonObject o = chats.at(i).toObject();
        if (o.value(QStringLiteral("id")).toString() != id)
            continue;
        // Members named in the change are overwritten or added, the others stay as they were.
        for (auto it = change.begin(); it != change.end(); ++it)
            o.insert(it.key(), it.value());
        chats.replace(i, o);
    }
    service.data().insert(QStringLiteral("chats"), chats);
}

// The store's own copy of a chat, to start a page from values no fixture has.
Chat &storeChat(const QString &id)
{
    // The reference points into the store's own list, so it must not be kept across a reload of
    // the chats. Values have to be set before the dialog is built, because its controls are filled
    // from them.
    for (Chat &c : Store::get()->chats) {
        if (c.id == id)
            return c;
    }
    // qFatal ends the program, so a mistyped id stops here and the function needs no return value
    // for that case.
    qFatal("no chat %s in the store", qPrintable(id));
}

// Returns the path of the written picture, or an empty string if saving failed, which the caller
// has to check. QImage::save picks the format from the suffix of the name.
QString writePicture(const QTemporaryDir &dir, const QString &name, const QColor &fill)
{
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(fill);
    const QString path = dir.filePath(name);
    return image.save(path) ? path : QString();
}

} // namespace

// One service and one store serve all the tests here, and QtTest runs init() again before every
// data row, so no row sees what an earlier one changed. A typical test builds a dialog on the
// stack, opens a page by its row title, works a control found by its caption, waits for the status
// line and then compares the logged requests with the exact list expected.
class ManagePagesTest : public QObject {
    Q_OBJECT
    TestService service;

private slots:
    // If this fails, QtTest runs none of the tests, so they may take a started service for
    // granted.
    void initTestCase() { QVERIFY(start(service)); }

    // Every test starts from the fixtures, on the service and in the store.
    void init()
    {
        // The order matters. The fixtures and the cleared faults come before reload(), or the
        // store would load the last test's data or meet a fault left armed. The log is cleared
        // last, so that the requests of the reload itself do not count in a test that expects
        // none.
        QVERIFY(service.loadFixtures(QStringLiteral(TARV_SOURCE_DIR "/tests/manage/manage.json")));
        service.clearFaults();
        service.release(); // what a failed test left waiting
        QVERIFY(reload());
        service.clearLog();
    }

    // ---- details

    void detailsSave_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QJsonObject>("sent"); // empty: nothing sent
        QTest::addColumn<QString>("status");
        // Whitespace goes from both ends, the leading newline of the description included. The
        // avatarUrl is sent with every save, here empty because no photo was chosen.
        QTest::newRow("trimmed") << "  Кадр  " << "\n про фото  "
                                 << QJsonObject{{"name", "Кадр"}, {"description", "про фото"}, {"avatarUrl", ""}}
                                 << kSaved;
        // A blank description is a valid value and is sent as an empty string, while the blank
        // name in the next row stops the save before any request.
        QTest::newRow("blank description")
            << "Кадр" << "   " << QJsonObject{{"name", "Кадр"}, {"description", ""}, {"avatarUrl", ""}} << kSaved;
        QTest::newRow("blank name") << "   " << "текст" << QJsonObject() << "Нужно название";
    }

    void detailsSave()
    {
        QFETCH(QString, name);
        QFETCH(QString, description);
        QFETCH(QJsonObject, sent);
        QFETCH(QString, status);
        ManageChatDialog d(nullptr, QStringLiteral("g-forum"));
        QWidget *info = open(d, QStringLiteral("Сведения"));
        // The fields must show the chat's present values first. Otherwise a page that opened empty
        // would go unnoticed once the test has typed over them.
        QCOMPARE(d.nameEdit->text(), QStringLiteral("Фотоклуб"));
        QCOMPARE(d.descriptionEdit->toPlainText(), QStringLiteral("Снимки и встречи"));
        d.nameEdit->setText(name);
        d.descriptionEdit->setPlainText(description);
        control(info, QStringLiteral("Сохранить"))->click();
        QTRY_COMPARE(d.status->text(), status);
        // The status can appear while later traffic is still on its way. Waiting before the count
        // lets a second PUT, or one sent despite a blank name, show up in the comparison.
        ServiceLogin::settle();
        const QList<QJsonObject> puts = bodies(service, "PUT", QStringLiteral("/api/chats/g-forum"));
        QCOMPARE(puts, sent.isEmpty() ? QList<QJsonObject>() : QList<QJsonObject>{sent});
        if (!sent.isEmpty())
            QCOMPARE(Store::get()->chat(QStringLiteral("g-forum"))->name, sent.value("name").toString());
    }

    // The name field takes at most 64 characters.
    void nameLimit()
    {
        ManageChatDialog d(nullptr, QStringLiteral("g-forum"));
        d.nameEdit->clear();
        // Of the 70 typed characters the last six are dropped.
        QTest::keyClicks(d.nameEdit, QString(70, QLatin1Char('x')));
        QCOMPARE(d.nameEdit->text().size(), 64);
    }

    // A cancelled file dialog does nothing; each upload replaces the photo
    // the save sends; a failed one keeps the photo and says so.
    void photoUploads()
    {
        QTemporaryDir dir;
        const QString red = writePicture(dir, QStringLiteral("red.png"), Qt::red);
        const QString blue = writePicture(dir, QStringLiteral("blue.png"), Qt::blue);
        QVERIFY(!red.isEmpty() && !blue.isEmpty());
        ManageChatDialog d(nullptr, QStringLiteral("g-forum"));
        QWidget *info = open(d, QStringLiteral("Сведения"));
        QAbstractButton *change = control(info, QStringLiteral("Сменить снимок"));
        DialogAnswerer answers;

        // The answer has to be queued before the click, since the click is what opens the file
        // dialog. A pending count of 0 afterwards shows that a dialog did appear and used the
        // answer up.
        answers.cancel();
        change->click();
        QCOMPARE(answers.pending(), 0);
        QVERIFY(d.status->text().isEmpty());

        const QString uploaded = QStringLiteral("Снимок загружен — нажмите «Сохранить»");
        for (const QString &file : {red, blue}) {
            // Both rounds end with the same text. Without the clearing, the second wait would
            // succeed at once on the first round's status, and avatarUrl would be compared before
            // the blue picture had arrived.
            d.status->clear();
            answers.type(file);
            change->click();
            QTRY_COMPARE(d.status->text(), uploaded);
            QCOMPARE(d.avatarUrl, service.uploads().last().url);
        }
        QCOMPARE(service.uploads().size(), 2);
        QCOMPARE(service.uploads().first().field, QStringLiteral("file"));
        const QString second = d.avatarUrl;
        // The two uploads must have different addresses, or the later checks could not tell a
        // replaced photo from a kept one.
        QVERIFY(!second.isEmpty() && second != service.uploads().first().url);

        // The fault is armed for one request only. The dialog reports it in the status line with
        // its own words, and the answerer must have seen no error box.
        service.fail("POST", QStringLiteral("/api/files/upload"), 500, QByteArray(), 1);
        answers.type(red);
        change->click();
        QTRY_COMPARE(d.status->text(), QStringLiteral("Снимок не загрузился"));
        QCOMPARE(d.avatarUrl, second);
        QVERIFY(answers.errors().isEmpty());

        control(info, QStringLiteral("Сохранить"))->click();
        QTRY_COMPARE(d.status->text(), kSaved);
        // value(0) gives an empty object when no PUT was logged, so a missing request fails the
        // comparison instead of reading past the end of the list.
        QCOMPARE(bodies(service, "PUT", QStringLiteral("/api/chats/g-forum")).value(0).value("avatarUrl").toString(),
            second);
    }

    void deleteChat_data()
    {
        QTest::addColumn<QString>("chat");
        QTest::addColumn<QString>("button"); // empty: no delete button
        QTest::addColumn<QString>("title");
        QTest::newRow("owner of a group") << "g-forum" << "Удалить группу" << "Удалить группу?";
        QTest::newRow("owner of a channel") << "c-club" << "Удалить канал" << "Удалить канал?";
        // Having the rights is not enough: this chat opens the details page too, but without a way
        // to delete.
        QTest::newRow("admin with every right") << "g-adm255" << "" << "";
    }

    // Only the owner may delete. Cancel keeps everything; Yes asks the store
    // to delete and ends the dialog before the service has answered.
    void deleteChat()
    {
        QFETCH(QString, chat);
        QFETCH(QString, button);
        QFETCH(QString, title);
        ManageChatDialog d(nullptr, chat);
        QWidget *info = open(d, QStringLiteral("Сведения"));
        QVERIFY(info);
        // For the row without a button the group caption is looked up, and the lookup must come
        // back null. The check after next covers the channel caption, which may exist in the
        // channel's dialog alone.
        QAbstractButton *remove = control<QPushButton>(info, button.isEmpty() ? QStringLiteral("Удалить группу") : button);
        QCOMPARE(remove != nullptr, !button.isEmpty());
        QVERIFY(!control(info, QStringLiteral("Удалить канал")) || chat == QLatin1String("c-club"));
        if (!remove)
            return;
        const QString name = Store::get()->chat(chat)->name;
        DialogAnswerer answers;
        answers.press(QMessageBox::Cancel);
        remove->click();
        QCOMPARE(answers.seen().size(), 1);
        QCOMPARE(answers.seen().first().title, title);
        QCOMPARE(answers.seen().first().text,
            QStringLiteral("«%1» исчезнет у всех вместе с перепиской. Вернуть будет нельзя.").arg(name));
        // Rejected is also the value a QDialog holds before it has ended. This shows that Cancel
        // did not accept the dialog, not that the dialog was closed.
        QCOMPARE(d.result(), int(QDialog::Rejected));
        QVERIFY(service.requests("DELETE", QStringLiteral("/api/chats/*")).isEmpty());

        // Held before Yes is pressed, so the DELETE cannot be answered early. That makes the order
        // visible: the dialog is already accepted while the request waits and the chat is still in
        // the store, and the chat goes only after release().
        service.hold("DELETE", QStringLiteral("/api/chats/*"), 1);
        answers.press(QMessageBox::Yes);
        remove->click();
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QTRY_COMPARE(service.held(), 1);
        QVERIFY(Store::get()->chat(chat));
        service.release();
        QTRY_VERIFY(!Store::get()->chat(chat));
        QVERIFY(answers.errors().isEmpty());
    }

    // ---- type and link

    // Building sends no change; each switch sends one PUT with the new
    // state; pressing the checked button sends nothing.
    void typeSwitch()
    {
        ManageChatDialog d(nullptr, QStringLiteral("g-forum"));
        QWidget *type = open(d, QStringLiteral("Тип группы"));
        auto *publicButton = control<QRadioButton>(type, QStringLiteral("Публичная группа"));
        auto *privateButton = control<QRadioButton>(type, QStringLiteral("Закрытая группа"));
        QVERIFY(publicButton && privateButton);
        QVERIFY(publicButton->isChecked());
        ServiceLogin::settle();
        QVERIFY(service.requests("PUT", QStringLiteral("/api/chats/**")).isEmpty());

        // Checking one radio button unchecks the other, so a single switch changes the state of
        // two buttons and must still send one PUT. The second click on the private button changes
        // nothing. The three clicks therefore give exactly two bodies, isPublic false and then
        // true.
        privateButton->click();
        QTRY_COMPARE(d.status->text(), QStringLiteral("Тип изменён"));
        privateButton->click();
        publicButton->click();
        ServiceLogin::settle();
        const QJsonObject base{{"name", "Фотоклуб"}, {"description", "Снимки и встречи"}, {"avatarUrl", ""}};
        // The copies are independent, so setting isPublic in one leaves the other alone. The rest
        // of the body is the chat's unchanged details, because this switch sends them along.
        QJsonObject off = base, on = base;
        off.insert("isPublic", false);
        on.insert("isPublic", true);
        QCOMPARE(bodies(service, "PUT", QStringLiteral("/api/chats/g-forum")), (QList<QJsonObject>{off, on}));
    }

    void wholeChatSwitch_data()
    {
        QTest::addColumn<QString>("chat");
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("key");
        QTest::newRow("type") << "g-forum" << "Тип группы" << "Закрытая группа" << "isPublic";
        QTest::newRow("comments") << "c-club" << "Настройки" << "Комментарии под постами" << "allowComments";
    }

    // A switch that sends the whole chat sends the details just saved in
    // the same dialog, even before the chat list has reloaded.
    void wholeChatSwitch()
    {
        QFETCH(QString, chat);
        QFETCH(QString, row);
        // This local string hides the helper of the same name, which is why the calls below are
        // written with manage_test:: in front.
        QFETCH(QString, control);
        QFETCH(QString, key);
        ManageChatDialog d(nullptr, chat);
        QWidget *info = open(d, QStringLiteral("Сведения"));
        d.nameEdit->setText(QStringLiteral("Новое имя"));
        d.descriptionEdit->setPlainText(QStringLiteral("Новое описание"));
        // Holding the reload that follows the save keeps the old name in the store. If the switch
        // took the details from there, its PUT would put the old name back over the one just
        // saved.
        service.hold("GET", QStringLiteral("/api/chats"), 1);
        manage_test::control(info, QStringLiteral("Сохранить"))->click();
        QTRY_COMPARE(d.status->text(), kSaved);
        QTRY_COMPARE(service.held(), 1); // the store still has the old name
        manage_test::control(open(d, row), control)->click();
        QTRY_COMPARE(service.requests("PUT", QStringLiteral("/api/chats/*")).size(), 2);
        // Index 0 is the save of the details and index 1 the switch. The wait for two requests
        // above makes the access valid.
        const QJsonObject sent = bodies(service, "PUT", QStringLiteral("/api/chats/*")).at(1);
        QCOMPARE(sent.value("name").toString(), QStringLiteral("Новое имя"));
        QCOMPARE(sent.value("description").toString(), QStringLiteral("Новое описание"));
        QVERIFY(sent.contains(key));
        service.release();
        ServiceLogin::settle();
        QCOMPARE(service.chat(chat).value("name").toString(), QStringLiteral("Новое имя"));
    }

    void linkSave_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QString>("status");
        QTest::newRow("trimmed") << "  my_club  " << "my_club" << "Ссылка сохранена";
        QTest::newRow("empty") << "" << "" << "Ссылка сохранена";
        // Only the ends are trimmed, so the inner space stays. The link is still sent, and the
        // refusal shows only after that request.
        QTest::newRow("refused") << "my club" << "my club" << "Ссылка: латиница, цифры и «_», до 32 знаков";
    }

    void linkSave()
    {
        QFETCH(QString, typed);
        QFETCH(QString, sent);
        QFETCH(QString, status);
        ManageChatDialog d(nullptr, QStringLiteral("g-forum"));
        QWidget *type = open(d, QStringLiteral("Тип группы"));
        // The fields are found by their order on the page: 0 is the public link, 1 the invite link
        // used in the tests below. A new line edit placed before them would shift both.
        auto *link = type->findChildren<QLineEdit *>().value(0);
        QCOMPARE(link->text(), QStringLiteral("photoclub"));
        QCOMPARE(link->maxLength(), 32);
        link->setText(typed);
        control(type, QStringLiteral("Сохранить"))->click();
        QTRY_COMPARE(d.status->text(), status);
        QCOMPARE(bodies(service, "PUT", QStringLiteral("/api/chats/g-forum/link")),
            (QList<QJsonObject>{{{"link", sent}}}));
    }

    // The invite link loads at once; copy puts it on the clipboard; reset is
    // a DELETE, then a GET whose link fills the field; its text stays
    // (nothing reloads or clears it).
    void inviteLink()
    {
        ManageChatDialog d(nullptr, QStringLiteral("g-forum"));
        QWidget *type = open(d, QStringLiteral("Тип группы"));
        auto *invite = type->findChildren<QLineEdit *>().value(1);
        QVERIFY(invite && invite->isReadOnly());
        const QString first = service.origin() + QStringLiteral("/+g-forum");
        QTRY_COMPARE(invite->text(), first);

        control(type, QStringLiteral("Скопировать"))->click();
        QCOMPARE(QApplication::clipboard()->text(QClipboard::Clipboard), first);
        QCOMPARE(d.status->text(), QStringLiteral("Скопировано"));

        // Cleared only once the first link has loaded, so the log compared below holds nothing but
        // the calls made by the reset.
        service.clearLog();
        control(type, QStringLiteral("Сбросить"))->click();
        QTRY_VERIFY(invite->text() != first);
        QCOMPARE(invite->text(), service.chat(QStringLiteral("g-forum")).value("inviteLink").toString());
        QCOMPARE(d.status->text(), QStringLiteral("Новая ссылка готова, старая больше не работает"));
        ServiceLogin::settle();
        QStringList calls;
        for (const TestService::Request &r : service.log())
            calls.append(QString::fromLatin1(r.method + ' ' + r.path));
        QCOMPARE(calls, (QStringList{"DELETE /api/chats/g-forum/invite", "GET /api/chats/g-forum/invite"}));
    }

    // Without right 16 there is no invite section and no invite request; a
    // failed load leaves the field empty and says nothing.
    void inviteAccess()
    {
        {
            // The inner block destroys this dialog before the fault is armed, so the single invite
            // request counted later can only come from the second one.
            ManageChatDialog d(nullptr, QStringLiteral("g-adm1"));
            QWidget *type = open(d, QStringLiteral("Тип группы"));
            QVERIFY(type);
            QCOMPARE(type->findChildren<QLineEdit *>().size(), 1);
            QVERIFY(!control(type, QStringLiteral("Сбросить")));
            ServiceLogin::settle();
            QVERIFY(service.requests("GET", QStringLiteral("/api/chats/*/invite")).isEmpty());
        }
        service.fail("GET", QStringLiteral("/api/chats/*/invite"), 500, R"({"error":"Сбой"})", 1);
        ManageChatDialog d(nullptr, QStringLiteral("g-forum"));
        auto *invite = open(d, QStringLiteral("Тип группы"))->findChildren<QLineEdit *>().value(1);
        // An empty field proves nothing until the request has gone out and failed. The test
        // therefore waits for the request, then for its answer, and only then looks at the field.
        QTRY_COMPARE(service.requests("GET", QStringLiteral("/api/chats/*/invite")).size(), 1);
        ServiceLogin::settle();
        QVERIFY(invite->text().isEmpty());
        QCOMPARE(invite->placeholderText(), QStringLiteral("Загружаем…"));
        QVERIFY(d.status->text().isEmpty());
    }

    // ---- settings

    // A group has topics and no comments switch, a channel the reverse.
    void settingsControls()
    {
        ManageChatDialog group(nullptr, QStringLiteral("g-forum"));
        QWidget *g = open(group, QStringLiteral("Настройки"));
        QVERIFY(control(g, QStringLiteral("Темы")));
        QVERIFY(control<QCheckBox>(g, QStringLiteral("Темы"))->isChecked());
        QVERIFY(!control(g, QStringLiteral("Комментарии под постами")));
        ManageChatDialog channel(nullptr, QStringLiteral("c-club"));
        QWidget *c = open(channel, QStringLiteral("Настройки"));
        QVERIFY(!control(c, QStringLiteral("Темы")));
        QVERIFY(control(c, QStringLiteral("Комментарии под постами")));
    }

    void protectedContent()
    {
        ManageChatDialog d(nullptr, QStringLiteral("g-forum"));
        control(open(d, QStringLiteral("Настройки")), QStringLiteral("Запретить копирование и пересылку"))->click();
        QTRY_COMPARE(d.status->text(), kSaved);
        QCOMPARE(bodies(service, "PUT", QStringLiteral("/api/chats/g-forum/protected")),
            (QList<QJsonObject>{{{"enabled", true}}}));
        // The status text may come before the store has caught up, so this check waits as well.
        QTRY_VERIFY(Store::get()->chat(QStringLiteral("g-forum"))->protectedContent);
    }

    // 3600 s is no item: "Выключено" shows and nothing is sent until a
    // pick; picking the current item again sends again.
    void autoDelete()
    {
        ManageChatDialog d(nullptr, QStringLiteral("g-plain"));
        auto *box = open(d, QStringLiteral("Настройки"))->findChild<QComboBox *>();
        QCOMPARE(box->currentText(), QStringLiteral("Выключено"));
        QCOMPARE(box->count(), 4);
        ServiceLogin::settle();
        QVERIFY(service.requests("PUT", QStringLiteral("/api/chats/*/auto-delete")).isEmpty());
        // Setting the index from code does not emit activated(), which QComboBox keeps for a
        // user's choice, so the test emits it. In the second round the index is already 2 and only
        // activated() fires. Two requests in total show that the page reacts to the choice and not
        // also to the index change. Item 2 is a week: 7 * 86400 = 604800 seconds.
        for (int i = 0; i < 2; ++i) {
            box->setCurrentIndex(2);
            emit box->activated(2);
        }
        QTRY_COMPARE(service.requests("PUT", QStringLiteral("/api/chats/*/auto-delete")).size(), 2);
        const QJsonObject week{{"seconds", 604800}};
        QCOMPARE(bodies(service, "PUT", QStringLiteral("/api/chats/g-plain/auto-delete")),
            (QList<QJsonObject>{week, week}));
        QTRY_COMPARE(d.status->text(), kSaved);
    }

    // A refused topics switch goes back without a second request.
    void topicsSwitch()
    {
        ManageChatDialog d(nullptr, QStringLiteral("g-plain"));
        auto *topics = control<QCheckBox>(open(d, QStringLiteral("Настройки")), QStringLiteral("Темы"));
        QVERIFY(!topics->isChecked());
        service.fail("POST", QStringLiteral("/api/chats/*/topics/enabled"), 500, R"({"error":"Сбой тем"})", 1);
        topics->click();
        QTRY_COMPARE(d.status->text(), QStringLiteral("Сбой тем"));
        QVERIFY(!topics->isChecked());
        // Putting the box back changes its state just as a click does. One logged body shows that
        // this reversal was not taken for a new choice and sent as enabled false.
        ServiceLogin::settle();
        QCOMPARE(bodies(service, "POST", QStringLiteral("/api/chats/g-plain/topics/enabled")),
            (QList<QJsonObject>{{{"enabled", true}}}));

        topics->click();
        QTRY_COMPARE(d.status->text(), QStringLiteral("Темы включены"));
        QVERIFY(topics->isChecked());
        QVERIFY(service.chat(QStringLiteral("g-plain")).value("hasTopics").toBool());
    }

    // ---- member permissions

    void memberPermissions_data()
    {
        QTest::addColumn<int>("permissions");
        QTest::addColumn<int>("slow");
        QTest::addColumn<bool>("untick");
        QTest::addColumn<QStringList>("items"); // the slow mode list
        QTest::addColumn<QString>("current");
        QTest::addColumn<int>("sentPermissions");
        QTest::addColumn<int>("sentSlow");
        const QStringList listed{"Выключен", "10 секунд", "30 секунд", "1 минута", "5 минут", "15 минут", "1 час"};
        // Works on a copy of the standard list. An unlisted time goes in by length: 120 s at index
        // 4, between 1 and 5 minutes, 45 s at index 3, between 30 seconds and 1 minute, and 7200 s
        // at index 7, the end.
        auto with = [&](int at, const QString &item) {
            QStringList l = listed;
            l.insert(at, item);
            return l;
        };
        QTest::newRow("all allowed") << 255 << 0 << false << listed << "Выключен" << 255 << 0;
        QTest::newRow("all unticked") << 255 << 300 << true << listed << "5 минут" << 0 << 300;
        QTest::newRow("bits without a row") << 511 << 60 << false << listed << "1 минута" << 511 << 60;
        // 511 sets bits 0 to 8, but the page has boxes for bits 0 to 7 only. Unticking all eight
        // removes 255 and leaves 511 - 255 = 256, which the save must not lose.
        QTest::newRow("without a row, unticked") << 511 << 0 << true << listed << "Выключен" << 256 << 0;
        QTest::newRow("2 minutes") << 3 << 120 << false << with(4, "2 минуты") << "2 минуты" << 3 << 120;
        QTest::newRow("45 seconds") << 255 << 45 << false << with(3, "45 секунд") << "45 секунд" << 255 << 45;
        // The texts follow Russian plural forms: 21 takes the singular, 2 the form for a few, 45
        // the form for many.
        QTest::newRow("21 seconds") << 255 << 21 << false << with(2, "21 секунда") << "21 секунда" << 255 << 21;
        QTest::newRow("2 hours") << 255 << 7200 << false << with(7, "2 часа") << "2 часа" << 255 << 7200;
        // A negative time shows as switched off and is saved as 0, not sent back as it was.
        QTest::newRow("negative") << 255 << -5 << false << listed << "Выключен" << 255 << 0;
    }

    // The boxes show the chat's bits; a save sends the ticked ones with
    // the bits that have no box, and the slow mode, an unlisted one kept as
    // an item of its own.
    void memberPermissions()
    {
        QFETCH(int, permissions);
        QFETCH(int, slow);
        QFETCH(bool, untick);
        QFETCH(QStringList, items);
        QFETCH(QString, current);
        QFETCH(int, sentPermissions);
        QFETCH(int, sentSlow);
        // Only the store's copy is changed, and before the dialog is built. The service keeps its
        // fixture values, so what the page shows can come only from the store.
        storeChat(QStringLiteral("g-plain")).memberPermissions = permissions;
        storeChat(QStringLiteral("g-plain")).slowModeSeconds = slow;
        ManageChatDialog d(nullptr, QStringLiteral("g-plain"));
        QWidget *members = open(d, QStringLiteral("Права участников"));
        const QList<QCheckBox *> boxes = members->findChildren<QCheckBox *>();
        QCOMPARE(boxes.size(), 8);
        for (int i = 0; i < boxes.size(); ++i) {
            // Box i stands for bit 1 << i, so the order of the boxes on the page is part of the
            // check. With 3, the first two are ticked and the other six are not. The state is read
            // before the box is unticked.
            QCOMPARE(boxes.at(i)->isChecked(), (permissions & (1 << i)) != 0);
            if (untick)
                boxes.at(i)->setChecked(false);
        }
        auto *box = members->findChild<QComboBox *>();
        QStringList shown;
        for (int i = 0; i < box->count(); ++i)
            shown.append(box->itemText(i));
        QCOMPARE(shown, items);
        QCOMPARE(box->currentText(), current);
        // Ticks changed in the loop must not send anything by themselves; this page sends only
        // when saved.
        ServiceLogin::settle();
        QVERIFY(service.requests("PUT", QStringLiteral("/api/chats/**")).isEmpty());
        control(members, QStringLiteral("Сохранить"))->click();
        QTRY_COMPARE(d.status->text(), QStringLiteral("Права сохранены"));
        QCOMPARE(bodies(service, "PUT", QStringLiteral("/api/chats/g-plain/member-permissions")),
            (QList<QJsonObject>{{{"memberPermissions", sentPermissions}, {"slowModeSeconds", sentSlow}}}));
    }

    // ---- the service's refusals

    void refusals_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("control"); // empty: the auto-delete choice
        QTest::addColumn<QString>("success");
        QTest::newRow("details") << "Сведения" << "Сохранить" << kSaved;
        QTest::newRow("type") << "Тип группы" << "Закрытая группа" << "Тип изменён";
        QTest::newRow("link") << "Тип группы" << "Сохранить" << "Ссылка сохранена";
        QTest::newRow("invite reset") << "Тип группы" << "Сбросить" << "Новая ссылка готова, старая больше не работает";
        QTest::newRow("protected") << "Настройки" << "Запретить копирование и пересылку" << kSaved;
        QTest::newRow("auto-delete") << "Настройки" << "" << kSaved;
        QTest::newRow("topics") << "Настройки" << "Темы" << "Темы выключены";
        QTest::newRow("member permissions") << "Права участников" << "Сохранить" << "Права сохранены";
    }

    // The store still says owner, the service no longer does: every change
    // is refused and the refusal shows as the service's error.
    void refusals()
    {
        QFETCH(QString, row);
        QFETCH(QString, control);
        QFETCH(QString, success);
        ManageChatDialog d(nullptr, QStringLiteral("g-forum"));
        QWidget *page = open(d, row);
        // The page may still be loading something of its own, such as the invite link. That has to
        // finish before the role changes and the log is cleared, or it would be counted as a
        // second request.
        ServiceLogin::settle();
        const QJsonObject before = service.chat(QStringLiteral("g-forum"));
        // Changes the service alone. The store goes on saying owner, so the controls stay in place
        // and the request is really made. The state to compare with was taken just before.
        patchChat(service, QStringLiteral("g-forum"), {{"myRole", "Member"}});
        service.clearLog();
        if (control.isEmpty()) {
            auto *box = page->findChild<QComboBox *>();
            box->setCurrentIndex(1);
            emit box->activated(1);
        } else {
            manage_test::control(page, control)->click();
        }
        QTRY_COMPARE(d.status->text(), QStringLiteral("Недостаточно прав"));
        ServiceLogin::settle();
        // Exactly one request: a refused change is neither repeated nor followed by a reload of
        // the chat list.
        QCOMPARE(service.log().size(), 1);
        QCOMPARE(service.log().first().path.startsWith("/api/chats/g-forum"), true);
        QVERIFY(d.status->text() != success);
        QJsonObject after = service.chat(QStringLiteral("g-forum"));
        // The role is the one member the test changed itself. With it put back, the whole chat
        // must equal the earlier state, so a refusal that still altered some member would fail
        // here.
        after.insert("myRole", "Owner");
        QCOMPARE(after, before);
    }
};

TARV_GUI_TEST_MAIN(ManagePagesTest)
#include "test_managepages.moc"
