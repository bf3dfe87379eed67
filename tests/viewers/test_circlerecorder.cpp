// The round-video recorder over a plain window, on the scripted camera: the
// test says whether a camera exists, feeds frames (decoded by the real
// player from a clip made with ffmpeg's test source), moves the recorded
// time, raises errors and decides when the file is finished.

#include "attach/CircleRecorder.h"
#include "look/Theme.h"
#include "media/MediaEngine.h"
#include "media/MediaEnginePlayer.h"
#include "media/qt/MediaEngineQt.h"
#include "support/GuiFixture.h"
#include "support/MediaFixtures.h"
#include "support/ScriptedEngine.h"
#include "support/Shot.h"
#include "support/ThemeRows.h"

#include "Viewing.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtMath>
#include <QtTest>

#include <memory>

namespace {

// Outlives the recorders made on it.
ScriptedEngine &engine()
{
    // Made on first use and left undeleted, so no destructor runs at exit and the pointer handed
    // to MediaEngine::install() stays valid for the whole run.
    static auto *e = new ScriptedEngine;
    return *e;
}

// Everything the recorder left in the temporary folder.
QStringList leftIn(const QString &dir)
{
    QStringList found;
    // A clip sits in a folder of its own, so one leftover gives two entries, the folder and the
    // file in it. An empty list therefore means that not even an empty or hidden folder remains.
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(dir).relativeFilePath(it.next());
    return found;
}

// Plays one user action by its name in the data rows, as a real click or key event. The button is
// clicked at its centre, read from the recorder at that moment. QFAIL leaves just this helper: an
// unknown name marks the test as failed, but the caller runs on.
void act(CircleRecorder *recorder, const QString &how)
{
    if (how == QLatin1String("send"))
        QTest::mouseClick(recorder, Qt::LeftButton, {}, recorder->sendButton().center().toPoint());
    else if (how == QLatin1String("cancel"))
        QTest::mouseClick(recorder, Qt::LeftButton, {}, recorder->cancelButton().center().toPoint());
    else if (how == QLatin1String("escape"))
        QTest::keyClick(recorder, Qt::Key_Escape);
    else if (how == QLatin1String("return"))
        QTest::keyClick(recorder, Qt::Key_Return);
    else if (how == QLatin1String("enter"))
        QTest::keyClick(recorder, Qt::Key_Enter, Qt::KeypadModifier);
    else
        QFAIL(qPrintable(QStringLiteral("no such action: ") + how));
}

// The point at `degrees` clockwise from 12 o'clock on a circle around centre.
QPoint onCircle(QPointF centre, double radius, double degrees)
{
    // Screen y grows downwards, so the cosine is subtracted: with radius 188, 0 degrees lies 188
    // above the centre and 90 degrees lies 188 to its right.
    const double a = qDegreesToRadians(degrees);
    return QPointF(centre.x() + radius * std::sin(a), centre.y() - radius * std::cos(a)).toPoint();
}

// Sum of the three channel differences, from 0 for equal colours to 765 for black against white;
// alpha is left out. Limits in the tests are on this scale, so 12 means 4 per channel on average.
int distance(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// Mean difference per channel of two pictures over the disc of the given
// radius around the centre of `image`'s rect `box`, `expected` being the
// size of box.
double meanDifference(const QImage &image, const QRect &box, const QImage &expected, double radius)
{
    qint64 sum = 0;
    qint64 count = 0;
    // The centre is taken in floating point because QRect::center() rounds down: a box from 320
    // with width 360 has its centre at 500, where QRect would give 499. Pixels are measured from
    // their middles, hence the 0.5 below.
    const QPointF c = QRectF(box).center();
    for (int y = 0; y < box.height(); ++y) {
        for (int x = 0; x < box.width(); ++x) {
            const QPointF p(box.left() + x + 0.5, box.top() + y + 0.5);
            // The box's corners show the ring and the veil, not the picture, so they must not
            // count.
            if (std::hypot(p.x() - c.x(), p.y() - c.y()) > radius)
                continue;
            const QColor a = image.pixelColor(box.left() + x, box.top() + y);
            const QColor b = expected.pixelColor(x, y);
            sum += distance(a, b);
            ++count;
        }
    }
    // distance() adds up three channels, so the division by 3 gives a mean from 0 to 255. With no
    // pixel counted the result is 255, the worst value, and an empty box cannot pass for a match.
    return count ? double(sum) / count / 3 : 255;
}

// How many pixels of box are lit in one picture and not the other: text
// drawn where and as expected gives almost none.
int litMismatch(const QImage &a, const QImage &b, const QRect &box)
{
    // Compares lit against unlit, not shades: greys 161 and 255 agree, 160 and 161 do not. Unlike
    // lit(), the box is not clipped here, so it must lie inside both pictures.
    int count = 0;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x)
            count += (qGray(a.pixel(x, y)) > 160) != (qGray(b.pixel(x, y)) > 160) ? 1 : 0;
    }
    return count;
}

