// Asks for a looping tone and quits at once, as a user who closes the
// program while a call rings. Qt's sample cache, torn down after the
// application, waits for its loader, which may wait for the cache: a tone
// still loading then can keep the program from ever ending. Exit codes:
// 0 the tone was loading at the quit and had settled when the event loop
// returned; 3 it was not loading at the quit (the case was not met);
// 4 it was still loading after the quit.

#include "media/MediaEngineSound.h"
#include <QGuiApplication>
#include <QStandardPaths>
#include <QTimer>

#include "calls/Calls.h"

int main(int argc, char **argv)
{
    QStandardPaths::setTestModeEnabled(true);
    QGuiApplication app(argc, argv);
    bool loading = false;
    QTimer::singleShot(0, &app, [&loading] {
        Calls *calls = Calls::get();
        calls->tone(QStringLiteral("ring"));
        loading = calls->sound && calls->sound->status() == MediaEngineSound::Loading;
        QCoreApplication::quit();
    });
    app.exec();
    if (Calls::get()->sound->status() == MediaEngineSound::Loading)
        return 4;
    return loading ? 0 : 3;
}
