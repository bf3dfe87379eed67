// Saving attachments into a download folder, against the local test service
// and, for a download cut off half-way, a raw socket that stops mid-body.

#include "core/Api.h"
#include "media/Files.h"
#include "service/TestService.h"
#include "support/ServiceLogin.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// The name goes into the bytes, so a comparison shows which file was served as well as how much of
// it: "README" gives 9 + 6 + 3000 = 3015 bytes. The same function fills the service and states
// what a saved copy must hold.
QByteArray payload(const QString &name) { return QByteArray("bytes of ") + name.toUtf8() + QByteArray(3000, 'x'); }

QByteArray read(const QString &path)
{
    // A file that cannot be opened reads as "<missing>" instead of an empty array, so a comparison
    // can tell an absent file from an empty one.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Everything in a folder, hidden entries included.
QStringList entries(const QString &dir)
{
    // QDir leaves out links whose target does not exist unless System is given, and
    // existingFilesAreNeverReplaced has to see such a link. Hidden brings leftover dot files into
    // view.
    QStringList all = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // Expected lists have to be written in this order. A space sorts before a dot, so "report
    // (2).pdf" comes ahead of "report.pdf", while "README" comes ahead of "README (2)".
    all.sort();
    return all;
}

} // namespace

// Drives files::save from the outside. A save returns before its download is done, and its outcome
// lands in one of three lists: opened for a folder shown, problems for a failure, notices for a
// message. Tests therefore wait with the QTRY macros, which run the event loop, and look at the
// disk afterwards. The service and the handlers are shared by the whole run, while init() gives
// each test a new folder and empty lists.
class FilesTest : public QObject {
    Q_OBJECT

public slots:
    // QDesktopServices calls this by its name through the meta-object, so it must stay a slot
    // spelled as in setUrlHandler. It is public because Qt Test runs private slots as test
    // functions.
    void openFolder(const QUrl &url) { opened.append(url); }

private:
    TestService service;
    // Replacing the pointer in init() destroys the previous QTemporaryDir, which removes its tree
    // from the disk.
    std::unique_ptr<QTemporaryDir> dir;
    QList<QUrl> opened;
    QStringList problems;
    QStringList notices;

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        // A QSettings built without arguments picks its store by these two names, so they are set
        // before files::setFolder is first called and before folderSetting reads the key back.
        QCoreApplication::setOrganizationName(QStringLiteral("Tarvelo"));
        QCoreApplication::setApplicationName(QStringLiteral("tarvelo-test-files"));
        QVERIFY(ServiceLogin::start(service));
        QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "openFolder");
        files::setProblemSink([this](const QString &text) { problems.append(text); });
        files::setNoticeSink([this](const QString &text) { notices.append(text); });
        // The last name is registered in decoded form, Cyrillic letters and spaces included,
        // whereas nameFromTheUrl asks for it percent-encoded.
        for (const QString &name : {QStringLiteral("report.pdf"), QStringLiteral("a.tar.gz"), QStringLiteral("README"),
                 QStringLiteral("отчёт за май.txt")})
            service.putFile(QStringLiteral("/media/") + name, payload(name), "application/octet-stream");
    }

    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        // Neither "downloads" nor "new" exists yet, so a successful save has to create both
        // levels.
        files::setFolder(dir->path() + QStringLiteral("/downloads/new"));
        opened.clear();
        problems.clear();
        notices.clear();
        service.clearLog();
        service.clearFaults();
    }

    void folderSetting()
    {
        QCOMPARE(files::folder(), dir->path() + QStringLiteral("/downloads/new"));
        QCOMPARE(QSettings().value(QStringLiteral("downloadDir")).toString(), files::folder());
        // An empty path removes the key instead of storing an empty string, and folder() then
        // falls back to a subfolder of the system's download location. init() sets a folder again
        // before the next test.
        files::setFolder(QString());
        QVERIFY(!QSettings().contains(QStringLiteral("downloadDir")));
        QCOMPARE(files::folder(),
            QStandardPaths::writableLocation(QStandardPaths::DownloadLocation) + QStringLiteral("/Тарвело"));
    }

    // Saves started in the same moment each take their own name, and the
    // folder (made on the way) opens once per finished save.
    void uniqueNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("times");
        QTest::addColumn<QStringList>("expected");
        // The counter starts at 2 and goes before the last dot, so "a.tar.gz" turns into "a.tar
        // (2).gz". A name without a dot gets it at the end.
        QTest::newRow("suffix") << "report.pdf" << 3 << QStringList{"report (2).pdf", "report (3).pdf", "report.pdf"};
        QTest::newRow("several dots") << "a.tar.gz" << 2 << QStringList{"a.tar (2).gz", "a.tar.gz"};
        QTest::newRow("no suffix") << "README" << 2 << QStringList{"README", "README (2)"};
    }

    void uniqueNames()
    {
        QFETCH(QString, name);
        QFETCH(int, times);
        QFETCH(QStringList, expected);
        for (int i = 0; i < times; ++i)
            files::save(Attachment{QStringLiteral("file"), QStringLiteral("/media/") + name, name});
        // The handler's calls serve as the completion signal: the folder is listed after as many
        // openings as there were saves, when no download is still writing.
        QTRY_COMPARE(opened.size(), times);
        QVERIFY(problems.isEmpty());
        QVERIFY(notices.isEmpty()); // the folder opened: nothing more to say
        const QString folder = files::folder();
        QCOMPARE(entries(folder), expected);
        for (const QString &f : expected)
            QCOMPARE(read(folder + QLatin1Char('/') + f), payload(name));
        for (const QUrl &u : opened)
            QCOMPARE(u, QUrl::fromLocalFile(folder));
        // Plain downloads carry no token.
        for (const TestService::Request &r : service.requests("GET", QStringLiteral("/media/*")))
            QVERIFY(!r.hasHeader("Authorization"));
    }

    void safeNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected");
        // The fallback for names that leave nothing usable: its last segment, decoded, is "from
        // url.bin". Rows that use this URL and expect something else show that a usable name wins
        // over it.
        const QString u = QStringLiteral("/media/from%20url.bin");
        QTest::newRow("colon and question mark") << "a:b?.pdf" << u << "a_b_.pdf";
        // Each refused character becomes one underscore, so the five between x and y give five.
        // Control characters, in the rows further down, are dropped without a replacement.
        QTest::newRow("other refused characters") << "x*\"<>|y" << u << "x_____y";
        QTest::newRow("climbing path") << "../../.ssh/authorized_keys" << u << "authorized_keys";
        QTest::newRow("absolute path") << "/etc/passwd" << u << "passwd";
        QTest::newRow("backslashes") << "C:\\Users\\evil.exe" << u << "evil.exe";
        QTest::newRow("control characters") << "re\nport\t\x01.pdf\x7f" << u << "report.pdf";
        QTest::newRow("C1 control") << QStringLiteral("a\u0085b.txt") << u << "ab.txt";
        QTest::newRow("dot dot") << ".." << u << "from url.bin";
        QTest::newRow("dot") << "." << u << "from url.bin";
        QTest::newRow("ends in dot dot") << "dir/.." << u << "from url.bin";
        QTest::newRow("only controls") << "\r\n" << u << "from url.bin";
        QTest::newRow("no name, decoded URL") << ""
                                              << "/media/%D0%BE%D1%82%D1%87%D1%91%D1%82.pdf?x=1"
                                              << "отчёт.pdf";
        // The URL's last raw segment is "..%2F..%2Fetc%2Fpasswd". Decoding turns it into a path
        // with slashes, so the cut to the last part has to come after decoding to give "passwd".
        QTest::newRow("URL climbing") << ""
                                      << "https://h/a/..%2F..%2Fetc%2Fpasswd"
                                      << "passwd";
        // The name is just a separator and the URL ends in a slash, so neither yields a name and
        // the fixed word is used.
        QTest::newRow("nothing usable") << "/"
                                        << "/media/"
                                        << "файл";
        QTest::newRow("dots in the middle stay") << "v1..2.txt" << u << "v1..2.txt";
    }

    void safeNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, url);
        QFETCH(QString, expected);
        QCOMPARE(files::safeName(Attachment{QStringLiteral("file"), url, name}), expected);
    }

    void outsideNameStaysInTheFolder()
    {
        files::save(Attachment{
            QStringLiteral("file"), QStringLiteral("/media/report.pdf"), QStringLiteral("../../escape\n.pdf")});
        QTRY_COMPARE(opened.size(), 1);
        QCOMPARE(entries(files::folder()), QStringList{"escape.pdf"});
        // Two levels up from downloads/new is the temporary directory itself, so a name that
        // climbed out would show up in this listing or in the next one.
        QCOMPARE(entries(dir->path()), QStringList{"downloads"});
        QCOMPARE(entries(dir->path() + QStringLiteral("/downloads")), QStringList{"new"});
    }

    void existingFilesAreNeverReplaced()
    {
        const QString folder = files::folder();
        QVERIFY(QDir().mkpath(folder));
        QFile mine(folder + QStringLiteral("/report.pdf"));
        QVERIFY(mine.open(QIODevice::WriteOnly));
        mine.write("mine");
        mine.close();
        // A dangling link must not be written through either.
        const QString target = dir->path() + QStringLiteral("/outside.pdf");
        // The target is not created, and QFile::exists follows links, so it reports false for
        // link.pdf although the entry is there. A check built on it alone would take the name as
        // free.
        QVERIFY(QFile::link(target, folder + QStringLiteral("/link.pdf")));

        files::save(
            Attachment{QStringLiteral("file"), QStringLiteral("/media/report.pdf"), QStringLiteral("report.pdf")});
        files::save(
            Attachment{QStringLiteral("file"), QStringLiteral("/media/report.pdf"), QStringLiteral("link.pdf")});
        QTRY_COMPARE(opened.size(), 2);
        QCOMPARE(entries(folder), (QStringList{"link (2).pdf", "link.pdf", "report (2).pdf", "report.pdf"}));
        QCOMPARE(read(folder + QStringLiteral("/report.pdf")), QByteArray("mine"));
        QCOMPARE(read(folder + QStringLiteral("/report (2).pdf")), payload(QStringLiteral("report.pdf")));
        QVERIFY(!QFile::exists(target));
    }

    // Where no program opens the folder, the user is told where the file
    // went instead of nothing.
    void savedFileIsToldWhereNoFolderOpens()
    {
        // A handler Qt cannot call: it reports the opening as failed, as
        // where no file manager is installed.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "noFileManager");
        // A failing QCOMPARE returns from the function at once. The guard puts the handler back on
        // that way out too; otherwise later tests would wait in vain for opened to grow.
        const auto restore
            = qScopeGuard([this] { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "openFolder"); });
        files::save(
            Attachment{QStringLiteral("file"), QStringLiteral("/media/report.pdf"), QStringLiteral("report.pdf")});
        const QString path = files::folder() + QStringLiteral("/report.pdf");
        QTRY_COMPARE(notices, QStringList{QStringLiteral("Файл сохранён: ") + QDir::toNativeSeparators(path)});
        QCOMPARE(read(path), payload(QStringLiteral("report.pdf")));
        QVERIFY(problems.isEmpty());
    }

    void nameFromTheUrl()
    {
        files::save(Attachment{QStringLiteral("file"),
            QStringLiteral("/media/%D0%BE%D1%82%D1%87%D1%91%D1%82%20%D0%B7%D0%B0%20%D0%BC%D0%B0%D0%B9.txt"),
            QString()});
        QTRY_COMPARE(opened.size(), 1);
        QCOMPARE(entries(files::folder()), QStringList{"отчёт за май.txt"});
    }

    void failedDownloads_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("requests");
        QTest::newRow("not found") << "/media/missing.pdf" << 1;
        // The requests column is what the local service sees. The missing file costs one request,
        // while these addresses have to fail without one reaching it.
        QTest::newRow("plain http elsewhere") << "http://example.com/a.pdf" << 0;
        QTest::newRow("local file") << "file:///etc/hostname" << 0;
        QTest::newRow("other scheme") << "ftp://example.com/a.pdf" << 0;
    }

    void failedDownloads()
    {
        QFETCH(QString, url);
        QFETCH(int, requests);
        files::save(Attachment{QStringLiteral("file"), url, QStringLiteral("a.pdf")});
        QTRY_COMPARE(problems, QStringList{"Файл не скачался"});
        // Listing a folder that does not exist also gives an empty list, so this holds whether or
        // not the failed save created the folder.
        QCOMPARE(entries(files::folder()), QStringList());
        QCOMPARE(service.log().size(), requests);
        QVERIFY(opened.isEmpty());
    }

    void downloadCutOffHalfWay()
    {
        // A server that promises 100000 bytes, sends 40000 and hangs up.
        QTcpServer server;
        // With no port given the system picks a free one, which serverPort() tells below.
        QVERIFY(server.listen(QHostAddress::LocalHost));
        qint64 sent = 0;
        connect(&server, &QTcpServer::newConnection, this, [&] {
            QTcpSocket *s = server.nextPendingConnection();
            connect(s, &QTcpSocket::readyRead, s, [s, &sent] {
                if (!s->readAll().contains("\r\n\r\n"))
                    return;
                QByteArray const head
                    = "HTTP/1.1 200 OK\r\nContent-Type: application/pdf\r\nContent-Length: 100000\r\n\r\n";
                s->write(head + QByteArray(40000, 'p'));
                // bytesWritten also counts the head, so total is 74 + 40000 = 40074. The
                // connection closes when that much has gone out, leaving the client 60000 bytes
                // short of the promised length.
                connect(s, &QTcpSocket::bytesWritten, s, [s, &sent, total = head.size() + 40000](qint64 n) {
                    sent += n;
                    if (sent == total)
                        s->disconnectFromHost();
                });
            });
        });
        const QByteArray saved = qgetenv("TARV_API_BASE");
        // Sends the relative /media/ address of this save to the raw server instead of the test
        // service.
        qputenv("TARV_API_BASE", QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort()).toUtf8());
        files::save(Attachment{QStringLiteral("file"), QStringLiteral("/media/big.pdf"), QStringLiteral("big.pdf")});
        QTRY_COMPARE_WITH_TIMEOUT(problems, QStringList{"Файл не скачался"}, 35000);
        qputenv("TARV_API_BASE", saved);
        // The head is far shorter than 40000 bytes, so this shows that body data went out and that
        // the failure was not just a refused connection.
        QVERIFY(sent > 40000);
        QCOMPARE(entries(files::folder()), QStringList()); // neither the name nor a partial copy
        QVERIFY(opened.isEmpty());
    }

    void folderThatCannotBeMadeIsReported()
    {
        // A file stands where a parent folder would have to be.
        const QString blocker = dir->path() + QStringLiteral("/blocker");
        QFile f(blocker);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        files::setFolder(blocker + QStringLiteral("/downloads"));
        files::save(
            Attachment{QStringLiteral("file"), QStringLiteral("/media/report.pdf"), QStringLiteral("report.pdf")});
        QTRY_COMPARE(problems, QStringList{"Файл не скачался"});
        // No request was logged, so the folder has to be found impossible before the download
        // starts.
        QCOMPARE(service.log().size(), 0);
        QVERIFY(opened.isEmpty());
    }
};

// QDesktopServices belongs to Qt Gui, so this test needs an application object with GUI support.
QTEST_MAIN(FilesTest)
#include "test_files.moc"
