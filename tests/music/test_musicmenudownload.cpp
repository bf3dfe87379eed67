// Downloading a track against the test service: the quality menu answered
// by the dialog answerer, the file saved into the music folder of the test's
// own HOME under a safe and free name, the token only for the service's own
// paths, refused addresses and redirects, and failures that leave no partial
// file behind.

#include <QtTest>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QMenu>
#include <QStandardPaths>

#include <memory>
#include <csignal>
#include <sys/resource.h>

#include "core/Api.h"
#include "core/Session.h"
#include "core/Store.h"
#include "look/Theme.h"
#include "music/Music.h"
#include "music/MusicDownload.h"
#include "music/MusicForms.h"
#include "service/RoutesMusicTracks.h"
#include "service/TestService.h"
#include "support/DialogAnswerer.h"
#include "support/GuiFixture.h"
#include "support/LinkCatcher.h"
#include "support/ServiceLogin.h"
#include "support/Shot.h"
#include "support/ThemeRows.h"

namespace {

// The signed-in user. The track below belongs to another user, u-ann, so what is downloaded here
// is somebody else's song.
const QString kMe = QStringLiteral("u-me");
// Toasts are compared word for word with these texts, so new wording in the client has to be
// repeated here.
const QString kSaved = QStringLiteral("Трек сохранён в «Музыка/Тарвело»");
const QString kPreparing = QStringLiteral("Готовлю файл…");
const QString kFetchFailed = QStringLiteral("Не удалось скачать");
const QString kSaveFailed = QStringLiteral("Не удалось сохранить файл");
// Holds Cyrillic letters, so the saved file is compared with the UTF-8 form of this text.
const QString kTrackBytes = QStringLiteral("ID3 звук трека");
// The entry's label for a track without a known rate. With a rate the label grows, for example by
// " — 320 кбит/с", and this text no longer matches the entry.
const QString kHigh = QStringLiteral("Высокое качество");

// The id holds a space on purpose: it shows whether the request path is percent-encoded, as
// "t%201". A rate of 0 stands for a track whose rate is not known, which leaves the number out of
// the menu.
music::Song track(int kbps = 0)
{
    music::Song s;
    s.id = QStringLiteral("t 1");
    s.title = QStringLiteral("Трек");
    s.composerId = QStringLiteral("u-ann");
    s.canDownload = true;
    s.kbps = kbps;
    return s;
}

// A file that cannot be opened reads as "<missing>", so a failed comparison tells an absent file
// from an empty one.
QByteArray read(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Everything in a folder, hidden entries included.
QStringList entries(const QString &dir)
{
    // QDir::System is what makes a link with no target show up in the list; without it
    // existingFilesKept() would not see its "c (1).mp3". A folder that does not exist gives an
    // empty list, the same as an empty one.
    QStringList all = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // Sorted by code unit, so "c (1).mp3" comes before "c.mp3": a space is lower than a dot.
    all.sort();
    return all;
}

// Flattens a menu entry to one string, so that a whole menu, its separators and disabled entries
// included, is compared as a single list.
QString textOf(const QAction *a)
{
    if (a->isSeparator())
        return QStringLiteral("—");
    return a->isEnabled() ? a->text() : a->text() + QStringLiteral(" (off)");
}

// Lowers the largest file this process may write, as a full disk would
// stop a write, until it goes out of scope.
class FileSizeLimit {
public:
    // The limit holds for the whole process, so every file written while the object lives falls
    // under it. Set up other files first and keep its lifetime close around the download.
    explicit FileSizeLimit(rlim_t bytes)
    {
        // The signal's default action would kill the test run. Ignored, it leaves write() to fail
        // with an error the client can handle. The destructor puts back the limit only, not this
        // setting.
        std::signal(SIGXFSZ, SIG_IGN); // a refused write, not the end of the process
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limit = m_old;
        // Only the soft limit is lowered. The hard limit stays as it was, which lets an ordinary
        // process raise the soft one again in the destructor.
        limit.rlim_cur = bytes;
        m_ok = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &m_old); }
    bool ok() const { return m_ok; }

private:
    rlimit m_old{};
    bool m_ok = false;
};

} // namespace

