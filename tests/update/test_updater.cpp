// The self-updater's manifest check against the test service: what it asks
// for and how, what offer it makes of each kind of manifest, the states it
// passes and the signals it gives, how it compares versions, and the
// postponement record.
//
// Run with "--update-manifest=..." the program is a child that does one
// interactive check and prints its outcome, since the option is read from the
// process's own arguments.

#include "core/Api.h"
#include "service/TestService.h"
#include "support/ServiceLogin.h"
#include "update/Updater.h"
#include "TestPlatform.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>

namespace {

// Path of the manifest on the service. Requests are counted and faults are set under this path, so
// it must match what the updater asks for when no option names another manifest.
const QString kManifest = QStringLiteral("/downloads/desktop/linux.json");
// Error text after a user's check when the manifest request brought no good answer: a 500, a 404
// or a dropped connection.
const QString kNoContact = QStringLiteral("Не удалось проверить: нет связи с сервером");
// Error text when an answer arrived but no offer can be made of it. An option naming a refused or
// missing manifest gives the same text.
const QString kUnusable = QStringLiteral("Не удалось проверить обновления");
// Must stay equal to the AppImage digest in the fixture, since newerVersionIsOffered compares the
// offer against it. The bad-digest rows are cut or altered from it.
const QString kDigest = QStringLiteral("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");

// Called by both the parent and the child before their first Updater::get(). The two names also
// decide which file QSettings() opens, and laterIsWrittenToDisk reads that file back.
void setUpApplication()
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("Tarvelo"));
    QCoreApplication::setApplicationName(QStringLiteral("tarvelo-test-updater"));
}

// What the parent reads of a child's check: "state|version|url|error".
QString outcome(const Updater *u)
{
    // The last three texts go in with one arg() call, so a percent sign in a URL, such as "%20",
    // is not taken for a place marker by a later replacement.
    return QStringLiteral("%1|%2|%3|%4").arg(int(u->state)).arg(u->offer.version, u->offer.url, u->error);
}

// One interactive check with the manifest the command line names.
int runChild()
{
    setUpApplication();
    Updater *u = Updater::get();
    QEventLoop loop;
    // The change into Checking also emits changed, so the slot looks at the state and lets the
    // loop run until the check has left Checking.
    QObject::connect(u, &Updater::changed, &loop, [&] {
        if (u->state != Updater::Checking)
            loop.quit();
    });
    // The 20 s here stay below the 30 s the parent waits, so a stuck child still prints its
    // outcome and ends by itself.
    QTimer::singleShot(20000, &loop, &QEventLoop::quit); // gives up; the parent then sees "1|..."
    u->check(true);
    loop.exec();
    // The parent decodes this output as UTF-8, so the local 8-bit encoding used by qPrintable has
    // to be UTF-8 for the Russian error text to arrive intact. The exit code is 0 for a failed
    // check too; the result is in the text.
    std::fputs(qPrintable(outcome(u) + QLatin1Char('\n')), stdout);
    return 0;
}

// A manifest member changed along a path: "version", "appimage/size", ...
// A null value removes the member.
QJsonObject edited(QJsonObject manifest, const QString &path, const QJsonValue &value)
{
    // Works on one key per call. For "appimage/size" the keys are "appimage" and "size"; the inner
    // call gets the path "size" and changes that member in the nested object.
    const QStringList keys = path.split(QLatin1Char('/'));
    if (keys.size() == 1) {
        // A default QJsonValue() is null, so rows pass it to mean "absent". The helper can
        // therefore not put a literal JSON null into a manifest.
        if (value.isNull())
            manifest.remove(path);
        else
            manifest.insert(path, value);
        return manifest;
    }
    // value() returns a copy of the nested object, so the edited copy has to be inserted back. The
    // manifest itself is a by-value parameter, which leaves the caller's fixture unchanged.
    manifest.insert(keys[0], edited(manifest.value(keys[0]).toObject(), keys.mid(1).join(QLatin1Char('/')), value));
    return manifest;
}

// Differs from the fixture's offer in version (1.0.20, not 1.0.13) and in URL, so a test can tell
// an offer that was kept from one that a check replaced. Notes and required keep their defaults.
Updater::Offer heldOffer()
{
    Updater::Offer o;
    o.version = QStringLiteral("1.0.20");
    o.url = QStringLiteral("https://cdn.tarvelo.example/held.AppImage");
    o.sha256 = kDigest;
    o.size = 10;
    return o;
}

// Compares member by member. A member added to Updater::Offer has to be added here as well, or the
// tests for a kept offer will not notice a change in it.
bool sameOffer(const Updater::Offer &a, const Updater::Offer &b)
{
    return a.version == b.version && a.url == b.url && a.notes == b.notes && a.sha256 == b.sha256
        && a.size == b.size && a.required == b.required;
}

} // namespace

