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
#include <QMimeDatabase>
#include <QPointer>
#include <QSettings>
#include <QTreeView>

#include "look/WindowFrame.h"

#include <algorithm>

namespace {

// The same key serves remember for writing and startFolder for reading, so a kind "photo" lives
// under "lastFolder/photo". Changing the prefix would orphan every folder already remembered.
QString key(const QString &kind) { return QStringLiteral("lastFolder/") + kind; }

void remember(const QString &kind, const QString &folder)
{
    // An empty kind means a picker that keeps no folder; startFolder skips its lookup for the same
    // case.
    if (kind.isEmpty() || folder.isEmpty())
        return;
    QSettings().setValue(key(kind), QDir::cleanPath(folder));
}

// Sizes, types and dates in Russian: Qt's file model writes them in the
// system locale, and its types ("Folder", "PNG image") in English on most
// desktops.
class RussianColumns : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    // Only the displayed text of columns 1 to 3 (size, type, date) is replaced. Names, icons, sort
    // data and every other role still come from the file model.
    QVariant data(const QModelIndex &index, int role) const override
    {
        auto *files = qobject_cast<QFileSystemModel *>(sourceModel());
        if (role != Qt::DisplayRole || !files || index.column() < 1 || index.column() > 3)
            return QIdentityProxyModel::data(index, role);
        // The view hands over proxy indexes, while the file model's own functions accept only
        // indexes of its own, hence the mapping.
        const QModelIndex source = mapToSource(index);
        const QLocale russian(QLocale::Russian);
        if (index.column() == 3)
            return russian.toString(files->lastModified(source), QStringLiteral("d MMM yyyy, HH:mm"));
        if (index.column() == 2)
            return dialogs::fileType(files->fileInfo(source));
        if (files->isDir(source))
            return QString();
        return size(russian, files->size(source));
    }

private:
    // Divides by 1024 until the value drops below it: 1536 bytes give "1,5 КБ", 15360 give "15
    // КБ", and 512 stay whole as "512 Б".
    static QString size(const QLocale &russian, qint64 bytes)
    {
        static const char *const kUnits[] = {"КБ", "МБ", "ГБ", "ТБ"};
        // Returning here also guarantees that the loop below runs at least once, so unit is never
        // still -1 when it indexes kUnits.
        if (bytes < 1024)
            return QStringLiteral("%1 Б").arg(bytes);
        double value = double(bytes);
        int unit = -1;
        // The bound on unit stops at the last name in kUnits; anything larger is shown as a
        // growing number of ТБ.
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
    // Looks the view up by the object name Qt gives it inside its own dialog. If none is found,
    // the columns keep Qt's widths.
    auto *tree = dialog->findChild<QTreeView *>(QStringLiteral("treeView"));
    if (!tree)
        return;
    QHeaderView *header = tree->header();
    // Left on, this would let the date column compete with the name for the spare room.
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(60);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    // Counts the columns present now, so the dialog must have its model before this function runs.
    for (int column = 1; column < header->count(); ++column)
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
}

// Common path of openFile, openFiles and openFolder: builds the dialog, waits for the answer,
// stores the folder on success and returns the paths, or an empty list when cancelled.
QStringList run(QWidget *parent, const QString &kind, const QString &caption, const QString &filter,
    QFileDialog::FileMode mode, const QString &start)
{
    // On the heap and watched: the parent may be closed and deleted while
    // the picker's own loop runs, taking the picker with it.
    QPointer<QWidget> owner(parent);
    QPointer<QFileDialog> dialog
        = new QFileDialog(parent, caption, start.isEmpty() ? dialogs::startFolder(kind) : start, filter);
    // Set ahead of the rest, because the proxy model and the tree view that fitColumns looks for
    // belong to Qt's widget dialog and not to a native one.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(mode);
    if (mode == QFileDialog::Directory)
        dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setViewMode(QFileDialog::Detail);
    // The dialog is the proxy's parent and deletes it along with itself.
    dialog->setProxyModel(new RussianColumns(dialog));
    fitColumns(dialog);
    frame::fitToWindow(dialog, parent, 0.7, 0.75, QSize(720, 460), QSize(980, 680));
    const bool accepted = dialog->exec() == QDialog::Accepted;
    // Nothing may touch the dialog before this test, since exec lets other events run. The check
    // on parent keeps a picker opened without one from being taken for a picker whose parent has
    // died.
    if (!dialog || (parent && !owner))
        return {};
    const QStringList chosen = accepted ? dialog->selectedFiles() : QStringList();
    if (accepted && !chosen.isEmpty()) {
        // A picked folder is remembered itself, a picked file by the folder holding it:
        // "/home/u/a.png" stores "/home/u".
        remember(kind, mode == QFileDialog::Directory ? chosen.first() : QFileInfo(chosen.first()).absolutePath());
    }
    delete dialog.data();
    return chosen;
}

} // namespace

