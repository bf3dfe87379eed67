// The weather bot's mini app of the demo on the real web engine: the demo
// data and its answering bot, the service's https origin with the
// certificate tools/demo/demo-tls.sh makes and trusts in this HOME's
// certificate database (as run-demo.sh does in the demo profile's). "Прогноз"
// in the bot's chat opens the demo's page, which takes its colours from the
// client's theme and shows its main button in them; the button sends the
// page's data, the window closes and the bot answers in the chat. Shot in
// light and dark.

#include "DemoWindow.h"
#include "bots/BotPanel.h"
#include "bots/MiniApp.h"
#include "bots/WebAppWorld.h"
#include "chat/ChatPane.h"
#include "core/Hub.h"
#include "core/Store.h"
#include "look/Theme.h"
#include "service/DemoScript.h"
#include "service/RoutesLive.h"
#include "service/TestHub.h"
#include "service/TestService.h"
#include "shell/MainWindow.h"
#include "support/GuiFixture.h"
#include "support/ServiceLogin.h"
#include "support/Shot.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const QString kMe = QStringLiteral("u-me");
const QString kChat = QStringLiteral("d-bot");

MiniApp *openApp()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *app = qobject_cast<MiniApp *>(w); app && app->isVisible())
            return app;
    }
    return nullptr;
}

} // namespace

class TestDemoApp : public QObject {
    Q_OBJECT

    QTemporaryDir certs;
    TestService service;
    std::unique_ptr<TestHub> hub;
    std::shared_ptr<LiveControl> live;
    std::unique_ptr<MainWindow> window;

    QPushButton *appButton() const
    {
        for (QPushButton *b : window->pane()->findChildren<QPushButton *>()) {
            if (b->text() == QStringLiteral("Прогноз") && b->isVisible())
                return b;
        }
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(certs.isValid());
        QProcess tls;
        tls.setProcessChannelMode(QProcess::MergedChannels);
        tls.start(QStringLiteral("bash"),
            {QStringLiteral(TARV_SOURCE_DIR "/tools/demo/demo-tls.sh"), certs.path(),
                QDir::homePath() + QStringLiteral("/.pki/nssdb")});
        QVERIFY(tls.waitForFinished(60000));
        QVERIFY2(tls.exitCode() == 0, tls.readAll().constData());

        QVERIFY(ServiceLogin::start(service));
        hub = std::make_unique<TestHub>(&service);
        live = addLiveRoutes(service, *hub);
        addDemoScript(service, *hub, live);
        QFile file(QStringLiteral(TARV_SOURCE_DIR "/tests/service/fixtures/demo.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QJsonObject demo = QJsonDocument::fromJson(file.readAll()).object();
        QJsonObject script = demo.value(QStringLiteral("demoScript")).toObject();
        script.insert(QStringLiteral("readMs"), 50);
        demo.insert(QStringLiteral("demoScript"), script);
        service.seed(demo);
        QString problem;
        QVERIFY2(listenDemoApp(service, certs.path(), &problem) != 0, qPrintable(problem));
        ServiceLogin::signIn(service, kMe);

        demo::showLive(window);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(Store::get()->chat(kChat), 10000);
    }

    void cleanupTestCase()
    {
        MiniApp::closeAll();
        window.reset();
        Hub::get()->stop();
    }

    void cleanup() { MiniApp::closeAll(); }

    void appAnswers_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("light") << "light";
        QTest::newRow("dark") << "dark";
    }

    void appAnswers()
    {
        QFETCH(QString, mode);
        Theme::get()->setMode(mode);
        window->activateWindow();
        window->pane()->open(kChat);
        QTRY_VERIFY_WITH_TIMEOUT(appButton(), 10000);
        const qsizetype before = Store::get()->messages(kChat).size();

        QTest::mouseClick(appButton(), Qt::LeftButton);
        QVERIFY(webapp::waitUntil([] { return openApp() != nullptr; }, 10000));
        MiniApp *app = openApp();
        QCOMPARE(app->windowTitle(), QStringLiteral("Погода бот"));
        // The page set up its main button in the theme's own colours, which
        // it read from the client.
        const QString accent = Theme::get()->accent.name();
        QVERIFY2(
            webapp::waitUntil(
                [&] { return app->mainButton->isVisible() && app->mainButton->styleSheet().contains(accent); }, 30000),
            qPrintable(app->mainButton->styleSheet()));
        QCOMPARE(app->mainButton->text(), QStringLiteral("Отправить прогноз в чат"));
        // Its page has painted: what the screen shows of it is not one colour.
        const QRect r = app->frameGeometry();
        QImage picture;
        QVERIFY(webapp::waitUntil(
            [&] {
            picture = app->screen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage();
            const QRect page = app->webArea->geometry();
            const QColor a = picture.pixelColor(page.center().x(), page.top() + 20);
            for (int y = page.top() + 20; y < page.bottom() - 20; y += 7) {
                if (picture.pixelColor(page.left() + 40, y) != a)
                    return true;
            }
            return false;
            },
            20000));
        QVERIFY(!shot(picture, QStringLiteral("miniapp-") + mode).isEmpty());

        // The main button sends the page's data: the window closes, the bot answers.
        QPointer<MiniApp> closing(app);
        QTest::mouseClick(app->mainButton, Qt::LeftButton);
        QVERIFY(webapp::waitUntil([&] { return !closing || !closing->isVisible(); }, 10000));
        QTRY_VERIFY_WITH_TIMEOUT(!service.requests("POST", QStringLiteral("/api/webapps/data")).isEmpty(), 10000);
        QCOMPARE(service.requests("POST", QStringLiteral("/api/webapps/data")).constLast().json(),
            (QJsonObject{{"botId", "u-bot"}, {"chatId", kChat}, {"data", "Москва"}}));
        const auto answered = [&] {
            const QList<Message> list = Store::get()->messages(kChat);
            return list.size() > before && list.constLast().senderId == QStringLiteral("u-bot")
                && list.constLast().text.startsWith(QStringLiteral("Прогноз из приложения — Москва"));
        };
        QTRY_VERIFY_WITH_TIMEOUT(answered(), 10000);
        service.clearLog();
        window->activateWindow();
        QTRY_VERIFY(window->isActiveWindow());
        ServiceLogin::settle();
        QVERIFY(!shot(window.get(), QStringLiteral("bot-answer-") + mode).isEmpty());
    }
};

TARV_GUI_TEST_MAIN(TestDemoApp)
#include "test_demoapp.moc"
