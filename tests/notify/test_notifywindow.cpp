// The main window's notifications against the local test service: messages
// and story events pushed by the hub become balloons (or a read mark for
// the chat in front of the user), a balloon waits a little for its avatar,
// a click opens the target of the latest balloon, the taskbar flash follows
// its setting, and the title counts unread messages outside muted chats.

#include "World.h"

#include "chat/ChatPane.h"
#include "service/RoutesOpen.h"
#include "shell/ChatList.h"
#include "stories/StoryViewer.h"
#include "support/Encoded.h"
#include "support/GuiFixture.h"
#include "support/NotifyRecorder.h"
#include "support/Shot.h"

#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QSettings>
#include <QSystemTrayIcon>

using namespace world;

namespace {

QByteArray redPng()
{
    QImage img(16, 16, QImage::Format_ARGB32);
    img.fill(Qt::red);
    return encoded(img);
}

QColor centre(const QIcon &icon)
{
    const QImage img = icon.pixmap(96, 96).toImage();
    return img.pixelColor(img.width() / 2, img.height() / 2);
}

void setFlag(const char *key, bool on) { QSettings().setValue(QLatin1String(key), on); }

} // namespace

namespace {

// A balloon's text as it reads: names and messages come as isolated runs
// (U+2068 ... U+2069), which test_notifydecision checks on their own.
QString reading(QString text)
{
    text.remove(QChar(0x2068));
    text.remove(QChar(0x2069));
    return text;
}

} // namespace

class TestNotifyWindow : public QObject {
    Q_OBJECT

private:
    World w;
    std::unique_ptr<NotifyRecorder> rec;

    MainWindow *win() { return w.window.get(); }

    void push(const QJsonObject &payload, const QString &target = QStringLiteral("ReceiveMessage"))
    {
        QCOMPARE(w.hub->push(target, QJsonArray{payload}, kMe), 1);
    }

    QJsonObject message(const QString &id, const QString &chat, const QString &sender, const QString &content)
    {
        return {{"id", id}, {"chatId", chat}, {"senderId", sender}, {"senderUsername", sender.mid(2)},
            {"content", content}, {"sentAt", "2026-12-01T10:00:00.000Z"}};
    }

private slots:
    void initTestCase()
    {
        QVERIFY(w.start());
        const QJsonObject me = user(kMe, "Я", "me_test");
        const QJsonObject anna = user("u-anna", "Анна", "anna");
        const QJsonObject oleg = user("u-oleg", "Олег Петров", "oleg");
        w.service.seed(QJsonObject{
            {"users", QJsonArray{me, anna, oleg}},
            {"chats",
                QJsonArray{chat("c-anna", "Direct", "", {me, anna}, 3),
                    chat("c-muted", "Group", "Шумные", {me, oleg}, 12, true),
                    chat("c-dacha", "Group", "Дача", {me, oleg})}},
        });
        w.service.putFile("/media/red.png", redPng(), "image/png");
        w.open(3);
        rec = std::make_unique<NotifyRecorder>();
    }

    void init()
    {
        QSettings s;
        for (const char *key : {"notify", "notifyMentions", "notifyPreview", "notifyFlash", "notifyStoryComments"})
            s.remove(QLatin1String(key));
        rec->balloons.clear();
        rec->alerts.clear();
    }

    void clickWithoutTargetOnlyRaises()
    {
        QVERIFY(win()->notifyTarget.isEmpty());
        win()->hide();
        win()->pane()->open(QString());
        emit win()->ensureTray()->messageClicked();
        QVERIFY(win()->isVisible());
        QVERIFY(win()->pane()->openChatId.isEmpty());
    }

    void unreadTitleLeavesOutMutedChats()
    {
        // 3 in the direct chat, 12 in the muted group.
        QCOMPARE(win()->windowTitle(), QStringLiteral("Тарвело (3)"));
        QCOMPARE(win()->ensureTray()->toolTip(), QStringLiteral("Тарвело — непрочитанных: 3"));

        QJsonArray chats = w.service.data().value("chats").toArray();
        QJsonObject first = chats.at(0).toObject();
        first["unreadCount"] = 0;
        chats.replace(0, first);
        w.service.seed(QJsonObject{{"chats", chats}});
        // A list asked for earlier (the hub's live report) may arrive first:
        // the title follows the one that carries the new count.
        w.reload();
        QTRY_COMPARE_WITH_TIMEOUT(win()->windowTitle(), QStringLiteral("Тарвело"), 10000);
        QCOMPARE(win()->ensureTray()->toolTip(), QStringLiteral("Тарвело"));

        first["unreadCount"] = 3;
        chats.replace(0, first);
        w.service.seed(QJsonObject{{"chats", chats}});
        w.reload();
        QTRY_COMPARE_WITH_TIMEOUT(win()->windowTitle(), QStringLiteral("Тарвело (3)"), 10000);
    }

