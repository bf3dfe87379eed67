// The story overlay text: exact texts written for given markups, markups read
// from given texts (broken ones included), and a seeded round trip of random
// markups that may lose only what the format drops on purpose.
#include <QtTest>

#include <QRandomGenerator>

#include <cmath>

#include "stories/StoryMarkup.h"

using story::Effect;
using story::Item;
using story::Markup;

// Test columns carry values in a QVariant, which needs the type declared. The macro must stand
// outside any namespace and before the first use of the type.
Q_DECLARE_METATYPE(story::Markup)

namespace {

// The default size equals the one the reader gives a text without "s", so the reader tests can
// leave it out.
Item text(const QString &t, double x, double y, const QColor &c, double s = 0.06)
{
    Item i;
    i.kind = Item::Text;
    i.text = t;
    i.x = x;
    i.y = y;
    i.s = s;
    i.color = c;
    return i;
}

// Sets no colour, which therefore stays at the default of Item; a sticker that was read must have
// the same one to compare equal.
Item sticker(const QString &url, double x, double y, double s, double r)
{
    Item i;
    i.kind = Item::Sticker;
    i.url = url;
    i.x = x;
    i.y = y;
    i.s = s;
    i.r = r;
    return i;
}

// The default colour and width are those the reader gives a stroke that names neither.
Item stroke(const QList<QPointF> &pts, const QColor &c = QColor(0xFF, 0x3B, 0x30), double w = 0.012)
{
    Item i;
    i.kind = Item::Draw;
    i.pts = pts;
    i.color = c;
    i.w = w;
    return i;
}

Markup with(const QList<Item> &items)
{
    Markup m;
    m.items = items;
    return m;
}

Markup effect(Effect type, double intensity, bool beat, bool fit = false)
{
    Markup m;
    m.effect = {type, intensity, beat};
    m.fit = fit;
    return m;
}

// A readable account of a markup, so that a failed comparison says where.
QString describe(const Markup &m)
{
    // Covers the effect and the fit as well as the items, since a difference in any of them makes
    // two markups unequal.
    QStringList out{QStringLiteral("fit=%1 effect=%2/%3/%4")
                        .arg(m.fit)
                        .arg(story::effectCode(m.effect.type))
                        .arg(m.effect.intensity)
                        .arg(m.effect.beat)};
    for (const Item &i : m.items) {
        QStringList pts;
        for (const QPointF &p : i.pts)
            pts << QStringLiteral("%1,%2").arg(p.x()).arg(p.y());
        // The three strings go in with a single arg() call, so a percent sign and digit inside the
        // url is not taken for the place of the text or the colour. The colour is written with its
        // alpha, as two colours may differ in that alone.
        out << QStringLiteral("kind=%1 x=%2 y=%3 s=%4 r=%5 url=%6 text=%7 color=%8 w=%9 pts=%10")
                   .arg(int(i.kind))
                   .arg(i.x)
                   .arg(i.y)
                   .arg(i.s)
                   .arg(i.r)
                   .arg(i.url, i.text, i.color.name(QColor::HexArgb))
                   .arg(i.w)
                   .arg(pts.join(' '));
    }
    return out.join('\n');
}

// Gives lo up to but not including hi, because generateDouble() stays below 1.
double random(QRandomGenerator &g, double lo, double hi) { return lo + g.generateDouble() * (hi - lo); }

// The fields are drawn in a fixed order from one generator, so adding, removing or moving a draw
// changes every markup that follows for the same seed.
Markup randomMarkup(QRandomGenerator &g)
{
    Markup m;
    m.fit = g.bounded(2) == 1;
    // Six effects exist, numbered 0 to 5, so each value drawn here is a known one.
    m.effect.type = Effect(g.bounded(6));
    m.effect.intensity = g.generateDouble();
    m.effect.beat = g.bounded(2) == 1;
    const int n = g.bounded(7);
    for (int k = 0; k < n; ++k) {
        Item i;
        // 3 stands for a kind the writer does not know: it is written as a text.
        i.kind = Item::Kind(g.bounded(4));
        i.x = random(g, -0.2, 1.2);
        i.y = random(g, -0.2, 1.2);
        i.s = random(g, 0.01, 0.6);
        i.r = random(g, -6.3, 6.3);
        // All 32 bits are random, alpha included, although the writer keeps only the colour; the
        // round trip therefore expects an opaque result.
        i.color = QColor::fromRgba(g.generate());
        i.w = random(g, 0.002, 0.05);
        // About one item in five gets no text, url or points at all, so whatever its kind, the
        // round trip must drop it.
        const bool blank = g.bounded(5) == 0;
        i.url = blank ? QString() : QStringLiteral("/stickers/%1.webp").arg(g.bounded(1000));
        // Quotes and a backslash need escaping in JSON, and the emoji takes two UTF-16 units, so
        // each of them tests the writing as well as the reading.
        i.text = blank ? QString() : QStringLiteral("Текст %1 \"кавычки\" \\ 🙂").arg(g.bounded(1000));
        // Small steps, so that thinning has points to drop.
        QPointF p(random(g, 0, 1), random(g, 0, 1));
        const int points = blank ? 0 : 1 + g.bounded(30);
        for (int j = 0; j < points; ++j) {
            i.pts.append(p);
            // A step reaches at most 0.008 along each axis, so some points fall within the
            // thinning distance and others beyond it.
            p += QPointF(random(g, -0.008, 0.008), random(g, -0.008, 0.008));
        }
        m.items.append(i);
    }
    return m;
}

bool near(double a, double b, double by) { return std::abs(a - b) <= by; }

// Overlay texts far past the reading bounds, written by hand as the service
// could send them.
QString overlayOf(const QStringList &items, bool fit = false)
{
    return QStringLiteral("{\"fit\":%1,\"items\":[%2],\"v\":1}").arg(fit ? "true" : "false", items.join(','));
}

QString strokeJson(int points)
{
    // Point i is (i % 1000 / 1000, i / 100000), so the second point is (0.001, 0.00001), which
    // readingBounds looks for to see that the start was kept.
    QStringList pts;
    for (int i = 0; i < points; ++i)
        pts << QStringLiteral("[%1,%2]").arg(i % 1000 / 1000.0).arg(i / 100000.0);
    return QStringLiteral("{\"t\":\"draw\",\"pts\":[%1]}").arg(pts.join(','));
}

// The text goes in unescaped, so callers must pass none with quotes, backslashes or line breaks.
QString textJson(const QString &text) { return QStringLiteral("{\"t\":\"text\",\"text\":\"%1\"}").arg(text); }

QString stickerJson(int n) { return QStringLiteral("{\"t\":\"sticker\",\"url\":\"/s/%1.webp\"}").arg(n); }

QStringList repeated(const QString &item, int times)
{
    QStringList out;
    for (int i = 0; i < times; ++i)
        out << item;
    return out;
}

} // namespace

