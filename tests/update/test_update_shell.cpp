// The main window and the real updater against the test service: the
// silent check a few seconds after start, the strip at the very bottom of
// the side panel, and the card a required offer opens once per run.

#include "UpdateFixture.h"
#include "core/Session.h"
#include "service/TestService.h"
#include "shell/MainWindow.h"
#include "support/DialogAnswerer.h"
#include "support/GuiFixture.h"
#include "support/ServiceLogin.h"
#include "update/UpdateViews.h"
#include "update/Updater.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace updatefixture;

class UpdateShellTest : public QObject {
    Q_OBJECT

    TestService service;
    QTemporaryDir work;

private slots:
    void requiredOfferAfterStart()
    {
        QVERIFY(work.isValid());
        const QString appImage = work.filePath(QStringLiteral("Tarvelo.AppImage"));
        QVERIFY(writeFile(appImage, "#!/bin/sh\nexit 0\n"));
        qputenv("APPIMAGE", appImage.toUtf8());
        QVERIFY(ServiceLogin::startSignedIn(service, QStringLiteral("u-anna")));
        QVERIFY(service.loadFixtures(QStringLiteral(TARV_SOURCE_DIR "/tests/service/fixtures/default.json")));
        service.seed({{QStringLiteral("updateManifest"),
            QJsonObject{{QStringLiteral("version"), QStringLiteral("1.0.13")}, {QStringLiteral("required"), true},
                {QStringLiteral("appimage"),
                    QJsonObject{{QStringLiteral("url"), kPackagePath},
                        {QStringLiteral("sha256"), QString(64, QLatin1Char('c'))}, {QStringLiteral("size"), 4096}}}}}});
        DialogAnswerer answerer;
        answerer.setCloseUnexpected(true);

        QElapsedTimer clock;
        clock.start();
        MainWindow window;
        window.resize(1200, 800);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(!window.updateBar->isVisible());

        const auto manifestAsked
            = [this] { return int(service.requests("GET", QStringLiteral("/downloads/desktop/linux.json")).size()); };
        QTRY_COMPARE_WITH_TIMEOUT(manifestAsked(), 1, 20000);
        // Five seconds after start, on Qt's coarse timer, which may fire up to
        // 5 % early (the window is now built fast enough for that to show).
        QVERIFY2(clock.elapsed() >= 4750, qPrintable(QString::number(clock.elapsed())));
        QTRY_COMPARE_WITH_TIMEOUT(window.findChildren<UpdateWindow *>().size(), 1, 10000);
        Updater *u = Updater::get();
        QCOMPARE(u->state, Updater::Available);
        QCOMPARE(UpdateWindow::heading(), QStringLiteral("Нужно обновиться"));
        UpdateWindow *card = window.findChild<UpdateWindow *>();
        QVERIFY(card->isVisible());
        QVERIFY(!card->secondary->isVisible());

        // The strip shows the offer at the very bottom of the side panel.
        UpdateBar *bar = window.updateBar;
        QVERIFY(bar->isVisible());
        QCOMPARE(bar->title(), QStringLiteral("Доступно обновление"));
        QWidget *side = bar->parentWidget();
        QCOMPARE(bar->geometry().bottom(), side->height() - 1);
        QCOMPARE(bar->width(), side->width());

        // A later check that finds the same offer opens no second card.
        delete card;
        u->check(false);
        QTRY_COMPARE_WITH_TIMEOUT(manifestAsked(), 2, 10000);
        QTRY_COMPARE(u->state, Updater::Available);
        QVERIFY(window.findChildren<UpdateWindow *>().isEmpty());
        QVERIFY(answerer.seen().isEmpty());
    }
};

TARV_GUI_TEST_MAIN(UpdateShellTest)
#include "test_update_shell.moc"
