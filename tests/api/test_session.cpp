// The session file: what Session writes, read back by Session and by an
// independent reader (tests/api/read_session.py), and its permissions.

#include "core/Session.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Every file that replaces the watched path, as it was the moment it took
// its place, with the permissions it had then.
struct Replacement {
    // Read back through the watched path once the rename has succeeded, so it is what a reader
    // opening that path would have got.
    QByteArray content;
    // Permission bits only (the stat mode masked with 07777), so it compares directly with a value
    // such as 0600.
    int mode = 0;
};
// The encoded path to record; while it is empty, nothing is recorded. It is compared byte by byte
// with the target given to rename, so a relative or otherwise differently spelled path to the same
// file would not match.
QByteArray g_watched;
// Grows by one entry per successful rename onto the watched path. A test clears it before each
// operation it wants to count.
QList<Replacement> g_replacements;

} // namespace

// Files are replaced by renaming a finished temporary file over them (the
// save file does so); watching rename sees every state the file was ever
// in, even between two writes of one operation.
extern "C" int rename(const char *from, const char *to)
{
    // The source has to be examined before the rename, because its name is gone afterwards.
    // Renaming keeps the file's mode, so this is also the mode the target has the moment it
    // appears.
    struct stat st { };
    const bool watched = !g_watched.isEmpty() && g_watched == to && ::stat(from, &st) == 0;
    // The kernel is called directly because a call to rename here would come back into this
    // function. AT_FDCWD on both sides gives relative paths their usual meaning, and syscall
    // returns -1 with errno set on failure, as callers of rename expect.
    const int r = int(::syscall(SYS_renameat, AT_FDCWD, from, AT_FDCWD, to));
    if (r == 0 && watched) {
        QFile f(QString::fromLocal8Bit(to));
        if (f.open(QIODevice::ReadOnly))
            g_replacements.append(Replacement{f.readAll(), int(st.st_mode & 07777)});
    }
    return r;
}

namespace {

// Returns the permission bits, or -1 when the path cannot be examined. No real mode equals -1, so
// a missing file fails a comparison instead of passing for mode 0.
int modeOf(const QString &path)
{
    struct stat st { };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

// The file as the independent reader sees it.
QJsonObject readIndependently(const QString &file)
{
    QProcess py;
    py.start(QStringLiteral("python3"), {QStringLiteral(TARV_SOURCE_DIR "/tests/api/read_session.py"), file});
    // A python3 that cannot be started also ends up here, since waitForFinished returns false
    // then. The result is an empty object, so the warning is what tells a failed reader from a
    // file that lacks the values.
    if (!py.waitForFinished(30000) || py.exitCode() != 0) {
        qWarning() << "reader failed:" << py.readAllStandardError();
        return {};
    }
    return QJsonDocument::fromJson(py.readAllStandardOutput()).object();
}

// The file content as the independent reader sees it.
QJsonObject readBytes(const QByteArray &content)
{
    // The temporary file is deleted when f is destroyed, so the reader has to finish inside this
    // function. Closing it first flushes the content and keeps the file and its name.
    QTemporaryFile f;
    if (!f.open())
        return {};
    f.write(content);
    f.close();
    return readIndependently(f.fileName());
}

// A missing or non-array value gives an empty list. An element that is not a string becomes an
// empty string, so the positions of the others do not move.
QStringList strings(const QJsonValue &v)
{
    QStringList out;
    for (const QJsonValue &e : v.toArray())
        out << e.toString();
    return out;
}

} // namespace

// Each test takes its own path from freshPath, so no test depends on a file another one left. The
// usual pattern is to write with one Session, then compare what a second Session, the Python
// reader and sometimes QSettings find at the same path.
class SessionTest : public QObject {
    Q_OBJECT

    QTemporaryDir root;
    // Raised before use, so the first path is app1/deeper/session.ini. Two folder levels are
    // missing each time, and whoever writes there first has to create both.
    int n = 0;

    // A path in a folder that does not exist yet.
    QString freshPath() { return root.filePath(QStringLiteral("app%1/deeper/session.ini").arg(++n)); }

private slots:
    // With this mask a file created as 0666 ends up as 0644 and a folder as 0755. The 0600 and
    // 0700 expected by the tests can therefore not come from the environment. A failure here makes
    // QTest skip the test functions.
    void initTestCase()
    {
        ::umask(022); // what a desktop session usually has: new files would be 0644
        QVERIFY(root.isValid());
    }

