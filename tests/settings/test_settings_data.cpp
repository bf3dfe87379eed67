// The data page: sizes as people read them (under a Russian locale), the
// cache row against a filled cache and the question before clearing it,
// the download folder chosen, cancelled, opened and restored, a folder the
// settings file does not take, and pictures of the page.

#include <QtTest>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>

#include "PageTest.h"
#include "core/Store.h"
#include "media/Files.h"
#include "media/Images.h"
#include "settings/SettingsKit.h"
#include "support/DialogAnswerer.h"
#include "support/GuiFixture.h"
#include "support/LinkCatcher.h"
#include "support/ThemeRows.h"

using settings::Row;

namespace {

const QString kKey = QStringLiteral("downloadDir");

QString posters() { return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/posters"); }

QString defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation) + QStringLiteral("/Тарвело");
}

// Poster files of these sizes in the cache.
bool fillCache(const QList<qint64> &sizes)
{
    if (!QDir().mkpath(posters()))
        return false;
    for (int i = 0; i < sizes.size(); ++i) {
        QFile f(posters() + QStringLiteral("/p%1.jpg").arg(i));
        if (!f.open(QIODevice::WriteOnly) || !f.resize(sizes.at(i)))
            return false;
    }
    return true;
}

} // namespace

class SettingsData : public PageTest {
    Q_OBJECT

    QWidget *page = nullptr;
    Row *row(const QString &title) { return rowTitled(page, title); }

private slots:
    void initTestCase() { QVERIFY(startService()); }

    void init()
    {
        QSettings().remove(kKey);
        Images::get()->clearAll();
        QDir(defaultFolder()).removeRecursively();
        QVERIFY(freshWindow());
    }

    void cleanup() { dropWindow(); }

