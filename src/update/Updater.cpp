#include "update/Updater.h"

#include <QCoreApplication>

Updater *Updater::get()
{
    static Updater *updater = [] {
        auto *u = new Updater;
        u->setParent(QCoreApplication::instance());
        return u;
    }();
    return updater;
}

void Updater::check(bool) { }
