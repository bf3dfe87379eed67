#include "ScriptedRecorder.h"

#include "ScriptedFile.h"

#include <QTimer>

#include <utility>

void ScriptedRecorder::record()
{
    if (m_state == QMediaRecorder::PausedState) {
        setState(QMediaRecorder::RecordingState);
        return;
    }
    if (m_state != QMediaRecorder::StoppedState || m_stopping)
        return;
    ++recordCalls;
    m_error = QMediaRecorder::NoError;
    if (!failNext.isEmpty()) {
        m_error = QMediaRecorder::ResourceError;
        emit errorOccurred(m_error, std::exchange(failNext, QString()));
        return;
    }
    m_actual = m_output;
    m_duration = 0;
    scriptedfile::begin(m_actual);
    setState(QMediaRecorder::RecordingState);
}

void ScriptedRecorder::pause()
{
    if (m_state == QMediaRecorder::RecordingState)
        setState(QMediaRecorder::PausedState);
}

void ScriptedRecorder::stop()
{
    if (m_state == QMediaRecorder::StoppedState || m_stopping)
        return;
    m_stopping = true;
    QTimer::singleShot(0, this, [this] {
        m_stopping = false;
        scriptedfile::end(m_actual, content);
        setState(QMediaRecorder::StoppedState);
    });
}

void ScriptedRecorder::advance(qint64 ms)
{
    if (m_state != QMediaRecorder::RecordingState)
        return;
    m_duration += ms;
    emit durationChanged(m_duration);
}

void ScriptedRecorder::breakDown(const QString &text)
{
    m_error = QMediaRecorder::ResourceError;
    emit errorOccurred(m_error, text);
    setState(QMediaRecorder::StoppedState); // the broken pipeline is torn down
}

void ScriptedRecorder::setState(QMediaRecorder::RecorderState state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit recorderStateChanged(state);
}
