/*
 * Builds the page for the picture cache and the download folder, and formats byte counts for
 * display. The rows show text read from Images and files when they are made, so each action that
 * changes one of these writes the subtitle anew and repaints the row. Handlers that open a dialog
 * hold their row in a QPointer, as the page may be gone when the dialog returns.
 */
#include "settings/SettingsWindow.h"

#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>

#include "look/FilePicker.h"
#include "look/Question.h"
#include "media/Files.h"
#include "media/Images.h"
#include "settings/SettingsKit.h"

namespace {

using settings::Row;

QString usage() { return QStringLiteral("Занято: ") + settings::humanSize(Images::get()->diskUsage()); }

QString shownFolder() { return QDir::toNativeSeparators(files::folder()); }

} // namespace

namespace settings {

// Units are steps of 1024. Kilobytes are whole and rounded down, so 1023 bytes give 0 and 1536
// give 1; negative counts also give 0. Larger sizes are rounded: 1572864 bytes read "1.5 МБ", and
// one byte below a gibibyte still reads "1024.0 МБ".
QString humanSize(qint64 bytes)
{
    constexpr qint64 kKib = 1024;
    constexpr qint64 kMib = kKib * 1024;
    constexpr qint64 kGib = kMib * 1024;
    // QString::number writes a point whatever the locale.
    if (bytes < kMib)
        return QStringLiteral("%1 КБ").arg(std::max<qint64>(bytes, 0) / kKib);
    if (bytes < kGib)
        return QStringLiteral("%1 МБ").arg(QString::number(double(bytes) / kMib, 'f', 1));
    return QStringLiteral("%1 ГБ").arg(QString::number(double(bytes) / kGib, 'f', 2));
}

} // namespace settings

QWidget *SettingsWindow::dataPage()
{
    QVBoxLayout *body = nullptr;
    QWidget *page = subPage(QStringLiteral("Данные и память"), body);
    QWidget *column = body->parentWidget();

    body->addWidget(settings::caps(QStringLiteral("Хранилище"), column));
    QVBoxLayout *rows = nullptr;
    QFrame *storage = settings::cardFrame(column, rows);

    auto *cache = new Row(QStringLiteral("delete"), QStringLiteral("Очистить кэш"), usage(), storage, false, false);
    cache->onClick = [this, cache] {
        QPointer<Row> row = cache;
        if (!question::yesNo(this, QStringLiteral("Очистить кэш?"),
                QStringLiteral("Снимки, стикеры и обложки видео скачаются заново, когда понадобятся. "
                               "Переписка не пропадёт.")))
            return;
        // Clearing does not depend on the row: once confirmed it happens even if the page has
        // gone, and only the new size goes unshown.
        Images::get()->clearAll();
        if (row) {
            row->subtitle = usage();
            row->update();
        }
    };

    auto *folder = new Row(QStringLiteral("download"), QStringLiteral("Папка загрузок"), shownFolder(), storage);
    // Uses the row without a check, so callers must know that it still exists.
    const auto showFolder = [folder] {
        folder->subtitle = shownFolder();
        folder->update();
    };
    folder->onClick = [this, folder, showFolder] {
        QPointer<Row> row = folder;
        const QString chosen = dialogs::openFolder(
            this, QStringLiteral("downloads"), QStringLiteral("Куда сохранять файлы"), files::folder());
        // The order matters: a cancelled dialog changes nothing, while a chosen folder is set
        // before the row is checked and so is kept even when the page has gone.
        if (chosen.isEmpty() || !files::setFolder(chosen) || !row)
            return;
        showFolder();
    };

    auto *open = new Row(QStringLiteral("file"), QStringLiteral("Открыть папку загрузок"), QString(), storage, false,
        false);
    open->onClick = [] {
        const QString dir = files::folder();
        // Creates the folder if it does not exist yet, so that there is something to open.
        QDir().mkpath(dir);
        QDesktopServices::openUrl(QUrl::fromLocalFile(dir));
    };

    auto *reset = new Row(
        QStringLiteral("back"), QStringLiteral("Как было"), QStringLiteral("Загрузки/Тарвело"), storage, false, false);
    // No dialog runs here, and both rows lie in the same card, so the folder row needs no guard.
    reset->onClick = [showFolder] {
        if (files::setFolder(QString()))
            showFolder();
    };

    for (Row *row : {cache, folder, open, reset})
        rows->addWidget(row);
    body->addWidget(storage);
    body->addWidget(settings::hint(QStringLiteral("Кэш — копии снимков на этом компьютере, чтобы не качать их каждый "
                                                  "раз. Файлы из переписки сохраняются в папку загрузок."),
        column));
    body->addStretch(1);
    return page;
}
