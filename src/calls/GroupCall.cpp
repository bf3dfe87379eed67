#include "calls/GroupCall.h"

#include <QCoreApplication>

#include "calls/CallEngine.h"
#include "calls/Calls.h"

GroupCall *GroupCall::get()
{
    static GroupCall *call = [] {
        auto *c = new GroupCall;
        c->setParent(QCoreApplication::instance());
        return c;
    }();
    return call;
}

bool GroupCall::start(const QString &id, const QString &name, Mode how)
{
    asked.append(Request{id, name, how});
    if (Calls::get()->state != Calls::Idle)
        return false;
    CallEngine *engine = CallEngine::get();
    if (!engine->available()) {
        hintText = engine->lastError;
        return false;
    }
    // The stand-in engine is never available, so no session is ever joined.
    return false;
}

void GroupCall::leave() { }

QList<GroupCall::Tile> GroupCall::tiles() const { return {}; }
