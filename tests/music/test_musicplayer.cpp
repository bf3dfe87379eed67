// The queue player on the scripted media engine, with the test service
// counting plays: stepping, ends, modes, the stall watchdog, the exclusion
// with the inline player and track references that must not be opened.

#include <QtTest>

#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

#include "core/Api.h"
#include "media/MediaEngine.h"
#include "media/Player.h"
#include "music/Music.h"
#include "service/TestService.h"
#include "support/ScriptedEngine.h"
#include "support/ServiceLogin.h"

using music::Song;

namespace {

// In milliseconds; it comes back in the table below as "stopped@60000", the position where a song
// has ended.
constexpr qint64 kLength = 60000;

// The address is built from the id, which lets openedSince() turn an opened source back into its
// song. A duration of 0 means that the song itself tells no length.
Song song(const QString &id, int durationMs = 0)
{
    Song s;
    s.id = id;
    s.audioUrl = "/media/" + id + ".m4a";
    s.durationMs = durationMs;
    return s;
}

QList<Song> songs(int n)
{
    QList<Song> out;
    for (int i = 0; i < n; ++i)
        out.append(song(QStringLiteral("t%1").arg(i)));
    return out;
}

// Puts state and position into one string such as "paused@2500", so a table row can give both and
// a failure shows both.
QString stateText(const ScriptedPlayer *p)
{
    switch (p->playbackState()) {
    case MediaPlayback::PlayingState:
        return QStringLiteral("playing@%1").arg(p->position());
    case MediaPlayback::PausedState:
        return QStringLiteral("paused@%1").arg(p->position());
    default:
        return QStringLiteral("stopped@%1").arg(p->position());
    }
}

} // namespace

// Each case calls fresh() for a new pair of players, drives the music player through its own
// methods and the media through the scripted engine, and then looks at the queue index, the
// media's state, the changed() signals and the play posts the service logged. No real sound or
// timing of a song is involved: load(), advance() and end() stand for what the media would report.
class MusicPlayerTest : public QObject {
    Q_OBJECT

    TestService service;
    // Shared by all cases, so its list of players keeps growing; fresh() finds its own at the end
    // of it.
    ScriptedEngine engine;
    // A fresh pair for each case: the inline player and the music player on it.
    std::unique_ptr<Player> attachments;
    // Declared after the inline player and so destroyed before it, because it works on a plain
    // pointer to that one.
    std::unique_ptr<music::Player> player;
    // Borrowed pointers into the engine's list, set anew by each fresh().
    ScriptedPlayer *media = nullptr;       // the music player's
    ScriptedPlayer *inlineMedia = nullptr; // the inline player's

    void fresh()
    {
        // The music player goes first, since it was built with a pointer to the inline one.
        player.reset();
        attachments.reset();
        attachments = std::make_unique<Player>(&engine);
        // Has to be read before the music player is built: that adds its own media to the list,
        // and last() would then give the wrong one.
        inlineMedia = engine.players.last();
        player = std::make_unique<music::Player>(&engine, attachments.get());
        media = engine.players.last();
        QVERIFY(engine.sounds.last());
    }

    // Finds the player's timer by type, so it relies on the watchdog being the timer that
    // findChild() meets first.
    QTimer *watchdog() const { return player->findChild<QTimer *>(); }

    // Play posts per track id since the log was last cleared.
    int posts(const QString &pattern = QStringLiteral("/api/music/tracks/{id}/play"))
    {
        // Posts still on their way have to reach the log before they are counted, above all where
        // a case expects none.
        ServiceLogin::settle();
        return int(service.requests("POST", pattern).size());
    }

    // The ids of the sources opened from the given entry on.
    QString openedSince(qsizetype from) const
    {
        QStringList ids;
        // A file name like "t1.m4a" is cut at its first dot, giving "t1". The ids in these tests
        // therefore must not contain a dot.
        for (qsizetype i = from; i < media->opened.size(); ++i)
            ids.append(media->opened.at(i).fileName().section('.', 0, 0));
        return ids.join(' ');
    }

