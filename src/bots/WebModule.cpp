#include "bots/WebModule.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QOpenGLContext>

// Qt's application-wide share context: the web engine composes its frames
// through contexts that share with it. Qt makes it at start only when asked
// before the application exists; the engine, loaded later, looks it up then.
Q_GUI_EXPORT QOpenGLContext *qt_gl_global_share_context();
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);

namespace webmodule {

namespace {

struct Loaded {
    const Exports *exports = nullptr;
    QString error;
};

void makeShareContext()
{
    if (!qt_gl_global_share_context()) {
        auto *context = new QOpenGLContext(QCoreApplication::instance());
        // Without OpenGL the engine draws in software; the page still shows.
        if (context->create())
            qt_gl_set_global_share_context(context);
        else
            delete context;
    }
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

Loaded load()
{
    makeShareContext();
    // Only the program's own folder: an absolute path keeps the loader from
    // searching anywhere else. The library stays loaded for the process.
    QLibrary lib(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("tarvweb")));
    if (!lib.load())
        return {nullptr, QStringLiteral("Нет модуля встроенного браузера (tarvweb)")};
    using Entry = const Exports *(*)();
    const auto entry = reinterpret_cast<Entry>(lib.resolve("tarv_web_exports"));
    const Exports *found = entry ? entry() : nullptr;
    if (!found || found->version != kVersion || !found->open || !found->run || !found->send || !found->origin
        || !found->release || !found->liveObjects)
        return {nullptr, QStringLiteral("Модуль встроенного браузера другой версии — обновите программу")};
    return {found, QString()};
}

bool &tried()
{
    static bool value = false;
    return value;
}

} // namespace

const Exports *exports(QString *error)
{
    static const Loaded loaded = [] {
        tried() = true;
        return load();
    }();
    if (error)
        *error = loaded.error;
    return loaded.exports;
}

bool loaded() { return tried() && exports() != nullptr; }

} // namespace webmodule