// One line of text drawn on a plain ground, the size of `size`.
QImage textPicture(QSize size, const QRect &box, const QFont &font, QColor pen, QColor ground, const QString &text)
{
    QImage image(size, QImage::Format_RGB32);
    // The ground matters for the result: smooth letter edges and a translucent pen blend with it,
    // so it has to be the colour that the recorder's own text stands on.
    image.fill(ground);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(font);
    p.setPen(pen);
    p.drawText(box, Qt::AlignCenter, text);
    return image;
}

// Collects what the widget it watches was asked to repaint.
class PaintRegions : public QObject {
public:
    // Union of the paint events since it was last emptied, in the watched widget's coordinates. A
    // test empties it just before the step it wants to measure.
    QRegion region;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            region += static_cast<QPaintEvent *>(event)->region();
        // False lets the event go on to the widget; true would swallow the paint and leave the
        // widget undrawn.
        return false;
    }
};

// One recorder opened by a test: its camera, what it announced and its clip.
struct Take {
    // Turns null when the recorder is destroyed. Tests wait for that before they count signals,
    // since by then nothing more can be announced.
    QPointer<CircleRecorder> recorder;
    QPointer<ScriptedCamera> camera;
    // The spies belong to the test, so their counts can still be read after the recorder is gone.
    std::unique_ptr<QSignalSpy> recorded;
    std::unique_ptr<QSignalSpy> failed;
    // Copied at the start so that the file can be looked for once recorder and camera no longer
    // exist. Empty when there was no camera to record from.
    QString clip;
};

} // namespace

// Qt Test calls initTestCase() once and then init() and cleanup() around each test row. Every row
// gets a new window, while the engine, the temporary folder and the decoded frames are shared, so
// a row that changes the engine relies on init() to set it back.
class TestCircleRecorder : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void noCamera();
    void clipGoesIntoAPrivateFolder();
    void stops_data();
    void stops();
    void stopsOnlyOnce_data();
    void stopsOnlyOnce();
    void stopWhenAlreadyStopped_data();
    void stopWhenAlreadyStopped();
    void errors_data();
    void errors();
    void pressesAndKeysElsewhere();
    void geometry_data();
    void geometry();
    void picture_data();
    void picture();
    void repaintsOnlyWhatChanged();

private:
    CircleRecorder *open();
    // Opens a recorder on the scripted camera; false when it did not open.
    bool start(Take &take);
    // The camera made last, null while there is none. It belongs to a given recorder just as long
    // as no other has been opened since, so tests ask for it right after open().
    ScriptedCamera *camera() const { return engine().cameras.isEmpty() ? nullptr : engine().cameras.last().data(); }

    // Kept apart from temp: the source clip must not show up in leftIn(), and cleanup() empties
    // temp after each row.
    QTemporaryDir media;
    QTemporaryDir temp;
    Stage stage;
    // Decoded once for all rows of picture(). If the clip could not be made, this stays empty and
    // noFrames carries the reason for the skip.
    QList<QImage> frames;
    QString noFrames;
};

void TestCircleRecorder::initTestCase()
{
    QVERIFY(media.isValid());
    QVERIFY(temp.isValid());
    qputenv("TMPDIR", temp.path().toUtf8()); // the recorder's clips land here
    // Confirms that Qt picks up the variable; otherwise the checks for leftovers would look in the
    // wrong folder. Canonical paths are compared because a temporary folder may be reached through
    // a symbolic link.
    QCOMPARE(QDir(QDir::tempPath()).canonicalPath(), QDir(temp.path()).canonicalPath());
    MediaEngine::install(&engine());

    // The camera's picture: frames of ffmpeg's test source (asymmetric left
    // to right, wider than high) as the real player decodes them.
    const QString clip = MediaFixtures::make(media.path(), QStringLiteral("testsrc.mp4"),
        {"-f", "lavfi", "-i", "testsrc=s=320x240:r=25:d=1", "-c:v", "libx264", "-pix_fmt", "yuv420p"}, &noFrames);
    // Not a failure: the other tests fill their own images or need none, and picture() skips
    // itself when there are no frames.
    if (clip.isEmpty())
        return;
    // Used directly while the scripted engine stays the installed one. The player is declared
    // after it and so is destroyed first.
    MediaEngineQt real;
    std::unique_ptr<MediaEnginePlayer> player(real.createPlayer(false, nullptr));
    connect(player.get(), &MediaEnginePlayer::frameArrived, this, [this](const QImage &image) {
        if (!image.isNull())
            frames << image;
    });
    player->setSource(QUrl::fromLocalFile(clip));
    player->play();
    // The clip holds about 25 frames, one second at 25 per second. Three are enough, as picture()
    // takes the middle one of whatever has arrived.
    QTRY_VERIFY_WITH_TIMEOUT(frames.size() >= 3, 20000);
    player->stop();
}