    // Runs one step of a scripted sequence.
    void step(const QString &action)
    {
        // "play:" is five characters, so the rest is the index: "play:-1" plays three songs at -1.
        // After the action, a song that is playing without a known length gets kLength. A paused
        // or rewound song has its length already and is left alone.
        if (action == "prev")
            player->prev();
        else if (action == "next")
            player->next();
        else if (action == "toggle")
            player->toggle();
        else if (action == "stop")
            player->stop();
        else if (action == "end")
            media->end();
        else if (action.startsWith("play:"))
            player->play(songs(3), action.mid(5).toInt());
        else
            QFAIL(qPrintable("unknown step " + action));
        // The media of a newly started song tells its length.
        if (media->playbackState() == MediaPlayback::PlayingState && media->duration() == 0)
            media->load(kLength);
    }

private slots:
    void initTestCase() { QVERIFY(ServiceLogin::startSignedIn(service, QStringLiteral("u-me"))); }

    // The players go first, then the posts they still had under way are awaited, and only then is
    // the log cleared; otherwise a late post would count in the next case.
    void cleanup()
    {
        player.reset();
        attachments.reset();
        ServiceLogin::settle();
        service.clearLog();
    }

    void steps_data()
    {
        // Songs t0, t1, ... queued; start -1: nothing played before. The
        // outcome: the index after each action, the sources opened meanwhile,
        // the media's state at the end, changed() and play posts counted.
        struct Case {
            const char *name;
            int size;
            int start;
            bool shuffle;
            // 0 is off, 1 repeats the whole queue, 2 repeats one song.
            int repeat;
            // Where the starting song stands, in milliseconds, before the first action.
            qint64 position;
            // Separated by spaces; indexes holds one number for each of them, in the same order.
            const char *actions;
            const char *indexes;
            // Empty where the song is only rewound or replayed: the source that is already open is
            // used again.
            const char *opened;
            const char *state;
            int changed;
            int posts;
        };
        // Stepping back needs a position of at most 3000 ms; from 3001 prev only rewinds. Moving
        // from one playing song to another gives three changed() signals and one post, so six
        // shuffled steps give 18 and 6. Replaying under repeat one posts nothing, while next with
        // repeat all on a single song restarts it and does post. stop leaves the index at -1, but
        // play with an index outside the queue keeps the index it was given, as the rows for -1
        // and 3 show, and no later action starts anything.
        const Case cases[] = {
            {"prev at 3000 ms steps back", 3, 1, false, 0, 3000, "prev", "0", "t0", "playing@0", 3, 1},
            {"prev at 3001 ms rewinds", 3, 1, false, 0, 3001, "prev", "1", "", "playing@0", 0, 0},
            {"prev on the first song rewinds", 3, 0, false, 0, 500, "prev", "0", "", "playing@0", 0, 0},
            {"prev rewinds a paused song, still paused", 3, 1, false, 0, 9000, "toggle prev", "1 1", "", "paused@0", 1,
                0},
            {"next steps on", 3, 0, false, 0, 100, "next next", "1 2", "t1 t2", "playing@0", 6, 2},
            {"next on the last, repeat off", 3, 2, false, 0, 100, "next", "2", "", "playing@100", 0, 0},
            {"next on the last, repeat all", 3, 2, false, 1, 100, "next", "0", "t0", "playing@0", 3, 1},
            {"next on the last, repeat one", 3, 2, false, 2, 100, "next", "2", "", "playing@100", 0, 0},
            {"next moves on under repeat one", 3, 0, false, 2, 100, "next", "1", "t1", "playing@0", 3, 1},
            {"shuffle with two songs takes the other", 2, 0, true, 0, 100, "next next next next next next",
                "1 0 1 0 1 0", "t1 t0 t1 t0 t1 t0", "playing@0", 18, 6},
            {"shuffle with one song, repeat off", 1, 0, true, 0, 100, "next", "0", "", "playing@100", 0, 0},
            {"shuffle with one song, repeat all restarts it", 1, 0, true, 1, 100, "next", "0", "", "playing@0", 1, 1},
            {"shuffle with one song runs out at its end", 1, 0, true, 0, 100, "end", "0", "", "stopped@60000", 2, 0},
            {"end starts the next", 3, 0, false, 0, 100, "end", "1", "t1", "playing@0", 3, 1},
            {"end of the last with repeat all wraps", 3, 2, false, 1, 100, "end", "0", "t0", "playing@0", 3, 1},
            {"repeat one replays without a play post", 3, 1, false, 2, 100, "end", "1", "", "playing@0", 2, 0},
            {"the queue runs out", 3, 2, false, 0, 100, "end", "2", "", "stopped@60000", 2, 0},
            {"toggle after the queue ran out replays the last from 0", 3, 2, false, 0, 100, "end toggle", "2 2", "",
                "playing@0", 3, 0},
            {"toggle pauses and resumes", 3, 1, false, 0, 700, "toggle toggle", "1 1", "", "playing@700", 2, 0},
            {"toggle after stop does nothing", 3, 1, false, 0, 700, "stop toggle", "-1 -1", "", "stopped@0", 2, 0},
            {"stop empties", 3, 1, false, 0, 700, "stop next prev", "-1 -1 -1", "", "stopped@0", 2, 0},
            {"play at -1 starts nothing", 0, -1, false, 0, 0, "play:-1 next prev toggle", "-1 -1 -1 -1", "",
                "stopped@0", 0, 0},
            {"play past the end starts nothing", 0, -1, false, 0, 0, "play:3 next prev toggle", "3 3 3 3", "",
                "stopped@0", 0, 0},
            {"play at an index", 0, -1, false, 0, 0, "play:2", "2", "t2", "playing@0", 2, 1},
        };
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("start");
        QTest::addColumn<bool>("shuffle");
        QTest::addColumn<int>("repeat");
        QTest::addColumn<qint64>("position");
        QTest::addColumn<QString>("actions");
        QTest::addColumn<QString>("indexes");
        QTest::addColumn<QString>("opened");
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("changed");
        QTest::addColumn<int>("posts");
        // The struct keeps each row short and named; here it is spread over the columns, in the
        // order they were added.
        for (const Case &c : cases) {
            QTest::newRow(c.name) << c.size << c.start << c.shuffle << c.repeat << c.position << QString(c.actions)
                                  << QString(c.indexes) << QString(c.opened) << QString(c.state) << c.changed
                                  << c.posts;
        }
    }