    // Constructing a Session on a missing path is enough to create the folder, the file and a
    // device id; nothing is saved explicitly here.
    void firstStart()
    {
        const QString path = freshPath();
        Session s(path);
        QCOMPARE(modeOf(QFileInfo(path).absolutePath()), 0700);
        QCOMPARE(modeOf(path), 0600);
        // 36 characters are a UUID without braces: 32 hexadecimal digits and 4 hyphens. With
        // braces it would be 38.
        QCOMPARE(s.device.size(), 36);
        QVERIFY(!s.device.contains(QLatin1Char('{')));
        QCOMPARE(s.device, s.device.toLower());
        QVERIFY(s.access.isEmpty() && s.refresh.isEmpty() && s.userId.isEmpty() && s.parked.isEmpty());

        const QJsonObject file = readIndependently(path);
        // Comparing the whole list of names also shows that empty keys and an empty parked list
        // are left out, not written as empty values.
        QCOMPARE(strings(file.value(QStringLiteral("names"))), QStringList{QStringLiteral("device")});
        QCOMPARE(file.value(QStringLiteral("device")).toString(), s.device);

        QCOMPARE(Session(path).device, s.device); // kept for good
    }

    // Owner-only before anything secret is written, even for a file and folder
    // that were left readable by others.
    void tightensExistingFile()
    {
        const QString path = freshPath();
        QDir().mkpath(QFileInfo(path).absolutePath());
        // Qt keeps one hexadecimal digit each for owner, user, group and others, so 0x7755 is 0755
        // in the usual notation: others may list and enter the folder.
        QFile::setPermissions(QFileInfo(path).absolutePath(), QFileDevice::Permissions(0x7755));
        {
            // The inner scope matters: QSettings writes its changes out at the latest when it is
            // destroyed, and the file must exist before its permissions can be changed below.
            QSettings w(path, QSettings::IniFormat);
            w.setValue(QStringLiteral("device"), QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));
        }
        QFile::setPermissions(
            path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
        // Checks the starting point. If the file were already 0600 here, the same check after
        // constructing the Session would prove nothing.
        QCOMPARE(modeOf(path), 0644);

        Session s(path);
        QCOMPARE(s.device, QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));
        // Nothing has been saved yet, so reading an existing file must already have tightened both
        // the file and its folder.
        QCOMPARE(modeOf(path), 0600);
        QCOMPARE(modeOf(QFileInfo(path).absolutePath()), 0700);

        // Parking writes tokens without save(): still owner-only.
        s.access = QStringLiteral("a");
        s.refresh = QStringLiteral("r");
        s.userId = QStringLiteral("u");
        s.park(QStringLiteral("n"), QString(), QString(), false);
        QCOMPARE(modeOf(path), 0600);
    }

