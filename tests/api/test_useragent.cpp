// Which user agent goes where: the full one, with the system and the host
// name, only to the service's own origin; pictures and files that other
// people link to (here: a second, https origin on loopback) get the program
// name and version alone.

#include "core/Api.h"
#include "media/Files.h"
#include "media/Images.h"
#include "service/TestService.h"
#include "support/Encoded.h"
#include "support/ServiceLogin.h"

#include <QDesktopServices>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Two loopback servers log the requests they get, and the tests read the User-Agent header back
// from those logs. initTestCase signs in to the first server, starts the second over TLS and puts
// the same two paths on both, so the later tests depend on it. decision checks the choice of agent
// by URL alone, while pictures and savedFiles run the image loader and the file saver and look for
// the resulting GET on each server.
const QByteArray kShort = "Tarvelo/1.0.12";

} // namespace

class UserAgentTest : public QObject {
    Q_OBJECT

    TestService service; // the service itself
    TestService other;   // somebody else's host
    QTemporaryDir work;
    QList<QUrl> opened;

    // Waits up to 10 seconds for a GET of path to be logged and returns the agent of the first
    // one. If none came, value(0) yields a default Request instead of indexing past the end.
    QByteArray agentOf(const TestService &on, const QString &path)
    {
        // On failure the macro does a bare return, which would not compile in a function returning
        // QByteArray, hence the void lambda. A timeout leaves only the lambda, and the next line
        // still runs.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!on.requests("GET", path).isEmpty(), 10000); }();
        return on.requests("GET", path).value(0).header("User-Agent");
    }

    // A certificate for 127.0.0.1 made for this run only.
    bool makeCertificate(QSslConfiguration &tls)
    {
        const QString key = work.filePath(QStringLiteral("key.pem"));
        const QString cert = work.filePath(QStringLiteral("cert.pem"));
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
            {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-days", "2", "-subj",
                "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
        if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0) {
            qWarning() << openssl.readAllStandardError();
            return false;
        }
        QFile k(key), c(cert);
        if (!k.open(QIODevice::ReadOnly) || !c.open(QIODevice::ReadOnly))
            return false;
        const QSslCertificate certificate(c.readAll(), QSsl::Pem);
        const QSslKey privateKey(k.readAll(), QSsl::Rsa, QSsl::Pem);
        if (certificate.isNull() || privateKey.isNull())
            return false;
        tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(certificate);
        tls.setPrivateKey(privateKey);
        // The client trusts it like a public host's certificate.
        QSslConfiguration client = QSslConfiguration::defaultConfiguration();
        client.addCaCertificate(certificate);
        // The default is process-wide and is picked up by connections made later, so this must
        // come before the first request to the second server.
        QSslConfiguration::setDefaultConfiguration(client);
        return true;
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName(QStringLiteral("Tarvelo"));
        QCoreApplication::setApplicationName(QStringLiteral("tarvelo-test-useragent"));
        QVERIFY(work.isValid());
        QVERIFY(ServiceLogin::startSignedIn(service, QStringLiteral("u-anna")));
        QSslConfiguration tls;
        QVERIFY(makeCertificate(tls));
        QVERIFY(other.startTls(tls));
        QVERIFY(other.origin().startsWith(QLatin1String("https://127.0.0.1:")));
        // Sends file URLs to the openFolder slot, so a finished save opens no window on the
        // desktop.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "openFolder");
        files::setFolder(work.filePath(QStringLiteral("downloads")));
        const QByteArray png = encoded(QImage(8, 8, QImage::Format_RGB32), "PNG");
        for (TestService *on : {&service, &other}) {
            on->putFile(QStringLiteral("/media/pic.png"), png, "image/png");
            on->putFile(QStringLiteral("/media/doc.pdf"), "%PDF-1.4 demo", "application/pdf");
        }
    }

    // QtTest does not run this slot as a test, because it takes an argument.
    void openFolder(const QUrl &url) { opened.append(url); }

    void decision_data()
    {
        QTest::addColumn<QString>("url"); // "SVC" stands for the service's host and port
        QTest::addColumn<bool>("full");
        QTest::newRow("REST") << "http://SVC/api/chats" << true;
        QTest::newRow("media") << "http://SVC/media/a.png?x=1" << true;
        QTest::newRow("hub") << "ws://SVC/hubs/chat?access_token=t" << true;
        QTest::newRow("host in capitals") << "HTTP://SVC/media/a.png" << true;
        QTest::newRow("other scheme") << "https://SVC/media/a.png" << false;
        QTest::newRow("other port") << "http://127.0.0.1:1/media/a.png" << false;
        QTest::newRow("other name for the host")
            << "http://localhost:" + QString::number(service.port()) + "/a" << false;
        QTest::newRow("other host") << "https://cdn.example/a.png" << false;
        QTest::newRow("service in the user info") << "http://SVC@evil.example/a.png" << false;
        QTest::newRow("relative") << "/media/a.png" << false;
        QTest::newRow("empty") << "" << false;
    }

    void decision()
    {
        QFETCH(QString, url);
        QFETCH(bool, full);
        url.replace(QStringLiteral("SVC"), QStringLiteral("127.0.0.1:") + QString::number(service.port()));
        const QString agent = Api::userAgentFor(QUrl(url));
        QCOMPARE(agent, full ? Api::userAgent() : QString::fromLatin1(kShort));
        // The comparison above would pass even if the full agent had lost the host name.
        QVERIFY(Api::userAgent().contains(QSysInfo::machineHostName()));
    }

    void pictures()
    {
        Images images;
        // The first call returns a null image and starts the load, so a request must follow.
        QVERIFY(images.image(QStringLiteral("/media/pic.png")).isNull());
        QVERIFY(images.image(other.origin() + QStringLiteral("/media/pic.png")).isNull());
        QCOMPARE(agentOf(service, QStringLiteral("/media/pic.png")), Api::userAgent().toUtf8());
        QCOMPARE(agentOf(other, QStringLiteral("/media/pic.png")), kShort);
        // The picture did arrive over TLS: the agent is all that differs.
        QTRY_VERIFY_WITH_TIMEOUT(!images.pending(other.origin() + QStringLiteral("/media/pic.png")), 10000);
        QCOMPARE(images.image(other.origin() + QStringLiteral("/media/pic.png")).size(), QSize(8, 8));
    }

    void savedFiles()
    {
        files::save(Attachment{QStringLiteral("file"), QStringLiteral("/media/doc.pdf"), QStringLiteral("a.pdf")});
        files::save(Attachment{
            QStringLiteral("file"), other.origin() + QStringLiteral("/media/doc.pdf"), QStringLiteral("b.pdf")});
        QCOMPARE(agentOf(service, QStringLiteral("/media/doc.pdf")), Api::userAgent().toUtf8());
        QCOMPARE(agentOf(other, QStringLiteral("/media/doc.pdf")), kShort);
        // agentOf returns once the request is logged, which can be before the file is saved. Both
        // saves must end in an opened URL, hence 2.
        QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 2, 10000);
    }
};

QTEST_MAIN(UserAgentTest)
#include "test_useragent.moc"
