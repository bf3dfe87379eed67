// Voice messages in the conversation pane against the test service and its
// hub, on the real recorder over the scripted media engine: the send
// button's press, pull, lock and release with real global positions, pause
// and resume, the ways a recording is cancelled, the time label, the voice
// and round-video uploads as the service sees them, what becomes of the
// recording's file, and the rings around the send button.

#include "chat/AttachStrip.h"
#include "chat/ChatPane.h"
#include "chat/InputBox.h"
#include "chat/MessageView.h"
#include "chat/Pulse.h"
#include "chat/RecLock.h"
#include "core/Api.h"
#include "core/Hub.h"
#include "core/Session.h"
#include "core/Store.h"
#include "livestore/HubWaits.h"
#include "look/Prefs.h"
#include "look/Theme.h"
#include "media/MediaEngine.h"
#include "media/VoiceRecorder.h"
#include "pane/PaneHost.h"
#include "pane/PaneLive.h"
#include "pane/PaneWorld.h"
#include "service/RoutesLive.h"
#include "service/TestHub.h"
#include "service/TestService.h"
#include "support/GuiFixture.h"
#include "support/ScriptedEngine.h"
#include "support/ServiceLogin.h"
#include "support/Shot.h"
#include "support/ThemeRows.h"

#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QMouseEvent>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QToolTip>
#include <QtTest>

#include <memory>

using namespace paneworld;

class TestVoice : public QObject {
    Q_OBJECT

    TestService service;
    TestHub *th = nullptr;
    std::shared_ptr<LiveControl> live;
    Store *store = nullptr;
    Hub *hub = nullptr;
    ScriptedEngine *engine = nullptr;
    std::unique_ptr<QWidget> window;
    ChatPane *pane = nullptr;
    std::unique_ptr<QSignalSpy> problems;
    qint64 now = 1'800'000'000'000; // the store's clock, which times the hold
    QPoint pressedAt;

    QStringList toasts() const { return firstTexts(*problems); }

    // The messages the hub took, as "chat: content".
    QStringList sent() const
    {
        QStringList out;
        for (const TestHub::Invocation &i : th->invocations(QStringLiteral("SendMessage"))) {
            const QJsonObject o = i.arguments.at(0).toObject();
            out.append(o.value("chatId").toString() + ": " + o.value("content").toString());
        }
        return out;
    }

    QStringList typingLog() const
    {
        QStringList out;
        for (const TestHub::Invocation &i : th->invocations())
            if (i.target == "StartTyping" || i.target == "StopTyping")
                out.append(i.target + " " + i.arguments.at(0).toString());
        return out;
    }

    QList<TestService::Request> voiceRequests() const
    {
        return service.requests("POST", QStringLiteral("/api/files/upload-voice"));
    }

    // The latest recording's file as the scripted recorder writes it.
    QString recordingFile() const
    {
        return engine->recorders.isEmpty() || !engine->recorders.last()
            ? QString()
            : engine->recorders.last()->actualLocation().toLocalFile();
    }

    void open(const QString &key)
    {
        pane->open(key);
        QTRY_VERIFY_WITH_TIMEOUT(store->messageLists.contains(key), 10000);
        ServiceLogin::settle();
    }

    // Everything the client started has been answered and the hub has
    // taken every invocation sent so far.
    void quiet()
    {
        ServiceLogin::settle();
        QVERIFY(hubwaits::sync(hub, th));
    }

    void mouse(QEvent::Type type, const QPoint &global, Qt::MouseButton button, Qt::MouseButtons held)
    {
        QPushButton *b = pane->sendButton;
        QMouseEvent e(type, QPointF(b->mapFromGlobal(global)), QPointF(global), button, held, Qt::NoModifier);
        QApplication::sendEvent(b, &e);
    }
    void press()
    {
        pressedAt = pane->sendButton->mapToGlobal(pane->sendButton->rect().center());
        mouse(QEvent::MouseButtonPress, pressedAt, Qt::LeftButton, Qt::LeftButton);
    }
    void pull(int up) { mouse(QEvent::MouseMove, pressedAt - QPoint(0, up), Qt::NoButton, Qt::LeftButton); }
    void release(const QPoint &global) { mouse(QEvent::MouseButtonRelease, global, Qt::LeftButton, Qt::NoButton); }
    // A release point inside the plate, beside the send button.
    QPoint onPlate() const { return pane->plate->mapToGlobal(QPoint(pane->plate->width() / 2, 10)); }

