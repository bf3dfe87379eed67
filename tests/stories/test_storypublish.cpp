// Publishing the composer's frames against the test service: every part of
// every post as the service read it, failures and what they leave behind,
// retries under one batch, a seeded schedule of faults, and the preview.

#include <QtTest>

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimer>
#include <QTemporaryDir>

#include <memory>

#include "ComposerHost.h"
#include "core/Api.h"
#include "core/Session.h"
#include "core/Store.h"
#include "look/Theme.h"
#include "media/MediaEngine.h"
#include "service/FormReader.h"
#include "service/TestService.h"
#include "stories/Stories.h"
#include "stories/StoryComposer.h"
#include "stories/StoryViewer.h"
#include "support/Encoded.h"
#include "support/GuiFixture.h"
#include "support/Picture.h"
#include "support/ScriptedEngine.h"
#include "support/ServiceLogin.h"
#include "support/Shot.h"

namespace {

const QString kMe = QStringLiteral("u-me");
// Stands for a part that was not sent at all, so a check can tell that apart from a part sent with
// an empty value.
const QString kNone = QStringLiteral("<none>");
// The order in which the parts of a post must come. parts() looks up each received name here and
// wants strictly rising positions, so optional parts may be left out but not moved.
const QStringList kOrder{"duration", "audience", "allowDownload", "batchId", "text", "overlaysJson", "musicTrackId",
    "musicStartMs", "audienceUserIds", "file"};

using Parts = QList<TestService::Upload>;

QByteArray sha(const QByteArray &bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256); }

// Takes the first part of that name and reads it as UTF-8. A missing part gives kNone rather than
// an empty string.
QString valueOf(const Parts &parts, const QString &name)
{
    for (const auto &p : parts) {
        if (p.field == name)
            return QString::fromUtf8(p.bytes);
    }
    return kNone;
}

// The pointer goes into the caller's list, so it is good only while that list lives unchanged;
// null when no file part came.
const TestService::Upload *fileOf(const Parts &parts)
{
    for (const auto &p : parts) {
        if (p.field == QLatin1String("file"))
            return &p;
    }
    return nullptr;
}

} // namespace

// Drives a real composer in a host window against a local service. A test sets the composer's
// fields directly, plans the outcomes of the next posts and calls publish(). Each request the
// service logs reaches arrived(), which arms a fault for that very post, so the plan depends on
// the signal coming before the service picks its answer. Tests then compare the logged requests,
// the accepted forms and the composer's own state. Service, engine and window are shared by all
// tests, so cleanup() has to empty whatever one test leaves for the next.
class TestStoryPublish : public QObject {
    Q_OBJECT

    TestService service;
    ScriptedEngine engine;
    QTemporaryDir dir;
    ComposerHost host;
    // Refers to the host's own guarded pointer, so it must be declared after host. It turns null
    // when the composer is deleted, which is how the tests see that it closed.
    QPointer<StoryComposer> &composer = host.composer;
    QString photo;
    QByteArray photoBytes;

    // Opens a composer with the same file repeated once per frame, the shared photo unless another
    // is named. Null when the host reports that the frames did not decode.
    StoryComposer *open(int frames, const QString &file = QString())
    {
        QStringList files;
        for (int i = 0; i < frames; ++i)
            files << (file.isEmpty() ? photo : file);
        composer = StoryComposer::openWith(host.window.get(), files);
        ServiceLogin::settle();
        if (!host.decoded())
            return nullptr;
        return composer;
    }

    // Video frames of these lengths (the file stays a picture, so its type
    // is no video to the database any more).
    static void setLengths(StoryComposer *c, const QList<int> &lengths)
    {
        // Stops at the shorter of the two lists, so an empty list leaves all frames as photos.
        // parts() relies on that for its photo rows.
        for (int i = 0; i < lengths.size() && i < c->frames.size(); ++i) {
            c->frames[i].video = true;
            c->frames[i].durationMs = lengths.at(i);
        }
    }

    // Writes the track and its start in milliseconds straight into the fields, past the composer's
    // own controls, so the panel has to be refreshed by hand.
    static void setTrack(StoryComposer *c, int start)
    {
        c->track = StoryComposer::Track{"t-1", "Прибой", "Волны", "/media/t-1.mp3", 600000};
        c->musicStartMs = start;
        c->refreshPanel();
    }

    // The forms of every post the service saw, successful or not.
    QList<Parts> posted() const
    {
        QList<Parts> out;
        // Read from the request log, so refused posts and the network stack's resends are
        // included. service.storyForms() holds the accepted ones, and tests compare the two
        // counts.
        for (const auto &r : service.requests("POST", "/api/stories")) {
            Parts p;
            form::parts(r, p);
            out << p;
        }
        return out;
    }

