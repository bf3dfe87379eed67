// Whether window pictures go to the X server over the connection: decided
// from the platform, the user's own setting and the screen's size, the size
// asked of a real X display (Xvfb).
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QtTest>

#include <xcb/xcb.h>

#include "look/WindowImages.h"

namespace {

// Sets (or, with a null value, removes) a variable for one scope.
class Env {
public:
    Env(const char *name, const QByteArray &value)
        : name(name)
        , had(qEnvironmentVariableIsSet(name))
        , old(qgetenv(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~Env()
    {
        if (had)
            qputenv(name, old);
        else
            qunsetenv(name);
    }

private:
    const char *name;
    bool had;
    QByteArray old;
};

} // namespace

class TestWindowImages : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X11 display (Xvfb)");
    }

    void overConnection_data()
    {
        QTest::addColumn<QByteArray>("platform");
        QTest::addColumn<bool>("userDecided");
        QTest::addColumn<qint64>("pixels");
        QTest::addColumn<bool>("expected");
        QTest::newRow("laptop, platform unset") << QByteArray() << false << 1280LL * 800 << true;
        QTest::newRow("1920x1200, xcb") << QByteArray("xcb") << false << 1920LL * 1200 << true;
        QTest::newRow("xcb with options") << QByteArray("xcb:foo=1") << false << 1920LL * 1080 << true;
        QTest::newRow("a pixel row more") << QByteArray() << false << 1920LL * 1201 << false;
        QTest::newRow("4K") << QByteArray() << false << 3840LL * 2160 << false;
        QTest::newRow("two monitors side by side") << QByteArray() << false << 3840LL * 1080 << false;
        QTest::newRow("the user decided") << QByteArray() << true << 1280LL * 800 << false;
        QTest::newRow("wayland") << QByteArray("wayland") << false << 1280LL * 800 << false;
        QTest::newRow("offscreen") << QByteArray("offscreen") << false << 1280LL * 800 << false;
        QTest::newRow("no display") << QByteArray() << false << 0LL << false;
    }

    void overConnection()
    {
        QFETCH(QByteArray, platform);
        QFETCH(bool, userDecided);
        QFETCH(qint64, pixels);
        QFETCH(bool, expected);
        QCOMPARE(windowimages::overConnection(platform, userDecided, pixels), expected);
    }

    // The size asked of the display is the one Qt finds on it.
    void screenPixelsOfTheDisplay()
    {
        const QSize size = QGuiApplication::primaryScreen()->virtualSize();
        QCOMPARE(windowimages::screenPixels(), qint64(size.width()) * size.height());
        Env none("DISPLAY", QByteArray());
        QCOMPARE(windowimages::screenPixels(), 0);
        Env gone("DISPLAY", ":9999");
        QCOMPARE(windowimages::screenPixels(), 0);
    }

    // The Xvfb screen here is 1920x1080: the variable is set for Qt, taken
    // out again afterwards, and never touched where the user set it.
    void chooseAndForget()
    {
        QVERIFY(windowimages::screenPixels() <= windowimages::kMaxPixels);
        Env platform("QT_QPA_PLATFORM", "xcb");
        Env noWayland("WAYLAND_DISPLAY", QByteArray());
        Env session("XDG_SESSION_TYPE", "x11");
        {
            Env unset("QT_XCB_NO_MITSHM", QByteArray());
            const bool set = windowimages::choose();
            QVERIFY(set);
            QCOMPARE(qgetenv("QT_XCB_NO_MITSHM"), QByteArray("1"));
            windowimages::forget(set);
            QVERIFY(!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"));
        }
        {
            Env users("QT_XCB_NO_MITSHM", "");
            QVERIFY(!windowimages::choose());
            QVERIFY(qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"));
            windowimages::forget(false);
            QVERIFY(qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"));
        }
        {
            Env unset("QT_XCB_NO_MITSHM", QByteArray());
            Env offscreen("QT_QPA_PLATFORM", "offscreen");
            QVERIFY(!windowimages::choose());
            QVERIFY(!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"));
        }
        // A Wayland session: Qt's choice, and the X display is not asked
        // (asking could start Xwayland); naming xcb still decides.
        for (const char *name : {"WAYLAND_DISPLAY", "XDG_SESSION_TYPE"}) {
            Env unset("QT_XCB_NO_MITSHM", QByteArray());
            Env wayland(name, qstrcmp(name, "WAYLAND_DISPLAY") == 0 ? "wayland-0" : "wayland");
            {
                Env platformUnset("QT_QPA_PLATFORM", QByteArray());
                QVERIFY(!windowimages::choose());
                QVERIFY(!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"));
            }
            const bool set = windowimages::choose(); // QT_QPA_PLATFORM=xcb
            QVERIFY(set);
            windowimages::forget(set);
        }
    }

    // An X server with no other client resets when the last one leaves; a
    // probe that left before Qt connected made Qt's connection fail now and
    // then (about one start in fifty on a bare Xvfb). The probe stays
    // connected until the application has its own connection.
    void qtConnectsAfterTheProbe()
    {
        QProcess xvfb;
        QTemporaryFile displayFile;
        QVERIFY(displayFile.open());
        xvfb.setStandardOutputFile(displayFile.fileName());
        xvfb.start(QStringLiteral("Xvfb"), {"-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"});
        QVERIFY(xvfb.waitForStarted());
        QTRY_VERIFY(displayFile.size() > 0);
        const QByteArray display = ":" + displayFile.readAll().trimmed();
        Env onIt("DISPLAY", display);
        Env platform("QT_QPA_PLATFORM", "xcb");
        Env unset("QT_XCB_NO_MITSHM", QByteArray());
        Env noWayland("WAYLAND_DISPLAY", QByteArray());
        int failed = 0;
        for (int i = 0; i < 200; ++i) {
            // The server may still be resetting after the last round left.
            bool set = false;
            QVERIFY(QTest::qWaitFor([&set] { return (set = windowimages::choose()); }));
            xcb_connection_t *qt = xcb_connect(display.constData(), nullptr);
            xcb_get_input_focus_reply_t *reply = xcb_connection_has_error(qt)
                ? nullptr
                : xcb_get_input_focus_reply(qt, xcb_get_input_focus(qt), nullptr);
            failed += reply ? 0 : 1;
            free(reply);
            windowimages::forget(set);
            xcb_disconnect(qt);
        }
        xvfb.terminate();
        xvfb.waitForFinished();
        QCOMPARE(failed, 0);
    }
};

QTEST_MAIN(TestWindowImages)
#include "test_windowimages.moc"
