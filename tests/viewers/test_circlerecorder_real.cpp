// The round-video recorder on the real back end (Qt Multimedia on
// GStreamer) on a machine without a camera and without a sound server: it
// must say so once and leave nothing behind. Its encoder settings are read
// back, and whether this back end can encode them is printed for machines
// that have a camera.

#include "attach/CircleRecorder.h"
#include "media/MediaEngineCamera.h"
#include "media/qt/MediaEngineQt.h"
#include "support/GuiFixture.h"

#include <QCameraDevice>
#include <QDir>
#include <QFileInfo>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaRecorder>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

class TestCircleRecorderReal : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void noCameraFailsOnceAndLeavesNothing();
    void encodesMpeg4WithH264AndAac();

private:
    QTemporaryDir temp;
    bool camera = false;
};

void TestCircleRecorderReal::initTestCase()
{
    QVERIFY(temp.isValid());
    qputenv("TMPDIR", temp.path().toUtf8());
    // No sound server to be found, before Qt Multimedia looks for devices.
    qputenv("PULSE_SERVER", ("unix:" + temp.path() + "/no-such-server").toUtf8());
    camera = !QMediaDevices::defaultVideoInput().isNull();
    qInfo("default camera: %s", camera ? qPrintable(QMediaDevices::defaultVideoInput().description()) : "none");
}

void TestCircleRecorderReal::noCameraFailsOnceAndLeavesNothing()
{
    if (camera)
        QSKIP("this machine has a camera");
    QWidget window;
    window.resize(900, 640);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QPointer<CircleRecorder> recorder = CircleRecorder::open(&window);
    QVERIFY(recorder);
    QSignalSpy failed(recorder, &CircleRecorder::failed);
    QSignalSpy recorded(recorder, &CircleRecorder::recorded);
    QCOMPARE(failed.count(), 0); // queued: whoever opened it can still connect
    QVERIFY(recorder->isVisible());
    QVERIFY(recorder->findChild<MediaEngineCamera *>());

    QTRY_VERIFY_WITH_TIMEOUT(!recorder, 10000);
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("Камера не найдена"));
    QCOMPARE(recorded.count(), 0);
    QCOMPARE(QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

void TestCircleRecorderReal::encodesMpeg4WithH264AndAac()
{
    MediaEngineQt engine;
    QObject owner;
    MediaEngineCamera *cam = engine.createCamera(&owner);
    QVERIFY(cam);
    QCOMPARE(cam->available(), camera);
    QCOMPARE(cam->recorderState(), MediaRecording::StoppedState);
    QCOMPARE(cam->duration(), qint64(0));

    const auto *recorder = cam->findChild<QMediaRecorder *>();
    QVERIFY(recorder);
    const QMediaFormat format = recorder->mediaFormat();
    QCOMPARE(format.fileFormat(), QMediaFormat::MPEG4);
    QCOMPARE(format.videoCodec(), QMediaFormat::VideoCodec::H264);
    QCOMPARE(format.audioCodec(), QMediaFormat::AudioCodec::AAC);
    QCOMPARE(recorder->quality(), QMediaRecorder::HighQuality);
    qInfo("this back end %s encode MPEG-4 with H.264 video and AAC audio",
        format.isSupported(QMediaFormat::Encode) ? "can" : "cannot");

    // Without a camera, asking it to record starts nothing.
    if (!camera) {
        cam->record(QUrl::fromLocalFile(temp.filePath(QStringLiteral("never.mp4"))));
        QCOMPARE(cam->recorderState(), MediaRecording::StoppedState);
        QVERIFY(!QFileInfo::exists(temp.filePath(QStringLiteral("never.mp4"))));
    }
}

TARV_GUI_TEST_MAIN(TestCircleRecorderReal)
#include "test_circlerecorder_real.moc"