class StoryMarkupTest : public QObject {
    Q_OBJECT

private slots:
    void effectsTable()
    {
        // The order is part of the check: both lists below follow the order in which allEffects()
        // returns the effects.
        const QList<Effect> all = story::allEffects();
        QStringList codes;
        QStringList titles;
        for (Effect e : all) {
            codes << story::effectCode(e);
            titles << story::effectTitle(e);
        }
        QCOMPARE(codes, (QStringList{"none", "wave", "pulse", "glow", "shake", "neon"}));
        QCOMPARE(titles, (QStringList{"Без эффекта", "Волна", "Пульс", "Свечение", "Дрожь", "Неон"}));
        // One value below the range, the first one above it and one far above must all fall back
        // to the entry of "none".
        for (int outside : {-1, 6, 42}) {
            QCOMPARE(story::effectCode(Effect(outside)), QStringLiteral("none"));
            QCOMPARE(story::effectTitle(Effect(outside)), QStringLiteral("Без эффекта"));
        }
    }

    // Both directions in one table: `written` is what toJson makes of
    // `markup` (empty: not checked); `read` is what parse makes of `text`.
    void exactTexts_data()
    {
        // A row may check one direction alone. Where writing loses something, as with a rounded
        // number, the text no longer gives back the same markup, and reads is false.
        QTest::addColumn<Markup>("markup");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("writes"); // markup -> text
        QTest::addColumn<bool>("reads");  // text -> markup

        const QColor red(255, 0, 0);
        const QColor white(Qt::white);
        const QColor strokeRed(0xFF, 0x3B, 0x30);

        // ---- written (and, where nothing is lost, read back)
        QTest::newRow("default markup") << Markup() << R"({"items":[],"v":1})" << true << true;
        // The intensity keeps two decimals, so 0.456 becomes 0.46. Fit appears only when true, and
        // the keys stand in alphabetical order, as QJsonObject keeps them.
        QTest::newRow("fit, pulse, intensity rounded, beat off")
            << effect(Effect::Pulse, 0.456, false, true)
            << R"({"effect":{"i":0.46,"m":false,"t":"pulse"},"fit":true,"items":[],"v":1})" << true << false;
        QTest::newRow("no effect writes none of its setup")
            << effect(Effect::None, 0.9, false) << R"({"items":[],"v":1})" << true << false;
        QTest::newRow("text: x to 4 decimals, colour, align")
            << with({text("Привет", 0.123456, 0.5, QColor(255, 170, 0))})
            << R"({"items":[{"align":"center","color":"#FFAA00","r":0,"s":0.06,"t":"text","text":"Привет","x":0.1235,"y":0.5}],"v":1})"
            << true << false;
        // All numbers fit into four decimals and a sticker has no colour to write, so nothing is
        // lost and the row holds in both directions.
        QTest::newRow("sticker") << with({sticker("/st/1.webp", 0.25, 0.75, 0.3,
            1.5)}) << R"({"items":[{"r":1.5,"s":0.3,"t":"sticker","url":"/st/1.webp","x":0.25,"y":0.75}],"v":1})"
                                 << true << true;
        // The last point is only about 0.0026 from the first, too near for a point in between, but
        // the end of a stroke is written regardless.
        QTest::newRow("stroke within the thinning distance keeps first and last")
            << with({stroke({{0.1, 0.1}, {0.101, 0.1}, {0.102, 0.101}, {0.1005, 0.1025}})})
            << R"({"items":[{"color":"#FF3B30","pts":[[0.1,0.1],[0.1005,0.1025]],"t":"draw","w":0.012}],"v":1})" << true
            << false;
        // Traced: 0.003 is too near 0 and is dropped, 0.006 is far enough from 0 and is written,
        // 0.007 is only 0.001 from 0.006 and is dropped, and 0.02 is written. Measured against its
        // neighbour instead, 0.006 would be lost too.
        QTest::newRow("stroke thinned against the last point written")
            << with({stroke({{0, 0}, {0.003, 0}, {0.006, 0}, {0.007, 0}, {0.02, 0}})})
            << R"({"items":[{"color":"#FF3B30","pts":[[0,0],[0.006,0],[0.02,0]],"t":"draw","w":0.012}],"v":1})" << true
            << false;
        // The first point is also the last here, and it must be written once, not twice.
        QTest::newRow("one-point stroke")
            << with({stroke({{0.2, 0.3}}, QColor(0, 0, 255), 0.02)})
            << R"({"items":[{"color":"#0000FF","pts":[[0.2,0.3]],"t":"draw","w":0.02}],"v":1})" << true << true;

        // ---- read
        for (const char *broken : {"", "   \n\t ", "[1,2]", "не JSON {", "null", "\"text\"", "{\"items\":5}"})
            QTest::newRow(qPrintable(QStringLiteral("defaults from '%1'").arg(broken)))
                << Markup() << QString::fromUtf8(broken) << false << true;
        // A missing "i" reads as 0.6 and a missing "m" as true.
        QTest::newRow("glow with defaults")
            << effect(Effect::Glow, 0.6, true) << R"({"effect":{"t":"glow"}})" << false << true;
        QTest::newRow("intensity above 1")
            << effect(Effect::Wave, 1, false) << R"({"effect":{"t":"wave","i":1.7,"m":false}})" << false << true;
        QTest::newRow("intensity below 0")
            << effect(Effect::Neon, 0, true) << R"({"effect":{"t":"neon","i":-0.2}})" << false << true;
        // The values sent along with "none" are not taken over: the result equals a default
        // markup.
        QTest::newRow("none keeps intensity and beat")
            << Markup() << R"({"effect":{"t":"none","i":0.3,"m":false}})" << false << true;
        // An unknown code reads as no effect, and its intensity is dropped with it.
        QTest::newRow("unknown code") << Markup() << R"({"effect":{"t":"sparkle","i":0.3},"fit":false})" << false
                                      << true;
        QTest::newRow("code compared exactly") << Markup() << R"({"effect":{"t":"Glow"}})" << false << true;
        // Each of the seven entries fails for its own reason: three carry no content, one has its
        // kind in the wrong case, one names no kind, and two are not objects. None of them may
        // stop the reading or leave an empty item.
        QTest::newRow("items without text, url or points, and 'Text'")
            << Markup()
            << R"({"items":[{"t":"text","x":0.2},{"t":"sticker","url":""},{"t":"draw","pts":[]},{"t":"Text","text":"a"},{"text":"b"},7,[1]]})"
            << false << true;
        // A missing coordinate reads as 0, so [] becomes (0, 0) and [1] becomes (1, 0); the points
        // themselves are kept.
        QTest::newRow("reader defaults per kind")
            << with({text("a", 0.5, 0.5, white), sticker("u", 0.5, 0.5, 0.25, 0), stroke({{0, 0}, {1, 0}})})
            << R"({"items":[{"t":"text","text":"a"},{"t":"sticker","url":"u"},{"t":"draw","pts":[[],[1]]}]})" << false
            << true;
        // A value of the wrong type counts as missing: the string "1" is not converted to a
        // number, and "yes" does not switch fit on.
        QTest::newRow("mistyped members fall back")
            << with({text("a", 0.5, 0.5, white, 0.06)})
            << R"({"fit":"yes","items":[{"t":"text","text":"a","x":"1","s":null,"color":255}]})" << false << true;
        // Eight digits hold the alpha first, so 80 is an alpha of 128. The reader keeps it,
        // although the writer puts out opaque colours.
        QTest::newRow("colour with alpha")
            << with({text("a", 0.5, 0.5, QColor(255, 0, 0, 128))})
            << R"({"items":[{"t":"text","text":"a","color":"#80FF0000"}]})" << false << true;
        QTest::newRow("colour without #, lower case")
            << with({text("a", 0.5, 0.5, red), stroke({{0, 0}}, QColor(0xAB, 0xCD, 0xEF))})
            << R"({"items":[{"t":"text","text":"a","color":"FF0000"},{"t":"draw","pts":[[0,0]],"color":"abcdef"}]})"
            << false << true;
        // The fallback depends on the kind: white for a text, the stroke red for a drawing.
        QTest::newRow("three digits give the default")
            << with({text("a", 0.5, 0.5, white), stroke({{0, 0}}, strokeRed)})
            << R"({"items":[{"t":"text","text":"a","color":"#F00"},{"t":"draw","pts":[[0,0]],"color":"#F00"}]})"
            << false << true;
        // The digits are checked one by one: "0x1234" has the right length of six, but a number
        // parser may take its prefix for valid.
        QTest::newRow("not hexadecimal gives the default")
            << with({text("a", 0.5, 0.5, white), text("b", 0.5, 0.5, white), text("c", 0.5, 0.5, white)})
            << R"({"items":[{"t":"text","text":"a","color":"#GG0000"},{"t":"text","text":"b","color":"#0x1234"},{"t":"text","text":"c","color":"## 12345"}]})"
            << false << true;
    }

