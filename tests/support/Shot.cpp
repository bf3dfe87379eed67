#include "support/Shot.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLayout>
#include <QPixmap>
#include <QWidget>

QString shot(QWidget *widget, const QString &name)
{
    if (!widget || name.isEmpty())
        return QString();
    QString const program = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    QDir dir(QStringLiteral(TARV_BINARY_DIR "/shots/") + (program.isEmpty() ? QStringLiteral("test") : program));
    if (!dir.mkpath(QStringLiteral(".")))
        return QString();
    widget->ensurePolished();
    if (QLayout *layout = widget->layout())
        layout->activate();
    QPixmap const picture = widget->grab();
    if (picture.isNull())
        return QString();
    QString const path = dir.filePath(QFileInfo(name).fileName() + QStringLiteral(".png"));
    return picture.save(path, "PNG") ? path : QString();
}
