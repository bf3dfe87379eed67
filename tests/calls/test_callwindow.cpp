// The one-to-one call window and the screen picker, driven with QTest input
// against the call module of this tree (its trace shows what reached it).
// Pictures of every state land in shots/.

#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "CallTestKit.h"
#include "calls/CallEngine.h"
#include "calls/CallWindow.h"
#include "calls/Calls.h"
#include "calls/ScreenPicker.h"
#include "look/Theme.h"
#include "support/DialogAnswerer.h"
#include "support/GuiFixture.h"
#include "support/Shot.h"
#include "support/ThemeRows.h"

namespace {

using Source = CallEngine::Source;

// The lines of the module's trace from `from` on.
QStringList traceLines(const QString &path, qsizetype from = 0)
{
    QFile f(path);
    // A trace that has not been written yet counts as no lines, so a count taken before the first
    // entry is 0.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Empty parts are dropped so that the final newline does not count as a line. A count taken
    // before an action is therefore the index of the first line written after it.
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(from);
}

QStringList idsOf(const QList<CallWindow::Button> &row)
{
    QStringList ids;
    for (const CallWindow::Button &b : row)
        ids.append(b.id);
    return ids;
}

// Finds the picker among the top-level windows, because the tests get no pointer from
// ScreenPicker::ask(). Hidden pickers are passed over, so a null result also tells a test that the
// picker has closed.
ScreenPicker *openPicker()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *p = qobject_cast<ScreenPicker *>(w); p && p->isVisible())
            return p;
    }
    return nullptr;
}

// Runs `look` on the next menu that pops up, then closes it.
void onNextMenu(std::function<void(QMenu *)> look)
{
    // The helper returns before any menu exists, so it has to be called before the press that
    // opens one. The timer then fires from whichever event loop is running, the menu's own
    // included.
    auto *poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, look] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        // Stopped before `look` runs, since that may handle events and a second tick would visit
        // the same menu again. The timer is inside its own signal here, so it is deleted later and
        // not at once.
        poll->stop();
        poll->deleteLater();
        look(menu);
    });
    poll->start();
}

// Sums the differences of the three channels, from 0 for equal colours to 765 for black against
// white. For example, (10, 20, 30) and (20, 20, 25) are 15 apart.
double distance(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}

} // namespace

// Most tests set the fields of the shared Calls object by hand and let its signals bring up the
// window, so no service is needed. become() does this without the engine, while talkWithVideo()
// adds a real engine run with a camera and a remote track. What reached the call module is read
// from its trace file: a test counts the lines, acts, and looks only at the lines added since.
// Calls, the engine and the window live on from test to test, which is why cleanup() has to bring
// them back to rest.
class CallWindowTest : public QObject {
    Q_OBJECT

    Calls *calls = nullptr;
    // Null until become() has run for the first time. The window is shared by the tests and is
    // hidden between them, not deleted.
    CallWindow *window = nullptr;
    // Holds the trace file and removes it together with this object.
    QTemporaryDir dir;
    QString trace;

    // A display state of the controller without a run, then the window shown.
    void become(Calls::State state, bool video, bool hasVideo = false)
    {
        // A hint takes the place of every state's line, so one left from an earlier call would
        // hide the text under test.
        calls->hintText.clear();
        calls->name = QStringLiteral("Вера Лебедева");
        calls->peer = QStringLiteral("u-vera");
        calls->avatar.clear();
        calls->video = video;
        calls->hasVideo = hasVideo;
        // Switches off everything a former call may have left on. A test that wants the camera or
        // a remote picture has to set it after this call.
        calls->muted = calls->camera = calls->screen = calls->remoteVideo = false;
        calls->remoteTag.clear();
        calls->state = state;
        // Only a talk has a clock; the other states leave the timer as it was.
        if (state == Calls::Talking)
            calls->talkTimer.start();
        // The signals go out last, when every field is in place, because the window reads the
        // controller's fields. The instance is fetched after them.
        emit calls->changed();
        emit calls->showAsked();
        window = CallWindow::instance();
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }

