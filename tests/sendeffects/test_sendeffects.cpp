// The catalogue of send effects, the player that flies their bits and the
// layer that plays them over a window.
#include <QPainter>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtTest>

#include <cmath>

#include "look/Prefs.h"
#include "look/Theme.h"
#include "stickers/SendEffects.h"
#include "support/GuiFixture.h"
#include "support/Shot.h"
#include "support/ThemeRows.h"

using sendfx::Player;

namespace {

// Spells a string as upper-case hex code points, so a failed comparison prints for instance "2764
// FE0F" instead of two hearts that look alike. Going through UCS-4 joins surrogate pairs: U+1F44D
// comes out as the single entry "1F44D", not as two halves.
QString cps(const QString &s)
{
    QStringList out;
    for (char32_t c : s.toUcs4())
        out << QString::number(uint(c), 16).toUpper();
    return out.join(u' ');
}

// Keeps one entry per element, so two lists that hold the same code points split differently still
// compare as different.
QStringList cpsList(const QStringList &list)
{
    QStringList out;
    for (const QString &s : list)
        out << cps(s);
    return out;
}

// "toned:X" is X followed by X with each skin tone, lightest first.
QStringList expand(const QString &spec)
{
    // A spec without the prefix is a plain list with one space between its entries.
    if (!spec.startsWith(u"toned:"))
        return spec.split(u' ');
    // Six is the length of "toned:".
    const QString base = spec.mid(6);
    QStringList list{base};
    // The five modifiers run from U+1F3FB to U+1F3FF, so a toned spec yields six strings in a
    // fixed order. The order matters, because the catalogue test compares the lists element by
    // element.
    for (const char *tone : {"\U0001F3FB", "\U0001F3FC", "\U0001F3FD", "\U0001F3FE", "\U0001F3FF"})
        list << base + QString::fromUtf8(tone);
    return list;
}

// An opaque square image. Each call makes an image with its own cacheKey, which is how the tests
// tell one picture from another. It is filled right up to its edges, so the ink measured on a
// canvas equals the side at which it was drawn.
QImage solid(QColor colour, int side = 64)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

// The fill is needed because a new QImage holds uninitialised memory. After it, a non-zero alpha
// means that something was painted there.
QImage canvas(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// The box of pixels whose alpha passes `least`.
QRect inked(const QImage &image, int least = 128)
{
    // Uniting with a null rectangle gives the other rectangle, so the box grows from the first
    // inked pixel and stays empty when no pixel passes.
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) >= least)
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

// A uniform source that gives every bit its latest appearance and longest
// life, and makes falling flights fall: per bit, the draws are size, delay,
// life, rotation, phase, spin, fall chance, then either the falling bit's
// extra delay, x, y and speed or the spread's two targets.
std::function<double()> latest(sendfx::Flight flight)
{
    const bool falls = flight == sendfx::Rain || flight == sendfx::Snow;
    // The counter is shared by pointer, so copies of the returned function go on with one count
    // instead of each starting again at zero.
    auto n = std::make_shared<int>(0);
    return [n, falls] {
        // A falling bit uses 11 draws and a spreading one 9, so the remainder is the position of
        // the draw within the current bit. If the player drew more or fewer numbers per bit, each
        // later bit would get values meant for another draw.
        const int i = (*n)++ % (falls ? 11 : 9);
        // Draws 1 and 2 are delay and life, and draw 7 is the extra delay of a falling bit. The
        // value stays just under 1 because the source covers [0, 1), without its upper end.
        if (i == 1 || i == 2 || (falls && i == 7))
            return 0.999999;
        // Zero passes the fall chance, so each Rain and Snow bit falls. The other flights do not
        // fall, whatever this draw gives.
        if (i == 6)
            return falls ? 0.0 : 0.5;
        return 0.5;
    };
}

} // namespace

// Qt Test runs each private slot once per row of the slot with the same name plus _data, and calls
// cleanup() after each row. Time and chance come from hooks set by script(), so a test moves time
// by changing `now` and gets the same bits on each run.
class TestSendEffects : public QObject {
    Q_OBJECT

    qint64 now = 1'000'000;

    // Replaces the clock and the random source. It has to run before a start or play whose result
    // depends on either. Without an argument the source is a generator with a fixed seed, so the
    // sequence is the same in each run.
    void script(std::function<double()> chance = {})
    {
        // The clock reads `now` at each call, so a later `now += 500` takes effect without
        // installing it again.
        sendfx::setClock([this] { return now; });
        if (!chance) {
            // Held by pointer so that copies of the function advance one generator; a generator
            // captured by value would repeat its sequence in each copy.
            auto gen = std::make_shared<QRandomGenerator>(7);
            chance = [gen] { return gen->generateDouble(); };
        }
        sendfx::setChance(std::move(chance));
    }

private slots:
    // Also runs after a row that failed. The hooks must go because they capture things: the clock
    // holds this object, and the pack set in glyphAsksThePackOnce() refers to locals of a function
    // that has returned by now.
    void cleanup()
    {
        sendfx::setClock({});
        sendfx::setChance({});
        sendfx::setPack({});
        // A failed check leaves its test at once, so a test that switched animations off may not
        // have reached the line that switches them on again.
        prefs::setFlag("animations", true);
    }