    void hubMessageBecomesBalloon()
    {
        push(message("m-1", "c-dacha", "u-oleg", "Шашлыки в субботу"));
        QTRY_COMPARE_WITH_TIMEOUT(rec->balloons.size(), 1, 10000);
        const NotifyRecorder::Balloon &b = rec->balloons.at(0);
        QCOMPARE(reading(b.title), QStringLiteral("Дача"));
        QCOMPARE(reading(b.text), QStringLiteral("Олег Петров: Шашлыки в субботу"));
        QCOMPARE(b.target, QStringLiteral("c-dacha"));
        QCOMPARE(b.icon.pixmap(96, 96).size(), QSize(96, 96));
        QCOMPARE(rec->alerts.size(), 1);
        QCOMPARE(rec->alerts.at(0).data(), static_cast<QWidget *>(win()));

        // The same chat muted: silent, but a mention in other letter case
        // still comes through with "notify" off.
        setFlag("notify", false);
        push(message("m-2", "c-muted", "u-oleg", "просто так"));
        push(message("m-3", "c-muted", "u-oleg", "@ME_TEST глянь"));
        QTRY_COMPARE_WITH_TIMEOUT(rec->balloons.size(), 2, 10000);
        QCOMPARE(reading(rec->balloons.at(1).text), QStringLiteral("Олег Петров: @ME_TEST глянь"));
        QCOMPARE(rec->balloons.at(1).target, QStringLiteral("c-muted"));
    }

    void chatInFrontOfTheUserIsMarkedRead()
    {
        win()->pane()->open("c-anna");
        win()->activateWindow();
        QApplication::setActiveWindow(win());
        QTRY_VERIFY_WITH_TIMEOUT(win()->isActiveWindow(), 5000);
        // A message elsewhere first, so that the one for the shown chat has
        // had its turn when this balloon is in.
        push(message("m-4", "c-anna", "u-anna", "ты тут?"));
        push(message("m-5", "c-dacha", "u-oleg", "а теперь здесь"));
        QTRY_COMPARE_WITH_TIMEOUT(rec->balloons.size(), 1, 10000);
        QCOMPARE(rec->balloons.at(0).target, QStringLiteral("c-dacha"));
        QCOMPARE(Store::get()->chat("c-anna")->unreadCount, 0);

        // Another window in front: the shown chat notifies like any other.
        QWidget other;
        other.show();
        other.activateWindow();
        QApplication::setActiveWindow(&other);
        QTRY_VERIFY_WITH_TIMEOUT(!win()->isActiveWindow(), 5000);
        push(message("m-6", "c-anna", "u-anna", "алло"));
        QTRY_COMPARE_WITH_TIMEOUT(rec->balloons.size(), 2, 10000);
        QCOMPARE(reading(rec->balloons.at(1).title), QStringLiteral("Анна"));
        QCOMPARE(reading(rec->balloons.at(1).text), QStringLiteral("алло"));
        QCOMPARE(Store::get()->chat("c-anna")->unreadCount, 1);
    }

    void clickOpensTheLatestOfTwo()
    {
        // The first waits for an avatar that does not come, the second has none.
        w.service.hold("GET", "/media/slow.png");
        win()->notify("c-muted", "Первый", "раз", "/media/slow.png", "Шумные", "c-muted", QString());
        win()->notify("c-dacha", "Второй", "два", QString(), "Дача", "c-dacha", QString());
        QCOMPARE(win()->notifyTarget, QStringLiteral("c-dacha"));
        QCOMPARE(rec->balloons.size(), 1);
        QCOMPARE(reading(rec->balloons.at(0).title), QStringLiteral("Второй"));

        win()->pane()->open(QString());
        emit win()->ensureTray()->messageClicked();
        QCOMPARE(win()->pane()->openChatId, QStringLiteral("c-dacha"));
        QCOMPARE(win()->chatList->selectedId, QStringLiteral("c-dacha"));

        // The first still shows, late, with its own words and the initials.
        QTRY_COMPARE_WITH_TIMEOUT(rec->balloons.size(), 2, 5000);
        QCOMPARE(reading(rec->balloons.at(1).title), QStringLiteral("Первый"));
        QCOMPARE(reading(rec->balloons.at(1).text), QStringLiteral("раз"));
        QVERIFY(centre(rec->balloons.at(1).icon) != QColor(Qt::red));
        win()->pane()->open(QString());
        emit win()->ensureTray()->messageClicked();
        QCOMPARE(win()->pane()->openChatId, QStringLiteral("c-dacha"));
        w.service.clearFaults();
        w.service.release();
    }