    // Brings up a talk with real frames on both sides. The engine is stopped first so that the run
    // is a new one, with no tracks or device choices left from the last. The remote offer names
    // the track vera and cam, which gives the tag "vera:cam".
    void talkWithVideo()
    {
        CallEngine *engine = CallEngine::get();
        engine->stop();
        QVERIFY(engine->start(true, 1, {}));
        QVERIFY(engine->camera(true, QString()));
        engine->setRemote(0, QStringLiteral("offer"), calltest::remoteSdp({{QStringLiteral("vera"), QStringLiteral("cam")}}));
        // Has to come before the three fields below, since it clears each of them.
        become(Calls::Talking, true, true);
        calls->camera = true;
        calls->remoteTag = QStringLiteral("vera:cam");
        calls->remoteVideo = true;
        // Both pictures must be there before a test reads pixels or sizes; the signal after this
        // then tells the window about the fields set since become().
        QTRY_VERIFY(!engine->frame(calls->remoteTag).isNull() && !engine->frame(QStringLiteral("local")).isNull());
        emit calls->changed();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        trace = dir.filePath(QStringLiteral("trace.txt"));
        // Set before the engine is first used below, so that the whole run is traced to this file.
        qputenv("TARVCALL_TRACE", trace.toLocal8Bit());
        calls = Calls::get();
        CallWindow::install();
        QVERIFY(CallEngine::get()->available());
    }

    // Runs after each test and each data row, also after a failed one. The hint is cleared only
    // after the hang-up, because hanging up sets one itself.
    void cleanup()
    {
        if (calls->state != Calls::Idle)
            calls->hangup();
        CallEngine::get()->stop();
        calls->hintText.clear();
        // Closing a picker hides it, so the next search finds another one or none, and the loop
        // ends.
        while (ScreenPicker *p = openPicker())
            p->close();
        // The first tests may run before any window exists. Leaving the strip before hiding gives
        // the next test a full-size window.
        if (window) {
            window->setCompact(false);
            window->hide();
        }
    }

    void cleanupTestCase() { calls->quietForExit(); }

