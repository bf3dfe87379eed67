// Asks for a looping tone and quits before it can have loaded, as a user
// who closes the program while a call rings. Exits 0 when the tone was
// still loading at the quit (the case that matters), 3 when it had already
// loaded or failed, so the caller can tell the two apart.

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSoundEffect>
#include <QStandardPaths>
#include <QTimer>

#include "calls/Calls.h"

int main(int argc, char **argv)
{
    QStandardPaths::setTestModeEnabled(true);
    QGuiApplication app(argc, argv);
    int code = 0;
    QTimer::singleShot(0, &app, [&code] {
        Calls *calls = Calls::get();
        calls->tone(QStringLiteral("ring"));
        code = calls->sound && calls->sound->status() == QSoundEffect::Loading ? 0 : 3;
        QCoreApplication::quit();
    });
    app.exec();
    return code;
}