namespace dialogs {

QString fileType(const QFileInfo &info)
{
    // Tested before the name, so a folder called "old.zip" is not listed as an archive.
    if (info.isDir())
        return QStringLiteral("Папка");
    // By the name alone: reading each file to tell its type would stall the
    // list on a slow disk.
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
    // The first matching row wins, so order matters. Office formats that are zip containers
    // inherit application/zip and must precede the archive row; text/csv must precede "text/", or
    // tables would be called plain text.
    static const QList<std::pair<QStringList, QString>> kinds{
        {{QStringLiteral("application/pdf"), QStringLiteral("application/msword"), QStringLiteral("application/rtf"),
             QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document"),
             QStringLiteral("application/vnd.oasis.opendocument.text")},
            QStringLiteral("Документ")},
        {{QStringLiteral("text/csv"), QStringLiteral("application/vnd.ms-excel"),
             QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"),
             QStringLiteral("application/vnd.oasis.opendocument.spreadsheet")},
            QStringLiteral("Таблица")},
        {{QStringLiteral("application/vnd.ms-powerpoint"),
             QStringLiteral("application/vnd.openxmlformats-officedocument.presentationml.presentation"),
             QStringLiteral("application/vnd.oasis.opendocument.presentation")},
            QStringLiteral("Презентация")},
        {{QStringLiteral("application/zip"), QStringLiteral("application/x-7z-compressed"),
             QStringLiteral("application/vnd.rar"), QStringLiteral("application/x-tar"),
             QStringLiteral("application/gzip"), QStringLiteral("application/x-xz"),
             QStringLiteral("application/x-bzip2"), QStringLiteral("application/zstd")},
            QStringLiteral("Архив")},
        {{QStringLiteral("image/")}, QStringLiteral("Изображение")},
        {{QStringLiteral("video/")}, QStringLiteral("Видео")},
        {{QStringLiteral("audio/")}, QStringLiteral("Аудио")},
        {{QStringLiteral("font/")}, QStringLiteral("Шрифт")},
        {{QStringLiteral("text/")}, QStringLiteral("Текст")},
    };
    // A name ending in a slash matches a whole family by prefix, as "image/" does image/png. Any
    // other name goes through inherits, which also accepts subtypes and aliases.
    const auto is = [&mime](const QString &name) {
        return name.endsWith(QLatin1Char('/')) ? mime.name().startsWith(name) : mime.inherits(name);
    };
    QString word = QStringLiteral("Файл");
    for (const auto &[names, kind] : kinds) {
        if (std::any_of(names.cbegin(), names.cend(), is)) {
            word = kind;
            break;
        }
    }
    // The name's own extension tells the format; one too long or odd to
    // be one is left out rather than widen the column.
    const QString suffix = info.suffix();
    // suffix() is the part after the last dot, so "a.tar.gz" shows GZ. The ASCII test is needed
    // because isLetterOrNumber alone would also accept Cyrillic letters.
    const bool shown = !suffix.isEmpty() && suffix.size() <= 5
        && std::all_of(suffix.cbegin(), suffix.cend(), [](QChar c) { return c.isLetterOrNumber() && c.unicode() < 0x80; });
    return shown ? word + QLatin1Char(' ') + suffix.toUpper() : word;
}

QString startFolder(const QString &kind)
{
    if (!kind.isEmpty()) {
        const QString last = QSettings().value(key(kind)).toString();
        // A folder that has gone, say on an unmounted disk, is passed over but not erased from the
        // settings, so it is used again once it returns.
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

// A given start replaces the remembered folder for this opening only; the folder chosen is still
// stored under kind.
QString openFolder(QWidget *parent, const QString &kind, const QString &caption, const QString &start)
{
    const QStringList folders = run(parent, kind, caption, {}, QFileDialog::Directory, start);
    return folders.isEmpty() ? QString() : folders.first();
}

} // namespace dialogs