// One service in this process and the one Updater object serve the whole run, so tests share their
// state. QtTest calls initTestCase once, then init before each test function and again before each
// of its data rows. A _data function runs before init, so it may rely on initTestCase but not on
// what init sets.
class UpdaterTest : public QObject {
    Q_OBJECT

    TestService service;
    // Deleted with its contents when the test object is destroyed. It holds the manifest file of
    // manifestOption and is the folder that appImage points into.
    QTemporaryDir work;
    QJsonObject fixture; // the manifest of fixtures/update.json
    // Given to the updater through APPIMAGE to make it act as an AppImage. No test here creates a
    // file at this path.
    QString appImage;
    // Its folder is what eachKindReadsItsPackage sets to imitate an installed package. It is
    // cleared in init, so the setting does not reach the next row.
    TestPlatform platform;
    // Null until initTestCase fetches it from Updater::get(). The test does not own it and must
    // not delete it.
    Updater *u = nullptr;

    // Takes any JSON value, not just an object, because unusableManifest also serves a string and
    // an array.
    void serve(const QJsonValue &manifest) { service.seed({{QStringLiteral("updateManifest"), manifest}}); }

    // Starts from a known state with nothing in the log.
    void put(Updater::State state, const Updater::Offer &offer = Updater::Offer())
    {
        // Writes the members directly, so no changed signal is emitted. Faults are cleared too, so
        // a test has to call put() before it sets up a failure with fail(), reset() or fault().
        // The members interactive and received keep their last values.
        u->state = state;
        u->offer = offer;
        u->error.clear();
        service.clearLog();
        service.clearFaults();
    }

    // Fits only states from which check() starts a request; with Downloading or Ready the first
    // comparison would fail. A failing macro returns from this helper alone, so the calling test
    // goes on to its own comparisons.
    void runCheck(bool interactive)
    {
        u->check(interactive);
        // Needs no waiting: check() enters Checking before it returns, and the answer can arrive
        // only once the event loop runs.
        QCOMPARE(u->state, Updater::Checking);
        QTRY_VERIFY_WITH_TIMEOUT(u->state != Updater::Checking, 10000);
    }

    // Every manifest request went out bare: no token, no device id, outside
    // "/api", with the program's user agent. A count of -1 is any above 0.
    void verifyBareRequests(int count)
    {
        // Counts manifest requests alone, while the loop below goes through the whole log, so a
        // stray request to another path has to meet the same header rules.
        const qsizetype sent = service.requests("GET", kManifest).size();
        if (count < 0)
            QVERIFY(sent > 0);
        else
            QCOMPARE(sent, count);
        for (const TestService::Request &r : service.log()) {
            QVERIFY2(!r.path.startsWith("/api"), r.path.constData());
            QVERIFY(!r.hasHeader("Authorization"));
            QVERIFY(!r.hasHeader("X-Device-Id"));
            QCOMPARE(r.header("User-Agent"), Api::userAgent().toUtf8());
        }
    }

    // Runs this program as a child with the option and returns what it printed.
    QString child(const QString &option)
    {
        // The child inherits the environment, but with this service as its API base and with
        // APPIMAGE set, so that it reads the same kind of package as the parent.
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TARV_API_BASE"), service.origin());
        env.insert(QStringLiteral("APPIMAGE"), appImage);
        p.setProcessEnvironment(env);
        // Starts the same executable, and main() sees the option there. The wait below sits in a
        // lambda because the QTRY macros expand to a plain return, which a function returning
        // QString cannot contain.
        p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--update-manifest=") + option});
        // The service answers the child from this event loop.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(p.state() == QProcess::NotRunning, 30000); }();
        // A bad exit code only prints the child's error output. The test itself fails in the
        // caller, where the returned text does not match.
        if (p.exitCode() != 0)
            qWarning() << p.readAllStandardError();
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }

private slots:
    void initTestCase()
    {
        // Has to come before Updater::get() below, so that the updater is created under the test
        // names and paths.
        setUpApplication();
        QVERIFY(work.isValid());
        // Signing in matters to verifyBareRequests: the program then has a session, and the
        // manifest request still has to go out without its token.
        QVERIFY(ServiceLogin::startSignedIn(service, QStringLiteral("u-anna")));
        QString problem;
        QVERIFY2(service.loadFixtures(QStringLiteral(TARV_SOURCE_DIR "/tests/service/fixtures/update.json"), &problem),
            qPrintable(problem));
        // toObject() gives an empty object when the member is missing or of another type, and the
        // next line then stops the run instead of letting tests edit an empty manifest.
        fixture = service.data().value(QStringLiteral("updateManifest")).toObject();
        QVERIFY(!fixture.isEmpty());
        appImage = work.filePath(QStringLiteral("Tarvelo.AppImage"));
        qputenv("APPIMAGE", appImage.toUtf8());
        u = Updater::get();
    }