    void catalogue_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("vip");
        QTest::addColumn<int>("flight");
        QTest::addColumn<QString>("particles");
        QTest::addColumn<QString>("accents");
        // Rows are numbered from 1 in the tags and from 0 in the index column: row 24 is tagged
        // "24" and checks entry 23 of the catalogue.
        auto row = [](int i, const char16_t *key, const char16_t *name, bool vip, sendfx::Flight flight,
                       const char16_t *particles, const char16_t *accents) {
            QTest::addRow("%d", i) << i - 1 << QString::fromUtf16(key) << QString::fromUtf16(name) << vip
                                   << int(flight) << QString::fromUtf16(particles) << QString::fromUtf16(accents);
        };
        row(1, u"\U0001F44D", u"Класс", false, sendfx::Burst, u"toned:\U0001F44D", u"\u2728 \u2B50");
        row(2, u"\U0001F44E", u"Не нравится", false, sendfx::Rain, u"toned:\U0001F44E", u"\U0001F4A7");
        // This key includes U+FE0F, while the bolt in row 22 has none. Keys are compared exactly,
        // so the difference has to be kept; lookups() covers finding both with and without it.
        row(3, u"\u2764\uFE0F", u"Сердечки", false, sendfx::Float, u"\u2764\uFE0F \U0001F9E1 \U0001F49B \U0001F49A \U0001F499 \U0001F49C \U0001FA77 \U0001F496 \U0001F497", u"\u2728");
        row(4, u"\U0001F525", u"Огонь", false, sendfx::Flame, u"\U0001F525", u"\u2728 \U0001F4A5");
        row(5, u"\U0001F389", u"Праздник", false, sendfx::Burst, u"\U0001F389 \U0001F38A \U0001F388", u"\u2728 \u2B50");
        row(6, u"\U0001F4A9", u"Фу", false, sendfx::Rain, u"\U0001F4A9", u"\U0001F4A8");
        row(7, u"\U0001F618", u"Поцелуй", true, sendfx::Float, u"\U0001F48B \U0001F618 \U0001F495", u"\u2728");
        row(8, u"\U0001F60D", u"Влюблённость", true, sendfx::Float, u"\U0001F60D \U0001F339 \U0001F498 \U0001F48C", u"\u2728");
        row(9, u"\U0001F44F", u"Аплодисменты", true, sendfx::Burst, u"toned:\U0001F44F", u"\u2728 \u2B50");
        row(10, u"\U0001F923", u"Смех до слёз", true, sendfx::Burst, u"\U0001F923 \U0001F602", u"\U0001F4A7");
        row(11, u"\U0001F92F", u"Взрыв мозга", true, sendfx::Burst, u"\U0001F92F \U0001F4A5", u"\U0001F4AB");
        row(12, u"\U0001F631", u"Шок", true, sendfx::Burst, u"\U0001F631 \u2757 \u203C\uFE0F", u"\U0001F4A6");
        row(13, u"\U0001F92C", u"Злость", true, sendfx::Flame, u"\U0001F92C \U0001F4A2 \u26A1", u"\U0001F4A8");
        row(14, u"\U0001F622", u"Грусть", true, sendfx::Rain, u"\U0001F622 \U0001F4A7", u"\U0001F4A7");
        row(15, u"\U0001F929", u"Восторг", true, sendfx::Burst, u"\U0001F929 \u2B50 \U0001F31F", u"\u2728");
        row(16, u"\U0001F386", u"Салют", true, sendfx::Burst, u"\U0001F386 \U0001F387 \u2728", u"\u2B50");
        row(17, u"\U0001F4B8", u"Деньги", true, sendfx::Burst, u"\U0001F4B8 \U0001F4B5 \U0001FA99 \U0001F4B0", u"\u2728");
        row(18, u"\U0001F680", u"Ракета", true, sendfx::Flame, u"\U0001F680 \U0001FA90 \u2604\uFE0F", u"\u2B50 \u2728");
        row(19, u"\U0001F308", u"Радуга", true, sendfx::Float, u"\U0001F308 \u2601\uFE0F", u"\u2728");
        row(20, u"\U0001F984", u"Единорог", true, sendfx::Float, u"\U0001F984 \U0001F31F \U0001F496", u"\u2728");
        row(21, u"\U0001F451", u"Корона", true, sendfx::Burst, u"\U0001F451 \U0001F48E", u"\u2728");
        row(22, u"\u26A1", u"Молния", true, sendfx::Flame, u"\u26A1", u"\u2728");
        row(23, u"\U0001F3C6", u"Кубок", true, sendfx::Burst, u"\U0001F3C6 \U0001F947 \U0001F948 \U0001F949", u"\U0001F38A \u2728");
        row(24, u"\u2744\uFE0F", u"Снежинка", true, sendfx::Snow, u"\u2744\uFE0F", u"\u2728 \u26AA");
    }

    // Every row exactly, code point by code point, each with an image.
    void catalogue()
    {
        QFETCH(int, index);
        // The list has to be one object that stays in place, since the pointers returned by of()
        // are compared with addresses inside it.
        QCOMPARE(&sendfx::all(), &sendfx::all());
        QCOMPARE(sendfx::all().size(), 24);
        const sendfx::Effect &e = sendfx::all().at(index);
        QFETCH(QString, key);
        QFETCH(QString, name);
        QFETCH(bool, vip);
        QFETCH(int, flight);
        QFETCH(QString, particles);
        QFETCH(QString, accents);
        QCOMPARE(cps(e.key), cps(key));
        QCOMPARE(e.name, name);
        QCOMPARE(e.vip, vip);
        QCOMPARE(int(e.flight), flight);
        QCOMPARE(cpsList(e.particles), cpsList(expand(particles)));
        QCOMPARE(cpsList(e.accents), cpsList(accents.split(u' ')));
        // Compares addresses: the lookup must return the catalogue's own entry, not an equal copy.
        QCOMPARE(sendfx::of(key), &e);
        // Covers the key as well as the particles and accents, because the key's picture is the
        // one play() shows in the centre.
        for (const QString &s : QStringList{e.key} + e.particles + e.accents)
            QVERIFY2(!sendfx::glyph(s).isNull(), qPrintable(cps(s)));
    }

    void lookups_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("row"); // 1-based; 0 for none
        QTest::newRow("heart alone") << QStringLiteral(u"\u2764") << 3;
        QTest::newRow("heart with FE0F") << QStringLiteral(u"\u2764\uFE0F") << 3;
        QTest::newRow("bolt alone") << QStringLiteral(u"\u26A1") << 22;
        QTest::newRow("bolt with FE0F") << QStringLiteral(u"\u26A1\uFE0F") << 22;
        // The toned thumb is among the particles of row 1 but is not a key, so the lookup must not
        // find it.
        QTest::newRow("toned thumb") << QStringLiteral(u"\U0001F44D\U0001F3FD") << 0;
        QTest::newRow("empty") << QString() << 0;
    }

    void lookups()
    {
        QFETCH(QString, text);
        QFETCH(int, row);
        // Row 0 stands for no match and becomes a null pointer; it must not reach at(), where row
        // - 1 would be out of range.
        QCOMPARE(sendfx::of(text), row ? &sendfx::all().at(row - 1) : nullptr);
    }

    void forReaction_data()
    {
        QTest::addColumn<QString>("reaction");
        QTest::addColumn<QString>("particles");
        QTest::addColumn<int>("flight");
        QTest::addColumn<QString>("accents");
        const QString sparkle = QStringLiteral(u"\u2728");
        const QString drop = QStringLiteral(u"\U0001F4A7");
        // of() finds no row for a toned thumb, yet the reaction still gets an effect, with itself
        // as the only particle so that the chosen skin tone is kept.
        QTest::newRow("toned thumb") << QStringLiteral(u"\U0001F44D\U0001F3FD") << QStringLiteral(u"\U0001F44D\U0001F3FD")
                                     << int(sendfx::Burst) << sparkle;
        QTest::newRow("red heart") << QStringLiteral(u"\u2764\uFE0F")
                                   << QStringLiteral(u"\u2764\uFE0F \U0001F9E1 \U0001F49B \U0001F49A \U0001F499 "
                                                     u"\U0001F49C \U0001FA77 \U0001F496 \U0001F497")
                                   << int(sendfx::Float) << sparkle;
        // the row's particles, but not its flame and its extra accent
        QTest::newRow("fire") << QStringLiteral(u"\U0001F525") << QStringLiteral(u"\U0001F525") << int(sendfx::Float)
                              << sparkle;
        QTest::newRow("crying") << QStringLiteral(u"\U0001F622") << QStringLiteral(u"\U0001F622 \U0001F4A7")
                                << int(sendfx::Rain) << drop;
        // This cat has no row in the catalogue, so its flight and accent cannot come from one.
        QTest::newRow("cat with tears") << QStringLiteral(u"\U0001F639") << QStringLiteral(u"\U0001F639")
                                        << int(sendfx::Burst) << drop;
        QTest::newRow("angry") << QStringLiteral(u"\U0001F621") << QStringLiteral(u"\U0001F621") << int(sendfx::Flame)
                               << QStringLiteral(u"\U0001F4A8");
        // The text of a custom emoji is its own only particle. It holds no space, so splitting the
        // expected list leaves it whole.
        QTest::newRow("custom") << QStringLiteral("![e](/media/e/1.webp)") << QStringLiteral("![e](/media/e/1.webp)")
                                << int(sendfx::Float) << sparkle;
    }

    void forReaction()
    {
        QFETCH(QString, reaction);
        QFETCH(QString, particles);
        QFETCH(int, flight);
        QFETCH(QString, accents);
        const sendfx::Effect e = sendfx::forReaction(reaction);
        QCOMPARE(e.key, reaction);
        // Name and vip stay unset even where the reaction has a catalogue row: the crying face is
        // a vip row there, but a reaction built from it is not vip.
        QVERIFY(e.name.isEmpty());
        QVERIFY(!e.vip);
        QCOMPARE(cpsList(e.particles), cpsList(particles.split(u' ')));
        QCOMPARE(int(e.flight), flight);
        QCOMPARE(cpsList(e.accents), cpsList(accents.split(u' ')));
    }

    // A missing image is remembered: the pack is asked once per text (twice
    // when the text holds U+FE0F: as given, then without it).
    void glyphAsksThePackOnce_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<bool>("found");
        // The doubled symbols make texts that no other test here looks up, so an answer remembered
        // from another test cannot hide a question to the pack.
        QTest::newRow("unknown") << QStringLiteral(u"\U0001F9FF\U0001F9FF") << QStringList{u"\U0001F9FF\U0001F9FF"_qs}
                                 << false;
        // Taking U+FE0F out of 2603 FE0F 2603 leaves 2603 2603, which is the second question
        // expected.
        QTest::newRow("unknown with FE0F") << QStringLiteral(u"\u2603\uFE0F\u2603")
                                           << QStringList{u"\u2603\uFE0F\u2603"_qs, u"\u2603\u2603"_qs} << false;
        QTest::newRow("only without FE0F") << QStringLiteral(u"\u2601\uFE0F\u2601")
                                           << QStringList{u"\u2601\uFE0F\u2601"_qs, u"\u2601\u2601"_qs} << true;
    }

    void glyphAsksThePackOnce()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, asked);
        QFETCH(bool, found);
        QStringList seen;
        // The pack writes to a local by reference, so it is valid only while this function runs;
        // cleanup() removes it.
        sendfx::setPack([&](const QString &s) {
            seen << s;
            return s == u"\u2601\u2601" ? solid(Qt::red) : QImage();
        });
        // Three calls, but the record must hold the questions of the first one only. This applies
        // to found images as well as to those not found.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(sendfx::glyph(text).isNull(), !found);
        QCOMPARE(seen, asked);
    }

    // --- the player ---

    void startSpreadsFromTheClampedOrigin_data()
    {
        // The origin is kept 8% of the width and height away from each edge. For 1000 by 500 that
        // allows x from 80 to 920 and y from 40 to 460, so (-50, 900) becomes (80, 460).
        QTest::addColumn<QPointF>("origin");
        QTest::addColumn<QPointF>("clamped");
        QTest::newRow("inside") << QPointF(300, 200) << QPointF(300, 200);
        QTest::newRow("top left corner") << QPointF(0, 0) << QPointF(80, 40);
        QTest::newRow("bottom right corner") << QPointF(1000, 500) << QPointF(920, 460);
        QTest::newRow("outside") << QPointF(-50, 900) << QPointF(80, 460);
    }

    void startSpreadsFromTheClampedOrigin()
    {
        QFETCH(QPointF, origin);
        QFETCH(QPointF, clamped);
        script();
        const QImage a = solid(Qt::red), b = solid(Qt::green), accent = solid(Qt::blue);
        Player p;
        // Null images stand between and before the real ones on purpose: they must be dropped
        // before the pictures are dealt out, or some bits would have nothing to draw.
        p.start({a, QImage(), b}, {QImage(), accent}, sendfx::Burst, solid(Qt::black), origin, QSizeF(1000, 500));
        // 46 particles followed by 16 accents. The order is relied on below and in other tests,
        // where an index below 46 means a particle.
        QCOMPARE(p.bits.size(), 62);
        QCOMPARE(p.origin, clamped);
        QCOMPARE(p.startMs, now);
        for (int i = 0; i < 62; ++i) {
            const Player::Bit &bit = p.bits.at(i);
            QCOMPARE(QPointF(bit.x0, bit.y0), clamped);
            // With the null image dropped, a and b take turns: even bits get a, odd bits get b.
            // The one usable accent goes to all of the last 16.
            const QImage &want = i < 46 ? (i % 2 ? b : a) : accent;
            // Equal cache keys mean that the bit shares the image it was given and holds no scaled
            // or converted copy.
            QCOMPARE(bit.image.cacheKey(), want.cacheKey());
            // Sizes do not overlap between the kinds: accents stay under 18 and particles begin at
            // 24.
            QCOMPARE(bit.size >= 24, i < 46);
        }
    }

    // Each flight's ranges, over a seeded source and both ends of [0, 1).
    void bitRanges_data()
    {
        QTest::addColumn<int>("flight");
        QTest::addColumn<double>("fixed"); // -1: seeded
        // The loop needs the flight values to be consecutive, with Float first and Snow last.
        for (int f = sendfx::Float; f <= sendfx::Snow; ++f) {
            QTest::addRow("flight %d seeded", f) << f << -1.0;
            QTest::addRow("flight %d low", f) << f << 0.0;
            QTest::addRow("flight %d high", f) << f << 0.999999;
        }
    }

    void bitRanges()
    {
        QFETCH(int, flight);
        QFETCH(double, fixed);
        if (fixed >= 0)
            script([fixed] { return fixed; });
        else
            script();
        const auto how = sendfx::Flight(flight);
        const bool mayFall = how == sendfx::Rain || how == sendfx::Snow;
        // The limit of the spin in either direction depends on the flight; Float, Rain and Flame
        // share 40.
        const double spinMax = how == sendfx::Burst ? 160 : how == sendfx::Snow ? 90 : 40;
        const double w = 1000, h = 500;
        Player p;
        p.start({solid(Qt::red)}, {solid(Qt::blue)}, how, QImage(), QPointF(500, 250), QSizeF(w, h));
        int fell = 0;
        for (int i = 0; i < p.bits.size(); ++i) {
            const Player::Bit &b = p.bits.at(i);
            const bool accent = i >= 46;
            // A falling bit has no velocity of its own and starts at a random x, while a spreading
            // bit starts at the origin, whose x is 500 here. The player stores no flag for this,
            // so the test infers it.
            const bool falling = b.vx == 0 && b.vy == 0 && b.x0 != 500;
            fell += falling;
            QVERIFY(accent ? b.size >= 10 && b.size < 18 : b.size >= 24 && b.size < 46);
            QVERIFY(b.rotation >= -25 && b.rotation < 25);
            QVERIFY(b.phase >= 0 && b.phase < 2 * M_PI);
            QVERIFY2(b.spin >= -spinMax && b.spin < spinMax, qPrintable(QString::number(b.spin)));
            QCOMPARE(b.trail, how == sendfx::Rain && !accent);
            if (!falling) {
                QVERIFY(b.delay >= 0 && b.delay < 0.35);
                QVERIFY(b.life >= 1.7 && b.life < 2.5);
                QCOMPARE(b.fall, 0.0);
                // The velocity is chosen to cover the way to the target in 0.45 s, so multiplying
                // back recovers the target. A bit from x 500 with vx of about -1022.2 aims at 40,
                // the lower limit of 0.04 * 1000.
                const QPointF target(b.x0 + b.vx * 0.45, b.y0 + b.vy * 0.45);
                // The tiny allowance absorbs rounding when the velocity is multiplied back; at the
                // low end the target lies exactly on the limit.
                QVERIFY(target.x() >= 0.04 * w - 1e-9 && target.x() < 0.96 * w);
                QVERIFY(target.y() >= 0.04 * h - 1e-9 && target.y() < 0.96 * h);
                continue;
            }
            QVERIFY(mayFall);
            // The usual delay of 0 to 0.35 s plus an extra 0.1 to 0.6 s, which gives 0.1 up to
            // 0.95.
            QVERIFY(b.delay >= 0.1 && b.delay < 0.95);
            QVERIFY(b.x0 >= 0 && b.x0 < w);
            if (how == sendfx::Snow) {
                // Snow lives 1.2 times as long, from 2.04 up to 3 s.
                QVERIFY(b.life >= 1.7 * 1.2 - 1e-9 && b.life < 2.5 * 1.2);
                QVERIFY(b.y0 >= -0.1 * h && b.y0 < 0.15 * h);
                QVERIFY(b.fall >= 0.06 * h && b.fall < 0.12 * h);
            } else {
                QVERIFY(b.life >= 1.7 && b.life < 2.5);
                QVERIFY(b.y0 >= -0.1 * h && b.y0 < 0.1 * h);
                QVERIFY(b.fall >= 0.1 * h && b.fall < 0.2 * h);
            }
        }
        // a chance of 0 makes every Rain and Snow bit fall, none of the others
        if (fixed == 0)
            QCOMPARE(fell, mayFall ? 62 : 0);
        // The seeded source must give a mix, so that both branches above are really checked for
        // Rain and Snow.
        if (fixed < 0 && mayFall)
            QVERIFY(fell > 0 && fell < 62);
    }

    // Large Rain bits leave three fading, shrinking copies 35, 70 and 105 ms
    // behind; measured from the painted pixels.
    void rainTrails()
    {
        // The player is filled in by hand instead of through start(), so neither the clock nor the
        // random source is involved and the bit's numbers are exact.
        Player p;
        p.flight = sendfx::Rain;
        p.size = QSizeF(600, 100);
        p.startMs = 0;
        Player::Bit b;
        b.image = solid(Qt::red);
        b.x0 = 100;
        b.y0 = 50;
        // Fast enough that copies 35 ms apart land clear of each other. If they overlapped, the
        // widths and alphas measured below would mix two copies.
        b.vx = 2000;
        b.size = 20;
        b.life = 10;
        b.trail = true;
        p.bits = {b};
        QImage image = canvas(600, 100);
        QPainter painter(&image);
        p.draw(painter, 200); // 0.2 s: full size and opacity, no drift down yet
        painter.end();
        struct Copy {
            double behind, side, opacity;
        };
        // Each older copy loses 12% of the full side: 20, 17.6, 15.2, 12.8. The opacities of the
        // copies are 0.54, 0.36 and 0.18, in equal steps.
        for (const Copy &c : {Copy{0, 20, 1}, Copy{0.035, 17.6, 0.54}, Copy{0.070, 15.2, 0.36}, Copy{0.105, 12.8, 0.18}}) {
            // place() takes seconds of the bit's own time. Start and delay are both zero here, so
            // the frame at 200 ms is 0.2 s.
            const QPointF at = p.place(b, 0.2 - c.behind);
            // A strip 28 pixels wide around one copy. The threshold of 8 lies well below the
            // faintest copy, whose alpha is about 46.
            const QRect box = inked(image.copy(QRectF(at.x() - 14, 0, 28, 100).toRect()), 8);
            QVERIFY2(std::abs(box.width() - c.side) <= 2, qPrintable(QString::number(box.width())));
            QVERIFY(std::abs(box.height() - c.side) <= 2);
            QVERIFY(std::abs(qAlpha(image.pixel(at.toPoint())) - c.opacity * 255) <= 3);
        }
        // nothing before the oldest copy
        const QPointF older = p.place(b, 0.2 - 0.14);
        // A fourth copy would sit near 140 ms behind. The strip reaches 6 pixels past that point,
        // and even an alpha of 1 counts as ink.
        QVERIFY(inked(image.copy(QRectF(0, 0, older.x() + 6, 100).toRect()), 1).isEmpty());
    }

    // The animation ends with its slowest bit, and not one tick earlier.
    void retiresWithTheLastBit_data()
    {
        QTest::addColumn<int>("flight");
        QTest::addColumn<int>("endMs");
        // The longest delay plus the longest life: 0.35 + 2.5 s. Rain adds up to 0.6 s of extra
        // delay, giving 3.45 s, and Snow also stretches the life to 3 s, giving 3.95 s.
        QTest::newRow("Float") << int(sendfx::Float) << 2850;
        QTest::newRow("Burst") << int(sendfx::Burst) << 2850;
        QTest::newRow("Flame") << int(sendfx::Flame) << 2850;
        QTest::newRow("Rain") << int(sendfx::Rain) << 3450;
        QTest::newRow("Snow") << int(sendfx::Snow) << 3950;
    }

    void retiresWithTheLastBit()
    {
        QFETCH(int, flight);
        QFETCH(int, endMs);
        // The source has to be built for the same flight as start(), because the number of draws
        // per bit differs.
        script(latest(sendfx::Flight(flight)));
        Player p;
        p.start({solid(Qt::red)}, {}, sendfx::Flight(flight), solid(Qt::blue), QPointF(200, 200), QSizeF(400, 400));
        const qint64 t0 = p.startMs;
        QImage image = canvas(400, 400);
        QPainter painter(&image);
        for (qint64 t = 0; t < endMs; t += 16) {
            p.draw(painter, t0 + t);
            QVERIFY2(!p.bits.isEmpty(), qPrintable(QString::number(t)));
            QVERIFY(!p.over(t0 + t));
        }
        // The drawn values are just under their limits, so the last bit still lives in the final
        // millisecond.
        p.draw(painter, t0 + endMs - 1);
        QVERIFY(!p.bits.isEmpty());
        // Asked before the draw at the same instant: over() must answer from the time while the
        // bits are still there, and it is draw() that then drops the bits and the central image.
        QVERIFY(p.over(t0 + endMs));
        p.draw(painter, t0 + endMs);
        QVERIFY(p.bits.isEmpty());
        QVERIFY(p.glyph.isNull());
    }

    void place_data()
    {
        QTest::addColumn<int>("flight");
        QTest::addColumn<double>("t");
        QTest::addColumn<QPointF>("at");
        // x0 100, y0 200, vx 300, vy -120, fall 20, phase 0.3, height 800
        const QList<std::pair<sendfx::Flight, std::array<QPointF, 3>>> rows{
            {sendfx::Float, {QPointF(103.546, 200), QPointF(196.785, 156.865), QPointF(222.153, 117.926)}},
            {sendfx::Burst, {QPointF(104.137, 200), QPointF(198.693, 188.865), QPointF(220.815, 265.426)}},
            {sendfx::Rain, {QPointF(101.773, 200), QPointF(191.317, 198.465), QPointF(224.207, 377.926)}},
            {sendfx::Flame, {QPointF(102.660, 200), QPointF(186.606, 154.615), QPointF(231.304, 110.426)}},
            {sendfx::Snow, {QPointF(107.092, 200), QPointF(206.833, 185.865), QPointF(233.571, 246.676)}},
        };
        for (const auto &[flight, at] : rows) {
            // At t = 0 the velocity adds nothing, yet x is already off 100 because the sideways
            // swing starts at the bit's phase. The offsets match an amplitude times sin(0.3): 12
            // gives 3.546 for Float, 14 gives 4.137 for Burst.
            const double ts[] = {0, 0.45, 1.5};
            for (int i = 0; i < 3; ++i)
                QTest::addRow("flight %d at %g s", int(flight), ts[i]) << int(flight) << ts[i] << at[i];
        }
    }

    void place()
    {
        QFETCH(int, flight);
        QFETCH(double, t);
        QFETCH(QPointF, at);
        Player p;
        // The path depends on the player's flight and size as well as on the bit, so both are set
        // even though start() is not called.
        p.flight = sendfx::Flight(flight);
        p.size = QSizeF(1000, 800);
        Player::Bit b;
        b.x0 = 100;
        b.y0 = 200;
        b.vx = 300;
        b.vy = -120;
        b.fall = 20;
        b.phase = 0.3;
        const QPointF got = p.place(b, t);
        // The expected points are rounded to three decimals, hence the tolerance.
        QVERIFY2(std::abs(got.x() - at.x()) < 0.002 && std::abs(got.y() - at.y()) < 0.002,
            qPrintable(QStringLiteral("%1, %2").arg(got.x()).arg(got.y())));
    }

    // The central image pops up, overshoots, settles, rises and fades:
    // measured from rendered frames.
    void centralImage_data()
    {
        QTest::addColumn<int>("ms");
        QTest::addColumn<double>("side"); // 0: nothing drawn
        QTest::addColumn<double>("opacity");
        QTest::newRow("start") << 0 << 0.0 << 0.0;
        QTest::newRow("overshoot") << 149 << 110.8 << 1.0;
        QTest::newRow("settled") << 275 << 96.0 << 1.0;
        QTest::newRow("still whole") << 660 << 96.0 << 1.0;
        // Opacity falls from 1 at 660 ms to 0 at 1100 ms, so 880 ms, halfway between, gives 0.5.
        QTest::newRow("half faded") << 880 << 96.0 << 0.5;
        QTest::newRow("over") << 1100 << 0.0 << 0.0;
    }

    void centralImage()
    {
        QFETCH(int, ms);
        QFETCH(double, side);
        QFETCH(double, opacity);
        Player p;
        p.size = QSizeF(400, 400);
        p.origin = QPointF(200, 300);
        p.glyph = solid(Qt::blue);
        Player::Bit waiting; // keeps the animation alive without painting
        waiting.image = solid(Qt::red);
        // The delay is in seconds and lies far beyond the 1100 ms of the central image. Without a
        // pending bit, draw() would treat the animation as over and drop the glyph.
        waiting.delay = 100;
        waiting.life = 1;
        p.bits = {waiting};
        QImage image = canvas(400, 400);
        QPainter painter(&image);
        // startMs is left alone, so passing ms as the frame time relies on a new Player having a
        // start of 0.
        p.draw(painter, ms);
        painter.end();
        const QRect box = inked(image, 8);
        if (side == 0) {
            QVERIFY(box.isEmpty());
            return;
        }
        // Progress through the 1100 ms of the central image, from 0 to 1.
        const double u = ms / 1100.0;
        QVERIFY2(std::abs(box.width() - side) <= 2, qPrintable(QString::number(box.width())));
        QVERIFY(std::abs(box.height() - side) <= 2);
        QVERIFY(std::abs(box.center().x() - 200) <= 1);
        // The picture starts 40 above the origin and rises another 70 over its life. At 880 ms u
        // is 0.8, so the centre lies at 300 - 40 - 56 = 204.
        QVERIFY(std::abs(box.center().y() - (300 - 40 - 70 * u)) <= 1);
        QVERIFY(std::abs(qAlpha(image.pixel(box.center())) - opacity * 255) <= 3);
    }

    void startWithoutImagesChangesNothing_data()
    {
        QTest::addColumn<bool>("images");
        QTest::addColumn<QSizeF>("size");
        QTest::newRow("null images") << false << QSizeF(400, 400);
        QTest::newRow("no width") << true << QSizeF(0, 400);
        QTest::newRow("no height") << true << QSizeF(400, 0);
    }

    void startWithoutImagesChangesNothing()
    {
        QFETCH(bool, images);
        QFETCH(QSizeF, size);
        script();
        Player p;
        p.start({solid(Qt::red)}, {}, sendfx::Float, solid(Qt::blue), QPointF(100, 100), QSizeF(300, 300));
        // Taken by value; a reference into the list would follow any change that the second start
        // made.
        const auto before = p.bits.at(3);
        // Time moves on so that a second start that was wrongly accepted would show up in startMs.
        now += 500;
        // Each row has one obstacle only: either all particles are null or one side of the area is
        // zero. A valid accent is passed in each case, so accents alone must not start an
        // animation.
        p.start(images ? QList<QImage>{solid(Qt::green)} : QList<QImage>{QImage(), QImage()}, {solid(Qt::green)},
            sendfx::Snow, QImage(), QPointF(10, 10), size);
        QCOMPARE(p.bits.size(), 62);
        QCOMPARE(p.bits.at(3).x0, before.x0);
        QCOMPARE(p.bits.at(3).vx, before.vx);
        QCOMPARE(p.flight, sendfx::Float);
        QCOMPARE(p.startMs, now - 500);
        QVERIFY(!p.glyph.isNull());
        QCOMPARE(p.size, QSizeF(300, 300));
    }

    // --- the layer over a window ---

    // A second effect half a second into the first replaces it entirely.
    void secondPlayReplacesTheFirst()
    {
        script();
        QWidget window;
        window.resize(600, 400);
        // The position is given in global coordinates and has to come back in the window's own,
        // which the origin check further down confirms.
        sendfx::play(&window, QStringLiteral(u"\U0001F525"), window.mapToGlobal(QPoint(300, 300)));
        const Player *p = sendfx::playerOver(&window);
        QVERIFY(p);
        QCOMPARE(p->flight, sendfx::Flame);
        QCOMPARE(p->glyph.cacheKey(), sendfx::glyph(QStringLiteral(u"\U0001F525")).cacheKey());
        now += 500;
        // The key is given without U+FE0F, though the catalogue holds it with one, so play() must
        // find the row through the tolerant lookup.
        sendfx::play(&window, QStringLiteral(u"\u2744"), window.mapToGlobal(QPoint(100, 100)));
        // The same player is started again and no second one is made, which is why p stays usable
        // after the second play.
        QCOMPARE(sendfx::playerOver(&window), p);
        QCOMPARE(p->flight, sendfx::Snow);
        QCOMPARE(p->startMs, now);
        QCOMPARE(p->origin, QPointF(100, 100));
        QCOMPARE(p->glyph.cacheKey(), sendfx::glyph(QStringLiteral(u"\u2744\uFE0F")).cacheKey());
        QCOMPARE(p->bits.size(), 62);
        const qint64 snow = sendfx::glyph(QStringLiteral(u"\u2744\uFE0F")).cacheKey();
        // The snowflake row has one particle, so the first 46 bits share one picture and none of
        // the fire is left.
        for (int i = 0; i < 46; ++i)
            QCOMPARE(p->bits.at(i).image.cacheKey(), snow);
    }

    void scatter()
    {
        script();
        QWidget window;
        window.resize(600, 400);
        const QImage custom = solid(Qt::magenta);
        sendfx::scatter(&window, QStringLiteral("![e](/media/e/7.webp)"), custom, window.mapToGlobal(QPoint(300, 0)));
        const Player *p = sendfx::playerOver(&window);
        QVERIFY(p);
        QCOMPARE(p->bits.size(), 62);
        // scatter() shows no central picture, unlike play().
        QVERIFY(p->glyph.isNull());
        QCOMPARE(p->flight, sendfx::Float);
        // The point lies on the top edge, so y is moved in to 8% of the height: 0.08 * 400 = 32.
        QCOMPARE(p->origin, QPointF(300, 32));
        const qint64 sparkle = sendfx::glyph(QStringLiteral(u"\u2728")).cacheKey();
        // The image passed in is used for all particles; the accents still come from the
        // catalogue's pictures.
        for (int i = 0; i < 62; ++i)
            QCOMPARE(p->bits.at(i).image.cacheKey(), i < 46 ? custom.cacheKey() : sparkle);

        // the red heart: the nine hearts of its row in turn
        sendfx::scatter(&window, QStringLiteral(u"\u2764\uFE0F"), QImage(), window.mapToGlobal(QPoint(300, 300)));
        // No image is passed for the heart, so its pictures must come from the row's particles.
        // With nine of them, bit 9 starts again at the first.
        const QStringList hearts = sendfx::of(QStringLiteral(u"\u2764"))->particles;
        QVERIFY(p->glyph.isNull());
        for (int i = 0; i < 46; ++i)
            QCOMPARE(p->bits.at(i).image.cacheKey(), sendfx::glyph(hearts.at(i % 9)).cacheKey());
    }

    // A custom emoji whose image has not loaded starts nothing; the layer
    // shows for one tick and hides again.
    void scatterWithoutImageStartsNothing()
    {
        script();
        QWidget window;
        window.resize(600, 400);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        sendfx::scatter(&window, QStringLiteral("![e](/media/e/8.webp)"), QImage(), window.mapToGlobal(QPoint(9, 9)));
        QWidget *layer = sendfx::layerOver(&window);
        QVERIFY(layer);
        QVERIFY(sendfx::playerOver(&window)->bits.isEmpty());
        // Waiting here runs the event loop, so the layer's own timer delivers the tick that hides
        // it. The scripted clock stands still meanwhile, so it is the empty list of bits, not
        // elapsed time, that ends it.
        QTRY_VERIFY(!layer->isVisible());
        QVERIFY(!layer->findChild<QTimer *>()->isActive());
    }

    void nothingWithoutAnimationsOrWidget()
    {
        script();
        QWidget window;
        prefs::setFlag("animations", false);
        sendfx::play(&window, QStringLiteral(u"\U0001F525"), QPoint(5, 5));
        sendfx::scatter(&window, QStringLiteral(u"\U0001F525"), QImage(), QPoint(5, 5));
        // With animations off not even the layer is created; it comes into being with the first
        // play that has something to show.
        QVERIFY(!sendfx::layerOver(&window));
        prefs::setFlag("animations", true);
        sendfx::play(nullptr, QStringLiteral(u"\U0001F525"), QPoint(5, 5));
        sendfx::scatter(nullptr, QStringLiteral(u"\U0001F525"), QImage(), QPoint(5, 5));
        // A text that is no catalogue key is refused before a layer is made.
        sendfx::play(&window, QStringLiteral("nope"), QPoint(5, 5));
        QVERIFY(!sendfx::layerOver(&window));
        // The counter-check: the same window does get a layer once nothing stands in the way, so
        // the null results above mean something.
        sendfx::play(&window, QStringLiteral(u"\U0001F525"), QPoint(5, 5));
        QVERIFY(sendfx::layerOver(&window));
    }

    // Over a real window: input reaches the widgets beneath, the layer
    // follows the window's size, each tick repaints only where bits were and
    // are, and the first idle tick stops the timer and hides the layer.
    void layerOverAWindow()
    {
        // Each bit gets the longest delay and life, so the end is known to the millisecond: 2850
        // ms after the start.
        script(latest(sendfx::Burst));
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        auto *button = new QPushButton(QStringLiteral("Кнопка"));
        auto *area = new QScrollArea;
        auto *tall = new QWidget;
        // Much taller than the window, so the scroll area has somewhere to scroll when the wheel
        // event arrives.
        tall->setMinimumSize(200, 3000);
        area->setWidget(tall);
        column->addWidget(button);
        column->addWidget(area);
        window.resize(800, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        sendfx::play(&window, QStringLiteral(u"\U0001F389"), window.mapToGlobal(QPoint(400, 300)));
        QWidget *layer = sendfx::layerOver(&window);
        QVERIFY(layer && layer->isVisible());
        QCOMPARE(layer->geometry(), window.rect());

        QSignalSpy clicked(button, &QPushButton::clicked);
        // Sent to the window and not straight to the button, so that Qt itself picks the widget
        // under the point. A layer that took mouse input would swallow the click here.
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, button->mapTo(&window, button->rect().center()));
        QCOMPARE(clicked.count(), 1);
        const QPoint inArea = area->mapTo(&window, area->rect().center());
        // An angle of -120 is one wheel notch downwards. It too goes through the window, for the
        // same reason as the click.
        QWheelEvent wheel(inArea, window.mapToGlobal(inArea), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
            Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(window.windowHandle(), &wheel);
        QVERIFY(area->verticalScrollBar()->value() > 0);

        window.resize(900, 650);
        // The layer may follow the new size a little later, so the check waits for it.
        QTRY_COMPARE(layer->geometry(), QRect(0, 0, 900, 650));

        const qint64 start = sendfx::playerOver(&window)->startMs;
        // One 16 ms step before the end. Only `now` moves the animation, so time spent waiting
        // above has not used any of it up.
        now = start + 2850 - 16;
        sendfx::tickNow(&window);
        QVERIFY(layer->isVisible());
        QVERIFY(layer->findChild<QTimer *>()->isActive());
        // At this instant the last bit is over, so a single tick must do all of the tidying: hide
        // the layer, stop the timer and clear the bits.
        now = start + 2850;
        sendfx::tickNow(&window);
        QVERIFY(!layer->isVisible());
        QVERIFY(!layer->findChild<QTimer *>()->isActive());
        QVERIFY(sendfx::playerOver(&window)->bits.isEmpty());
    }

    // What a tick asks to repaint beneath the layer: around each bit's
    // square of the last frame and of this one, never the whole window.
    void tickRepaintsOnlyWhereBitsAre()
    {
        script();
        struct Beneath : QWidget {
            QRegion painted;
            void paintEvent(QPaintEvent *e) override
            {
                // Regions are added up because Qt may split one update into several paint events.
                // The layer is drawn over this widget, so what it updates is repainted here too.
                painted += e->region();
                QPainter(this).fillRect(e->rect(), Qt::white);
            }
        } beneath;
        beneath.resize(800, 600);
        beneath.show();
        QVERIFY(QTest::qWaitForWindowExposed(&beneath));
        QTRY_VERIFY(!beneath.painted.isEmpty());
        // Forgets the paint of the first showing, so the wait after play() sees only what the
        // layer caused.
        beneath.painted = QRegion();
        sendfx::play(&beneath, QStringLiteral(u"\U0001F389"), beneath.mapToGlobal(QPoint(400, 300)));
        const Player *p = sendfx::playerOver(&beneath);
        QTRY_VERIFY(!beneath.painted.isEmpty()); // showing the layer repaints everything once
        qint64 last = p->startMs;
        // 316 and 1216 follow their predecessors by one 16 ms frame, where old and new squares lie
        // close together. The other steps are long jumps, where a bit's two squares can be far
        // apart.
        for (qint64 ms : {300, 316, 1200, 1216, 2000}) {
            // Worked out before the tick, for the time of the frame that is still on screen.
            const QList<QRect> before = p->squares(last);
            last = now = p->startMs + ms;
            const QList<QRect> after = p->squares(now);
            // One square per bit and one more for the central picture.
            QCOMPARE(after.size(), p->bits.size() + 1);
            // one rectangle around the two when they are near, else the two
            QRegion expected;
            for (qsizetype i = 0; i < after.size(); ++i) {
                // value() yields an empty rectangle if the earlier list is shorter, where at()
                // would be out of range.
                const QRect b = before.value(i), a = after.at(i);
                // Near means within 8 pixels. A square from x 0 to 19 and one from 25 to 44 at the
                // same height become a single rectangle from 0 to 44; farther apart, they stay
                // two.
                expected += b.adjusted(-8, -8, 8, 8).intersects(a) ? b | a : QRegion(b) + a;
            }
            beneath.painted = QRegion();
            sendfx::tickNow(&beneath);
            QTRY_VERIFY(!beneath.painted.isEmpty());
            // Nothing outside the expected area may be painted. The loop that follows checks the
            // opposite: each current square, cut to the widget, was painted in full.
            QCOMPARE(beneath.painted - expected, QRegion());
            for (const QRect &r : after)
                QVERIFY((QRegion(r & beneath.rect()) - beneath.painted).isEmpty());
            qint64 area = 0;
            // The rectangles of a QRegion do not overlap, so their areas can be summed. The limit
            // is a third of the widget, 160000 pixels.
            for (const QRect &r : beneath.painted)
                area += qint64(r.width()) * r.height();
            QVERIFY2(area < 800 * 600 / 3, qPrintable(QString::number(area)));
        }
    }

    // Every pixel a frame paints lies in its bits' squares, for a whole
    // animation of each flight with the catalogue's own pictures (whose
    // transparent margins the squares leave out).
    void squaresHoldEverything_data()
    {
        QTest::addColumn<int>("flight");
        for (int f = sendfx::Float; f <= sendfx::Snow; ++f)
            QTest::addRow("flight %d", f) << f;
    }

    void squaresHoldEverything()
    {
        QFETCH(int, flight);
        script();
        // Takes the first catalogue row with this flight; the check that follows must come before
        // the iterator is used.
        const auto row = std::find_if(sendfx::all().cbegin(), sendfx::all().cend(),
            [&](const sendfx::Effect &e) { return e.flight == flight; });
        QVERIFY(row != sendfx::all().cend());
        QList<QImage> particles, accents;
        for (const QString &q : row->particles)
            particles << sendfx::glyph(q);
        for (const QString &q : row->accents)
            accents << sendfx::glyph(q);
        Player p;
        p.start(particles, accents, sendfx::Flight(flight), sendfx::glyph(row->key), QPointF(320, 330), QSizeF(640, 420));
        QVERIFY(!p.bits.isEmpty());
        const qint64 t0 = p.startMs;
        bool painted = false;
        // The loop ends when draw() drops the last bits. squares() is asked first within each
        // step, while the bits of that frame still exist.
        for (qint64 t = 0; !p.bits.isEmpty(); t += 16) {
            QImage squares = canvas(640, 420);
            QPainter mask(&squares);
            for (const QRect &r : p.squares(t0 + t))
                mask.fillRect(r, Qt::black);
            mask.end();
            QImage image = canvas(640, 420);
            QPainter painter(&image);
            p.draw(painter, t0 + t);
            painter.end();
            for (int y = 0; y < image.height(); ++y) {
                // Both images use the same 32-bit premultiplied format, in which a fully
                // transparent pixel is zero, so any other value means paint. Reading whole lines
                // keeps the check of each pixel in each frame affordable.
                const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
                const QRgb *inside = reinterpret_cast<const QRgb *>(squares.constScanLine(y));
                for (int x = 0; x < image.width(); ++x) {
                    if (!line[x])
                        continue;
                    // Records that something was drawn at all; an animation that painted nothing
                    // would otherwise pass.
                    painted = true;
                    QVERIFY2(inside[x], qPrintable(QStringLiteral("%1 ms: (%2, %3)").arg(t).arg(x).arg(y)));
                }
            }
        }
        QVERIFY(painted);
    }

    // Three flights at three instants over a window of each theme, for a
    // person to look at: shots/test_sendeffects/<flight>-<mode>.png.
    void screenshots_data() { addThemeRows(); }

    void screenshots()
    {
        QFETCH(QString, mode);
        Theme::get()->setMode(mode);
        struct Page : QWidget {
            void paintEvent(QPaintEvent *) override
            {
                QPainter p(this);
                const Theme *t = Theme::get();
                p.fillRect(rect(), t->chatBackground);
                p.setFont(t->font(15, 400));
                // Twelve bubbles 44 apart, alternating between the two sides. The last one ends at
                // 16 + 11 * 44 + 36 = 536, just inside the height of 540.
                for (int i = 0; i < 12; ++i) {
                    const QRect bubble(i % 2 ? 160 : 16, 16 + i * 44, 300, 36);
                    p.setPen(Qt::NoPen);
                    p.setBrush(i % 2 ? t->bubbleOut : t->bubbleIn);
                    p.drawRoundedRect(bubble, 12, 12);
                    p.setPen(i % 2 ? t->bubbleOutText : t->text);
                    p.drawText(bubble.adjusted(12, 0, -12, 0), Qt::AlignVCenter, QStringLiteral("Сообщение номер %1").arg(i + 1));
                }
            }
        } page;
        page.resize(480, 540);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // Taken before any effect plays, as the picture that each later frame must differ from.
        const QImage bare = page.grab().toImage();
        const QList<std::pair<QString, QString>> flights{{QStringLiteral("burst"), QStringLiteral(u"\U0001F389")},
            {QStringLiteral("rain"), QStringLiteral(u"\U0001F622")}, {QStringLiteral("snow"), QStringLiteral(u"\u2744")}};
        for (const auto &[name, key] : flights) {
            // Seeds the random source again for each flight, so a picture does not depend on how
            // many numbers the flights before it used.
            script();
            sendfx::play(&page, key, page.mapToGlobal(QPoint(240, 440)));
            const qint64 start = sendfx::playerOver(&page)->startMs;
            // Three frames side by side with two gaps of 8 pixels: 1456 wide, with the frames at x
            // 0, 488 and 976.
            QImage sheet(3 * 480 + 2 * 8, 540, QImage::Format_RGB32);
            sheet.fill(Qt::gray);
            QPainter out(&sheet);
            int column = 0;
            for (int ms : {250, 900, 1800}) {
                now = start + ms;
                // Ticks by hand after moving the clock, so the frame belongs to the chosen instant
                // and does not depend on when the real timer fires.
                sendfx::tickNow(&page);
                const QImage frame = page.grab().toImage();
                QVERIFY2(frame != bare, qPrintable(name));
                out.drawImage(column++ * (480 + 8), 0, frame);
            }
            // Painting has to be finished before the sheet is handed on to be stored.
            out.end();
            QVERIFY(!shot(sheet, name + u'-' + mode).isEmpty());
        }
    }
};

// The class with Q_OBJECT is defined in this source and not in a header, so the moc output has to
// be included after it.
TARV_GUI_TEST_MAIN(TestSendEffects)
#include "test_sendeffects.moc"
