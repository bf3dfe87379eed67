// The privacy page against the local test service: values in any letter
// case, a missing one, the choices of each row, one member per change, a
// change the service refuses, a failed load, and answers that arrive after
// the page was left.

#include <QtTest>

#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QMenu>
#include <QStackedWidget>

#include <algorithm>
#include <memory>

#include "PageTest.h"
#include "settings/SettingsKit.h"
#include "support/DialogAnswerer.h"
#include "support/GuiFixture.h"
#include "support/ThemeRows.h"

using settings::Row;

namespace {

const QString kPrivacy = QStringLiteral("/api/users/me/privacy");

// What the service holds before each test: mixed letter case, one value it
// does not know, and "channelsPolicy" missing.
QJsonObject held()
{
    return QJsonObject{
        {QStringLiteral("phoneVisibility"), QStringLiteral("NOBODY")},
        {QStringLiteral("birthDateVisibility"), QStringLiteral("everyone")},
        {QStringLiteral("lastSeenVisibility"), QStringLiteral("Contacts")},
        {QStringLiteral("messagesPolicy"), QStringLiteral("contacts")},
        {QStringLiteral("groupsPolicy"), QStringLiteral("Friends")},
    };
}

QLabel *status(QWidget *page) { return page->findChild<QLabel *>(QStringLiteral("status")); }

// Records, for every menu shown, its entries and which of them is checked.
class MenuSpy : public QObject {
public:
    struct Shown {
        QStringList entries;
        QStringList checked;
    };
    QList<Shown> menus;

    MenuSpy() { qApp->installEventFilter(this); }
    ~MenuSpy() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        auto *menu = qobject_cast<QMenu *>(o);
        if (menu && e->type() == QEvent::Show) {
            Shown s;
            for (QAction *a : menu->actions()) {
                s.entries.append(a->text());
                if (a->isChecked())
                    s.checked.append(a->text());
            }
            menus.append(s);
        }
        return false;
    }
};

} // namespace

class SettingsPrivacy : public PageTest {
    Q_OBJECT

    QWidget *openPrivacy() { return openPage(3); }

    // Whether the values arrived: the rows are enabled only then.
    static bool loaded(QWidget *page)
    {
        const QList<Row *> rows = page->findChildren<Row *>();
        return !rows.isEmpty() && std::all_of(rows.begin(), rows.end(), [](Row *r) { return r->isEnabled(); });
    }

    // Picks the entry of the row's menu with a click, as the user does.
    void pickIn(Row *row, const QString &label)
    {
        DialogAnswerer answers;
        answers.pick(label);
        QTest::mouseClick(row, Qt::LeftButton);
        QVERIFY2(answers.errors().isEmpty(), qPrintable(answers.errors().join(u'\n')));
        QCOMPARE(answers.pending(), 0);
    }

    QJsonObject lastPut() const
    {
        const QList<TestService::Request> puts = service.requests("PUT", kPrivacy);
        return puts.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(puts.last().body).object();
    }

private slots:
    void initTestCase() { QVERIFY(startService()); }

    void init()
    {
        service.seed(QJsonObject{{QStringLiteral("privacy"), QJsonObject{{me, held()}}}});
        QVERIFY(freshWindow());
    }

    void cleanup() { dropWindow(); }