    void steps()
    {
        QFETCH(int, size);
        QFETCH(int, start);
        QFETCH(bool, shuffle);
        QFETCH(int, repeat);
        QFETCH(qint64, position);
        QFETCH(QString, actions);
        QFETCH(QString, indexes);
        QFETCH(QString, opened);
        QFETCH(QString, state);
        QFETCH(int, changed);
        QFETCH(int, posts);

        fresh();
        // Brings the player to the row's starting point. The post of that first song is checked
        // and then cleared, so the row's count covers its actions alone.
        if (start >= 0) {
            player->play(songs(size), start);
            media->load(kLength);
            media->advance(position);
            QCOMPARE(this->posts(), 1);
            service.clearLog();
        }
        // Set after the start, so the modes can affect only the actions.
        player->shuffle = shuffle;
        player->repeat = repeat;
        // This and the spy below are taken after the start as well, which keeps the first song's
        // source and its signals out of the expected values.
        const qsizetype openedBefore = media->opened.size();
        QSignalSpy changes(player.get(), &music::Player::changed);
        QStringList seen;
        for (const QString &action : actions.split(' ')) {
            step(action);
            seen.append(QString::number(player->index));
        }
        // The index is noted after every action and not just at the end, so a wrong step that a
        // later one makes good is still found.
        QCOMPARE(seen.join(' '), indexes);
        QCOMPARE(openedSince(openedBefore), opened);
        QCOMPARE(stateText(media), state);
        QCOMPARE(changes.size(), changed);
        QCOMPARE(this->posts(), posts);
        // The player's own view must agree with the media's state.
        QCOMPARE(player->playing(), state.startsWith("playing"));
    }