    // The order matters: reliability() draws 1 to 4 and casts it, which must land on Message,
    // Empty500, Reset or Unauthorized. A held outcome in that range would stall its run, since
    // nothing there releases it.
    enum Outcome { Ok, Message, Empty500, Reset, Unauthorized, Held, HeldMessage };

    // The outcomes of the next posts, one each, decided as each post arrives.
    QList<Outcome> planned;
    // The body of the last post reset on purpose, kept so that arrived() can recognise the same
    // post when it comes again. Empty means none.
    QByteArray resetBody;
    // Replaces whatever is left of an earlier plan. Once the list runs out, posts get the
    // service's normal answer.
    void plan(const QList<Outcome> &outcomes) { planned = outcomes; }
    // Runs for every logged request but acts only on story posts; index points into the service's
    // log.
    void arrived(int index)
    {
        const TestService::Request &r = service.log().at(index);
        if (r.method != "POST" || r.path != "/api/stories")
            return;
        // The network stack sends a post again on its own when the connection
        // drops before an answer: that post keeps being reset, so the client
        // sees the failure.
        if (!resetBody.isEmpty() && r.body == resetBody) {
            // Leaves planned untouched, so outcomes stay matched to the client's posts and not to
            // the resends. A later retry by the composer has to differ in its bytes, or it would
            // be reset here as well.
            service.reset("POST", "/api/stories", 1);
            return;
        }
        if (planned.isEmpty())
            return;
        // Uses up one outcome per post. With {Ok, HeldMessage} the first post passes and the
        // second waits, then is refused. Faults are armed for a single request, so the post after
        // it takes its own outcome.
        switch (planned.takeFirst()) {
        case Ok:
            break;
        case Message:
            service.fail("POST", "/api/stories", 400, R"({"message":"X"})", 1);
            break;
        case Empty500:
            service.fail("POST", "/api/stories", 500, QByteArray(), 1);
            break;
        case Reset:
            // Remembered before the reset is armed, because the resend can only be told from a new
            // post by its body.
            resetBody = r.body;
            service.reset("POST", "/api/stories", 1);
            break;
        case Unauthorized:
            service.fail("POST", "/api/stories", 401, R"({"error":"token"})", 1);
            break;
        case Held:
            service.hold("POST", "/api/stories", 1);
            break;
        case HeldMessage: {
            // Needs both a hold and a failing status, so the fault is filled in by hand: the post
            // waits for service.release() and is then answered with 400.
            TestService::Fault f;
            f.method = "POST";
            f.path = QStringLiteral("/api/stories");
            f.hold = true;
            f.status = 400;
            f.body = R"({"message":"X"})";
            f.times = 1;
            service.fault(f);
            break;
        }
        }
    }

    // The posts the client made: the network stack's own resends of one
    // post carry the same body.
    int clientPosts() const
    {
        // Counts distinct bodies: a reset post that the stack sent three times is three log
        // entries but one post here.
        QSet<QByteArray> bodies;
        for (const auto &r : service.requests("POST", "/api/stories"))
            bodies.insert(r.body);
        return int(bodies.size());
    }

    // The feed is read from the same path that stories are posted to, so only the method tells the
    // two apart. Tests compare this count before and after a run.
    int feedLoads() const { return int(service.requests("GET", "/api/stories").size()); }