// The sign-in and the folder names are set up once for the run; init() then gives each case and
// each data row an empty music folder, fresh logs and a default answer. A case changes the answer
// with answerWith(), runs download(), and compares three things: the toasts, the folder's entries
// and the requests the services logged.
class TestMusicMenuDownload : public QObject {
    Q_OBJECT

    TestService service;
    TestService other; // another origin, which must never be asked
    // Read from the session after sign-in and compared with the Authorization header the service
    // recorded.
    QString token;
    // The desktop's music location. The client's own subfolder in it is kept in folder; init()
    // deletes this whole tree.
    QString musicRoot;
    QString folder;
    // Filled through Store::problem, which carries the progress and success messages here as well
    // as the failures.
    QStringList toasts;
    std::unique_ptr<QWidget> window;
    // Its urls tell which addresses the client asked the desktop to open: the folder after a save,
    // nothing after a failure.
    std::unique_ptr<LinkCatcher> catcher;

    // Sets what the service replies when asked where the track's file is. The whole object is
    // replaced, so the latest call counts and only "t 1" has an answer.
    void answerWith(const QJsonValue &answer)
    {
        service.data().insert("musicDownloads", QJsonObject{{"t 1", answer}});
    }

    // The service's own record of file fetches, with the Authorization each one carried. It is an
    // empty array until the first fetch, because init() removes the key.
    QJsonArray fetches() { return service.data().value("musicFileFetches").toArray(); }

    // Chooses the high quality in the menu and waits for the outcome.
    void download(const QString &entry = kHigh, int kbps = 0)
    {
        // The answerer has to be armed before the call below, since the menu is opened and
        // answered inside it; that is why errors() can be checked straight afterwards.
        DialogAnswerer answerer;
        answerer.setCloseUnexpected(true);
        answerer.trigger(entry);
        musicui::download(window.get(), track(kbps));
        QCOMPARE(answerer.errors(), QStringList());
        // The first toast says the file is being prepared, the second tells the outcome. A caller
        // that downloads twice must clear the list in between, or this wait is over at once.
        QTRY_VERIFY(toasts.size() >= 2);
        ServiceLogin::settle();
    }

    // Folder entries, with the music location's own entries first.
    QStringList saved() const { return entries(folder); }

private slots:
    void initTestCase()
    {
        QVERIFY(ServiceLogin::startSignedIn(service, kMe));
        // Qt's test mode ignores the desktop's folder names; every XDG folder
        // of this run is private anyway, so the test runs without it and
        // names the music folder as a desktop would.
        const QString root = GuiFixture::root();
        // These checks guard the real home folder: init() deletes the music folder recursively and
        // user-dirs.dirs is overwritten below, so both must lie under the fixture's private root
        // before anything is touched.
        QVERIFY(!root.isEmpty());
        QVERIFY(QDir::homePath().startsWith(root));
        const QString config = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
        QVERIFY(config.startsWith(root));
        QStandardPaths::setTestModeEnabled(false);
        QVERIFY(QDir().mkpath(config));
        QFile dirs(config + QStringLiteral("/user-dirs.dirs"));
        QVERIFY(dirs.open(QIODevice::WriteOnly));
        // The file the desktop keeps its folder names in. A name other than "Music" shows that the
        // client asks for the location instead of assuming it; $HOME is expanded when Qt reads the
        // line.
        dirs.write("XDG_MUSIC_DIR=\"$HOME/Мелодии\"\n");
        // Closed before the lookup, so that the line is on disk when QStandardPaths reads it.
        dirs.close();
        musicRoot = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
        QCOMPARE(musicRoot, QDir::homePath() + QStringLiteral("/Мелодии"));
        folder = musicui::musicFolder();
        QCOMPARE(folder, musicRoot + QStringLiteral("/Тарвело"));

        token = Session::get()->access;
        QVERIFY(other.start());
        // Comes after both services are up: relative paths in the answers have to lead to this
        // service, not to the other one.
        ServiceLogin::pointAt(service);
        // Connected once for the whole run, with init() emptying the list. Connecting for each
        // case would record every toast several times.
        connect(Store::get(), &Store::problem, this, [this](const QString &t) { toasts << t; });
        Theme::get()->setMode(QStringLiteral("dark"));
    }