    // Holds the button, records for a while and pulls it into the lock.
    void holdAndLock()
    {
        press();
        QVERIFY(VoiceRecorder::get()->isRecording());
        engine->advance(1500);
        pull(100);
        QVERIFY(pane->recLocked);
        release(pressedAt - QPoint(0, 100));
    }

    void clickLock() { QTest::mouseClick(pane->recLock, Qt::LeftButton, {}, pane->recLock->rect().center()); }

private slots:
    void initTestCase()
    {
        engine = new ScriptedEngine;
        MediaEngine::install(engine);
        QVERIFY(startPaneLive(service, world(), th, live, kGroup));
        store = Store::get();
        hub = Hub::get();
        store->setClock([this] { return now; });
        problems = std::make_unique<QSignalSpy>(store, &Store::problem);
    }

    void init()
    {
        prefs::setFlag("animations", true);
        QVERIFY(hostPane(window, pane));
        open(kDirect);
        quiet();
        service.clearLog();
        th->clearLog();
        problems->clear();
    }

    void cleanup()
    {
        if (pane && VoiceRecorder::get()->isRecording())
            pane->stopRecording(false);
        window.reset();
        pane = nullptr;
        service.clearFaults();
        service.release();
        ServiceLogin::settle();
        // The recorder has let go of the last file before the next test.
        QTRY_VERIFY(VoiceRecorder::get()->start());
        VoiceRecorder::get()->cancel();
        QTRY_VERIFY(engine->recorders.last()->recorderState() == MediaRecording::StoppedState);
    }

    // ------------------------------------------------------------ holding

    // Up to 70 px the lock column follows the pull; past it the recording
    // locks, and letting go of the button then leaves it running.
    void pullAndLock()
    {
        press();
        QVERIFY(pane->recHold);
        QVERIFY(pane->recLock->isVisible());
        QVERIFY(pane->input->isHidden());
        QCOMPARE(pane->recHint->text(), QStringLiteral("Для отмены отпустите курсор вне поля"));
        const int plateTop = pane->plate->geometry().top();
        const int left = pane->sendButton->mapTo(pane, QPoint(0, 0)).x();
        QCOMPARE(pane->recLock->geometry(), QRect(left, plateTop - 10 - 76, 40, 76)); // 11 px above the plate

        pull(70);
        QVERIFY(pane->recHold);
        QVERIFY(!pane->recLocked);
        QCOMPARE(pane->recLock->height(), 76);
        QCOMPARE(pane->recLock->y(), plateTop - 10 - 76 - 23);
        QCOMPARE(pane->recLock->property("pull").toDouble(), 1.0);
        pull(-30); // below the press: no pull at all
        QCOMPARE(pane->recLock->y(), plateTop - 10 - 76);
        QCOMPARE(pane->recLock->property("pull").toDouble(), 0.0);

        pull(71);
        QVERIFY(pane->recLocked);
        QVERIFY(!pane->recHold);
        QCOMPARE(pane->recHint->text(), QStringLiteral("Отмена"));
        QVERIFY(pane->recHint->styleSheet().contains(Theme::get()->accent.name()));
        QCOMPARE(pane->recLock->geometry(), QRect(left, plateTop - 10 - 40, 40, 40));
        QCOMPARE(pane->sendButton->toolTip(), QStringLiteral("Отправить голосовое"));

        release(pressedAt - QPoint(0, 71));
        QVERIFY(VoiceRecorder::get()->isRecording());
        quiet();
        QVERIFY(voiceRequests().isEmpty());
    }

