// Cost of emoji::substitute per KB of Russian text and of emoji::drawLine
// for a chat-list row.
#include "look/Emoji.h"
#include "look/EmojiPack.h"

#include <QElapsedTimer>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTextBoundaryFinder>

#include <cstdio>
#include <functional>

namespace {

// Runs fn repeatedly for about 300 ms after a warm-up and returns ns per call.
double measure(const std::function<void()> &fn)
{
    // Twenty untimed calls come first, so work done only on first use, such as filling a cache,
    // stays out of the mean.
    for (int i = 0; i < 20; ++i)
        fn();
    QElapsedTimer t;
    t.start();
    qint64 n = 0;
    while (t.nsecsElapsed() < 300'000'000) {
        // The clock is read once per ten calls, which spreads its cost thin when fn takes well
        // under a microsecond.
        for (int i = 0; i < 10; ++i)
            fn();
        n += 10;
    }
    // Reading the time again counts the last batch's overrun past 300 ms together with its calls.
    return double(t.nsecsElapsed()) / double(n);
}

// Appends whole units until the UTF-8 size reaches 1024 bytes, so the result can overshoot by
// almost one unit: the 121-byte sentence below is repeated nine times, giving 1089 bytes. An empty
// unit would loop forever.
QString kilobyte(const QString &unit)
{
    QString t;
    while (t.toUtf8().size() < 1024)
        t += unit;
    return t;
}

} // namespace

int main(int argc, char **argv)
{
    // Qt reads the platform when the application object is made, so the default must be set before
    // that.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    for (const char *face : {"Regular", "Bold", "Italic", "BoldItalic"})
        QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/PT_Sans-Web-%1.ttf").arg(QLatin1String(face)));

    QFont font;
    font.setFamilies({QStringLiteral("PT Sans"), QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans")});
    font.setPixelSize(14);

    const QString plain
        = kilobyte(QStringLiteral("Завтра собираемся у памятника в десять утра, берите чай и печенье. "));
    // Digits and # can also begin keycap emoji, so this text shows what such near misses cost.
    const QString digits = kilobyte(QStringLiteral("Встречаемся 12.06 в 10:30 у дома 7, квартира 45, код #1234. "));
    // about 1 KB of chat text with three emoji
    QString mixed = plain.left(plain.size() - 12);
    mixed.insert(100, QStringLiteral(" 👋"));
    // Positions count UTF-16 units in the text as already changed: the first insertion added
    // three, so this one lands at 297 of the original.
    mixed.insert(300, QStringLiteral(" ☕"));
    mixed += QStringLiteral("посуду 😅.");
    // Skin tone, flag, joined family and variation selector: each emoji here spans several code
    // points.
    const QString dense = kilobyte(QStringLiteral("ок 👍🏽 🇷🇺 👨‍👩‍👧‍👦 ❤️ да "));
    auto count = [](QString t) { return emoji::substitute(t).size(); };
    std::printf("bench_emoji (times per call, this machine)\n");
    for (const auto &[name, text] : {std::pair{"Russian, no emoji", plain}, std::pair{"Russian + digits", digits},
             std::pair{"Russian, 3 emoji", mixed}, std::pair{"mostly emoji", dense}}) {
        const double kb = text.toUtf8().size() / 1024.0;
        const double ns = measure([&] {
            // A fresh copy per call keeps every pass on the unconverted text; the copying is part
            // of the time.
            QString t = text;
            emoji::substitute(t);
        });
        // for comparison: a key and a hash lookup for every grapheme cluster
        const double naive = measure([&] {
            QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, text);
            qsizetype start = 0, hits = 0;
            for (qsizetype next = f.toNextBoundary(); next > 0; next = f.toNextBoundary()) {
                hits += emoji::detail::pack().index.contains(emoji::keyOf(text.mid(start, next - start)));
                start = next;
            }
            // The volatile store keeps the compiler from dropping the lookups as unused.
            volatile qsizetype sink = hits;
            (void)sink;
        });
        std::printf("  substitute, %-18s %5.2f KB, %3lld emoji: %7.1f us per KB (a lookup per cluster: %7.1f)\n", name,
            kb, qlonglong(count(text)), ns / 1000.0 / kb, naive / 1000.0 / kb);
    }

    QImage img(360, 72, QImage::Format_ARGB32_Premultiplied);
    // One painter serves all the drawLine calls, so opening it is not in their figures.
    QPainter p(&img);
    p.setFont(font);
    const QString row = QStringLiteral("Анна Петрова: Привет! Завтра в 10 встречаемся у метро 🚇, не опаздывай 😉👍");
    const QString shortRow = QStringLiteral("Ок 👍");
    const double fits
        = measure([&] { emoji::drawLine(p, QRectF(8, 8, 340, 20), shortRow, Qt::AlignLeft | Qt::AlignVCenter); });
    const double elided
        = measure([&] { emoji::drawLine(p, QRectF(8, 36, 260, 20), row, Qt::AlignLeft | Qt::AlignVCenter); });
    const double width = measure([&] { emoji::lineWidth(font, row); });
    std::printf(
        "  drawLine, chat row that fits (%lld chars):      %8.1f us\n", qlonglong(shortRow.size()), fits / 1000.0);
    std::printf(
        "  drawLine, chat row elided to 260 px (%lld chars): %8.1f us\n", qlonglong(row.size()), elided / 1000.0);
    std::printf("  lineWidth, same row:                            %8.1f us\n", width / 1000.0);
    return 0;
}