void TestCircleRecorder::init()
{
    // The engine is shared, so what an earlier row changed is put back here: stops() can leave
    // divisor at 100 and noCamera() leaves cameraPresent false.
    engine().divisor = 1; // the minute's cap stays out of the way
    engine().cameraPresent = true;
    QVERIFY(stage.open());
}

void TestCircleRecorder::cleanup()
{
    // The recorder is a child of the window, so one left open by a failed test is destroyed here,
    // before its folder is removed below.
    stage.close();
    // Kept clips belong to the test; anything else left over is a fault
    // that the next test would see.
    for (const QString &entry : QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
        QDir(temp.filePath(entry)).removeRecursively();
}

// Returns the recorder if opening it added exactly one camera to the engine, otherwise null. That
// count is what lets camera(), which takes the last in the list, stand for this recorder's own
// camera.
CircleRecorder *TestCircleRecorder::open()
{
    const int before = engine().cameras.size();
    CircleRecorder *recorder = CircleRecorder::open(stage.inner);
    if (engine().cameras.size() != before + 1)
        return nullptr;
    return recorder;
}

bool TestCircleRecorder::start(Take &take)
{
    // Succeeds even when cameraPresent is false, because a ScriptedCamera is made all the same;
    // noCamera() relies on that. The spies are attached after open() has returned, so a signal
    // sent from within it would be missed.
    take.recorder = open();
    if (!take.recorder)
        return false;
    take.camera = camera();
    take.recorded = std::make_unique<QSignalSpy>(take.recorder, &CircleRecorder::recorded);
    take.failed = std::make_unique<QSignalSpy>(take.recorder, &CircleRecorder::failed);
    take.clip = take.camera->actualLocation().toLocalFile();
    return true;
}

void TestCircleRecorder::noCamera()
{
    // Has to be set before the recorder opens, and init() sets it back for the next row.
    engine().cameraPresent = false;
    Take t;
    QVERIFY(start(t));
    QCOMPARE(t.failed->count(), 0); // from the event loop, after open() returned
    QCOMPARE(t.camera->recordCalls, 0);
    QVERIFY(t.clip.isEmpty());

    QTest::keyClick(t.recorder, Qt::Key_Return); // nothing to stop
    QTRY_VERIFY(!t.recorder);
    // Counted after the recorder is gone, so it also shows that the Return key brought no second
    // announcement.
    QCOMPARE(t.failed->count(), 1);
    QCOMPARE(t.failed->at(0).at(0).toString(), QStringLiteral("Камера не найдена"));
    QCOMPARE(t.recorded->count(), 0);
    QCOMPARE(leftIn(temp.path()), QStringList());
}

void TestCircleRecorder::clipGoesIntoAPrivateFolder()
{
    // Taken before opening, as the lower bound for the milliseconds in the clip's name; the time
    // after opening is the upper one. Both ends are allowed, since everything may happen within
    // one millisecond.
    const qint64 opened = QDateTime::currentMSecsSinceEpoch();
    QPointer<CircleRecorder> recorder = open();
    QVERIFY(recorder);
    QCOMPARE(recorder->parentWidget(), stage.window);
    QCOMPARE(recorder->geometry(), stage.window->rect());
    QVERIFY(recorder->hasFocus());
    QCOMPARE(camera()->recordCalls, 1);
    QVERIFY(camera()->on());

    const QFileInfo clip(camera()->actualLocation().toLocalFile());
    const QRegularExpressionMatch name
        = QRegularExpression(QStringLiteral("^tarv-circle-(\\d+)\\.mp4$")).match(clip.fileName());
    QVERIFY2(name.hasMatch(), qPrintable(clip.fileName()));
    const qint64 stamp = name.captured(1).toLongLong();
    QVERIFY(stamp >= opened && stamp <= QDateTime::currentMSecsSinceEpoch());

    // Not in the shared folder itself but in a folder of its own inside it,
    // which only the owner may enter.
    const QFileInfo folder(clip.absolutePath());
    QCOMPARE(QDir(folder.absolutePath()).canonicalPath(), QDir(temp.path()).canonicalPath());
    QVERIFY(folder.fileName().startsWith(QStringLiteral("tarv-circle-")));
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
        | QFile::WriteOther | QFile::ExeOther;
    const QFile::Permissions owner = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    // Qt also reports permission flags for the current user, which would spoil a plain comparison.
    // The mask leaves the owner, group and other bits, and what remains must be the owner's three:
    // mode 0700.
    QCOMPARE(folder.permissions() & (others | owner), owner);
    QVERIFY(clip.exists());

    QTest::keyClick(recorder, Qt::Key_Escape);
    QTRY_VERIFY(!recorder);
    // Discarding takes the clip's own folder along with the clip.
    QVERIFY(!QFileInfo::exists(folder.absoluteFilePath()));
    QCOMPARE(leftIn(temp.path()), QStringList());
}

// A clip is kept from 1000 ms on, so 999 and 1000 stand on the two sides of the limit. The last
// row is long enough but has no bytes, and is dropped for that. The kept column governs both the
// recorded signal and the file on disk.
void TestCircleRecorder::stops_data()
{
    QTest::addColumn<qint64>("duration");
    QTest::addColumn<QString>("how");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("kept");
    const QByteArray video = QByteArrayLiteral("....ftypisom round video");
    QTest::newRow("send at 999 ms") << qint64(999) << "send" << video << false;
    QTest::newRow("send at 1000 ms") << qint64(1000) << "send" << video << true;
    QTest::newRow("the minute's cap") << qint64(60000) << "cap" << video << true;
    QTest::newRow("cancel") << qint64(30000) << "cancel" << video << false;
    QTest::newRow("escape") << qint64(30000) << "escape" << video << false;
    QTest::newRow("return") << qint64(30000) << "return" << video << true;
    QTest::newRow("enter") << qint64(30000) << "enter" << video << true;
    QTest::newRow("kept file of size 0") << qint64(5000) << "send" << QByteArray() << false;
}

void TestCircleRecorder::stops()
{
    QFETCH(qint64, duration);
    QFETCH(QString, how);
    QFETCH(QByteArray, content);
    QFETCH(bool, kept);

    if (how == QLatin1String("cap"))
        engine().divisor = 100; // the minute runs in 600 ms
    // Started before the recorder opens, so the measured time cannot come out shorter than the
    // recorder's own wait.
    QElapsedTimer clock;
    clock.start();
    Take t;
    QVERIFY(start(t));
    // The bytes that the finished file must hold; set before anything stops the recording.
    t.camera->content = content;
    QVERIFY(QFileInfo::exists(t.clip));

    t.camera->advance(duration);
    // In the cap row nobody presses anything: the recorder has to end by itself.
    if (how != QLatin1String("cap"))
        act(t.recorder, how);
    QTRY_VERIFY(!t.recorder);
    // 60000 ms divided by 100 is 600 ms; the 50 ms below that leave room for a timer that fires
    // slightly early. As the full 60000 ms were already reported by advance(), this shows that the
    // clock ends the recording, not the reported length.
    if (how == QLatin1String("cap"))
        QVERIFY2(clock.elapsed() >= 550, qPrintable(QString::number(clock.elapsed()))); // not before the minute

    QCOMPARE(t.failed->count(), 0);
    QCOMPARE(t.recorded->count(), kept ? 1 : 0);
    if (kept) {
        QCOMPARE(t.recorded->at(0).at(0).toString(), t.clip);
        QFile file(t.clip);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), content);
    } else {
        QVERIFY(!QFileInfo::exists(t.clip));
        QCOMPARE(leftIn(temp.path()), QStringList());
    }
}

