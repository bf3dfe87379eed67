// The updater's package download against the test service, with sha256sum
// as the judge of the bytes: resume by range from the part file, servers that
// ignore the range, refuse it or break off, cancelling, the size and digest
// tests at the end, and the cleaning of the update folder.

#include "core/Api.h"
#include "service/TestService.h"
#include "support/ServiceLogin.h"
#include "update/Updater.h"
#include "UpdateFixture.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace updatefixture;

namespace {

const QString kInterrupted = QStringLiteral("Загрузка прервалась — нажмите «Обновить», чтобы продолжить");
const QString kIncomplete = QStringLiteral("Файл обновления скачался не целиком — попробуйте ещё раз");
const QString kCorrupt = QStringLiteral("Файл обновления повреждён — скачаем заново");

constexpr qint64 kSize = 3 * 1024 * 1024 + 17; // several chunks and socket buffers
constexpr qint64 kPart = 1000003;              // bytes already in the part file

quint64 inodeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? quint64(st.st_ino) : 0;
}

} // namespace

class UpdateDownloadTest : public QObject {
    Q_OBJECT

    TestService service;
    QTemporaryDir work;
    QByteArray source; // the package the service serves
    QString sourceFile;
    QString sourceSum; // its sha256sum
    QString appImage;  // the running "old program"
    Updater *u = nullptr;

    // Available with the offer of the source, nothing downloaded, empty log.
    void offerSource(const QByteArray &bytes)
    {
        u->offer = offerFor(service, bytes);
        u->state = Updater::Available;
        u->error.clear();
        QDir(Updater::dir()).removeRecursively();
        service.clearLog();
        service.clearFaults();
    }

    // Downloads and waits until the download ended either way.
    void runDownload()
    {
        u->download();
        QTRY_VERIFY_WITH_TIMEOUT(u->state != Updater::Downloading, 30000);
    }

    qint64 partSize() const { return QFileInfo(u->partPath()).exists() ? QFileInfo(u->partPath()).size() : -1; }

    // The one download request sent since the log was cleared, and the
    // range it asked for ("" without one).
    QByteArray askedRange()
    {
        const QList<TestService::Request> sent = service.requests("GET", kPackagePath);
        if (sent.size() != 1)
            return "requests: " + QByteArray::number(sent.size());
        return sent[0].header("Range");
    }

    void verifyInstalledRight()
    {
        QCOMPARE(u->state, Updater::Ready);
        QVERIFY(u->error.isEmpty());
        QCOMPARE(sha256sum(u->zipPath()), sourceSum);
        QVERIFY(!QFile::exists(u->partPath()));
        QCOMPARE(u->received, kSize);
        QCOMPARE(u->total, kSize);
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName(QStringLiteral("Tarvelo"));
        QCoreApplication::setApplicationName(QStringLiteral("tarvelo-test-update-download"));
        QVERIFY(work.isValid());
        QVERIFY(ServiceLogin::start(service));
        QRandomGenerator random(84);
        source.resize(kSize);
        random.fillRange(reinterpret_cast<quint32 *>(source.data()), kSize / 4);
        sourceFile = work.filePath(QStringLiteral("source.bin"));
        QVERIFY(writeFile(sourceFile, source));
        sourceSum = sha256sum(sourceFile);
        QCOMPARE(sourceSum.size(), 64);
        appImage = work.filePath(QStringLiteral("Tarvelo.AppImage"));
        QVERIFY(writeFile(appImage, "old program"));
        qputenv("APPIMAGE", appImage.toUtf8());
        u = Updater::get();
    }

    void init()
    {
        // An aborted reply is never read from.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("device not open")));
        servePackage(service, sourceFile);
        offerSource(source);
    }

    // The service's own answers to a range, seen by curl.
    void serviceAnswersRangesToCurl()
    {
        const QString body = work.filePath(QStringLiteral("curl.body"));
        const QString head = work.filePath(QStringLiteral("curl.head"));
        QProcess curl;
        curl.start(QStringLiteral("curl"), {QStringLiteral("-sS"), QStringLiteral("-r"), QStringLiteral("%1-").arg(kPart),
                                               QStringLiteral("-D"), head, QStringLiteral("-o"), body, u->offer.url});
        // The service answers from this event loop.
        QTRY_VERIFY_WITH_TIMEOUT(curl.state() == QProcess::NotRunning, 30000);
        QCOMPARE(curl.exitCode(), 0);
        const QByteArray headers = readFile(head);
        QVERIFY2(headers.startsWith("HTTP/1.1 206"), headers.constData());
        QVERIFY2(headers.contains(QStringLiteral("Content-Range: bytes %1-%2/%3\r\n").arg(kPart).arg(kSize - 1).arg(kSize).toLatin1()),
            headers.constData());
        QVERIFY(readFile(body) == source.mid(kPart));
    }

