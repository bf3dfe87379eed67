/*
 * Builds the environment in two steps around the QApplication constructor: prepare() sets the
 * variables and attributes that must be in place before it, setUp() what comes after it. The root
 * folder is either inherited through TARV_TEST_ROOT and then left on disk, or made here and
 * deleted at exit. g_root and g_ownRoot carry that decision from prepare() to the exit handler.
 */
#include "support/GuiFixture.h"

#include <QApplication>
#include <QDir>
#include <QRandomGenerator>
#include <QSettings>
#include <QStandardPaths>

#include <cstdlib>
#include <ctime>
#include <unistd.h>

#include "look/Theme.h"

namespace {

QString g_root;
bool g_ownRoot = false;

void removeRoot()
{
    if (g_ownRoot && !g_root.isEmpty())
        QDir(g_root).removeRecursively();
}

// Makes a private folder with the same layout tests/isolated builds.
QString makeRoot()
{
    QByteArray tmp = qgetenv("TMPDIR");
    if (tmp.isEmpty())
        tmp = "/tmp";
    // mkdtemp replaces the six X's in place, so the pattern is a writable buffer and holds the
    // real folder name afterwards.
    QByteArray pattern = tmp + "/tarv-test.XXXXXX";
    if (!mkdtemp(pattern.data()))
        return QString();
    const QString root = QString::fromLocal8Bit(pattern);
    QDir dir(root);
    for (const char *sub : {"home", "config", "data", "cache", "runtime", "state"})
        dir.mkpath(QString::fromLatin1(sub));
    QFile::setPermissions(
        root + QStringLiteral("/runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return root;
}

void setIfEmpty(const char *name, const QByteArray &value)
{
    // A variable that is set but empty counts as unset.
    if (qgetenv(name).isEmpty())
        qputenv(name, value);
}

} // namespace

void GuiFixture::prepare()
{
    g_root = QString::fromLocal8Bit(qgetenv("TARV_TEST_ROOT"));
    if (g_root.isEmpty()) {
        g_root = makeRoot();
        if (!g_root.isEmpty()) {
            g_ownRoot = true;
            std::atexit(removeRoot);
            const QByteArray r = g_root.toLocal8Bit();
            qputenv("HOME", r + "/home");
            qputenv("XDG_CONFIG_HOME", r + "/config");
            qputenv("XDG_DATA_HOME", r + "/data");
            qputenv("XDG_CACHE_HOME", r + "/cache");
            qputenv("XDG_RUNTIME_DIR", r + "/runtime");
            qputenv("XDG_STATE_HOME", r + "/state");
            // Child processes inherit this, so a test program started from here shares the folder
            // and does not delete it.
            qputenv("TARV_TEST_ROOT", r);
            qputenv("USERNAME",
                "tarv-test-" + QByteArray::number(qint64(getpid())) + '-'
                    + QByteArray::number(QRandomGenerator::system()->bounded(1 << 30)));
        }
    }
    // Takes effect when the root was inherited or could not be made; otherwise the name with the
    // random part is already set.
    setIfEmpty("USERNAME", "tarv-test-" + QByteArray::number(qint64(getpid())));
    setIfEmpty("TZ", "Europe/Moscow");
    // Makes the C library take up the TZ value just set.
    tzset();
    setIfEmpty("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
    QStandardPaths::setTestModeEnabled(true);
}

void GuiFixture::setUp()
{
    QApplication::setOrganizationName(QStringLiteral("Tarvelo"));
    QApplication::setApplicationName(QStringLiteral("Tarvelo"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    Theme::get();
}

QString GuiFixture::root() { return g_root; }
