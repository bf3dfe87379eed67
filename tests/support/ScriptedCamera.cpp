/*
 * Moves between stopped and recording on the test's orders, creating the output file in record()
 * and filling it in finish(). m_stopping marks the time between stop() and finish(), in which
 * further stops, new recordings and advance() are ignored.
 */
#include "ScriptedCamera.h"

#include "ScriptedFile.h"

#include <QTimer>

void ScriptedCamera::record(const QUrl &output)
{
    if (!present || m_state != MediaRecording::StoppedState || m_stopping)
        return;
    ++recordCalls;
    m_on = true;
    m_actual = output;
    m_duration = 0;
    scriptedfile::begin(m_actual);
    setState(MediaRecording::RecordingState);
}

void ScriptedCamera::stop()
{
    if (m_state == MediaRecording::StoppedState || m_stopping)
        return;
    ++stopCalls;
    m_stopping = true;
    if (!holdStop)
        QTimer::singleShot(0, this, &ScriptedCamera::finish);
}

void ScriptedCamera::finish()
{
    // A timer queued by stop() may fire after halt() has already ended the recording.
    if (m_state == MediaRecording::StoppedState)
        return;
    m_stopping = false;
    scriptedfile::end(m_actual, content);
    // The file is written before the state changes, so a listener that reacts to the stop finds
    // its content.
    setState(MediaRecording::StoppedState);
}

void ScriptedCamera::halt() { finish(); }

void ScriptedCamera::push(const QImage &frame)
{
    if (m_on && !frame.isNull())
        emit frameArrived(frame);
}

void ScriptedCamera::advance(qint64 ms)
{
    if (m_state != MediaRecording::RecordingState || m_stopping)
        return;
    m_duration += ms;
    emit durationChanged(m_duration);
}

void ScriptedCamera::failCamera(const QString &text) { emit cameraFailed(text); }

void ScriptedCamera::failRecorder(const QString &text)
{
    // The error is signalled while the state is still recording; the content is not written.
    emit recorderFailed(text);
    m_stopping = false;
    setState(MediaRecording::StoppedState);
}

void ScriptedCamera::setState(MediaRecording::RecorderState state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit recorderStateChanged(state);
}