    // Each row's label and menu follow the lower-cased value; an unknown or
    // missing value reads "Все" and checks nothing; "Писать сообщения" alone
    // offers no "Никто".
    void rowsFromService_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QStringList>("checked");
        const QStringList three{"Все", "Мои контакты", "Никто"};
        QTest::newRow("upper case") << "Номер телефона" << "Никто" << "nobody" << three << QStringList{"Никто"};
        QTest::newRow("lower case") << "День рождения" << "Все" << "everyone" << three << QStringList{"Все"};
        QTest::newRow("capitalised")
            << "Время в сети" << "Мои контакты" << "contacts" << three << QStringList{"Мои контакты"};
        QTest::newRow("two choices") << "Писать сообщения" << "Мои контакты" << "contacts"
                                     << QStringList{"Все", "Мои контакты"} << QStringList{"Мои контакты"};
        QTest::newRow("unknown") << "Добавлять в группы" << "Все" << "friends" << three << QStringList();
        QTest::newRow("missing") << "Добавлять в каналы" << "Все" << "" << three << QStringList();
    }

    void rowsFromService()
    {
        QFETCH(QString, title);
        QFETCH(QString, label);
        QFETCH(QString, choice);
        QFETCH(QStringList, entries);
        QFETCH(QStringList, checked);
        QWidget *page = openPrivacy();
        QTRY_VERIFY(loaded(page));
        QCOMPARE(page->findChildren<Row *>().size(), 6);
        QCOMPARE(service.requests("GET", kPrivacy).size(), 1);
        QCOMPARE(status(page)->text(), QString());
        Row *row = rowTitled(page, title);
        QVERIFY(row);
        QCOMPARE(row->value, label);
        QCOMPARE(row->property("choice").toString(), choice);

        MenuSpy spy;
        DialogAnswerer answers;
        answers.cancel();
        QTest::mouseClick(row, Qt::LeftButton);
        QCOMPARE(answers.pending(), 0);
        QCOMPARE(spy.menus.size(), 1);
        QCOMPARE(spy.menus.first().entries, entries);
        QCOMPARE(spy.menus.first().checked, checked);
        ServiceLogin::settle();
        QVERIFY(service.requests("PUT", kPrivacy).isEmpty()); // closing the menu sends nothing
    }

    // A pick sends exactly the row's member, in lower case, and the status
    // goes "Сохраняем…" then "Сохранено"; the service then holds it.
    void pickSendsOneMember_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("nobody") << "Добавлять в группы" << "Никто" << "groupsPolicy" << "nobody";
        QTest::newRow("from missing") << "Добавлять в каналы" << "Все" << "channelsPolicy" << "everyone";
        QTest::newRow("two choices") << "Писать сообщения" << "Все" << "messagesPolicy" << "everyone";
        QTest::newRow("same again") << "Время в сети" << "Мои контакты" << "lastSeenVisibility" << "contacts";
    }

    void pickSendsOneMember()
    {
        QFETCH(QString, title);
        QFETCH(QString, label);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QWidget *page = openPrivacy();
        QTRY_VERIFY(loaded(page));
        Row *row = rowTitled(page, title);
        pickIn(row, label);
        QCOMPARE(status(page)->text(), QStringLiteral("Сохраняем…"));
        QCOMPARE(row->value, label);
        QCOMPARE(row->property("choice").toString(), value);
        QTRY_COMPARE(status(page)->text(), QStringLiteral("Сохранено"));
        QCOMPARE(service.requests("PUT", kPrivacy).size(), 1);
        QCOMPARE(lastPut(), (QJsonObject{{key, value}}));
        const QJsonObject now = service.data().value(QStringLiteral("privacy")).toObject().value(me).toObject();
        QCOMPARE(now.value(key).toString(), value);
    }

    // A refused change: the row goes back to what the service holds and the
    // status tells why; the next pick starts from there.
    void refusedPickGoesBack()
    {
        QWidget *page = openPrivacy();
        QTRY_VERIFY(loaded(page));
        Row *row = rowTitled(page, QStringLiteral("Время в сети"));
        service.fail("PUT", kPrivacy, 500, R"({"error":"Сервис занят"})", 1);
        pickIn(row, QStringLiteral("Никто"));
        QTRY_COMPARE(status(page)->text(), QStringLiteral("Сервис занят"));
        QCOMPARE(row->value, QStringLiteral("Мои контакты"));
        QCOMPARE(row->property("choice").toString(), QStringLiteral("contacts"));

        pickIn(row, QStringLiteral("Все"));
        QTRY_COMPARE(status(page)->text(), QStringLiteral("Сохранено"));
        QCOMPARE(row->value, QStringLiteral("Все"));
        QCOMPARE(lastPut(), (QJsonObject{{QStringLiteral("lastSeenVisibility"), QStringLiteral("everyone")}}));
    }

    // A failed load leaves every row disabled with "…" and the error shown;
    // a click opens no menu.
    void failedLoad()
    {
        service.fail("GET", kPrivacy, 503, R"({"message":"Профиль недоступен"})", 1);
        QWidget *page = openPrivacy();
        QCOMPARE(status(page)->text(), QStringLiteral("Загружаем…"));
        QTRY_COMPARE(status(page)->text(), QStringLiteral("Профиль недоступен"));
        const QList<Row *> rows = page->findChildren<Row *>();
        QCOMPARE(rows.size(), 6);
        for (Row *r : rows) {
            QVERIFY(!r->isEnabled());
            QCOMPARE(r->value, QStringLiteral("…"));
            QCOMPARE(r->property("choice").toString(), QString());
        }
        MenuSpy spy;
        QTest::mouseClick(rows.first(), Qt::LeftButton);
        QCoreApplication::processEvents();
        QVERIFY(spy.menus.isEmpty());
    }

    // Answers for a page that was left, the load and a save, touch nothing
    // (the sanitizer build sees any access to the deleted rows).
    void answersAfterPop()
    {
        service.hold("GET", kPrivacy, 1);
        QVERIFY(leaveWhileHeld(openPrivacy(), 1));

        QWidget *page = openPrivacy();
        QTRY_VERIFY(loaded(page));
        service.hold("PUT", kPrivacy, 1);
        pickIn(rowTitled(page, QStringLiteral("Номер телефона")), QStringLiteral("Все"));
        QVERIFY(leaveWhileHeld(page, 1));
        QCOMPARE(service.requests("PUT", kPrivacy).size(), 1);
        QCOMPARE(card->stack->count(), 1);
    }

    void picture_data() { addThemeRows(); }

    void picture()
    {
        QFETCH(QString, mode);
        Theme::get()->setMode(mode);
        QWidget *page = openPrivacy();
        QTRY_VERIFY(loaded(page));
        QCOMPARE(status(page)->text(), QString());
        QVERIFY(!savePicture(QStringLiteral("privacy"), mode).isEmpty());
    }
};

TARV_GUI_TEST_MAIN(SettingsPrivacy)
#include "test_settings_privacy.moc"
