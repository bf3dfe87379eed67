// The main window against the local test service under Xvfb (1920x1080):
// default geometry and split, restoring and falling back from stored bytes,
// the order of the loads when the main page opens, one reload per hub
// report however often the session was reopened, the close decisions, the
// story push settings, coming back from the tray, and the toast.

#include "chat/ChatPane.h"
#include "music/MusicView.h"
#include "shell/ChatList.h"
#include "core/Api.h"
#include "core/Hub.h"
#include "core/Session.h"
#include "core/Store.h"
#include "media/Files.h"
#include "service/TestHub.h"
#include "service/TestService.h"
#include "shell/LoginView.h"
#include "shell/MainWindow.h"
#include "support/GuiFixture.h"
#include "support/ServiceLogin.h"
#include "support/Shot.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QProcess>
#include <QScopeGuard>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QSplitter>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

namespace {

const QString kMe = QStringLiteral("u-me");

QStringList pathsOf(const QList<TestService::Request> &log)
{
    QStringList out;
    for (const TestService::Request &r : log)
        out.append(QString::fromLatin1(r.method + ' ' + r.path));
    return out;
}

void clearWindowSettings()
{
    QSettings s;
    s.remove(QStringLiteral("windowGeometry"));
    s.remove(QStringLiteral("splitState"));
    s.remove(QStringLiteral("trayOnClose"));
    s.remove(QStringLiteral("notifyStories"));
    s.remove(QStringLiteral("notifyStoryComments"));
    s.sync();
}

// Notes every request the client makes, in the order it makes them (the
// network manager asks its cookie jar while it creates each request), with
// whether the hub connection was under way at that moment.
class RecordingJar : public QNetworkCookieJar {
public:
    QStringList asked;

    QList<QNetworkCookie> cookiesForUrl(const QUrl &url) const override
    {
        // The chat list goes out through the reader, past this jar: whether
        // it was asked yet shows in the reads in flight.
        const_cast<RecordingJar *>(this)->asked.append(url.path()
            + (Hub::get()->busy() ? QStringLiteral(" hub on") : QStringLiteral(" hub off"))
            + (Api::get()->readsInFlight() > 0 ? QStringLiteral(", list out") : QString()));
        return QNetworkCookieJar::cookiesForUrl(url);
    }
};

// The title the window manager shows: the window's _NET_WM_NAME as xprop
// reads it (empty when it cannot be read).
QString titleOnScreen(QWidget *window)
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"),
        {QStringLiteral("-id"), QString::number(window->winId()), QStringLiteral("_NET_WM_NAME")});
    if (!xprop.waitForFinished(10000))
        return QString();
    const QString line = QString::fromUtf8(xprop.readAllStandardOutput()).trimmed();
    const int from = line.indexOf(QLatin1Char('"'));
    const int to = line.lastIndexOf(QLatin1Char('"'));
    return from >= 0 && to > from ? line.mid(from + 1, to - from - 1) : QString();
}

Chat unreadChat(const QString &id, int unread)
{
    Chat c;
    c.id = id;
    c.type = QStringLiteral("Group");
    c.unreadCount = unread;
    return c;
}

} // namespace

class TestWindow : public QObject {
    Q_OBJECT

private:
    TestService service;
    std::unique_ptr<TestHub> hub;

    QString token; // the access token of the current test's session

    void signIn() { token = ServiceLogin::signIn(service, kMe).access; }

    // The requests made with the current test's session: a window of an
    // earlier test may still have requests on the way.
    QList<TestService::Request> mine(const QByteArray &method, const QString &pattern) const
    {
        QList<TestService::Request> out;
        for (const TestService::Request &r : service.requests(method, pattern)) {
            if (r.header("Authorization") == "Bearer " + token.toUtf8()
                || QString::fromLatin1(r.query).contains(QString::fromLatin1(QUrl::toPercentEncoding(token))))
                out.append(r);
        }
        return out;
    }

    void signOut() { Session::get()->clear(QStringLiteral("test")); }