    void init()
    {
        // The client has to create the folder itself, and cases that must not write can check that
        // it never appeared.
        QDir(musicRoot).removeRecursively();
        window = std::make_unique<QWidget>();
        window->resize(300, 200);
        window->show();
        catcher = std::make_unique<LinkCatcher>();
        toasts.clear();
        // Drops earlier requests, sign-in included, so that a case may expect an entirely empty
        // log.
        service.clearLog();
        // Failures and cut-offs set by one data row would otherwise hit the next one.
        service.clearFaults();
        other.clearLog();
        service.data().insert("musicTracks", QJsonObject{{"t 1", QJsonObject{{"id", "t 1"}}}});
        // One plain file, one redirect within the service, one to the other origin, and a file of
        // 1 << 20 bytes, 1 MiB, for the large and the failing save.
        service.data().insert("musicFiles",
            QJsonObject{{"t.mp3", QJsonObject{{"text", kTrackBytes}}},
                {"same.mp3", QJsonObject{{"redirect", "/media/downloads/t.mp3"}}},
                {"away.mp3", QJsonObject{{"redirect", other.origin() + "/media/downloads/t.mp3"}}},
                {"big.mp3", QJsonObject{{"size", 1 << 20}}}});
        // The other origin could serve the same files. A redirect wrongly followed there would
        // succeed and be seen, not pass for an ordinary failure.
        other.data().insert("musicFiles", service.data().value("musicFiles"));
        // The fetch record lives in the service's data, so it is removed here separately from the
        // log.
        service.data().remove("musicFileFetches");
        // The default name is a/b\c.mp3: both kinds of slash count as separators, which leaves
        // "c.mp3".
        answerWith(QJsonObject{{"url", "/media/downloads/t.mp3"}, {"fileName", "a/b\\c.mp3"}});
    }

    void cleanup()
    {
        // Settled before the window and the catcher go, so that work still under way finds both in
        // place.
        ServiceLogin::settle();
        window.reset();
        catcher.reset();
    }

    // The quality menu's entries, and the quality each choice asks for.
    void qualityMenu_data()
    {
        QTest::addColumn<int>("kbps");
        QTest::addColumn<QString>("choice"); // empty: dismissed
        QTest::addColumn<QStringList>("expected");
        // The value expected in the request's query; empty where the menu is dismissed and no
        // request may be made.
        QTest::addColumn<QString>("quality");
        const QString low = QStringLiteral("Обычное качество — MP3, 128 кбит/с");
        const QString note = QStringLiteral("Скачивание — с VIP. Файл ляжет в «Музыка/Тарвело». (off)");
        // The low entry always names 128, whatever the track's rate. Only the high entry changes:
        // plain for 0, with the number for 320 or 256. The note at the end is a disabled entry,
        // hence "(off)".
        QTest::newRow("no rate, high") << 0 << kHigh << QStringList{low, kHigh, "—", note} << "high";
        QTest::newRow("no rate, low") << 0 << low << QStringList{low, kHigh, "—", note} << "low";
        QTest::newRow("rate, high") << 320 << "Высокое качество — 320 кбит/с"
                                    << QStringList{low, "Высокое качество — 320 кбит/с", "—", note} << "high";
        QTest::newRow("dismissed") << 256 << "" << QStringList{low, "Высокое качество — 256 кбит/с", "—", note} << "";
    }