    void release_data()
    {
        QTest::addColumn<int>("heldMs");
        QTest::addColumn<QString>("where"); // "plate" or "view"
        QTest::addColumn<bool>("sends");
        QTest::addColumn<bool>("tip");
        QTest::newRow("350 ms, inside the plate") << 350 << "plate" << true << false;
        QTest::newRow("500 ms, over the message view") << 500 << "view" << false << false;
        QTest::newRow("349 ms, inside the plate") << 349 << "plate" << false << true;
    }

    // Letting go of a held recording: a hold that long inside the plate
    // sends it, elsewhere it is thrown away; a click shows how to record.
    // The peer sees typing from start to stop whatever the outcome.
    void release()
    {
        QFETCH(int, heldMs);
        QFETCH(QString, where);
        QFETCH(bool, sends);
        QFETCH(bool, tip);
        QToolTip::hideText();
        press();
        QVERIFY(VoiceRecorder::get()->isRecording());
        const QString file = recordingFile();
        engine->advance(2000); // the recording itself is long enough to keep
        now += heldMs;
        const QPoint at = where == "plate" ? onPlate() : pane->view->mapToGlobal(pane->view->rect().center());
        release(at);
        QVERIFY(!VoiceRecorder::get()->isRecording());
        QVERIFY(pane->recLock->isHidden());
        QVERIFY(pane->input->isVisible());
        if (sends) {
            QTRY_COMPARE_WITH_TIMEOUT(sent().size(), 1, 10000);
            QCOMPARE(voiceRequests().size(), 1);
            const QString url = service.uploads().last().url;
            QCOMPARE(sent(), QStringList{kDirect + ": ![voice](" + url + ")"});
            QCOMPARE(service.uploads().last().bytes, engine->recorders.last()->content);
        }
        quiet();
        if (!sends) {
            QVERIFY(voiceRequests().isEmpty());
            QVERIFY(sent().isEmpty());
        }
        QTRY_VERIFY(!QFile::exists(file)); // up on the service, or thrown away
        QCOMPARE(QToolTip::isVisible(), tip);
        if (tip)
            QCOMPARE(QToolTip::text(), QStringLiteral("Чтобы записать голосовое сообщение,\nудерживайте кнопку мыши."));
        QCOMPARE(typingLog(), (QStringList{"StartTyping " + kDirect, "StopTyping " + kDirect}));
        QVERIFY(toasts().isEmpty());
    }

    // A double click on the microphone is two short holds, not a click of
    // the button that would start a locked recording.
    void doubleClick()
    {
        press();
        release(pressedAt);
        QTRY_VERIFY(engine->recorders.last()->recorderState() == MediaRecording::StoppedState);
        mouse(QEvent::MouseButtonDblClick, pressedAt, Qt::LeftButton, Qt::LeftButton);
        QVERIFY(VoiceRecorder::get()->isRecording());
        release(pressedAt);
        QVERIFY(!VoiceRecorder::get()->isRecording());
        QVERIFY(!pane->recLocked);
    }

    // A locked recording pauses and goes on from the lock column: the time
    // stands still with a red dot, then runs on from where it stood.
    void pauseAndResume()
    {
        holdAndLock();
        VoiceRecorder *recorder = VoiceRecorder::get();
        const qint64 before = recorder->elapsed();
        clickLock();
        QVERIFY(recorder->paused());
        engine->advance(5000);
        QCOMPARE(recorder->elapsed(), before);
        QVERIFY(pane->recTime->text().startsWith("<span style=\"color:#ed4245\">"));
        QVERIFY(pane->recTime->text().endsWith("00:01,5"));
        const QImage paused = pane->recLock->grab().toImage();
        const QPoint centre = paused.rect().center();
        QCOMPARE(paused.pixelColor(centre), Theme::get()->danger);

        clickLock();
        QVERIFY(!recorder->paused());
        engine->advance(1000);
        QCOMPARE(recorder->elapsed(), before + 1000);
        pane->showRecTime();
        QVERIFY(pane->recTime->text().endsWith("00:02,5"));
        const QImage running = pane->recLock->grab().toImage();
        QCOMPARE(running.pixelColor(centre), Theme::get()->panel); // between the two bars
        QCOMPARE(running.pixelColor(centre - QPoint(4, 0)), Theme::get()->muted);

        // Cancelled from the hint: nothing goes.
        const QString file = recordingFile();
        QTest::mouseClick(pane->recHint, Qt::LeftButton);
        QVERIFY(!recorder->isRecording());
        quiet();
        QVERIFY(sent().isEmpty());
        QTRY_VERIFY(!QFile::exists(file));
    }

