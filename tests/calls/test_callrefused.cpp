// The bridge beside no call module, or beside one that lacks an export:
// built twice, one program in each of those folders. Either way every
// request refuses with the reason, and the test is not repeated.
#include <QDir>
#include <QSettings>
#include <QtTest>

#include "calls/CallEngine.h"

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
    }
};

QTEST_GUILESS_MAIN(CallRefusedTest)
#include "test_callrefused.moc"
