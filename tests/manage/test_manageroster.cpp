// The management dialog's topics, administrators and banned users pages and
// the rights editor, against the local test service: what is listed, what
// each action sends, the service's refusals shown as errors, and store
// changes that arrive while a modal question of a row is open.

#include <QtTest>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QVBoxLayout>
#include <QSignalSpy>

#include <functional>

#include "ManageFixture.h"
#include "look/Theme.h"
#include "support/DialogAnswerer.h"
#include "support/GuiFixture.h"
#include "support/Shot.h"
#include "support/ThemeRows.h"

using namespace manage_test;

namespace {

const QString kStudio = QStringLiteral("g-studio");
const QString kNoRights = QStringLiteral("Недостаточно прав");

// Sets a member's role in the service's chat (the store keeps what it loaded).
void setRole(TestService &service, const QString &chatId, const QString &userId, const QString &role)
{
    QJsonArray chats = service.data().value(QStringLiteral("chats")).toArray();
    for (qsizetype i = 0; i < chats.size(); ++i) {
        QJsonObject chat = chats.at(i).toObject();
        if (chat.value("id").toString() != chatId)
            continue;
        QJsonArray members = chat.value("members").toArray();
        for (qsizetype j = 0; j < members.size(); ++j) {
            QJsonObject m = members.at(j).toObject();
            if (m.value("id").toString() == userId) {
                m.insert("role", role);
                members.replace(j, m);
            }
        }
        chat.insert("members", members);
        chats.replace(i, chat);
    }
    service.data().insert(QStringLiteral("chats"), chats);
}

// The rows of a list page: each row's labels, joined with " | ", skipping
// rows already taken out (hidden, waiting for deletion).
QStringList rowTexts(QVBoxLayout *list)
{
    QStringList out;
    for (int i = 0; list && i < list->count(); ++i) {
        QWidget *row = list->itemAt(i)->widget();
        if (!row || row->isHidden())
            continue;
        if (auto *line = qobject_cast<QLabel *>(row)) {
            out.append(line->text());
            continue;
        }
        QStringList parts;
        for (QLabel *l : row->findChildren<QLabel *>()) {
            if (!l->text().isEmpty())
                parts.append(l->text());
        }
        out.append(parts.join(QStringLiteral(" | ")));
    }
    return out;
}

// The button with this text in the row whose labels include `who`.
QPushButton *rowButton(QVBoxLayout *list, const QString &who, const QString &text)
{
    for (int i = 0; list && i < list->count(); ++i) {
        QWidget *row = list->itemAt(i)->widget();
        if (!row || row->isHidden())
            continue;
        bool mine = false;
        for (QLabel *l : row->findChildren<QLabel *>())
            mine = mine || l->text().contains(who);
        if (mine)
            return control<QPushButton>(row, text);
    }
    return nullptr;
}

// Queues answers: "!" cancels, "Yes" presses Yes, anything else is typed.
void queue(DialogAnswerer &answer, const QStringList &answers)
{
    for (const QString &a : answers) {
        if (a == QLatin1String("!"))
            answer.cancel();
        else if (a == QLatin1String("Yes"))
            answer.press(QMessageBox::Yes);
        else
            answer.type(a);
    }
}

QStringList paths(const TestService &service)
{
    QStringList out;
    for (const TestService::Request &r : service.log())
        out.append(QString::fromLatin1(r.method + ' ' + r.path));
    return out;
}

// The rights editor's boxes: which are ticked and which enabled, as bits.
constexpr int kBits[] = {1, 2, 4, 16, 32, 64, 128};

QPair<int, int> boxBits(QWidget *editor)
{
    const QList<QCheckBox *> boxes = editor->findChildren<QCheckBox *>();
    int ticked = 0, enabled = 0;
    for (int i = 0; i < boxes.size() && i < 7; ++i) {
        ticked |= boxes.at(i)->isChecked() ? kBits[i] : 0;
        enabled |= boxes.at(i)->isEnabled() ? kBits[i] : 0;
    }
    return {ticked, enabled};
}

} // namespace

class ManageRosterTest : public QObject {
    Q_OBJECT
    TestService service;

private slots:
    void initTestCase()
    {
        // The people's order follows the user's language; the tests run
        // under C.UTF-8, where it would be code point order.
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
        QVERIFY(start(service));
    }

