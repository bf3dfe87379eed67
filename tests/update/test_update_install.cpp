// Installing the downloaded package and starting the new program: the
// AppImage swap (one rename, mode 0755, no ".new" left) with a relaunch that
// waits for the old process, and the Debian package through a stand-in for
// pkexec that checks its arguments and reads the package. The tests run on
// the bytes of the test service's download, so each install starts from a
// verified package, and each refusal proves nothing was installed.
//
// Run with "--update-helper" the program is the old client: it checks,
// downloads and installs, and quits when asked to, as the main window does.

#include "service/TestService.h"
#include "support/ServiceLogin.h"
#include "update/Updater.h"
#include "TestPlatform.h"
#include "UpdateFixture.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <cstdio>

using namespace updatefixture;

namespace {

const QString kCorrupt = QStringLiteral("Файл обновления повреждён — скачаем заново");
const QString kInstallFailed = QStringLiteral("Не удалось поставить пакет обновления");
const QString kDebPath = QStringLiteral("/downloads/desktop/tarvelo_1.0.13_all.deb");
const QString kStandIn = QStringLiteral(TARV_SOURCE_DIR "/tests/update/stand-in-pkexec");

void setUpApplication()
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("Tarvelo"));
    QCoreApplication::setApplicationName(QStringLiteral("tarvelo-test-update-install"));
}

// The old client: check, download, install; quits on quitRequested with 0,
// on a failure with 1 after printing it.
int runHelper()
{
    setUpApplication();
    // The new program tells by this whether the old one was gone when it started.
    qputenv("TARV_OLD_PID", QByteArray::number(QCoreApplication::applicationPid()));
    Updater *u = Updater::get();
    QObject::connect(u, &Updater::quitRequested, QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    QObject::connect(u, &Updater::changed, QCoreApplication::instance(), [u] {
        if (u->state == Updater::Available)
            QMetaObject::invokeMethod(u, &Updater::download, Qt::QueuedConnection);
        else if (u->state == Updater::Ready)
            QMetaObject::invokeMethod(u, &Updater::install, Qt::QueuedConnection);
        else if (u->state == Updater::Failed || u->state == Updater::Idle) {
            std::fprintf(stderr, "helper: state %d: %s\n", int(u->state), qPrintable(u->error));
            QCoreApplication::exit(1);
        }
    });
    u->check(false);
    return QCoreApplication::exec();
}

struct Stat {
    quint64 inode = 0;
    unsigned mode = 0;
};

Stat statOf(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {quint64(st.st_ino), unsigned(st.st_mode & 07777)};
}

} // namespace

class UpdateInstallTest : public QObject {
    Q_OBJECT

    TestService service;
    QTemporaryDir work;
    TestPlatform platform;
    QString appImage; // the running "old program"
    QString record;   // what the stand-in installer got
    QHash<QString, QByteArray> debs; // name -> package bytes
    Updater *u = nullptr;

    QByteArray buildDeb(const QString &package, const QString &version)
    {
        return updatefixture::buildDeb(work.path(), package, version);
    }

    // Downloads `bytes`, served from a file, as the offer; Ready after it.
    void downloadReady(const QByteArray &bytes, const QString &path)
    {
        const QString file = work.filePath(QStringLiteral("served.bin"));
        QVERIFY(writeFile(file, bytes));
        servePackage(service, file, QStringLiteral("range"), -1, path);
        QDir(Updater::dir()).removeRecursively();
        u->offer = offerFor(service, bytes, path);
        u->state = Updater::Available;
        u->error.clear();
        u->installing = false;
        u->download();
        QTRY_VERIFY_WITH_TIMEOUT(u->state != Updater::Downloading, 20000);
        QCOMPARE(u->state, Updater::Ready);
        QCOMPARE(sha256sum(u->zipPath()), u->offer.sha256);
    }

