#include "shell/Startup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

#include <QBackingStore>
#include <QImage>
#include <QSocketNotifier>
#include <QThreadPool>
#include <QWidget>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>

#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace startup {

void mark(const char *what)
{
    static const bool wanted = qEnvironmentVariableIsSet("TARV_BENCH_FIRST_PAINT");
    if (!wanted)
        return;
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    std::fprintf(stderr, "tarvelo: %s at %lld\n", what, static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec);
    std::fflush(stderr);
}

namespace {

constexpr int kHandshakeMs = 300;

} // namespace

QString serverName()
{
    QByteArray user = qgetenv("USERNAME");
    if (user.isEmpty())
        user = qgetenv("USER");
    // One path segment, whatever the variable holds.
    return QStringLiteral("tarvelo-desktop-")
        + QString::fromLocal8Bit(user).replace(QLatin1Char('/'), QLatin1Char('_'));
}

namespace {

// A real folder (not a link to one) of this user that nobody else may enter.
bool ownPrivateFolder(const QByteArray &path)
{
    struct stat st { };
    if (path.isEmpty() || ::lstat(path.constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

} // namespace

namespace {

QString runtimeFolder()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    return runtime.startsWith('/') && ownPrivateFolder(runtime) ? QFile::decodeName(runtime) : QString();
}

QString ownTempFolder()
{
    const QByteArray own = QFile::encodeName(QDir::tempPath() + QStringLiteral("/tarvelo-%1").arg(::geteuid()));
    // mkdir does not follow a link planted under that name, and fails when
    // anything is there already; what is there is then checked as it is.
    if (::mkdir(own.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    return ownPrivateFolder(own) ? QFile::decodeName(own) : QString();
}

// Whether a socket address holds the path whole: a cut one would be shared.
bool fitsSocket(const QString &path)
{
    return QFile::encodeName(path).size() < qsizetype(sizeof(sockaddr_un::sun_path));
}

} // namespace

QString privateFolder()
{
    const QString runtime = runtimeFolder();
    return runtime.isEmpty() ? ownTempFolder() : runtime;
}

QString serverPath(const QString &name)
{
    const QString runtime = runtimeFolder();
    if (!runtime.isEmpty() && fitsSocket(runtime + QLatin1Char('/') + name))
        return runtime + QLatin1Char('/') + name;
    // A runtime folder too deep for a socket's address: the temporary one.
    const QString own = ownTempFolder();
    if (!own.isEmpty() && fitsSocket(own + QLatin1Char('/') + name))
        return own + QLatin1Char('/') + name;
    return {};
}

bool peerIsMe(qintptr descriptor)
{
    ucred peer{};
    socklen_t size = sizeof(peer);
    if (descriptor < 0 || ::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0
        || size != sizeof(peer))
        return false;
    return peer.uid == ::geteuid();
}

bool tellRunning(const QString &path)
{
    if (path.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(path, QIODevice::ReadWrite);
    if (!socket.waitForConnected(kHandshakeMs))
        return false;
    // Whoever else listens there is not a running instance of ours: this
    // start goes on and takes the place over.
    if (!peerIsMe(socket.socketDescriptor())) {
        socket.abort();
        return false;
    }
    socket.write("show");
    socket.waitForBytesWritten(kHandshakeMs);
    socket.close();
    return true;
}

bool listen(QLocalServer &server, const QString &path)
{
    if (path.isEmpty())
        return false;
    QLocalServer::removeServer(path);
    // Another user on the same machine must not be able to raise this
    // window, or to take the name first.
    server.setSocketOptions(QLocalServer::UserAccessOption);
    return server.listen(path);
}

namespace {

int signalPipe[2] = {-1, -1};

// Only async-signal-safe work here: one byte to the event loop.
void onQuitSignal(int)
{
    const char one = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[0], &one, 1);
}

} // namespace

void quitOnSignals()
{
    if (signalPipe[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier] {
        char byte = 0;
        [[maybe_unused]] const ssize_t got = ::read(signalPipe[1], &byte, 1);
        notifier->setEnabled(false); // once is enough: the loop is ending
        QCoreApplication::exit(0);   // not quit(): a window that hides to the tray would refuse it
    });
    struct sigaction action = {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

void prefaultBackingStore(QWidget *window)
{
#ifdef MADV_POPULATE_WRITE
    if (!window || !window->isWindow() || window->size().isEmpty())
        return;
    // The native window, and with it the store, before show(): the pool
    // then has the whole of show()'s layout work to fault the memory in.
    if (!window->testAttribute(Qt::WA_WState_Created))
        (void)window->winId();
    QBackingStore *store = window->backingStore();
    if (!store)
        return;
    // The repaint manager resizes the store to the window's size before its
    // first paint; done here first, that paint finds it the right size and
    // keeps the memory populated below.
    if (store->size() != window->size())
        store->resize(window->size());
    const auto *image = dynamic_cast<const QImage *>(store->paintDevice());
    if (!image || image->isNull())
        return;
    const long page = ::sysconf(_SC_PAGESIZE);
    if (page <= 0)
        return;
    const auto start = reinterpret_cast<quintptr>(image->constBits()) & ~quintptr(page - 1);
    const auto end = reinterpret_cast<quintptr>(image->constBits()) + quintptr(image->sizeInBytes());
    // Only the kernel touches the pages, and only to map them: should the
    // store be resized meanwhile and its memory unmapped, the call fails and
    // nothing is written anywhere.
    QThreadPool::globalInstance()->start(
        [start, end] { ::madvise(reinterpret_cast<void *>(start), end - start, MADV_POPULATE_WRITE); });
#else
    Q_UNUSED(window)
#endif
}

} // namespace startup