    // A part file of N bytes is resumed with "Range: bytes=N-"; a server
    // that answers 206 continues it, one that answers 200 starts it again.
    // The prefix is wrong on purpose where the server restarts: only a
    // truncated part file gives the right package then.
    void resume_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("206 continues") << "range";
        QTest::newRow("200 starts again") << "whole";
    }

    void resume()
    {
        QFETCH(QString, mode);
        servePackage(service, sourceFile, mode);
        const QByteArray prefix = mode == QLatin1String("range") ? source.left(kPart) : QByteArray(kPart, 'x');
        QVERIFY(writeFile(u->partPath(), prefix));
        QSignalSpy changed(u, &Updater::changed);
        runDownload();
        QCOMPARE(askedRange(), "bytes=" + QByteArray::number(kPart) + '-');
        verifyInstalledRight();
        QVERIFY(changed.size() > 2);
    }

    void freshDownloadAsksNoRange()
    {
        runDownload();
        QCOMPARE(askedRange(), QByteArray());
        verifyInstalledRight();
    }

    // A failed answer keeps the part file as it was (404) or with what
    // arrived (a cut), and the next download resumes from there.
    void interruptedDownloadResumes_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<qint64>("kept");
        QTest::newRow("404") << "404" << kPart;
        QTest::newRow("cut after N bytes") << "close" << kPart + 300000;
    }

    void interruptedDownloadResumes()
    {
        QFETCH(QString, mode);
        QFETCH(qint64, kept);
        servePackage(service, sourceFile, mode, 300000);
        QVERIFY(writeFile(u->partPath(), source.left(kPart)));
        runDownload();
        QCOMPARE(u->state, Updater::Failed);
        QCOMPARE(u->error, kInterrupted);
        QCOMPARE(partSize(), kept);
        QVERIFY(!QFile::exists(u->zipPath()));

        servePackage(service, sourceFile);
        service.clearLog();
        runDownload();
        QCOMPARE(askedRange(), "bytes=" + QByteArray::number(kept) + '-');
        verifyInstalledRight();
    }

    // Cancel mid-way is quiet, and the next download resumes.
    void cancelResumes()
    {
        servePackage(service, sourceFile, QStringLiteral("stall"), 500000);
        u->download();
        QCOMPARE(u->state, Updater::Downloading);
        QTRY_COMPARE_WITH_TIMEOUT(u->received, qint64(500000), 20000);
        u->cancel();
        QCOMPARE(u->state, Updater::Available);
        QVERIFY(u->error.isEmpty());
        QVERIFY(!u->reply);
        QCOMPARE(partSize(), qint64(500000));

        servePackage(service, sourceFile);
        service.clearLog();
        runDownload();
        QCOMPARE(askedRange(), QByteArray("bytes=500000-"));
        verifyInstalledRight();
    }

    // A stalled transfer ends by the network layer's timeout: that is a
    // failure to report, not a cancel by the user.
    void stallIsAFailure()
    {
        QNetworkAccessManager *net = Api::get()->net();
        const int before = net->transferTimeout();
        net->setTransferTimeout(800);
        servePackage(service, sourceFile, QStringLiteral("stall"), 400000);
        runDownload();
        net->setTransferTimeout(before);
        QCOMPARE(u->state, Updater::Failed);
        QCOMPARE(u->error, kInterrupted);
        QCOMPARE(partSize(), qint64(400000));
    }

    // A part file as long as the package asks nothing more and is verified
    // at once; an answer of 416 ends the download the same way, so neither
    // loops.
    void completePartFileIsVerified_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<qint64>("part");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("error"); // empty: Ready
        QTest::newRow("complete, nothing asked") << "416" << kSize << 0 << "";
        QTest::newRow("416 on a short part file") << "416" << kPart << 1 << kIncomplete;
    }

    void completePartFileIsVerified()
    {
        QFETCH(QString, mode);
        QFETCH(qint64, part);
        QFETCH(int, requests);
        QFETCH(QString, error);
        servePackage(service, sourceFile, mode);
        QVERIFY(writeFile(u->partPath(), source.left(part)));
        runDownload();
        QCOMPARE(service.requests("GET", kPackagePath).size(), requests);
        if (error.isEmpty()) {
            verifyInstalledRight();
        } else {
            QCOMPARE(u->state, Updater::Failed);
            QCOMPARE(u->error, error);
            QCOMPARE(partSize(), part);
        }
    }

    // What fails the tests at the end leaves no package: nothing that could
    // be installed, and the running program untouched.
    void badPackageIsRefused_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<qint64>("offerSize"); // 0: the source's
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("partKept");
        QTest::newRow("one byte changed") << "flip" << qint64(0) << kCorrupt << false;
        QTest::newRow("truncated") << "range" << kSize + 5 << kIncomplete << true;
        QTest::newRow("larger") << "range" << kSize - 5 << kIncomplete << false;
    }

    void badPackageIsRefused()
    {
        QFETCH(QString, mode);
        QFETCH(qint64, offerSize);
        QFETCH(QString, error);
        QFETCH(bool, partKept);
        servePackage(service, sourceFile, mode);
        if (offerSize)
            u->offer.size = offerSize;
        const quint64 inode = inodeOf(appImage);
        runDownload();
        QCOMPARE(u->state, Updater::Failed);
        QCOMPARE(u->error, error);
        QCOMPARE(QFileInfo::exists(u->partPath()), partKept);
        QVERIFY(!QFile::exists(u->zipPath()));
        u->install(); // refused: not Ready
        QCOMPARE(u->state, Updater::Failed);
        QVERIFY(!u->installing);
        QCOMPARE(inodeOf(appImage), inode);
        QCOMPARE(readFile(appImage), QByteArray("old program"));
        QVERIFY(!QFile::exists(appImage + QStringLiteral(".new")));
    }

    // A server that sends more than the offer's size is stopped there: no
    // byte past the size reaches the part file, however much it would send.
    void streamStopsAtTheOfferedSize_data()
    {
        QTest::addColumn<qint64>("offerSize");
        QTest::addColumn<qint64>("part");
        QTest::newRow("fresh") << qint64(1000) << qint64(0);
        QTest::newRow("resumed") << kPart + 10 << kPart;
    }

    void streamStopsAtTheOfferedSize()
    {
        QFETCH(qint64, offerSize);
        QFETCH(qint64, part);
        u->offer.size = offerSize;
        if (part > 0)
            QVERIFY(writeFile(u->partPath(), source.left(part)));
        qint64 most = 0;
        const QMetaObject::Connection watch
            = connect(u, &Updater::changed, this, [&] { most = std::max(most, u->received); });
        runDownload();
        disconnect(watch);
        QCOMPARE(u->state, Updater::Failed);
        QCOMPARE(u->error, kIncomplete);
        QVERIFY2(most <= offerSize, qPrintable(QString::number(most)));
        QVERIFY(!QFile::exists(u->partPath()));
        QVERIFY(!QFile::exists(u->zipPath()));
    }

    // A part file longer than the package is of no use: it starts over.
    void overlongPartStartsOver()
    {
        QVERIFY(writeFile(u->partPath(), source + "tail"));
        runDownload();
        QCOMPARE(askedRange(), QByteArray());
        verifyInstalledRight();
    }

    // A new download leaves only the part file of the offered version:
    // older packages, part files and sub-folders go, but not what a link
    // in there points at.
    void downloadCleansTheFolder()
    {
        QTemporaryDir outside;
        QVERIFY(writeFile(outside.filePath(QStringLiteral("keep")), "keep"));
        const QString folder = Updater::dir();
        QVERIFY(writeFile(folder + QStringLiteral("/Tarvelo-1.0.11.AppImage"), "old"));
        QVERIFY(writeFile(folder + QStringLiteral("/Tarvelo-1.0.12.AppImage.part"), "old part"));
        QVERIFY(writeFile(folder + QStringLiteral("/.hidden"), "hidden"));
        QVERIFY(QDir(folder).mkpath(QStringLiteral("sub/deeper")));
        QVERIFY(writeFile(folder + QStringLiteral("/sub/deeper/f"), "f"));
        QVERIFY(QFile::link(outside.path(), folder + QStringLiteral("/link")));
        QVERIFY(writeFile(u->partPath(), source.left(kPart)));
        servePackage(service, sourceFile, QStringLiteral("stall"), 1000);
        u->download();
        const QStringList left = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        QCOMPARE(left, QStringList{QFileInfo(u->partPath()).fileName()});
        QCOMPARE(readFile(outside.filePath(QStringLiteral("keep"))), QByteArray("keep"));
        u->cancel();
        QCOMPARE(u->state, Updater::Available);
    }

    void unwritablePartFileFails()
    {
        QVERIFY(QDir().mkpath(u->partPath()));
        u->download();
        QCOMPARE(u->state, Updater::Failed);
        QCOMPARE(u->error, QStringLiteral("Не удалось сохранить файл обновления"));
        QVERIFY(!u->reply);
        QCOMPARE(service.log().size(), 0);
    }

    void nothingWhileBusy_data()
    {
        QTest::addColumn<int>("state");
        QTest::newRow("ready") << int(Updater::Ready);
        QTest::newRow("downloading") << int(Updater::Downloading);
    }

    void nothingWhileBusy()
    {
        QFETCH(int, state);
        u->state = Updater::State(state);
        QSignalSpy changed(u, &Updater::changed);
        u->download();
        QCOMPARE(u->state, Updater::State(state));
        QCOMPARE(changed.size(), 0);
        QVERIFY(!u->reply);
        QCOMPARE(service.log().size(), 0);
        u->state = Updater::Available;
    }

    // After a failed install the verified package is not fetched again; a
    // package changed since is.
    void verifiedPackageSurvivesAFailure()
    {
        runDownload();
        verifyInstalledRight();
        u->fail(QStringLiteral("install failed"));
        service.clearLog();
        u->download();
        QCOMPARE(u->state, Updater::Ready);
        QVERIFY(u->error.isEmpty());
        QCOMPARE(service.log().size(), 0);

        u->fail(QStringLiteral("install failed"));
        QByteArray changedBytes = source;
        changedBytes[10] = char(changedBytes[10] ^ 1);
        QVERIFY(writeFile(u->zipPath(), changedBytes));
        runDownload();
        QCOMPARE(askedRange(), QByteArray());
        verifyInstalledRight();
    }
};

QTEST_GUILESS_MAIN(UpdateDownloadTest)
#include "test_update_download.moc"
