// Two clients call each other through the test service's hub alone: this
// program starts the service, then runs itself twice, as the caller and as
// the callee, each with a home of its own. Both reach talking, each gets a
// picture for the other's video track (saved as a PNG beside the program),
// and the caller's hang-up ends both.

#include "calls/CallEngine.h"
#include "calls/Calls.h"
#include "core/Hub.h"
#include "core/Session.h"
#include "service/TestHub.h"
#include "service/TestService.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The driver seeds the service with these ids, and the caller dials with them in a process of its
// own, so both sides must use the same values.
const QString kCaller = QStringLiteral("u-a");
const QString kCallee = QStringLiteral("u-b");
const QString kChat = QStringLiteral("d-ab");

// An unset variable reads as an empty string, which is how the slots tell the driver's run from a
// party's.
QString env(const char *name) { return QString::fromUtf8(qgetenv(name)); }

QJsonObject person(const QString &id, const QString &name)
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("displayName"), name}};
}

// Leaves an empty marker file for the other process to find. Only its existence is looked at, so
// nothing is written into it.
void touch(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
}

// What this side shows: the other's picture, its own in a corner, and who
// and how long.
QImage view(const Calls *calls)
{
    // The remote picture is stretched over the top 640 by 360, which leaves a strip 40 pixels high
    // for the line of text. The own picture ends at (624, 331), clear of that strip.
    QImage out(640, 400, QImage::Format_RGB32);
    out.fill(QColor(0x17, 0x21, 0x2b));
    QPainter p(&out);
    const QImage remote = CallEngine::get()->frame(calls->remoteTag);
    // A frame that has not come yet is null; the dark fill then stays visible in its place.
    if (!remote.isNull())
        p.drawImage(QRect(0, 0, 640, 360), remote);
    const QImage local = CallEngine::get()->frame(QStringLiteral("local"));
    if (!local.isNull())
        p.drawImage(QRect(480, 250, 144, 81), local);
    p.setPen(Qt::white);
    // The timer counts milliseconds and the division drops the rest, so 2500 shows as 2.
    p.drawText(QRect(12, 364, 616, 30), Qt::AlignVCenter,
        QStringLiteral("%1 — %2 с").arg(calls->name).arg(calls->talkTimer.elapsed() / 1000));
    return out;
}

} // namespace

// One program plays three parts. Without TARV_CALL_ROLE, twoClients() drives and party() skips;
// with it, the other way round. The two parties share no memory, so they keep step through marker
// files in the shared folder: the caller waits for callee-ready before it dials, for
// callee-talking before it hangs up, and for callee-ended before it leaves. The driver judges them
// by their exit codes and then by what the hub recorded.
class CallsEndToEndTest : public QObject {
    Q_OBJECT

private slots:
    // The driver: the service and the two runs of this program.
    void twoClients()
    {
        if (!env("TARV_CALL_ROLE").isEmpty())
            QSKIP("a party's run");
        TestService service;
        service.seed(QJsonObject{
            {QStringLiteral("users"), QJsonArray{person(kCaller, QStringLiteral("Анна")), person(kCallee, QStringLiteral("Борис"))}},
        });
        auto *hub = new TestHub(&service);
        QVERIFY(service.start());
        // Holds both homes and the marker files and is removed at the end of this scope, so it has
        // to outlast both parties.
        QTemporaryDir shared;
        QVERIFY(shared.isValid());
        const QString shots = QCoreApplication::applicationDirPath() + QStringLiteral("/shots");
        QDir().mkpath(shots);

        QList<QProcess *> parties;
        // Starting the callee first does not settle the order of the call; the callee-ready marker
        // does.
        for (const QString &role : {QStringLiteral("callee"), QStringLiteral("caller")}) {
            const QString user = role == QLatin1String("caller") ? kCaller : kCallee;
            const TestService::Tokens t = service.issueTokens(user);
            const QString home = shared.filePath(role);
            QVERIFY(QDir().mkpath(home));
            // Starts from the driver's own environment, so whatever a program needs to run at all
            // is kept. The XDG folders are set beside HOME because they win over it where they are
            // set, and the two runs would then share data.
            QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
            e.insert(QStringLiteral("HOME"), home);
            e.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
            e.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
            e.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
            e.insert(QStringLiteral("TARV_API_BASE"), service.origin());
            e.insert(QStringLiteral("TARV_CALL_ROLE"), role);
            e.insert(QStringLiteral("TARV_CALL_USER"), user);
            e.insert(QStringLiteral("TARV_CALL_ACCESS"), t.access);
            e.insert(QStringLiteral("TARV_CALL_REFRESH"), t.refresh);
            e.insert(QStringLiteral("TARV_CALL_SHARED"), shared.path());
            e.insert(QStringLiteral("TARV_CALL_SHOT"), shots + QLatin1Char('/') + role + QStringLiteral(".png"));
            auto *proc = new QProcess(this);
            proc->setProcessEnvironment(e);
            // A check that fails inside a party prints its message straight into the driver's
            // output.
            proc->setProcessChannelMode(QProcess::ForwardedChannels);
            // Qt Test takes slot names as arguments, so the child runs party() and not this driver
            // again.
            proc->start(QCoreApplication::applicationFilePath(), {QStringLiteral("party")});
            QVERIFY(proc->waitForStarted());
            parties.append(proc);
        }
        for (QProcess *proc : parties) {
            // This wait keeps handling events, which a blocking waitForFinished() would not do,
            // and the service object lives in this process.
            QTRY_VERIFY_WITH_TIMEOUT(proc->state() == QProcess::NotRunning, 90000);
            QCOMPARE(proc->exitStatus(), QProcess::NormalExit);
            // A Qt Test program returns the number of its failed tests, so 0 means that the
            // party's checks all held.
            QCOMPARE(proc->exitCode(), 0);
        }
        // Everything went through the hub, each method from its own side.
        const auto from = [hub](const QString &target) {
            // One entry is kept for each invocation, so comparing with a list of one user also
            // proves that the method was called just once.
            QStringList users;
            for (const auto &i : hub->invocations(target))
                users.append(i.userId);
            return users;
        };
        QCOMPARE(from(QStringLiteral("CallUser")), QStringList{kCaller});
        QCOMPARE(from(QStringLiteral("AnswerCall")), QStringList{kCallee});
        QCOMPARE(from(QStringLiteral("SendOffer")), QStringList{kCaller});
        QCOMPARE(from(QStringLiteral("SendAnswer")), QStringList{kCallee});
        // The callee's call ends too, yet it must not send an EndCall of its own.
        QCOMPARE(from(QStringLiteral("EndCall")), QStringList{kCaller});
        // How many candidates a side sends depends on the machine's network, so only the sender is
        // checked and not the count.
        QVERIFY(from(QStringLiteral("SendIceCandidate")).contains(kCallee));
        QVERIFY(from(QStringLiteral("SendIceCandidate")).contains(kCaller));
    }

