// A program that opens mini apps the way the client does, for the hooks
// that end the application: miniapp_host MODE URL ACCESS REFRESH [--grab-app=FILE]
//   quit  opens two windows and quits once both pages have loaded; prints
//         "loaded: 2" on stderr first
//   grab  opens one window; the --grab-app= hook takes the picture and ends it
//   refuse opens one app where the engine may not run: prints the warning's
//         text and whether any web engine object exists, then ends
// Like the client, it checks the sandbox before the application object.
// The service is the one TARV_API_BASE names.

#include "bots/MiniApp.h"
#include "bots/WebModule.h"
#include "bots/WebSandbox.h"
#include "core/Session.h"
#include "look/Theme.h"

#include <QApplication>
#include <QMessageBox>
#include <QSet>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>

int main(int argc, char *argv[])
{
    websandbox::record(false);
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Tarvelo"));
    QApplication::setApplicationName(QStringLiteral("Tarvelo"));
    QStandardPaths::setTestModeEnabled(true);
    Theme::get();
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 5)
        return 2;
    const QString mode = args.at(1);
    Session::get()->save(args.at(3), args.at(4), QStringLiteral("u-me"));
    const int windows = mode == QLatin1String("quit") ? 2 : 1;
    for (int i = 0; i < windows; ++i)
        MiniApp::open(nullptr, QStringLiteral("u-bot"), QStringLiteral("d-bot"), args.at(2), QStringLiteral("Погода"));

    QSet<MiniApp *> watched;
    int loaded = 0;
    QTimer poll;
    if (mode == QLatin1String("quit")) {
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                auto *mini = qobject_cast<MiniApp *>(w);
                if (!mini || watched.contains(mini))
                    continue;
                watched.insert(mini);
                QObject::connect(mini, &MiniApp::loaded, [&](bool ok) {
                    if (ok && ++loaded == windows) {
                        std::fprintf(stderr, "loaded: %d\n", loaded);
                        QCoreApplication::quit();
                    }
                });
            }
        });
        poll.start(20);
    }
    if (mode == QLatin1String("refuse")) {
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                auto *box = qobject_cast<QMessageBox *>(w);
                if (!box || !box->isVisible())
                    continue;
                // Without the module loaded there can be no engine object at all.
                const int engine = webmodule::loaded() ? webmodule::exports()->liveObjects() : 0;
                std::fprintf(stderr, "warning: %s | %s | engine objects: %d\n", qPrintable(box->windowTitle()),
                    qPrintable(box->text()), engine);
                box->accept();
                QCoreApplication::quit();
            }
        });
        poll.start(20);
    }
    // Nothing may hang a test: a run that never gets there fails.
    QTimer::singleShot(45000, [] { QCoreApplication::exit(3); });
    return app.exec();
}
