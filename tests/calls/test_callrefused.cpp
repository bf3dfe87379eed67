// The bridge beside no call module, or beside one that lacks an export:
// built twice, one program in each of those folders. Either way every
// request refuses with the reason, and the test is not repeated.
#include <QDir>
#include <QSettings>
#include <QtTest>

#include "calls/CallEngine.h"
#include "calls/Calls.h"
#include "core/Hub.h"

#include "media/MediaEngineSound.h"
#include <QJsonArray>
#include <QJsonObject>

class CallRefusedTest : public QObject {
    Q_OBJECT

    // A module put beside the program by this test, removed at the end.
    QString placed;

private slots:
    void initTestCase()
    {
#if TARVCALL_MISSING
        // A copy left by an earlier run that stopped half-way.
        placed = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral(TARVCALL_MODULE_NAME));
        QFile::remove(placed);
#endif
    }

    void refused()
    {
        const QString reason = TARVCALL_MISSING ? QStringLiteral("Нет модуля звонков (tarvcall.dll)")
                                                : QStringLiteral("Модуль звонков другой версии — обновите программу");
        CallEngine *engine = CallEngine::get();
        QSignalSpy events(engine, &CallEngine::event);
        QVERIFY(!engine->available());
        QVERIFY(engine->tried);
        QVERIFY(!engine->ok);
        QCOMPARE(engine->lastError, reason);
        // A module of another version stays loaded, unused.
        QCOMPARE(engine->lib.isLoaded(), !TARVCALL_MISSING);

        QVERIFY(!engine->start(true, 1, CallEngine::p2pServers()));
        QVERIFY(!engine->running);
        QVERIFY(!engine->camera(true, QString()));
        QVERIFY(!engine->screen(true, 10, 2000));
        QVERIFY(!engine->addVideo());
        QVERIFY(engine->devices().isEmpty());
        QVERIFY(engine->screenSources().isEmpty());
        engine->setScreenSource(true, 1);
        engine->createOffer(0);
        engine->setRemote(0, QStringLiteral("offer"), QStringLiteral("v=0\r\n"));
        engine->stop();
        QVERIFY(engine->frame(QStringLiteral("local")).isNull());
        QCoreApplication::processEvents();
        QCOMPARE(events.count(), 0);
    }

    // The call controller refuses to place a call with the module's own
    // reason and says nothing; an incoming call still rings, and accepting
    // it fails with a refusal to the caller.
    void controllerRefuses()
    {
        Calls *calls = Calls::get();
        QSignalSpy changed(calls, &Calls::changed);
        QSignalSpy shown(calls, &Calls::showAsked);
        QSignalSpy ended(calls, &Calls::ended);
        QVERIFY(!calls->start(QStringLiteral("u-b"), QStringLiteral("d-ab"), QStringLiteral("Борис"), QString(), true));
        QCOMPARE(calls->hintText, CallEngine::get()->lastError);
        QVERIFY(!calls->hintText.isEmpty());
        QCOMPARE(calls->state, Calls::Idle);
        QCOMPARE(changed.count() + shown.count() + ended.count(), 0);

        emit Hub::get()->event(QStringLiteral("IncomingCall"),
            {QJsonObject{
                {QStringLiteral("callerId"), QStringLiteral("u-b")}, {QStringLiteral("callerName"), QString()}}});
        QCOMPARE(calls->state, Calls::Ringing);
        QCOMPARE(calls->name, QStringLiteral("Кто-то"));
        calls->accept(true);
        QCOMPARE(calls->state, Calls::Idle);
        QCOMPARE(calls->hintText, QStringLiteral("Не удалось начать звонок"));
        // The hub is not connected here: the refusal waits for it.
        QCOMPARE(calls->held.size(), 1);
        QCOMPARE(calls->held.at(0).target, QStringLiteral("AnswerCall"));
        QCOMPARE(calls->held.at(0).arguments, (QJsonArray{QStringLiteral("u-b"), false}));
        QCOMPARE(ended.count(), 1);
    }

#if TARVCALL_MISSING
    // A working module that appears later is not looked at again in this process.
    void notRetried()
    {
        QVERIFY(QFile::copy(QStringLiteral(TARVCALL_MODULE), placed));
        CallEngine *engine = CallEngine::get();
        QVERIFY(!engine->available());
        QCOMPARE(engine->lastError, QStringLiteral("Нет модуля звонков (tarvcall.dll)"));
        QVERIFY(!engine->lib.isLoaded());
        QVERIFY(!engine->start(true, 1, {}));
    }
#endif

    void cleanupTestCase()
    {
        if (!placed.isEmpty())
            QFile::remove(placed);
        // No event loop ends this program, so nothing emits aboutToQuit:
        // the controller is quietened for the exit here.
        Calls::get()->quietForExit();
        if (MediaEngineSound *sound = Calls::get()->sound)
            QVERIFY(sound->status() != MediaEngineSound::Loading);
    }
};

QTEST_GUILESS_MAIN(CallRefusedTest)
#include "test_callrefused.moc"
