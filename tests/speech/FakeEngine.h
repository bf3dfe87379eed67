/*
 * Keeps playback entirely in memory: a player's commands store a value and emit the matching
 * signal at once. Nothing advances by itself, so a test picks a player from the engine's list,
 * then calls load() to announce a duration and finish() to announce the end.
 */
#pragma once
// A media engine for the speech tests: its players only record what they
// are told and change state when the test says so; its timers run a tenth
// of their real length.

#include "media/MediaEngine.h"
#include "media/MediaEnginePlayer.h"

#include <QDateTime>
#include <QList>
#include <QPointer>

class FakePlayer : public MediaEnginePlayer {
    Q_OBJECT
public:
    using MediaEnginePlayer::MediaEnginePlayer;

    void setSource(const QUrl &s) override
    {
        src = s;
        // An empty URL clears the source but stays out of the history of opened media.
        if (!s.isEmpty())
            opened.append(s);
    }
    QUrl source() const override { return src; }
    void play() override { setState(MediaPlayback::PlayingState); }
    void pause() override { setState(MediaPlayback::PausedState); }
    void stop() override { setState(MediaPlayback::StoppedState); }
    void setPosition(qint64 ms) override
    {
        pos = ms;
        emit positionChanged(ms);
    }
    qint64 position() const override { return pos; }
    qint64 duration() const override { return length; }
    MediaPlayback::PlaybackState playbackState() const override { return state; }

    void load(qint64 ms)
    {
        length = ms;
        emit durationChanged(ms);
    }
    // Reports the end only; playbackState() keeps its value until stop() or pause().
    void finish() { emit mediaStatusChanged(MediaPlayback::EndOfMedia); }

    QList<QUrl> opened;

private:
    void setState(MediaPlayback::PlaybackState s)
    {
        if (s == state)
            return;
        state = s;
        emit playbackStateChanged(s);
    }

    QUrl src;
    qint64 pos = 0;
    qint64 length = 0;
    MediaPlayback::PlaybackState state = MediaPlayback::StoppedState;
};

class FakeEngine : public MediaEngine {
public:
    MediaEnginePlayer *createPlayer(bool, QObject *parent) override
    {
        auto *p = new FakePlayer(parent);
        players.append(p);
        return p;
    }
    MediaEngineRecorder *createRecorder(QObject *) override { return nullptr; }
    qint64 now() const override { return QDateTime::currentMSecsSinceEpoch(); }
    // Integer division: 250 ms becomes 25, and anything below 10 becomes 0.
    int interval(int ms) const override { return ms / kScale; }

    static constexpr int kScale = 10;
    // In creation order; an entry turns null when its player is deleted, so indexes stay valid.
    QList<QPointer<FakePlayer>> players;
};