// The first action decides and the second changes nothing, whichever way round keeping and
// discarding come.
void TestCircleRecorder::stopsOnlyOnce_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<bool>("kept");
    QTest::newRow("return, then escape") << "return"
                                         << "escape" << true;
    QTest::newRow("send, then cancel") << "send"
                                       << "cancel" << true;
    QTest::newRow("send twice") << "send"
                                << "send" << true;
    QTest::newRow("escape, then return") << "escape"
                                         << "return" << false;
    QTest::newRow("cancel, then send") << "cancel"
                                       << "send" << false;
    QTest::newRow("escape twice") << "escape"
                                  << "escape" << false;
}

void TestCircleRecorder::stopsOnlyOnce()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(bool, kept);

    Take t;
    QVERIFY(start(t));
    // Holds the file back after the stop request until finish() is called. This opens the gap in
    // which the second action arrives; without it the recorder could be gone by then.
    t.camera->holdStop = true;
    t.camera->advance(5000);

    act(t.recorder, first);
    QVERIFY(t.recorder->stopping());
    QCOMPARE(t.camera->stopCalls, 1);
    act(t.recorder, second);
    QCOMPARE(t.camera->stopCalls, 1);
    QVERIFY(t.recorder->isVisible()); // waits for the file

    t.camera->finish();
    QTRY_VERIFY(!t.recorder);
    QCOMPARE(t.recorded->count(), kept ? 1 : 0);
    QCOMPARE(t.failed->count(), 0);
    // A kept clip must still be there with its folder, and a discarded one must leave nothing at
    // all.
    QCOMPARE(leftIn(temp.path()).isEmpty(), !kept);
}

