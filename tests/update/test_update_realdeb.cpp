// The Debian package this build makes (tools/package/make-deb.sh) goes the
// whole way through the updater: download, verification, its control fields
// and the stand-in installer, which reads it with dpkg-deb.

#include "service/TestService.h"
#include "support/ServiceLogin.h"
#include "update/Updater.h"
#include "TestPlatform.h"
#include "UpdateFixture.h"

#include <QDir>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace updatefixture;

class UpdateRealDebTest : public QObject {
    Q_OBJECT

private slots:
    void builtPackageInstalls()
    {
        // Both settings change what QStandardPaths returns, so they come before the first use of
        // the updater.
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setApplicationName(QStringLiteral("tarvelo-test-update-realdeb"));
        QTemporaryDir out;
        QVERIFY(out.isValid());
        QProcess make;
        // Error output joins the log, so a failing script explains itself in the message below.
        make.setProcessChannelMode(QProcess::MergedChannels);
        make.start(QStringLiteral(TARV_SOURCE_DIR "/tools/package/make-deb.sh"), {QStringLiteral(TARV_BINARY_DIR), out.path()});
        QVERIFY(make.waitForFinished(500000));
        const QString log = QString::fromUtf8(make.readAll());
        QVERIFY2(make.exitCode() == 0, qPrintable(log));
        // The package path is expected as the last line: "building\n/tmp/a.deb\n" gives
        // "/tmp/a.deb".
        const QString deb = log.trimmed().split(QLatin1Char('\n')).last();
        QProcess fields;
        fields.start(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), deb, QStringLiteral("Version")});
        QVERIFY(fields.waitForFinished());
        const QString version = QString::fromUtf8(fields.readAllStandardOutput()).trimmed();
        QCOMPARE(version, Updater::current());

        TestService service;
        QVERIFY(ServiceLogin::start(service));
        TestPlatform platform;
        platform.folder = QStringLiteral("/opt/tarvelo");
        platform.pkexec = QStringLiteral(TARV_SOURCE_DIR "/tests/update/stand-in-pkexec");
        platform.program = QStringLiteral("/bin/true");
        qunsetenv("APPIMAGE");
        const QString record = out.filePath(QStringLiteral("installer.record"));
        qputenv("STANDIN_RECORD", record.toUtf8());
        const QString path = QStringLiteral("/downloads/desktop/tarvelo.deb");
        servePackage(service, deb, QStringLiteral("range"), -1, path);

        Updater *u = Updater::get();
        u->offer = offerFor(service, readFile(deb), path);
        u->offer.version = version;
        u->state = Updater::Available;
        QDir(Updater::dir()).removeRecursively();
        u->download();
        QTRY_VERIFY_WITH_TIMEOUT(u->state != Updater::Downloading, 60000);
        QCOMPARE(u->state, Updater::Ready);
        const QString package = u->zipPath();
        QCOMPARE(sha256sum(package), sha256sum(deb));

        QSignalSpy quit(u, &Updater::quitRequested);
        u->install();
        // Either outcome ends the wait, so a failed install shows its error text instead of a
        // timeout.
        QTRY_VERIFY_WITH_TIMEOUT(!quit.isEmpty() || !u->installing, 60000);
        QVERIFY2(u->error.isEmpty(), qPrintable(u->error));
        QCOMPARE(quit.size(), 1);
        // Exactly three lines in this order; skipping empty parts keeps the final line break from
        // counting as a fourth.
        QCOMPARE(QString::fromUtf8(readFile(record)).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
            (QStringList{QStringLiteral("args: /usr/bin/dpkg -i ") + package, QStringLiteral("Package: tarvelo"),
                QStringLiteral("Version: ") + version}));
        QVERIFY(!QFile::exists(package));
    }
};

QTEST_GUILESS_MAIN(UpdateRealDebTest)
#include "test_update_realdeb.moc"
