// The real program under Xvfb: one running instance per user name. A second
// start of the same user exits at once with 0 and brings the first window
// up; another user gets an instance of their own; a socket left behind by a
// killed instance does not keep the next one from starting. Also the web
// engine's sandbox decision and the window's memory made ready before show.

#include "shell/Startup.h"
#include "support/GuiFixture.h"

#include <QBackingStore>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QWidget>

#include <algorithm>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include <memory>

namespace {

// The socket file of a user's instance (Qt puts local sockets in the
// temporary folder).
QString socketFile(const QString &user) { return QDir::tempPath() + QStringLiteral("/tarvelo-desktop-") + user; }

// Where the viewable top-level window with this title stands in the
// stacking order of the display (0 the bottom), asked of the X server
// itself rather than of any program; -1 when there is none.
int stackPlace(const QString &title)
{
    QProcess tree;
    tree.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-children")});
    if (!tree.waitForFinished(5000))
        return -1;
    const QString out = QString::fromUtf8(tree.readAllStandardOutput());
    // The root's children, top first, one per line: id "name": ...
    static const QRegularExpression line(
        QStringLiteral("^\\s*(0x[0-9a-f]+) (\"[^\n]*?\"|\\(has no name\\))"), QRegularExpression::MultilineOption);
    int place = -1;
    int index = 0;
    auto it = line.globalMatch(out);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (m.captured(2) == QLatin1Char('"') + title + QLatin1Char('"')) {
            QProcess info;
            info.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), m.captured(1)});
            if (place < 0 && info.waitForFinished(5000)
                && info.readAllStandardOutput().contains("Map State: IsViewable"))
                place = index;
        }
        ++index;
    }
    return place < 0 ? -1 : index - place;
}

// Whether an instance listens under that name.
bool answers(const QString &name)
{
    QLocalSocket socket;
    socket.connectToServer(name);
    return socket.waitForConnected(200);
}

} // namespace

class TestInstance : public QObject {
    Q_OBJECT

private:
    QList<QProcess *> running;

    QString uniqueUser(const char *tag)
    {
        return QStringLiteral("tarv-inst-%1-%2-%3")
            .arg(QCoreApplication::applicationPid())
            .arg(QLatin1String(tag))
            .arg(running.size());
    }

    // The program's environment as `user`, in a profile folder of its own.
    QProcessEnvironment environment(const QString &user)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("USERNAME"), user);
        const QString root = GuiFixture::root() + QStringLiteral("/profile-") + user;
        for (const char *sub : {"home", "config", "data", "cache"})
            QDir().mkpath(root + QLatin1Char('/') + QLatin1String(sub));
        env.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), root + QStringLiteral("/cache"));
        // Nothing here may reach a real service.
        env.insert(QStringLiteral("TARV_API_BASE"), QStringLiteral("http://127.0.0.1:9"));
        return env;
    }

    // With marks, the program's start-up marks are asked for and its
    // standard error is kept for the test to read.
    QProcess *start(
        const QString &user, const QStringList &args = {}, const QByteArray &display = {}, bool marks = false)
    {
        auto *p = new QProcess(this);
        QProcessEnvironment env = environment(user);
        if (!display.isEmpty())
            env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":") + QString::fromLatin1(display));
        if (marks)
            env.insert(QStringLiteral("TARV_BENCH_FIRST_PAINT"), QStringLiteral("1"));
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(marks ? QProcess::SeparateChannels : QProcess::ForwardedErrorChannel);
        p->start(QStringLiteral(TARVELO_EXE), args);
        running.append(p);
        return p;
    }

    void stopAll()
    {
        for (QProcess *p : std::as_const(running)) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }

private slots:
    void cleanup() { stopAll(); }

    void secondStartRaisesTheFirst()
    {
        const QString user = uniqueUser("same");
        QProcess *first = start(user);
        QVERIFY(first->waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(
            QFileInfo::exists(socketFile(user)) && stackPlace(QStringLiteral("Тарвело")) >= 0, 15000);
        // Another window covers it.
        QWidget cover;
        cover.setWindowTitle(QStringLiteral("cover"));
        cover.setGeometry(0, 0, 1920, 1080);
        cover.show();
        QVERIFY(QTest::qWaitForWindowExposed(&cover));
        QTRY_VERIFY(stackPlace(QStringLiteral("cover")) > stackPlace(QStringLiteral("Тарвело")));

        // The second start hands over before it builds anything: the
        // program's start-up marks (asked for through the benchmark's
        // switch) stop after the application object.
        QProcess *second = start(user, {}, {}, true);
        QVERIFY(second->waitForFinished(15000));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        const QString marks = QString::fromUtf8(second->readAllStandardError());
        QVERIFY2(marks.contains(QStringLiteral("tarvelo: application at ")), qPrintable(marks));
        QVERIFY2(!marks.contains(QStringLiteral("tarvelo: theme at ")), qPrintable(marks));
        QVERIFY2(!marks.contains(QStringLiteral("tarvelo: window built at ")), qPrintable(marks));

        QTRY_VERIFY_WITH_TIMEOUT(stackPlace(QStringLiteral("Тарвело")) > stackPlace(QStringLiteral("cover")), 10000);
        QCOMPARE(first->state(), QProcess::Running);
    }

    void otherUserRunsOwnInstance()
    {
        const QString a = uniqueUser("a");
        QProcess *first = start(a, {QStringLiteral("--tray")});
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(socketFile(a)), 15000);
        const QString b = uniqueUser("b");
        QProcess *other = start(b, {QStringLiteral("--tray")});
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(socketFile(b)), 15000);
        QCOMPARE(other->state(), QProcess::Running);
        QCOMPARE(first->state(), QProcess::Running);
    }

    void staleSocketDoesNotBlock()
    {
        const QString user = uniqueUser("stale");
        QProcess *first = start(user, {QStringLiteral("--tray")});
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(socketFile(user)), 15000);
        first->kill(); // SIGKILL: no chance to remove the socket
        QVERIFY(first->waitForFinished(5000));
        QVERIFY(QFileInfo::exists(socketFile(user)));

        QProcess *next = start(user, {QStringLiteral("--tray")});
        QVERIFY(next->waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(answers(QStringLiteral("tarvelo-desktop-") + user), 15000);
        QProcess *probe = start(user);
        QVERIFY(probe->waitForFinished(15000));
        QCOMPARE(probe->exitCode(), 0);
        QCOMPARE(next->state(), QProcess::Running);
    }

    void socketIsOwnerOnly()
    {
        const QString user = uniqueUser("perm");
        start(user, {QStringLiteral("--tray")});
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(socketFile(user)), 15000);
        QFile::Permissions const p = QFileInfo(socketFile(user)).permissions();
        QVERIFY(!(p & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther)));
    }

    // On a 1366x728 screen of its own, the first start's window is 956x582:
    // the picture that "--grab=" saves is the whole window.
    void firstStartOnSmallScreen()
    {
        QProcess xvfb;
        xvfb.start(QStringLiteral("Xvfb"),
            {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                QStringLiteral("1366x728x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!xvfb.waitForStarted(5000))
            QSKIP("Xvfb is not available");
        QTRY_VERIFY_WITH_TIMEOUT(xvfb.canReadLine(), 10000);
        const QByteArray display = xvfb.readLine().trimmed();
        QVERIFY(!display.isEmpty());

        const QString picture = GuiFixture::root() + QStringLiteral("/small-screen.png");
        QProcess *grab = start(uniqueUser("small"), {QStringLiteral("--grab=") + picture}, display);
        const bool done = grab->waitForFinished(30000);
        xvfb.kill();
        xvfb.waitForFinished(5000);
        QVERIFY(done);
        QCOMPARE(grab->exitCode(), 0);
        QCOMPARE(QImage(picture).size(), QSize(956, 582));
    }

    // The window's backing store is made at the window's size before it is
    // shown and is all in memory once the pool is done; the first paint then
    // draws into that same memory rather than a new store's.
    void backingStoreFaultedInBeforeShow()
    {
        QWidget window;
        window.resize(700, 500);
        startup::prefaultBackingStore(&window);
        QBackingStore *store = window.backingStore();
        QVERIFY(store);
        QCOMPARE(store->size(), QSize(700, 500));
        const auto *image = dynamic_cast<const QImage *>(store->paintDevice());
        QVERIFY(image && !image->isNull());
        const uchar *bits = image->constBits();
        QVERIFY(QThreadPool::globalInstance()->waitForDone(10000));

        const long page = ::sysconf(_SC_PAGESIZE);
        const auto start = reinterpret_cast<quintptr>(bits) & ~quintptr(page - 1);
        const auto end = reinterpret_cast<quintptr>(bits) + quintptr(image->sizeInBytes());
        const auto pages = (end - start + quintptr(page) - 1) / quintptr(page);
        std::vector<unsigned char> resident(pages);
        QCOMPARE(::mincore(reinterpret_cast<void *>(start), end - start, resident.data()), 0);
        QCOMPARE(std::count_if(resident.begin(), resident.end(), [](unsigned char r) { return (r & 1) == 0; }), 0);

        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const auto *painted = dynamic_cast<const QImage *>(window.backingStore()->paintDevice());
        QVERIFY(painted);
        QCOMPARE(painted->constBits(), bits);
    }

    void sandboxDecision_data()
    {
        QTest::addColumn<QByteArray>("apparmor");
        QTest::addColumn<QByteArray>("clone");
        QTest::addColumn<bool>("off");
        QTest::newRow("apparmor restricts") << QByteArray("1\n") << QByteArray("1") << true;
        QTest::newRow("apparmor restricts, clone allowed") << QByteArray(" 1 ") << QByteArray() << true;
        QTest::newRow("clone forbidden") << QByteArray("0") << QByteArray("0\n") << true;
        QTest::newRow("apparmor missing, clone allowed") << QByteArray() << QByteArray("1") << false;
        QTest::newRow("both missing") << QByteArray() << QByteArray() << false;
        QTest::newRow("other value") << QByteArray("2") << QByteArray("01") << false;
    }

    void sandboxDecision()
    {
        QFETCH(QByteArray, apparmor);
        QFETCH(QByteArray, clone);
        QFETCH(bool, off);
        QCOMPARE(startup::sandboxMustBeOff(apparmor, clone), off);
    }
};

TARV_GUI_TEST_MAIN(TestInstance)
#include "test_instance.moc"
