#pragma once
// The world of the mini-app tests: a certificate authority and a server
// certificate for 127.0.0.1 and localhost made with openssl, the authority
// trusted in the private HOME's NSS database (which the web engine reads;
// the client has no certificate exception of its own), and the test
// service with its TLS listener serving the test page.

#include "service/TestService.h"
#include "support/ServiceLogin.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTemporaryDir>
#include <QTimer>

namespace webapp {

// Runs a program to its end; empty when it succeeded, else what it said.
inline QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return program + QStringLiteral(": ") + QString::fromLocal8Bit(p.readAll()) + p.errorString();
    return {};
}

// Makes the certificates in dir and trusts the authority for the web
// engine; empty on success, else the problem.
inline QString makeTrustedCertificate(const QString &dir)
{
    const auto in = [&](const char *name) { return dir + QLatin1Char('/') + QLatin1String(name); };
    QFile ext(in("ext.cnf"));
    if (!ext.open(QIODevice::WriteOnly))
        return QStringLiteral("cannot write ext.cnf");
    ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
    ext.close();
    const QString openssl = QStringLiteral("openssl");
    QString problem = run(openssl,
        {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", in("ca.key"), "-out", in("ca.crt"), "-days", "2",
            "-subj", "/CN=Tarvelo Test CA", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
            "keyUsage=critical,keyCertSign,cRLSign"});
    if (problem.isEmpty())
        problem = run(openssl,
            {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", in("server.key"), "-out", in("server.csr"), "-subj",
                "/CN=127.0.0.1"});
    if (problem.isEmpty())
        problem = run(openssl,
            {"x509", "-req", "-in", in("server.csr"), "-CA", in("ca.crt"), "-CAkey", in("ca.key"), "-CAcreateserial",
                "-out", in("server.crt"), "-days", "2", "-extfile", in("ext.cnf")});
    if (!problem.isEmpty())
        return problem;
    const QString db = QDir::homePath() + QStringLiteral("/.pki/nssdb");
    QDir().mkpath(db);
    const QString nss = QStringLiteral("sql:") + db;
    if (!QFile::exists(db + QStringLiteral("/cert9.db")))
        problem = run(QStringLiteral("certutil"), {"-N", "-d", nss, "--empty-password"});
    if (problem.isEmpty())
        problem = run(
            QStringLiteral("certutil"), {"-A", "-d", nss, "-n", "tarvelo-test-ca", "-t", "C,,", "-i", in("ca.crt")});
    return problem;
}

inline QSslConfiguration serverTls(const QString &dir)
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    QFile cert(dir + QStringLiteral("/server.crt"));
    QFile key(dir + QStringLiteral("/server.key"));
    if (cert.open(QIODevice::ReadOnly))
        tls.setLocalCertificate(QSslCertificate(&cert));
    if (key.open(QIODevice::ReadOnly))
        tls.setPrivateKey(QSslKey(&key, QSsl::Rsa));
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    return tls;
}

// Waits until done() holds or timeoutMs passes, in an event loop that runs
// all the while; done() is asked again every few milliseconds. The web
// engine's browser side runs on this thread, and a page load takes it
// hundreds of steps, each posted from the one before. QTest::qWaitFor
// handles a single pass of events and then sleeps 10 ms, so every step
// waited out a sleep: a page took 4-5 s to run its script instead of a
// fraction of a second.
template <typename Done>
bool waitUntil(Done done, int timeoutMs)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    check.start(5);
    loop.exec();
    return done();
}

// One step of the test page: postEvent(name, data text); data absent when
// not given.
inline QJsonObject step(const QString &name, const QJsonValue &data = QJsonValue::Undefined)
{
    QJsonObject s{{QStringLiteral("name"), name}};
    if (data.isObject())
        s.insert(
            QStringLiteral("data"), QString::fromUtf8(QJsonDocument(data.toObject()).toJson(QJsonDocument::Compact)));
    else if (data.isString())
        s.insert(QStringLiteral("data"), data);
    return s;
}

} // namespace webapp