void TestCircleRecorder::stopWhenAlreadyStopped_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("keep") << "return";
    QTest::newRow("discard") << "escape";
}

void TestCircleRecorder::stopWhenAlreadyStopped()
{
    QFETCH(QString, how);
    Take t;
    QVERIFY(start(t));
    t.camera->advance(5000);

    // The recording ended by itself: nothing was asked, so nothing happens yet.
    t.camera->halt();
    // The state is stopped and the clip has content, yet the recorder stays open, because
    // stopping() is about the user's request and not about the camera's state.
    QCOMPARE(t.camera->recorderState(), MediaRecording::StoppedState);
    QVERIFY(QFileInfo(t.clip).size() > 0);
    QVERIFY(t.recorder->isVisible());
    QVERIFY(!t.recorder->stopping());

    // Then the user's stop closes at once and takes the clip with it.
    act(t.recorder, how);
    // Closed may mean destroyed or just hidden at this point, with destruction left to the event
    // loop, so both are accepted.
    QVERIFY(!t.recorder || !t.recorder->isVisible());
    // The camera has already stopped, so it is not asked again. Even the row that would keep the
    // clip ends with no file and no signal.
    QCOMPARE(t.camera->stopCalls, 0);
    QVERIFY(!QFileInfo::exists(t.clip));
    QTRY_VERIFY(!t.recorder);
    QCOMPARE(t.recorded->count(), 0);
    QCOMPARE(t.failed->count(), 0);
    QCOMPARE(leftIn(temp.path()), QStringList());
}

void TestCircleRecorder::errors_data()
{
    QTest::addColumn<bool>("ofCamera");
    QTest::addColumn<bool>("whileStopping");
    QTest::addColumn<QString>("why");
    // The expected text is a prefix that tells camera from recorder, followed by the message that
    // errors() passes to the camera.
    QTest::newRow("camera, recording") << true << false << QStringLiteral("Камера недоступна: устройство занято");
    QTest::newRow("camera, stopping") << true << true << QStringLiteral("Камера недоступна: устройство занято");
    QTest::newRow("recorder, recording") << false << false << QStringLiteral("Запись не идёт: нет места на диске");
    QTest::newRow("recorder, stopping") << false << true << QStringLiteral("Запись не идёт: нет места на диске");
}

void TestCircleRecorder::errors()
{
    QFETCH(bool, ofCamera);
    QFETCH(bool, whileStopping);
    QFETCH(QString, why);

    Take t;
    QVERIFY(start(t));
    // Keeps the stop unfinished, so that in the stopping rows the error arrives while the recorder
    // still waits for the file.
    t.camera->holdStop = true;
    QImage red(64, 48, QImage::Format_RGB32);
    red.fill(Qt::red);
    // With a frame already shown, the error strikes a camera that was working, not one still
    // starting.
    t.camera->push(red);
    QVERIFY(!t.recorder->frame().isNull());
    t.camera->advance(5000);
    if (whileStopping)
        QTest::keyClick(t.recorder, Qt::Key_Return);

    if (ofCamera)
        t.camera->failCamera(QStringLiteral("устройство занято"));
    else
        t.camera->failRecorder(QStringLiteral("нет места на диске"));
    // At once: the camera goes off, the clip goes, and nothing else counts.
    QVERIFY(!t.camera->on());
    QVERIFY(!QFileInfo::exists(t.clip));
    t.camera->failCamera(QStringLiteral("ещё одна"));
    t.camera->failRecorder(QStringLiteral("и ещё"));
    QTest::keyClick(t.recorder, Qt::Key_Return);

    QTRY_VERIFY(!t.recorder);
    // Three errors and a key press came before the event loop ran again, but one failure is
    // announced, with the reason of the first error.
    QCOMPARE(t.failed->count(), 1);
    QCOMPARE(t.failed->at(0).at(0).toString(), why);
    QCOMPARE(t.recorded->count(), 0);
    QCOMPARE(leftIn(temp.path()), QStringList());
}