    // Runs publish and waits until the run ends (the composer closes or
    // publishing clears).
    bool run(StoryComposer *c)
    {
        // A check that fails inside publish() leaves publishing false, so the wait ends at once.
        // The guarded pointer is tested before the flag because a finished run deletes the
        // composer. True means only that the run ended; callers look at composer to tell success
        // from failure, and false means 15 seconds passed.
        c->publish();
        return QTest::qWaitFor([&] { return !composer || !composer->publishing; }, 15000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        MediaEngine::install(&engine);
        // Seeded before the sign-in and loadMe(), which need this user. preview() later expects
        // the same display name on its stories.
        service.seed(QJsonObject{{"users", QJsonArray{QJsonObject{{"id", kMe}, {"displayName", "Я Сам"},
                                                   {"avatarUrl", "/media/me.png"}}}}});
        QVERIFY(ServiceLogin::startSignedIn(service, kMe));
        Store::get()->loadMe();
        service.putFile(QStringLiteral("/media/me.png"), encoded(picture(64, 64, QColor(60, 120, 200))), "image/png");
        connect(&service, &TestService::requestLogged, this, &TestStoryPublish::arrived);
        photo = dir.filePath(QStringLiteral("a.png"));
        // A plain red picture: the bytes are compared by hash after each upload, and
        // previewPhotos() looks for the red on screen.
        photoBytes = encoded(picture(360, 640, QColor(200, 60, 60)));
        QFile f(photo);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(photoBytes);
        f.close();
        ServiceLogin::settle();
    }

    // Sets the dark theme anew for each test, since framesFixedDuringRun() leaves the light one
    // behind.
    void init()
    {
        Theme::get()->setMode(QStringLiteral("dark"));
        QVERIFY(host.show(QSize(1200, 800)));
    }

    // Viewers close before the host that owns their window. The plan and faults go next, then held
    // posts are released, so a test that stopped halfway leaves no request waiting.
    void cleanup()
    {
        for (StoryViewer *v : host.window->findChildren<StoryViewer *>())
            v->close();
        const bool closed = host.end();
        planned.clear();
        resetBody.clear();
        service.clearFaults();
        service.release();
        ServiceLogin::settle();
        // Cleared only after settling, so that requests still on their way do not show up in the
        // next test's counts. The stored stories go too, which keeps old frames out of the next
        // feed.
        service.clearLog();
        service.storyForms().clear();
        service.data().remove(QStringLiteral("stories"));
        // Checked last because a failing QVERIFY returns at once, and the clearing above would be
        // skipped.
        QVERIFY(closed);
    }

    // ---- the parts of every post

    void parts_data()
    {
        // Each row sets up one composer and names one field, with the value expected in each
        // frame's post; kNone means the part must be absent.
        QTest::addColumn<QList<int>>("lengths"); // empty: photo frames
        QTest::addColumn<int>("frames");
        QTest::addColumn<int>("start"); // -1: no track
        QTest::addColumn<int>("audience");
        QTest::addColumn<QStringList>("people");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QStringList>("sent"); // per frame
        // Each frame starts where the one before it stopped: 10000, then 10000 + 5000 = 15000,
        // then 15000 + 7000 = 22000. The last length, 3000, is never added.
        QTest::newRow("music start follows the frames")
            << QList<int>{5000, 7000, 3000} << 3 << 10000 << 0 << QStringList() << QString() << "musicStartMs"
            << QStringList{"10000", "15000", "22000"};
        // Milliseconds are cut down to seconds, not rounded: 1999 gives 1 and 2999 gives 2.
        QTest::newRow("whole seconds, at least one")
            << QList<int>{1000, 1999, 2999, 30000} << 4 << -1 << 0 << QStringList() << QString() << "duration"
            << QStringList{"1", "1", "2", "30"};
        QTest::newRow("no track, no music") << QList<int>() << 2 << -1 << 0 << QStringList() << QString()
                                            << "musicTrackId" << QStringList{kNone, kNone};
        QTest::newRow("audience only the chosen") << QList<int>() << 1 << -1 << 2 << QStringList{"u-a", "u-b"}
                                                  << QString() << "audience" << QStringList{"2"};
        // People chosen earlier may still be set when the audience goes back to everyone; they
        // must not be sent then.
        QTest::newRow("audience all ignores people") << QList<int>() << 1 << -1 << 0 << QStringList{"u-a", "u-b"}
                                                     << QString() << "audienceUserIds" << QStringList{kNone};
        QTest::newRow("nothing on the frame") << QList<int>() << 1 << -1 << 0 << QStringList() << QString()
                                              << "overlaysJson" << QStringList{kNone};
        // Three spaces trim to nothing, and an empty caption is left out rather than sent as an
        // empty part.
        QTest::newRow("blank caption") << QList<int>() << 2 << -1 << 0 << QStringList() << QStringLiteral("   ")
                                       << "text" << QStringList{kNone, kNone};
        QTest::newRow("caption trimmed on every frame") << QList<int>() << 2 << -1 << 0 << QStringList()
                                                        << QStringLiteral("  x ") << "text" << QStringList{"x", "x"};
    }

    void parts()
    {
        QFETCH(QList<int>, lengths);
        QFETCH(int, frames);
        QFETCH(int, start);
        QFETCH(int, audience);
        QFETCH(QStringList, people);
        QFETCH(QString, caption);
        QFETCH(QString, field);
        QFETCH(QStringList, sent);

        StoryComposer *c = open(frames);
        QVERIFY(c);
        setLengths(c, lengths);
        if (start >= 0)
            setTrack(c, start);
        c->audience = audience;
        c->people = QSet<QString>(people.begin(), people.end());
        c->captionEdit->setText(caption);
        // Store::problem carries the success toast as well as failures. The spy is set before the
        // run so that it cannot miss the signal.
        QSignalSpy told(Store::get(), &Store::problem);
        QVERIFY(run(c));
        QVERIFY(!composer); // every frame went: the composer closed

        // One logged post and one accepted form per frame: nothing was refused or sent twice.
        const QList<Parts> forms = posted();
        QCOMPARE(forms.size(), frames);
        QCOMPARE(service.storyForms().size(), frames);
        const QRegularExpression uuid(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
        // Taken from the first frame and expected on all the others, in the posts here and in the
        // reloaded feed below.
        const QString batch = valueOf(forms.first(), "batchId");
        QVERIFY2(uuid.match(batch).hasMatch(), qPrintable(batch));
        for (int i = 0; i < forms.size(); ++i) {
            const Parts &p = forms.at(i);
            QCOMPARE(valueOf(p, field), sent.at(i));
            QCOMPARE(valueOf(p, "batchId"), batch);
            // Names in the fixed order, text parts without a type.
            int last = -1;
            for (const auto &part : p) {
                // An unknown name gives -1, which fails against the starting -1. Comparing with >
                // also rejects a repeated part, while a skipped optional one only leaves a gap,
                // such as batchId at 3 followed by file at 9.
                const int at = int(kOrder.indexOf(part.field));
                QVERIFY2(at > last, qPrintable(part.field));
                last = at;
                if (part.field != QLatin1String("file"))
                    QVERIFY2(part.contentType.isEmpty(), qPrintable(part.field));
            }
            const auto *file = fileOf(p);
            QVERIFY(file);
            QCOMPARE(sha(file->bytes), sha(photoBytes));
            QCOMPARE(file->fileName, QStringLiteral("a.png"));
            // The type follows the frame's video flag and not the file: setLengths() marks the
            // same PNG as video, and it goes out as video/mp4 under the name a.png.
            QCOMPARE(file->contentType, lengths.isEmpty() ? QByteArray("image/png") : QByteArray("video/mp4"));
        }
        for (const auto &r : service.requests("POST", "/api/stories")) {
            QVERIFY(!r.hasHeader("Accept"));
            QVERIFY(!r.hasHeader("X-Device-Id"));
            // Compared with the token the session holds now, so a refresh in the middle of the run
            // would fail here.
            QCOMPARE(r.header("Authorization"), "Bearer " + Session::get()->access.toUtf8());
            QVERIFY(!r.header("User-Agent").isEmpty());
            QVERIFY(r.header("Content-Type").startsWith("multipart/form-data; boundary="));
        }
        // The end: the toast, the reload, the frames in the own feed.
        QCOMPARE(told.size(), 1);
        QCOMPARE(told.first().first().toString(), QStringLiteral("История опубликована"));
        // The reload after the last frame shows this publication.
        QTRY_VERIFY(story::Feed::get()->user(kMe) && story::Feed::get()->user(kMe)->stories.size() == frames
            && story::Feed::get()->user(kMe)->stories.first().batchId == batch);
        const QList<story::Story> &mine = story::Feed::get()->user(kMe)->stories;
        QCOMPARE(mine.size(), frames);
        for (const story::Story &s : mine)
            QCOMPARE(s.batchId, batch);
    }

    // The chosen people, compared as a set.
    void audienceIds()
    {
        StoryComposer *c = open(1);
        // 1 is everyone but the chosen, 2 is only the chosen; both send the ids, while 0 sends
        // none.
        c->audience = 1;
        c->people = {"u-a", "u-b"};
        QVERIFY(run(c));
        const QList<Parts> forms = posted();
        QCOMPARE(forms.size(), 1);
        QCOMPARE(valueOf(forms.first(), "audience"), QStringLiteral("1"));
        // people is a QSet, whose order is not fixed, so the ids may arrive joined either way
        // round.
        const QStringList ids = valueOf(forms.first(), "audienceUserIds").split(',');
        QCOMPARE(QSet<QString>(ids.begin(), ids.end()), (QSet<QString>{"u-a", "u-b"}));
    }

    // A quote or a line break in the local name cannot break the header.
    void fileNameEscaped()
    {
        const QString odd = dir.filePath(QStringLiteral("my\"pic\nx.png"));
        QVERIFY(QFile::copy(photo, odd));
        StoryComposer *c = open(1, odd);
        QVERIFY(run(c));
        const QList<Parts> forms = posted();
        QCOMPARE(forms.size(), 1);
        // The quote and the line break each become one underscore; the content is untouched.
        QCOMPARE(fileOf(forms.first())->fileName, QStringLiteral("my_pic_x.png"));
        QCOMPARE(sha(fileOf(forms.first())->bytes), sha(photoBytes));
    }

    // ---- failures

    // Frame 2 of 3 refused with a message: frame 1 is gone, 2 and 3 keep all
    // that was set on them, the feed reloads; the next run sends them as 1/2
    // and 2/2 of the same batch, their music again from the start.
    void secondFrameRefused()
    {
        StoryComposer *c = open(3);
        setLengths(c, {5000, 7000, 3000});
        setTrack(c, 1000);
        // Marks on the second and third frames. Once the first has gone they must be found at
        // positions 0 and 1, which shows that the right frame was removed.
        c->frames[1].fit = true;
        c->frames[2].effect.type = story::Effect(1);
        c->captionEdit->setText(QStringLiteral("подпись"));
        // The second post is held before it is refused, so the state in the middle of the run can
        // be looked at.
        plan({Ok, HeldMessage});
        const int loads = feedLoads();
        c->publish();
        QTRY_COMPARE(service.held(), 1);
        // The count keeps the total the run began with, although the accepted frame has already
        // left the list and only two remain.
        QVERIFY2(c->status->text().startsWith(QStringLiteral("Загрузка 2/3")), qPrintable(c->status->text()));
        QVERIFY(!c->publishButton->isEnabled());
        QCOMPARE(c->frames.size(), 2);
        service.release();
        QTRY_VERIFY(!c->publishing);
        QCOMPARE(c->status->text(), QStringLiteral("X"));
        QCOMPARE(c->frames.size(), 2);
        QVERIFY(c->frames[0].fit);
        QCOMPARE(c->frames[1].effect.type, story::Effect(1));
        QCOMPARE(c->captionEdit->text(), QStringLiteral("подпись"));
        QCOMPARE(c->track.id, QStringLiteral("t-1"));
        // One frame did reach the service, so the feed has to be loaded again even though the run
        // failed. firstFrameFails() checks the opposite case.
        QTRY_VERIFY(feedLoads() > loads);
        QVERIFY(c->publishButton->isEnabled());

        // Read after the failure: the retry must reuse this batch. Clearing the log next leaves
        // only the retry's posts for posted().
        const QString batch = c->batchId;
        service.clearLog();
        plan({Held, Ok});
        c->publish();
        QTRY_COMPARE(service.held(), 1);
        QVERIFY2(c->status->text().startsWith(QStringLiteral("Загрузка 1/2")), qPrintable(c->status->text()));
        service.release();
        QTRY_VERIFY(!composer);
        const QList<Parts> forms = posted();
        QCOMPARE(forms.size(), 2);
        QCOMPARE(valueOf(forms[0], "batchId"), batch);
        QCOMPARE(valueOf(forms[1], "batchId"), batch);
        // The music is counted over the remaining frames only: 1000 for the first, then 1000 +
        // 7000 = 8000. The 5000 of the frame already sent no longer counts.
        QCOMPARE(valueOf(forms[0], "musicStartMs"), QStringLiteral("1000"));
        QCOMPARE(valueOf(forms[1], "musicStartMs"), QStringLiteral("8000"));
        // This frame has only fit set, and that alone is enough for an overlaysJson part.
        QVERIFY(valueOf(forms[0], "overlaysJson") != kNone);
    }

    // Failures of the first frame, and the checks before anything is sent.
    void firstFrameFails_data()
    {
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("status");
        // Without a message in the answer the composer shows its own text; with one, the service's
        // words appear as they are.
        QTest::newRow("500 without a body") << int(Empty500) << QStringLiteral("Не удалось опубликовать историю");
        QTest::newRow("connection reset") << int(Reset) << QStringLiteral("Не удалось опубликовать историю");
        QTest::newRow("message") << int(Message) << QStringLiteral("X");
    }

    void firstFrameFails()
    {
        QFETCH(int, outcome);
        StoryComposer *c = open(2);
        // Only the first post is planned to fail. If the run went on to the second frame, that one
        // would pass and the counts below would differ.
        plan({Outcome(outcome)});
        const int loads = feedLoads();
        QVERIFY(run(c));
        QVERIFY(composer);
        QTEST(c->status->text(), "status");
        QCOMPARE(c->frames.size(), 2);
        // Counted by body, since a reset connection can put the same post in the log more than
        // once.
        QCOMPARE(clientPosts(), 1);
        ServiceLogin::settle();
        // Nothing was published, so there is nothing to reload. Settling first gives an unwanted
        // load time to show up.
        QCOMPARE(feedLoads(), loads);
    }

    void nothingSent_data()
    {
        QTest::addColumn<int>("audience");
        QTest::addColumn<bool>("unreadable");
        QTest::addColumn<QString>("status");
        QTest::newRow("all but nobody") << 1 << false << QStringLiteral("Выберите людей — или «Все»");
        QTest::newRow("only nobody") << 2 << false << QStringLiteral("Выберите людей — или «Все»");
        QTest::newRow("file gone") << 0 << true << QStringLiteral("Не удалось прочитать файл");
    }

    void nothingSent()
    {
        QFETCH(int, audience);
        QFETCH(bool, unreadable);
        StoryComposer *c = open(2);
        c->audience = audience;
        // Changed only after the composer has opened and decoded the real photo, so it is the read
        // at publishing that fails.
        if (unreadable)
            c->frames[0].path = dir.filePath(QStringLiteral("gone.png"));
        // Called without run(): these checks happen inside publish() itself, so the status and the
        // flag are read right after it.
        c->publish();
        QTEST(c->status->text(), "status");
        QVERIFY(!c->publishing);
        QCOMPARE(c->frames.size(), 2);
        QCOMPARE(c->frames[0].path, unreadable ? dir.filePath(QStringLiteral("gone.png")) : photo);
        QVERIFY(c->publishButton->isEnabled());
        ServiceLogin::settle();
        QVERIFY(service.requests("POST", "/api/stories").isEmpty());
    }

    // The status line through a run whose frames take a while to upload:
    // the count (with more than one frame) and the percentage.
    void progressTexts_data()
    {
        QTest::addColumn<int>("frames");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("percent");
        // A single frame shows no count. The second row looks for the percentage on frame 2, so it
        // also shows that the count moves on.
        QTest::newRow("one frame") << 1 << QStringLiteral("Загрузка…") << QStringLiteral("^Загрузка \\d+%…$");
        QTest::newRow("three frames") << 3 << QStringLiteral("Загрузка 1/3…")
                                      << QStringLiteral("^Загрузка 2/3 · \\d+%…$");
    }

    void progressTexts()
    {
        QFETCH(int, frames);
        QFETCH(QString, first);
        QFETCH(QString, percent);
        // Written once and shared by both rows: 24 blocks of 1 MiB, large enough for the upload to
        // report progress between its start and its end.
        const QString big = dir.filePath(QStringLiteral("big.bin"));
        if (!QFile::exists(big)) {
            QFile f(big);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QByteArray block(1 << 20, '\0');
            for (int i = 0; i < block.size(); ++i)
                block[i] = char(i * 7 % 253);
            for (int i = 0; i < 24; ++i)
                QCOMPARE(f.write(block), qint64(block.size()));
        }
        StoryComposer *c = open(frames, big);
        QStringList seen;
        // Every text the line shows, read as often as the loop turns.
        QTimer watch;
        // A zero timer fires on each turn of the event loop, and a text is kept only when it
        // differs from the last one. The composer may close between two turns, hence the null
        // check. The timer is declared after the list it fills, so it is destroyed first if a
        // check returns early.
        connect(&watch, &QTimer::timeout, this, [&] {
            if (composer && (seen.isEmpty() || seen.last() != composer->status->text()))
                seen << composer->status->text();
        });
        watch.start(0);
        c->publish();
        // The first text is set inside publish(), before the timer can fire, and could be replaced
        // by the time it does.
        if (composer)
            seen << composer->status->text();
        QTRY_VERIFY_WITH_TIMEOUT(!composer, 30000);
        watch.stop();
        // The first text must match exactly, while for the percentage any sampled value will do,
        // as the numbers seen depend on timing.
        QVERIFY2(seen.contains(first), qPrintable(seen.join(" | ")));
        const QRegularExpression re(percent);
        QVERIFY2(std::any_of(seen.cbegin(), seen.cend(), [&](const QString &t) { return re.match(t).hasMatch(); }),
            qPrintable(seen.join(" | ")));
        QCOMPARE(service.storyForms().size(), frames);
    }

    // While a post is held, the remove badges and the plus tile do nothing.
    void framesFixedDuringRun()
    {
        StoryComposer *c = open(3);
        plan({Held, Ok, Ok});
        c->publish();
        QTRY_COMPARE(service.held(), 1);
        // Both a waiting frame and the one being sent are tried. Clicks are delivered at once, so
        // the list can be compared right after them.
        QTest::mouseClick(c, Qt::LeftButton, Qt::NoModifier, c->thumbClose(1).center().toPoint());
        QTest::mouseClick(c, Qt::LeftButton, Qt::NoModifier, c->thumbClose(0).center().toPoint());
        QCOMPARE(c->frames.size(), 3);
        shot(host.window.get(), QStringLiteral("held-dark"));
        Theme::get()->setMode(QStringLiteral("light"));
        // Lets the window repaint in the new theme before the second shot is taken.
        QApplication::processEvents();
        shot(host.window.get(), QStringLiteral("held-light"));
        service.release();
        QTRY_VERIFY(!composer);
        QCOMPARE(service.storyForms().size(), 3);
    }

    // A composer closed during a post: the answer changes nothing, and the
    // reply with its form and open file is released once it finishes.
    void closedDuringPost()
    {
        StoryComposer *c = open(2);
        plan({Held});
        c->publish();
        QTRY_COMPARE(service.held(), 1);
        // Replies are children of the network manager. Seeing one here gives meaning to the empty
        // list expected after the release.
        QVERIFY(!Api::get()->net()->findChildren<QNetworkReply *>().isEmpty());
        c->close();
        QTRY_VERIFY(!composer);
        service.release();
        QTRY_VERIFY(Api::get()->net()->findChildren<QNetworkReply *>().isEmpty());
        ServiceLogin::settle();
        QCOMPARE(service.storyForms().size(), 1); // the held one; no next frame
    }

    // A refused token: reported, never repeated, the shared refresh started.
    void unauthorized()
    {
        StoryComposer *c = open(1);
        // The 401 body has an error field but no message, so the composer falls back to its own
        // text.
        plan({Unauthorized});
        QVERIFY(run(c));
        QCOMPARE(c->status->text(), QStringLiteral("Не удалось опубликовать историю"));
        QTRY_COMPARE(service.requests("POST", "/api/auth/refresh").size(), 1);
        // Waits past the refresh, when an automatic repeat of the post would turn up. The count
        // must still be one.
        ServiceLogin::settle();
        QCOMPARE(service.requests("POST", "/api/stories").size(), 1);
        // The user's retry goes out with the fresh token.
        QVERIFY(run(c));
        QVERIFY(!composer);
        const auto posts = service.requests("POST", "/api/stories");
        QCOMPARE(posts.size(), 2);
        QVERIFY(posts[0].header("Authorization") != posts[1].header("Authorization"));
    }

    // A seeded schedule of faults over publications of one to six frames,
    // each retried until done: every frame exactly once, in order, under one
    // batch, and nothing composed changes between attempts.
    void reliability()
    {
        // A fixed seed repeats the same schedule each time. All values come from this one
        // generator, so adding or moving a draw changes everything after it.
        QRandomGenerator rng(73);
        int publications = 0, attempts = 0, sent = 0, duplicates = 0, lost = 0;
        for (int round = 0; round < 12; ++round) {
            const int n = 1 + int(rng.bounded(6));
            StoryComposer *c = open(n);
            QList<int> lengths;
            // Whole seconds from 1 to 9, so the duration sent is exactly the length divided by
            // 1000 and helps tell the frames apart.
            for (int i = 0; i < n; ++i)
                lengths << 1000 * (1 + int(rng.bounded(9)));
            setLengths(c, lengths);
            setTrack(c, 500);
            c->audience = 2;
            c->people = {"u-a"};
            c->captionEdit->setText(QStringLiteral("раунд %1").arg(round));
            // Every second frame gets an overlay: absent, present, absent and so on. The order
            // check below relies on this pattern.
            for (int i = 0; i < n; ++i)
                c->frames[i].fit = i % 2;
            // About one post in three fails. After 3 * n outcomes the plan is empty and posts
            // succeed, so each publication can finish.
            QList<Outcome> schedule;
            for (int i = 0; i < 3 * n; ++i)
                schedule << (rng.bounded(3) == 0 ? Outcome(1 + rng.bounded(4)) : Ok);
            plan(schedule);
            // Accepted forms pile up over the rounds, as only cleanup() clears them; this marks
            // where the round begins.
            const int before = int(service.storyForms().size());
            int guard = 0;
            // A failed attempt uses up at least one outcome, so 3 * n + 1 attempts are enough. For
            // one frame that is 4, within the limit of 8; the guard only stops a run that never
            // gets done.
            while (composer && guard++ < 8 * n) {
                ++attempts;
                QVERIFY(run(c));
                if (composer) {
                    QCOMPARE(c->track.id, QStringLiteral("t-1"));
                    // Stays at 500 even when some frames have gone, because the next attempt
                    // counts the music from the start again.
                    QCOMPARE(c->musicStartMs, 500);
                    QCOMPARE(c->audience, 2);
                    QCOMPARE(c->people, (QSet<QString>{"u-a"}));
                    QCOMPARE(c->captionEdit->text(), QStringLiteral("раунд %1").arg(round));
                    // A 401 starts a token refresh in the background. Trying again before it ends
                    // could send the old token and use up further outcomes.
                    QVERIFY(QTest::qWaitFor([&] { return !Api::get()->refreshing(); }));
                }
            }
            QVERIFY(!composer);
            ++publications;
            const QList<Parts> got = service.storyForms().mid(before);
            sent += int(got.size());
            QVERIFY(!got.isEmpty());
            const QString batch = valueOf(got.first(), "batchId");
            for (const Parts &p : got)
                QCOMPARE(valueOf(p, "batchId"), batch);
            // With three frames, four accepted forms count as one duplicate and two as one lost.
            // The totals are checked after the last round, so one bad round does not hide the
            // others' numbers.
            duplicates += std::max(0, int(got.size()) - n);
            lost += std::max(0, n - int(got.size()));
            // In order: each frame's own length and overlay where it stood.
            for (int i = 0; i < std::min(n, int(got.size())); ++i) {
                QCOMPARE(valueOf(got[i], "duration"), QString::number(lengths[i] / 1000));
                QCOMPARE(valueOf(got[i], "overlaysJson") != kNone, bool(i % 2));
            }
        }
        // Printed before the two comparisons, so the totals are seen even when one of them fails.
        qInfo("publications %d, attempts %d, frames sent %d, duplicates %d, lost %d", publications, attempts, sent,
            duplicates, lost);
        QCOMPARE(duplicates, 0);
        QCOMPARE(lost, 0);
    }

    // ---- preview

    void preview_data()
    {
        QTest::addColumn<QString>("artist");
        QTest::addColumn<QString>("label");
        QTest::newRow("artist and title") << QStringLiteral("Волны") << QStringLiteral("Волны — Прибой");
        QTest::newRow("title alone") << QString() << QStringLiteral("Прибой");
    }

    void preview()
    {
        QFETCH(QString, artist);
        StoryComposer *c = open(3);
        setLengths(c, {5000, 7000, 3000});
        setTrack(c, 2000);
        // Replaced after setTrack(), so the title-only row differs in nothing but the empty
        // artist. The label then drops the dash too.
        c->track.artist = artist;
        const QList<StoryComposer::Frame> before = c->frames;
        c->preview();
        // The viewer is created inside preview(), so it can be looked up without waiting.
        StoryViewer *v = host.window->findChild<StoryViewer *>();
        QVERIFY(v);
        QVERIFY(v->preview);
        QCOMPARE(v->users.size(), 1);
        const story::StoryUser &u = v->users.first();
        QCOMPARE(u.userId, kMe);
        QCOMPARE(u.name, QStringLiteral("Я Сам"));
        QCOMPARE(u.stories.size(), 3);
        const QList<int> durations{5, 7, 3};
        // The same sum as in publishing: 2000, then 2000 + 5000 = 7000, then 7000 + 7000 = 14000.
        const QList<int> starts{2000, 7000, 14000};
        for (int i = 0; i < 3; ++i) {
            const story::Story &s = u.stories.at(i);
            QCOMPARE(s.id, QStringLiteral("preview-%1").arg(i));
            QCOMPARE(s.batchId, QStringLiteral("preview"));
            QCOMPARE(s.duration, durations.at(i));
            QCOMPARE(s.musicStartMs, starts.at(i));
            QTEST(s.musicLabel, "label");
            QCOMPARE(s.audioUrl, QStringLiteral("/media/t-1.mp3"));
            QVERIFY(s.isOwn && s.isViewed);
            // The stories point at the file on disk: Api::media() must give its local URL and not
            // an address on the service.
            QCOMPARE(Api::media(s.mediaUrl), QUrl::fromLocalFile(photo).toString());
        }
        shot(host.window.get(), QStringLiteral("preview-dark"));
        ServiceLogin::settle();
        // A preview must leave no trace on the service: no story posts, and no comments loaded for
        // the made-up ids.
        QVERIFY(service.requests("POST", "/api/stories/**").isEmpty());
        QVERIFY(service.requests("GET", "/api/stories/*/comments").isEmpty());
        v->close();
        QTRY_VERIFY(!host.window->findChild<StoryViewer *>());
        // Closing the viewer returns to the composer, which still has its frames and its music
        // start.
        QVERIFY(composer);
        QCOMPARE(c->frames.size(), before.size());
        QCOMPARE(c->musicStartMs, 2000);

        // Whole seconds, fractions dropped.
        c->frames[1].durationMs = 1999;
        c->frames[2].durationMs = 2000;
        c->preview();
        v = host.window->findChild<StoryViewer *>();
        QVERIFY(v);
        QCOMPARE(v->users.first().stories[1].duration, 1);
        QCOMPARE(v->users.first().stories[2].duration, 2);
        // The start adds up full milliseconds, not the shortened seconds: 2000 + 5000 + 1999 =
        // 8999, where whole seconds would give 8000.
        QCOMPARE(v->users.first().stories[2].musicStartMs, 2000 + 5000 + 1999);
    }

    // Photo frames: the viewer shows the local pictures.
    void previewPhotos()
    {
        StoryComposer *c = open(2);
        c->captionEdit->setText(QStringLiteral(" у моря "));
        c->preview();
        StoryViewer *v = host.window->findChild<StoryViewer *>();
        QVERIFY(v);
        QCOMPARE(v->users.first().stories.first().text, QStringLiteral("у моря"));
        // Without a track the stories carry an empty audio address and a start of 0.
        QCOMPARE(v->users.first().stories.first().audioUrl, QString());
        QCOMPARE(v->users.first().stories.first().musicStartMs, 0);
        // The local picture reaches the viewer's card: its red shows there.
        const QPoint middle = host.window->rect().center();
        // Tried again until the picture has loaded and been painted. Its red is 200, so 150 leaves
        // room for whatever is drawn over it.
        QTRY_VERIFY(host.window->grab().toImage().pixelColor(middle).red() > 150);
        shot(host.window.get(), QStringLiteral("preview-photo-dark"));
    }

    // With no frames there is nothing to show, so preview() opens no viewer.
    void previewEmpty()
    {
        StoryComposer *c = open(0);
        c->preview();
        QVERIFY(!host.window->findChild<StoryViewer *>());
    }
};

// The moc file included after this must come last: the class with Q_OBJECT is defined in this
// source file, and the generated code needs its full definition.
TARV_GUI_TEST_MAIN(TestStoryPublish)
#include "test_storypublish.moc"
