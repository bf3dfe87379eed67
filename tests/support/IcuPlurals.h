#pragma once

// ICU's Russian plural categories ("one", "few", "many") for 0…last, the
// judge of the project's one plural helper. They come from Debian's
// python3-icu (make deps installs it); a python earlier on PATH (a pyenv
// shim, say) would not see it, so Debian's interpreter is asked first.
// Empty when ICU cannot be asked.

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

inline QStringList icuRussianPlurals(int last)
{
    const QString python = QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                             : QStringLiteral("python3");
    QProcess icu;
    icu.start(python, {QStringLiteral("-c"),
                       QStringLiteral("import icu, sys\n"
                                      "r = icu.PluralRules.forLocale(icu.Locale('ru'))\n"
                                      "print(' '.join(r.select(n) for n in range(int(sys.argv[1]) + 1)))\n"),
                       QString::number(last)});
    if (!icu.waitForFinished(30000) || icu.exitStatus() != QProcess::NormalExit || icu.exitCode() != 0)
        return {};
    const QStringList forms = QString::fromLatin1(icu.readAllStandardOutput()).trimmed().split(QLatin1Char(' '));
    return forms.size() == last + 1 ? forms : QStringList();
}