    // The send button clicked from the keyboard locks at once; Escape then
    // cancels even while another widget of the window has the focus.
    void keyboard()
    {
        auto *other = new QLineEdit(window.get());
        other->move(0, 0);
        other->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        pane->sendButton->setFocus();
        QTest::keyClick(pane->sendButton, Qt::Key_Space);
        QVERIFY(VoiceRecorder::get()->isRecording());
        QVERIFY(pane->recLocked);
        QVERIFY(pane->recEsc->isEnabled());

        other->setFocus();
        QTRY_VERIFY(other->hasFocus());
        QTest::keyClick(other, Qt::Key_Escape);
        QVERIFY(!VoiceRecorder::get()->isRecording());
        QVERIFY(!pane->recEsc->isEnabled());
        quiet();
        QVERIFY(sent().isEmpty());
        QCOMPARE(typingLog(), (QStringList{"StartTyping " + kDirect, "StopTyping " + kDirect}));
    }

    // Another chat opened, or the microphone failing, ends the recording
    // without sending it; the failure is told.
    void otherWaysOut()
    {
        holdAndLock();
        open(kGroup);
        QVERIFY(!VoiceRecorder::get()->isRecording());
        QVERIFY(pane->recLock->isHidden());

        press();
        QVERIFY(VoiceRecorder::get()->isRecording());
        engine->recorders.last()->breakDown(QStringLiteral("устройство отключено"));
        QVERIFY(!VoiceRecorder::get()->isRecording());
        QVERIFY(pane->recTime->isHidden());
        QVERIFY(pane->input->isVisible());
        QCOMPARE(toasts(), QStringList{"Микрофон недоступен: устройство отключено"});
        release(onPlate()); // the hold is over: nothing more happens
        quiet();
        QVERIFY(sent().isEmpty());
        QVERIFY(voiceRequests().isEmpty());
        QCOMPARE(typingLog(),
            (QStringList{
                "StartTyping " + kDirect, "StopTyping " + kDirect, "StartTyping " + kGroup, "StopTyping " + kGroup}));
    }

    // Sent, and another chat opened before the recorder handed the file
    // over: it goes to the chat it was recorded in.
    void sentToItsOwnChat()
    {
        holdAndLock();
        pane->sendClicked(); // the file comes from the event loop
        pane->open(kGroup);
        QTRY_COMPARE_WITH_TIMEOUT(sent().size(), 1, 10000);
        QVERIFY(sent().first().startsWith(kDirect + ": ![voice]("));
    }

    void timeLabel_data()
    {
        QTest::addColumn<qint64>("elapsed");
        QTest::addColumn<QString>("time");
        QTest::newRow("start") << qint64(0) << "00:00,0";
        QTest::newRow("65.4 s") << qint64(65400) << "01:05,4";
        QTest::newRow("ten minutes") << qint64(600000) << "10:00,0";
    }

    void timeLabel()
    {
        QFETCH(qint64, elapsed);
        QFETCH(QString, time);
        const QString lit = QStringLiteral("<span style=\"color:#ed4245\">●</span>&nbsp;&nbsp;") + time;
        QCOMPARE(ChatPane::recTimeText(elapsed, false, 1000), lit); // 1000 / 500 even: lit
        QCOMPARE(ChatPane::recTimeText(elapsed, false, 1500),
            QStringLiteral("<span style=\"color:transparent\">●</span>&nbsp;&nbsp;") + time);
        QCOMPARE(ChatPane::recTimeText(elapsed, true, 1500), lit); // paused: always red

        // The label of a real recording that long.
        press();
        engine->advance(elapsed);
        pane->showRecTime();
        QVERIFY(pane->recTime->text().endsWith(time));
        QCOMPARE(pane->recTime->textFormat(), Qt::AutoText);
    }

