// The Debian package as dpkg sees it: what it is called, which version it
// claims (the one the program itself reports, or the updater would offer
// it to itself again), what it needs, and what it puts where.

#include "core/Api.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A code of 0 is the only sign of success: -1 stands for a program that did not start, did not
// finish in time or crashed.
struct Run {
    int code = -1;
    QString out;
};

// Runs a program to its end and returns its standard output followed by its standard error. The
// two are read separately, so error text comes last whenever it was written.
Run run(const QString &program, const QStringList &args, const QString &dir = {})
{
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    if (!dir.isEmpty())
        p.setWorkingDirectory(dir);
    p.start(program, args);
    // The limit is in milliseconds, five minutes. A program that cannot be started also ends here,
    // with code -1 and no output.
    if (!p.waitForFinished(300000))
        return {};
    // After a crash exitCode() has no meaning, hence the -1.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
        QString::fromUtf8(p.readAllStandardOutput()) + QString::fromUtf8(p.readAllStandardError())};
}

} // namespace

// The package is built once, in initTestCase(), and the other tests only read that one file; if
// the build fails, Qt Test does not run them. The package tools are called by name and have to be
// on the PATH. The temporary folder, and the package in it, goes away with this object.
class PackageTest : public QObject {
    Q_OBJECT

    QTemporaryDir out;
    QString deb;