    void init()
    {
        QVERIFY(service.loadFixtures(QStringLiteral(TARV_SOURCE_DIR "/tests/manage/manage.json")));
        service.clearFaults();
        service.release();
        QVERIFY(reload());
        Store::get()->topics.remove(kStudio);
        service.clearLog();
    }

    // ---- topics

    // Listed topics in the store's order, "#" standing for a missing icon;
    // the general topic, one that is its own parent and one without a
    // parent get no row.
    void topicRows()
    {
        ManageChatDialog d(nullptr, kStudio);
        QVERIFY(open(d, QStringLiteral("Темы")));
        QTRY_COMPARE(rowTexts(d.topicList), (QStringList{"📷  Съёмки", "#  Разное"}));
        QVERIFY(control(d.topicList->parentWidget(), QStringLiteral("Переименовать")));
    }

    // A change of another group's topics leaves the rows; this group's
    // change rebuilds them.
    void topicsOtherGroup()
    {
        ManageChatDialog d(nullptr, kStudio);
        QTRY_COMPARE(rowTexts(d.topicList).size(), 2);
        QWidget *first = d.topicList->itemAt(0)->widget();
        Store::get()->topics[kStudio].removeLast();
        Store::get()->topics[kStudio].removeLast(); // "Разное" (t-orphan was last)
        emit Store::get()->topicsChanged(QStringLiteral("g-forum"));
        QCOMPARE(d.topicList->itemAt(0)->widget(), first);
        QCOMPARE(rowTexts(d.topicList).size(), 2);
        emit Store::get()->topicsChanged(kStudio);
        QCOMPARE(rowTexts(d.topicList), (QStringList{"📷  Съёмки"}));
    }

    void topicCreate_data()
    {
        QTest::addColumn<QStringList>("answers"); // "!" cancels
        QTest::addColumn<QJsonObject>("sent");    // empty: nothing sent
        QTest::addColumn<QString>("row");
        QTest::newRow("blank name") << QStringList{"   "} << QJsonObject() << "";
        QTest::newRow("name cancelled") << QStringList{"!"} << QJsonObject() << "";
        QTest::newRow("icon cancelled") << QStringList{"  Ночь ", "!"} << QJsonObject{{"name", "Ночь"}, {"icon", ""}}
                                        << "#  Ночь";
        QTest::newRow("with an emoji") << QStringList{"Ночь", " 🌙 "} << QJsonObject{{"name", "Ночь"}, {"icon", "🌙"}}
                                       << "🌙  Ночь";
    }

    void topicCreate()
    {
        QFETCH(QStringList, answers);
        QFETCH(QJsonObject, sent);
        QFETCH(QString, row);
        ManageChatDialog d(nullptr, kStudio);
        QWidget *page = open(d, QStringLiteral("Темы"));
        QTRY_COMPARE(rowTexts(d.topicList).size(), 2);
        DialogAnswerer answer;
        queue(answer, answers);
        control(page, QStringLiteral("Новая тема"))->click();
        QCOMPARE(answer.pending(), 0);
        QVERIFY(answer.errors().isEmpty());
        QCOMPARE(answer.seen().first().title, QStringLiteral("Новая тема"));
        QCOMPARE(answer.seen().first().text, QStringLiteral("Название:"));
        if (sent.isEmpty()) {
            ServiceLogin::settle();
            QVERIFY(service.requests("POST", QStringLiteral("/api/chats/**")).isEmpty());
            QCOMPARE(answer.seen().size(), 1);
            return;
        }
        QCOMPARE(answer.seen().at(1).text, QStringLiteral("Значок — смайлик (можно пропустить):"));
        QTRY_COMPARE(d.status->text(), QStringLiteral("Тема создана"));
        QCOMPARE(bodies(service, "POST", QStringLiteral("/api/chats/g-studio/topics")), QList<QJsonObject>{sent});
        QTRY_COMPARE(rowTexts(d.topicList), (QStringList{"📷  Съёмки", "#  Разное", row}));
    }