    void humanSize_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << "0 КБ";
        QTest::newRow("1") << qint64(1) << "0 КБ";
        QTest::newRow("1023") << qint64(1023) << "0 КБ";
        QTest::newRow("1024") << qint64(1024) << "1 КБ";
        QTest::newRow("1048575") << qint64(1048575) << "1023 КБ";
        QTest::newRow("1048576") << qint64(1048576) << "1.0 МБ";
        QTest::newRow("1.26 MiB") << qint64(1321206) << "1.3 МБ";
        QTest::newRow("1073741823") << qint64(1073741823) << "1024.0 МБ";
        QTest::newRow("1073741824") << qint64(1073741824) << "1.00 ГБ";
        QTest::newRow("5.5 GiB") << qint64(5905580032) << "5.50 ГБ";
        QTest::newRow("3 TiB") << qint64(3298534883328) << "3072.00 ГБ";
        QTest::newRow("negative") << qint64(-5) << "0 КБ";
    }

    // Whatever the locale, the decimal separator is a point.
    void humanSize()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        const QLocale before;
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
        QCOMPARE(QLocale().decimalPoint(), QStringLiteral(","));
        const QString made = settings::humanSize(bytes);
        QLocale::setDefault(before);
        QCOMPARE(made, text);
    }

    // The row shows what the cache holds; No (or closing the question)
    // keeps it, Yes empties it.
    void clearCache()
    {
        QVERIFY(fillCache({2 * 1048576, 1048576 / 2}));
        page = openPage(8);
        Row *cache = row(QStringLiteral("Очистить кэш"));
        QVERIFY(cache);
        QCOMPARE(cache->subtitle, QStringLiteral("Занято: 2.5 МБ"));

        DialogAnswerer answers;
        answers.press(QMessageBox::No).cancel();
        for (int i = 0; i < 2; ++i)
            QTest::mouseClick(cache, Qt::LeftButton);
        QCOMPARE(answers.pending(), 0);
        QCOMPARE(answers.errors(), QStringList());
        QCOMPARE(answers.seen().size(), 2);
        QCOMPARE(answers.seen().first().title, QStringLiteral("Очистить кэш?"));
        QCOMPARE(answers.seen().first().text,
            QStringLiteral("Снимки, стикеры и обложки видео скачаются заново, когда понадобятся. Переписка не пропадёт."));
        QCOMPARE(answers.seen().first().choices, (QStringList{QStringLiteral("Yes"), QStringLiteral("No")}));
        QCOMPARE(cache->subtitle, QStringLiteral("Занято: 2.5 МБ"));
        QCOMPARE(Images::get()->diskUsage(), qint64(2 * 1048576 + 1048576 / 2));

        answers.press(QMessageBox::Yes);
        QTest::mouseClick(cache, Qt::LeftButton);
        QCOMPARE(answers.pending(), 0);
        QCOMPARE(cache->subtitle, QStringLiteral("Занято: 0 КБ"));
        QVERIFY(!QFileInfo::exists(posters()));
    }

    // The chooser starts at the current folder; cancelling keeps it, a
    // choice is stored and shown.
    void chooseFolder()
    {
        const QString chosen = GuiFixture::root() + QStringLiteral("/home/Документы/Загрузки чатов");
        QVERIFY(QDir().mkpath(chosen));
        page = openPage(8);
        Row *folder = row(QStringLiteral("Папка загрузок"));
        QVERIFY(folder);
        QCOMPARE(folder->subtitle, QDir::toNativeSeparators(defaultFolder()));

        DialogAnswerer answers;
        answers.cancel();
        QTest::mouseClick(folder, Qt::LeftButton);
        QCOMPARE(answers.pending(), 0);
        QCOMPARE(answers.errors(), QStringList());
        QCOMPARE(answers.seen().first().title, QStringLiteral("Куда сохранять файлы"));
        QVERIFY(!QSettings().contains(kKey));
        QCOMPARE(folder->subtitle, QDir::toNativeSeparators(defaultFolder()));

        answers.type(chosen);
        QTest::mouseClick(folder, Qt::LeftButton);
        QCOMPARE(answers.pending(), 0);
        QCOMPARE(answers.errors(), QStringList());
        QCOMPARE(QSettings().value(kKey).toString(), chosen);
        QCOMPARE(files::folder(), chosen);
        QCOMPARE(folder->subtitle, chosen);

        // The next chooser opens where the last choice was, and cancelling
        // it keeps that choice.
        answers.cancel();
        QTest::mouseClick(folder, Qt::LeftButton);
        QCOMPARE(answers.seen().last().text, chosen);
        QCOMPARE(files::folder(), chosen);
    }

    // The folder that does not exist yet is made, then handed to the desktop
    // as a file URL.
    void openFolder()
    {
        const QString custom = GuiFixture::root() + QStringLiteral("/home/новая папка/ещё одна");
        QVERIFY(files::setFolder(custom));
        QVERIFY(!QFileInfo::exists(custom));
        page = openPage(8);
        LinkCatcher links;
        QTest::mouseClick(row(QStringLiteral("Открыть папку загрузок")), Qt::LeftButton);
        QVERIFY(QFileInfo(custom).isDir());
        QCOMPARE(links.urls, QList<QUrl>{QUrl::fromLocalFile(custom)});
    }

    // "Как было" shows the default folder at once, whatever was chosen.
    void restoreDefault()
    {
        QVERIFY(files::setFolder(QStringLiteral("/srv/где-то")));
        page = openPage(8);
        Row *folder = row(QStringLiteral("Папка загрузок"));
        QCOMPARE(folder->subtitle, QStringLiteral("/srv/где-то"));
        Row *reset = row(QStringLiteral("Как было"));
        QCOMPARE(reset->subtitle, QStringLiteral("Загрузки/Тарвело"));
        QTest::mouseClick(reset, Qt::LeftButton);
        QCOMPARE(folder->subtitle, QDir::toNativeSeparators(defaultFolder()));
        QVERIFY(!QSettings().contains(kKey));
    }

    // A folder the settings file does not take is not shown as chosen.
    void folderNotStored()
    {
        const QString chosen = GuiFixture::root() + QStringLiteral("/home");
        page = openPage(8);
        Row *folder = row(QStringLiteral("Папка загрузок"));
        BlockedSettings blocked;
        QVERIFY(blocked.blocked());
        QSignalSpy problems(Store::get(), &Store::problem);
        DialogAnswerer answers;
        answers.type(chosen);
        QTest::mouseClick(folder, Qt::LeftButton);
        QCOMPARE(answers.pending(), 0);
        QCOMPARE(problems.size(), 1);
        QCOMPARE(problems.first().first().toString(), QStringLiteral("Не удалось сохранить настройку"));
        QCOMPARE(folder->subtitle, QDir::toNativeSeparators(defaultFolder()));
        QCOMPARE(files::folder(), defaultFolder());
    }

    void picture_data() { addThemeRows(); }

    void picture()
    {
        QFETCH(QString, mode);
        Theme::get()->setMode(mode);
        QVERIFY(fillCache({300 * 1048576LL}));
        openPage(8);
        QVERIFY(!savePicture(QStringLiteral("data"), mode).isEmpty());
    }
};

TARV_GUI_TEST_MAIN(SettingsData)
#include "test_settings_data.moc"
