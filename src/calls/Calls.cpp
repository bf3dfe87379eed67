#include "calls/Calls.h"

#include <QCoreApplication>

Calls *Calls::get()
{
    static Calls *calls = [] {
        auto *c = new Calls;
        c->setParent(QCoreApplication::instance());
        return c;
    }();
    return calls;
}

void Calls::preview(const QString &stateName, const QString &shownName, const QString &avatarUrl)
{
    name = shownName;
    avatar = avatarUrl;
    peer = QStringLiteral("preview");
    video = true;
    if (stateName == QLatin1String("ringing")) {
        state = Ringing;
        outgoing = false;
    } else if (stateName == QLatin1String("talking")) {
        state = Talking;
        outgoing = true;
    } else {
        state = Calling;
        outgoing = true;
    }
    emit changed();
    emit showAsked();
}