    void shuffleNeverRunsOut()
    {
        fresh();
        player->shuffle = true;
        // Starts on the last song with repeat off, where playing in order would run out at the
        // first end.
        player->play(songs(4), 3);
        media->load(kLength);
        QSet<int> visited{player->index};
        for (int i = 0; i < 80; ++i) {
            const int before = player->index;
            media->end();
            QVERIFY(player->playing());
            // Shuffle must not pick the song that has just ended.
            QVERIFY(player->index != before);
            QVERIFY(player->index >= 0 && player->index < 4);
            visited.insert(player->index);
            // The new source needs its length before it can be brought to its end in the next
            // round.
            media->load(kLength);
        }
        // Eighty picks are plenty for each of the four songs to have its turn.
        QCOMPARE(visited.size(), 4);
        // One post for the first song and one for each of the 80 that followed.
        QCOMPARE(posts(), 81);
    }

    void updateSongTouchesEveryCopy()
    {
        fresh();
        // The same id stands at 0 and 2, with different titles, while the song between them is
        // playing.
        QList<Song> list{song("a"), song("b"), song("a")};
        list[0].title = QStringLiteral("первая");
        list[2].title = QStringLiteral("та же");
        player->play(list, 1);
        QSignalSpy changes(player.get(), &music::Player::changed);
        Song liked = song("a");
        liked.liked = true;
        liked.likes = 9;
        // A title that must not be taken over: the update carries the like and its count, and each
        // copy in the queue keeps its own title.
        liked.title = QStringLiteral("другое");
        player->updateSong(liked);
        // One signal for the whole update, not one for each copy.
        QCOMPARE(changes.size(), 1);
        for (int i : {0, 2}) {
            QVERIFY(player->queue.at(i).liked);
            QCOMPARE(player->queue.at(i).likes, 9);
        }
        QCOMPARE(player->queue.at(0).title, QStringLiteral("первая"));
        QCOMPARE(player->queue.at(2).title, QStringLiteral("та же"));
        QVERIFY(!player->queue.at(1).liked);
        QCOMPARE(player->index, 1);

        // An id that is not in the queue still gives a signal, so listeners showing that song
        // elsewhere hear of the change.
        player->updateSong(song("none"));
        QCOMPARE(changes.size(), 2);
    }

    void durationAndSeek()
    {
        fresh();
        QCOMPARE(player->duration(), 0);
        player->play({song("a", 183000)}, 0);
        // Until the media knows its length, the one given with the song is used; the media's own,
        // 182500, then replaces it.
        QCOMPARE(player->duration(), 183000);
        QSignalSpy progress(player.get(), &music::Player::progress);
        media->load(182500);
        QCOMPARE(player->duration(), 182500);
        QCOMPARE(progress.size(), 1);
        player->seek(4000);
        QCOMPARE(player->position(), 4000);
        // A position below 0 is raised to 0. With the load and the two seeks, progress() has been
        // sent three times.
        player->seek(-20);
        QCOMPARE(player->position(), 0);
        QCOMPARE(progress.size(), 3);
        player->stop();
        QCOMPARE(player->duration(), 182500); // the media keeps its last source
    }

    void cycleRepeat()
    {
        fresh();
        QSignalSpy changes(player.get(), &music::Player::changed);
        QList<int> modes;
        for (int i = 0; i < 4; ++i) {
            player->cycleRepeat();
            modes.append(player->repeat);
        }
        // Starts from 0 and goes through a full round: all, one, off, and all again.
        QCOMPARE(modes, QList<int>({1, 2, 0, 1}));
        QCOMPARE(changes.size(), 4);
    }