    // Two accounts are saved and parked in turn and a third stays signed in, so the file holds
    // keys and a parked list at once. The values carry quotes, Cyrillic, spaces and Base64
    // punctuation to exercise the escaping.
    void writtenValuesReadBackIndependently()
    {
        const QString path = freshPath();
        Session s(path);
        s.save(QStringLiteral("acc-1"), QStringLiteral("ref-1"), QStringLiteral("u-boris"));
        s.park(QStringLiteral("Борис \"Б\""), QStringLiteral("/media/b.png"), QStringLiteral("+7 999"), true);
        s.save(QStringLiteral("acc-2"), QStringLiteral("ref-2"), QStringLiteral("u-anna"));
        s.park(QStringLiteral("Анна"), QString(), QStringLiteral("+7 998"), false);
        s.save(QStringLiteral("acc-3/+="), QStringLiteral("ref-3"), QStringLiteral("u-вера"));
        QCOMPARE(modeOf(path), 0600);
        QCOMPARE(modeOf(QFileInfo(path).absolutePath()), 0700);

        const QJsonObject file = readIndependently(path);
        QCOMPARE(file.value(QStringLiteral("sections")).toArray(), QJsonArray{QStringLiteral("General")});
        QCOMPARE(strings(file.value(QStringLiteral("keys"))),
            (QStringList{QStringLiteral("acc-3/+="), QStringLiteral("ref-3"), QStringLiteral("u-вера")}));
        QCOMPARE(file.value(QStringLiteral("device")).toString(), s.device);
        // park puts the newest entry first: Boris is parked, then Anna, so Anna is at 0 and Boris
        // at 1.
        const QJsonArray parked = file.value(QStringLiteral("parked")).toArray();
        QCOMPARE(parked.size(), 2);
        const QJsonObject anna = parked.at(0).toObject();
        const QJsonObject boris = parked.at(1).toObject();
        // Comparing the whole object catches extra and missing fields too. The avatar that was not
        // given has to be present as an empty string.
        QCOMPARE(anna,
            (QJsonObject{{QStringLiteral("userId"), QStringLiteral("u-anna")},
                {QStringLiteral("access"), QStringLiteral("acc-2")},
                {QStringLiteral("refresh"), QStringLiteral("ref-2")}, {QStringLiteral("name"), QStringLiteral("Анна")},
                {QStringLiteral("avatar"), QString()}, {QStringLiteral("phone"), QStringLiteral("+7 998")},
                {QStringLiteral("vip"), false}}));
        QCOMPARE(boris.value(QStringLiteral("name")).toString(), QStringLiteral("Борис \"Б\""));
        QCOMPARE(boris.value(QStringLiteral("vip")).toBool(), true);
        QCOMPARE(boris.value(QStringLiteral("refresh")).toString(), QStringLiteral("ref-1"));

        // Loaded from disk while s is still alive, so this checks the file and not what s holds in
        // memory.
        const Session again(path);
        QCOMPARE(again.access, QStringLiteral("acc-3/+="));
        QCOMPARE(again.userId, QStringLiteral("u-вера"));
        QCOMPARE(again.parked.size(), 2);
        QCOMPARE(again.parked.at(1).name, QStringLiteral("Борис \"Б\""));
        QVERIFY(again.parked.at(1).vip);

        // clear takes only the keys.
        s.clear(QStringLiteral("выход"));
        const QJsonObject cleared = readIndependently(path);
        QCOMPARE(strings(cleared.value(QStringLiteral("names"))),
            (QStringList{QStringLiteral("device"), QStringLiteral("parked")}));
        QCOMPARE(cleared.value(QStringLiteral("device")).toString(), s.device);
    }

    // An empty user id passed to save means "unchanged", not "none": the tokens become a2 and r2
    // while u1 stays, in memory and in the file.
    void saveKeepsUserIdWhenEmpty()
    {
        const QString path = freshPath();
        Session s(path);
        s.save(QStringLiteral("a1"), QStringLiteral("r1"), QStringLiteral("u1"));
        s.save(QStringLiteral("a2"), QStringLiteral("r2"), QString());
        QCOMPARE(s.userId, QStringLiteral("u1"));
        QCOMPARE(strings(readIndependently(path).value(QStringLiteral("keys"))),
            (QStringList{QStringLiteral("a2"), QStringLiteral("r2"), QStringLiteral("u1")}));
    }

    void keysLines_data()
    {
        // The stored text is access token, refresh token and user id, joined by line feeds. With
        // fewer than three lines none of them is taken, so half an account never counts as signed
        // in.
        QTest::addColumn<QByteArray>("keys"); // before Base64
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("two lines: signed out") << QByteArray("a\nr") << QStringList{{}, {}, {}};
        QTest::newRow("three") << QByteArray("a\nr\nu") << QStringList{"a", "r", "u"};
        QTest::newRow("four: the first three") << QByteArray("a\nr\nu\nx") << QStringList{"a", "r", "u"};
        // The closing line feed makes a third, empty line, so this is a full set with an empty
        // user id, unlike the two-line row above.
        QTest::newRow("empty user") << QByteArray("a\nr\n") << QStringList{"a", "r", ""};
    }

    void keysLines()
    {
        QFETCH(QByteArray, keys);
        QFETCH(QStringList, expected);
        const QString path = freshPath();
        QDir().mkpath(QFileInfo(path).absolutePath());
        {
            // Written through QSettings instead of Session, so the test can store texts that save
            // might not produce.
            QSettings w(path, QSettings::IniFormat);
            w.setValue(QStringLiteral("keys"), keys.toBase64());
        }
        const Session s(path);
        QCOMPARE((QStringList{s.access, s.refresh, s.userId}), expected);
    }

