// The real program under Xvfb: one running instance per user name. A second
// start of the same user exits at once with 0 and brings the first window
// up; another user gets an instance of their own; a socket left behind by a
// killed instance does not keep the next one from starting, nor does one
// that another account listens on. Also the folder the socket lives in, the
// web engine's sandbox decision and the window's memory made ready before
// show.
//
// Waits on the programs end when the fact is there or the program has
// ended; a loaded machine only makes them slower, and the test's own limit
// stands behind them.

#include "bots/WebSandbox.h"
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
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <memory>

namespace {

constexpr uid_t kNobody = 65534;

// The socket file of a user's instance, as this test's environment places it.
QString socketFile(const QString &user) { return startup::serverPath(QStringLiteral("tarvelo-desktop-") + user); }

// Where the program put its socket before it had a folder of its own: the
// shared temporary folder, open to every account.
QString sharedPlace(const QString &tmp, const QString &user)
{
    return tmp + QStringLiteral("/tarvelo-desktop-") + user;
}

// Polls the fact until it holds or the program has ended; no time limit of
// its own. True when the fact holds.
template <class Fact>
bool whileRunning(const QProcess *p, Fact fact)
{
    for (;;) {
        if (fact())
            return true;
        if (p->state() == QProcess::NotRunning)
            return fact();
        QTest::qWait(25);
    }
}

// A socket listening at `path` in the name of user nobody, as another
// account on the machine would leave it: a child process binds it, gives
// the file to nobody, drops to nobody's ids and listens (the kernel
// reports a listener's ids as of listen()). The child's id, or -1 when it
// could not (the test is not root).
pid_t plantForeign(const QString &path)
{
    const QByteArray file = QFile::encodeName(path);
    ::unlink(file.constData());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (file.size() >= qsizetype(sizeof(address.sun_path)))
        return -1;
    std::memcpy(address.sun_path, file.constData(), size_t(file.size()) + 1);
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        // Only async-signal-safe calls from here on.
        ::close(ready[0]);
        const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
        char ok = s >= 0 && ::bind(s, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0
            && ::chmod(address.sun_path, 0777) == 0 && ::chown(address.sun_path, kNobody, kNobody) == 0
            && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0 && ::listen(s, 16) == 0;
        [[maybe_unused]] const ssize_t told = ::write(ready[1], &ok, 1);
        if (ok) {
            for (;;)
                ::pause();
        }
        ::_exit(1);
    }
    ::close(ready[1]);
    char ok = 0;
    const bool told = child > 0 && ::read(ready[0], &ok, 1) == 1;
    ::close(ready[0]);
    if (told && ok)
        return child;
    if (child > 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    return -1;
}

// A folder that belongs to nobody and that everyone may write to.
bool foreignFolder(const QString &path)
{
    const QByteArray dir = QFile::encodeName(path);
    return QDir().mkpath(path) && ::chmod(dir.constData(), 0777) == 0
        && ::chown(dir.constData(), kNobody, kNobody) == 0;
}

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

// Whether an instance of this user listens at that path.
bool answers(const QString &path)
{
    QLocalSocket socket;
    socket.connectToServer(path);
    return socket.waitForConnected(200) && startup::peerIsMe(socket.socketDescriptor());
}

// Sets an environment variable for the life of the object, or unsets it.
class EnvSwap {
public:
    EnvSwap(const char *name, const QByteArray &value, bool set = true)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
        , m_old(qgetenv(name))
    {
        if (set)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
    ~EnvSwap()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    EnvSwap(const EnvSwap &) = delete;
    EnvSwap &operator=(const EnvSwap &) = delete;

private:
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

} // namespace

class TestInstance : public QObject {
    Q_OBJECT

private:
    QList<QProcess *> running;
    QList<pid_t> planted;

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
    QProcess *start(const QString &user, const QStringList &args = {}, const QByteArray &display = {},
        bool marks = false, const QProcessEnvironment &extra = {})
    {
        auto *p = new QProcess(this);
        QProcessEnvironment env = environment(user);
        for (const QString &key : extra.keys()) {
            if (extra.value(key).isEmpty())
                env.remove(key);
            else
                env.insert(key, extra.value(key));
        }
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
                p->waitForFinished(-1);
            }
        }
        for (const pid_t child : std::as_const(planted)) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
        planted.clear();
    }

    bool plant(const QString &path)
    {
        const pid_t child = plantForeign(path);
        if (child > 0)
            planted.append(child);
        return child > 0;
    }

private slots:
    void cleanup() { stopAll(); }

    void secondStartRaisesTheFirst()
    {
        const QString user = uniqueUser("same");
        QProcess *first = start(user);
        QVERIFY(first->waitForStarted(-1));
        QVERIFY(whileRunning(
            first, [&] { return QFileInfo::exists(socketFile(user)) && stackPlace(QStringLiteral("Тарвело")) >= 0; }));
        // Another window covers it.
        QWidget cover;
        cover.setWindowTitle(QStringLiteral("cover"));
        cover.setGeometry(0, 0, 1920, 1080);
        cover.show();
        QVERIFY(QTest::qWaitForWindowExposed(&cover));
        QVERIFY(whileRunning(
            first, [] { return stackPlace(QStringLiteral("cover")) > stackPlace(QStringLiteral("Тарвело")); }));

        // The second start hands over before it builds anything: the
        // program's start-up marks (asked for through the benchmark's
        // switch) stop after the application object.
        QProcess *second = start(user, {}, {}, true);
        QVERIFY(second->waitForFinished(-1));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        const QString marks = QString::fromUtf8(second->readAllStandardError());
        QVERIFY2(marks.contains(QStringLiteral("tarvelo: application at ")), qPrintable(marks));
        QVERIFY2(!marks.contains(QStringLiteral("tarvelo: theme at ")), qPrintable(marks));
        QVERIFY2(!marks.contains(QStringLiteral("tarvelo: window built at ")), qPrintable(marks));

        QVERIFY(whileRunning(
            first, [] { return stackPlace(QStringLiteral("Тарвело")) > stackPlace(QStringLiteral("cover")); }));
        QCOMPARE(first->state(), QProcess::Running);
    }

    void otherUserRunsOwnInstance()
    {
        const QString a = uniqueUser("a");
        QProcess *first = start(a, {QStringLiteral("--tray")});
        QVERIFY(whileRunning(first, [&] { return answers(socketFile(a)); }));
        const QString b = uniqueUser("b");
        QProcess *other = start(b, {QStringLiteral("--tray")});
        QVERIFY(whileRunning(other, [&] { return answers(socketFile(b)); }));
        QCOMPARE(other->state(), QProcess::Running);
        QCOMPARE(first->state(), QProcess::Running);
    }

    void staleSocketDoesNotBlock()
    {
        const QString user = uniqueUser("stale");
        QProcess *first = start(user, {QStringLiteral("--tray")});
        QVERIFY(whileRunning(first, [&] { return answers(socketFile(user)); }));
        first->kill(); // SIGKILL: no chance to remove the socket
        QVERIFY(first->waitForFinished(-1));
        QVERIFY(QFileInfo::exists(socketFile(user)));

        QProcess *next = start(user, {QStringLiteral("--tray")});
        QVERIFY(next->waitForStarted(-1));
        QVERIFY(whileRunning(next, [&] { return answers(socketFile(user)); }));
        QProcess *probe = start(user);
        QVERIFY(probe->waitForFinished(-1));
        QCOMPARE(probe->exitCode(), 0);
        QCOMPARE(next->state(), QProcess::Running);
    }

    void socketIsOwnerOnly()
    {
        const QString user = uniqueUser("perm");
        QProcess *p = start(user, {QStringLiteral("--tray")});
        QVERIFY(whileRunning(p, [&] { return answers(socketFile(user)); }));
        QFile::Permissions const perm = QFileInfo(socketFile(user)).permissions();
        QVERIFY(!(perm & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther)));
        // Not in the temporary folder every account shares.
        QCOMPARE(QFileInfo(QFileInfo(socketFile(user)).path()).canonicalFilePath(),
            QFileInfo(QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"))).canonicalFilePath());
    }

    // Where the socket goes: the runtime folder only when it is the user's
    // own and closed to others, else a folder of the user's in the
    // temporary folder, and nowhere when that one is not the user's alone.
    void privateFolder_data()
    {
        QTest::addColumn<QString>("runtime");  // "own", "open", "foreign", "unset"
        QTest::addColumn<QString>("fallback"); // what stands at tmp/tarvelo-<uid>: "", "foreign", "open", "link"
        QTest::addColumn<QString>("expected"); // "runtime", "fallback", ""
        QTest::newRow("own runtime folder") << "own"
                                            << ""
                                            << "runtime";
        QTest::newRow("runtime folder open to others") << "open"
                                                       << ""
                                                       << "fallback";
        QTest::newRow("runtime folder of another account") << "foreign"
                                                           << ""
                                                           << "fallback";
        QTest::newRow("no runtime folder") << "unset"
                                           << ""
                                           << "fallback";
        QTest::newRow("fallback taken by another account") << "unset"
                                                           << "foreign"
                                                           << "";
        QTest::newRow("fallback open to others") << "unset"
                                                 << "open"
                                                 << "";
        QTest::newRow("fallback is a link") << "unset"
                                            << "link"
                                            << "";
    }

    void privateFolder()
    {
        QFETCH(QString, runtime);
        QFETCH(QString, fallback);
        QFETCH(QString, expected);
        if (::geteuid() != 0 && (runtime == "foreign" || fallback == "foreign"))
            QSKIP("handing a folder to another account needs root");
        QTemporaryDir dir(GuiFixture::root() + QStringLiteral("/folder-XXXXXX"));
        QVERIFY(dir.isValid());
        const QString run = dir.filePath(QStringLiteral("run"));
        const QString tmp = dir.filePath(QStringLiteral("tmp"));
        QVERIFY(QDir().mkpath(run) && QDir().mkpath(tmp));
        QVERIFY(::chmod(QFile::encodeName(run).constData(), runtime == "open" ? 0755 : 0700) == 0);
        if (runtime == "foreign")
            QVERIFY(foreignFolder(run) && ::chmod(QFile::encodeName(run).constData(), 0700) == 0);
        const QString own = tmp + QStringLiteral("/tarvelo-%1").arg(::geteuid());
        if (fallback == "foreign")
            QVERIFY(foreignFolder(own) && ::chmod(QFile::encodeName(own).constData(), 0700) == 0);
        else if (fallback == "open")
            QVERIFY(QDir().mkpath(own) && ::chmod(QFile::encodeName(own).constData(), 0777) == 0);
        else if (fallback == "link")
            QVERIFY(QFile::link(run, own));

        EnvSwap runVar("XDG_RUNTIME_DIR", QFile::encodeName(run), runtime != "unset");
        EnvSwap tmpVar("TMPDIR", QFile::encodeName(tmp));
        const QString got = startup::privateFolder();
        QCOMPARE(got, expected == "runtime" ? run : expected == "fallback" ? own : QString());
        if (expected == "fallback") {
            QFileInfo made(own);
            QVERIFY(made.isDir() && !made.isSymLink());
            QCOMPARE(made.permissions()
                    & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser | QFile::WriteUser
                        | QFile::ExeUser),
                QFile::Permissions());
        }
        QCOMPARE(startup::serverPath(QStringLiteral("n")), got.isEmpty() ? QString() : got + QStringLiteral("/n"));
    }

    // A runtime folder too deep for a socket's address (108 bytes) is passed
    // over for the folder in the temporary folder: the name is never cut.
    void deepRuntimeFolder()
    {
        QTemporaryDir dir(GuiFixture::root() + QStringLiteral("/deep-XXXXXX"));
        QVERIFY(dir.isValid());
        const QString run = dir.filePath(QString(100, QLatin1Char('r')));
        const QString tmp = dir.filePath(QStringLiteral("tmp"));
        QVERIFY(QDir().mkpath(run) && QDir().mkpath(tmp));
        QVERIFY(::chmod(QFile::encodeName(run).constData(), 0700) == 0);
        EnvSwap runVar("XDG_RUNTIME_DIR", QFile::encodeName(run));
        EnvSwap tmpVar("TMPDIR", QFile::encodeName(tmp));
        QCOMPARE(startup::privateFolder(), run);
        QCOMPARE(startup::serverPath(QStringLiteral("tarvelo-desktop-x")),
            tmp + QStringLiteral("/tarvelo-%1/tarvelo-desktop-x").arg(::geteuid()));
    }

    // Another account listening where the instance would be, in the shared
    // temporary folder and in the instance's own place, is nobody to hand
    // over to: the start goes on, shows its window and, where it has a
    // place of its own, takes it.
    void foreignListenerIsIgnored_data()
    {
        QTest::addColumn<bool>("runtime");
        QTest::newRow("runtime folder") << true;
        QTest::newRow("temporary folder only") << false;
    }

    void foreignListenerIsIgnored()
    {
        QFETCH(bool, runtime);
        if (::geteuid() != 0)
            QSKIP("acting as another account needs root");
        const QString user = uniqueUser(runtime ? "foreign-run" : "foreign-tmp");
        QTemporaryDir dir(GuiFixture::root() + QStringLiteral("/foreign-XXXXXX"));
        QVERIFY(dir.isValid());
        // A temporary folder of this run, which nobody may enter like /tmp.
        const QString tmp = dir.filePath(QStringLiteral("tmp"));
        QVERIFY(foreignFolder(tmp));
        QVERIFY(::chmod(QFile::encodeName(tmp).constData(), 01777) == 0);
        QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
        QVERIFY(plant(sharedPlace(tmp, user)));
        QProcessEnvironment extra;
        extra.insert(QStringLiteral("TMPDIR"), tmp);
        QString own;
        if (runtime) {
            own = socketFile(user);
            QVERIFY(!own.isEmpty());
            QVERIFY(plant(own));
        } else {
            // Nobody took the program's own folder in the temporary folder first.
            extra.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString());
            const QString taken = tmp + QStringLiteral("/tarvelo-%1").arg(::geteuid());
            QVERIFY(foreignFolder(taken));
            QVERIFY(plant(taken + QStringLiteral("/tarvelo-desktop-") + user));
        }

        QProcess *p = start(user, {}, {}, false, extra);
        QVERIFY(p->waitForStarted(-1));
        QVERIFY2(whileRunning(p, [] { return stackPlace(QStringLiteral("Тарвело")) >= 0; }),
            "the start handed over to another account's socket and ended");
        QCOMPARE(p->state(), QProcess::Running);
        if (runtime)
            QVERIFY(whileRunning(p, [&] { return answers(own); }));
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
        while (!xvfb.canReadLine() && xvfb.state() == QProcess::Running)
            xvfb.waitForReadyRead(-1);
        const QByteArray display = xvfb.readLine().trimmed();
        QVERIFY(!display.isEmpty());

        const QString picture = GuiFixture::root() + QStringLiteral("/small-screen.png");
        QProcess *grab = start(uniqueUser("small"), {QStringLiteral("--grab=") + picture}, display);
        const bool done = grab->waitForFinished(-1);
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
        QVERIFY(QThreadPool::globalInstance()->waitForDone(-1));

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

    // The kernel's switches that keep the web engine's sandbox from working,
    // as their files read, and the one a refused mini app names.
    void sandboxDecision_data()
    {
        using websandbox::Block;
        QTest::addColumn<QByteArray>("apparmor");
        QTest::addColumn<QByteArray>("clone");
        QTest::addColumn<QByteArray>("maxNamespaces");
        QTest::addColumn<Block>("block");
        QTest::newRow("apparmor restricts")
            << QByteArray("1\n") << QByteArray("1") << QByteArray("100") << Block::AppArmor;
        QTest::newRow("apparmor restricts, clone allowed")
            << QByteArray(" 1 ") << QByteArray() << QByteArray() << Block::AppArmor;
        QTest::newRow("clone forbidden") << QByteArray("0") << QByteArray("0\n") << QByteArray("100")
                                         << Block::UsernsClone;
        QTest::newRow("apparmor and clone forbid: apparmor named")
            << QByteArray("1") << QByteArray("0") << QByteArray("0") << Block::AppArmor;
        QTest::newRow("no namespaces allowed")
            << QByteArray() << QByteArray("1") << QByteArray("0\n") << Block::MaxUserNamespaces;
        QTest::newRow("apparmor missing, clone allowed")
            << QByteArray() << QByteArray("1") << QByteArray("96347") << Block::None;
        QTest::newRow("both missing") << QByteArray() << QByteArray() << QByteArray() << Block::None;
        QTest::newRow("other value") << QByteArray("2") << QByteArray("01") << QByteArray("00") << Block::None;
    }

    void sandboxDecision()
    {
        QFETCH(QByteArray, apparmor);
        QFETCH(QByteArray, clone);
        QFETCH(QByteArray, maxNamespaces);
        QFETCH(websandbox::Block, block);
        QCOMPARE(websandbox::kernelBlock(apparmor, clone, maxNamespaces), block);
    }
};

TARV_GUI_TEST_MAIN(TestInstance)
#include "test_instance.moc"
