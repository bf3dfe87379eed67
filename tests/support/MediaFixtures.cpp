/*
 * Runs external programs to get real media and a real sound server. make() is a single blocking
 * ffmpeg run, while startPulse() leaves a server running in m_pulse until the destructor ends it.
 * m_socket links the server to sinkInputs(), which asks that same server through pactl.
 */
#include "MediaFixtures.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStandardPaths>

QString MediaFixtures::make(const QString &dir, const QString &out, const QStringList &args, QString *error)
{
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty()) {
        *error = QStringLiteral("ffmpeg is not installed");
        return {};
    }
    const QString path = dir + QLatin1Char('/') + out;
    QProcess p;
    p.start(ffmpeg, QStringList{"-hide_banner", "-loglevel", "error", "-y"} + args + QStringList{path});
    // Exit code 0 is not enough: a missing or empty output file also counts as failure.
    if (!p.waitForFinished(60000) || p.exitCode() != 0 || !QFileInfo(path).size()) {
        *error
            = QStringLiteral("ffmpeg could not make %1: %2").arg(out, QString::fromLocal8Bit(p.readAllStandardError()));
        return {};
    }
    return path;
}

bool MediaFixtures::startPulse(const QString &dir, QString *error)
{
    const QString pulse = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
    if (pulse.isEmpty()) {
        *error = QStringLiteral("pulseaudio is not installed");
        return false;
    }
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_socket = dir + QStringLiteral("/pulse.sock");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir);
    env.insert(QStringLiteral("HOME"), dir);
    // An inherited PULSE_SERVER would point the child at some other server.
    env.remove(QStringLiteral("PULSE_SERVER"));
    m_pulse.setProcessEnvironment(env);
    // The log goes to stderr; merging the channels lets readAll() put it into the error texts
    // below.
    m_pulse.setProcessChannelMode(QProcess::MergedChannels);
    // -n: no default script, only the modules named here. As root pulseaudio
    // only warns that it wants --system; a per-user server is what we need.
    m_pulse.start(pulse,
        {"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--disallow-exit", "--disable-shm",
            "--log-target=stderr", "--load=module-null-sink sink_name=tarv_null",
            "--load=module-null-source source_name=tarv_mic",
            "--load=module-native-protocol-unix auth-anonymous=1 socket=" + m_socket});
    if (!m_pulse.waitForStarted(10000)) {
        *error = QStringLiteral("pulseaudio did not start: ") + m_pulse.errorString();
        return false;
    }
    // Ready once the socket answers.
    QDeadlineTimer deadline(15000);
    // A started process does not yet listen, so the socket is tried again for up to 15 seconds. An
    // attempt waits at most 200 ms for the connection, then 50 ms for log output; that second wait
    // paces the loop when connecting fails at once, and lets QProcess notice that the server quit.
    while (!deadline.hasExpired()) {
        if (m_pulse.state() != QProcess::Running) {
            *error = QStringLiteral("pulseaudio quit: ") + QString::fromLocal8Bit(m_pulse.readAll());
            return false;
        }
        QLocalSocket probe;
        probe.connectToServer(m_socket);
        if (probe.waitForConnected(200)) {
            // Set only once the server answers, and for this whole process, so clients and child
            // processes started later use it.
            qputenv("PULSE_SERVER", ("unix:" + m_socket).toUtf8());
            return true;
        }
        m_pulse.waitForReadyRead(50);
    }
    *error = QStringLiteral("pulseaudio socket never came up: ") + QString::fromLocal8Bit(m_pulse.readAll());
    return false;
}

int MediaFixtures::sinkInputs() const
{
    const QString pactl = QStandardPaths::findExecutable(QStringLiteral("pactl"));
    // m_socket is empty until startPulse() has been called.
    if (pactl.isEmpty() || m_socket.isEmpty())
        return -1;
    QProcess p;
    p.start(pactl, {"--server=unix:" + m_socket, "list", "short", "sink-inputs"});
    if (!p.waitForFinished(10000) || p.exitCode() != 0)
        return -1;
    // pactl prints one line per stream; skipping empty parts makes no output count as 0, not 1.
    return QString::fromLocal8Bit(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts).size();
}

MediaFixtures::~MediaFixtures()
{
    // Asks politely first and kills after 5 seconds; the last wait collects the killed process
    // before QProcess is destroyed.
    if (m_pulse.state() != QProcess::NotRunning) {
        m_pulse.terminate();
        if (!m_pulse.waitForFinished(5000))
            m_pulse.kill();
        m_pulse.waitForFinished(2000);
    }
}