    // Values come from the service's answers: whatever they hold, each reads
    // back as itself and never as part of another, here and in the parked
    // list. A reader that knows only three joined lines (an older build)
    // sees the same three values or no account at all.
    void valuesNeverShift_data()
    {
        QTest::addColumn<QString>("access");
        QTest::addColumn<QString>("refresh");
        QTest::addColumn<QString>("user");
        // QTest stores a bare string literal as a QString, which is the type these columns were
        // declared with.
        QTest::newRow("plain") << "a1" << "r1" << "u1";
        // Joined plainly, these values would give the lines a1, r-evil, r1, u1, and the first
        // three would put r-evil in place of the refresh token.
        QTest::newRow("line feed in access") << "a1\nr-evil" << "r1" << "u1";
        QTest::newRow("line feed in refresh") << "a1" << "r1\nu-evil" << "u1";
        QTest::newRow("line feeds in user") << "a1" << "r1" << "u1\n\n";
        QTest::newRow("only line feeds") << "\n" << "\n\n" << "\n";
        QTest::newRow("carriage returns") << "a1\r" << "\rr1" << "u\r1";
        QTest::newRow("CR LF") << "a1\r\nr-evil\r\n" << "r1\r\n" << "u1";
        // QSettings gives a leading "@" a meaning of its own in INI files, and "@ByteArray(...)"
        // is its notation for a byte array.
        QTest::newRow("at signs") << "@a1" << "@ByteArray(r1)" << "@@u1";
        QTest::newRow("looks like an array") << R"(["x","y","z"])" << "r1" << "u1";
        // Joined by line feeds, the three values form one valid JSON array of x, y and z. A reader
        // that took any text parsing as an array for one would return those instead of the values
        // saved.
        QTest::newRow("array over three lines") << R"(["x",)" << R"("y",)" << R"("z"])";
        QTest::newRow("line feed and unicode") << QStringLiteral("ключ\n") << "r1" << QStringLiteral("u-вера");
    }

    // The same three values are checked in the signed-in keys, as Session, the Python reader and a
    // plain line splitter see them, and then once more after parking has moved them into the list.
    void valuesNeverShift()
    {
        QFETCH(QString, access);
        QFETCH(QString, refresh);
        QFETCH(QString, user);
        const QStringList values{access, refresh, user};
        const QString path = freshPath();
        Session s(path);
        s.save(access, refresh, user);

        const Session again(path);
        QCOMPARE((QStringList{again.access, again.refresh, again.userId}), values);
        QCOMPARE(strings(readIndependently(path).value(QStringLiteral("keys"))), values);
        const QByteArray keys
            = QByteArray::fromBase64(QSettings(path, QSettings::IniFormat).value(QStringLiteral("keys")).toByteArray());
        const QList<QByteArray> lines = keys.split('\n');
        // This plays the reader that knows only lines. Fewer than three lines mean no account to
        // it, which is acceptable; with three or more, the first three must be exactly the saved
        // values.
        if (lines.size() >= 3) {
            QCOMPARE((QStringList{QString::fromUtf8(lines.at(0)), QString::fromUtf8(lines.at(1)),
                         QString::fromUtf8(lines.at(2))}),
                values);
        }

        // Parking moves the tokens out of the keys into the list, so a fresh Session must find no
        // current account and one entry with the values intact.
        s.park(QStringLiteral("n"), {}, {}, false);
        const Session parked(path);
        QVERIFY(parked.access.isEmpty() && parked.refresh.isEmpty() && parked.userId.isEmpty());
        QCOMPARE(parked.parked.size(), 1);
        const Session::Parked &p = parked.parked.at(0);
        QCOMPARE((QStringList{p.access, p.refresh, p.userId}), values);
    }

    // A byte-order mark that an editor put before the first line is no part
    // of the first key; the file reads as QSettings reads it.
    void byteOrderMark_data()
    {
        // Spelled out by hand in the form QSettings uses for a byte array, because these files are
        // written as raw bytes to control the mark and the line ends.
        const QByteArray keys = "keys=@ByteArray(" + QByteArray("a1\nr1\nu1").toBase64() + ")";
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("before the section") << "\xEF\xBB\xBF[General]\ndevice=dev-1\n" + keys + '\n' << true;
        // The literal is split after the mark because a hexadecimal escape takes in every
        // hexadecimal digit that follows: in one piece, the "de" of device would become part of
        // the last escape.
        QTest::newRow("before device") << "\xEF\xBB\xBF" "device=dev-1\n" + keys + '\n' << true;
        QTest::newRow("before keys, CR LF") << "\xEF\xBB\xBF" + keys + "\r\ndevice=dev-1\r\n" << true;
        // The explicit QByteArray is needed here: a bare literal would be stored as a QString and
        // not match the column. The other rows already are QByteArrays through the concatenation
        // with keys.
        QTest::newRow("before device, signed out") << QByteArray("\xEF\xBB\xBF" "device=dev-1\n") << false;
    }

