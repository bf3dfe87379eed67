#include <QApplication>
#include <QDBusConnection>
#include <QImageReader>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPixmap>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include "BuildConfig.h"
#include "bots/WebSandbox.h"
#include "core/Store.h"
#include "look/AppStyle.h"
#include "look/Dialogs.h"
#include "look/Emoji.h"
#include "look/Theme.h"
#include "look/WindowFrame.h"
#include "shell/MainWindow.h"
#include "shell/Startup.h"

int main(int argc, char *argv[])
{
    startup::mark("main");
    // No Qt::AA_ShareOpenGLContexts here: the web engine module makes the
    // shared context when the first mini app opens, not at every start.
    // The web engine's sandbox: the environment as it is now; it changes no
    // environment variable.
    websandbox::record();

    QApplication app(argc, argv);
    startup::mark("application");
    // A second start only hands over to the running one: it goes before any
    // work is started on the pool, since leaving waits for that work to end.
    const QString serverPath = startup::serverPath(startup::serverName());
    if (startup::tellRunning(serverPath))
        return 0;
    // First uses that load plugins, libraries and tables, on the pool while
    // the window is built: Qt's image reader loads every image format plugin
    // the first time it reads a file (the window's icon, the search fields'
    // clear buttons), the hub's socket wants the TLS backend and its library,
    // the chat list's first paint the emoji pack's index, and showing the
    // window the session bus (Qt's accessibility bridge connects to it then,
    // and waits for the connection).
    (void)QtConcurrent::run([] { QImageReader::supportedImageFormats(); });
    (void)QtConcurrent::run([] { QDBusConnection::sessionBus(); });
    (void)QtConcurrent::run(&emoji::prepare);
#if QT_CONFIG(ssl)
    (void)QtConcurrent::run([] { QSslConfiguration::defaultConfiguration(); });
#endif
    QApplication::setOrganizationName(QStringLiteral("Tarvelo"));
    QApplication::setApplicationName(QStringLiteral("Tarvelo"));
    QApplication::setApplicationDisplayName(QStringLiteral("Тарвело"));
    QApplication::setApplicationVersion(QStringLiteral(TARV_VERSION));

    const QStringList args = QCoreApplication::arguments();
    // Sign-in test runs keep their settings, session and caches apart.
    if (args.contains(QStringLiteral("--login-phone")) || args.contains(QStringLiteral("--login-qr")))
        QStandardPaths::setTestModeEnabled(true);

    QGuiApplication::setQuitOnLastWindowClosed(false);
    startup::quitOnSignals();

    QLocalServer server;
    startup::listen(server, serverPath); // without it the program still runs, only unguarded

    // The chat list is what the window shows first: ask for it now, so that
    // it is fetched and read on threads of its own while the window is built.
    if (MainWindow::signedIn())
        Store::get()->loadChats();

    dialogs::translateQt();

    Theme::get();
    frame::install();
    QApplication::setStyle(new AppStyle);
    startup::mark("theme");

    MainWindow window;
    startup::mark("window built");
    QObject::connect(&server, &QLocalServer::newConnection, &window, [&server, &window] {
        while (QLocalSocket *socket = server.nextPendingConnection()) {
            socket->deleteLater();
            // Only this user's own second start brings the window up.
            if (startup::peerIsMe(socket->socketDescriptor()))
                window.raiseFromTray();
        }
    });

    // "--tray" starts hidden behind the tray icon; without a tray to come
    // back from, the window starts minimised instead of out of reach.
    if (!args.contains(QStringLiteral("--tray"))) {
        startup::prefaultBackingStore(&window); // while show() lays the window out
        window.show();
    } else {
        window.ensureTray(); // the way back, at once
        if (!QSystemTrayIcon::isSystemTrayAvailable())
            window.showMinimized();
    }
    startup::mark("window shown");

    // Timers due together fire in one pass before the loop sees the exit, so
    // the first grab stops the others: one picture, then the program ends.
    bool grabbed = false;
    for (const QString &arg : args) {
        if (!arg.startsWith(QLatin1String("--grab=")))
            continue;
        const QString path = arg.mid(7);
        QTimer::singleShot(5000, &window, [&window, &grabbed, path] {
            if (grabbed)
                return;
            grabbed = true;
            window.grab(window.rect()).save(path);
            QCoreApplication::exit(0);
        });
    }

    const int code = app.exec();
    // The pool's idle threads would otherwise end only when the pool itself
    // goes, among the exit handlers and after OpenSSL's own clean-up has run:
    // a thread that used OpenSSL then frees its state a second time on the
    // way out. End them while everything they used still stands.
    QThreadPool::globalInstance()->waitForDone();
    return code;
}