    // A start that stays at 0 is nudged three times a watchdog period apart,
    // then left alone.
    void watchdogNudges()
    {
        fresh();
        // The period passes through the engine's interval(), so the test compares with that result
        // and not with 1500 itself.
        QCOMPARE(watchdog()->interval(), engine.interval(1500));
        QList<qint64> nudges;
        // The connection ends with this object. The lambda refers to local variables, and the
        // media outlives the function until cleanup().
        QObject scope;
        // A stuck pipeline: a seek is taken but playback stays at 0.
        connect(media, &MediaEnginePlayer::positionChanged, &scope, [&](qint64 ms) {
            // Setting the position back to 0 comes through this same signal; it must not be
            // counted or answered again.
            if (ms == 0)
                return;
            nudges.append(ms);
            media->setPosition(0);
        });
        player->play(songs(1), 0);
        media->load(kLength);
        QVERIFY(watchdog()->isActive());
        QTRY_COMPARE(nudges.size(), 3);
        QTRY_VERIFY(!watchdog()->isActive());
        // Each nudge seeks 10 ms further than the one before. The player still counts as playing
        // after the third; only the watch is over.
        QCOMPARE(nudges, QList<qint64>({10, 20, 30}));
        QVERIFY(player->playing());
        // Each start watches anew.
        player->start();
        media->load(kLength);
        // Six in all: the second start has three nudges of its own, beginning again at 10.
        QTRY_COMPARE(nudges.size(), 6);
        QTRY_VERIFY(!watchdog()->isActive());
        QCOMPARE(nudges.mid(3), QList<qint64>({10, 20, 30}));
    }

    void watchdogChecks()
    {
        fresh();
        player->play(songs(1), 0); // the media is still loading
        QTimer *timer = watchdog();
        // The timer is stopped and unstick() called by hand, which gives one check at a time
        // without waiting. An active timer afterwards means that the check set up another.
        timer->stop();
        player->unstick();
        QVERIFY(timer->isActive());
        // Media that is still loading is not nudged, but the watch goes on.
        QCOMPARE(media->position(), 0);

        // Stalled media waits for data, so a seek would not help: again no nudge, and the watch
        // continues.
        emit media->mediaStatusChanged(MediaPlayback::StalledMedia);
        timer->stop();
        player->unstick();
        QVERIFY(timer->isActive());
        QCOMPARE(media->position(), 0);

        // Now the media has data and yet stands at 0, which is the stuck start the watchdog is
        // for: it is moved to 10.
        emit media->mediaStatusChanged(MediaPlayback::BufferedMedia);
        timer->stop();
        player->unstick();
        QVERIFY(timer->isActive());
        QCOMPARE(media->position(), 10);

        // Playback that moves ends the watch.
        timer->stop();
        // The position is no longer 0, so this check neither seeks nor sets the timer again.
        player->unstick();
        QVERIFY(!timer->isActive());
        QCOMPARE(media->position(), 10);
    }

    void watchdogEndsOnPause()
    {
        fresh();
        QList<qint64> moves;
        QObject scope;
        connect(media, &MediaEnginePlayer::positionChanged, &scope, [&](qint64 ms) { moves.append(ms); });
        player->play(songs(1), 0);
        media->load(kLength);
        // Paused at 0 looks like a stuck start. The timer runs on until its next check, which sees
        // the pause and ends the watch; the empty list of moves shows that it did not seek.
        player->toggle();
        QVERIFY(!player->playing());
        QVERIFY(watchdog()->isActive());
        QTRY_VERIFY(!watchdog()->isActive());
        QVERIFY(moves.isEmpty());
        QVERIFY(!player->playing());
    }

    void inlinePlayerAndMusicExclude()
    {
        fresh();
        player->play(songs(2), 0);
        media->load(kLength);
        media->advance(2500);

        // A voice message starts: the music pauses where it was.
        const QString voice = QStringLiteral("/media/voice.ogg");
        // Stands for the user tapping a voice message; the music must give way without losing its
        // song or its position.
        attachments->toggle(voice);
        QVERIFY(attachments->busy());
        QVERIFY(!player->playing());
        QCOMPARE(stateText(media), QStringLiteral("paused@2500"));
        QCOMPARE(player->index, 0);

        // Resuming the music stops the voice message, and the music goes on
        // through the inline player's later changes.
        player->toggle();
        // The voice message is given up altogether, not paused: it is no longer the inline
        // player's current one.
        QVERIFY(!attachments->busy());
        QVERIFY(!attachments->current(voice));
        QVERIFY(player->playing());
        // Changes from an inline player that is not playing must not pause the music, so one is
        // sent by hand.
        inlineMedia->advance(300);
        emit inlineMedia->playbackStateChanged(inlineMedia->playbackState());
        QVERIFY(player->playing());
        QCOMPARE(stateText(media), QStringLiteral("playing@2500"));

        // Starting a track stops the inline player too.
        attachments->toggle(voice);
        QVERIFY(!player->playing());
        // Opens the next song while the music is paused, so it is the start of a track, not a
        // resume, that stops the inline player.
        player->next();
        QVERIFY(!attachments->busy());
        QVERIFY(player->playing());
        QCOMPARE(player->index, 1);
    }

