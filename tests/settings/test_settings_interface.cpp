// The interface page and the autostart entry, with the user's configuration
// folder a temporary one: what each switch stores and who repaints, the
// entry byte for byte, paths that need quoting read back by an independent
// parser and checked by desktop-file-validate, the switch following the
// file, and changes that do not reach the disk.

#include <QtTest>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

#include "PageTest.h"
#include "core/Store.h"
#include "look/Prefs.h"
#include "look/Switch.h"
#include "settings/Autostart.h"
#include "settings/SettingsKit.h"
#include "support/GuiFixture.h"
#include "support/ThemeRows.h"

namespace {

const QStringList kKeys{"enterSends", "readTicks", "onlineDot", "animations", "trayOnClose"};

QByteArray entryFor(const QByteArray &execLine)
{
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=\xD0\xA2\xD0\xB0\xD1\x80\xD0\xB2\xD0\xB5\xD0\xBB\xD0\xBE\n" // Тарвело
           "Exec="
        + execLine
        + "\n"
          "Icon=tarvelo\n"
          "Terminal=false\n"
          "X-GNOME-Autostart-enabled=true\n";
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct Run {
    int code = -1;
    QByteArray out;
};

Run run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(30000))
        return {};
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAll()};
}

} // namespace

class SettingsInterface : public PageTest {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> config;

    QList<Switch *> switches() { return card->stack->currentWidget()->findChildren<Switch *>(); }
    Switch *autostartSwitch() { return switches().last(); }

private slots:
    void initTestCase()
    {
        QVERIFY(startService());
        // The desktop's own folders, as the program finds them outside tests.
        QStandardPaths::setTestModeEnabled(false);
    }

    void init()
    {
        config = std::make_unique<QTemporaryDir>();
        QVERIFY(config->isValid());
        qputenv("XDG_CONFIG_HOME", config->path().toLocal8Bit());
        qunsetenv("APPIMAGE");
        {
            QSettings file;
            for (const QString &key : kKeys)
                file.remove(key);
        }
        prefs::setFlag("animations", true);
        QSettings().remove(QStringLiteral("animations"));
        QVERIFY(freshWindow());
    }

    void cleanup()
    {
        dropWindow();
        qunsetenv("APPIMAGE");
        config.reset();
    }

    // Nothing stored and no entry: the five switches on, autostart off, in
    // the desktop's autostart folder under the configuration folder.
    void freshStart()
    {
        QCOMPARE(settings::autostartFile(), config->path() + QStringLiteral("/autostart/tarvelo.desktop"));
        openPage(9);
        const QList<Switch *> all = switches();
        QCOMPARE(all.size(), 6);
        for (int i = 0; i < 5; ++i)
            QVERIFY(all.at(i)->isChecked());
        QVERIFY(!autostartSwitch()->isChecked());
        QVERIFY(!QFileInfo::exists(config->path() + QStringLiteral("/autostart")));
    }