    // Undoes what a row may have changed, such as APPIMAGE, the platform folder and the served
    // manifest. put() comes last and leaves an empty request log, no faults and an empty offer.
    void init()
    {
        qputenv("APPIMAGE", appImage.toUtf8());
        platform.folder.clear();
        serve(fixture);
        put(Updater::Idle);
    }

    // Each row is compared in both directions, so one entry covers the mirrored case as well.
    // Equal rows show which text counts as zero or is ignored.
    void compareVersions_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("result");
        // Missing pieces count as zero, so the lengths need not match.
        QTest::newRow("trailing zero") << "1.0.12" << "1.0.12.0" << 0;
        // The text is cut at the first minus or plus, so "1.0.13-beta+7" is compared as 1.0.13 and
        // a beta counts as equal to its release.
        QTest::newRow("suffixes ignored") << "1.0.13-beta+7" << "1.0.13" << 0;
        QTest::newRow("plus before minus") << "1.0.13+7-x" << "1.0.13" << 0;
        // A piece that does not read as a number counts as zero: "V2.1" becomes 0.1, so its 2 is
        // lost.
        QTest::newRow("leading letter") << "V2.1" << "0.1" << 0;
        QTest::newRow("empty piece") << "1..3" << "1.0.3" << 0;
        QTest::newRow("white space") << " 1.1 " << "1.1" << 0;
        // Text after a space is dropped without spoiling the piece before it: the second piece is
        // still 2, not 0.
        QTest::newRow("after a space") << "1.2 3" << "1.2" << 0;
        QTest::newRow("numeric, not textual") << "1.10" << "1.9" << 1;
        QTest::newRow("older") << "1.0.12" << "1.0.13" << -1;
        // 99999999999 is above 2147483647, so the piece counts as zero and the version equals 0.1.
        // The next row shows that the limit itself is still read as a number.
        QTest::newRow("beyond 32 bits") << "99999999999.1" << "0.1" << 0;
        QTest::newRow("largest 32-bit piece") << "2147483647" << "2147483646" << 1;
        // The minus starts a suffix, which leaves "1." with an empty second piece, and that counts
        // as zero.
        QTest::newRow("sign is no number") << "1.-1" << "1" << 0;
        QTest::newRow("longer and newer") << "1.0.12.1" << "1.0.12" << 1;
        QTest::newRow("empty") << "" << "0" << 0;
        // Pins the running version. Other tests use 1.0.12 as "the same" and 1.0.13 as "newer", so
        // their rows and the fixture have to move together with it.
        QTest::newRow("current is 1.0.12") << Updater::current() << "1.0.12.0" << 0;
    }

    void compareVersions()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, result);
        QCOMPARE(Updater::compare(a, b), result);
        QCOMPARE(Updater::compare(b, a), -result);
    }

    // On plain dotted numbers of one length the order agrees with sort -V
    // and with dpkg. (They differ on purpose elsewhere: 1.0 < 1.0.0 and
    // suffixes count for them.)
    void compareAgreesWithSystemTools()
    {
        // A fixed seed gives the same versions on each run, so a failure can be repeated.
        QRandomGenerator random(1012);
        QStringList versions;
        for (int length = 1; length <= 4; ++length) {
            for (int i = 0; i < 30; ++i) {
                QStringList pieces;
                for (int k = 0; k < length; ++k) {
                    // Small numbers for ties and digit-count changes, a few large ones.
                    const quint32 n = random.bounded(10) == 0 ? random.bounded(2000000000u) : random.bounded(12u);
                    pieces << QString::number(n);
                }
                const QString v = pieces.join(QLatin1Char('.'));
                // Duplicates are dropped because the check below expects a strict -1 for each
                // pair. They are common at length 1, where small numbers offer just 12 values.
                if (!versions.contains(v))
                    versions << v;
            }
        }
        QProcess sort;
        sort.start(QStringLiteral("sort"), {QStringLiteral("-V")});
        QVERIFY(sort.waitForStarted());
        sort.write(versions.join(QLatin1Char('\n')).toUtf8() + '\n');
        // sort needs the end of its input before it can write the first line, so without closing
        // the channel waitForFinished() would run into its timeout.
        sort.closeWriteChannel();
        QVERIFY(sort.waitForFinished());
        const QStringList sorted = QString::fromUtf8(sort.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(sorted.size(), versions.size());
        int compared = 0;
        for (int i = 0; i < sorted.size(); ++i) {
            // Looks at each pair, not just neighbours, so an order that is not transitive would
            // show as well. The version listed earlier must compare as older.
            for (int j = i + 1; j < sorted.size(); ++j) {
                if (sorted[i].count(QLatin1Char('.')) != sorted[j].count(QLatin1Char('.')))
                    continue;
                QVERIFY2(Updater::compare(sorted[i], sorted[j]) == -1, qPrintable(sorted[i] + " < " + sorted[j]));
                ++compared;
            }
        }
        // Guards against a loop that skipped nearly everything. A full group of 30 versions gives
        // 30 * 29 / 2 = 435 pairs, so more than two full groups must have been compared.
        QVERIFY(compared > 1000);

        // dpkg on neighbours, equal pairs included.
        for (int i = 0; i + 1 < versions.size(); i += 3) {
            // The second entry compares a version with itself, which covers "eq". At the border
            // between two lengths the neighbour has another number of pieces and is skipped.
            for (const QString &other : {versions[i + 1], versions[i]}) {
                if (versions[i].count(QLatin1Char('.')) != other.count(QLatin1Char('.')))
                    continue;
                const int ours = Updater::compare(versions[i], other);
                const char *relation = ours < 0 ? "lt" : ours > 0 ? "gt" : "eq";
                // dpkg is asked to confirm the relation our own result claims and exits with 0
                // when it holds. If dpkg cannot be started, execute() returns -2 and the test
                // fails.
                const int rc = QProcess::execute(
                    QStringLiteral("dpkg"), {"--compare-versions", versions[i], relation, other});
                QVERIFY2(rc == 0, qPrintable(versions[i] + " " + relation + " " + other));
            }
        }
    }

    void newerVersionIsOffered()
    {
        QSignalSpy changed(u, &Updater::changed);
        QSignalSpy upToDate(u, &Updater::upToDate);
        runCheck(true);
        QCOMPARE(u->state, Updater::Available);
        QCOMPARE(u->offer.version, QStringLiteral("1.0.13"));
        // The package URL is expected on the service's origin, though the port differs from run to
        // run: a path in the manifest is completed with the origin the updater uses.
        QCOMPARE(u->offer.url, service.origin() + QStringLiteral("/downloads/desktop/Tarvelo-1.0.13.AppImage"));
        QCOMPARE(u->offer.notes, QStringLiteral("Исправления и ускорение"));
        QCOMPARE(u->offer.sha256, kDigest);
        QCOMPARE(u->offer.size, 1234);
        QVERIFY(u->offer.required);
        QVERIFY(u->error.isEmpty());
        QCOMPARE(changed.size(), 2); // Checking, Available
        // upToDate stays silent although the user asked, since a found offer is announced by
        // changed alone.
        QCOMPARE(upToDate.size(), 0);
        verifyBareRequests(1);
    }

    void onlyBooleanTrueIsRequired_data()
    {
        QTest::addColumn<QJsonValue>("required");
        QTest::addColumn<bool>("expected");
        QTest::newRow("true") << QJsonValue(true) << true;
        QTest::newRow("false") << QJsonValue(false) << false;
        QTest::newRow("absent") << QJsonValue() << false;
        QTest::newRow("text") << QJsonValue(QStringLiteral("true")) << false;
        QTest::newRow("number") << QJsonValue(1) << false;
    }

    void onlyBooleanTrueIsRequired()
    {
        QFETCH(QJsonValue, required);
        QFETCH(bool, expected);
        // The "absent" row passes a null value, which makes edited() remove the member.
        serve(edited(fixture, QStringLiteral("required"), required));
        // A silent check makes the offer just as a user's check does; the two differ in how they
        // report a failure or the lack of a newer version.
        runCheck(false);
        QCOMPARE(u->state, Updater::Available);
        QCOMPARE(u->offer.required, expected);
    }

    void notNewerClearsTheOffer_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("interactive");
        // Same version, same version with a trailing zero, older in the last piece, and older in
        // the first pieces.
        for (const QString v : {"1.0.12", "1.0.12.0", "1.0.11", "0.9"}) {
            QTest::addRow("%s interactive", qPrintable(v)) << v << true;
            QTest::addRow("%s silent", qPrintable(v)) << v << false;
        }
    }

    void notNewerClearsTheOffer()
    {
        QFETCH(QString, version);
        QFETCH(bool, interactive);
        serve(edited(fixture, QStringLiteral("version"), version));
        // Starts with an offer of 1.0.20, so the empty fields below prove that the check removed
        // it. What counts is the manifest against the running version, not against the held offer.
        put(Updater::Available, heldOffer());
        QList<Updater::State> atUpToDate;
        QSignalSpy upToDate(u, &Updater::upToDate);
        // Records the state at the moment of the signal: a receiver of upToDate must already see
        // Idle, not Checking.
        auto c = connect(u, &Updater::upToDate, this, [&] { atUpToDate << u->state; });
        runCheck(interactive);
        // The lambda writes to a local list, while both ends of the connection outlive this
        // function. Left connected, a later upToDate would write to a list that is gone.
        disconnect(c);
        QCOMPARE(u->state, Updater::Idle);
        QVERIFY(u->offer.version.isEmpty());
        QVERIFY(u->offer.url.isEmpty());
        QVERIFY(u->error.isEmpty());
        QCOMPARE(upToDate.size(), interactive ? 1 : 0);
        if (interactive)
            QCOMPARE(atUpToDate, QList<Updater::State>{Updater::Idle});
        verifyBareRequests(1);
    }

    void unreachableManifest_data()
    {
        QTest::addColumn<int>("status"); // 0: the connection is dropped
        QTest::addColumn<bool>("interactive");
        for (int status : {500, 404, 0}) {
            QTest::addRow("%d interactive", status) << status << true;
            QTest::addRow("%d silent", status) << status << false;
        }
    }

    void unreachableManifest()
    {
        QFETCH(int, status);
        QFETCH(bool, interactive);
        // Has to come before the faults below, because put() clears them.
        put(Updater::Available, heldOffer());
        // The error answer carries a newer version in its body, so the status alone must decide
        // that the manifest is not used.
        if (status)
            service.fail("GET", kManifest, status, R"({"version":"1.0.13"})");
        else
            service.reset("GET", kManifest);
        QSignalSpy upToDate(u, &Updater::upToDate);
        runCheck(interactive);
        // A silent failure ends in Idle with no error text, although the state before was
        // Available. The offer itself is kept in both cases.
        QCOMPARE(u->state, interactive ? Updater::Failed : Updater::Idle);
        QCOMPARE(u->error, interactive ? kNoContact : QString());
        QVERIFY(sameOffer(u->offer, heldOffer()));
        QCOMPARE(upToDate.size(), 0);
        // The network layer sends a GET again once when a kept-alive
        // connection drops before the answer.
        verifyBareRequests(status ? 1 : -1);
    }

    // Manifests that give no offer, incomplete ones and ones whose package
    // the updater must not fetch or whose version it must not put into a
    // file name.
    void unusableManifest_data()
    {
        QTest::addColumn<QJsonValue>("manifest");
        QTest::addColumn<bool>("interactive");
        const QString origin = service.origin();
        // Apart from the first two rows, each manifest is the usable fixture with one member
        // changed, so a refusal comes from that change. In the two size rows the notes alone are 1
        // MiB or more, which puts the whole document above the bound.
        const QList<QPair<const char *, QJsonValue>> rows = {
            {"not JSON", QStringLiteral("version: 1.0.13")},
            {"an array", QJsonArray{fixture}},
            {"no version", edited(fixture, QStringLiteral("version"), QJsonValue())},
            {"empty version", edited(fixture, QStringLiteral("version"), QString())},
            {"version not text", edited(fixture, QStringLiteral("version"), 2)},
            {"no package object", edited(fixture, QStringLiteral("appimage"), QJsonValue())},
            {"no package url", edited(fixture, QStringLiteral("appimage/url"), QJsonValue())},
            {"no digest", edited(fixture, QStringLiteral("appimage/sha256"), QJsonValue())},
            {"short digest", edited(fixture, QStringLiteral("appimage/sha256"), kDigest.left(63))},
            {"digest not hex", edited(fixture, QStringLiteral("appimage/sha256"), QString(kDigest).replace(0, 1, 'g'))},
            {"no size", edited(fixture, QStringLiteral("appimage/size"), QJsonValue())},
            {"size below one byte", edited(fixture, QStringLiteral("appimage/size"), 0.7)},
            {"size negative", edited(fixture, QStringLiteral("appimage/size"), -5)},
            {"size as text", edited(fixture, QStringLiteral("appimage/size"), QStringLiteral("1234"))},
            {"size beyond any file", edited(fixture, QStringLiteral("appimage/size"), 1e300)},
            {"version with a path", edited(fixture, QStringLiteral("version"), QStringLiteral("1.0.13/../../x"))},
            {"version with a letter", edited(fixture, QStringLiteral("version"), QStringLiteral("V1.0.13"))},
            {"version with spaces", edited(fixture, QStringLiteral("version"), QStringLiteral(" 1.0.13"))},
            {"version of five parts", edited(fixture, QStringLiteral("version"), QStringLiteral("1.0.13.1.1"))},
            {"version with two suffixes", edited(fixture, QStringLiteral("version"), QStringLiteral("1.0.13-beta+7"))},
            {"plain http elsewhere",
                edited(fixture, QStringLiteral("appimage/url"), QStringLiteral("http://cdn.tarvelo.example/p"))},
            {"http on another loopback origin",
                edited(fixture, QStringLiteral("appimage/url"),
                    QStringLiteral("http://localhost:%1/p").arg(service.port()))},
            {"local file", edited(fixture, QStringLiteral("appimage/url"), QStringLiteral("file:///etc/passwd"))},
            {"ftp", edited(fixture, QStringLiteral("appimage/url"), QStringLiteral("ftp://cdn.tarvelo.example/p"))},
            {"relative", edited(fixture, QStringLiteral("appimage/url"), QStringLiteral("Tarvelo.AppImage"))},
            {"larger than 1 MiB", edited(fixture, QStringLiteral("notes"), QString(1024 * 1024, QLatin1Char('n')))},
            {"of 64 MiB", edited(fixture, QStringLiteral("notes"), QString(64 * 1024 * 1024, QLatin1Char('n')))},
        };
        for (const auto &[name, manifest] : rows) {
            QTest::addRow("%s, interactive", name) << manifest << true;
            QTest::addRow("%s, silent", name) << manifest << false;
        }
    }

    void unusableManifest()
    {
        QFETCH(QJsonValue, manifest);
        QFETCH(bool, interactive);
        serve(manifest);
        put(Updater::Available, heldOffer());
        QSignalSpy upToDate(u, &Updater::upToDate);
        runCheck(interactive);
        // Ends like an unreachable manifest, held offer included, except that the user gets the
        // text for an unusable answer.
        QCOMPARE(u->state, interactive ? Updater::Failed : Updater::Idle);
        QCOMPARE(u->error, interactive ? kUnusable : QString());
        QVERIFY(sameOffer(u->offer, heldOffer()));
        QCOMPARE(upToDate.size(), 0);
        verifyBareRequests(1);
    }

    // Notes that bring a manifest close to the 1 MiB bound are still read.
    void largeManifestUnderTheBound()
    {
        // 1048576 - 4096 = 1044480 characters of one byte each, which leaves 4096 bytes for the
        // other members. The full comparison below shows that nothing was cut off.
        const QString notes(1024 * 1024 - 4096, QLatin1Char('n'));
        serve(edited(fixture, QStringLiteral("notes"), notes));
        put(Updater::Idle);
        runCheck(true);
        QCOMPARE(u->state, Updater::Available);
        QCOMPARE(u->offer.notes, notes);
    }

    void eachKindReadsItsPackage_data()
    {
        QTest::addColumn<QString>("appImageVar");
        QTest::addColumn<QString>("appDir");
        QTest::addColumn<QString>("url"); // empty: no offer
        const QString appImageUrl = QStringLiteral("/downloads/desktop/Tarvelo-1.0.13.AppImage");
        const QString debUrl = QStringLiteral("https://cdn.tarvelo.example/desktop/tarvelo_1.0.13_amd64.deb");
        QTest::newRow("AppImage") << "/home/u/Tarvelo.AppImage" << "/tmp/.mount_Tarvel/usr/bin" << appImageUrl;
        // When both signs are present, APPIMAGE decides and the folder is not considered.
        QTest::newRow("AppImage wins") << "/home/u/Tarvelo.AppImage" << "/opt/tarvelo" << appImageUrl;
        QTest::newRow("Debian package") << "" << "/opt/tarvelo" << debUrl;
        QTest::newRow("Debian package, below") << "" << "/opt/tarvelo/bin" << debUrl;
        // The folder is compared with case, so this is not the Debian package and no offer comes
        // of it.
        QTest::newRow("case counts") << "" << "/OPT/tarvelo" << "";
        QTest::newRow("elsewhere") << "" << "/usr/local/bin" << "";
        QTest::newRow("build tree") << "" << "" << "";
    }

    void eachKindReadsItsPackage()
    {
        QFETCH(QString, appImageVar);
        QFETCH(QString, appDir);
        QFETCH(QString, url);
        // An empty value has to count as "not an AppImage"; the Debian rows depend on that.
        qputenv("APPIMAGE", appImageVar.toUtf8());
        platform.folder = appDir;
        runCheck(true);
        if (url.isEmpty()) {
            QCOMPARE(u->state, Updater::Failed);
            QCOMPARE(u->error, kUnusable);
            QVERIFY(u->offer.version.isEmpty());
        } else {
            QCOMPARE(u->state, Updater::Available);
            QCOMPARE(u->offer.url, url.startsWith('/') ? service.origin() + url : url);
            // The fixture gives the two packages different sizes, so 1234 or 4321 tells which
            // package object was read. The manifest is requested even where no package fits, as
            // the count below shows.
            QCOMPARE(u->offer.size, url.startsWith('/') ? 1234 : 4321);
        }
        verifyBareRequests(1);
    }

    // A package file of the offered version, from an earlier run, makes the
    // offer ready once it proved to be the offered bytes; one of the other
    // kind does not count, and one that differs is deleted.
    void finishedPackageIsReady()
    {
        const QByteArray bytes = "finished package";
        // Size and digest are both computed from the bytes written below, since the file has to
        // match the manifest in both to count as finished.
        QJsonObject manifest = edited(fixture, QStringLiteral("appimage/size"), bytes.size());
        manifest = edited(manifest, QStringLiteral("appimage/sha256"),
            QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
        serve(manifest);
        Updater::Offer next;
        next.version = QStringLiteral("1.0.13");
        // zipPath() builds the file name from the version in the offer, so a bare offer of 1.0.13
        // is put in to learn the path before any check has run.
        put(Updater::Idle, next);
        const QString package = u->zipPath();
        QCOMPARE(package, Updater::dir() + QStringLiteral("/Tarvelo-1.0.13.AppImage"));
        // Holds the right bytes under the other kind's name, so the first check must still end in
        // Available, not Ready.
        QFile deb(Updater::dir() + QStringLiteral("/Tarvelo-1.0.13.deb"));
        QVERIFY(deb.open(QIODevice::WriteOnly));
        deb.write(bytes);
        deb.close();
        runCheck(false);
        QCOMPARE(u->state, Updater::Available);

        // The file closes when the lambda ends, so the content is on disk before the next check
        // reads it.
        const auto writePackage = [&](const QByteArray &content) {
            QFile file(package);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(content);
        };
        // Same size, one byte off.
        writePackage(QByteArray(bytes).replace(0, 1, "F"));
        put(Updater::Idle);
        runCheck(false);
        QCOMPARE(u->state, Updater::Available);
        QVERIFY(!QFile::exists(package));

        // The differing file was deleted by the previous check, so this writes a new one.
        writePackage(bytes);
        put(Updater::Idle);
        runCheck(false);
        QCOMPARE(u->state, Updater::Ready);
        QCOMPARE(u->offer.version, QStringLiteral("1.0.13"));
        QCOMPARE(u->received, bytes.size());
        // Files left here would be seen by a later check that offers 1.0.13, so both are removed.
        QVERIFY(QFile::remove(package));
        QVERIFY(deb.remove());
    }

    // A second check while one runs sends nothing; when the user asks, the
    // running silent check reports to the user (a later silent call does not
    // take that back).
    void checkWhileChecking_data()
    {
        QTest::addColumn<QJsonValue>("manifest");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("userAsks");
        const QJsonValue same = edited(fixture, QStringLiteral("version"), QStringLiteral("1.0.12"));
        QTest::newRow("same version") << same << 0 << false;
        QTest::newRow("server error") << QJsonValue(fixture) << 500 << false;
        QTest::newRow("same version, the user asks") << same << 0 << true;
        QTest::newRow("server error, the user asks") << QJsonValue(fixture) << 500 << true;
    }

    void checkWhileChecking()
    {
        QFETCH(QJsonValue, manifest);
        QFETCH(int, status);
        QFETCH(bool, userAsks);
        serve(manifest);
        TestService::Fault hold;
        hold.method = "GET";
        hold.path = kManifest;
        // A status of 0 holds the request without making it fail, so after the release the
        // manifest is answered normally.
        hold.status = status;
        hold.hold = true;
        service.fault(hold);
        QSignalSpy upToDate(u, &Updater::upToDate);
        u->check(false);
        // Waits until the service holds the request, so the calls below surely fall into a running
        // check.
        QTRY_COMPARE(service.held(), 1);
        // Created after the change into Checking, so it counts only what the repeated calls emit,
        // and that must be nothing.
        QSignalSpy changed(u, &Updater::changed);
        if (userAsks)
            u->check(true);
        u->check(false);
        QCOMPARE(changed.size(), 0);
        QCOMPARE(u->state, Updater::Checking);
        service.release();
        QTRY_VERIFY_WITH_TIMEOUT(u->state != Updater::Checking, 10000);
        // The last silent call must not undo the user's request: status 500 with userAsks ends in
        // Failed with an error, and without userAsks in Idle without one.
        const bool failed = userAsks && status != 0;
        QCOMPARE(u->state, failed ? Updater::Failed : Updater::Idle);
        QCOMPARE(u->error, failed ? kNoContact : QString());
        QCOMPARE(upToDate.size(), userAsks && status == 0 ? 1 : 0);
        verifyBareRequests(1);
    }

    void busyStatesOnlyAnswerTheUser_data()
    {
        QTest::addColumn<int>("state");
        QTest::newRow("downloading") << int(Updater::Downloading);
        QTest::newRow("ready") << int(Updater::Ready);
    }

    void busyStatesOnlyAnswerTheUser()
    {
        QFETCH(int, state);
        put(Updater::State(state), heldOffer());
        QSignalSpy changed(u, &Updater::changed);
        u->check(false);
        QCOMPARE(changed.size(), 0);
        // The user's check emits changed once with state and offer as they were, so that listeners
        // show the current state again.
        u->check(true);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(u->state, Updater::State(state));
        QVERIFY(sameOffer(u->offer, heldOffer()));
        // A reply is a child of its network manager from the moment it is created, so this finds a
        // request that has not reached the service yet, which the log alone would miss.
        QVERIFY(Api::get()->net()->findChildren<QNetworkReply *>().isEmpty());
        QCOMPARE(service.log().size(), 0);
    }

    void manifestOption()
    {
        // An existing file is read through its file URL; its relative
        // package path is on the service.
        QJsonObject local = edited(fixture, QStringLiteral("version"), QStringLiteral("1.0.14"));
        QFile file(work.filePath(QStringLiteral("manifest.json")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(local).toJson());
        file.close();
        put(Updater::Idle);
        QCOMPARE(child(file.fileName()),
            QStringLiteral("2|1.0.14|%1/downloads/desktop/Tarvelo-1.0.13.AppImage|").arg(service.origin()));
        // The manifest came from the disk, and a check does not fetch the package, so the service
        // hears nothing.
        QVERIFY(service.log().isEmpty());

        // Any other text is the URL itself.
        service.route(
            "GET", QStringLiteral("/elsewhere/manifest.json"),
            [local](const TestService::Call &) {
                // The manifest is captured by value because the route stays in the service after
                // this function returns. Version 1.0.15 tells this answer from the file's 1.0.14.
                return TestService::Response::json(edited(local, QStringLiteral("version"), QStringLiteral("1.0.15")));
            },
            TestService::Auth::None);
        QCOMPARE(child(service.origin() + QStringLiteral("/elsewhere/manifest.json")),
            QStringLiteral("2|1.0.15|%1/downloads/desktop/Tarvelo-1.0.13.AppImage|").arg(service.origin()));
        QCOMPARE(service.log().size(), 1);
        QCOMPARE(service.log()[0].path, QByteArray("/elsewhere/manifest.json"));
        QVERIFY(!service.log()[0].hasHeader("Authorization"));

        // A missing path is no file and no URL; plain http is refused off the
        // test origin, so the same server under another name hears nothing.
        const QString refused = QStringLiteral("5|||") + kUnusable;
        service.clearLog();
        QCOMPARE(child(work.filePath(QStringLiteral("missing.json"))), refused);
        QCOMPARE(child(QStringLiteral("http://localhost:%1/elsewhere/manifest.json").arg(service.port())), refused);
        QVERIFY(service.log().isEmpty());
    }

    void timerRunsSilentChecks()
    {
        QCOMPARE(u->timer->parent(), u);
        // QTimer counts in milliseconds: 21600000 / 1000 / 3600 = 6, so a check runs every six
        // hours.
        QCOMPARE(u->timer->interval(), 21600000);
        QVERIFY(u->timer->isActive());
        QVERIFY(!u->timer->isSingleShot());

        // The last check was the user's; the timer's own is silent all the same.
        u->interactive = true;
        service.fail("GET", kManifest, 500);
        QSignalSpy changed(u, &Updater::changed);
        // Emits the timer's signal at once instead of waiting for the interval, so the updater's
        // own connection is tested.
        QVERIFY(QMetaObject::invokeMethod(u->timer, "timeout"));
        QCOMPARE(u->state, Updater::Checking);
        QTRY_VERIFY_WITH_TIMEOUT(u->state != Updater::Checking, 10000);
        // Had interactive stayed true, the 500 would have ended in Failed with an error text.
        QCOMPARE(u->state, Updater::Idle);
        QVERIFY(!u->interactive);
        QVERIFY(u->error.isEmpty());
        QCOMPARE(changed.size(), 2);
        verifyBareRequests(1);
    }

    void laterIsWrittenToDisk()
    {
        Updater::Offer next;
        next.version = QStringLiteral("1.0.13");
        put(Updater::Available, next);
        // One second of slack on each side keeps the comparison at the end from failing on
        // rounding.
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        QSignalSpy changed(u, &Updater::changed);
        u->later();
        const QDateTime after = QDateTime::currentDateTimeUtc().addSecs(1);
        QCOMPARE(changed.size(), 0);
        QCOMPARE(u->state, Updater::Available);

        // The file is read directly because QSettings objects in one process share values in
        // memory and could return one that was never written.
        QFile file(QSettings().fileName());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        // Pins the record as the version, a bar and a UTC time in whole seconds. With the
        // multiline option the anchors match at line ends, so other settings may surround it.
        static const QRegularExpression line(
            QStringLiteral("^updateLater=(1\\.0\\.13)\\|(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ)$"),
            QRegularExpression::MultilineOption);
        const QRegularExpressionMatch m = line.match(text);
        QVERIFY2(m.hasMatch(), qPrintable(text));
        QDateTime at = QDateTime::fromString(m.captured(2), Qt::ISODate);
        QVERIFY(at.isValid());
        QCOMPARE(at.timeSpec(), Qt::UTC);
        // The record has no milliseconds, so they are taken off the lower bound too: with later()
        // at 12:00:05.700, before is 12:00:04.700, lowered to 12:00:04.000, and the stored
        // 12:00:05 lies above it.
        QVERIFY(at >= before.addMSecs(-before.time().msec()) && at <= after);
    }
};

// The program's own "--update-manifest=" makes it the child; QtTest never
// sees that option.
int main(int argc, char *argv[])
{
    // Needed on both paths: the child runs an event loop, and the parent's service answers from
    // one.
    QCoreApplication app(argc, argv);
    for (const QString &arg : QCoreApplication::arguments()) {
        if (arg.startsWith(QLatin1String("--update-manifest=")))
            return runChild();
    }
    UpdaterTest tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "test_updater.moc"
