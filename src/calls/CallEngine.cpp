#include "calls/CallEngine.h"

#include <QCoreApplication>

CallEngine *CallEngine::get()
{
    static CallEngine *engine = [] {
        auto *e = new CallEngine;
        e->setParent(QCoreApplication::instance());
        return e;
    }();
    return engine;
}

bool CallEngine::available()
{
    if (!tried) {
        tried = true;
        ok = false;
        lastError = QStringLiteral("Модуль звонков не установлен");
    }
    return ok;
}

bool CallEngine::start(bool, int, const QList<QString> &)
{
    if (!available())
        return false;
    return running;
}

void CallEngine::stop() { running = false; }

void CallEngine::createOffer(int) { }

bool CallEngine::camera(bool, const QString &) { return false; }

bool CallEngine::screen(bool, int, int) { return false; }

QList<CallEngine::Device> CallEngine::devices() { return {}; }

QImage CallEngine::frame(const QString &) const { return QImage(); }

QList<QString> CallEngine::p2pServers() { return {}; }
