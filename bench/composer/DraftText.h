#pragma once
// Chat text of a chosen length with emoji spread through it, for the
// composer's benchmarks.

#include <QString>
#include <QStringList>

#include <algorithm>

inline const QStringList &benchEmoji()
{
    static const QStringList list = {
        QStringLiteral("😀"),
        QStringLiteral("👍🏽"),
        QStringLiteral("👨‍👩‍👧"),
        QStringLiteral("🇷🇺"),
        QStringLiteral("1️⃣"),
        QStringLiteral("❤️"),
        QStringLiteral("🔥"),
        QStringLiteral("🎉"),
        QStringLiteral("😂"),
        QStringLiteral("🙏"),
        QStringLiteral("🤔"),
        QStringLiteral("👋🏻"),
        QStringLiteral("🏳️‍🌈"),
        QStringLiteral("😍"),
        QStringLiteral("🚀"),
        QStringLiteral("☕"),
        QStringLiteral("🍕"),
        QStringLiteral("🐱"),
        QStringLiteral("🌍"),
        QStringLiteral("✅"),
    };
    return list;
}

// About `length` UTF-16 units of Russian chat text with `count` emoji spread
// evenly through it, cycling through the list above; no emoji for count 0.
inline QString draftText(int length, int count)
{
    const QString words = QStringLiteral("Завтра собираемся у памятника в десять утра, берите чай и печенье.\n");
    const QStringList &emoji = benchEmoji();
    QString out;
    const int pieces = std::max(1, count);
    const int gap = length / pieces;
    for (int i = 0; i < pieces; ++i) {
        const QString e = count > 0 ? emoji.at(i % emoji.size()) : QString();
        const int fill = std::max(0, gap - int(e.size()));
        for (int k = 0; k < fill; ++k)
            out += words.at((i * 7 + k) % words.size());
        out += e;
    }
    return out;
}