    // ------------------------------------------------------------ uploads

    // The voice form, and a reply without "url": the toast, and the
    // recording waits in the composer as "voice.m4a" until the next send
    // posts it.
    void voiceUpload()
    {
        service.fail("POST", QStringLiteral("/api/files/upload-voice"), 200, "{\"ok\":true}", 1);
        holdAndLock();
        const QString file = recordingFile();
        pane->sendClicked();
        QTRY_COMPARE_WITH_TIMEOUT(toasts(), QStringList{"Голосовое не отправилось"}, 10000);
        QCOMPARE(voiceRequests().size(), 1);
        const TestService::Request r = voiceRequests().first();
        QCOMPARE(r.header("Authorization"), "Bearer " + Session::get()->access.toUtf8());
        QCOMPARE(QString::fromUtf8(r.header("User-Agent")), Api::userAgent());
        QVERIFY(!r.hasHeader("X-Device-Id"));
        QVERIFY(r.body.contains("Content-Disposition: form-data; name=\"file\"; filename=\"voice.m4a\""));
        QVERIFY(r.body.contains("Content-Type: audio/mp4"));

        QVERIFY(QFile::exists(file));
        const QList<PendingFile> waiting = pane->pending.value(kDirect);
        QCOMPARE(waiting.size(), 1);
        QCOMPARE(waiting.first().name, QStringLiteral("voice.m4a"));
        QCOMPARE(waiting.first().size, QFile(file).size());
        QVERIFY(!waiting.first().media());
        QVERIFY(pane->strip->isVisible());

        pane->send();
        QTRY_COMPARE_WITH_TIMEOUT(sent().size(), 1, 10000);
        QCOMPARE(voiceRequests().size(), 2);
        const TestService::Upload up = service.uploads().last();
        QCOMPARE(up.field, QStringLiteral("file"));
        QCOMPARE(up.fileName, QStringLiteral("voice.m4a"));
        QCOMPARE(up.contentType, QByteArray("audio/mp4"));
        QCOMPARE(sent(), QStringList{kDirect + ": ![voice](" + up.url + ")"});
        QVERIFY(!pane->pending.contains(kDirect));
        QVERIFY(!QFile::exists(file));
    }

    // A recording put back and then taken off the strip is deleted.
    void putBackThenRemoved()
    {
        service.fail("POST", QStringLiteral("/api/files/upload-voice"), 500, QByteArray(), 1);
        holdAndLock();
        const QString file = recordingFile();
        pane->sendClicked();
        QTRY_COMPARE_WITH_TIMEOUT(pane->pending.value(kDirect).size(), 1, 10000);
        QCOMPARE(toasts(), QStringList{"Голосовое не отправилось"});
        pane->removePending(0);
        QVERIFY(!QFile::exists(file));
    }

    // The pane gone before the answer: the file is deleted all the same.
    void paneGoneBeforeAnswer()
    {
        service.hold("POST", QStringLiteral("/api/files/upload-voice"));
        holdAndLock();
        const QString file = recordingFile();
        pane->sendClicked();
        QTRY_COMPARE_WITH_TIMEOUT(service.held(), 1, 10000);
        window.reset();
        pane = nullptr;
        service.clearFaults();
        service.release();
        ServiceLogin::settle();
        QTRY_VERIFY(!QFile::exists(file));
        QVERIFY(sent().isEmpty());
    }

