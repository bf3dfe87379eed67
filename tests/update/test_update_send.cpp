// The resume once more against a server that shares nothing with ours: npm
// "send" (tests/update/range-check) answers the client's range request, and
// sha256sum judges the package.

#include "service/TestService.h"
#include "support/ServiceLogin.h"
#include "update/Updater.h"
#include "UpdateFixture.h"

#include <QDir>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace updatefixture;

// Starts a Node process that serves a temporary folder, plants the first part of a package as the
// updater's part file, and lets the updater fetch the rest. The child's output carries two things
// in order: its port, then a JSON line about the request it received. The test service only
// answers for the API.
class UpdateSendTest : public QObject {
    Q_OBJECT

private slots:
    void resumesFromAnIndependentServer()
    {
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setApplicationName(QStringLiteral("tarvelo-test-update-send"));
        TestService service; // the client's API base; the package comes from elsewhere
        QVERIFY(ServiceLogin::start(service));
        QTemporaryDir root;
        QVERIFY(root.isValid());
        qputenv("APPIMAGE", root.filePath(QStringLiteral("old.AppImage")).toUtf8());
        QByteArray bytes(2 * 1024 * 1024 + 3, Qt::Uninitialized);
        // 2097155 / 4 gives 524288 whole words; the last three bytes stay as allocated, which is
        // harmless because file, offer and part file share this array.
        QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
        const QString file = root.filePath(QStringLiteral("Tarvelo-1.0.13.AppImage"));
        QVERIFY(writeFile(file, bytes));

        QProcess node;
        node.setWorkingDirectory(QStringLiteral(TARV_RANGE_DIR));
        node.start(QStringLiteral("node"), {QStringLiteral(TARV_RANGE_DIR "/serve.cjs"), root.path()});
        QVERIFY2(node.waitForStarted(), "node is missing");
        QVERIFY(node.waitForReadyRead(20000));
        // toInt() yields 0 for anything but a number, so the check below also catches an error
        // line.
        const int port = node.readLine().trimmed().toInt();
        QVERIFY2(port > 0, node.readAllStandardError().constData());

        Updater *u = Updater::get();
        u->offer = offerFor(service, bytes);
        u->offer.url = QStringLiteral("http://127.0.0.1:%1/Tarvelo-1.0.13.AppImage").arg(port);
        u->state = Updater::Available;
        constexpr qint64 kept = 777777;
        // The part file must exist before download(), which then has to ask for "bytes=777777-".
        QVERIFY(writeFile(u->partPath(), bytes.left(kept)));
        u->download();
        QTRY_VERIFY_WITH_TIMEOUT(u->state != Updater::Downloading, 30000);
        QCOMPARE(u->state, Updater::Ready);
        QCOMPARE(sha256sum(u->zipPath()), sha256sum(file));

        QTRY_VERIFY(node.canReadLine());
        const QJsonObject seen = QJsonDocument::fromJson(node.readLine()).object();
        QCOMPARE(seen.value(QStringLiteral("path")).toString(), QStringLiteral("/Tarvelo-1.0.13.AppImage"));
        QCOMPARE(seen.value(QStringLiteral("range")).toString(), QStringLiteral("bytes=%1-").arg(kept));
        // The child is expected to end once its input closes, so this precedes the wait.
        node.closeWriteChannel();
        QVERIFY(node.waitForFinished(10000));
    }
};

QTEST_GUILESS_MAIN(UpdateSendTest)
#include "test_update_send.moc"