    void byteOrderMark()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, signedIn);
        const QString path = freshPath();
        QDir().mkpath(QFileInfo(path).absolutePath());
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        // Makes sure that QSettings itself reads the device id despite the mark, since its reading
        // is the measure for Session below.
        QCOMPARE(QSettings(path, QSettings::IniFormat).value(QStringLiteral("device")).toString(),
            QStringLiteral("dev-1"));
        Session s(path);
        QCOMPARE(s.device, QStringLiteral("dev-1"));
        const QStringList expected = signedIn ? QStringList{"a1", "r1", "u1"} : QStringList{{}, {}, {}};
        QCOMPARE((QStringList{s.access, s.refresh, s.userId}), expected);
        // Written back without the mark, the same session.
        s.save(QStringLiteral("a2"), QStringLiteral("r2"), QString());
        const Session again(path);
        QCOMPARE(again.device, QStringLiteral("dev-1"));
        // The save above passed no user id, so the one read from the marked file has to carry
        // over: u1 where there were keys, empty where there were none.
        QCOMPARE(again.userId, signedIn ? QStringLiteral("u1") : QString());
    }

    // A device id that begins with "@" reads as QSettings wrote it, and is
    // written so that QSettings reads it back the same.
    void atSignDevice_data()
    {
        // QSettings escapes a string that begins with "@" by doubling that sign, so "@dev" is
        // stored as "@@dev" and "@@dev" as "@@@dev". Unescaping too much or too little changes the
        // id, and the bracketed forms could be taken for typed values.
        QTest::addColumn<QString>("device");
        for (const char *d : {"@", "@dev", "@@dev", "@ByteArray(dev)", "@String(dev)", "@Invalid()", "@Variant(x)"})
            QTest::newRow(d) << QString::fromLatin1(d);
    }

    void atSignDevice()
    {
        QFETCH(QString, device);
        const QString path = freshPath();
        QDir().mkpath(QFileInfo(path).absolutePath());
        {
            QSettings w(path, QSettings::IniFormat);
            w.setValue(QStringLiteral("device"), device);
        }
        // Confirms the round trip through QSettings alone, so that a later mismatch points to
        // Session.
        QCOMPARE(QSettings(path, QSettings::IniFormat).value(QStringLiteral("device")).toString(), device);
        Session s(path);
        QCOMPARE(s.device, device);
        s.save(QStringLiteral("a"), QStringLiteral("r"), QStringLiteral("u"));
        // Two directions after Session has rewritten the file: Session must understand its own
        // output, and so must QSettings.
        QCOMPARE(Session(path).device, device);
        QCOMPARE(QSettings(path, QSettings::IniFormat).value(QStringLiteral("device")).toString(), device);
    }

    void parkedWithoutRefreshDropped()
    {
        const QString path = freshPath();
        QDir().mkpath(QFileInfo(path).absolutePath());
        // Three entries: an empty refresh token, no refresh token, and a usable one whose vip is a
        // string. Only the third may be loaded.
        const QJsonArray list{
            QJsonObject{{
                            QStringLiteral("userId"),
                            QStringLiteral("u1"),
                        },
                {QStringLiteral("refresh"), QString()}},
            QJsonObject{{QStringLiteral("userId"), QStringLiteral("u2")}},
            QJsonObject{{QStringLiteral("userId"), QStringLiteral("u3")},
                {QStringLiteral("refresh"), QStringLiteral("r3")}, {QStringLiteral("vip"), QStringLiteral("yes")}},
        };
        {
            QSettings w(path, QSettings::IniFormat);
            // The list is stored as compact JSON in Base64 under a single key.
            w.setValue(QStringLiteral("parked"), QJsonDocument(list).toJson(QJsonDocument::Compact).toBase64());
        }
        Session s(path);
        QCOMPARE(s.parked.size(), 1);
        QCOMPARE(s.parked.at(0).userId, QStringLiteral("u3"));
        QVERIFY(!s.parked.at(0).vip); // not a boolean
        // Writes the list as it is in memory, so the two entries dropped on loading now disappear
        // from the file as well.
        s.saveParked();
        QCOMPARE(readIndependently(path).value(QStringLiteral("parked")).toArray().size(), 1);
    }

    // One long scenario: each block starts from the accounts the block before it left, so
    // inserting or reordering steps changes what the later checks should expect.
    void accounts()
    {
        const QString path = freshPath();
        Session s(path);
        QVERIFY(!s.resumeNext());
        QVERIFY(!s.activate(QStringLiteral("u1"), {}, {}, {}, false));

        // park without both tokens does nothing
        s.access = QStringLiteral("a");
        // Only the access token is set, so the call must leave both the list and the current token
        // alone; clearing the token here would sign the user out with nothing kept.
        s.park(QStringLiteral("x"), {}, {}, false);
        QVERIFY(s.parked.isEmpty());
        QCOMPARE(s.access, QStringLiteral("a"));

        // park twice for the same user keeps one entry, first
        s.save(QStringLiteral("a1"), QStringLiteral("r1"), QStringLiteral("u1"));
        s.park(QStringLiteral("One"), {}, {}, false);
        QVERIFY(s.access.isEmpty() && s.refresh.isEmpty() && s.userId.isEmpty());
        s.save(QStringLiteral("a2"), QStringLiteral("r2"), QStringLiteral("u2"));
        s.park(QStringLiteral("Two"), {}, {}, false);
        // The list is u2, u1 at this point. Parking u1 again replaces its old entry and moves it
        // to the front, giving u1, u2, with the newer token r1b.
        s.save(QStringLiteral("a1b"), QStringLiteral("r1b"), QStringLiteral("u1"));
        s.park(QStringLiteral("One again"), {}, {}, false);
        QCOMPARE(s.parked.size(), 2);
        QCOMPARE(s.parked.at(0).userId, QStringLiteral("u1"));
        QCOMPARE(s.parked.at(0).refresh, QStringLiteral("r1b"));
        QCOMPARE(s.parked.at(1).userId, QStringLiteral("u2"));

        // activate while signed out parks nothing
        QVERIFY(s.activate(QStringLiteral("u2"), QStringLiteral("me"), {}, {}, false));
        QCOMPARE(s.userId, QStringLiteral("u2"));
        QCOMPARE(s.parked.size(), 1);

        // activate another parks the current one first in the list
        QVERIFY(
            s.activate(QStringLiteral("u1"), QStringLiteral("Two"), QStringLiteral("/av"), QStringLiteral("+7"), true));
        // The name, avatar, phone and vip flag given to activate describe the account being left,
        // not the one being entered: "Two" and "/av" end up on the parked u2.
        QCOMPARE(s.userId, QStringLiteral("u1"));
        QCOMPARE(s.access, QStringLiteral("a1b"));
        QCOMPARE(s.parked.size(), 1);
        QCOMPARE(s.parked.at(0).userId, QStringLiteral("u2"));
        QCOMPARE(s.parked.at(0).avatar, QStringLiteral("/av"));
        QVERIFY(s.parked.at(0).vip);

        // an unknown id changes nothing, in memory or in the file
        const QByteArray before = [&] {
            // Reads the raw bytes, so that even a rewrite with the same meaning but another layout
            // would show up as a change.
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();
        QVERIFY(!s.activate(QStringLiteral("nobody"), {}, {}, {}, false));
        const QByteArray after = [&] {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();
        QCOMPARE(after, before);

        // activate one's own parked id: taken, not parked again
        s.parked.append(
            Session::Parked{QStringLiteral("u1"), QStringLiteral("a1c"), QStringLiteral("r1c"), {}, {}, {}, false});
        // u1 is both signed in and in the list here. Activating it takes over the parked tokens,
        // so r1c replaces r1b, and only u2 remains parked.
        QVERIFY(s.activate(QStringLiteral("u1"), {}, {}, {}, false));
        QCOMPARE(s.refresh, QStringLiteral("r1c"));
        QCOMPARE(s.parked.size(), 1);
        QCOMPARE(s.parked.at(0).userId, QStringLiteral("u2"));

        // resume the only parked one: the key goes away
        s.clear(QStringLiteral("выход"));
        // clear removed the signed-in keys but left the list, which is where the next account
        // comes from.
        QVERIFY(s.resumeNext());
        QCOMPARE(s.userId, QStringLiteral("u2"));
        QVERIFY(s.parked.isEmpty());
        const QJsonObject file = readIndependently(path);
        QVERIFY(!file.contains(QStringLiteral("parked")));
        // The keys are in the order access, refresh, user id. value(2) gives an empty string for a
        // shorter list, so a missing account fails the comparison without an out-of-range access.
        QCOMPARE(strings(file.value(QStringLiteral("keys"))).value(2), QStringLiteral("u2"));

        // forget
        s.park(QStringLiteral("Two"), {}, {}, false);
        s.forget(QStringLiteral("u2"));
        QVERIFY(s.parked.isEmpty());
        QVERIFY(!readIndependently(path).contains(QStringLiteral("parked")));
    }

    // Switching, parking and resuming each replace the file once, and every
    // state the file is ever in holds all accounts with their tokens: a crash
    // at any moment loses none.
    void everyStateIsAWholeSession()
    {
        const QString path = freshPath();
        Session s(path);
        s.save(QStringLiteral("acc-a"), QStringLiteral("ref-a"), QStringLiteral("u-a"));
        s.park(QStringLiteral("A"), {}, {}, false);
        s.save(QStringLiteral("acc-b"), QStringLiteral("ref-b"), QStringLiteral("u-b"));
        s.park(QStringLiteral("B"), {}, {}, true);
        s.save(QStringLiteral("acc-c"), QStringLiteral("ref-c"), QStringLiteral("u-c"));
        // User id to refresh token for the three accounts, which every recorded file has to add up
        // to, whoever is signed in.
        const QMap<QString, QString> all{{"u-a", "ref-a"}, {"u-b", "ref-b"}, {"u-c", "ref-c"}};

        // Starts with c signed in and b, a parked. Activating a leaves c, b parked, and parking a
        // gives a, c, b with nobody signed in. Resuming, then activating b and c, leads back to c
        // signed in with two parked. The order matters, as each activate needs its target to be in
        // the list.
        const QList<std::pair<const char *, std::function<void()>>> steps{
            {"activate a", [&] { QVERIFY(s.activate(QStringLiteral("u-a"), QStringLiteral("C"), {}, {}, false)); }},
            {"park a", [&] { s.park(QStringLiteral("A"), {}, {}, false); }},
            {"resume a", [&] { QVERIFY(s.resumeNext()); }},
            {"activate b", [&] { QVERIFY(s.activate(QStringLiteral("u-b"), QStringLiteral("A"), {}, {}, false)); }},
            {"activate c", [&] { QVERIFY(s.activate(QStringLiteral("u-c"), QStringLiteral("B"), {}, {}, true)); }},
        };
        // Set only after the accounts are prepared, so the renames of the preparation are not
        // recorded. The path is absolute because the comparison in rename is literal.
        g_watched = QFile::encodeName(QFileInfo(path).absoluteFilePath());
        for (const auto &[name, step] : steps) {
            g_replacements.clear();
            step();
            // Two replacements would mean a state in between, where an account could be missing
            // from the file or held twice.
            QCOMPARE(g_replacements.size(), 1);
            for (const Replacement &r : std::as_const(g_replacements)) {
                QCOMPARE(r.mode, 0600);
                const QJsonObject file = readBytes(r.content);
                QCOMPARE(file.value(QStringLiteral("device")).toString(), s.device);
                QMap<QString, QString> held;
                const QStringList keys = strings(file.value(QStringLiteral("keys")));
                // After "park a" nobody is signed in and the keys are absent, so all three
                // accounts must come from the parked list alone.
                if (!keys.isEmpty())
                    held.insert(keys.value(2), keys.value(1));
                for (const QJsonValue &p : file.value(QStringLiteral("parked")).toArray())
                    held.insert(p[QStringLiteral("userId")].toString(), p[QStringLiteral("refresh")].toString());
                // Comparing whole maps catches a lost account, an extra one and a token attached
                // to the wrong user; the name tells which step it was.
                QVERIFY2(held == all, name);
            }
        }
        g_watched.clear();
        QCOMPARE(s.userId, QStringLiteral("u-c"));
        QCOMPARE(Session(path).parked.size(), 2);
    }

    // A write that fails (here: the file size limit) leaves the previous file
    // whole; the next write that can be made stores the current state.
    void failedWriteKeepsThePreviousFile()
    {
        const QString path = freshPath();
        Session s(path);
        s.save(QStringLiteral("acc-a"), QStringLiteral("ref-a"), QStringLiteral("u-a"));
        s.park(QStringLiteral("A"), {}, {}, false);
        s.save(QStringLiteral("acc-b"), QStringLiteral("ref-b"), QStringLiteral("u-b"));
        // Opens the file anew on each call, so it returns what is on disk at that moment.
        const auto bytes = [&] {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        const QByteArray before = bytes();
        // Makes sure there is a signed-in account to lose, and that the file was really read: an
        // unreadable one would give empty bytes.
        QVERIFY(before.contains("keys="));

        // The limit applies to the whole process, so it has to be put back before anything else
        // writes a file.
        struct rlimit saved { };
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        // Going over the size limit raises SIGXFSZ, whose default action ends the process. With
        // the signal ignored, the write fails with an error instead, which is the case wanted
        // here.
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = saved;
        // 32 bytes cannot hold the session file, as the device id alone has 36 characters. Only
        // the soft limit is lowered; the hard limit stays, so the process may raise it again
        // without privileges.
        small.rlim_cur = 32;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        // The result is kept and checked later: a QVERIFY around the call would return on failure
        // and leave the limit and the signal handler changed.
        const bool switched = s.activate(QStringLiteral("u-a"), QStringLiteral("B"), {}, {}, false);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);

        // True despite the failed write: the result tells that the account was found and switched
        // to, not that the file was stored.
        QVERIFY(switched);
        QCOMPARE(s.userId, QStringLiteral("u-a")); // memory holds the new state
        QCOMPARE(bytes(), before);
        QCOMPARE(modeOf(path), 0600);
        // Hidden entries are listed too, so a leftover temporary file with a leading dot would be
        // noticed.
        QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden),
            QStringList{QStringLiteral("session.ini")}); // no temporary file left behind
        // A new Session knows only the file, so it still sees the state before the switch: u-b
        // signed in and one account parked.
        const Session old(path);
        QCOMPARE(old.userId, QStringLiteral("u-b"));
        QCOMPARE(old.parked.size(), 1);

        // Although called for the list, this stores the signed-in keys as well: u-a, which so far
        // existed as the current account only in memory, is now in the file.
        s.saveParked();
        const Session now(path);
        QCOMPARE(now.userId, QStringLiteral("u-a"));
        QCOMPARE(now.parked.value(0).userId, QStringLiteral("u-b"));
    }

    // A session read again right after a write of the same length, within one
    // tick of the file system's clock, is the one just written.
    void rereadAfterSameLengthWrite()
    {
        const QString path = freshPath();
        Session s(path);
        s.save(QStringLiteral("acc-a"), QStringLiteral("ref-a"), QStringLiteral("u-a"));
        const QDateTime stamp = QFileInfo(path).lastModified();
        // Reads the file once while it has the first time stamp, so that anything remembered about
        // this path, size and time would be in place before the second write.
        QCOMPARE(Session(path).userId, QStringLiteral("u-a"));
        const qint64 size = QFileInfo(path).size();

        s.save(QStringLiteral("acc-b"), QStringLiteral("ref-b"), QStringLiteral("u-b"));
        // The saved values differ only in their last letter, a against b, so the length must not
        // change. Without that, the size alone would give the new file away.
        QCOMPARE(QFileInfo(path).size(), size);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(stamp, QFileDevice::FileModificationTime)); // the same tick
        file.close();
        // Path, size and modification time now equal those of the first reading. A result reused
        // on the strength of these would give u-a.
        QCOMPARE(Session(path).userId, QStringLiteral("u-b"));
    }

    // A device id that is not a plain UUID (the file was edited by hand)
    // survives being written back.
    void oddDeviceSurvivesWriting()
    {
        const QString path = freshPath();
        QDir().mkpath(QFileInfo(path).absolutePath());
        // Holds what an INI file treats specially or has to escape: a space, a semicolon, an
        // equals sign, a quote, a non-ASCII letter and a real line feed. The "\\x1" is a backslash
        // followed by the letters x1, which must not come back as a control character.
        const QString odd = QStringLiteral("a b;c=\"é\\x1\n@");
        {
            QSettings w(path, QSettings::IniFormat);
            w.setValue(QStringLiteral("device"), odd);
        }
        Session s(path);
        QCOMPARE(s.device, odd);
        s.save(QStringLiteral("a"), QStringLiteral("r"), QStringLiteral("u"));
        QCOMPARE(Session(path).device, odd);
        QCOMPARE(QSettings(path, QSettings::IniFormat).value(QStringLiteral("device")).toString(), odd);
    }

    void limit()
    {
        Session s(freshPath());
        // The flag passed in and the vip flags of the parked accounts both count: one vip among
        // them raises the limit from 2 to 5 even when false is passed. An ordinary parked account
        // changes nothing. The entries are only added in memory, as limit needs no file.
        QCOMPARE(s.limit(false), 2);
        QCOMPARE(s.limit(true), 5);
        s.parked.append(Session::Parked{QStringLiteral("u"), {}, QStringLiteral("r"), {}, {}, {}, false});
        QCOMPARE(s.limit(false), 2);
        s.parked.append(Session::Parked{QStringLiteral("v"), {}, QStringLiteral("r"), {}, {}, {}, true});
        QCOMPARE(s.limit(false), 5);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(SessionTest)
#include "test_session.moc"
