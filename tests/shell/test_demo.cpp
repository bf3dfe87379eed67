// The demo script (tools/demo/run-demo.sh) on a build folder of its own:
// arguments reach the client, a second demo on the same folder is refused
// while the first runs (its profile and session untouched), and every
// avatar the demo data names is drawn into the data the service serves.

#include "support/GuiFixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kScript = QStringLiteral(TARV_SOURCE_DIR "/tools/demo/run-demo.sh");

// A build folder that holds only links to the three programs the script runs.
bool linkBuild(const QString &root)
{
    const QString from = QStringLiteral(TARV_BINARY_DIR);
    for (const QString &rel : {QStringLiteral("tests/service/tarvelo-test-service"),
             QStringLiteral("tests/service/tarvelo-demo-pictures"), QStringLiteral("src/shell/tarvelo")}) {
        const QString to = root + QLatin1Char('/') + rel;
        if (!QDir().mkpath(QFileInfo(to).path()) || !QFile::link(from + QLatin1Char('/') + rel, to))
            return false;
    }
    return true;
}

void startDemo(QProcess &p, const QString &build, const QStringList &args)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("BUILD"), build);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("bash"), QStringList{kScript} + args);
}

// Every "/demo/..." avatar named anywhere in the data.
void avatarsOf(const QJsonValue &v, QStringList &out)
{
    if (v.isArray()) {
        for (const QJsonValue &x : v.toArray())
            avatarsOf(x, out);
    } else if (v.isObject()) {
        const QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it) {
            if (it.key() == QLatin1String("avatarUrl") && it.value().toString().startsWith(QLatin1String("/demo/")))
                out.append(it.value().toString());
            else
                avatarsOf(it.value(), out);
        }
    }
}

} // namespace

class TestDemo : public QObject {
    Q_OBJECT

private slots:
    void oneDemoPerBuildFolder()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString build = dir.filePath(QStringLiteral("build"));
        QVERIFY(linkBuild(build));
        const QString session = build + QStringLiteral("/demo-profile/data/Tarvelo/Tarvelo/session.ini");

        QProcess first;
        const QString shotPath = dir.filePath(QStringLiteral("first.png"));
        startDemo(first, build, {QStringLiteral("--grab=") + shotPath});
        QVERIFY(first.waitForStarted());
        // Generous: the demo also starts the test service and the fake media
        // server first, which takes a loaded machine a while.
        // The script writes the account's keys, then the client adds its
        // device id: the profile is whole once both are in.
        const auto whole = [&session] {
            QFile f(session);
            return f.open(QIODevice::ReadOnly) && f.readAll().contains("device=");
        };
        QTRY_VERIFY_WITH_TIMEOUT(whole(), 60000);
        QFile file(session);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray keys = file.readAll();
        file.close();

        // The second start while the first runs: refused, said so, and
        // nothing of the first one's profile touched.
        QProcess second;
        startDemo(second, build, {QStringLiteral("--grab=") + dir.filePath(QStringLiteral("second.png"))});
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitCode(), 1);
        QVERIFY2(
            QString::fromUtf8(second.readAllStandardError()).contains(QStringLiteral("already running")), "no message");
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), keys);
        file.close();

        // The first one's "--grab=" reached the client: a picture of the
        // window, then the demo ends by itself.
        QVERIFY(first.waitForFinished(60000));
        QCOMPARE(first.exitCode(), 0);
        const QImage picture(shotPath);
        QVERIFY(!picture.isNull());
        QVERIFY(picture.width() >= 760);
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("second.png"))));

        // Every avatar of the demo data is in the data served, as a picture.
        QFile data(build + QStringLiteral("/demo-profile/demo.json"));
        QVERIFY(data.open(QIODevice::ReadOnly));
        const QJsonObject demo = QJsonDocument::fromJson(data.readAll()).object();
        QStringList avatars;
        avatarsOf(demo, avatars);
        QVERIFY(avatars.size() >= 10);
        const QJsonObject media = demo.value(QStringLiteral("media")).toObject();
        for (const QString &path : std::as_const(avatars)) {
            const QByteArray png = QByteArray::fromBase64(
                media.value(path).toObject().value(QStringLiteral("base64")).toString().toLatin1());
            QVERIFY2(!QImage::fromData(png).isNull(), qPrintable(path));
        }

        // The update on offer: 1.0.13 for the AppImage, its package made in
        // the profile with the size and digest the manifest names, and the
        // "installed" program the update would replace also in the profile.
        const QString profile = build + QStringLiteral("/demo-profile/");
        const QJsonObject manifest = demo.value(QStringLiteral("updateManifest")).toObject();
        QCOMPARE(manifest.value(QStringLiteral("version")).toString(), QStringLiteral("1.0.13"));
        const QJsonObject appimage = manifest.value(QStringLiteral("appimage")).toObject();
        const QString packagePath = demo.value(QStringLiteral("updatePackages"))
                                        .toObject()
                                        .value(appimage.value(QStringLiteral("url")).toString())
                                        .toObject()
                                        .value(QStringLiteral("file"))
                                        .toString();
        QVERIFY2(packagePath.startsWith(profile), qPrintable(packagePath));
        QFile package(packagePath);
        QVERIFY(package.open(QIODevice::ReadOnly));
        QCOMPARE(package.size(), qint64(appimage.value(QStringLiteral("size")).toDouble()));
        QCryptographicHash digest(QCryptographicHash::Sha256);
        QVERIFY(digest.addData(&package));
        QCOMPARE(QString::fromLatin1(digest.result().toHex()), appimage.value(QStringLiteral("sha256")).toString());
        QVERIFY(QFileInfo(profile + QStringLiteral("home/Applications/Tarvelo.AppImage")).isExecutable());

        // Once the first has ended, the folder is free again.
        QProcess third;
        startDemo(third, build, {QStringLiteral("--grab=") + dir.filePath(QStringLiteral("third.png"))});
        QVERIFY(third.waitForFinished(60000));
        QCOMPARE(third.exitCode(), 0);
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("third.png"))));
    }
};

TARV_GUI_TEST_MAIN(TestDemo)
#include "test_demo.moc"