    // Each switch stores its own key; the three that change what views draw
    // make every view repaint, the other two only store.
    void preferences_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("repaints");
        QTest::newRow("enterSends") << 0 << false;
        QTest::newRow("readTicks") << 1 << true;
        QTest::newRow("onlineDot") << 2 << true;
        QTest::newRow("animations") << 3 << true;
        QTest::newRow("trayOnClose") << 4 << false;
    }

    void preferences()
    {
        QFETCH(int, index);
        QFETCH(bool, repaints);
        const QString key = kKeys.at(index);
        openPage(9);
        QSignalSpy changed(Theme::get(), &Theme::changed);
        QTest::mouseClick(switches().at(index), Qt::LeftButton);
        QCOMPARE(QSettings().value(key), QVariant(false));
        QCOMPARE(prefs::cachedFlag(key.toUtf8().constData(), true), false);
        QCOMPARE(changed.size(), repaints ? 1 : 0);
        for (const QString &other : kKeys) {
            if (other != key)
                QVERIFY(!QSettings().contains(other));
        }
        card->pop();
        QVERIFY(!openPage(9)->findChildren<Switch *>().at(index)->isChecked());
    }

    // The entry byte for byte: the AppImage when the program runs from one,
    // else the executable.
    void entryBytes_data()
    {
        QTest::addColumn<QByteArray>("appImage");
        QTest::addColumn<QString>("program");
        QTest::newRow("AppImage") << QByteArray("/opt/Тарвело/Тарвело-1.0.12.AppImage")
                                  << QStringLiteral("/opt/Тарвело/Тарвело-1.0.12.AppImage");
        QTest::newRow("executable") << QByteArray() << QCoreApplication::applicationFilePath();
    }

    void entryBytes()
    {
        QFETCH(QByteArray, appImage);
        QFETCH(QString, program);
        if (!appImage.isEmpty())
            qputenv("APPIMAGE", appImage);
        else
            qputenv("APPIMAGE", ""); // set but empty counts as not set
        QCOMPARE(settings::autostartProgram(), program);
        QVERIFY(settings::setAutostart(true));
        const QByteArray expected = entryFor("\"" + program.toUtf8() + "\" --tray");
        QCOMPARE(readAll(settings::autostartFile()), expected);
        const Run valid = run(QStringLiteral("desktop-file-validate"), {settings::autostartFile()});
        QVERIFY2(valid.code == 0 && valid.out.trimmed().isEmpty(), valid.out.constData());
    }

    // Paths that need quoting and escaping: the Exec line as the rules give
    // it, accepted by desktop-file-validate, and read back as the same path
    // by a parser that shares nothing with the client.
    void quoting_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("exec");
        QTest::newRow("space") << "/home/u/My Apps/t.AppImage" << QByteArray("\"/home/u/My Apps/t.AppImage\" --tray");
        QTest::newRow("quote") << "/home/u/a\"b/t" << QByteArray("\"/home/u/a\\\\\"b/t\" --tray");
        QTest::newRow("dollar") << "/home/u/$HOME/t" << QByteArray("\"/home/u/\\\\$HOME/t\" --tray");
        QTest::newRow("backslash") << "/home/u/a\\b/t" << QByteArray("\"/home/u/a\\\\\\\\b/t\" --tray");
        QTest::newRow("percent") << "/home/u/100%/t%f" << QByteArray("\"/home/u/100%%/t%%f\" --tray");
        QTest::newRow("backtick") << "/home/u/`id`/t" << QByteArray("\"/home/u/\\\\`id\\\\`/t\" --tray");
        QTest::newRow("everything") << "/tmp/a b\"c$d\\e%f`g'h/t"
                                    << QByteArray("\"/tmp/a b\\\\\"c\\\\$d\\\\\\\\e%%f\\\\`g'h/t\" --tray");
    }

    void quoting()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, exec);
        qputenv("APPIMAGE", path.toUtf8());
        QVERIFY(settings::setAutostart(true));
        const QString file = settings::autostartFile();
        QCOMPARE(readAll(file), entryFor(exec));
        const Run valid = run(QStringLiteral("desktop-file-validate"), {file});
        QVERIFY2(valid.code == 0 && valid.out.trimmed().isEmpty(), valid.out.constData());
        const Run read = run(QStringLiteral("python3"), {QStringLiteral(TARV_SOURCE_DIR "/tests/settings/read_exec.py"), file});
        QVERIFY2(read.code == 0, read.out.constData());
        QCOMPARE(QJsonDocument::fromJson(read.out).array(), (QJsonArray{path, QStringLiteral("--tray")}));
    }

    // The switch writes the entry (making the missing folder), deletes it,
    // and a page built again starts from whether the file is there.
    void switchFollowsFile()
    {
        qputenv("APPIMAGE", "/opt/tarvelo.AppImage");
        const QString file = settings::autostartFile();
        openPage(9);
        QTest::mouseClick(autostartSwitch(), Qt::LeftButton);
        QVERIFY(QFileInfo(file).isFile());
        QCOMPARE(readAll(file), entryFor("\"/opt/tarvelo.AppImage\" --tray"));
        card->pop();
        openPage(9);
        QVERIFY(autostartSwitch()->isChecked());

        // Another location does not rewrite the entry until the switch is
        // turned on again.
        qputenv("APPIMAGE", "/opt/other.AppImage");
        card->pop();
        openPage(9);
        QCOMPARE(readAll(file), entryFor("\"/opt/tarvelo.AppImage\" --tray"));

        QTest::mouseClick(autostartSwitch(), Qt::LeftButton);
        QVERIFY(!QFileInfo::exists(file));
        card->pop();
        openPage(9);
        QVERIFY(!autostartSwitch()->isChecked());
        QTest::mouseClick(autostartSwitch(), Qt::LeftButton);
        QCOMPARE(readAll(file), entryFor("\"/opt/other.AppImage\" --tray"));
    }

    // A change that does not happen puts the switch back and says so once;
    // the file stays as it was.
    void refused_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::newRow("control character in the path") << "control";
        QTest::newRow("folder cannot be made") << "folder";
        QTest::newRow("entry cannot be deleted") << "delete";
    }

    void refused()
    {
        QFETCH(QString, cause);
        const QString file = settings::autostartFile();
        const QString folder = config->path() + QStringLiteral("/autostart");
        qputenv("APPIMAGE", "/opt/tarvelo.AppImage");
        if (cause == QLatin1String("control")) {
            qputenv("APPIMAGE", "/opt/tar\nvelo.AppImage");
        } else if (cause == QLatin1String("folder")) {
            QFile blocker(folder);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        } else {
            // Something that is no file stands where the entry goes.
            QVERIFY(QDir().mkpath(file + QStringLiteral("/inside")));
        }
        const bool was = cause == QLatin1String("delete");
        openPage(9);
        Switch *s = autostartSwitch();
        QCOMPARE(s->isChecked(), was);
        QSignalSpy problems(Store::get(), &Store::problem);
        QTest::mouseClick(s, Qt::LeftButton);
        QCOMPARE(s->isChecked(), was);
        QCOMPARE(problems.size(), 1);
        QCOMPARE(problems.first().first().toString(), QStringLiteral("Не удалось сохранить настройку"));
        if (cause == QLatin1String("delete"))
            QVERIFY(QFileInfo(file).isDir());
        else
            QVERIFY(!QFileInfo::exists(file));
        if (cause == QLatin1String("folder"))
            QVERIFY(QFileInfo(folder).isFile());
    }

    void picture_data() { addThemeRows(); }

    void picture()
    {
        QFETCH(QString, mode);
        Theme::get()->setMode(mode);
        openPage(9);
        QVERIFY(!savePicture(QStringLiteral("interface"), mode).isEmpty());
    }
};

TARV_GUI_TEST_MAIN(SettingsInterface)
#include "test_settings_interface.moc"
