// The real program twice against one test service and one profile folder:
// the first run sends a text with a file and is ended (SIGTERM, as a log-out
// or shutdown does) while the service holds the upload; the second run
// finds the text in that chat's composer and sends it with what is typed
// after it. Nothing is sent twice and nothing written is lost.

#include "pane/PaneWorld.h"
#include "service/RoutesLive.h"
#include "service/TestHub.h"
#include "service/TestService.h"
#include "support/ClientProfile.h"
#include "support/GuiFixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using namespace paneworld;

class TestSendRestart : public QObject {
    Q_OBJECT

    TestService service;
    TestHub *th = nullptr;
    std::shared_ptr<LiveControl> live;
    QTemporaryDir profile;

    // Starts the program on the shared profile with these arguments.
    void run(QProcess &client, const QStringList &args, int n)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", profile.filePath("home"));
        env.insert("XDG_CONFIG_HOME", profile.filePath("config"));
        env.insert("XDG_DATA_HOME", profile.filePath("data"));
        env.insert("XDG_CACHE_HOME", profile.filePath("cache"));
        env.insert("XDG_RUNTIME_DIR", profile.filePath("runtime"));
        env.insert("USERNAME", QStringLiteral("tarv-sendrestart-%1-%2").arg(getpid()).arg(n));
        env.insert("TARV_API_BASE", service.origin());
        client.setProcessEnvironment(env);
        client.start(QStringLiteral(TARVELO_EXE), args);
        QVERIFY(client.waitForStarted());
    }

    // Ends the program as the system does, and waits for it to be gone.
    static void end(QProcess &client)
    {
        QSignalSpy finished(&client, &QProcess::finished);
        client.terminate();
        QVERIFY(finished.wait(30000));
        QCOMPARE(client.exitStatus(), QProcess::NormalExit);
        QVERIFY2(client.exitCode() == 0, client.readAllStandardError().constData());
    }

    QStringList sent() const
    {
        QStringList out;
        for (const TestHub::Invocation &i : th->invocations(QStringLiteral("SendMessage")))
            out.append(i.arguments.at(0).toObject().value("content").toString());
        for (const TestService::Request &r : service.requests("POST", "/api/chats/{id}/messages"))
            out.append(r.json().value("content").toString());
        return out;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(profile.isValid());
        for (const char *sub : {"home", "config", "data", "cache", "runtime"})
            QVERIFY(QDir(profile.path()).mkpath(QLatin1String(sub)));
        QFile::setPermissions(profile.filePath("runtime"),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        service.seed(world());
        QVERIFY(service.start());
        th = new TestHub(&service);
        live = addLiveRoutes(service, *th);
        th->handle(QStringLiteral("MarkRead"), [](TestHub::Call &) {});
        for (const char *target : {"StartTyping", "StopTyping"})
            th->handle(QLatin1String(target), [](TestHub::Call &) {});
        const TestService::Tokens tokens = service.issueTokens(kMe);
        QVERIFY(writeSession(profile.filePath("data"), tokens.access, tokens.refresh, kMe));
    }

    void quitDuringUploadThenRestart()
    {
        const QString file = profile.filePath("home/отчёт.pdf");
        QVERIFY(writeOwnerFile(file, "%PDF-1.4\n%%EOF\n"));
        service.hold("POST", "/api/files/upload");

        QProcess first;
        run(first, {"--open=" + kDirect, "--attach=" + file, "--send-composer=до перезапуска"}, 1);
        QTRY_COMPARE_WITH_TIMEOUT(service.held(), 1, 60000);
        // The composer was emptied by the send: what it held is on its way.
        end(first);
        QCOMPARE(service.data().value("drafts").toObject().value(kMe).toObject().value(kDirect).toString(),
            QStringLiteral("до перезапуска"));
        service.clearFaults();
        service.release(); // to a connection that is gone
        QVERIFY(sent().isEmpty());

        QProcess second;
        run(second, {"--open=" + kDirect, "--send-composer=после"}, 2);
        QTRY_COMPARE_WITH_TIMEOUT(sent().size(), 1, 60000);
        end(second);
        QCOMPARE(sent(), QStringList{"до перезапуска\nпосле"});
    }
};

TARV_GUI_TEST_MAIN(TestSendRestart)
#include "test_sendrestart.moc"
