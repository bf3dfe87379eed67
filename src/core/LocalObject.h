#pragma once
// A class derived from a Qt class carries a table of its virtual functions,
// and every entry it does not override names a function in Qt's libraries:
// one symbol the loader looks up at each start, per entry and per class. The
// program's own classes derive through these forwarders instead, so their
// tables name functions of the program, which the loader only shifts by the
// load address; Qt's symbols are looked up once, for the forwarders.
//
//     class Store : public LocalObject<QObject> { Q_OBJECT ... };
//
// Each forwarder does exactly what the base's entry did. A class may still
// call the Qt class's function by name (`QObject::event(e)`).

#include <QMetaMethod>
#include <QObject>

template <class Base>
class LocalObject : public Base {
public:
    using Base::Base;

    const QMetaObject *metaObject() const override { return Base::metaObject(); }
    void *qt_metacast(const char *name) override { return Base::qt_metacast(name); }
    int qt_metacall(QMetaObject::Call call, int id, void **args) override { return Base::qt_metacall(call, id, args); }
    bool event(QEvent *event) override { return Base::event(event); }
    bool eventFilter(QObject *watched, QEvent *event) override { return Base::eventFilter(watched, event); }

protected:
    void timerEvent(QTimerEvent *event) override { Base::timerEvent(event); }
    void childEvent(QChildEvent *event) override { Base::childEvent(event); }
    void customEvent(QEvent *event) override { Base::customEvent(event); }
    void connectNotify(const QMetaMethod &signal) override { Base::connectNotify(signal); }
    void disconnectNotify(const QMetaMethod &signal) override { Base::disconnectNotify(signal); }
};
