#pragma once
// How far the process's resident memory rose at its peak since start():
// the peak mark of /proc/self/status is reset to the memory in use now, so
// that what ran before does not hide a smaller rise. Linux only; -1 where
// the figures cannot be read. Header-only, for any test.

#include <QByteArray>
#include <QFile>
#include <QList>

#include <algorithm>

class PeakMemory {
public:
    // Whether the figures speak of the program's own memory. AddressSanitizer
    // keeps freed blocks in quarantine and adds its shadow, so a rise under it
    // says little of what the code holds; the sanitizer build checks the
    // behaviour, the ordinary one the memory.
    static constexpr bool faithful()
    {
#if defined(__SANITIZE_ADDRESS__)
        return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
        return false;
#else
        return true;
#endif
#else
        return true;
#endif
    }


    void start()
    {
        QFile reset(QStringLiteral("/proc/self/clear_refs"));
        m_reset = reset.open(QIODevice::WriteOnly) && reset.write("5") == 1;
        reset.close();
        m_base = figureKb("VmRSS:");
    }

    // The rise of the peak over the memory in use at start(), in MiB. The
    // kernel moves the peak mark a little behind the memory in use, which
    // may so be the higher of the two.
    double growthMiB() const
    {
        const qint64 peak = std::max(figureKb("VmHWM:"), figureKb("VmRSS:"));
        if (!m_reset || peak < 0 || m_base < 0)
            return -1;
        return double(std::max<qint64>(peak - m_base, 0)) / 1024.0;
    }

private:
    static qint64 figureKb(const char *name)
    {
        QFile f(QStringLiteral("/proc/self/status"));
        if (!f.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray &line : f.readAll().split('\n')) {
            if (line.startsWith(name))
                return line.mid(qstrlen(name)).trimmed().split(' ').first().toLongLong();
        }
        return -1;
    }

    bool m_reset = false;
    qint64 m_base = -1;
};