    void qualityMenu()
    {
        QFETCH(int, kbps);
        QFETCH(QString, choice);
        QFETCH(QStringList, expected);
        QFETCH(QString, quality);
        DialogAnswerer answerer;
        answerer.setCloseUnexpected(true);
        QStringList seen;
        // The entries are read at the moment of the answer, while the menu is still the active
        // popup. If something else had opened, seen would stay empty and the comparison below
        // would fail.
        connect(&answerer, &DialogAnswerer::answered, this, [&] {
            if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
                for (const QAction *a : menu->actions())
                    seen << textOf(a);
            }
        });
        if (choice.isEmpty())
            answerer.cancel();
        else
            answerer.trigger(choice);
        musicui::download(window.get(), track(kbps));
        QCOMPARE(answerer.errors(), QStringList());
        QCOMPARE(seen, expected);
        // Dismissing the menu must leave no trace: no request for the address and not even the
        // "preparing" toast.
        if (quality.isEmpty()) {
            ServiceLogin::settle();
            QCOMPARE(service.log().size(), 0);
            QCOMPARE(toasts, QStringList());
            return;
        }
        QTRY_COMPARE(toasts.size(), 2);
        const QList<TestService::Request> asked = service.requests("GET", "/api/music/tracks/*/download");
        QCOMPARE(asked.size(), 1);
        // The space in "t 1" arrives as %20, so the id was encoded as a path segment.
        QCOMPARE(asked.first().path, QByteArray("/api/music/tracks/t%201/download"));
        QCOMPARE(asked.first().queryValue("quality"), quality);
        QCOMPARE(toasts, (QStringList{kPreparing, kSaved}));
    }

    // The service's answer, the file with the served bytes under the
    // service's name made safe, the folder opened, and the token sent with a
    // path on the service but never with an absolute address.
    void saves_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("withToken");
        QTest::addColumn<int>("fileRequests");
        // The token goes by the form of the address, not by where it leads: the second row points
        // at the very same service, yet as an absolute address it gets no token. The third row
        // counts two requests, the redirect and its target.
        QTest::newRow("path on the service") << "/media/downloads/t.mp3" << true << 1;
        QTest::newRow("absolute, test origin") << "{origin}/media/downloads/t.mp3" << false << 1;
        QTest::newRow("same-origin redirect") << "/media/downloads/same.mp3" << true << 2;
    }

    void saves()
    {
        QFETCH(QString, url);
        QFETCH(bool, withToken);
        QFETCH(int, fileRequests);
        // {origin} stands in the table because the service's port is known only at run time. The
        // replacement works on a copy, since replace() changes the string it is called on.
        answerWith(QJsonObject{{"url", QString(url).replace("{origin}", service.origin())}, {"fileName", "a/b\\c.mp3"}});
        download();
        QCOMPARE(toasts, (QStringList{kPreparing, kSaved}));
        // Nothing may lie beside the client's folder, so a name with slashes made no folders of
        // its own.
        QCOMPARE(entries(musicRoot), QStringList{"Тарвело"});
        QCOMPARE(saved(), QStringList{"c.mp3"});
        QCOMPARE(read(folder + "/c.mp3"), kTrackBytes.toUtf8());
        QCOMPARE(catcher->urls, QList<QUrl>{QUrl::fromLocalFile(folder)});
        const QJsonArray asked = fetches();
        QCOMPARE(asked.size(), fileRequests);
        // Looks at the first fetch, the one made with the address from the answer. A missing
        // header reads as an empty string and equals QString().
        QCOMPARE(asked.first().toObject().value("authorization").toString(),
            withToken ? QStringLiteral("Bearer ") + token : QString());
    }

    // Names from the service reduced to one safe name inside the folder.
    void names_data()
    {
        // A JSON value and not a string, so that a row can leave the name out or give a number.
        QTest::addColumn<QJsonValue>("fileName");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << QJsonValue("") << "track.mp3";
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << "track.mp3";
        QTest::newRow("not a string") << QJsonValue(42) << "track.mp3";
        QTest::newRow("dot") << QJsonValue(".") << "track.mp3";
        QTest::newRow("dot dot") << QJsonValue("..") << "track.mp3";
        // Only the part after the last slash survives, so neither climbing nor an absolute path
        // leaves the folder.
        QTest::newRow("climbing") << QJsonValue("../../x.mp3") << "x.mp3";
        QTest::newRow("absolute") << QJsonValue("/etc/passwd") << "passwd";
        // Leading dots go, so that the saved file is not a hidden one.
        QTest::newRow("hidden") << QJsonValue(".bashrc") << "bashrc";
        // Control characters are dropped, not replaced: newline, tab, \x01 and the final \x7f
        // vanish and the rest closes up to "report.mp3".
        QTest::newRow("control characters") << QJsonValue("re\nport\t\x01.mp3\x7f") << "report.mp3";
        QTest::newRow("C1 control") << QJsonValue(QStringLiteral("a\u0085b.mp3")) << "ab.mp3";
        // U+202E turns the text after it around on screen: this name would be shown as
        // "song3pm.jpg" and pass for a picture.
        QTest::newRow("bidi override") << QJsonValue(QStringLiteral("song\u202Egpj.mp3")) << "songgpj.mp3";
        // Nothing is left once the controls are gone, so the fallback name is used, as for an
        // empty one.
        QTest::newRow("only controls") << QJsonValue("\r\n\t") << "track.mp3";
        QTest::newRow("spaces around") << QJsonValue("  песня.mp3  ") << "песня.mp3";
        // Names are cut to 248 bytes of UTF-8: room under the system's 255
        // for the temporary name a save is written under.
        QTest::newRow("300 letters") << QJsonValue(QString(300, QChar(0x044F)) + ".mp3")
                                     << QString(122, QChar(0x044F)) + ".mp3";
        QTest::newRow("300 latin, no suffix") << QJsonValue(QString(300, 'x')) << QString(248, 'x');
        // A suffix this long cannot be kept whole, so the name is simply cut at the end: 2 bytes
        // for "a." and 246 for the rest.
        QTest::newRow("long suffix") << QJsonValue("a." + QString(298, 'y')) << "a." + QString(246, 'y');
        // Each emoji takes four bytes: 1 + 60 * 4 + 4 is 245, and one more would make 249. The cut
        // falls between characters and leaves three bytes unused, not half an emoji.
        QTest::newRow("emoji at the cut") << QJsonValue(QString("x") + QString::fromUtf8("😀").repeated(70) + ".mp3")
                                          << QString("x") + QString::fromUtf8("😀").repeated(60) + ".mp3";
    }

    void names()
    {
        QFETCH(QJsonValue, fileName);
        QFETCH(QString, expected);
        QJsonObject answer{{"url", "/media/downloads/t.mp3"}};
        if (!fileName.isUndefined())
            answer.insert("fileName", fileName);
        answerWith(answer);
        download();
        QCOMPARE(toasts, (QStringList{kPreparing, kSaved}));
        QCOMPARE(entries(musicRoot), QStringList{"Тарвело"});
        QCOMPARE(saved(), QStringList{expected});
        // Checks the table itself: an expected name over the limit would be a mistake in the row.
        QVERIFY(expected.toUtf8().size() <= 248);
        QCOMPARE(read(folder + '/' + expected), kTrackBytes.toUtf8());
        // The naming function must give the same name as the full download did. A missing name or
        // a number turns into an empty string here and so into "track.mp3".
        QCOMPARE(musicui::trackFileName(fileName.toString()), expected);
    }

    // A file already there is kept, and so is a link that points outside.
    void existingFilesKept()
    {
        QVERIFY(QDir().mkpath(folder));
        QFile mine(folder + "/c.mp3");
        QVERIFY(mine.open(QIODevice::WriteOnly));
        mine.write("mine");
        mine.close();
        const QString outside = musicRoot + "/outside.mp3";
        // The link's target does not exist, so QFile::exists() calls this name free, and writing
        // to it would create outside.mp3 through the link. The client has to count it as taken:
        // the two downloads become "c (2).mp3" and "c (3).mp3".
        QVERIFY(QFile::link(outside, folder + "/c (1).mp3"));
        download();
        // Without this, the two toasts of the first download would end the second one's wait at
        // once.
        toasts.clear();
        download();
        QCOMPARE(saved(), (QStringList{"c (1).mp3", "c (2).mp3", "c (3).mp3", "c.mp3"}));
        QCOMPARE(read(folder + "/c.mp3"), QByteArray("mine"));
        QCOMPARE(read(folder + "/c (2).mp3"), kTrackBytes.toUtf8());
        QCOMPARE(read(folder + "/c (3).mp3"), kTrackBytes.toUtf8());
        QVERIFY(!QFile::exists(outside));
    }

    // Addresses the client must not fetch, and fetches that fail: a toast,
    // and nothing written anywhere.
    void notFetched_data()
    {
        QTest::addColumn<QJsonValue>("answer");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<int>("fileRequests");
        // The file name is a good one in these rows, so the address alone decides the outcome.
        auto url = [](const QString &u) { return QJsonValue(QJsonObject{{"url", u}, {"fileName", "x.mp3"}}); };
        QTest::newRow("local file") << url("file:///etc/hostname") << kFetchFailed << 0;
        QTest::newRow("resource") << url("qrc:/icons/download.svg") << kFetchFailed << 0;
        QTest::newRow("plain http elsewhere") << url("http://example.com/x.mp3") << kFetchFailed << 0;
        // The same host with another port is another origin; {other} is filled in at run time.
        QTest::newRow("another loopback port") << url("{other}/media/downloads/t.mp3") << kFetchFailed << 0;
        QTest::newRow("ftp") << url("ftp://example.com/x.mp3") << kFetchFailed << 0;
        QTest::newRow("data") << url("data:audio/mpeg;base64,SUQz") << kFetchFailed << 0;
        QTest::newRow("no host") << url("https:///x.mp3") << kFetchFailed << 0;
        QTest::newRow("empty url") << url("") << kFetchFailed << 0;
        QTest::newRow("url not a string") << QJsonValue(QJsonObject{{"url", 7}, {"fileName", "x.mp3"}}) << kFetchFailed
                                          << 0;
        QTest::newRow("no url") << QJsonValue(QJsonObject{{"fileName", "x.mp3"}}) << kFetchFailed << 0;
        QTest::newRow("answer not an object") << QJsonValue(QJsonArray{"/media/downloads/t.mp3"}) << kFetchFailed << 0;
        // One request reaches the service and gets the redirect; the other origin must not hear of
        // it.
        QTest::newRow("redirect to another origin") << url("/media/downloads/away.mp3") << kFetchFailed << 1;
        QTest::newRow("file missing") << url("/media/downloads/none.mp3") << kFetchFailed << 1;
        // "|500" and "|cut" are marks for the test, taken off before the address is used. They
        // tell which fault to set on the service.
        QTest::newRow("file refused") << url("/media/downloads/t.mp3|500") << kFetchFailed << 1;
        QTest::newRow("file cut off") << url("/media/downloads/t.mp3|cut") << kFetchFailed << 1;
    }

    void notFetched()
    {
        QFETCH(QJsonValue, answer);
        QFETCH(QString, toast);
        QFETCH(int, fileRequests);
        QJsonObject o = answer.toObject();
        QString u = o.value("url").toString().replace("{other}", other.origin());
        // Both marks are four characters long, so chopping four leaves the plain path,
        // "/media/downloads/t.mp3".
        if (u.endsWith("|500")) {
            u.chop(4);
            service.fail("GET", u, 500);
        } else if (u.endsWith("|cut")) {
            u.chop(4);
            service.cut("GET", u);
        }
        // Rows whose url is a number or absent keep it that way; putting the string back there
        // would turn them into the "empty url" row.
        if (o.value("url").isString())
            o.insert("url", u);
        answerWith(answer.isObject() ? QJsonValue(o) : answer);
        download();
        QCOMPARE(toasts, (QStringList{kPreparing, toast}));
        QCOMPARE(service.requests("GET", "/media/downloads/*").size(), fileRequests);
        QCOMPARE(other.log().size(), 0);
        // Holds whether the folder was never made or was made and left empty.
        QVERIFY(entries(folder).isEmpty());
        QCOMPARE(catcher->urls, QList<QUrl>());
    }

    // A path the client once registered as its own local file is still a
    // path on the service when the service names it: nothing local is copied.
    void localPathStaysOnTheService()
    {
        QTemporaryDir dir;
        const QString secret = dir.filePath("secret.mp3");
        QFile f(secret);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("private");
        f.close();
        // Registers the file as the client's own, the one state in which its path might be taken
        // for a local file.
        Api::markLocal(secret);
        answerWith(QJsonObject{{"url", secret}, {"fileName", "secret.mp3"}});
        download();
        // The service has no file under that path, so asking it fails. A local copy would have
        // ended in a saved file.
        QCOMPARE(toasts, (QStringList{kPreparing, kFetchFailed}));
        QVERIFY(entries(folder).isEmpty());
        // The last request shows where the path went: to the service, percent-encoded with its
        // slashes kept.
        QCOMPARE(service.requests("GET", "/**").last().path, QUrl::toPercentEncoding(secret, "/"));
    }

    void urlRefused()
    {
        // The text in the refusal's body is shown to the user in place of the general failure
        // message.
        service.fail("GET", "/api/music/tracks/*/download", 403, R"({"error":"Скачивание доступно с VIP"})");
        download();
        QCOMPARE(toasts, (QStringList{kPreparing, "Скачивание доступно с VIP"}));
        QCOMPARE(fetches().size(), 0);
        // The folder is not created before the service has agreed to give the file.
        QVERIFY(!QFile::exists(folder));
    }

    // The folder cannot take the file: told as such, no partial file, and
    // the file of that name already there untouched.
    void cannotSave_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("fileRequests");
        // A plain file occupies the folder's path. The client finds that out before it asks for
        // the track's bytes, hence no fetch.
        QTest::newRow("folder is a file") << "file" << 0;
        QTest::newRow("disk full mid-way") << "full" << 1;
    }

    void cannotSave()
    {
        QFETCH(QString, how);
        QFETCH(int, fileRequests);
        answerWith(QJsonObject{{"url", "/media/downloads/big.mp3"}, {"fileName", "a.mp3"}});
        QVERIFY(QDir().mkpath(musicRoot));
        std::unique_ptr<FileSizeLimit> limit;
        QString earlier;
        // earlier is the file that has to survive: the one blocking the folder, or one that
        // already has the wanted name.
        if (how == "file") {
            earlier = folder;
        } else {
            QVERIFY(QDir().mkpath(folder));
            earlier = folder + "/a.mp3";
        }
        QFile f(earlier);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("earlier");
        f.close();
        if (how == "full") {
            // 64 KiB against a file of 1 MiB, so the write begins and then fails part of the way.
            // It is set only after the earlier file has been written.
            limit = std::make_unique<FileSizeLimit>(64 * 1024);
            QVERIFY(limit->ok());
        }
        download();
        // Lifted before the checks, so that nothing the test writes from here on is limited.
        limit.reset();
        QCOMPARE(toasts, (QStringList{kPreparing, kSaveFailed}));
        QCOMPARE(fetches().size(), fileRequests);
        QCOMPARE(read(earlier), QByteArray("earlier"));
        if (how == "full")
            QCOMPARE(saved(), QStringList{"a.mp3"}); // neither the new name nor a temporary file stayed
        QCOMPARE(catcher->urls, QList<QUrl>());
    }

    // A large file arrives whole, byte for byte.
    void largeFile()
    {
        answerWith(QJsonObject{{"url", "/media/downloads/big.mp3"}, {"fileName", "big.mp3"}});
        download();
        QCOMPARE(toasts, (QStringList{kPreparing, kSaved}));
        QCOMPARE(read(folder + "/big.mp3"), musicFileBytes(0, 1 << 20));
    }

    // The answer naming the file arrives after an account switch: the old
    // account's file is not fetched with the new account's token.
    void accountSwitched()
    {
        // Held before the request is made, or the answer could arrive ahead of the account reset.
        service.hold("GET", "/api/music/tracks/*/download");
        // Starts the fetch directly, with no menu, since only the time between the request and its
        // answer matters here.
        musicui::fetchTrack("t 1", "high");
        QTRY_COMPARE(service.held(), 1);
        music::Account::get()->reset();
        service.release();
        ServiceLogin::settle();
        // The download is dropped silently: the new account sees no failure toast for a file it
        // never asked for.
        QCOMPARE(toasts, QStringList{kPreparing});
        QCOMPARE(fetches().size(), 0);
        QVERIFY(!QFile::exists(folder));
    }

    void screenshots_data() { addThemeRows(); }

    void screenshots()
    {
        QFETCH(QString, mode);
        Theme::get()->setMode(mode);
        DialogAnswerer answerer;
        QString path;
        // The picture has to be taken while the menu is open. If no menu came up, path stays empty
        // and the last check fails.
        connect(&answerer, &DialogAnswerer::answered, this, [&] {
            if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget()))
                path = shot(menu, "quality-" + mode);
        });
        answerer.cancel();
        musicui::download(window.get(), track(320));
        QVERIFY(!path.isEmpty());
    }
};

TARV_GUI_TEST_MAIN(TestMusicMenuDownload)
#include "test_musicmenudownload.moc"
