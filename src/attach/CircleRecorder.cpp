/*
 * Records a clip from the camera into a private folder and ends by announcing its path, announcing
 * a failure or discarding it. The constructor calls start(), which connects the camera's signals,
 * makes the folder and begins recording. stop() notes whether to keep the clip and asks a running
 * recorder to end; its stopped state then leads to stopped(), which checks the file. stopped() and
 * fail() both pass through wrapUp(), and m_stopping and m_done keep a later stop() or failure from
 * starting the ending again.
 */
#include "attach/CircleRecorder.h"

#include "attach/VideoViewer.h"
#include "attach/ViewerChrome.h"
#include "media/MediaEngine.h"
#include "media/MediaEngineCamera.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>

namespace {

constexpr qint64 kShortestKeptMs = 999; // a clip must be longer than this to be kept
constexpr int kFullSide = 360;
constexpr int kSmallWindow = 519; // from this smaller side down the circle shrinks
constexpr int kMargin = 160;

} // namespace

CircleRecorder *CircleRecorder::open(QWidget *parent)
{
    if (!parent)
        return nullptr;
    auto *recorder = new CircleRecorder(parent->window());
    viewerchrome::present(recorder);
    return recorder;
}

CircleRecorder::CircleRecorder(QWidget *window)
    : QWidget(window)
    , m_camera(MediaEngine::get()->createCamera(this))
{
    viewerchrome::cover(this, window);
    m_cap.setSingleShot(true);
    m_cap.setInterval(MediaEngine::get()->interval(kLongestMs));
    // Reaching the time limit acts like the send button: the clip is kept.
    connect(&m_cap, &QTimer::timeout, this, [this] { stop(true); });
    // Without a usable camera start() is skipped, so m_folder stays null and the cap timer does
    // not run.
    if (!m_camera || !m_camera->available()) {
        fail(QStringLiteral("Камера не найдена"));
        return;
    }
    start();
}

CircleRecorder::~CircleRecorder()
{
    // The camera goes off and the encoder lets go of the clip before its
    // folder is removed with the members.
    if (m_camera)
        m_camera->release();
    // Qt deletes child objects in the base destructor, after the members and with them m_folder
    // are gone; the explicit delete puts the camera first. Deleting null does nothing.
    delete m_camera;
}

void CircleRecorder::start()
{
    // The signals are connected before record(), so a failure reported during the start is not
    // missed.
    connect(m_camera, &MediaEngineCamera::frameArrived, this, [this](const QImage &image) {
        m_frame = image.mirrored(true, false); // a selfie view
        update(circle().toAlignedRect());
    });
    connect(m_camera, &MediaEngineCamera::durationChanged, this, [this] {
        // The ring's pen is 5 wide and reaches 2.5 beyond its outline; the margin of 3 keeps the
        // edge from being left unpainted.
        update(ring().adjusted(-3, -3, 3, 3).toAlignedRect());
        update(timeBox());
    });
    connect(m_camera, &MediaEngineCamera::recorderStateChanged, this, [this](MediaRecording::RecorderState state) {
        // The stopped state counts after a stop() call. When fail() ends a recording still
        // running, m_stopping is false and this does nothing.
        if (state == MediaRecording::StoppedState && m_stopping)
            stopped();
    });
    connect(m_camera, &MediaEngineCamera::cameraFailed, this,
        [this](const QString &text) { fail(QStringLiteral("Камера недоступна: ") + text); });
    connect(m_camera, &MediaEngineCamera::recorderFailed, this,
        [this](const QString &text) { fail(QStringLiteral("Запись не идёт: ") + text); });

    // A folder of its own (0700), so no other user can guess the clip's
    // name in the shared temporary folder or put something there first.
    m_folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/tarv-circle-XXXXXX"));
    if (!m_folder->isValid()) {
        fail(QStringLiteral("Запись не идёт: ") + m_folder->errorString());
        return;
    }
    m_path = m_folder->filePath(QStringLiteral("tarv-circle-%1.mp4").arg(QDateTime::currentMSecsSinceEpoch()));
    m_camera->record(QUrl::fromLocalFile(m_path));
    m_cap.start();
}