void TestCircleRecorder::pressesAndKeysElsewhere()
{
    QPointer<CircleRecorder> recorder = open();
    QVERIFY(recorder);
    ScriptedCamera *cam = camera();
    // Well past the one second limit, so a stop set off by mistake would not be hidden by a clip
    // that is too short.
    cam->advance(5000);
    const QRectF send = recorder->sendButton();
    const QRectF cancel = recorder->cancelButton();
    const QRectF c = recorder->circle();
    // In the 1000 x 700 window the buttons span x 360 to 490 and 510 to 640, y 536 to 580. The
    // points are the circle's centre, 2 px right of send at (642, 558), 2 px below cancel at (425,
    // 582), the gap between them at (500, 558) and the window's corner.
    const QList<QPoint> elsewhere{c.center().toPoint(), QPoint(int(send.right()) + 2, int(send.center().y())),
        QPoint(int(cancel.center().x()), int(cancel.bottom()) + 2),
        QPoint(int((cancel.right() + send.left()) / 2), int(send.center().y())), QPoint(5, 5)};
    for (const QPoint &at : elsewhere)
        QTest::mouseClick(recorder, Qt::LeftButton, {}, at);
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_A, Qt::Key_Backspace, Qt::Key_Delete})
        QTest::keyClick(recorder, key);
    QVERIFY(!recorder->stopping());
    QCOMPARE(cam->stopCalls, 0);
    QCOMPARE(cam->recorderState(), MediaRecording::RecordingState);

    // The corners of the buttons answer.
    QTest::mouseClick(recorder, Qt::LeftButton, {}, cancel.topLeft().toPoint() + QPoint(1, 1));
    QVERIFY(recorder->stopping());
    QTRY_VERIFY(!recorder);
}

// The side is the window's smaller side less 160, at most 360: 520 gives exactly 360, 519 gives
// 359. The last row makes the width the smaller side.
void TestCircleRecorder::geometry_data()
{
    QTest::addColumn<QSize>("window");
    QTest::addColumn<double>("side");
    QTest::newRow("smaller side 800") << QSize(1200, 800) << 360.0;
    QTest::newRow("smaller side 520") << QSize(900, 520) << 360.0;
    QTest::newRow("smaller side 519") << QSize(900, 519) << 359.0;
    QTest::newRow("smaller side 500, the width") << QSize(500, 700) << 340.0;
}

void TestCircleRecorder::geometry()
{
    QFETCH(QSize, window);
    QFETCH(double, side);

    QPointer<CircleRecorder> recorder = open();
    QVERIFY(recorder);
    stage.window->resize(window);
    QTRY_COMPARE(recorder->size(), window); // follows the window

    const QRectF c = recorder->circle();
    // Centred, then raised by 30 to make room for the buttons. For 900 x 519 with side 359 this
    // gives x 270.5 and y 50, so the circle ends at 409 and the buttons run from 445 to 489, still
    // inside the window.
    QCOMPARE(c, QRectF((window.width() - side) / 2, (window.height() - side) / 2 - 30, side, side));
    QCOMPARE(recorder->cancelButton(), QRectF(c.center().x() - 140, c.bottom() + 36, 130, 44));
    QCOMPARE(recorder->sendButton(), QRectF(c.center().x() + 10, c.bottom() + 36, 130, 44));

    // And what is painted sits there: the disc's edge, the buttons' fills.
    const QImage seenNow = seen(stage.window);
    // No frame has been pushed, so just inside the edge the bare disc shows. The outer point, 20
    // px away, lies beyond the progress ring as well.
    const QPoint inside(int(c.left()) + 6, int(c.center().y()));
    const QPoint outside(int(c.left()) - 20, int(c.center().y()));
    QCOMPARE(seenNow.pixelColor(inside), QColor(0x2B, 0x2D, 0x31));
    QVERIFY(distance(seenNow.pixelColor(outside), QColor(0x2B, 0x2D, 0x31)) > 0);
    // Near the button's top edge and away from its corner, above the word, so the fill alone is
    // sampled.
    const QPoint sendFill = recorder->sendButton().topLeft().toPoint() + QPoint(30, 4);
    QVERIFY(distance(seenNow.pixelColor(sendFill), Theme::get()->accent) < 12);
}