    // Asked for a single field, dpkg-deb prints the bare value without its name. A field the
    // package lacks comes back empty, which the Maintainer, Section and Description check builds
    // on.
    QString field(const QString &name)
    {
        return run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), deb, name}).out.trimmed();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(out.isValid());
        const Run made = run(QStringLiteral(TARV_SOURCE_DIR "/tools/package/make-deb.sh"),
            {QStringLiteral(TARV_BINARY_DIR), out.path()});
        QVERIFY2(made.code == 0, qPrintable(made.out));
        // The script has to print the package's path as its last line; whatever it prints earlier
        // is ignored here and shown only on failure.
        deb = made.out.trimmed().split(QLatin1Char('\n')).last();
        QVERIFY2(QFileInfo(deb).isFile(), qPrintable(made.out));
    }

    void control()
    {
        QCOMPARE(field(QStringLiteral("Package")), QStringLiteral("tarvelo"));

        // "Tarvelo/<version> (<system>; <host>)"
        const QRegularExpression agent(QStringLiteral("^Tarvelo/([^ ]+) \\("));
        // Takes everything between the slash and the first space: "Tarvelo/1.2.3 (Linux; ...)"
        // gives "1.2.3".
        const auto m = agent.match(Api::userAgent());
        QVERIFY2(m.hasMatch(), qPrintable(Api::userAgent()));
        QCOMPARE(field(QStringLiteral("Version")), m.captured(1));
        // With version 1.2.3 on amd64 the name must be tarvelo_1.2.3_amd64.deb.
        QCOMPARE(QFileInfo(deb).fileName(),
            QStringLiteral("tarvelo_%1_%2.deb").arg(m.captured(1), field(QStringLiteral("Architecture"))));

        const Run arch = run(QStringLiteral("dpkg"), {QStringLiteral("--print-architecture")});
        QCOMPARE(field(QStringLiteral("Architecture")), arch.out.trimmed());

        const QString depends = field(QStringLiteral("Depends"));
        const QStringList needed = {// found by dpkg-shlibdeps (the web engine through the web module alone)
            QStringLiteral("libc6"), QStringLiteral("libqt6core6"), QStringLiteral("libqt6widgets6"),
            QStringLiteral("libqt6webenginewidgets6"), QStringLiteral("libqt6webenginecore6"),
            // loaded by the program itself, seen by no link
            QStringLiteral("libqt6webenginecore6-bin"), QStringLiteral("libqt6webengine6-data"),
            QStringLiteral("qt6-image-formats-plugins"), QStringLiteral("gstreamer1.0-plugins-good"),
            QStringLiteral("gstreamer1.0-plugins-bad"), QStringLiteral("gstreamer1.0-libav")};
        // A name must begin the list or follow ", ", and end at a space, a comma or the end of the
        // list. So "libqt6webenginecore6-bin" does not pass for "libqt6webenginecore6". The escape
        // keeps the dot in "gstreamer1.0" literal.
        for (const QString &pkg : needed)
            QVERIFY2(QRegularExpression(QStringLiteral("(^|, )%1( |,|$)").arg(QRegularExpression::escape(pkg)))
                         .match(depends)
                         .hasMatch(),
                qPrintable(pkg + QStringLiteral(" missing from ") + depends));
        QCOMPARE(field(QStringLiteral("Recommends")), QStringLiteral("pkexec"));
        for (const char *f : {"Maintainer", "Section", "Description"})
            QVERIFY2(!field(QLatin1String(f)).isEmpty(), f);

        // No maintainer scripts.
        const Run control = run(QStringLiteral("dpkg-deb"), {QStringLiteral("--info"), deb});
        // The whole --info text is searched, control fields included, so these words may not stand
        // alone in the description either. The word boundaries still let "configuration" through.
        for (const char *script : {"preinst", "postinst", "prerm", "postrm", "config"})
            QVERIFY2(!control.out.contains(QRegularExpression(QStringLiteral("\\b%1\\b").arg(QLatin1String(script)))),
                script);
    }

    void contents()
    {
        const Run listed = run(QStringLiteral("dpkg-deb"), {QStringLiteral("--contents"), deb});
        QCOMPARE(listed.code, 0);
        const QStringList lines = listed.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Returns the full listing line for a path, or an empty string, which then fails the
        // startsWith checks. A symlink's line goes on with " -> target", hence the second test.
        // The space before the path keeps it from matching the tail of a longer one.
        auto entry = [&](const QString &path) {
            for (const QString &l : lines)
                if (l.endsWith(QLatin1Char(' ') + path) || l.contains(QLatin1Char(' ') + path + QStringLiteral(" -> ")))
                    return l;
            return QString();
        };
        const QString exe = entry(QStringLiteral("./opt/tarvelo/tarvelo"));
        QVERIFY2(exe.startsWith(QStringLiteral("-rwxr-xr-x root/root ")), qPrintable(exe));
        // The leading "l" is the listing's type letter for a symbolic link.
        QVERIFY2(entry(QStringLiteral("./usr/bin/tarvelo")).startsWith(QLatin1Char('l'))
                && entry(QStringLiteral("./usr/bin/tarvelo")).endsWith(QStringLiteral(" -> /opt/tarvelo/tarvelo")),
            qPrintable(entry(QStringLiteral("./usr/bin/tarvelo"))));
        // The call, web engine and media modules are loaded from the application folder only.
        for (const QString &module : {QStringLiteral("./opt/tarvelo/libtarvcall.so"),
                 QStringLiteral("./opt/tarvelo/libtarvweb.so"), QStringLiteral("./opt/tarvelo/libtarvmedia.so")})
            QVERIFY2(entry(module).startsWith(QStringLiteral("-rw-r--r-- root/root ")),
                qPrintable(module + ": " + entry(module)));
        QVERIFY(!entry(QStringLiteral("./usr/share/applications/tarvelo.desktop")).isEmpty());
        QVERIFY(!entry(QStringLiteral("./usr/share/icons/hicolor/scalable/apps/tarvelo.svg")).isEmpty());
        for (const QString &l : lines) {
            // Files packed under the building user's own account would carry that owner onto the
            // target system.
            QVERIFY2(l.contains(QStringLiteral(" root/root ")), qPrintable(l));
            // Entries start with "./", so the leading slash is dropped first: "/home/x" is looked
            // for as "./home/x". The unchanged form catches link targets, which are absolute.
            for (const QString &machine :
                {QStringLiteral(TARV_BINARY_DIR), QStringLiteral(TARV_SOURCE_DIR), QDir::homePath()})
                QVERIFY2(!l.contains(QStringLiteral("./") + machine.mid(1)) && !l.contains(machine), qPrintable(l));
        }
    }

    void extracted()
    {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        // This only unpacks the files; nothing is installed, so no root rights are needed.
        QCOMPARE(run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), deb, root.path()}).code, 0);

        const QString exe = root.filePath(QStringLiteral("opt/tarvelo/tarvelo"));
        const QString media = root.filePath(QStringLiteral("opt/tarvelo/libtarvmedia.so"));
        for (const QString &binary : {exe, root.filePath(QStringLiteral("opt/tarvelo/libtarvcall.so")),
                 root.filePath(QStringLiteral("opt/tarvelo/libtarvweb.so")), media}) {
            const Run ldd = run(QStringLiteral("ldd"), {binary});
            QCOMPARE(ldd.code, 0);
            // ldd exits with 0 even when a library is missing, so its text has to be searched as
            // well.
            QVERIFY2(!ldd.out.contains(QStringLiteral("not found")), qPrintable(ldd.out));
            // Qt Multimedia loads with the media module, not at every start.
            QCOMPARE(ldd.out.contains(QStringLiteral("libQt6Multimedia")), binary == media);
        }
        // The stripped program still offers the module the engine's interfaces.
        const Run dynsym = run(QStringLiteral("nm"), {QStringLiteral("-D"), QStringLiteral("--defined-only"), exe});
        // The mangled name of MediaEnginePlayer's vtable; 17 is the length of the class name. It
        // is looked up in the dynamic symbol table, which stripping leaves in place.
        QVERIFY2(
            dynsym.out.contains(QStringLiteral("_ZTV17MediaEnginePlayer")), "the engine's interfaces are not exported");

        // Stripped: no symbol table left.
        const Run file = run(QStringLiteral("readelf"), {QStringLiteral("-S"), exe});
        QVERIFY2(!file.out.contains(QStringLiteral(".symtab")), "the executable is not stripped");

        const Run valid = run(QStringLiteral("desktop-file-validate"),
            {root.filePath(QStringLiteral("usr/share/applications/tarvelo.desktop"))});
        // The validator can print warnings and still exit with 0, so its output has to be empty
        // too.
        QVERIFY2(valid.code == 0 && valid.out.trimmed().isEmpty(), qPrintable(valid.out));
        QFile entry(root.filePath(QStringLiteral("usr/share/applications/tarvelo.desktop")));
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(entry.readAll());
        // The newline in front ties the key to the start of a line. Icon must match to the end of
        // its line, while Exec may go on with arguments.
        QVERIFY(text.contains(QStringLiteral("\nIcon=tarvelo\n")));
        QVERIFY(text.contains(QStringLiteral("\nExec=tarvelo")));
    }
};

// No GUI application is created, so the test runs without a display.
QTEST_GUILESS_MAIN(PackageTest)
#include "test_package.moc"