    // The rows stand on both sides of the hour: 3599 is still minutes and seconds, while 3600 adds
    // an hour and pads the minutes. 3725 is 3600 + 2 * 60 + 5, so 1:02:05. A negative time gives
    // no text.
    void status_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("5") << qint64(5) << QStringLiteral("0:05");
        QTest::newRow("754") << qint64(754) << QStringLiteral("12:34");
        QTest::newRow("3599") << qint64(3599) << QStringLiteral("59:59");
        QTest::newRow("3600") << qint64(3600) << QStringLiteral("1:00:00");
        QTest::newRow("3725") << qint64(3725) << QStringLiteral("1:02:05");
        QTest::newRow("negative") << qint64(-1) << QString();
    }
    void status()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(CallWindow::duration(seconds), text);
    }

    // Each state's line, a hint in place of any of them, the clock while talking.
    void statusByState()
    {
        become(Calls::Ringing, true);
        QCOMPARE(window->status(), QStringLiteral("Входящий видеозвонок"));
        // No signal is sent after this change or those below: status() works out its text from the
        // controller on every call.
        calls->video = false;
        QCOMPARE(window->status(), QStringLiteral("Входящий звонок"));
        const QList<QPair<Calls::State, QString>> states = {{Calls::Idle, QStringLiteral("Звонок завершён")},
            {Calls::Calling, QStringLiteral("Звоним…")}, {Calls::Connecting, QStringLiteral("Соединяем…")}};
        for (const auto &[state, text] : states) {
            calls->state = state;
            QCOMPARE(window->status(), text);
            calls->hintText = QStringLiteral("Не отвечает");
            QCOMPARE(window->status(), calls->hintText);
            calls->hintText.clear();
        }
        calls->state = Calls::Talking;
        calls->talkTimer.start();
        // Holds as long as less than a second has passed since the timer was started.
        QCOMPARE(window->status(), QStringLiteral("0:00"));
        calls->hintText = QStringLiteral("Показ экрана — в видеозвонке");
        QCOMPARE(window->status(), calls->hintText);
        calls->hintText.clear();
        // An invalid timer has no time to give, so the line is empty and not a wrong clock.
        calls->talkTimer.invalidate();
        QCOMPARE(window->status(), QString());
    }

    void buttonRow_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("video");
        QTest::addColumn<bool>("hasVideo");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<int>("gap");
        // Four buttons stand 26 apart and not 44: they take 4 * 58 + 3 * 26 = 310 of the window's
        // 400 pixels, where the wider gap would need 364.
        const QStringList full = {"camera", "screen", "mic", "hangup"};
        QTest::newRow("ringing audio") << int(Calls::Ringing) << false << false << QStringList{"decline", "accept"} << 44;
        // A ringing video call has `video` set and `hasVideo` not yet. It is `video` that adds the
        // middle button, which answers with video.
        QTest::newRow("ringing video") << int(Calls::Ringing) << true << false
                                       << QStringList{"decline", "video", "accept"} << 44;
        QTest::newRow("talking audio") << int(Calls::Talking) << false << false << QStringList{"mic", "hangup"} << 44;
        QTest::newRow("talking video") << int(Calls::Talking) << true << true << full << 26;
        QTest::newRow("calling video") << int(Calls::Calling) << true << true << full << 26;
        QTest::newRow("idle") << int(Calls::Idle) << true << true << QStringList() << 0;
    }
    void buttonRow()
    {
        QFETCH(int, state);
        QFETCH(bool, video);
        QFETCH(bool, hasVideo);
        QFETCH(QStringList, ids);
        QFETCH(int, gap);
        become(Calls::State(state), video, hasVideo);
        const QList<CallWindow::Button> row = window->buttons();
        QCOMPARE(idsOf(row), ids);
        // The row is centred in a window 400 wide. Two buttons with a gap of 44 take 160, so they
        // start at x 120 and 222; four with a gap of 26 take 310 and start at 45. The top is at
        // 640 - 120 = 520. Without buttons the loop below checks nothing.
        const double width = 58.0 * ids.size() + gap * (ids.size() - 1);
        for (int i = 0; i < row.size(); ++i) {
            QCOMPARE(row.at(i).rect, QRectF((400 - width) / 2 + i * (58 + gap), 640 - 120, 58, 58));
            QCOMPARE(row.at(i).danger, row.at(i).id == "decline" || row.at(i).id == "hangup");
            QCOMPARE(row.at(i).positive, row.at(i).id == "accept" || row.at(i).id == "video");
        }
        shot(window, QTest::currentDataTag());
    }

    // A press on a button acts and never drags; beside the buttons it drags
    // the whole window.
    void pressAndDrag()
    {
        become(Calls::Talking, false);
        const QPoint start = window->pos();
        const QRectF mic = window->buttons().at(0).rect;
        QCOMPARE(window->buttons().at(0).id, QStringLiteral("mic"));
        // Only the press is sent at first, to show that the button acts on it and does not wait
        // for the release.
        QTest::mousePress(window, Qt::LeftButton, {}, mic.center().toPoint());
        QVERIFY(calls->muted);
        QVERIFY(!window->dragging);
        QTest::mouseMove(window, mic.center().toPoint() + QPoint(30, 0));
        QTest::mouseRelease(window, Qt::LeftButton, {}, mic.center().toPoint() + QPoint(30, 0));
        QCOMPARE(window->pos(), start);
        // The label names what the next press will do, so a muted microphone offers to switch on.
        QCOMPARE(window->buttons().at(0).label, QStringLiteral("Включить"));
        QVERIFY(window->buttons().at(0).on);
        shot(window, QStringLiteral("muted"));

        // This point lies well above the button row, which starts at y 520.
        QTest::mousePress(window, Qt::LeftButton, {}, QPoint(60, 300));
        QVERIFY(window->dragging);
        QTest::mouseMove(window, QPoint(100, 330));
        // The pointer went from (60, 300) to (100, 330), so the window follows by (40, 30). The
        // move is waited for, as the window system may apply it late.
        QTRY_COMPARE(window->pos(), start + QPoint(40, 30));
        // The same window position as at the press: the window moved along under the pointer.
        QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(60, 300));
        QVERIFY(!window->dragging);
        QVERIFY(calls->muted);
        QVERIFY(!window->compact);
    }

    // The strip: its geometry, a click that restores the saved full window,
    // a drag that only moves the strip, and its two circles.
    void strip()
    {
        become(Calls::Talking, false);
        // Kept to prove later that the full window comes back exactly where it was.
        const QRect full = window->geometry();
        QTest::mousePress(window, Qt::LeftButton, {}, QPoint(400 - 30, 30));
        QVERIFY(window->compact);
        const QRect area = window->screen()->availableGeometry();
        // QRect::right() is the last pixel inside. On an area 1920 wide from 0 it is 1919, so the
        // strip starts at 1607 and ends at 1906, which leaves 13 pixels beside it.
        QCOMPARE(window->geometry(), QRect(area.right() - 312, area.top() + 72, 300, 64));
        shot(window, QStringLiteral("strip"));

        // Further than 3 px (Manhattan): only moved.
        QTest::mousePress(window, Qt::LeftButton, {}, QPoint(100, 30));
        // Two pixels on each axis make a distance of 4, which is past the limit although neither
        // axis alone is.
        QTest::mouseMove(window, QPoint(102, 32));
        QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(100, 30));
        QVERIFY(window->compact);
        QCOMPARE(window->pos(), QPoint(area.right() - 312 + 2, area.top() + 72 + 2));
        // Moving the strip must not touch the saved place of the full window.
        QCOMPARE(window->savedGeometry, full);

        // Within 3 px: back to the full window where it was.
        QTest::mousePress(window, Qt::LeftButton, {}, QPoint(100, 30));
        // One pixel across and two down make 3, which still counts as a click.
        QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(101, 32));
        QVERIFY(!window->compact);
        QCOMPARE(window->geometry(), full);

        window->setCompact(true);
        // The circles' boxes start at (212, 14) and (254, 14), and 18 pixels further in is a point
        // well inside each. This one is the microphone, the other ends the call.
        QTest::mousePress(window, Qt::LeftButton, {}, QPoint(212 + 18, 14 + 18));
        QVERIFY(calls->muted);
        QVERIFY(!window->dragging);
        QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(212 + 18, 14 + 18));
        // A release that follows a press on a circle is not the click that restores the full
        // window.
        QVERIFY(window->compact);
        shot(window, QStringLiteral("strip-muted"));
        QSignalSpy ended(calls, &Calls::ended);
        // Ending acts on the press as well, so no release is sent, and the signal must come
        // exactly once.
        QTest::mousePress(window, Qt::LeftButton, {}, QPoint(254 + 18, 14 + 18));
        QCOMPARE(ended.count(), 1);
        QCOMPARE(calls->state, Calls::Idle);
    }

    // Space is tried while ringing first, where there is no microphone to mute and nothing may
    // change, and then while talking, where it toggles. Escape shrinks the window to the strip and
    // leaves the call alone.
    void keys()
    {
        become(Calls::Ringing, true);
        QTest::keyClick(window, Qt::Key_Space);
        QVERIFY(!calls->muted);
        QVERIFY(!window->compact);
        calls->state = Calls::Talking;
        QTest::keyClick(window, Qt::Key_Space);
        QVERIFY(calls->muted);
        QTest::keyClick(window, Qt::Key_Space);
        QVERIFY(!calls->muted);
        QTest::keyClick(window, Qt::Key_Escape);
        QVERIFY(window->compact);
        QCOMPARE(window->size(), QSize(300, 64));
    }

    void devices_data()
    {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<bool>("cameraOn");
        QTest::addColumn<QString>("traced");
        // The trace gives the microphone first and the speaker second. Choosing one of them leaves
        // -2 in the other's place.
        QTest::newRow("microphone") << QStringLiteral("Гарнитура USB") << false << QStringLiteral("audio_devices 1 -2");
        QTest::newRow("speaker") << QStringLiteral("HDMI — монитор") << false << QStringLiteral("audio_devices -2 1");
        QTest::newRow("camera on") << QStringLiteral("USB-камера") << true << QStringLiteral("camera 1 \"cam1\"");
        // An empty trace means that nothing may reach the module: with the camera off, choosing
        // one must not switch it on.
        QTest::newRow("camera off") << QStringLiteral("USB-камера") << false << QString();
    }
    void devices()
    {
        QFETCH(QString, choice);
        QFETCH(bool, cameraOn);
        QFETCH(QString, traced);
        talkWithVideo(); // the engine passes a choice on only during a run
        // Overrides the camera flag that talkWithVideo() switched on, for the row where it is off.
        calls->camera = cameraOn;
        const qsizetype before = traceLines(trace).size();
        DialogAnswerer answerer;
        // The answer is arranged before the press, because the menu opens during the press and
        // needs someone to choose in it.
        answerer.trigger(choice);
        QTest::mousePress(window, Qt::LeftButton, {}, QPoint(20, 20));
        QVERIFY2(answerer.errors().isEmpty(), qPrintable(answerer.errors().join(" | ")));
        QCOMPARE(answerer.seen().size(), 1);
        // In the engine's order, sections in theirs; a tab in a name is a space.
        QCOMPARE(answerer.seen().at(0).choices,
            (QStringList{"Встроенный микрофон", "Гарнитура USB", "Динамики", "HDMI — монитор", "Встроенная камера",
                "USB-камера"}));
        QStringList reached;
        for (const QString &line : traceLines(trace, before)) {
            if (line.startsWith("audio_devices") || line.startsWith("camera"))
                reached.append(line);
        }
        if (traced.isEmpty()) {
            QVERIFY2(reached.isEmpty(), qPrintable(reached.join(" | ")));
        } else {
            QCOMPARE(reached.size(), 1);
            // Only the start is compared, as the camera's line goes on after the device id.
            QVERIFY2(reached.at(0).startsWith(traced), qPrintable(reached.at(0)));
        }
    }

    // The device menu shows its three section titles, in the theme's
    // secondary text colour, above their devices.
    void deviceMenuTitles_data() { addThemeRows(); }
    void deviceMenuTitles()
    {
        QFETCH(QString, mode);
        Theme::get()->setMode(mode);
        talkWithVideo();
        QStringList titles;
        QImage picture;
        QList<QRect> boxes;
        onNextMenu([&](QMenu *menu) {
            for (QAction *a : menu->actions()) {
                // The titles are separators that carry a text, so the devices themselves are
                // passed over here.
                if (!a->isSeparator())
                    continue;
                titles.append(a->text());
                boxes.append(menu->actionGeometry(a));
            }
            // The picture and the boxes are taken while the menu is still open. Both are in the
            // menu's own coordinates, so the boxes can be looked up in the picture directly.
            picture = menu->grab().toImage();
            menu->close();
        });
        QTest::mousePress(window, Qt::LeftButton, {}, QPoint(20, 20));
        QTRY_VERIFY(!picture.isNull());
        shot(picture, QStringLiteral("devices-") + mode);
        QCOMPARE(titles, (QStringList{"Микрофон", "Динамики", "Камера"}));
        // Each title's box holds its text: pixels near the secondary text colour.
        const QRgb want = Theme::get()->secondaryText.rgb();
        for (const QRect &box : std::as_const(boxes)) {
            // A separator drawn as a bare line would be lower than this and leave no room for its
            // text.
            QVERIFY2(box.height() >= 16, qPrintable(QString::number(box.height())));
            int inked = 0;
            for (int y = box.top(); y <= box.bottom(); ++y) {
                for (int x = box.left(); x <= box.right(); ++x)
                    inked += distance(picture.pixel(x, y), want) < 60;
            }
            QVERIFY2(inked > 20, qPrintable(QString::number(inked)));
        }
    }

    // A section without devices offers one disabled "Нет устройств"; an id
    // that is not a number counts as the first device.
    void emptySection()
    {
        // Makes the module report no cameras while the menu is being built.
        qputenv("TARVCALL_NO_CAMERA", "1");
        become(Calls::Talking, true, true);
        QList<QPair<QString, bool>> cameraSection;
        onNextMenu([&](QMenu *menu) {
            // Each title ends the section before it, so the flag is set anew at every separator
            // and only the camera's entries are collected.
            bool inCamera = false;
            for (QAction *a : menu->actions()) {
                if (a->isSeparator())
                    inCamera = a->text() == QStringLiteral("Камера");
                else if (inCamera)
                    cameraSection.append({a->text(), a->isEnabled()});
            }
            menu->close();
        });
        QTest::mousePress(window, Qt::LeftButton, {}, QPoint(20, 20));
        // Unset before the checks, since a failed check returns at once and would leave later
        // tests without a camera.
        qunsetenv("TARVCALL_NO_CAMERA");
        QCOMPARE(cameraSection, (QList<QPair<QString, bool>>{{QStringLiteral("Нет устройств"), false}}));
        // "cam0" gives 0 because it is no number at all, not because of its last digit.
        QCOMPARE(CallWindow::deviceIndex(QStringLiteral("cam0")), 0);
        QCOMPARE(CallWindow::deviceIndex(QStringLiteral("3")), 3);
    }

    // The screen button opens the picker; a pick chooses the source first
    // and then starts sharing.
    void screenPick()
    {
        talkWithVideo();
        // Second in the row of a video talk, after the camera.
        const CallWindow::Button screen = window->buttons().at(1);
        QCOMPARE(screen.id, QStringLiteral("screen"));
        const qsizetype before = traceLines(trace).size();
        QTest::mousePress(window, Qt::LeftButton, {}, screen.rect.center().toPoint());
        ScreenPicker *picker = openPicker();
        QVERIFY(picker);
        // The press alone must not share anything; that waits for the pick.
        QVERIFY(!calls->screen);
        // No tile is clicked: the picker opens with its first one selected, and Return takes it.
        QTest::keyClick(picker, Qt::Key_Return);
        QTRY_VERIFY(!openPicker());
        QVERIFY(calls->screen);
        QStringList reached;
        for (const QString &line : traceLines(trace, before)) {
            // The space after "screen" keeps the two commands apart, as both begin with the same
            // word.
            if (line.startsWith("screen_source ") || line.startsWith("screen "))
                reached.append(line);
        }
        // The order matters here: sharing that started before its source was chosen would begin
        // with the wrong picture.
        QCOMPARE(reached, (QStringList{"screen_source 0 1", "screen 1 15 2500"}));
        // The own screen is not mirrored: shown in shots/ beside the camera.
        QTRY_VERIFY(CallEngine::get()->frame("local").width() == 1920);
        shot(window, QStringLiteral("talking-screen"));
    }

    // The own camera is mirrored in its corner and the screen is not: the
    // corner's pixels match the frame turned or as it is.
    void preview_data()
    {
        QTest::addColumn<bool>("screen");
        QTest::newRow("camera") << false;
        QTest::newRow("screen") << true;
    }
    void preview()
    {
        QFETCH(bool, screen);
        talkWithVideo();
        if (screen) {
            // Shares without the picker, as only the corner's picture matters here.
            calls->setScreen(true);
            QVERIFY(calls->screen);
            QTRY_VERIFY(CallEngine::get()->frame("local").width() == 1920);
        }
        const QImage local = CallEngine::get()->frame("local");
        const QImage picture = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
        shot(picture, QStringLiteral("talking-") + QTest::currentDataTag());
        // The corner fits the frame into a square of 132 and keeps its shape. A 1920 by 1080
        // screen becomes 132 by 74.25, and its box starts at x 400 - 132 - 16 = 252.
        const QSizeF s = QSizeF(local.size()).scaled(132, 132, Qt::KeepAspectRatio);
        const QRectF box(400 - s.width() - 16, 96, s.width(), s.height());
        // The sums collect how far the drawn pixels are from the frame as it is and from the frame
        // turned. Scaling changes single pixels, so the smaller sum decides and no exact match is
        // asked for.
        double plain = 0, turned = 0;
        for (double fy : {0.3, 0.5, 0.7}) {
            // The columns lie on both sides of the middle, which is left out because a turned
            // frame looks the same there.
            for (double fx : {0.15, 0.3, 0.7, 0.85}) {
                const QPoint at = (box.topLeft() + QPointF(fx * box.width(), fy * box.height())).toPoint();
                const QRgb seen = picture.pixel(at);
                const int y = int(fy * local.height());
                plain += distance(seen, local.pixel(int(fx * local.width()), y));
                // At 0.15 of a frame 1920 wide, the plain pixel is in column 288 and the turned
                // one near column 1632.
                turned += distance(seen, local.pixel(int((1 - fx) * local.width()), y));
            }
        }
        if (screen)
            QVERIFY2(plain < turned, qPrintable(QStringLiteral("%1 %2").arg(plain).arg(turned)));
        else
            QVERIFY2(turned < plain, qPrintable(QStringLiteral("%1 %2").arg(plain).arg(turned)));
    }

    // Hidden 1600 ms after the end only when still idle; its timers stop
    // with it. A new call within that time keeps it; leaving the account
    // hides it at once.
    void hiding()
    {
        become(Calls::Talking, false);
        QVERIFY(window->frameTimer.isActive());
        calls->hangup();
        // Right after the hang-up the window stays, without buttons, so that the user can read how
        // the call ended.
        QVERIFY(window->isVisible());
        QVERIFY(window->buttons().isEmpty());
        QCOMPARE(window->status(), QStringLiteral("Звонок завершён"));
        shot(window, QStringLiteral("ended"));
        QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), 5000);
        // Timers left running would keep working for a window that nobody sees.
        QVERIFY(!window->frameTimer.isActive());
        QVERIFY(!window->pollTimer.isActive());

        become(Calls::Talking, false);
        // Ends the call as a strip, to show that the next one still comes up as a full window.
        window->setCompact(true);
        calls->hangup();
        become(Calls::Ringing, false);
        QVERIFY(!window->compact);
        // Past the moment the ended call would have hidden it.
        QTest::qWait(2000);
        QVERIFY(window->isVisible());

        calls->leaveAccount();
        // Checked without a wait, unlike the hiding after a hang-up.
        QVERIFY(!window->isVisible());
    }

    // Cancel, Escape and closing never run the callback; the first tile is
    // picked by Enter.
    void pickerCloses_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("cancel") << QStringLiteral("cancel");
        QTest::newRow("escape") << QStringLiteral("escape");
        QTest::newRow("close") << QStringLiteral("close");
    }
    void pickerCloses()
    {
        QFETCH(QString, how);
        int runs = 0;
        ScreenPicker::ask(nullptr, [&runs](bool, qint64) { ++runs; });
        // A QPointer turns null when its object is deleted, so the wait at the end proves that the
        // picker is gone and not just hidden.
        QPointer<ScreenPicker> picker = openPicker();
        QVERIFY(picker);
        QVERIFY(QTest::qWaitForWindowExposed(picker));
        if (how == "cancel")
            QTest::mouseClick(picker, Qt::LeftButton, {}, picker->cancelBox().center().toPoint());
        else if (how == "escape")
            QTest::keyClick(picker, Qt::Key_Escape);
        else
            picker->close();
        QTRY_VERIFY(!picker);
        QCOMPARE(runs, 0);
    }

    // A picker asked from a window belongs to that window and goes with it,
    // open or not: none is left behind as a window nobody owns.
    void pickerGoesWithItsWindow()
    {
        // The local `window` stands in for the call window and hides the member of the same name.
        int runs = 0;
        auto *window = new QWidget;
        auto *inner = new QWidget(window);
        ScreenPicker::ask(inner, [&runs](bool, qint64) { ++runs; });
        QPointer<ScreenPicker> picker = openPicker();
        QVERIFY(picker);
        // Asked from an inner widget, the picker takes that widget's window as its parent.
        QCOMPARE(picker->parentWidget(), window);
        // It has a parent and is still a window of its own, which is also why openPicker() can
        // find it.
        QVERIFY(picker->isWindow());
        delete window;
        // Deleting a parent deletes its children at once, so no wait is needed.
        QVERIFY(!picker);
        QCOMPARE(runs, 0);
    }

    // What is offered: the own windows left out, screens named by their
    // place, extra screen sources as the module named them.
    void pickerSources()
    {
        // The expected titles depend on how many screens this machine has.
        const int n = int(QGuiApplication::screens().size());
        QVERIFY(n >= 1);
        ScreenPicker picker;
        picker.resize(740, 640);
        // Three screen sources are given whatever the machine has. Windows 10 and 11 carry the
        // picker's and the call window's own titles and must go, while 12 and 13 only resemble
        // them and must stay.
        picker.load({{false, 1, "A"}, {false, 2, "B"}, {false, 3, "C"}, {true, 10, "Что показать"},
            {true, 11, "Звонок — Вера"}, {true, 12, "Что показать?"}, {true, 13, "Звонок"}});
        QStringList titles;
        for (const ScreenPicker::Tile &t : picker.tiles)
            titles.append(t.title);
        QStringList expected;
        // With one real screen the titles are "Весь экран", "B", "C"; with two they are "Экран 1",
        // "Экран 2", "C". A source past the real screens keeps its given name.
        for (int j = 0; j < 3; ++j)
            expected.append(j >= n ? QString(QChar(u'A' + j)) : n > 1 ? QStringLiteral("Экран %1").arg(j + 1)
                                                                       : QStringLiteral("Весь экран"));
        expected << "Что показать?" << "Звонок";
        QCOMPARE(titles, expected);
        // Only a source with a real screen behind it gets a thumbnail here.
        for (int j = 0; j < 3; ++j)
            QCOMPARE(picker.tiles.at(j).thumb.isNull(), j >= n);
        QVERIFY(picker.tiles.at(0).thumb.width() <= 440 && picker.tiles.at(0).thumb.height() <= 248);
        QCOMPARE(picker.selected, 0);

        // Three screens fill a row; the windows' header sits below it.
        picker.layoutTiles();
        // The tiles start at y 90 and a row takes 170, a tile's 154 and a gap of 16. The header is
        // then at 264 and the first window tile at 290. Across, three tiles of 220 with two gaps
        // of 16 and margins of 24 fill the 740 exactly.
        QCOMPARE(picker.windowsTop, 90.0 + 170 + 4);
        QCOMPARE(picker.tiles.at(3).rect, QRectF(24, 90 + 170 + 30, 220, 154));
        QCOMPARE(picker.tiles.at(4).rect.x(), 24.0 + 236);
    }

    // A click between tiles keeps the selection; the wheel stays in range.
    void pickerInput()
    {
        int runs = 0;
        qint64 picked = -1;
        ScreenPicker::ask(nullptr, [&](bool, qint64 id) {
            ++runs;
            picked = id;
        });
        QPointer<ScreenPicker> picker = openPicker();
        QVERIFY(picker);
        QVERIFY(QTest::qWaitForWindowExposed(picker));
        QList<Source> many;
        for (int i = 0; i < 20; ++i)
            many.append({true, 100 + i, QStringLiteral("Окно %1").arg(i)});
        // The tiles the picker opened with are removed first, so that the indexes below belong to
        // the sources made here.
        picker->tiles.clear();
        picker->load(many);
        // The tiles' boxes are read next, so they are laid out now and not at some later paint.
        picker->layoutTiles();
        QTest::mouseClick(picker, Qt::LeftButton, {}, picker->tiles.at(1).rect.center().toPoint());
        QCOMPARE(picker->selected, 1);
        const QRectF a = picker->tiles.at(1).rect;
        // Eight pixels past the tile's edge is the middle of the 16 pixel gap to the next one.
        QTest::mouseClick(picker, Qt::LeftButton, {}, QPoint(int(a.right() + 8), int(a.center().y())));
        QCOMPARE(picker->selected, 1);

        // The furthest scroll is the content's height less the visible part, and the lowest 72
        // pixels of the picker do not scroll. It must be above zero, or the checks below would
        // prove nothing.
        const double most = picker->contentHeight - (picker->height() - 72);
        QVERIFY(most > 0);
        const QPoint mid(370, 300);
        const auto wheel = [&](int notches) {
            for (int i = 0; i < std::abs(notches); ++i) {
                // Qt counts 120 for one notch of a wheel, and the picker moves 60 pixels for it.
                // Forty notches ask for 2400, more than these tiles fill, so the scroll has to
                // stop at its end.
                QWheelEvent e(mid, picker->mapToGlobal(mid), {}, {0, notches > 0 ? 120 : -120}, Qt::NoButton, {},
                    Qt::NoScrollPhase, false);
                QApplication::sendEvent(picker, &e);
            }
        };
        wheel(-40);
        QCOMPARE(picker->scroll, most);
        wheel(1);
        QCOMPARE(picker->scroll, most - 60);
        wheel(40);
        QCOMPARE(picker->scroll, 0.0);
        QCOMPARE(runs, 0);
        QTest::mouseClick(picker, Qt::LeftButton, {}, picker->shareBox().center().toPoint());
        QTRY_VERIFY(!picker);
        QCOMPARE(runs, 1);
        // The second tile was selected, and the ids start at 100.
        QCOMPARE(picked, 101);
    }

    // Short content never scrolls; with nothing to show the share button
    // does nothing.
    void pickerEmpty()
    {
        int runs = 0;
        ScreenPicker::ask(nullptr, [&runs](bool, qint64) { ++runs; });
        QPointer<ScreenPicker> picker = openPicker();
        QVERIFY(picker);
        picker->tiles.clear();
        // The picker opened with a tile selected. The selection is cleared by hand to show that
        // loading an empty list does not make one.
        picker->selected = -1;
        picker->load({});
        QCOMPARE(picker->selected, -1);
        QWheelEvent down(QPointF(370, 300), QPointF(), {}, {0, -120}, Qt::NoButton, {}, Qt::NoScrollPhase, false);
        QApplication::sendEvent(picker, &down);
        // With nothing to scroll the range is empty, so a notch down must leave the scroll at 0
        // and not below it.
        QCOMPARE(picker->scroll, 0.0);
        QTest::mouseClick(picker, Qt::LeftButton, {}, picker->shareBox().center().toPoint());
        QTest::keyClick(picker, Qt::Key_Return);
        // Neither the button nor Return may close the picker when nothing is selected.
        QVERIFY(picker && picker->isVisible());
        QCOMPARE(runs, 0);
        shot(picker, QStringLiteral("picker-empty"));
        picker->close();
    }

    void pickerPicture_data() { addThemeRows(); }
    void pickerPicture()
    {
        QFETCH(QString, mode);
        Theme::get()->setMode(mode);
        ScreenPicker::ask(nullptr, [](bool, qint64) {});
        QPointer<ScreenPicker> picker = openPicker();
        QVERIFY(picker);
        QVERIFY(QTest::qWaitForWindowExposed(picker));
        // These are the module's own sources. The header's place, checked next, shows that its
        // screens fill a single row.
        QCOMPARE(picker->tiles.size(), 4);
        QCOMPARE(picker->windowsTop, 90.0 + 170 + 4);
        const QImage picture = picker->grab().toImage();
        shot(picture, QStringLiteral("picker-") + mode);
        // The selected first tile wears the accent outline.
        QCOMPARE(QColor(picture.pixel(24 + 110, 90 + 1)).rgb(), Theme::get()->accent.rgb());
        picker->close();
    }
};

TARV_GUI_TEST_MAIN(CallWindowTest)
#include "test_callwindow.moc"
