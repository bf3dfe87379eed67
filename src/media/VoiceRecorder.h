#pragma once
// Records one voice message at a time from the default microphone into a
// temporary file and hands the file over when the user finishes; recordings
// of 799 ms or less are thrown away. The composer shows elapsed() on tick()
// and the text of failed().

#include "media/MediaTypes.h"
#include <QObject>
#include <QString>

#include <functional>

class MediaEngine;
class MediaEngineRecorder;

class VoiceRecorder : public QObject {
    Q_OBJECT
public:
    // Tests make their own on a scripted engine; the program uses get().
    explicit VoiceRecorder(MediaEngine *engine = nullptr, QObject *parent = nullptr);
    ~VoiceRecorder() override;

    static VoiceRecorder *get();

    // True when recording, also when a recording was already under way.
    bool start();
    // A recording runs (from a successful start until finish or cancel).
    bool isRecording() const { return recording; }
    void pause();
    void resume();
    bool paused() const;
    // Recorded time in ms, pauses excluded.
    qint64 elapsed() const;
    // Stops and throws the recording away.
    void cancel();
    // Stops the recording; once the file is complete the callback gets its
    // path (the file is then the caller's), or an empty string when there is
    // nothing worth sending.
    void finish(std::function<void(QString)> callback);

signals:
    void tick();
    void failed(QString why);

private:
    void ensureRecorder();
    void stateChanged(MediaRecording::RecorderState state);
    void error(const QString &text);
    void discard(const QString &file);

    MediaEngine *m_engine = nullptr;
    MediaEngineRecorder *recorder = nullptr; // made by the first start()
    // The file of the recording under way; cleared once handed over or removed.
    QString path;
    bool recording = false;
    bool keep = false;
    // Start of the running stretch on the engine's clock; -1 while paused.
    qint64 clock = -1;
    qint64 banked = 0;
    std::function<void(QString)> pending;
};
