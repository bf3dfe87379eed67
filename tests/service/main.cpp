// tarvelo-test-service --fixtures FILE: serves the fixtures on 127.0.0.1,
// prints the chosen port as one line on stdout and runs until killed.

#include "DemoScript.h"
#include "RoutesLive.h"
#include "TestHub.h"
#include "TestService.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tarvelo-test-service"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local stand-in for the Tarvelo service, for tests."));
    parser.addHelpOption();
    QCommandLineOption fixtures(
        QStringLiteral("fixtures"), QStringLiteral("JSON fixtures to serve."), QStringLiteral("FILE"));
    parser.addOption(fixtures);
    QCommandLineOption demo(QStringLiteral("demo"),
        QStringLiteral("Let the people and bots of the data member \"demoScript\" answer (make demo)."));
    parser.addOption(demo);
    QCommandLineOption tls(QStringLiteral("tls"),
        QStringLiteral("With --demo: serve over TLS too, with server.crt and server.key of DIR (the mini app's "
                       "https origin); its port is the second line on stdout."),
        QStringLiteral("DIR"));
    parser.addOption(tls);
    parser.process(app);

    TestService service;
    // The program serves the hub too, so a real client can go live against it.
    TestHub hub(&service);
    // ...and answers sends, edits and reactions the way the service does.
    const auto live = addLiveRoutes(service, hub);
    if (parser.isSet(demo))
        addDemoScript(service, hub, live);
    if (parser.isSet(fixtures)) {
        QString problem;
        if (!service.loadFixtures(parser.value(fixtures), &problem)) {
            std::fprintf(
                stderr, "cannot read fixtures %s: %s\n", qPrintable(parser.value(fixtures)), qPrintable(problem));
            return 2;
        }
    }
    if (!service.start()) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1\n");
        return 1;
    }
    std::printf("%u\n", unsigned(service.port()));
    if (parser.isSet(demo) && parser.isSet(tls)) {
        QString problem;
        const quint16 port = listenDemoApp(service, parser.value(tls), &problem);
        if (port == 0)
            std::fprintf(stderr, "no TLS origin, the mini app will not open: %s\n", qPrintable(problem));
        std::printf("%u\n", unsigned(port));
    }
    std::fflush(stdout);
    return app.exec();
}