    // A fresh window whose main page has finished opening: every load the
    // page starts has reached the service and the hub is live.
    std::unique_ptr<MainWindow> openMain()
    {
        QSignalSpy live(Hub::get(), &Hub::stateChanged);
        auto w = std::make_unique<MainWindow>();
        if (!Hub::get()->live)
            [&] { QVERIFY(live.wait(10000)); }();
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!mine("GET", QStringLiteral("/api/stories/push")).isEmpty(), 10000); }();
        return w;
    }

    // Drops the window and the previous session's connection.
    void finish(std::unique_ptr<MainWindow> &w)
    {
        w.reset();
        Hub::get()->stop();
        Store::get()->clear();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(ServiceLogin::start(service));
        hub = std::make_unique<TestHub>(&service);
        service.seed(QJsonObject{
            {QStringLiteral("users"),
                QJsonArray{
                    QJsonObject{{QStringLiteral("id"), kMe}, {QStringLiteral("displayName"), QStringLiteral("Я")}}}},
            {QStringLiteral("chats"), QJsonArray{}},
        });
    }

    void init()
    {
        clearWindowSettings();
        service.clearFaults();
        service.clearLog();
        signOut();
    }

    void firstStartOnFullHd()
    {
        QScreen *screen = QGuiApplication::primaryScreen();
        QVERIFY(screen);
        if (screen->availableGeometry() != QRect(0, 0, 1920, 1080))
            QSKIP("needs the 1920x1080 Xvfb screen of tests/isolated");
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.size(), QSize(1344, 864));
        QCOMPARE(w.geometry().topLeft(), QPoint(287, 107));
        QCOMPARE(w.pages->currentWidget(), w.login());
        QTRY_COMPARE(w.splitter->sizes().value(0), 403);
        QCOMPARE(w.splitter->sizes().value(0) + w.splitter->sizes().value(1) + w.splitter->handleWidth(),
            w.splitter->width());
    }

    void placement_data()
    {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("window");
        QTest::addColumn<QList<int>>("split");
        QTest::newRow("1920x1080") << QRect(0, 0, 1920, 1080) << QRect(287, 107, 1344, 864) << QList<int>{403, 941};
        QTest::newRow("1366x728") << QRect(0, 0, 1366, 728) << QRect(204, 72, 956, 582) << QList<int>{300, 656};
        // A panel on the left and at the top moves the centre with the area.
        QTest::newRow("offset area") << QRect(64, 32, 1366, 728) << QRect(268, 104, 956, 582) << QList<int>{300, 656};
        QTest::newRow("4k caps") << QRect(0, 0, 3840, 2160) << QRect(1119, 529, 1600, 1100) << QList<int>{420, 1180};
        QTest::newRow("narrow screen") << QRect(0, 0, 700, 500) << QRect(-1, -1, 700, 500) << QList<int>{300, 400};
    }

    void placement()
    {
        QFETCH(QRect, available);
        QFETCH(QRect, window);
        QFETCH(QList<int>, split);
        QCOMPARE(MainWindow::defaultPlacement(available), window);
        QCOMPARE(MainWindow::defaultSplit(window.width()), split);
    }

    void storedGeometryComesBack()
    {
        {
            MainWindow w;
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            w.setGeometry(100, 80, 1000, 700);
            QTRY_COMPARE(w.geometry(), QRect(100, 80, 1000, 700));
            w.splitter->setSizes({350, 649});
            QTRY_COMPARE(w.splitter->sizes().value(0), 350);
            w.close();
        }
        MainWindow again;
        again.show();
        QVERIFY(QTest::qWaitForWindowExposed(&again));
        QCOMPARE(again.geometry(), QRect(100, 80, 1000, 700));
        QTRY_COMPARE(again.splitter->sizes().value(0), 350);
    }

    void garbageFallsBackToDefaults()
    {
        {
            QSettings s;
            s.setValue(QStringLiteral("windowGeometry"), QByteArray("\x01\xd9\xd0\xcbgarbage-geometry", 20));
            s.setValue(QStringLiteral("splitState"), QByteArray("not a splitter state"));
        }
        MainWindow w;
        const QRect expected = MainWindow::defaultPlacement(QGuiApplication::primaryScreen()->availableGeometry());
        QCOMPARE(w.size(), expected.size());
        const QList<int> split = MainWindow::defaultSplit(expected.width());
        QCOMPARE(w.splitter->sizes().value(0), split.value(0));
        QCOMPARE(w.splitter->sizes().value(1) + w.splitter->handleWidth(), split.value(1));
    }

    void startPage_data()
    {
        QTest::addColumn<bool>("access");
        QTest::addColumn<bool>("refresh");
        QTest::addColumn<bool>("main");
        // Signed-out rows first: no earlier window has requests on the way.
        QTest::newRow("no tokens") << false << false << false;
        QTest::newRow("access token only") << true << false << false;
        QTest::newRow("both tokens") << true << true << true;
    }

    void startPage()
    {
        QFETCH(bool, access);
        QFETCH(bool, refresh);
        QFETCH(bool, main);
        TestService::Tokens const t = service.issueTokens(kMe);
        Session::get()->save(access ? t.access : QString(), refresh ? t.refresh : QString(), kMe);
        token = t.access;
        auto w = std::make_unique<MainWindow>();
        QCOMPARE(w->pages->currentWidget(), main ? w->mainPage : static_cast<QWidget *>(w->login()));
        // The loads start inside the constructor, before the window is shown.
        QCOMPARE(w->isVisible(), false);
        if (main)
            QTRY_VERIFY(!mine("GET", QStringLiteral("/api/users/me")).isEmpty());
        else {
            // Nothing but the sign-in view's own calls.
            for (const TestService::Request &r : service.log())
                QVERIFY2(r.path.startsWith("/api/auth/"), r.path.constData());
        }
        finish(w);
    }

    // The conversation pane, the costliest part of the window, is made when
    // a chat opens or a moment after start; its stand-in shows what the
    // pane shows with no chat open, to the pixel.
    void conversationPaneMadeWhenNeeded()
    {
        signIn();
        auto w = std::make_unique<MainWindow>();
        QVERIFY(!w->chatPane);
        QCOMPARE(w->rightStack->currentWidget(), w->paneBlank);
        const QImage blank = w->paneBlank->grab().toImage(); // lays the window out first
        QVERIFY(w->paneBlank->width() > 300 && w->paneBlank->height() > 300);
        QWidget host;
        auto *empty = new ChatPane(&host);
        empty->setGeometry(w->paneBlank->rect());
        QCOMPARE(blank, empty->grab().toImage());

        emit w->chatList->opened(QStringLiteral("c-gone"));
        QVERIFY(w->chatPane);
        QCOMPARE(w->rightStack->currentWidget(), w->chatPane);
        QCOMPARE(w->chatPane->baseChatId, QStringLiteral("c-gone"));
        QVERIFY(!w->paneBlank);
        QCOMPARE(w->rightStack->count(), 2);
        finish(w);

        // Made on its own while the music view is shown: the music stays.
        w = std::make_unique<MainWindow>();
        w->rightStack->setCurrentWidget(w->musicView);
        QTRY_VERIFY_WITH_TIMEOUT(w->chatPane, 10000);
        QCOMPARE(w->rightStack->currentWidget(), w->musicView);
        w->showChatSide();
        QCOMPARE(w->rightStack->currentWidget(), w->chatPane);
        QVERIFY(w->chatPane->baseChatId.isEmpty());
        finish(w);
    }

    // The tray icon is made a moment after start, or at once by whatever
    // needs it first: a close that hides the window to it. Made late, it
    // still shows the unread count.
    void trayMadeWhenNeeded()
    {
        signIn();
        auto w = std::make_unique<MainWindow>();
        QVERIFY(!w->tray);
        // The window's own icon comes at once, in the small sizes: it is
        // decoded off the GUI thread, so not necessarily before the first turn.
        QTRY_COMPARE_WITH_TIMEOUT(w->windowIcon().availableSizes(), (QList<QSize>{{64, 64}, {128, 128}}), 10000);
        QCOMPARE(w->windowIcon().pixmap(64).toImage().size(), QSize(64, 64));
        QTRY_VERIFY_WITH_TIMEOUT(w->tray, 10000);
        QVERIFY(w->tray->isVisible());
        QCOMPARE(w->tray->icon().availableSizes(), (QList<QSize>{{64, 64}, {128, 128}}));
        finish(w);

        QSettings().setValue(QStringLiteral("trayOnClose"), true);
        w = std::make_unique<MainWindow>();
        w->show();
        Store::get()->chats = {unreadChat(QStringLiteral("a"), 4)};
        QVERIFY(!w->tray);
        QCloseEvent close;
        QCoreApplication::sendEvent(w.get(), &close);
        QVERIFY(!close.isAccepted());
        QVERIFY(w->tray);
        QCOMPARE(w->tray->toolTip(), QStringLiteral("Тарвело — непрочитанных: 4"));
        Store::get()->chats.clear();
        finish(w);
    }

    void mainPageLoadsInOrder()
    {
        // Requests travel on parallel connections, so the service sees them
        // in whatever order they arrive; the order the client asks in is
        // taken where every request is made, with the hub's state beside it.
        auto *jar = new RecordingJar;
        Api::get()->net()->setCookieJar(jar);
        signIn();
        // A chat list of the window before, still on its way, would count as
        // this one's.
        ServiceLogin::settle();
        auto w = openMain();
        QVERIFY(w);
        const QStringList asked = jar->asked;
        const QStringList arrivals{QStringLiteral("GET /api/users/me"), QStringLiteral("GET /api/chats"),
            QStringLiteral("GET /api/users/contact-names"), QStringLiteral("GET /api/folders"),
            QStringLiteral("GET /hubs/chat"), QStringLiteral("GET /api/stories/push"), QStringLiteral("GET /api/stories")};
        // The feed is asked before the push settings but may arrive after
        // them, and the chat list travels on a connection of its own: on a
        // loaded machine it may come last.
        const auto allArrived = [this, &arrivals] {
            const QStringList now = pathsOf(mine("", QStringLiteral("**")));
            return std::all_of(arrivals.cbegin(), arrivals.cend(), [&now](const QString &p) { return now.contains(p); });
        };
        QTRY_VERIFY_WITH_TIMEOUT(allArrived(), 10000);
        const QStringList arrived = pathsOf(mine("", QStringLiteral("**")));

        // The chat list is asked between the profile and the names; by the
        // push settings it may have come back.
        const QStringList expected{
            QStringLiteral("/api/users/me hub off"),
            QStringLiteral("/api/users/contact-names hub off, list out"),
            QStringLiteral("/api/folders hub off, list out"),
            QStringLiteral("/api/stories hub off, list out"),
            QStringLiteral("/api/stories/push hub on"),
        };
        QStringList seen = asked.mid(0, expected.size());
        if (seen.size() == expected.size())
            seen.last().remove(QStringLiteral(", list out"));
        QVERIFY2(seen == expected, qPrintable(asked.join(QStringLiteral("; "))));
        // Each once: the first live report reloads chats and names, so
        // those two may arrive twice, never more.
        for (const QString &p : arrivals) {
            const int n = int(arrived.count(p));
            QVERIFY2(n == 1 || (n == 2 && p.contains(QLatin1String("/chats")))
                    || (n == 2 && p.contains(QLatin1String("contact"))),
                qPrintable(QStringLiteral("%1: %2").arg(p).arg(n)));
        }
        Api::get()->net()->setCookieJar(new QNetworkCookieJar);
        finish(w);
    }

    void reopenKeepsOneReloadPerReport()
    {
        signIn();
        auto w = openMain();
        QVERIFY(w);
        QSignalSpy live(Hub::get(), &Hub::stateChanged);
        for (int i = 0; i < 3; ++i)
            w->reopen();
        QTRY_VERIFY_WITH_TIMEOUT(Hub::get()->live, 10000);
        // Everything asked so far has arrived: the first page and its live
        // report, three more pages, and the report of the last connection.
        // A live report's chat list shares the request of its page when both
        // fall in one turn, so there are five or six, never more than one a
        // report.
        QTRY_COMPARE_WITH_TIMEOUT(mine("GET", QStringLiteral("/api/users/contact-names")).size(), 6, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(mine("GET", QStringLiteral("/api/chats")).size() >= 5, 10000);
        ServiceLogin::settle();
        QVERIFY2(mine("GET", QStringLiteral("/api/chats")).size() <= 6,
            qPrintable(QString::number(mine("GET", QStringLiteral("/api/chats")).size())));

        service.clearLog();
        live.clear();
        QSignalSpy chats(Store::get(), &Store::chatsChanged);
        Hub::get()->setTimeScale(50);
        hub->drop();
        QTRY_VERIFY_WITH_TIMEOUT(live.contains(QVariantList{true}), 10000);
        Hub::get()->setTimeScale(1);
        QTRY_VERIFY_WITH_TIMEOUT(!chats.isEmpty(), 10000);
        // Anything sent with the reload is on the wire before this marker.
        bool marked = false;
        Api::get()->authorized(
            QStringLiteral("GET"), QStringLiteral("/users/me"), [&](const Reply &) { marked = true; });
        QTRY_VERIFY(marked);
        QCOMPARE(mine("GET", QStringLiteral("/api/chats")).size(), 1);
        QCOMPARE(mine("GET", QStringLiteral("/api/users/contact-names")).size(), 1);
        finish(w);
    }

    void storyPushSettings_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QVariant>("stories");
        QTest::addColumn<QVariant>("comments");
        QTest::newRow("both off") << 200 << QByteArray(R"({"on":false,"comments":false})") << QVariant(false)
                                  << QVariant(false);
        QTest::newRow("in data, not a boolean")
            << 200 << QByteArray(R"({"data":{"on":false,"comments":"no"}})") << QVariant(false) << QVariant(true);
        QTest::newRow("empty object") << 200 << QByteArray("{}") << QVariant(true) << QVariant(true);
        QTest::newRow("server error") << 500 << QByteArray(R"({"on":false})") << QVariant() << QVariant();
    }

    void storyPushSettings()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QVariant, stories);
        QFETCH(QVariant, comments);
        service.fail("GET", QStringLiteral("/api/stories/push"), status, body);
        signIn();
        auto w = openMain();
        QVERIFY(w);
        // The handler has run once the next request sent after it is answered.
        bool marked = false;
        Api::get()->authorized(
            QStringLiteral("GET"), QStringLiteral("/users/me"), [&](const Reply &) { marked = true; });
        QTRY_VERIFY(marked);
        QSettings s;
        QCOMPARE(s.value(QStringLiteral("notifyStories")), stories);
        QCOMPARE(s.value(QStringLiteral("notifyStoryComments")), comments);
        finish(w);
    }

    void closing_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QVariant>("trayOnClose");
        QTest::addColumn<bool>("quitAsked");
        QTest::addColumn<bool>("quits");
        QTest::newRow("signed in, tray setting absent") << true << QVariant() << false << false;
        QTest::newRow("signed in, tray on") << true << QVariant(true) << false << false;
        QTest::newRow("signed in, tray off") << true << QVariant(false) << false << true;
        QTest::newRow("signed in, real quit") << true << QVariant(true) << true << true;
        QTest::newRow("sign-in view, tray on") << false << QVariant(true) << false << true;
        QTest::newRow("sign-in view, tray off") << false << QVariant(false) << false << true;
    }

    void closing()
    {
        QFETCH(bool, signedIn);
        QFETCH(QVariant, trayOnClose);
        QFETCH(bool, quitAsked);
        QFETCH(bool, quits);
        if (trayOnClose.isValid())
            QSettings().setValue(QStringLiteral("trayOnClose"), trayOnClose);
        if (signedIn)
            signIn();
        auto w = std::make_unique<MainWindow>();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        w->setGeometry(150, 90, 1100, 720);
        QTRY_COMPARE(w->geometry(), QRect(150, 90, 1100, 720));
        w->quitting = quitAsked;

        QCloseEvent close;
        QCoreApplication::sendEvent(w.get(), &close);
        QCOMPARE(close.isAccepted(), quits);
        if (!quits) {
            // Hidden to the tray, or minimised when the desktop has no tray
            // to bring it back from.
            if (QSystemTrayIcon::isSystemTrayAvailable())
                QVERIFY(!w->isVisible());
            else
                QVERIFY(w->isMinimized());
        }
        QSettings s;
        QCOMPARE(s.value(QStringLiteral("windowGeometry")).toByteArray(), w->saveGeometry());
        QCOMPARE(s.value(QStringLiteral("splitState")).toByteArray(), w->splitter->saveState());
        MainWindow restored;
        QCOMPARE(restored.geometry(), QRect(150, 90, 1100, 720));
        finish(w);
    }

    void raiseFromTrayBringsItBack()
    {
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.showMinimized();
        QTRY_VERIFY(w.isMinimized());
        w.raiseFromTray();
        QTRY_VERIFY(!w.isMinimized());
        QVERIFY(w.isVisible());
        w.hide();
        w.raiseFromTray();
        QVERIFY(w.isVisible());
        QTRY_VERIFY(w.isActiveWindow());
    }

    // A save that fails says so in the window's toast, like every other failure.
    void failedSaveIsToasted()
    {
        MainWindow w;
        w.resize(1000, 700);
        Attachment a;
        a.kind = QStringLiteral("file");
        a.url = QStringLiteral("ftp://example.invalid/report.pdf");
        a.name = QStringLiteral("report.pdf");
        files::save(a);
        QTRY_VERIFY(w.toastLabel);
        QCOMPARE(w.toastLabel->text(), QStringLiteral("Файл не скачался"));
    }

    // A save whose folder no program opens says in the toast where the file
    // went, instead of nothing.
    void savedFileIsToastedWhereNoFolderOpens()
    {
        service.putFile(QStringLiteral("/media/report.pdf"), "report", "application/pdf");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString folder = dir.filePath(QStringLiteral("Загрузки/Тарвело"));
        files::setFolder(folder);
        // A handler Qt cannot call: it reports the opening as failed, as
        // where no file manager is installed.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "noFileManager");
        const auto restore = qScopeGuard([] {
            QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
            files::setFolder(QString());
        });
        MainWindow w;
        w.resize(1000, 700);
        files::save(
            Attachment{QStringLiteral("file"), QStringLiteral("/media/report.pdf"), QStringLiteral("report.pdf")});
        QTRY_VERIFY(w.toastLabel);
        QCOMPARE(w.toastLabel->text(),
            QStringLiteral("Файл сохранён: ") + QDir::toNativeSeparators(folder + QStringLiteral("/report.pdf")));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(w.toastLabel->isVisible());
        QVERIFY(!shot(&w, QStringLiteral("saved-file-toast")).isEmpty());
    }

    void toastIgnoresBlankText()
    {
        MainWindow w;
        w.resize(1000, 700);
        w.toast(QStringLiteral(" \t\n "), 4000);
        QVERIFY(!w.toastLabel);
        w.toast(QStringLiteral("Нет связи с сервером"), 4000);
        QVERIFY(w.toastLabel);
        w.toast(QStringLiteral("   "), 100);
        QCOMPARE(w.toastLabel->text(), QStringLiteral("Нет связи с сервером"));
        QVERIFY(w.toastTimer->remainingTime() > 1000);
    }

    void secondToastReplacesAndRestarts()
    {
        MainWindow w;
        w.resize(1000, 700);
        w.show();
        w.toast(QStringLiteral("Первое"), 300);
        w.toast(QStringLiteral("Второе"), 4000);
        QCOMPARE(w.toastLabel->text(), QStringLiteral("Второе"));
        QVERIFY(w.toastTimer->remainingTime() > 3000);
        w.toast(QStringLiteral("Третье"), 200);
        QCOMPARE(w.toastLabel->text(), QStringLiteral("Третье"));
        QVERIFY(w.toastLabel->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!w.toastLabel->isVisible(), 3000);
    }

    void longToastWraps()
    {
        MainWindow w;
        w.resize(1000, 700);
        w.show();
        const QString text = QStringLiteral("Сервер не отвечает, попробуйте позже. ").repeated(6);
        w.toast(text, 4000);
        QLabel *l = w.toastLabel;
        QCOMPARE(l->width(), 520);
        const QFontMetrics fm(l->font());
        QVERIFY2(l->height() >= 3 * fm.lineSpacing() + 22, qPrintable(QString::number(l->height())));
        QCOMPARE(l->x(), (1000 - 520) / 2);
        QCOMPARE(l->y(), 700 - l->height() - 96);
        shot(&w, QStringLiteral("toast"));
        // Server texts are shown as they are, never as markup.
        w.toast(QStringLiteral("<b>жирный</b>"), 4000);
        QCOMPARE(l->textFormat(), Qt::PlainText);
    }

    // The title on screen is exactly the unread count's title: the platform
    // would append the application's display name ("Тарвело (26) — Тарвело").
    void exactTitleOnScreen()
    {
        const QString appName = QGuiApplication::applicationDisplayName();
        QGuiApplication::setApplicationDisplayName(QStringLiteral("Тарвело"));
        auto w = std::make_unique<MainWindow>();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QTRY_COMPARE(titleOnScreen(w.get()), QStringLiteral("Тарвело"));

        Store *store = Store::get();
        store->chats = {unreadChat(QStringLiteral("a"), 20), unreadChat(QStringLiteral("b"), 6)};
        w->updateUnread();
        QCOMPARE(w->windowTitle(), QStringLiteral("Тарвело (26)"));
        QTRY_COMPARE(titleOnScreen(w.get()), QStringLiteral("Тарвело (26)"));

        // Hidden to the tray and shown again, with a count set meanwhile.
        w->hide();
        store->chats = {unreadChat(QStringLiteral("a"), 3)};
        w->updateUnread();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QTRY_COMPARE(titleOnScreen(w.get()), QStringLiteral("Тарвело (3)"));

        store->chats.clear();
        w->updateUnread();
        QTRY_COMPARE(titleOnScreen(w.get()), QStringLiteral("Тарвело"));
        // The name itself is left as it was.
        QCOMPARE(QGuiApplication::applicationDisplayName(), QStringLiteral("Тарвело"));
        finish(w);
        QGuiApplication::setApplicationDisplayName(appName);
    }

    // Last: it replaces the service's data with the demo's.
    void demoDataOpens()
    {
        QFile file(QStringLiteral(TARV_SOURCE_DIR "/tests/service/fixtures/demo.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject demo = QJsonDocument::fromJson(file.readAll()).object();
        QVERIFY(!demo.isEmpty());
        service.seed(demo);
        int topLevel = 0;
        for (const QJsonValue &c : demo.value(QStringLiteral("chats")).toArray())
            topLevel += c.toObject().value(QStringLiteral("parentChatId")).toString().isEmpty() ? 1 : 0;

        signIn();
        auto w = openMain();
        QVERIFY(w);
        Store *store = Store::get();
        QTRY_COMPARE_WITH_TIMEOUT(int(store->chats.size()), topLevel, 10000);
        QTRY_COMPARE(int(store->folders.size()), 3);
        QTRY_COMPARE(store->profile.displayName, QStringLiteral("Алексей Воронцов"));
        QTRY_COMPARE(store->contactNames.value(QStringLiteral("u-mom")), QStringLiteral("Мама"));
        // Every chat of every folder exists.
        for (const Folder &f : std::as_const(store->folders)) {
            for (const QString &id : f.chatIds)
                QVERIFY2(store->chat(id), qPrintable(id));
        }
        store->loadTopics(QStringLiteral("g-forum"));
        QTRY_COMPARE(int(store->topics.value(QStringLiteral("g-forum")).size()), 4);
        // The pictures the messages point at are served.
        QNetworkReply *reply
            = Api::get()->net()->get(QNetworkRequest(QUrl(service.origin() + QStringLiteral("/demo/photo-lake.png"))));
        QSignalSpy done(reply, &QNetworkReply::finished);
        QVERIFY(done.wait(10000));
        const QImage picture = QImage::fromData(reply->readAll());
        reply->deleteLater();
        QCOMPARE(picture.size(), QSize(480, 320));

        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QVERIFY(!shot(w.get(), QStringLiteral("main-page-demo")).isEmpty());
        finish(w);
    }
};

TARV_GUI_TEST_MAIN(TestWindow)
#include "test_window.moc"