    // Track references from the service open only as URLs on the service.
    void refusesLocalFiles_data()
    {
        QTest::addColumn<QString>("audioUrl");
        QTest::addColumn<bool>("opens");
        QTest::newRow("file URL") << "file:///etc/hostname" << false;
        // "made-url" and "made-path" stand for a real file whose name is known only at run time.
        QTest::newRow("file URL of a made file") << "made-url" << false;
        // A path that begins with a slash belongs to the service, even if a file of that name
        // exists on this machine.
        QTest::newRow("local path goes to the service") << "made-path" << true;
        QTest::newRow("plain http elsewhere") << "http://music.example/t.m4a" << false;
        QTest::newRow("other scheme") << "ftp://music.example/t.m4a" << false;
        QTest::newRow("relative") << "media/t.m4a" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("https") << "https://cdn.example/t%20x.m4a" << true;
        QTest::newRow("service with a space") << "/media/my song.m4a" << true;
    }

    void refusesLocalFiles()
    {
        QFETCH(QString, audioUrl);
        QFETCH(bool, opens);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString made = dir.filePath("t.m4a");
        QFile file(made);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file does exist, so a refusal cannot come from the file being absent.
        file.write("not really audio");
        file.close();
        if (audioUrl == "made-url")
            audioUrl = QUrl::fromLocalFile(made).toString();
        else if (audioUrl == "made-path")
            audioUrl = made;

        fresh();
        // A good track plays first: the refused one must not leave it sounding.
        Song bad = song("bad");
        bad.audioUrl = audioUrl;
        player->play({song("good"), bad}, 0);
        media->load(kLength);
        QCOMPARE(posts(), 1);
        service.clearLog();
        const qsizetype before = media->opened.size();
        QSignalSpy changes(player.get(), &music::Player::changed);
        player->next();
        QCOMPARE(player->index, 1);
        QVERIFY(changes.size() >= 1);
        // Covers each source this media has opened, the good track included.
        for (const QUrl &u : media->opened)
            QVERIFY2(!u.isLocalFile(), qPrintable(u.toString()));
        if (opens) {
            QCOMPARE(media->opened.size(), before + 1);
            QVERIFY(player->playing());
            QCOMPARE(posts(), 1);
        } else {
            // A refused track opens nothing, and the good track's source is cleared too, so
            // neither song can sound.
            QCOMPARE(media->opened.size(), before);
            QVERIFY(media->source().isEmpty());
            QVERIFY(!player->playing());
            QCOMPARE(posts(), 0);
            // Toggling must not bring back the earlier track or start a watch over an empty
            // source.
            player->toggle();
            QVERIFY(!player->playing());
            QVERIFY(!watchdog()->isActive());
        }
        // Holds for the "made-path" row alone: the address is the service's origin followed by the
        // encoded path.
        if (audioUrl == made)
            QCOMPARE(media->opened.last().toString(), service.origin() + QUrl::fromLocalFile(made).path());
    }

    // Ids stay one path segment in the play post.
    void playPostEncodesTheId()
    {
        fresh();
        Song odd = song("x");
        // Changed after song() has built the address, so only the play post has to deal with the
        // odd characters.
        odd.id = QStringLiteral("a/b?c");
        player->play({odd}, 0);
        ServiceLogin::settle();
        // The scripted media fetches nothing, so the play post is the single request.
        QCOMPARE(service.log().size(), 1);
        // The slash becomes %2F and the question mark %3F. Left as they are, the first would split
        // the id into two segments and the second would begin a query.
        QCOMPARE(service.log().at(0).path, QByteArray("/api/music/tracks/a%2Fb%3Fc/play"));
    }
};

int main(int argc, char **argv)
{
    // No window is shown in these cases, so an application without a GUI is enough.
    QCoreApplication app(argc, argv);
    MusicPlayerTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_musicplayer.moc"