    // Waits for the install to leave its busy state.
    void runInstall()
    {
        QSignalSpy quit(u, &Updater::quitRequested);
        u->install();
        QTRY_VERIFY_WITH_TIMEOUT(!u->installing || !quit.isEmpty(), 20000);
    }

    QStringList recorded() const
    {
        return QString::fromUtf8(readFile(record)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    void useDebianPackage()
    {
        qunsetenv("APPIMAGE");
        platform.folder = QStringLiteral("/opt/tarvelo");
        platform.pkexec = kStandIn;
        platform.program = QStringLiteral("/bin/true");
    }

private slots:
    void initTestCase()
    {
        setUpApplication();
        QVERIFY(work.isValid());
        QVERIFY(ServiceLogin::start(service));
        appImage = work.filePath(QStringLiteral("Tarvelo.AppImage"));
        record = work.filePath(QStringLiteral("installer.record"));
        qputenv("STANDIN_RECORD", record.toUtf8());
        for (const auto &[package, version] : {std::pair{"tarvelo", "1.0.13"}, {"tarvelo-extra", "1.0.13"}, {"tarvelo", "1.0.14"}}) {
            const QByteArray deb = buildDeb(QString::fromLatin1(package), QString::fromLatin1(version));
            QVERIFY2(!deb.isEmpty(), package);
            debs.insert(QStringLiteral("%1_%2").arg(package, version), deb);
        }
        u = Updater::get();
    }

    void init()
    {
        QFile::remove(record);
        qunsetenv("STANDIN_EXIT");
        qunsetenv("STANDIN_HOLD");
        platform.folder.clear();
        platform.pkexec.clear();
        platform.program.clear();
        QVERIFY(writeFile(appImage, "#!/bin/sh\necho old program\n"));
        qputenv("APPIMAGE", appImage.toUtf8());
        service.clearLog();
    }

    // The whole way in a separate old client: the new AppImage replaces the
    // old file by rename and starts only once the old process has gone,
    // with exactly one argument.
    void appImageReplacesAndRelaunches()
    {
        const QString started = work.filePath(QStringLiteral("started.record"));
        const QByteArray stub = "#!/bin/sh\n"
                                "{ printf '%s\\n' \"$#\" \"$@\";"
                                " if kill -0 \"$TARV_OLD_PID\" 2>/dev/null; then echo old-running; else echo old-gone; fi;"
                                " } > '"
            + started.toUtf8() + ".tmp' && mv '" + started.toUtf8() + ".tmp' '" + started.toUtf8() + "'\n";
        const QString file = work.filePath(QStringLiteral("new.AppImage"));
        QVERIFY(writeFile(file, stub));
        servePackage(service, file);
        Updater::Offer o = offerFor(service, stub);
        service.seed({{QStringLiteral("updateManifest"),
            QJsonObject{{QStringLiteral("version"), o.version},
                {QStringLiteral("appimage"),
                    QJsonObject{{QStringLiteral("url"), kPackagePath}, {QStringLiteral("sha256"), o.sha256},
                        {QStringLiteral("size"), o.size}}}}}});
        QDir(Updater::dir()).removeRecursively();
        const Stat before = statOf(appImage);
        QVERIFY(before.inode != 0);

        QProcess helper;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TARV_API_BASE"), service.origin());
        env.insert(QStringLiteral("APPIMAGE"), appImage);
        helper.setProcessEnvironment(env);
        helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        helper.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--update-helper")});
        QVERIFY(helper.waitForStarted());
        // The service answers the helper from this event loop.
        QTRY_VERIFY_WITH_TIMEOUT(helper.state() == QProcess::NotRunning, 30000);
        QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
        QCOMPARE(helper.exitCode(), 0);

        const Stat after = statOf(appImage);
        QVERIFY(after.inode != before.inode);
        QCOMPARE(after.mode, 0755u);
        QVERIFY(readFile(appImage) == stub);
        QVERIFY(!QFile::exists(appImage + QStringLiteral(".new")));
        QCOMPARE(QDir(Updater::dir()).entryList(QDir::Files), QStringList());

        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(started), 10000);
        QCOMPARE(QString::fromUtf8(readFile(started)), QStringLiteral("1\n--updated=1.0.13\nold-gone\n"));
    }

    // The bytes that would run are tested, not only the package: a package
    // changed since its download never replaces the program.
    void appImageCopyIsVerified()
    {
        const QByteArray bytes = "#!/bin/sh\necho new program\n";
        downloadReady(bytes, kPackagePath);
        const Stat before = statOf(appImage);
        QVERIFY(writeFile(u->zipPath(), QByteArray(bytes).replace("new", "bad")));
        QSignalSpy quit(u, &Updater::quitRequested);
        runInstall();
        QCOMPARE(u->state, Updater::Failed);
        QCOMPARE(u->error, kCorrupt);
        QVERIFY(!u->installing);
        QCOMPARE(quit.size(), 0);
        QCOMPARE(statOf(appImage).inode, before.inode);
        QCOMPARE(readFile(appImage), QByteArray("#!/bin/sh\necho old program\n"));
        QVERIFY(!QFile::exists(appImage + QStringLiteral(".new")));
        QVERIFY(!QFile::exists(u->zipPath()));
    }

    void appImageInstallFailures_data()
    {
        QTest::addColumn<QString>("target"); // relative to the work folder
        QTest::addColumn<QString>("error");
        QTest::newRow("folder missing") << "missing/Tarvelo.AppImage" << "Нет прав на запись в папку с программой";
        QTest::newRow("target is a folder") << "folder" << "Не удалось заменить программу";
    }

    void appImageInstallFailures()
    {
        QFETCH(QString, target);
        QFETCH(QString, error);
        const QString path = work.filePath(target);
        QDir(work.filePath(QStringLiteral("folder"))).removeRecursively();
        QVERIFY(QDir().mkpath(work.filePath(QStringLiteral("folder/inside"))));
        qputenv("APPIMAGE", path.toUtf8());
        downloadReady("#!/bin/sh\n", kPackagePath);
        QSignalSpy quit(u, &Updater::quitRequested);
        runInstall();
        QCOMPARE(u->state, Updater::Failed);
        QCOMPARE(u->error, error);
        QCOMPARE(quit.size(), 0);
        QVERIFY(!QFile::exists(path + QStringLiteral(".new")));
        QVERIFY(QFile::exists(u->zipPath())); // kept for another try
    }

    // What the installer's end makes of the update.
    void debianInstall_data()
    {
        QTest::addColumn<QString>("deb");
        QTest::addColumn<QString>("exit"); // stand-in's exit code; "missing": no installer
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("relaunched");
        QTest::addColumn<bool>("packageKept");
        QTest::addColumn<bool>("installerCalled");
        const int ready = Updater::Ready;
        const int failed = Updater::Failed;
        QTest::newRow("0") << "tarvelo_1.0.13" << "0" << ready << "" << true << false << true;
        QTest::newRow("126") << "tarvelo_1.0.13" << "126" << ready << "" << false << true << true;
        QTest::newRow("127") << "tarvelo_1.0.13" << "127" << ready << "" << false << true << true;
        QTest::newRow("1") << "tarvelo_1.0.13" << "1" << failed << kInstallFailed << false << true << true;
        QTest::newRow("missing") << "tarvelo_1.0.13" << "missing" << failed << "" << false << true << false;
        QTest::newRow("other package") << "tarvelo-extra_1.0.13" << "0" << failed << kCorrupt << false << false << false;
        QTest::newRow("other version") << "tarvelo_1.0.14" << "0" << failed << kCorrupt << false << false << false;
    }

    void debianInstall()
    {
        QFETCH(QString, deb);
        QFETCH(QString, exit);
        QFETCH(int, state);
        QFETCH(QString, error);
        QFETCH(bool, relaunched);
        QFETCH(bool, packageKept);
        QFETCH(bool, installerCalled);
        useDebianPackage();
        const QString missing = work.filePath(QStringLiteral("no-such-pkexec"));
        if (exit == QLatin1String("missing"))
            platform.pkexec = missing;
        else
            qputenv("STANDIN_EXIT", exit.toUtf8());
        downloadReady(debs.value(deb), kDebPath);
        const QString package = u->zipPath();
        QCOMPARE(package, Updater::dir() + QStringLiteral("/Tarvelo-1.0.13.deb"));
        if (exit == QLatin1String("missing"))
            error = QStringLiteral("Нет pkexec — поставьте пакет вручную: ") + package;

        QSignalSpy quit(u, &Updater::quitRequested);
        runInstall();
        QCOMPARE(int(u->state), state);
        QCOMPARE(u->error, error);
        QCOMPARE(quit.size(), relaunched ? 1 : 0);
        QCOMPARE(u->installing, relaunched); // busy until the program quits
        QCOMPARE(QFile::exists(package), packageKept);
        if (installerCalled) {
            QCOMPARE(recorded(), (QStringList{QStringLiteral("args: /usr/bin/dpkg -i ") + package,
                                     QStringLiteral("Package: tarvelo"), QStringLiteral("Version: 1.0.13")}));
        } else {
            QVERIFY(!QFile::exists(record));
        }
    }

    // The package handed over is tested again right before: one changed
    // since the download never reaches the installer.
    void debianPackageIsVerifiedAgain()
    {
        useDebianPackage();
        downloadReady(debs.value(QStringLiteral("tarvelo_1.0.13")), kDebPath);
        QByteArray changed = debs.value(QStringLiteral("tarvelo_1.0.13"));
        changed[changed.size() - 1] = char(changed[changed.size() - 1] ^ 1);
        QVERIFY(writeFile(u->zipPath(), changed));
        runInstall();
        QCOMPARE(u->state, Updater::Failed);
        QCOMPARE(u->error, kCorrupt);
        QVERIFY(!QFile::exists(record));
    }

    // While the installer runs, a second install starts nothing; the flag
    // the views read says so.
    void installIsNotReentrant()
    {
        useDebianPackage();
        const QString hold = work.filePath(QStringLiteral("hold"));
        QVERIFY(writeFile(hold, "wait"));
        qputenv("STANDIN_HOLD", hold.toUtf8());
        qputenv("STANDIN_EXIT", "126");
        downloadReady(debs.value(QStringLiteral("tarvelo_1.0.13")), kDebPath);
        QSignalSpy changed(u, &Updater::changed);
        u->install();
        QVERIFY(u->installing);
        QCOMPARE(changed.size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 10000);
        u->install();
        u->install();
        QCOMPARE(changed.size(), 1);
        QVERIFY(QFile::remove(hold));
        QTRY_VERIFY_WITH_TIMEOUT(!u->installing, 10000);
        QCOMPARE(u->state, Updater::Ready);
        QCOMPARE(recorded().filter(QStringLiteral("args:")).size(), 1);

        // Put off by the user, it can be tried again.
        qunsetenv("STANDIN_HOLD");
        runInstall();
        QCOMPARE(recorded().filter(QStringLiteral("args:")).size(), 2);
    }

    void manualBuildIsNotReplaced()
    {
        qunsetenv("APPIMAGE");
        platform.folder = work.path();
        u->state = Updater::Ready;
        u->installing = false;
        u->install();
        QCOMPARE(u->state, Updater::Failed);
        QCOMPARE(u->error, QStringLiteral("Эта копия собрана вручную — обновите её так же"));
        QVERIFY(!u->installing);
    }
};

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (QCoreApplication::arguments().contains(QStringLiteral("--update-helper")))
        return runHelper();
    UpdateInstallTest tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "test_update_install.moc"