void CircleRecorder::stop(bool keep)
{
    if (m_stopping || m_done)
        return;
    m_stopping = true;
    // Past the check above m_camera is not null, as a missing camera has already set m_done
    // through fail(). The comparison is strict: 999 ms is discarded, 1000 ms is kept.
    m_keep = keep && m_camera->duration() > kShortestKeptMs;
    m_cap.stop();
    // The file is finished when the recorder reports its stopped state, so the rest waits for
    // stopped(), with the decision held in m_keep. A recorder already at rest would send no such
    // signal; the recorder then closes here and the clip is dropped.
    if (m_camera->recorderState() != MediaRecording::StoppedState) {
        m_camera->stop();
        return;
    }
    wrapUp(false);
    close();
}

void CircleRecorder::stopped()
{
    const QString path = m_camera->actualLocation().toLocalFile();
    const QFileInfo file(path);
    // The wish to keep is not enough: a missing or empty file is treated as a discarded clip.
    const bool keep = m_keep && !path.isEmpty() && file.isFile() && file.size() > 0;
    // Done before the signal, so a receiver of `recorded` finds the camera released and the folder
    // exempt from automatic removal.
    wrapUp(keep);
    if (keep)
        emit recorded(path);
    close();
}

void CircleRecorder::fail(const QString &why)
{
    if (m_done)
        return;
    if (m_camera && m_camera->recorderState() != MediaRecording::StoppedState)
        m_camera->stop();
    // Sets m_done at once, so a second failure before the queued call runs is ignored.
    wrapUp(false);
    // From the event loop: open() has returned and the caller listens.
    QMetaObject::invokeMethod(
        this,
        [this, why] {
        // The call is bound to this object, so it is dropped if the recorder is destroyed first.
        emit failed(why);
        close();
        },
        Qt::QueuedConnection);
}

void CircleRecorder::wrapUp(bool kept)
{
    m_done = true;
    m_cap.stop();
    if (m_camera) {
        // Disconnected before release(), so signals caused by the release cannot re-enter this
        // object.
        m_camera->disconnect(this);
        m_camera->release();
        if (!kept) {
            const QString path = m_camera->actualLocation().toLocalFile();
            if (!path.isEmpty())
                QFile::remove(path);
        }
    }
    // Null when the camera was missing and start() did not run.
    if (m_folder) {
        if (kept)
            m_folder->setAutoRemove(false); // the clip now belongs to whoever took `recorded`
        else
            m_folder->remove();
    }
}

bool CircleRecorder::eventFilter(QObject *watched, QEvent *event)
{
    viewerchrome::follow(this, watched, event);
    return QWidget::eventFilter(watched, event);
}

QRectF CircleRecorder::circle() const
{
    const int s = std::min(width(), height());
    // At a smaller side of 520 the diameter is 360, at 519 it is 359, so the circle shrinks
    // without a jump. The centre lies 30 above the window's.
    const double d = s > kSmallWindow ? kFullSide : s - kMargin;
    return {(width() - d) / 2, (height() - d) / 2 - 30, d, d};
}

QRectF CircleRecorder::cancelButton() const
{
    const QRectF c = circle();
    // In a 1000 by 800 window the circle spans y 190 to 550, so both buttons start at 586: cancel
    // covers x 360 to 490 and send 510 to 640, with 20 between them.
    return {c.center().x() - 140, c.bottom() + 36, 130, 44};
}

QRectF CircleRecorder::sendButton() const
{
    const QRectF c = circle();
    return {c.center().x() + 10, c.bottom() + 36, 130, 44};
}

QRectF CircleRecorder::ring() const { return circle().adjusted(-8, -8, 8, 8); }

QRect CircleRecorder::timeBox() const { return {0, int(circle().top()) - 44, width(), 24}; }

QString CircleRecorder::timeText() const
{
    return QStringLiteral("●  ") + clockOf(m_camera ? m_camera->duration() : 0);
}

void CircleRecorder::mousePressEvent(QMouseEvent *event)
{
    const QPointF pos = event->position();
    if (sendButton().contains(pos))
        stop(true);
    else if (cancelButton().contains(pos))
        stop(false);
    event->accept(); // nothing under the veil is pressed
}

void CircleRecorder::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        stop(true);
        return;
    case Qt::Key_Escape:
        stop(false);
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}
