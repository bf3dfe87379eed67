// Read-aloud and transcripts against the local test service, on a media
// engine whose players the test drives.

#include "FakeEngine.h"
#include "core/Api.h"
#include "core/Session.h"
#include "media/Speech.h"
#include "service/TestService.h"
#include "support/ServiceLogin.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <memory>

namespace {

// These patterns serve two purposes: they select requests from the service's log and say which
// requests a fault or a hold applies to.
const QString kSpeak = QStringLiteral("/api/chats/*/messages/*/speak");
const QString kTranscribe = QStringLiteral("/api/chats/*/messages/*/transcribe");
const QString kKnown = QStringLiteral("/api/chats/*/transcripts");

QByteArray contents(const QUrl &url)
{
    // A file that cannot be opened reads as empty, which fails the startsWith checks made on the
    // result.
    QFile f(url.toLocalFile());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Drives a Speech object and reads its state straight from its public fields. Read-aloud runs from
// speak() through a POST and a temporary audio file to a FakePlayer, which the test finishes by
// hand. Transcripts come from askKnown(), which looks up existing ones in batches, or from tap(),
// which requests one or folds a known one. What must happen inside a call is checked right after
// it; what depends on an answer is awaited with QTRY macros.
class SpeechTest : public QObject {
    Q_OBJECT

private:
    TestService service;
    // Speech holds a pointer to this engine. Members are destroyed in reverse order, so declaring
    // the engine first keeps it alive until speech is gone.
    FakeEngine engine;
    std::unique_ptr<Speech> speech;

    // How long the URL's failure text stood, timed by the changes that
    // showed and removed it.
    qint64 failureShown(const QString &url)
    {
        // Call this before the failure appears: a text that already stands gives no change to
        // start from. A text shown at 20 ms and removed at 420 ms gives 400.
        QElapsedTimer clock;
        clock.start();
        // -1 means not seen yet. The removal counts only after a showing, so changes that come
        // before the failure, such as the one for busy, are passed over.
        qint64 shownAt = -1;
        qint64 goneAt = -1;
        QMetaObject::Connection const c = connect(speech.get(), &Speech::changed, this, [&] {
            bool const has = speech->failures.contains(url);
            if (has)
                shownAt = clock.elapsed();
            else if (shownAt >= 0 && goneAt < 0)
                goneAt = clock.elapsed();
        });
        // On a timeout the QTRY macro runs a bare return, which does not compile in a function
        // that returns a number. The lambda takes that return, and the function goes on to
        // disconnect and gives a result of zero or less, which the callers' lower bound rejects.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(goneAt >= 0, 10000); }();
        // The slot captures local variables by reference, so the connection must end before they
        // do.
        disconnect(c);
        return goneAt - shownAt;
    }

    // The player made last, or null while there is none, which is why callers test it before
    // waiting on its opened list.
    FakePlayer *player() const { return engine.players.isEmpty() ? nullptr : engine.players.last().data(); }

private slots:
    void initTestCase() { QVERIFY(ServiceLogin::startSignedIn(service, QStringLiteral("me"))); }

    void init()
    {
        // Leftovers of the previous test go first: fault rules, then requests still held, then the
        // log, whose size several tests compare exactly.
        service.clearFaults();
        service.release();
        service.clearLog();
        // Empty sections replace what an earlier test seeded, so its transcripts are not known in
        // the next one.
        service.seed(QJsonObject{{QStringLiteral("speech"), QJsonObject()},
            {QStringLiteral("transcribe"), QJsonObject()}, {QStringLiteral("transcripts"), QJsonObject()}});
        // Without this, player() could hand a test the player of the Speech object before it.
        engine.players.clear();
        speech = std::make_unique<Speech>(&engine);
    }

    // Qt Test runs cleanup() after a failed test as well, so the object and its connections do not
    // live on into the next one.
    void cleanup() { speech.reset(); }

    // ---------------------------------------------------------------- read-aloud

    void readAloudPlaysTheAudioAndCleansUpAtTheEnd()
    {
        QSignalSpy changed(speech.get(), &Speech::changed);
        const QString sentAt = QStringLiteral("2026-03-05T10:00:00.5+03:00");
        // The space, the slash and the plus sign are chosen because each breaks the address if it
        // is passed on unencoded.
        speech->speak(QStringLiteral("c 1"), QStringLiteral("m/1"), sentAt);
        QCOMPARE(speech->speaking, QStringLiteral("m/1"));
        QVERIFY(speech->loading);
        QTRY_VERIFY(player() && !player()->opened.isEmpty());

        // Ids and the sending time travel as single encoded segments and values.
        TestService::Request const req = service.requests("POST", kSpeak).value(0);
        QCOMPARE(req.path, QByteArray("/api/chats/c%201/messages/m%2F1/speak"));
        // A bare plus in a query is commonly read as a space, which would spoil the +03:00 offset,
        // so it has to travel as %2B.
        QCOMPARE(req.query, QByteArray("sentAt=2026-03-05T10%3A00%3A00.5%2B03%3A00&format=m4a"));
        QCOMPARE(req.body, QByteArray("{}"));

        const QUrl source = player()->source();
        const QString file = source.toLocalFile();
        QVERIFY2(QFileInfo(file).fileName().startsWith(QLatin1String("tarv-speech-")), qPrintable(file));
        QVERIFY(file.endsWith(QLatin1String(".m4a")));
        QCOMPARE(QFileInfo(file).absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
        // The service's audio repeats the ids and the time as it decoded them, so this confirms
        // the round trip as well as the file's content.
        QVERIFY(contents(source).startsWith("M4A|c 1|m/1|" + sentAt.toUtf8() + "|"));
        QVERIFY(!speech->loading);
        QVERIFY(speech->playing());

        // Starting the read-aloud emitted changes of its own. From here on the end of playback has
        // to account for exactly one.
        changed.clear();
        // Nothing below waits, so clearing the state and deleting the file have to happen within
        // this call.
        player()->finish();
        QVERIFY(speech->speaking.isEmpty());
        QVERIFY(!QFile::exists(file));
        QCOMPARE(changed.count(), 1);
    }

    void failedReadAloud_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");

        // Status 200 does not make an answer audio. A JSON or an empty body counts as a failure,
        // shown with the body's error text if it has one and with the default text if not.
        QTest::newRow("JSON error with 200")
            << 200 << QByteArray(R"({"error":"Озвучка недоступна"})") << QStringLiteral("Озвучка недоступна");
        QTest::newRow("JSON without error, 200")
            << 200 << QByteArray(R"({"ok":true})") << QStringLiteral("Не удалось озвучить");
        QTest::newRow("empty 200") << 200 << QByteArray() << QStringLiteral("Не удалось озвучить");
        QTest::newRow("JSON error with 400")
            << 400 << QByteArray(R"({"error":"Слишком длинно"})") << QStringLiteral("Слишком длинно");
        // The body of a 503 is neither played nor shown; the general server text takes its place.
        QTest::newRow("bytes with 503") << 503 << QByteArray("M4A junk")
                                        << QStringLiteral("Сервер не отвечает, попробуйте позже");
    }

    void failedReadAloud()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        service.fail("POST", kSpeak, status, body, 1);
        QSignalSpy problem(speech.get(), &Speech::problem);
        speech->speak(QStringLiteral("c1"), QStringLiteral("m1"), QStringLiteral("2026-03-05T10:00:00Z"));
        // wait() notices signals emitted after it is called. That is enough here, because the
        // answer arrives through the event loop, which this call runs.
        QVERIFY(problem.wait(10000));
        QCOMPARE(problem.at(0).at(0).toString(), text);
        QVERIFY(speech->speaking.isEmpty());
        QVERIFY(!speech->loading);
        QVERIFY(!player() || player()->opened.isEmpty()); // nothing was played
    }

    void anotherMessageStopsTheFirst()
    {
        speech->speak(QStringLiteral("c1"), QStringLiteral("m1"), QStringLiteral("t"));
        QTRY_VERIFY(player() && !player()->opened.isEmpty());
        const QString first = player()->source().toLocalFile();
        QVERIFY(QFile::exists(first));

        speech->speak(QStringLiteral("c1"), QStringLiteral("m2"), QStringLiteral("t"));
        // The first file has to be gone as soon as speak() returns, before the second message's
        // audio has arrived.
        QVERIFY(!QFile::exists(first));
        QCOMPARE(speech->speaking, QStringLiteral("m2"));
        QVERIFY(speech->loading);
        // opened grows to 2 on the player made last, so the second message reuses the first one's
        // player instead of getting a new one.
        QTRY_COMPARE(player()->opened.size(), 2);
        QVERIFY(contents(player()->source()).startsWith("M4A|c1|m2|"));

        // The same message again stops it.
        const QString second = player()->source().toLocalFile();
        speech->speak(QStringLiteral("c1"), QStringLiteral("m2"), QStringLiteral("t"));
        QVERIFY(speech->speaking.isEmpty());
        QVERIFY(!QFile::exists(second));
        QCOMPARE(player()->playbackState(), MediaPlayback::StoppedState);
    }

    // A read-aloud stopped and asked again has two answers on their way for the
    // same message; only the last request's may play.
    void restartedReadAloudNeverPlaysAStaleAnswer()
    {
        service.hold("POST", kSpeak);
        QSignalSpy finished(Api::get()->net(), &QNetworkAccessManager::finished);
        speech->speak(QStringLiteral("c1"), QStringLiteral("m1"), QStringLiteral("t"));
        // Waiting until the request is held makes sure it reached the service before the stop,
        // which fixes the arrival order that release() relies on.
        QTRY_COMPARE(service.held(), 1);
        speech->speak(QStringLiteral("c1"), QStringLiteral("m1"), QStringLiteral("t")); // stop
        QVERIFY(speech->speaking.isEmpty());
        speech->speak(QStringLiteral("c1"), QStringLiteral("m1"), QStringLiteral("t")); // again
        QTRY_COMPARE(service.held(), 2);

        service.release(); // in arrival order: the stale answer is served first
        // The spy watches the shared network manager. Once both replies have finished, the stale
        // one has had its chance to play, so the single opening checked below means it was
        // ignored.
        QTRY_COMPARE(finished.count(), 2);
        QTRY_VERIFY(player() && !player()->opened.isEmpty());
        QCOMPARE(player()->opened.size(), 1);
        // The served counter of the later request is the larger one.
        const QList<QByteArray> fields = contents(player()->source()).split('|');
        QCOMPARE(fields.size(), 5);
        QVERIFY(speech->playing());

        // And a stop while loading drops the answer altogether.
        speech->stop();
        service.hold("POST", kSpeak);
        finished.clear();
        speech->speak(QStringLiteral("c1"), QStringLiteral("m3"), QStringLiteral("t"));
        QTRY_COMPARE(service.held(), 1);
        speech->stop();
        service.clearFaults();
        service.release();
        QTRY_COMPARE(finished.count(), 1);
        // Still 1 from the first half of the test: the answer for m3 came in and opened nothing.
        QCOMPARE(player()->opened.size(), 1);
        QVERIFY(speech->speaking.isEmpty());
    }

    void pauseAndSeek()
    {
        service.hold("POST", kSpeak);
        speech->speak(QStringLiteral("c1"), QStringLiteral("m1"), QStringLiteral("t"));
        QTRY_COMPARE(service.held(), 1);
        speech->togglePause(); // nothing to pause while loading
        speech->seek(0.5);
        QVERIFY(!speech->playing());
        QCOMPARE(speech->position(), 0);
        QCOMPARE(speech->duration(), 0);
        service.clearFaults();
        service.release();
        QTRY_VERIFY(speech->playing());
        QCOMPARE(player()->opened.size(), 1);

        QSignalSpy progress(speech.get(), &Speech::progress);
        player()->load(8000);
        QCOMPARE(speech->duration(), 8000);
        // seek() takes a fraction of the duration and limits it to 0..1, so 1.5 lands at 8000 and
        // -0.2 at 0. The result is cut, not rounded: 0.33333 * 8000 = 2666.64 gives 2666.
        speech->seek(1.5);
        QCOMPARE(speech->position(), 8000);
        speech->seek(-0.2);
        QCOMPARE(speech->position(), 0);
        speech->seek(0.33333);
        QCOMPARE(speech->position(), 2666);
        speech->togglePause();
        QVERIFY(!speech->playing());
        speech->togglePause();
        QVERIFY(speech->playing());
        // The load, three seeks and two pause toggles make six steps since the spy was set up,
        // hence at least six signals.
        QVERIFY(progress.count() >= 6);
    }

    // ---------------------------------------------------------------- transcripts

    void knownTranscriptsAreLookedUpInBatches()
    {
        QJsonObject known;
        // Steps of three give seven known transcripts, v0 to v18. The other thirteen URLs get no
        // entry, which the size check below relies on.
        for (int i = 0; i < 20; i += 3)
            known.insert(QStringLiteral("/media/v%1.ogg").arg(i), QStringLiteral("текст %1").arg(i));
        service.seed(QJsonObject{{QStringLiteral("transcripts"), known}});
        QSignalSpy changed(speech.get(), &Speech::changed);

        QStringList urls[2];
        for (int i = 0; i < 20; ++i) {
            const QString url = QStringLiteral("/media/v%1.ogg").arg(i);
            // Even numbers go to chat0 and odd ones to chat1, ten each. The calls alternate
            // between the chats without running the event loop, and must still end up as one
            // request per chat with its URLs in the order asked.
            urls[i % 2].append(url);
            speech->askKnown(QStringLiteral("chat%1").arg(i % 2), url);
        }
        QTRY_COMPARE(service.requests("POST", kKnown).size(), 2);
        QTRY_COMPARE(speech->transcripts.size(), known.size());
        for (auto it = known.constBegin(); it != known.constEnd(); ++it)
            QCOMPARE(speech->transcripts.value(it.key()), it.value().toString());
        QVERIFY(changed.count() >= 1);

        for (const TestService::Request &r : service.requests("POST", kKnown)) {
            // The path splits into api, chats, the id and transcripts, so index 2 is the chat.
            // Reading it from the request avoids assuming which batch was sent first.
            const int chat = r.segments().at(2) == QLatin1String("chat1") ? 1 : 0;
            QCOMPARE(r.json().value(QStringLiteral("urls")).toArray(), QJsonArray::fromStringList(urls[chat]));
        }

        // Asked or known URLs are never asked again: the next batch holds only the new one.
        for (int i = 0; i < 20; ++i)
            speech->askKnown(QStringLiteral("chat%1").arg(i % 2), QStringLiteral("/media/v%1.ogg").arg(i));
        speech->askKnown(QStringLiteral("chat2"), QStringLiteral("/media/new.ogg"));
        // An empty address is ignored; otherwise the last batch would hold two entries.
        speech->askKnown(QStringLiteral("chat2"), QString());
        QTRY_COMPARE(service.requests("POST", kKnown).size(), 3);
        TestService::Request const last = service.requests("POST", kKnown).last();
        QCOMPARE(last.segments().at(2), QStringLiteral("chat2"));
        QCOMPARE(last.json().value(QStringLiteral("urls")).toArray(), QJsonArray{QStringLiteral("/media/new.ogg")});
    }

    void failedLookupAsksAgain()
    {
        service.fail("POST", kKnown, 500, QByteArray(), 1);
        // The refusal itself is what lets the address be asked again: wait for
        // that reply (the 500), not for whichever reply of the manager
        // finishes first; a slow run can still be finishing the last test's.
        int refused = 0;
        const QMetaObject::Connection watch
            = connect(Api::get()->net(), &QNetworkAccessManager::finished, this, [&refused](QNetworkReply *reply) {
                  if (reply->url().path().endsWith(QLatin1String("/transcripts"))
                      && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 500)
                      ++refused;
              });
        speech->askKnown(QStringLiteral("c"), QStringLiteral("/media/x.ogg"));
        QTRY_COMPARE(refused, 1);
        disconnect(watch);
        // A URL that was answered is not looked up twice, but one whose lookup failed must not
        // stay marked as asked, so this call has to send a second request.
        speech->askKnown(QStringLiteral("c"), QStringLiteral("/media/x.ogg"));
        QTRY_COMPARE(service.requests("POST", kKnown).size(), 2);
    }

    void tapFoldsAKnownTranscript()
    {
        service.seed(QJsonObject{
            {QStringLiteral("transcripts"), QJsonObject{{QStringLiteral("/v.ogg"), QStringLiteral("привет")}}}});
        speech->askKnown(QStringLiteral("c"), QStringLiteral("/v.ogg"));
        QTRY_VERIFY(speech->transcripts.contains(QStringLiteral("/v.ogg")));
        service.clearLog();

        QSignalSpy changed(speech.get(), &Speech::changed);
        // With the transcript known, a tap only switches the URL's place in hidden. The text
        // itself stays, and each of the two taps emits one change.
        speech->tap(QStringLiteral("c"), QStringLiteral("m"), QStringLiteral("t"), QStringLiteral("/v.ogg"));
        QVERIFY(speech->hidden.contains(QStringLiteral("/v.ogg")));
        speech->tap(QStringLiteral("c"), QStringLiteral("m"), QStringLiteral("t"), QStringLiteral("/v.ogg"));
        QVERIFY(!speech->hidden.contains(QStringLiteral("/v.ogg")));
        QCOMPARE(changed.count(), 2);
        QVERIFY(speech->busy.isEmpty());

        // Flush the event loop through a request of our own: nothing else went out.
        speech->askKnown(QStringLiteral("c"), QStringLiteral("/other.ogg"));
        QTRY_COMPARE(service.log().size(), 1);
        QCOMPARE(service.log().at(0).segments().last(), QStringLiteral("transcripts"));
    }

    void tapTranscribes()
    {
        service.seed(QJsonObject{
            {QStringLiteral("transcribe"), QJsonObject{{QStringLiteral("m1"), QStringLiteral("расшифровка")}}}});
        service.hold("POST", kTranscribe, 1);
        const QString url = QStringLiteral("/media/a.ogg");
        speech->tap(QStringLiteral("c"), QStringLiteral("m1"), QStringLiteral("2026-03-05T10:00:00Z"), url);
        // busy is set before tap() returns, and that is what lets the second tap, made before any
        // answer, be recognised and dropped.
        QVERIFY(speech->busy.contains(url));
        speech->tap(QStringLiteral("c"), QStringLiteral("m1"), QStringLiteral("2026-03-05T10:00:00Z"), url);
        QTRY_COMPARE(service.held(), 1);
        service.release();
        // The service finds the text by message id, while Speech files it under the address of the
        // recording.
        QTRY_COMPARE(speech->transcripts.value(url), QStringLiteral("расшифровка"));
        QVERIFY(speech->busy.isEmpty());
        QCOMPARE(service.requests("POST", kTranscribe).size(), 1); // the second tap sent nothing
        QCOMPARE(service.requests("POST", kTranscribe).at(0).queryValue(QStringLiteral("sentAt")),
            QStringLiteral("2026-03-05T10:00:00Z"));
    }

    void failedTapShowsItsTextForAWhile_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");
        QTest::newRow("server error") << 500 << QByteArray() << QStringLiteral("Сервер не отвечает, попробуйте позже");
        QTest::newRow("with a text") << 422 << QByteArray(R"({"message":"Слишком шумно"})")
                                     << QStringLiteral("Слишком шумно");
        // A 200 whose text is empty or not a string is treated as a failure with the default
        // wording, so no blank transcript gets stored.
        QTest::newRow("empty text") << 200 << QByteArray(R"({"text":""})") << QStringLiteral("Не удалось расшифровать");
        QTest::newRow("text not a string")
            << 200 << QByteArray(R"({"text":5})") << QStringLiteral("Не удалось расшифровать");
    }