    void exactTexts()
    {
        QFETCH(Markup, markup);
        QFETCH(QString, text);
        QFETCH(bool, writes);
        QFETCH(bool, reads);
        if (writes)
            QCOMPARE(story::toJson(markup), text);
        if (reads) {
            const Markup got = story::parse(text);
            // Compares with the type's own equality and prints both markups line by line only on
            // failure.
            QVERIFY2(got == markup, qPrintable(describe(got) + "\n  expected\n" + describe(markup)));
        }
    }

    // The bounds of reading: items past them are dropped in order, the rest
    // of the overlay is kept.
    void readingBounds_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("items");
        QTest::addColumn<int>("lastSize"); // points of a last stroke, length of a last text, 0 for a sticker
        QTest::addColumn<bool>("fit");

        QStringList stickers;
        for (int i = 0; i < 300; ++i)
            stickers << stickerJson(i);
        // Fit is sent as true here to show that cutting the items leaves the rest of the overlay
        // intact.
        QTest::newRow("300 stickers: the first 256") << overlayOf(stickers, true) << 256 << 0 << true;
        // 256 strokes of two points use just 512 points, so it is the bound on items that ends the
        // reading here.
        QTest::newRow("20,000 strokes: as many as the points allow")
            << overlayOf(repeated(strokeJson(2), 20000)) << 256 << 2 << false;
        // One stroke has a bound of its own, far below the bound on the points of all strokes
        // together.
        QTest::newRow("a stroke of 5,000 points: its first 1,000")
            << overlayOf({strokeJson(5000)}) << 1 << 1000 << false;
        // 22 strokes take 19,800 points, the 23rd the last 200.
        QTest::newRow("900-point strokes: cut where the points run out")
            << overlayOf(repeated(strokeJson(900), 25)) << 23 << 200 << false;
        // The text holds 1,048,576 characters, still below the size at which the overlay is
        // refused as a whole.
        QTest::newRow("1 MB text: its first 1,000 characters")
            << overlayOf({textJson(QString(1 << 20, QLatin1Char('a')))}, true) << 1 << 1000 << true;
        // 'a' and 499 emoji fill 999 units; the 500th emoji would split.
        QTest::newRow("a cut never splits a character")
            << overlayOf({textJson(QStringLiteral("a") + QStringLiteral("🙂").repeated(800))}) << 1 << 999 << false;
        // Each text is cut to 1,000 characters, so four of them use up the total of 4,000. The
        // last two get nothing and are dropped, while the sticker after them costs no characters
        // and is still read.
        QTest::newRow("six long texts: four, then a sticker")
            << overlayOf(repeated(textJson(QString(1500, QLatin1Char('b'))), 6) << stickerJson(1)) << 5 << 0 << false;
        // The text alone has the full allowed length, and the JSON around it takes the overlay
        // past the bound. Nothing is read then, so even fit stays false.
        QTest::newRow("over 4 Mi characters: not read")
            << overlayOf({textJson(QString(story::kMaxOverlayChars, QLatin1Char('c')))}, true) << 0 << -1 << false;
    }

    void readingBounds()
    {
        QFETCH(QString, text);
        QFETCH(int, items);
        QFETCH(int, lastSize);
        QFETCH(bool, fit);
        const Markup m = story::parse(text);
        QCOMPARE(m.items.size(), items);
        QCOMPARE(m.fit, fit);
        // last() must not be called on an empty list, so a refused overlay ends here and its
        // lastSize of -1 is never looked at.
        if (items == 0)
            return;
        const Item &last = m.items.last();
        const int size = last.kind == Item::Draw ? int(last.pts.size())
            : last.kind == Item::Text            ? int(last.text.size())
                                                 : 0;
        QCOMPARE(size, lastSize);
        // Sums over all items, because the check of the last one cannot show whether the totals
        // were kept.
        qsizetype points = 0;
        qsizetype chars = 0;
        for (const Item &i : m.items) {
            points += i.pts.size();
            chars += i.kind == Item::Text ? i.text.size() : 0;
        }
        QVERIFY(points <= story::kMaxPoints);
        QVERIFY(chars <= story::kMaxTextTotal);
        // What is kept is the start of what was sent.
        if (last.kind == Item::Draw && lastSize > 1)
            QCOMPARE(last.pts.at(1), QPointF(0.001, 0.00001));
    }

    // Reading what was written gives the same markup, except: stroke points
    // thinned, items without text, URL or points dropped, numbers rounded,
    // colours opaque, unknown kinds read as texts.
    void roundTrip()
    {
        // The seed is fixed, so a failing round comes out the same on each run, and its number and
        // text in the message are enough to find it.
        QRandomGenerator g(20261213);
        for (int round = 0; round < 500; ++round) {
            const Markup m = randomMarkup(g);
            const QString written = story::toJson(m);
            const Markup back = story::parse(written);
            const QString where = QStringLiteral("round %1: %2").arg(round).arg(written);

            QCOMPARE(back.fit, m.fit);
            QCOMPARE(back.effect.type, m.effect.type);
            if (m.effect.type != Effect::None) {
                // Rounding to two decimals moves a value by at most 0.005; the tiny extra allows
                // for floating point error right at that limit.
                QVERIFY2(near(back.effect.intensity, m.effect.intensity, 0.005 + 1e-12), qPrintable(where));
                QCOMPARE(back.effect.beat, m.effect.beat);
            } else {
                // For no effect nothing is written, so the random intensity and beat are lost and
                // the defaults come back.
                QCOMPARE(back.effect, story::EffectSetup());
            }

            // Counts the items of the result matched so far. It moves on only for items that are
            // kept, so the two lists stay in step across the dropped ones.
            qsizetype at = 0;
            for (const Item &i : m.items) {
                // Works out the kind the writer should choose, so the unknown kind 3 is expected
                // to come back as a text.
                const Item::Kind kind = i.kind == Item::Sticker || i.kind == Item::Draw ? i.kind : Item::Text;
                const bool kept = kind == Item::Sticker ? !i.url.isEmpty()
                    : kind == Item::Draw                ? !i.pts.isEmpty()
                                                        : !i.text.isEmpty();
                if (!kept)
                    continue;
                // Must come before the at() below, which may not be called past the end of the
                // list.
                QVERIFY2(at < back.items.size(), qPrintable(where));
                const Item &b = back.items.at(at++);
                QCOMPARE(b.kind, kind);
                // Half a step of the fourth decimal, the most that rounding can move a coordinate,
                // size, angle or width.
                const double by = 0.00005 + 1e-12;
                if (kind == Item::Draw) {
                    QCOMPARE(b.color, QColor(i.color.red(), i.color.green(), i.color.blue()));
                    QVERIFY2(near(b.w, i.w, by), qPrintable(where));
                    // The points read are the first, the last, and some of
                    // those between, in order.
                    QVERIFY2(b.pts.size() <= i.pts.size(), qPrintable(where));
                    // Walks the original points once, never going back. Each point read must match
                    // one after the previous match, so a swapped, repeated or invented point runs
                    // the index to the end and fails the check.
                    qsizetype from = 0;
                    for (const QPointF &p : b.pts) {
                        while (from < i.pts.size()
                            && !(near(p.x(), i.pts.at(from).x(), by) && near(p.y(), i.pts.at(from).y(), by)))
                            ++from;
                        QVERIFY2(from < i.pts.size(), qPrintable(where));
                        ++from;
                    }
                    QVERIFY(near(b.pts.first().x(), i.pts.first().x(), by));
                    QVERIFY(near(b.pts.last().y(), i.pts.last().y(), by));
                    continue;
                }
                QVERIFY2(near(b.x, i.x, by) && near(b.y, i.y, by), qPrintable(where));
                QVERIFY2(near(b.s, i.s, by) && near(b.r, i.r, by), qPrintable(where));
                if (kind == Item::Sticker) {
                    QCOMPARE(b.url, i.url);
                } else {
                    QCOMPARE(b.text, i.text);
                    QCOMPARE(b.color, QColor(i.color.red(), i.color.green(), i.color.blue()));
                }
            }
            // Every kept item was matched above, so equal counts also rule out extra items at the
            // end of the result.
            QCOMPARE(back.items.size(), at);
        }
    }
};

// Reading and writing text needs no window system, so a plain core application is enough here.
QTEST_GUILESS_MAIN(StoryMarkupTest)
#include "test_storymarkup.moc"