void TestCircleRecorder::picture_data() { addThemeRows(); }

void TestCircleRecorder::picture()
{
    if (frames.isEmpty())
        QSKIP(qPrintable(QStringLiteral("no decoded frames: ") + noFrames));
    QFETCH(QString, mode);
    // The mode is set before the recorder opens, and the stage takes its new background, since the
    // veil is judged over it.
    Theme::get()->setMode(mode);
    stage.paint();

    QPointer<CircleRecorder> recorder = open();
    QVERIFY(recorder);
    ScriptedCamera *cam = camera();
    const QRect c = recorder->circle().toRect();
    const QSize size = stage.window->size();

    // Before the first frame: the waiting line on the dark disc.
    QImage before = seen(stage.window);
    QVERIFY(!shot(before, QStringLiteral("circle-waiting-") + mode).isEmpty());
    QCOMPARE(before.pixelColor(c.left() + 12, c.center().y()), QColor(0x2B, 0x2D, 0x31));
    QCOMPARE(before.pixelColor(c.center().x(), c.top() + 12), QColor(0x2B, 0x2D, 0x31));
    // The waiting line is centred on the window, not on the circle: here at y 350, while the
    // circle's centre is at 320.
    const QRect waitBox(c.left() + 20, size.height() / 2 - 15, c.width() - 40, 30);
    // White at alpha 170 over this ground comes to about 184 in red (170 + 43 / 3), so the letters
    // still pass the grey threshold of 160.
    const QImage waiting = textPicture(size, QRect(QPoint(0, 0), size), Theme::get()->font(15, 400),
        QColor(255, 255, 255, 170), QColor(0x2B, 0x2D, 0x31), QStringLiteral("Включаем камеру…"));
    QVERIFY(lit(before, waitBox) > 100);
    // The limit grows with the text: 400 lit pixels allow fewer than 20 that differ, which leaves
    // room for smooth edges but not for a shifted or different line.
    QVERIFY2(litMismatch(before, waiting, waitBox) < lit(before, waitBox) / 20,
        qPrintable(QString::number(litMismatch(before, waiting, waitBox))));
    QCOMPARE(recorder->timeText(), QStringLiteral("●  0:00"));

    // A frame and 15 s of recording.
    const QImage frame = frames.at(frames.size() / 2);
    cam->push(frame);
    // The recorder stores the frame already mirrored left to right, with top and bottom unchanged.
    QCOMPARE(recorder->frame(), frame.mirrored(true, false));
    // 15 s are a quarter of the minute, which gives the quarter turn checked on the ring below.
    engine().advance(15000);
    QCOMPARE(recorder->timeText(), QStringLiteral("●  0:15"));
    const QImage after = seen(stage.window);
    QVERIFY(!shot(after, QStringLiteral("circle-recording-") + mode).isEmpty());

    // The picture: mirrored, its central square scaled into the circle.
    const int side = std::min(frame.width(), frame.height());
    // For a 320 x 240 frame this is the 240 px square starting at x 40, with 40 px cut off on
    // either side.
    const QRect square((frame.width() - side) / 2, (frame.height() - side) / 2, side, side);
    const auto into = [c](const QImage &image) {
        return image.scaled(c.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
            .convertToFormat(QImage::Format_RGB32);
    };
    // Stops 4 px short of the edge, where the disc blends with what surrounds it.
    const double radius = c.width() / 2.0 - 4;
    const double mirroredCrop = meanDifference(after, c, into(frame.mirrored(true, false).copy(square)), radius);
    const double unmirrored = meanDifference(after, c, into(frame.copy(square)), radius);
    const double squeezed = meanDifference(after, c, into(frame.mirrored(true, false)), radius);
    qInfo("mean difference: mirrored crop %.1f, not mirrored %.1f, whole frame squeezed %.1f", mirroredCrop, unmirrored,
        squeezed);
    QVERIFY(mirroredCrop < 6);
    // The wrong pictures must be clearly worse, not just worse: if the right one differs by 5,
    // these have to exceed 30. That rules out a test picture too even to tell them apart.
    QVERIFY(unmirrored > 4 * mirroredCrop + 10);
    QVERIFY(squeezed > 4 * mirroredCrop + 10);

    // The progress: a quarter turn clockwise from 12 o'clock in the accent,
    // the faint ring beyond it.
    const QColor accent = Theme::get()->accent;
    const double ringRadius = c.width() / 2.0 + 8;
    // The angles keep 12 degrees away from the start and from the 90 degree end, so rounding and
    // the shape of the arc's ends do not matter.
    for (const double degrees : {12.0, 45.0, 78.0})
        QVERIFY2(distance(after.pixelColor(onCircle(QRectF(c).center(), ringRadius, degrees)), accent) < 30,
            qPrintable(QString::number(degrees)));
    for (const double degrees : {102.0, 180.0, 270.0, 348.0}) {
        const QColor ring = after.pixelColor(onCircle(QRectF(c).center(), ringRadius, degrees));
        QVERIFY2(distance(ring, accent) > 100, qPrintable(QString::number(degrees)));
        // The ring must be brighter than the bare veil, read near the window's corner, so a
        // missing ring fails even though it is far from the accent.
        QVERIFY2(qGray(ring.rgb()) > qGray(before.pixelColor(5, 5).rgb()), qPrintable(QString::number(degrees)));
    }

    // The time, white, centred above the circle.
    const QRect timeBox(0, c.top() - 44, size.width(), 24);
    // The veil's colour is read from the same rows at the window's edge, clear of the text, and
    // becomes the ground of the expected picture.
    const QColor veil = after.pixelColor(2, timeBox.center().y());
    const QImage time
        = textPicture(size, timeBox, Theme::get()->font(16, 600), Qt::white, veil, QStringLiteral("●  0:15"));
    QVERIFY(lit(after, timeBox) > 50);
    QVERIFY2(litMismatch(after, time, timeBox) < lit(after, timeBox) / 20,
        qPrintable(QString::number(litMismatch(after, time, timeBox))));

    // The buttons' words.
    for (const auto &[rect, text] : {std::pair{recorder->cancelButton().toRect(), QStringLiteral("Отмена")},
             std::pair{recorder->sendButton().toRect(), QStringLiteral("Отправить")}}) {
        // The inset leaves out the button's edges, and the threshold of 200 instead of 160 keeps a
        // fairly light fill from counting as letters.
        const int span = litSpan(after, rect.adjusted(4, 10, -4, -10), 200);
        const int expected = QFontMetrics(Theme::get()->font(15, 600)).horizontalAdvance(text);
        // The advance includes the small gaps beside the outer letters, which are not painted, so
        // the two widths may differ by a few pixels.
        QVERIFY2(std::abs(span - expected) <= 4, qPrintable(text + QStringLiteral(": ") + QString::number(span)));
    }
}

void TestCircleRecorder::repaintsOnlyWhatChanged()
{
    QPointer<CircleRecorder> recorder = open();
    QVERIFY(recorder);
    ScriptedCamera *cam = camera();
    // Destroyed at the end of the test while the recorder still lives until cleanup(); Qt drops a
    // destroyed event filter by itself.
    PaintRegions painted;
    recorder->installEventFilter(&painted);
    QTRY_VERIFY(!recorder->visibleRegion().isEmpty());
    // Without this the opening paint, which covers the whole recorder, could fall into the region
    // measured next.
    QCoreApplication::processEvents(); // the first full paint is done

    const QRect c = recorder->circle().toAlignedRect();
    QImage blue(320, 240, QImage::Format_RGB32);
    // One even colour, so mirroring, cropping and scaling cannot change what is expected at the
    // centre.
    blue.fill(QColor(20, 40, 200));
    painted.region = QRegion();
    cam->push(blue);
    QTRY_VERIFY(!painted.region.isEmpty());
    QVERIFY(QRegion(c).contains(painted.region.boundingRect()));
    // Comes after the region has been read, because grabbing the window paints the recorder too
    // and adds to painted.region.
    QCOMPARE(seen(stage.window).pixelColor(c.center()), QColor(20, 40, 200));

    // The time and the ring change with the recorded time; the buttons and
    // the picture inside the ring do not.
    painted.region = QRegion();
    // One second moves the text on to 0:01 and the ring by 6 degrees.
    cam->advance(1000);
    QTRY_VERIFY(!painted.region.isEmpty());
    // toAlignedRect() rounds outwards, so even a partly covered pixel at a button's edge counts as
    // touching it.
    QVERIFY(!painted.region.intersects(recorder->sendButton().toAlignedRect()));
    QVERIFY(!painted.region.intersects(recorder->cancelButton().toAlignedRect()));
    QVERIFY(painted.region.intersects(QRect(0, c.top() - 44, recorder->width(), 24)));
    QVERIFY(painted.region.boundingRect().width() <= recorder->width());
}

TARV_GUI_TEST_MAIN(TestCircleRecorder)
#include "test_circlerecorder.moc"
