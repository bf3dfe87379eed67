// The notifications page against the local test service: a fresh settings
// file, what each switch stores and tells the service, and a story switch
// the service refuses, also after the page was left.

#include <QtTest>

#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>

#include <memory>

#include "PageTest.h"
#include "core/Store.h"
#include "look/Prefs.h"
#include "look/Switch.h"
#include "support/GuiFixture.h"
#include "support/ThemeRows.h"

namespace {

const QString kPush = QStringLiteral("/api/stories/push");
const QStringList kKeys{"notify", "notifyMentions", "notifyPreview", "notifyStories", "notifyStoryComments",
    "notifyFlash"};

QList<QJsonObject> pushes(const TestService &service)
{
    QList<QJsonObject> out;
    for (const TestService::Request &r : service.requests("PUT", kPush))
        out.append(QJsonDocument::fromJson(r.body).object());
    return out;
}

QVariant stored(const QString &key) { return QSettings().value(key); }

// One story push refused, answered only on release().
TestService::Fault heldRefusal(int status, const QByteArray &body)
{
    TestService::Fault f;
    f.method = "PUT";
    f.path = kPush;
    f.status = status;
    f.body = body;
    f.hold = true;
    f.times = 1;
    return f;
}

} // namespace

class SettingsNotifications : public PageTest {
    Q_OBJECT

    QWidget *openNotifications() { return openPage(2); }

private slots:
    void initTestCase()
    {
        QVERIFY(startService());
        prefs::setFlag("animations", false);
    }

    void init()
    {
        {
            QSettings file;
            for (const QString &key : kKeys)
                file.remove(key);
        }
        QVERIFY(freshWindow());
    }

    void cleanup() { dropWindow(); }

    // No keys yet: every switch on, the master switch reads true, and the
    // sound hint names no other system.
    void freshFile()
    {
        QVERIFY(SettingsWindow::notificationsOn());
        QWidget *page = openNotifications();
        const QList<Switch *> switches = page->findChildren<Switch *>();
        QCOMPARE(switches.size(), 6);
        for (Switch *s : switches)
            QVERIFY(s->isChecked());
        QStringList hints;
        for (QLabel *l : page->findChildren<QLabel *>(QStringLiteral("muted")))
            hints.append(l->text());
        QVERIFY(hints.contains(QStringLiteral("Звук уведомлений задаёт система: настройки рабочего стола → Уведомления.")));
    }

    // Each switch writes its own key at once; only the two story switches
    // tell the service, each with its own member.
    void switchStores_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("member");
        QTest::newRow("notify") << 0 << "";
        QTest::newRow("notifyMentions") << 1 << "";
        QTest::newRow("notifyPreview") << 2 << "";
        QTest::newRow("notifyStories") << 3 << "on";
        QTest::newRow("notifyStoryComments") << 4 << "comments";
        QTest::newRow("notifyFlash") << 5 << "";
    }

    void switchStores()
    {
        QFETCH(int, index);
        QFETCH(QString, member);
        const QString key = kKeys.at(index);
        QWidget *page = openNotifications();
        Switch *s = page->findChildren<Switch *>().at(index);
        QTest::mouseClick(s, Qt::LeftButton);
        QCOMPARE(stored(key), QVariant(false));
        QCOMPARE(SettingsWindow::notificationsOn(), key != QLatin1String("notify"));
        for (const QString &other : kKeys) {
            if (other != key)
                QVERIFY(!QSettings().contains(other));
        }
        QTest::mouseClick(s, Qt::LeftButton);
        QCOMPARE(stored(key), QVariant(true));
        ServiceLogin::settle();
        if (member.isEmpty()) {
            QVERIFY(pushes(service).isEmpty());
        } else {
            QCOMPARE(pushes(service), (QList<QJsonObject>{{{member, false}}, {{member, true}}}));
            QCOMPARE(service.data().value(QStringLiteral("storyPush")).toObject().value(me).toObject(),
                (QJsonObject{{member, true}}));
        }
        // The page built again shows what was stored.
        QTest::mouseClick(s, Qt::LeftButton);
        card->pop();
        QVERIFY(!openNotifications()->findChildren<Switch *>().at(index)->isChecked());
    }

    // The service refuses a story switch: the switch and its key go back and
    // the service's error is shown; a later change goes through.
    void refusedStorySwitch()
    {
        QWidget *page = openNotifications();
        Switch *stories = page->findChildren<Switch *>().at(3);
        QSignalSpy problems(Store::get(), &Store::problem);
        service.fail("PUT", kPush, 500, R"({"error":"Истории недоступны"})", 1);
        QTest::mouseClick(stories, Qt::LeftButton);
        QCOMPARE(stored(QStringLiteral("notifyStories")), QVariant(false));
        QTRY_COMPARE(problems.size(), 1);
        QCOMPARE(problems.first().first().toString(), QStringLiteral("Истории недоступны"));
        QVERIFY(stories->isChecked());
        QCOMPARE(stored(QStringLiteral("notifyStories")), QVariant(true));

        QTest::mouseClick(stories, Qt::LeftButton);
        ServiceLogin::settle();
        QVERIFY(!stories->isChecked());
        QCOMPARE(stored(QStringLiteral("notifyStories")), QVariant(false));
        QCOMPARE(problems.size(), 1);
    }

    // Three changes out at once, the first refused: it leaves the later ones
    // alone, so the switch ends where the last accepted change put it.
    void refusalInFlight()
    {
        QWidget *page = openNotifications();
        Switch *comments = page->findChildren<Switch *>().at(4);
        QSignalSpy problems(Store::get(), &Store::problem);
        service.fault(heldRefusal(500, R"({"error":"Нет"})"));
        service.hold("PUT", kPush, 2);
        for (int i = 0; i < 3; ++i)
            QTest::mouseClick(comments, Qt::LeftButton); // off, on, off
        QTRY_COMPARE(service.held(), 3);
        service.release();
        ServiceLogin::settle();
        QCOMPARE(problems.size(), 1);
        QVERIFY(!comments->isChecked());
        QCOMPARE(stored(QStringLiteral("notifyStoryComments")), QVariant(false));
        QCOMPARE(service.data().value(QStringLiteral("storyPush")).toObject().value(me).toObject(),
            (QJsonObject{{QStringLiteral("comments"), false}}));
    }

    // A refusal that arrives after the page was left still puts the key back.
    void refusedAfterPop()
    {
        QWidget *page = openNotifications();
        Switch *stories = page->findChildren<Switch *>().at(3);
        service.fault(heldRefusal(503, QByteArray()));
        QTest::mouseClick(stories, Qt::LeftButton);
        QCOMPARE(stored(QStringLiteral("notifyStories")), QVariant(false));
        QSignalSpy problems(Store::get(), &Store::problem);
        QVERIFY(leaveWhileHeld(page, 1));
        QCOMPARE(problems.size(), 1);
        QCOMPARE(stored(QStringLiteral("notifyStories")), QVariant(true));
    }

    void picture_data() { addThemeRows(); }

    void picture()
    {
        QFETCH(QString, mode);
        Theme::get()->setMode(mode);
        openNotifications();
        QVERIFY(!savePicture(QStringLiteral("notifications"), mode).isEmpty());
    }
};

TARV_GUI_TEST_MAIN(SettingsNotifications)
#include "test_settings_notifications.moc"
