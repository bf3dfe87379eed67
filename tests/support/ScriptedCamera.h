#pragma once
// A camera the test drives by hand: it says whether it exists, shows the
// frames it is given, records for as long as the test says and writes the
// file when the recording stops, from the event loop like the real one.

#include "media/MediaEngineCamera.h"

#include <QByteArray>

class ScriptedCamera : public MediaEngineCamera {
    Q_OBJECT
public:
    using MediaEngineCamera::MediaEngineCamera;

    bool available() const override { return present; }
    void record(const QUrl &output) override;
    void stop() override;
    void release() override { m_on = false; }
    MediaRecording::RecorderState recorderState() const override { return m_state; }
    QUrl actualLocation() const override { return m_actual; }
    qint64 duration() const override { return m_duration; }

    // Whether the camera is switched on and shows frames.
    bool on() const { return m_on; }
    // Shows a frame while the camera is on.
    void push(const QImage &frame);
    // Recorded time grows while recording.
    void advance(qint64 ms);
    // Finishes a stop held by holdStop: the file is written, the state stopped.
    void finish();
    // The recording ends by itself (a full disk, the device unplugged),
    // without stop() having been asked.
    void halt();
    // The device fails; the recording goes on until told otherwise.
    void failCamera(const QString &text);
    // The encoder fails and its pipeline is torn down.
    void failRecorder(const QString &text);

    bool present = true;
    // While set, stop() waits for finish().
    bool holdStop = false;
    // What the finished file holds; empty makes a file of size 0.
    QByteArray content = QByteArrayLiteral("....ftypisom scripted round video");
    int recordCalls = 0;
    int stopCalls = 0;

private:
    void setState(MediaRecording::RecorderState state);

    QUrl m_actual;
    MediaRecording::RecorderState m_state = MediaRecording::StoppedState;
    qint64 m_duration = 0;
    bool m_on = false;
    bool m_stopping = false;
};