    // Renaming to the same name still sends; deleting asks first, with the
    // name as plain text, and "No" sends nothing. Each reply reloads.
    void topicRenameDelete()
    {
        ManageChatDialog d(nullptr, kStudio);
        QTRY_COMPARE(rowTexts(d.topicList).size(), 2);
        service.clearLog();
        DialogAnswerer answer;
        answer.type(QStringLiteral("Съёмки"));
        rowButton(d.topicList, QStringLiteral("Съёмки"), QStringLiteral("Переименовать"))->click();
        QTRY_COMPARE(service.requests("GET", QStringLiteral("/api/chats/g-studio/topics")).size(), 1);
        QCOMPARE(answer.seen().first().title, QStringLiteral("Тема"));
        QCOMPARE(bodies(service, "PATCH", QStringLiteral("/api/chats/g-studio/topics/t-shoots")),
            (QList<QJsonObject>{{{"name", "Съёмки"}}}));

        answer.press(QMessageBox::No);
        rowButton(d.topicList, QStringLiteral("Разное"), QStringLiteral("Удалить"))->click();
        QCOMPARE(answer.seen().last().title, QStringLiteral("Удалить тему?"));
        QCOMPARE(answer.seen().last().text, QStringLiteral("Тема «Разное» исчезнет вместе с перепиской."));
        answer.press(QMessageBox::Yes);
        rowButton(d.topicList, QStringLiteral("Разное"), QStringLiteral("Удалить"))->click();
        QTRY_COMPARE(rowTexts(d.topicList), (QStringList{"📷  Съёмки"}));
        ServiceLogin::settle();
        QCOMPARE(service.requests("DELETE", QStringLiteral("/api/chats/**")).size(), 1);
        QCOMPARE(service.requests("DELETE", QStringLiteral("/api/chats/**")).first().path,
            QByteArray("/api/chats/g-studio/topics/t-misc"));
        QVERIFY(answer.errors().isEmpty());
    }

