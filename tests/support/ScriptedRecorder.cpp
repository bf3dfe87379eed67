/*
 * Acts out a recording on command: record() starts the file, advance() grows the duration, and
 * stop() ends the file with the scripted content one event-loop turn later. State changes go
 * through setState(), which signals nothing when the state stays the same.
 */
#include "ScriptedRecorder.h"

#include "ScriptedFile.h"

#include <QTimer>

#include <utility>

void ScriptedRecorder::record()
{
    if (m_state == MediaRecording::PausedState) {
        setState(MediaRecording::RecordingState);
        return;
    }
    // A breakDown() after stop() leaves the state stopped while the queued lambda still waits;
    // m_stopping keeps a new recording from starting until it has run.
    if (m_state != MediaRecording::StoppedState || m_stopping)
        return;
    ++recordCalls;
    m_error = MediaRecording::NoError;
    if (!failNext.isEmpty()) {
        m_error = MediaRecording::ResourceError;
        // The exchange empties failNext before the signal goes out, so one text fails one call.
        emit errorOccurred(m_error, std::exchange(failNext, QString()));
        return;
    }
    m_actual = m_output;
    m_duration = 0;
    scriptedfile::begin(m_actual);
    setState(MediaRecording::RecordingState);
}

void ScriptedRecorder::pause()
{
    if (m_state == MediaRecording::RecordingState)
        setState(MediaRecording::PausedState);
}

void ScriptedRecorder::stop()
{
    if (m_state == MediaRecording::StoppedState || m_stopping)
        return;
    m_stopping = true;
    QTimer::singleShot(0, this, [this] {
        m_stopping = false;
        scriptedfile::end(m_actual, content);
        setState(MediaRecording::StoppedState);
    });
}

void ScriptedRecorder::advance(qint64 ms)
{
    if (m_state != MediaRecording::RecordingState)
        return;
    m_duration += ms;
    emit durationChanged(m_duration);
}

void ScriptedRecorder::breakDown(const QString &text)
{
    m_error = MediaRecording::ResourceError;
    emit errorOccurred(m_error, text);
    setState(MediaRecording::StoppedState); // the broken pipeline is torn down
}

void ScriptedRecorder::setState(MediaRecording::RecorderState state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit recorderStateChanged(state);
}
