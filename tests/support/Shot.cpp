/*
 * Renders a widget, or takes a finished image, and saves it as a PNG in a folder named after the
 * running program. Both overloads get their path from shotPath() and return it only after a
 * successful save.
 */
#include "support/Shot.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLayout>
#include <QPixmap>
#include <QWidget>

namespace {

// <build>/shots/<program>/<name>.png, its folder made; empty when it cannot be.
QString shotPath(const QString &name)
{
    if (name.isEmpty())
        return QString();
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    QDir dir(QStringLiteral(TARV_BINARY_DIR "/shots/") + (program.isEmpty() ? QStringLiteral("test") : program));
    if (!dir.mkpath(QStringLiteral(".")))
        return QString();
    // fileName() drops any folder part of the name, so the picture stays in the program's own
    // folder.
    return dir.filePath(QFileInfo(name).fileName() + QStringLiteral(".png"));
}

} // namespace

QString shot(QWidget *widget, const QString &name)
{
    const QString path = shotPath(name);
    if (!widget || path.isEmpty())
        return QString();
    // A widget never shown may still lack its style and layout.
    widget->ensurePolished();
    if (QLayout *layout = widget->layout())
        layout->activate();
    const QPixmap picture = widget->grab();
    if (picture.isNull())
        return QString();
    return picture.save(path, "PNG") ? path : QString();
}

QString shot(const QImage &image, const QString &name)
{
    const QString path = shotPath(name);
    if (image.isNull() || path.isEmpty())
        return QString();
    return image.save(path, "PNG") ? path : QString();
}
