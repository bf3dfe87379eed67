// A program that opens mini apps the way the client does, for the hooks
// that end the application:
//   miniapp_host MODE URL ACCESS REFRESH [--grab-app=FILE] [--proc-sys=DIR] [--shot=FILE] [--light]
//   quit  opens two windows and quits once both pages have loaded; prints
//         "loaded: 2" on stderr first
//   grab  opens one window; the --grab-app= hook takes the picture and ends it
//   refuse opens one app where the engine may not run: prints the warning's
//         title, text and informative text and whether any web engine
//         object exists, saves a picture of the warning to the --shot=
//         file, then ends
// Like the client, it records the sandbox's setting before the application
// object; the kernel's switches are read under --proc-sys= (/proc/sys when
// not given). The theme is dark, or light with --light. The service is the
// one TARV_API_BASE names.

#include "bots/MiniApp.h"
#include "bots/WebModule.h"
#include "bots/WebSandbox.h"
#include "core/Session.h"
#include "look/AppStyle.h"
#include "look/Dialogs.h"
#include "look/Theme.h"

#include <QApplication>
#include <QMessageBox>
#include <QSet>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>

namespace {

// The value of --name=value among the arguments; empty when absent.
QString option(int argc, char *argv[], const char *name)
{
    const QByteArray prefix = QByteArray("--") + name + '=';
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]).startsWith(prefix))
            return QString::fromLocal8Bit(argv[i] + prefix.size());
    }
    return {};
}

} // namespace

int main(int argc, char *argv[])
{
    const QString procSys = option(argc, argv, "proc-sys");
    websandbox::record(procSys.isEmpty() ? QStringLiteral("/proc/sys") : procSys);
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Tarvelo"));
    QApplication::setApplicationName(QStringLiteral("Tarvelo"));
    QStandardPaths::setTestModeEnabled(true);
    dialogs::translateQt();
    Theme::get()->setDark(!QCoreApplication::arguments().contains(QStringLiteral("--light")));
    QApplication::setStyle(new AppStyle);
    const QString shot = option(argc, argv, "shot");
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
                std::fprintf(stderr, "warning: %s | %s | %s | engine objects: %d\n", qPrintable(box->windowTitle()),
                    qPrintable(box->text()), qPrintable(box->informativeText()), engine);
                if (!shot.isEmpty() && !box->grab().save(shot))
                    std::fprintf(stderr, "cannot save %s\n", qPrintable(shot));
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
