// The whole program with --grab-app=, in light and dark: signed in against
// the test service, it opens the bot's chat (--open=), the bot panel opens
// the bot's menu app as soon as bot-info names it, and the mini-app window
// saves its picture and ends the program. The app is the test page on the
// service's TLS listener, trusted by the web engine through the private
// HOME's certificate database.

#include "BotWorld.h"
#include "WebAppWorld.h"
#include "service/RoutesLive.h"
#include "service/TestHub.h"
#include "support/ClientProfile.h"
#include "support/GuiFixture.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using namespace botworld;

namespace {

// The world without the chats whose ids hold "/", "?" or "#": they share
// the bot chat's title, and --open= must find the one chat.
QJsonObject plainWorld()
{
    QJsonObject w = world();
    QJsonArray chats;
    for (const QJsonValue &c : w.value("chats").toArray()) {
        const QString id = c.toObject().value("id").toString();
        if (!id.contains('/') && !id.contains('?') && !id.contains('#'))
            chats.append(c);
    }
    w.insert("chats", chats);
    return w;
}

} // namespace

class TestBotGrab : public QObject {
    Q_OBJECT

    TestService service;
    TestHub *hub = nullptr;
    std::shared_ptr<LiveControl> live;
    QTemporaryDir certs;

private slots:
    void initTestCase()
    {
        QVERIFY(certs.isValid());
        const QString problem = webapp::makeTrustedCertificate(certs.path());
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        service.seed(plainWorld());
        // The page shows its main button, so the picture has the app's own
        // content in it.
        service.data().insert("webappScript",
            QJsonArray{webapp::step("web_app_setup_main_button", QJsonObject{{"text", "Показать прогноз"}, {"is_visible", true}})});
        QVERIFY(service.start());
        QVERIFY(service.listenTls(webapp::serverTls(certs.path())) != 0);
        hub = new TestHub(&service);
        live = addLiveRoutes(service, *hub);
    }

    void grabApp_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::newRow("light") << "light";
        QTest::newRow("dark") << "dark";
    }

    void grabApp()
    {
        QFETCH(QString, theme);
        service.clearLog();
        QTemporaryDir profile;
        QVERIFY(profile.isValid());
        for (const char *sub : {"config", "data", "cache", "runtime"})
            QVERIFY(QDir(profile.path()).mkpath(QLatin1String(sub)));
        QFile::setPermissions(profile.filePath("runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const TestService::Tokens tokens = service.issueTokens(kMe);
        QVERIFY(writeSession(profile.filePath("data"), tokens.access, tokens.refresh, kMe));
        QVERIFY(writeOwnerFile(profile.filePath("config/Tarvelo/Tarvelo.conf"),
            "[General]\nthemeChoice=" + theme.toUtf8() + "\n"));

        const QString shotFile = QStringLiteral(TARV_BINARY_DIR "/shots/test_botgrab/grab-app-%1.png").arg(theme);
        QDir().mkpath(QFileInfo(shotFile).path());
        QFile::remove(shotFile);

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // HOME stays: the web engine trusts the test authority through it.
        env.insert("XDG_CONFIG_HOME", profile.filePath("config"));
        env.insert("XDG_DATA_HOME", profile.filePath("data"));
        env.insert("XDG_CACHE_HOME", profile.filePath("cache"));
        env.insert("XDG_RUNTIME_DIR", profile.filePath("runtime"));
        env.insert("USERNAME", QStringLiteral("tarv-botgrab-%1-%2").arg(getpid()).arg(theme));
        env.insert("TARV_API_BASE", service.origin());
        QProcess client;
        client.setProcessEnvironment(env);
        client.start(QStringLiteral(TARVELO_EXE),
            {QStringLiteral("--open=") + kBotChat, QStringLiteral("--grab-app=") + shotFile});
        QVERIFY(client.waitForStarted());
        QSignalSpy finished(&client, &QProcess::finished);
        QVERIFY(finished.wait(90000));
        const QString err = QString::fromLocal8Bit(client.readAllStandardError());
        QCOMPARE(client.exitStatus(), QProcess::NormalExit);
        QVERIFY2(client.exitCode() == 0, qPrintable(err));

        // The panel asked for the bot, and the app it named was launched
        // for the bot's chat and loaded from the TLS origin.
        QCOMPARE(service.requests("GET", QStringLiteral("/api/chats/") + kBotChat + QStringLiteral("/bot-info")).size(), 1);
        const QList<TestService::Request> inits = service.requests("POST", QStringLiteral("/api/webapps/init"));
        QCOMPARE(inits.size(), 1);
        QCOMPARE(inits.first().json(), (QJsonObject{{"botId", kBot}, {"chatId", kBotChat}}));
        QVERIFY(!service.requests("GET", QStringLiteral("/webapp/app.html")).isEmpty());
        QVERIFY(!service.requests("GET", QStringLiteral("/webapp/script")).isEmpty());

        const QImage image(shotFile);
        QVERIFY2(!image.isNull(), qPrintable(err));
        QVERIFY(image.width() >= 400 && image.height() >= 560);
    }
};

TARV_GUI_TEST_MAIN(TestBotGrab)
#include "test_botgrab.moc"
