// File pickers: one non-native QFileDialog per question, opened where the
// user last took a file of the same kind.

#include "look/FilePicker.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QPointer>
#include <QSettings>
#include <QTreeView>

#include "look/WindowFrame.h"

namespace {

QString key(const QString &kind) { return QStringLiteral("lastFolder/") + kind; }

void remember(const QString &kind, const QString &folder)
{
    if (kind.isEmpty() || folder.isEmpty())
        return;
    QSettings().setValue(key(kind), QDir::cleanPath(folder));
}

// Sizes and dates in Russian: Qt's file model writes them in the system
// locale, English on most desktops set up in it.
class RussianColumns : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex &index, int role) const override
    {
        auto *files = qobject_cast<QFileSystemModel *>(sourceModel());
        if (role != Qt::DisplayRole || !files || (index.column() != 1 && index.column() != 3))
            return QIdentityProxyModel::data(index, role);
        const QModelIndex source = mapToSource(index);
        const QLocale russian(QLocale::Russian);
        if (index.column() == 3)
            return russian.toString(files->lastModified(source), QStringLiteral("d MMM yyyy, HH:mm"));
        if (files->isDir(source))
            return QString();
        return size(russian, files->size(source));
    }

private:
    static QString size(const QLocale &russian, qint64 bytes)
    {
        static const char *const kUnits[] = {"КБ", "МБ", "ГБ", "ТБ"};
        if (bytes < 1024)
            return QStringLiteral("%1 Б").arg(bytes);
        double value = double(bytes);
        int unit = -1;
        while (value >= 1024 && unit < 3) {
            value /= 1024;
            ++unit;
        }
        return russian.toString(value, 'f', value < 10 ? 1 : 0) + QLatin1Char(' ') + QString::fromUtf8(kUnits[unit]);
    }
};

// The name takes what is left; size, type and date are as wide as their
// longest entry, so that no date is cut.
void fitColumns(QFileDialog *dialog)
{
    auto *tree = dialog->findChild<QTreeView *>(QStringLiteral("treeView"));
    if (!tree)
        return;
    QHeaderView *header = tree->header();
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(60);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < header->count(); ++column)
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
}

QStringList run(QWidget *parent, const QString &kind, const QString &caption, const QString &filter,
    QFileDialog::FileMode mode, const QString &start)
{
    // On the heap and watched: the parent may be closed and deleted while
    // the picker's own loop runs, taking the picker with it.
    QPointer<QWidget> owner(parent);
    QPointer<QFileDialog> dialog
        = new QFileDialog(parent, caption, start.isEmpty() ? dialogs::startFolder(kind) : start, filter);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(mode);
    if (mode == QFileDialog::Directory)
        dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setViewMode(QFileDialog::Detail);
    dialog->setProxyModel(new RussianColumns(dialog));
    fitColumns(dialog);
    frame::fitToWindow(dialog, parent, 0.7, 0.75, QSize(720, 460), QSize(980, 680));
    const bool accepted = dialog->exec() == QDialog::Accepted;
    if (!dialog || (parent && !owner))
        return {};
    const QStringList chosen = accepted ? dialog->selectedFiles() : QStringList();
    if (accepted && !chosen.isEmpty()) {
        remember(kind, mode == QFileDialog::Directory ? chosen.first() : QFileInfo(chosen.first()).absolutePath());
    }
    delete dialog.data();
    return chosen;
}

} // namespace

namespace dialogs {

QString startFolder(const QString &kind)
{
    if (!kind.isEmpty()) {
        const QString last = QSettings().value(key(kind)).toString();
        if (!last.isEmpty() && QFileInfo(last).isDir())
            return last;
    }
    return QDir::homePath();
}

QString openFile(QWidget *parent, const QString &kind, const QString &caption, const QString &filter)
{
    const QStringList files = run(parent, kind, caption, filter, QFileDialog::ExistingFile, {});
    return files.isEmpty() ? QString() : files.first();
}

QStringList openFiles(QWidget *parent, const QString &kind, const QString &caption, const QString &filter)
{
    return run(parent, kind, caption, filter, QFileDialog::ExistingFiles, {});
}

QString openFolder(QWidget *parent, const QString &kind, const QString &caption, const QString &start)
{
    const QStringList folders = run(parent, kind, caption, {}, QFileDialog::Directory, start);
    return folders.isEmpty() ? QString() : folders.first();
}

} // namespace dialogs