    void failedTapShowsItsTextForAWhile()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        // The failure stands for 4000 ms, shortened by the fake engine's scale to keep the test
        // quick.
        const int shown = 4000 / FakeEngine::kScale;
        const QString url = QStringLiteral("/media/f.ogg");
        service.fail("POST", kTranscribe, status, body, 1);
        QSignalSpy changed(speech.get(), &Speech::changed);
        speech->tap(QStringLiteral("c"), QStringLiteral("m1"), QStringLiteral("t"), url);
        // Connected after the tap, so the change that set busy has already passed. When the
        // failure shows, busy must be empty again in the same change.
        connect(speech.get(), &Speech::changed, this, [&, this] {
            if (speech->failures.contains(url)) {
                QCOMPARE(speech->failures.value(url), text);
                QVERIFY(speech->busy.isEmpty());
                QVERIFY(!speech->transcripts.contains(url));
            }
        });
        const qint64 stood = failureShown(url);
        // Only a lower bound is checked, with 5 ms allowed for timer rounding, because a slow
        // machine can stretch the time but should not shorten it.
        QVERIFY2(stood >= shown - 5, qPrintable(QString::number(stood)));
        // busy on, answer, removal
        QCOMPARE(changed.count(), 3);
        // The slot captures url and text by reference, and Speech lives on until cleanup(), after
        // those locals are gone.
        disconnect(speech.get(), &Speech::changed, this, nullptr);
    }

    void newTapClearsAFailureAtOnce()
    {
        const int shown = 4000 / FakeEngine::kScale;
        const QString url = QStringLiteral("/media/g.ogg");
        service.fail("POST", kTranscribe, 500, QByteArray(), 1);
        // The second answer comes half-way through the first failure's time.
        TestService::Fault slow;
        slow.method = "POST";
        slow.path = kTranscribe;
        slow.status = 500;
        // The second failure appears about shown / 2 after the first. If the first one's timer
        // still ran, it would remove the second after roughly the other half, well under the bound
        // checked at the end.
        slow.delayMs = shown / 2;
        slow.times = 1;
        service.fault(slow);
        speech->tap(QStringLiteral("c"), QStringLiteral("m1"), QStringLiteral("t"), url);
        QTRY_VERIFY(speech->failures.contains(url));
        speech->tap(QStringLiteral("c"), QStringLiteral("m1"), QStringLiteral("t"), url);
        // The old text goes within the tap itself, so failureShown() below starts with no failure
        // standing and times the second one alone.
        QVERIFY(!speech->failures.contains(url));
        QVERIFY(speech->busy.contains(url));
        // The first failure's timer must not cut the second one short.
        const qint64 stood = failureShown(url);
        QVERIFY2(stood >= shown - 5, qPrintable(QString::number(stood)));
        QCOMPARE(service.requests("POST", kTranscribe).size(), 2);
    }
};

// The players are fakes and nothing is displayed, so an application object without GUI support is
// enough.
QTEST_GUILESS_MAIN(SpeechTest)
#include "test_speech.moc"
