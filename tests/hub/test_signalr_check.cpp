// The test service's hub against the reference SignalR client (npm
// @microsoft/signalr run by node): if the reference client can talk to it,
// the hub's protocol is the real one and the desktop client's tests against
// it mean something.

#include "service/TestHub.h"
#include "service/TestService.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

// Runs the reference client in a node child process against a hub living in this process, then
// checks the conversation from both ends. The script gets the service's origin and an access token
// as arguments and prints two JSON lines, one for the connection and one for the event and result
// it received. The hub keeps the frames and invocations that arrived, and these are checked after
// the child has exited. The handler and the push have to be in place before the child starts, and
// the waiting must keep this thread's event loop turning so that the server side can answer.
class SignalrCheck : public QObject {
    Q_OBJECT

private slots:
    void referenceClient()
    {
        const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
        // Without node the test is skipped, but with node present a missing client package is a
        // failure.
        if (node.isEmpty())
            QSKIP("node is not installed");
        const QString dir = QStringLiteral(TARV_SIGNALR_DIR);
        QVERIFY2(QFileInfo::exists(dir + QStringLiteral("/node_modules/@microsoft/signalr/package.json")),
            "the reference client is not installed: `npm ci` in the build failed (see the build log)");

        TestService service;
        TestHub hub(&service);
        QVERIFY(service.start());
        TestService::Tokens const tokens = service.issueTokens(QStringLiteral("u-anna"));

        hub.handle(QStringLiteral("CheckInvoke"), [](TestHub::Call &call) {
            call.result = QJsonObject{{QStringLiteral("echo"), call.invocation.arguments.at(0)}};
        });
        const QJsonArray pushed{QStringLiteral("hello"), QJsonObject{{QStringLiteral("n"), 1}}};
        // Pushing from the handshake signal means there is a connection ready to receive; the
        // expected 1 is that single client.
        connect(&hub, &TestHub::handshaken, &hub,
            [&](int) { QCOMPARE(hub.push(QStringLiteral("CheckEvent"), pushed), 1); });

        QProcess proc;
        proc.setProgram(node);
        proc.setArguments({dir + QStringLiteral("/check.cjs"), service.origin(), tokens.access});
        proc.setWorkingDirectory(dir);
        // Created before start(), so even a child that exits at once cannot finish unnoticed.
        QSignalSpy finished(&proc, &QProcess::finished);
        proc.start();
        QVERIFY2(proc.waitForStarted(10000), qPrintable(proc.errorString()));
        // QSignalSpy::wait() runs the event loop while it waits. QProcess::waitForFinished() would
        // block it, and sockets served on this thread would stall until the timeout.
        QVERIFY(finished.wait(60000));
        const QByteArray out = proc.readAllStandardOutput();
        const QByteArray err = proc.readAllStandardError();
        QVERIFY2(proc.exitStatus() == QProcess::NormalExit && proc.exitCode() == 0,
            qPrintable(QStringLiteral("hub accepted %1, refused %2, requests %3\n")
                           .arg(hub.accepted())
                           .arg(hub.refused())
                           .arg(service.log().size())
                + QString::fromUtf8(out + err)));

        // Trimming drops the final newline, which would otherwise make split() return a third,
        // empty piece.
        const QList<QByteArray> lines = out.trimmed().split('\n');
        QCOMPARE(lines.size(), 2);
        const QJsonObject connected = QJsonDocument::fromJson(lines.at(0)).object();
        QCOMPARE(connected.value(QStringLiteral("state")).toString(), QStringLiteral("Connected"));
        QCOMPARE(connected.value(QStringLiteral("socket")).toString(), QStringLiteral("ws"));
        const QJsonObject done = QJsonDocument::fromJson(lines.at(1)).object();
        QCOMPARE(done.value(QStringLiteral("event")).toArray(), pushed);
        QCOMPARE(done.value(QStringLiteral("result")).toObject(),
            (QJsonObject{{QStringLiteral("echo"), QStringLiteral("ping")}}));

        // The reference client's handshake is the exact text the hub expects.
        QVERIFY(!hub.frames().isEmpty());
        QCOMPARE(hub.frames().first(), QStringLiteral("{\"protocol\":\"json\",\"version\":1}\x1e"));
        QCOMPARE(hub.accepted(), 1);
        QCOMPARE(hub.refused(), 0);

        const QList<TestHub::Invocation> sent = hub.invocations(QStringLiteral("CheckSend"));
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.at(0).userId, QStringLiteral("u-anna"));
        QVERIFY(sent.at(0).invocationId.isEmpty()); // send() is fire-and-forget
        // Non-ASCII text, a number, nesting and a null (the default QJsonValue) must all arrive
        // unchanged.
        QCOMPARE(sent.at(0).arguments,
            (QJsonArray{QStringLiteral("привет"), 42,
                QJsonObject{{QStringLiteral("nested"), QJsonArray{true, QJsonValue()}}}}));
        QVERIFY(sent.at(0).frame.endsWith(QChar(0x1e)));
        const QList<TestHub::Invocation> invoked = hub.invocations(QStringLiteral("CheckInvoke"));
        QCOMPARE(invoked.size(), 1);
        // Unlike send(), invoke() waits for a result, and the id is what ties the result to the
        // call.
        QVERIFY(!invoked.at(0).invocationId.isEmpty());

        // It came in through the hub route, with its own user agent.
        const QList<TestService::Request> opened = service.requests("GET", QStringLiteral("/hubs/chat"));
        QCOMPARE(opened.size(), 1);
        QVERIFY(opened.at(0).header("User-Agent").startsWith("Microsoft SignalR/"));
    }
};

QTEST_GUILESS_MAIN(SignalrCheck)
#include "test_signalr_check.moc"
