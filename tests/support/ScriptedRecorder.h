#pragma once
// A recorder the test drives by hand. Like the real one it writes the file
// it was given and reports the stopped state only from the event loop.

#include "media/MediaEngineRecorder.h"

#include <QByteArray>

class ScriptedRecorder : public MediaEngineRecorder {
    Q_OBJECT
public:
    using MediaEngineRecorder::MediaEngineRecorder;

    void setOutputLocation(const QUrl &location) override { m_output = location; }
    QUrl actualLocation() const override { return m_actual; }
    void record() override;
    void pause() override;
    void stop() override;
    MediaRecording::RecorderState recorderState() const override { return m_state; }
    MediaRecording::Error error() const override { return m_error; }
    qint64 duration() const override { return m_duration; }

    // Recorded time grows while recording.
    void advance(qint64 ms);
    // An error in the middle of a recording.
    void breakDown(const QString &text);

    // The next record() fails at once with this text, when not empty.
    QString failNext;
    // What the finished file holds.
    QByteArray content = QByteArrayLiteral("....ftypM4A scripted audio");
    int recordCalls = 0;

private:
    void setState(MediaRecording::RecorderState state);

    QUrl m_output;
    QUrl m_actual;
    MediaRecording::RecorderState m_state = MediaRecording::StoppedState;
    MediaRecording::Error m_error = MediaRecording::NoError;
    qint64 m_duration = 0;
    bool m_stopping = false;
};