    // One party's run.
    void party()
    {
        const QString role = env("TARV_CALL_ROLE");
        if (role.isEmpty())
            QSKIP("run by the driver");
        const QString shared = env("TARV_CALL_SHARED");
        // Stores the tokens the driver issued, in place of a login, before the hub is started.
        Session::get()->save(env("TARV_CALL_ACCESS"), env("TARV_CALL_REFRESH"), env("TARV_CALL_USER"));
        Calls *calls = Calls::get();
        QVERIFY(CallEngine::get()->available());
        Hub::get()->start();
        QTRY_VERIFY_WITH_TIMEOUT(Hub::get()->live, 15000);

        if (role == QLatin1String("callee")) {
            // Written only once the hub is live, since a call placed earlier could find nobody to
            // ring.
            touch(shared + QStringLiteral("/callee-ready"));
            QTRY_COMPARE_WITH_TIMEOUT(calls->state, Calls::Ringing, 30000);
            QCOMPARE(calls->peer, kCaller);
            // The driver passes no name to this process, so it can only have come from the
            // service's seeded users.
            QCOMPARE(calls->name, QStringLiteral("Анна"));
            calls->accept(true);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(shared + QStringLiteral("/callee-ready")), 30000);
            QVERIFY(calls->start(kCallee, kChat, QStringLiteral("Борис"), QString(), true));
        }
        QTRY_COMPARE_WITH_TIMEOUT(calls->state, Calls::Talking, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(calls->remoteVideo, 15000);
        // The flag alone does not prove that a picture arrived, so the first frame is waited for
        // separately.
        QTRY_VERIFY_WITH_TIMEOUT(!CallEngine::get()->frame(calls->remoteTag).isNull(), 15000);
        QVERIFY(calls->camera);
        QTRY_VERIFY_WITH_TIMEOUT(!CallEngine::get()->frame(QStringLiteral("local")).isNull(), 15000);
        QVERIFY(view(calls).save(env("TARV_CALL_SHOT")));
        touch(shared + QLatin1Char('/') + role + QStringLiteral("-talking"));

        if (role == QLatin1String("caller")) {
            // An earlier hang-up could end the call while the callee is still waiting for its
            // picture.
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(shared + QStringLiteral("/callee-talking")), 30000);
            calls->hangup();
            // Checked without a wait: the side that hangs up is idle at once and gets no hint,
            // while the other side is told that the call ended.
            QCOMPARE(calls->state, Calls::Idle);
            QVERIFY(calls->hintText.isEmpty());
            // Stays on the hub until the other side has heard it.
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(shared + QStringLiteral("/callee-ended")), 30000);
        } else {
            // Nothing on this side hangs up, so only the caller's hang-up can bring it to idle.
            QTRY_COMPARE_WITH_TIMEOUT(calls->state, Calls::Idle, 30000);
            QCOMPARE(calls->hintText, QStringLiteral("Звонок завершён"));
            touch(shared + QStringLiteral("/callee-ended"));
        }
        QVERIFY(!CallEngine::get()->running);
    }

    // A test run has no event loop to announce its end, and the last tone's
    // sample may still be loading.
    void cleanupTestCase()
    {
        // Only a party has used Calls; in the driver, get() would be its first use.
        if (!env("TARV_CALL_ROLE").isEmpty())
            Calls::get()->quietForExit();
    }
};

QTEST_MAIN(CallsEndToEndTest)
#include "test_calls_e2e.moc"
