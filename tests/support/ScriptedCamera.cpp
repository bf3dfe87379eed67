#include "ScriptedCamera.h"

#include <QFile>
#include <QTimer>

void ScriptedCamera::record(const QUrl &output)
{
    if (!present || m_state != QMediaRecorder::StoppedState || m_stopping)
        return;
    ++recordCalls;
    m_on = true;
    m_actual = output;
    m_duration = 0;
    QFile file(m_actual.toLocalFile());
    file.open(QIODevice::WriteOnly | QIODevice::Truncate); // the muxer opens the file it was given
    setState(QMediaRecorder::RecordingState);
}

void ScriptedCamera::stop()
{
    if (m_state == QMediaRecorder::StoppedState || m_stopping)
        return;
    ++stopCalls;
    m_stopping = true;
    if (!holdStop)
        QTimer::singleShot(0, this, &ScriptedCamera::finish);
}

void ScriptedCamera::finish()
{
    if (m_state == QMediaRecorder::StoppedState)
        return;
    m_stopping = false;
    QFile file(m_actual.toLocalFile());
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content);
    file.close();
    setState(QMediaRecorder::StoppedState);
}

void ScriptedCamera::halt() { finish(); }

void ScriptedCamera::push(const QImage &frame)
{
    if (m_on && !frame.isNull())
        emit frameArrived(frame);
}

void ScriptedCamera::advance(qint64 ms)
{
    if (m_state != QMediaRecorder::RecordingState || m_stopping)
        return;
    m_duration += ms;
    emit durationChanged(m_duration);
}

void ScriptedCamera::failCamera(const QString &text) { emit cameraFailed(text); }

void ScriptedCamera::failRecorder(const QString &text)
{
    emit recorderFailed(text);
    m_stopping = false;
    setState(QMediaRecorder::StoppedState);
}

void ScriptedCamera::setState(QMediaRecorder::RecorderState state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit recorderStateChanged(state);
}