    void topicRefusals_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<bool>("reloads");
        QTest::newRow("create") << "Новая тема" << QStringList{"Ночь", ""} << false;
        QTest::newRow("rename") << "Переименовать" << QStringList{"Кадры"} << true;
        QTest::newRow("delete") << "Удалить" << QStringList{"Yes"} << true;
    }

    // The service no longer takes the user for the owner: the refusal shows;
    // after a rename or delete the topics are asked for again, after a
    // create they are not.
    void topicRefusals()
    {
        QFETCH(QString, button);
        QFETCH(QStringList, answers);
        QFETCH(bool, reloads);
        ManageChatDialog d(nullptr, kStudio);
        QWidget *page = open(d, QStringLiteral("Темы"));
        QTRY_COMPARE(rowTexts(d.topicList).size(), 2);
        setRole(service, kStudio, kMe, QStringLiteral("Member"));
        ServiceLogin::settle();
        service.clearLog();
        DialogAnswerer answer;
        queue(answer, answers);
        QAbstractButton *b = button == QStringLiteral("Новая тема")
            ? control(page, button)
            : rowButton(d.topicList, QStringLiteral("Съёмки"), button);
        b->click();
        QTRY_COMPARE(d.status->text(), kNoRights);
        ServiceLogin::settle();
        QCOMPARE(service.requests("GET", QStringLiteral("/api/chats/*/topics")).size(), reloads ? 1 : 0);
        QCOMPARE(rowTexts(d.topicList), (QStringList{"📷  Съёмки", "#  Разное"}));
    }

    void topicModalRefill_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("rename") << "Переименовать";
        QTest::newRow("delete") << "Удалить";
    }

    // The topics change while a row's question is open: the rows are
    // rebuilt under it, and its answer still goes out for that topic.
    void topicModalRefill()
    {
        QFETCH(QString, button);
        ManageChatDialog d(nullptr, kStudio);
        QTRY_COMPARE(rowTexts(d.topicList).size(), 2);
        QPointer<QWidget> row = d.topicList->itemAt(0)->widget();
        DialogAnswerer answer;
        QSignalSpy changed(Store::get(), &Store::topicsChanged);
        whenModal([&](QWidget *) {
            Store::get()->loadTopics(kStudio);
            QTRY_COMPARE(changed.size(), 1);
            QTRY_VERIFY(!row); // taken out while the question is up
            if (button == QStringLiteral("Удалить"))
                answer.press(QMessageBox::Yes);
            else
                answer.type(QStringLiteral("Кадры"));
        });
        // A real click: the button's own event handling is on the stack
        // while its row is taken out.
        QTest::mouseClick(rowButton(d.topicList, QStringLiteral("Съёмки"), button), Qt::LeftButton);
        QVERIFY(answer.errors().isEmpty());
        QTRY_COMPARE(rowTexts(d.topicList).size(), button == QStringLiteral("Удалить") ? 1 : 2);
        ServiceLogin::settle();
        const QByteArray method = button == QStringLiteral("Удалить") ? "DELETE" : "PATCH";
        QCOMPARE(service.requests(method, QStringLiteral("/api/chats/g-studio/topics/t-shoots")).size(), 1);
    }

    // ---- administrators

    void adminRows_data()
    {
        QTest::addColumn<QString>("chat");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("group") << kStudio
                               << QStringList{"Алексей Воронцов | создатель", "борис орлов | администратор",
                                      "Яна Котова | администратор"};
        QTest::newRow("channel") << "c-club"
                                 << QStringList{"Алексей Воронцов | владелец", "Анна Смирнова | администратор"};
    }

    // The owner first, the administrators by name under the locale's
    // order ("борис" before "Яна", unlike code points); buttons on
    // administrators' rows only.
    void adminRows()
    {
        QFETCH(QString, chat);
        QFETCH(QStringList, rows);
        ManageChatDialog d(nullptr, chat);
        QVERIFY(open(d, QStringLiteral("Администраторы")));
        QCOMPARE(rowTexts(d.adminList), rows);
        QCOMPARE(d.adminList->itemAt(0)->widget()->findChildren<QPushButton *>().size(), 0);
        for (int i = 1; i < rows.size(); ++i) {
            QStringList texts;
            for (QPushButton *b : d.adminList->itemAt(i)->widget()->findChildren<QPushButton *>())
                texts.append(b->text());
            QCOMPARE(texts, (QStringList{"Права", "Снять"}));
        }
    }

    // The picker offers members who are neither owner nor administrator nor
    // bots, by name; of two equal labels the first is appointed. The rows
    // are refilled 800 ms after the success, even with the chat list held.
    void appoint()
    {
        ManageChatDialog d(nullptr, kStudio);
        QWidget *page = open(d, QStringLiteral("Администраторы"));
        ServiceLogin::settle();
        service.clearLog(); // the topics and bans the dialog asked for
        DialogAnswerer answer;
        answer.cancel();
        control(page, QStringLiteral("Назначить администратора"))->click();
        QCOMPARE(answer.seen().first().title, QStringLiteral("Назначить администратора"));
        QCOMPARE(answer.seen().first().text, QStringLiteral("Кого:"));
        QCOMPARE(answer.seen().first().choices,
            (QStringList{"Анна Смирнова  @anna", "Егор Лебедев", "Сергей", "Сергей"}));
        ServiceLogin::settle();
        QVERIFY(service.log().isEmpty());
        QVERIFY(d.status->text().isEmpty());

        service.hold("GET", QStringLiteral("/api/chats"));
        answer.pick(QStringLiteral("Сергей"));
        control(page, QStringLiteral("Назначить администратора"))->click();
        QTRY_COMPARE(d.status->text(), QStringLiteral("Назначен(а)"));
        QCOMPARE(bodies(service, "PUT", QStringLiteral("/api/chats/g-studio/members/*/role")),
            (QList<QJsonObject>{{{"userId", "u-sam1"}, {"role", "Admin"}}}));
        QCOMPARE(service.requests("PUT", QStringLiteral("/api/chats/**")).first().path,
            QByteArray("/api/chats/g-studio/members/u-sam1/role"));
        QTRY_COMPARE(service.held(), 1); // the reload of done() waits
        // What the held reload would bring, put into the store quietly: only
        // the timed refill can show it.
        for (Chat &c : Store::get()->chats) {
            if (c.id == kStudio)
                c.members[QStringLiteral("u-sam1")].role = QStringLiteral("Admin");
        }
        QCOMPARE(rowTexts(d.adminList).size(), 3);
        QElapsedTimer clock;
        clock.start();
        QTRY_COMPARE(rowTexts(d.adminList).size(), 4);
        QVERIFY2(clock.elapsed() > 500, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(rowTexts(d.adminList).contains(QStringLiteral("Сергей | администратор")));
        service.clearFaults();
        service.release();
    }

    void noOneToAppoint()
    {
        ManageChatDialog d(nullptr, QStringLiteral("g-full"));
        DialogAnswerer answer;
        answer.setCloseUnexpected(true);
        control(open(d, QStringLiteral("Администраторы")), QStringLiteral("Назначить администратора"))->click();
        QCOMPARE(d.status->text(), QStringLiteral("Некого назначать — все участники уже администраторы"));
        QVERIFY(answer.seen().isEmpty());
    }

    // "Снять" sends at once, without a question; the row goes with the
    // reload.
    void removeAdmin()
    {
        ManageChatDialog d(nullptr, kStudio);
        open(d, QStringLiteral("Администраторы"));
        DialogAnswerer answer;
        answer.setCloseUnexpected(true);
        rowButton(d.adminList, QStringLiteral("Яна"), QStringLiteral("Снять"))->click();
        QTRY_COMPARE(d.status->text(), QStringLiteral("Снят(а) с администраторов"));
        QVERIFY(answer.seen().isEmpty());
        QCOMPARE(bodies(service, "PUT", QStringLiteral("/api/chats/g-studio/members/u-yana/role")),
            (QList<QJsonObject>{{{"userId", "u-yana"}, {"role", "Member"}}}));
        QTRY_COMPARE(rowTexts(d.adminList),
            (QStringList{"Алексей Воронцов | создатель", "борис орлов | администратор"}));
    }

    void appointRefused_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("button");
        QTest::newRow("appoint") << "" << "Назначить администратора";
        QTest::newRow("remove") << "Яна" << "Снять";
    }

    void appointRefused()
    {
        QFETCH(QString, who);
        QFETCH(QString, button);
        ManageChatDialog d(nullptr, kStudio);
        QWidget *page = open(d, QStringLiteral("Администраторы"));
        setRole(service, kStudio, kMe, QStringLiteral("Member"));
        DialogAnswerer answer;
        answer.pick(QStringLiteral("Егор Лебедев"));
        (who.isEmpty() ? control(page, button) : rowButton(d.adminList, who, button))->click();
        QTRY_COMPARE(d.status->text(), kNoRights);
        ServiceLogin::settle();
        QCOMPARE(rowTexts(d.adminList).size(), 3);
        QCOMPARE(service.requests("GET", QStringLiteral("/api/chats")).size(), 0);
    }

    // ---- the rights editor

    void rights_data()
    {
        QTest::addColumn<QString>("chat");
        QTest::addColumn<QString>("person");
        QTest::addColumn<int>("ticked");
        QTest::addColumn<int>("enabled");
        QTest::addColumn<int>("tick"); // a box to tick before saving; 0: none
        QTest::addColumn<int>("sent");
        QTest::newRow("owner, unchanged") << kStudio << "u-yana" << 3 << 247 << 0 << 3;
        QTest::newRow("owner ticks 128") << kStudio << "u-yana" << 3 << 247 << 128 << 131;
        QTest::newRow("admin with 1 and 64") << "g-adm65" << "u-yana" << 2 << 65 << 1 << 3;
        QTest::newRow("a box not held") << "g-adm65" << "u-yana" << 2 << 65 << 4 << 2;
        QTest::newRow("bit 8 kept") << kStudio << "u-boris" << 2 << 247 << 0 << 10;
    }

    // Boxes ticked by the person's rights, enabled by the user's; a save
    // sends the ticked bits with those that have no box, reloads the chat
    // list and closes.
    void rights()
    {
        QFETCH(QString, chat);
        QFETCH(QString, person);
        QFETCH(int, ticked);
        QFETCH(int, enabled);
        QFETCH(int, tick);
        QFETCH(int, sent);
        const Chat c = *Store::get()->chat(chat);
        const Person p = c.members.value(person);
        QPair<int, int> seen;
        QString title, hintText;
        qsizetype count = 0;
        whenModal([&](QWidget *editor) {
            auto close = qScopeGuard([editor] { QMetaObject::invokeMethod(editor, "reject", Qt::QueuedConnection); });
            seen = boxBits(editor);
            count = editor->findChildren<QCheckBox *>().size();
            title = editor->windowTitle();
            hintText = editor->findChild<QLabel *>(QStringLiteral("muted"))->text();
            const QList<QCheckBox *> boxes = editor->findChildren<QCheckBox *>();
            for (int i = 0; i < boxes.size(); ++i) {
                if (kBits[i] == tick)
                    boxes.at(i)->click(); // as a user would: a disabled box stays
            }
            shot(editor->grab().toImage(), QStringLiteral("rights-") + QTest::currentDataTag());
            control(editor, QStringLiteral("Сохранить"))->click();
            close.dismiss();
        });
        ManageChatDialog::editAdmin(nullptr, c, p);
        QCOMPARE(title, QStringLiteral("Права администратора"));
        QCOMPARE(hintText, QStringLiteral("Что ещё можно этому администратору в «%1»:").arg(c.name));
        QCOMPARE(count, 7);
        QCOMPARE(seen.first, ticked);
        QCOMPARE(seen.second, enabled);
        QCOMPARE(bodies(service, "PUT", QStringLiteral("/api/chats/*/members/*/permissions")),
            (QList<QJsonObject>{{{"adminPermissions", sent}}}));
        QCOMPARE(service.requests("PUT", QStringLiteral("/api/chats/**")).first().path,
            (QStringLiteral("/api/chats/%1/members/%2/permissions").arg(chat, person)).toUtf8());
        QTRY_COMPARE(service.requests("GET", QStringLiteral("/api/chats")).size(), 1);
        ServiceLogin::settle();
        QCOMPARE(Store::get()->chat(chat)->members.value(person).adminPermissions, sent);
    }

    // A refused save keeps the editor open with the error; a reply after
    // "Отмена" changes nothing.
    void rightsRefusedAndCancelled()
    {
        const Chat c = *Store::get()->chat(kStudio);
        setRole(service, kStudio, kMe, QStringLiteral("Member"));
        QString error;
        bool openAfter = false;
        whenModal([&](QWidget *editor) {
            auto close = qScopeGuard([editor] { QMetaObject::invokeMethod(editor, "reject", Qt::QueuedConnection); });
            auto *status = editor->findChild<QLabel *>(QStringLiteral("status"));
            control(editor, QStringLiteral("Сохранить"))->click();
            QTRY_VERIFY(!status->text().isEmpty());
            error = status->text();
            openAfter = editor->isVisible();
            // Now held: "Отмена" closes the editor before the answer comes.
            service.hold("PUT", QStringLiteral("/api/chats/**"), 1);
            control(editor, QStringLiteral("Сохранить"))->click();
            QTRY_COMPARE(service.held(), 1);
            close.dismiss();
            control(editor, QStringLiteral("Отмена"))->click();
        });
        ManageChatDialog::editAdmin(nullptr, c, c.members.value(QStringLiteral("u-yana")));
        QCOMPARE(error, kNoRights);
        QVERIFY(openAfter);
        setRole(service, kStudio, kMe, QStringLiteral("Owner"));
        service.release();
        QTRY_COMPARE(service.requests("PUT", QStringLiteral("/api/chats/**")).size(), 2);
        ServiceLogin::settle();
        QVERIFY(service.requests("GET", QStringLiteral("/api/chats")).isEmpty());
    }

    // The chat list changes while a row's rights editor is open: the rows
    // are rebuilt under it and the editor still saves.
    void adminModalRefill()
    {
        ManageChatDialog d(nullptr, kStudio);
        open(d, QStringLiteral("Администраторы"));
        QPointer<QWidget> row = d.adminList->itemAt(2)->widget();
        QSignalSpy changed(Store::get(), &Store::chatsChanged);
        whenModal([&](QWidget *editor) {
            auto close = qScopeGuard([editor] { QMetaObject::invokeMethod(editor, "reject", Qt::QueuedConnection); });
            Store::get()->loadChats();
            QTRY_VERIFY(changed.size() > 0);
            QTRY_VERIFY(!row);
            control(editor, QStringLiteral("Сохранить"))->click();
            close.dismiss();
        });
        QTest::mouseClick(rowButton(d.adminList, QStringLiteral("Яна"), QStringLiteral("Права")), Qt::LeftButton);
        QCOMPARE(bodies(service, "PUT", QStringLiteral("/api/chats/g-studio/members/u-yana/permissions")),
            (QList<QJsonObject>{{{"adminPermissions", 3}}}));
        QCOMPARE(rowTexts(d.adminList).size(), 3);
    }

    // ---- bans

    // The service's order, the date in local time (Moscow: 22:30 UTC on
    // 9 March is the 10th), nothing after the space for an unreadable time;
    // an unban says so and asks for the list again.
    void bans()
    {
        ManageChatDialog d(nullptr, kStudio);
        QVERIFY(open(d, QStringLiteral("Чёрный список")));
        QTRY_COMPARE(rowTexts(d.banList),
            (QStringList{"Зоя Белова | заблокирован(а) 10.03.2025", "Лев Гаврилов | заблокирован(а) 05.01.2025",
                "заблокирован(а) "}));
        service.clearLog();
        DialogAnswerer answer;
        answer.setCloseUnexpected(true);
        rowButton(d.banList, QStringLiteral("Зоя"), QStringLiteral("Разблокировать"))->click();
        QTRY_COMPARE(d.status->text(), QStringLiteral("Разблокирован(а)"));
        QTRY_COMPARE(rowTexts(d.banList).size(), 2);
        QCOMPARE(paths(service),
            (QStringList{"DELETE /api/chats/g-studio/bans/u-zoya", "GET /api/chats/g-studio/bans"}));
        QVERIFY(answer.seen().isEmpty());
    }

    void banLines_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("line");
        QTest::newRow("none") << 200 << QByteArray("[]") << "Никто не заблокирован.";
        QTest::newRow("an object") << 200 << QByteArray(R"({"user":{"id":"u-lev"}})") << "Никто не заблокирован.";
        QTest::newRow("failed") << 500 << QByteArray(R"({"error":"Список недоступен"})") << "Список недоступен";
    }

    void banLines()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, line);
        service.fail("GET", QStringLiteral("/api/chats/*/bans"), status, body, 1);
        ManageChatDialog d(nullptr, kStudio);
        QTRY_COMPARE(rowTexts(d.banList), QStringList{line});
        QCOMPARE(d.banList->itemAt(0)->widget()->objectName(), QStringLiteral("muted"));
    }

    // A refused unban shows the service's error and keeps the rows.
    void unbanRefused()
    {
        ManageChatDialog d(nullptr, kStudio);
        QTRY_COMPARE(rowTexts(d.banList).size(), 3);
        setRole(service, kStudio, kMe, QStringLiteral("Member"));
        service.clearLog();
        rowButton(d.banList, QStringLiteral("Лев"), QStringLiteral("Разблокировать"))->click();
        QTRY_COMPARE(d.status->text(), kNoRights);
        ServiceLogin::settle();
        QCOMPARE(paths(service), QStringList{"DELETE /api/chats/g-studio/bans/u-lev"});
        QCOMPARE(rowTexts(d.banList).size(), 3);
    }

    // ---- pictures

    void pictures_data() { addThemeRows(); }

    // Rows 5-7 of a forum group's owner: the rows on the raised panel over
    // the page's background.
    void pictures()
    {
        QFETCH(QString, mode);
        Theme::get()->setDark(mode == QLatin1String("dark"));
        QWidget window;
        window.resize(1280, 860);
        ManageChatDialog d(&window, kStudio);
        d.show();
        QTRY_VERIFY(Store::get()->topics.contains(kStudio)); // the reload, not the first fill
        QTRY_COMPARE(rowTexts(d.banList).size(), 3);
        for (int i = 4; i < 7; ++i) {
            d.nav->setCurrentRow(i);
            QVBoxLayout *list = i == 4 ? d.topicList : i == 5 ? d.adminList : d.banList;
            QWidget *row = list->itemAt(0)->widget();
            QTRY_VERIFY(!row->visibleRegion().isEmpty());
            const QImage image = d.grab().toImage();
            shot(image, QStringLiteral("studio-%1-%2").arg(QString::number(i + 1), mode));
            const QPoint inRow = row->mapTo(&d, QPoint(row->width() / 2, 3));
            QCOMPARE(image.pixelColor(inRow), Theme::get()->panel);
            QCOMPARE(image.pixelColor(d.nav->width() + 8, 8), Theme::get()->background);
        }
    }
};

TARV_GUI_TEST_MAIN(ManageRosterTest)
#include "test_manageroster.moc"