    // The round-video upload, which only a direct call makes.
    void circleUpload()
    {
        const QString path = QDir(QDir::tempPath()).filePath(QStringLiteral("tarv-test-circle.mp4"));
        const auto write = [&] {
            QFile f(path);
            return f.open(QIODevice::WriteOnly) && f.write("....ftypmp42 round") > 0;
        };
        QVERIFY(write());
        pane->uploadCircle(path);
        QTRY_COMPARE_WITH_TIMEOUT(sent().size(), 1, 10000);
        const TestService::Upload up = service.uploads().last();
        QCOMPARE(up.field, QStringLiteral("files"));
        QCOMPARE(up.fileName, QStringLiteral("circle.mp4"));
        QCOMPARE(up.contentType, QByteArray("video/mp4"));
        QCOMPARE(sent(), QStringList{kDirect + ": ![videocircle](" + up.url + ")"});
        QTRY_VERIFY(!QFile::exists(path));

        QVERIFY(write());
        service.fail("POST", QStringLiteral("/api/files/upload-video-circle"), 500, QByteArray(), 1);
        pane->uploadCircle(path);
        QTRY_COMPARE_WITH_TIMEOUT(toasts(), QStringList{"Кружок не отправился"}, 10000);
        QVERIFY(!QFile::exists(path));
        QVERIFY(!pane->pending.contains(kDirect));
    }

    // ------------------------------------------------------------ rings

    // Only while there is something to send: not for an empty composer, not
    // during an edit or a recording, never with animations off; its clock
    // runs only while they show.
    void pulse()
    {
        Pulse *rings = pane->pulse;
        QVERIFY(rings->isHidden());
        QVERIFY(!rings->clock.isActive());
        pane->input->setMarkup(QStringLiteral("привет"));
        QVERIFY(rings->isVisible());
        QVERIFY(rings->clock.isActive());
        const QRect button(pane->sendButton->mapTo(pane, QPoint(0, 0)), pane->sendButton->size());
        QCOMPARE(rings->geometry(), button.adjusted(-18, -18, 18, 18));
        QCOMPARE(rings->size(), QSize(76, 76));

        window->hide();
        QVERIFY(!rings->clock.isActive());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QVERIFY(rings->clock.isActive());

        prefs::setFlag("animations", false);
        QTRY_VERIFY(rings->isHidden());
        QVERIFY(!rings->clock.isActive());
        // Switched on again with text waiting, outside the program's own
        // switch (another run of it, the file edited): the rings come back.
        {
            QSettings file;
            file.setValue("animations", true);
        }
        QTRY_VERIFY(rings->isVisible());
        QVERIFY(prefs::cachedFlag("animations", false));
        pane->input->clear();
        QVERIFY(rings->isHidden());

        Message own;
        for (const Message &m : store->messages(kDirect))
            if (m.senderId == kMe && !m.textWithMarks().isEmpty())
                own = m;
        QVERIFY(!own.id.isEmpty());
        pane->startEdit(own);
        QVERIFY(!pane->composeEmpty());
        QVERIFY(rings->isHidden());
        // The reply bar's close button leaves the edited text to be sent.
        pane->replyClose->click();
        QVERIFY(rings->isVisible());
        pane->input->clear();
        QVERIFY(rings->isHidden());
    }

    // ------------------------------------------------------------ pictures

    void pictures_data() { addThemeRows(); }

    void pictures()
    {
        QFETCH(QString, mode);
        Theme::get()->setMode(mode);
        const Theme *t = Theme::get();
        press();
        engine->advance(3200);
        pull(45);
        pane->showRecTime();
        QImage held = window->grab().toImage();
        const QRect lock = pane->recLock->geometry();
        QCOMPARE(held.pixelColor(lock.center().x(), lock.top() + 4), t->panel);
        QVERIFY(!shot(window.get(), "holding-" + mode).isEmpty());
        pull(80);
        QVERIFY(!shot(window.get(), "locked-" + mode).isEmpty());
        clickLock();
        QVERIFY(!shot(window.get(), "paused-" + mode).isEmpty());
        pane->stopRecording(false);

        pane->input->setMarkup(QStringLiteral("кольца"));
        QVERIFY(pane->pulse->isVisible());
        QVERIFY(!shot(window.get(), "pulse-" + mode).isEmpty());
        pane->input->clear();
    }
};

TARV_GUI_TEST_MAIN(TestVoice)
#include "test_voice.moc"
