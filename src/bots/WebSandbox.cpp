/*
 * Decides whether the web engine's sandbox can work here and words the answer for the user.
 * record() fixes the environment's answer and the folder to read; block() then weighs the
 * override, the root check and the kernel's switches, in that order. The Block it returns is the
 * key to the texts: refusal() gives the cause, and advice() and command() fill in the sysctl
 * setting from switchOf().
 */
#include "bots/WebSandbox.h"

#include <QFile>
#include <QtGlobal>

#include <cstdio>
#include <unistd.h>

namespace websandbox {

namespace {

// Shared by record(), which sets it, and block(), which reads it; the default serves when record()
// has not run.
QString &switches()
{
    static QString folder = QStringLiteral("/proc/sys");
    return folder;
}

QByteArray readSwitch(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // These files end in a newline, so "1\n" must become "1" for the exact comparisons in
    // kernelBlock().
    return f.read(64).trimmed();
}

} // namespace

Block kernelBlock(
    const QByteArray &apparmorRestrict, const QByteArray &usernsClone, const QByteArray &maxUserNamespaces)
{
    // The values are compared as text, so an empty one matches nothing. With "0", "1" and "0" the
    // first two checks pass and the third gives MaxUserNamespaces.
    if (apparmorRestrict.trimmed() == "1")
        return Block::AppArmor;
    if (usernsClone.trimmed() == "0")
        return Block::UsernsClone;
    if (maxUserNamespaces.trimmed() == "0")
        return Block::MaxUserNamespaces;
    return Block::None;
}

Block probe(const QString &procSys)
{
    return kernelBlock(readSwitch(procSys + QStringLiteral("/kernel/apparmor_restrict_unprivileged_userns")),
        readSwitch(procSys + QStringLiteral("/kernel/unprivileged_userns_clone")),
        readSwitch(procSys + QStringLiteral("/user/max_user_namespaces")));
}

bool disabledByUser()
{
    // Evaluated once, so a later change of the variable goes unnoticed. Only the exact text "1"
    // counts: "true" or an unset variable gives false.
    static const bool off = qgetenv("QTWEBENGINE_DISABLE_SANDBOX") == "1";
    return off;
}

void record(const QString &procSys)
{
    switches() = procSys;
    if (disabledByUser()) {
        std::fprintf(stderr,
            "tarvelo: warning: QTWEBENGINE_DISABLE_SANDBOX=1, mini apps run without the web engine's sandbox\n");
        std::fflush(stderr);
    }
}

Block block()
{
    // Comes before the root check, so a root process with the variable set gets None.
    if (disabledByUser())
        return Block::None;
    // Root is asked first: as root the engine refuses whatever the kernel
    // allows.
    if (geteuid() == 0)
        return Block::Root;
    return probe(switches());
}

bool usable() { return block() == Block::None; }

namespace {

// The kernel's switch that blocks, its value now and the one that clears it.
struct Switch {
    const char *name;
    const char *now;
    const char *wanted;
};

// The now values must match what kernelBlock() tests for, since advice() shows them without
// reading the files again.
Switch switchOf(Block block)
{
    switch (block) {
    case Block::AppArmor:
        return {"kernel.apparmor_restrict_unprivileged_userns", "1", "0"};
    case Block::UsernsClone:
        return {"kernel.unprivileged_userns_clone", "0", "1"};
    case Block::MaxUserNamespaces:
        return {"user.max_user_namespaces", "0", "10000"};
    case Block::None:
    case Block::Root:
        break;
    }
    // The null name is what makes command() return an empty string for None and Root.
    return {nullptr, nullptr, nullptr};
}

} // namespace

QString command(Block block)
{
    const Switch s = switchOf(block);
    return s.name ? QStringLiteral("sudo sysctl -w %1=%2").arg(QLatin1String(s.name), QLatin1String(s.wanted))
                  : QString();
}

QString refusal(Block block)
{
    switch (block) {
    case Block::None:
        return {};
    case Block::Root:
        return QStringLiteral("Мини-приложение не откроется: программа запущена от имени root, а встроенный браузер "
                              "так работать не может.");
    case Block::AppArmor:
    case Block::UsernsClone:
    case Block::MaxUserNamespaces:
        break;
    }
    return QStringLiteral(
        "Мини-приложение не откроется: система не даёт встроенному браузеру работать в защищённом режиме.");
}

QString advice(Block block)
{
    if (block == Block::None)
        return {};
    if (block == Block::Root)
        return QStringLiteral("Закройте Tarvelo и запустите его от имени своего обычного пользователя.");
    // Only kernel blocks get this far, so the names are set. For UsernsClone, %1 is
    // kernel.unprivileged_userns_clone, %2 is 0, %3 the sudo line and %4 is 1.
    const Switch s = switchOf(block);
    return QStringLiteral("Ядро запрещает программам обычных пользователей создавать пространства имён "
                          "(настройка %1 = %2). Чтобы разрешить, выполните в терминале:\n\n"
                          "%3\n\n"
                          "и откройте мини-приложение снова. Чтобы так осталось и после перезагрузки, "
                          "добавьте в файл /etc/sysctl.d/60-tarvelo.conf строку «%1=%4».")
        .arg(QLatin1String(s.name), QLatin1String(s.now), command(block), QLatin1String(s.wanted));
}

} // namespace websandbox