    void balloonWaitsForItsAvatar()
    {
        win()->notify("c-anna", "Анна", "фото", "/media/red.png", "Анна", "u-anna", QString());
        QTRY_COMPARE_WITH_TIMEOUT(rec->balloons.size(), 1, 5000);
        QCOMPARE(centre(rec->balloons.at(0).icon), QColor(Qt::red));
        // Now cached: the next one is shown at once.
        win()->notify("c-anna", "Анна", "ещё", "/media/red.png", "Анна", "u-anna", QString());
        QCOMPARE(rec->balloons.size(), 2);

        // The icons side by side for a person to look at: the picture with a
        // ring, and the initials on their colour.
        win()->notify("c-anna", "Анна", "с кольцом", "/media/red.png", "Анна", "u-anna", "FF6A88,FFB36B,8A7CFF");
        win()->notify("c-x", "Вера", "без фото", QString(), "Вера Лебедева", "u-vera", QString());
        QCOMPARE(rec->balloons.size(), 4);
        QWidget strip;
        auto *row = new QHBoxLayout(&strip);
        for (int i : {2, 3}) {
            auto *l = new QLabel(&strip);
            l->setPixmap(rec->balloons.at(i).icon.pixmap(96, 96));
            row->addWidget(l);
        }
        QVERIFY(!shot(&strip, "balloon-icons").isEmpty());
    }

    void longTextAndFlash()
    {
        setFlag("notifyFlash", false);
        const QString text = QString(199, QLatin1Char('a')) + QStringLiteral("😀") + QString(49, QLatin1Char('b'));
        win()->notify("c-anna", "Анна", text, QString(), "Анна", "u-anna", QString());
        QCOMPARE(rec->balloons.size(), 1);
        QCOMPARE(rec->balloons.at(0).text, QString(199, QLatin1Char('a')));
        QVERIFY(rec->alerts.isEmpty());

        setFlag("notifyFlash", true);
        win()->notify("c-anna", "Анна", QString(250, QLatin1Char('x')), QString(), "Анна", "u-anna", QString());
        QCOMPARE(rec->balloons.at(1).text, QString(200, QLatin1Char('x')));
        QCOMPARE(rec->alerts.size(), 1);
    }

    void storyEventsFromTheHub()
    {
        setFlag("notifyStoryComments", false);
        QVERIFY(pushStoryComment(*w.hub, kMe, "s-1", "u-oleg", "Олег", "oleg", QString(), "не видно") == 1);
        QVERIFY(pushStoryNotice(*w.hub, kMe, "u-anna", "Анна", QString(), "Море") == 1);
        QTRY_COMPARE_WITH_TIMEOUT(rec->balloons.size(), 1, 10000);
        NotifyRecorder::Balloon b = rec->balloons.at(0);
        QCOMPARE((QStringList{reading(b.title), reading(b.text), b.target}),
            (QStringList{"Анна", "📸 Море", "story:u-anna"}));

        // The feed the viewer opens on: anna's frame among others.
        story::StoryUser anna;
        anna.userId = QStringLiteral("u-anna");
        story::Story frame;
        frame.id = QStringLiteral("s-anna");
        frame.userId = anna.userId;
        frame.mediaUrl = QStringLiteral("/media/s-anna.jpg");
        anna.stories = {frame};
        story::StoryUser other = anna;
        other.userId = QStringLiteral("u-other");
        story::Feed::get()->users = {other, anna};
        emit win()->ensureTray()->messageClicked();
        auto *viewer = win()->findChild<StoryViewer *>();
        QVERIFY(viewer);
        QVERIFY(viewer->current());
        QCOMPARE(viewer->current()->userId, QStringLiteral("u-anna"));
        QVERIFY(!viewer->sheet);
        viewer->close();

        setFlag("notifyStoryComments", true);
        QVERIFY(pushStoryComment(*w.hub, kMe, "s-1", kMe, "Я", "me_test", QString(), "сам себе") == 1);
        QVERIFY(pushStoryComment(*w.hub, kMe, "s-2", "u-oleg", "", "oleg", QString(), "<b>ого</b>") == 1);
        QTRY_COMPARE_WITH_TIMEOUT(rec->balloons.size(), 2, 10000);
        b = rec->balloons.at(1);
        QCOMPARE((QStringList{reading(b.title), reading(b.text), b.target}),
            (QStringList{"Новый комментарий к вашей истории", "💬 oleg: <b>ого</b>", "storyc:s-2"}));
        QCOMPARE(win()->notifyTarget, QStringLiteral("storyc:s-2"));
    }

    void cleanupTestCase()
    {
        rec.reset();
        w.window.reset();
        Hub::get()->stop();
    }
};

TARV_GUI_TEST_MAIN(TestNotifyWindow)
#include "test_notifywindow.moc"
