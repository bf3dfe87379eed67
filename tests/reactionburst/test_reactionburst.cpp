// Reaction bursts: the kind of an emoji, the runs an animator keeps, their
// times and chip bumps, where they paint and what a tick repaints.
#include <QPainter>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>

#include "look/Emoji.h"
#include "look/Theme.h"
#include "media/Images.h"
#include "stickers/ReactionEffects.h"
#include "support/Encoded.h"
#include "support/GuiFixture.h"
#include "support/ServiceLogin.h"
#include "support/Shot.h"

using Kind = ReactionEffects::Kind;

namespace {

// Path under which initTestCase() uploads the star. Tests that pass it rely on Images already
// holding the picture by then.
const QString kCustom = QStringLiteral("/media/e/star.png");

// Starts with every pixel at zero, so a nonzero pixel means something was painted there, and
// comparing with a fresh canvas of the same size tells whether a frame is empty.
QImage canvas(QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// A host that paints the animator last, as the message view will.
class Host : public QWidget {
public:
    // Not owned. It stays null until the test has built its animator, and paints before that draw
    // nothing.
    ReactionEffects *effects = nullptr;
    int paints = 0;
    // Union of the regions of all paints since a test last reset it, so it grows from paint to
    // paint.
    QRegion painted;
    qint64 largest = 0; // the area of the largest paint

protected:
    // The paint is more than a picture: draw() is also what removes runs past their end, so a host
    // that gets no paint events keeps its runs until a tick drops them.
    void paintEvent(QPaintEvent *e) override
    {
        ++paints;
        painted += e->region();
        largest = std::max(largest, qint64(e->rect().width()) * e->rect().height());
        QPainter p(this);
        if (effects)
            effects->draw(p);
    }
};

// An emoji of each kind, as the message view would start it.
const QList<std::pair<Kind, QString>> &samples()
{
    // Built once and handed out by reference, so callers can bind to its entries. The order
    // matters to reachHoldsEverything(), which picks entries by position.
    static const QList<std::pair<Kind, QString>> list{
        {Kind::Hearts, QStringLiteral(u"\u2764\uFE0F")}, {Kind::Approval, QStringLiteral(u"\U0001F44D")},
        {Kind::Laughter, QStringLiteral(u"\U0001F602")}, {Kind::Surprise, QStringLiteral(u"\U0001F62E")},
        {Kind::Sadness, QStringLiteral(u"\U0001F622")}, {Kind::Anger, QStringLiteral(u"\U0001F621")},
        {Kind::Celebration, QStringLiteral(u"\U0001F389")}, {Kind::Applause, QStringLiteral(u"\U0001F44F")},
        {Kind::Other, QStringLiteral(u"\U0001F914")},
    };
    return list;
}

} // namespace

// The tests steer two clocks. The age of a run comes from the member now, which moves when a test
// moves it, while the repaint timer runs in real time and needs the event loop. Tests that call
// draw() on an image without turning the loop get no ticks, so their hidden hosts do not lose
// their runs.
class TestReactionBurst : public QObject {
    Q_OBJECT

    TestService service;
    // Simulated time in milliseconds, shared by all tests and not set back between them. Tests
    // therefore count from the moment they start a run, not from this first value.
    qint64 now = 10'000;

    // Gives an animator the simulated clock and a repeatable source of chance. Call it before
    // start(), which reads both the start time and the random numbers.
    void script(ReactionEffects &fx, std::function<double()> chance = {})
    {
        // Reads the member at each call, so a later change of now ages runs that are already
        // going.
        fx.setClock([this] { return now; });
        if (!chance) {
            // A fixed seed makes the runs repeat. The generator sits behind a shared pointer so
            // that copies of the function go on with one sequence instead of each beginning again.
            auto gen = std::make_shared<QRandomGenerator>(11);
            chance = [gen] { return gen->generateDouble(); };
        }
        fx.setChance(std::move(chance));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(ServiceLogin::start(service));
        // a custom emoji: a green five-pointed star on transparency
        QImage star(64, 64, QImage::Format_ARGB32_Premultiplied);
        star.fill(Qt::transparent);
        QPainter p(&star);
        p.setRenderHint(QPainter::Antialiasing);
        QPolygonF points;
        for (int k = 0; k < 10; ++k) {
            // Ten corners 36 degrees apart, beginning straight up, with radius 30 and 12 in turn.
            // Around (32, 34) the top corner is at y 4 and the lowest ones near y 58, so the star
            // fits in 64 pixels.
            const double a = -M_PI / 2 + k * M_PI / 5, r = k % 2 ? 12 : 30;
            points << QPointF(32 + r * std::cos(a), 34 + r * std::sin(a));
        }
        p.setBrush(QColor(0x2E, 0xB8, 0x5C));
        p.setPen(Qt::NoPen);
        p.drawPolygon(points);
        p.end();
        service.putFile(kCustom, encoded(star), "image/png");
        // The picture arrives through the event loop: the first request finds nothing, and the
        // QTRY below keeps asking while events are handled. Later tests can then draw the star at
        // once.
        QSignalSpy ready(Images::get(), &Images::ready);
        QVERIFY(Images::get()->image(kCustom).isNull());
        QTRY_VERIFY(!Images::get()->image(kCustom).isNull());
    }

    // Runs after each test row, also after a failed one, so the colour set chosen in
    // accentTakenAtStart() does not leak into tests that look for the classic accent.
    void cleanup() { Theme::get()->setColorSet(QStringLiteral("classic")); }

    void kindOf_data()
    {
        QTest::addColumn<QString>("emoji");
        QTest::addColumn<int>("kind");
        const QList<std::pair<Kind, const char *>> table{
            {Kind::Hearts, "❤ 🧡 💛 💚 💙 💜 🖤 🤍 💖 💗 😍 🥰"},
            {Kind::Approval, "👍 👌 💯 ⭐ 🌟"},
            {Kind::Laughter, "😂 🤣 😆 😹"},
            {Kind::Surprise, "😮 😲 😯 🤯 😱"},
            {Kind::Sadness, "😢 😭 🥺 😿"},
            {Kind::Anger, "😡 😠 🤬 👿"},
            {Kind::Celebration, "🎉 🥳 🎊"},
            {Kind::Applause, "👏 🙌"},
        };
        // Splitting at the spaces gives one row per emoji, so a wrong kind is reported under the
        // emoji itself.
        for (const auto &[kind, list] : table) {
            for (const QString &e : QString::fromUtf8(list).split(u' '))
                QTest::addRow("%s", qPrintable(e)) << e << int(kind);
        }
        // A skin tone after the base emoji must not change the kind.
        QTest::newRow("toned thumb") << QStringLiteral(u"\U0001F44D\U0001F3FD") << int(Kind::Approval);
        QTest::newRow("toned clap") << QStringLiteral(u"\U0001F44F\U0001F3FF") << int(Kind::Applause);
        QTest::newRow("heart alone") << QStringLiteral(u"\u2764") << int(Kind::Hearts);
        QTest::newRow("heart with FE0F") << QStringLiteral(u"\u2764\uFE0F") << int(Kind::Hearts);
        QTest::newRow("heart hands") << QStringLiteral(u"\U0001FAF6") << int(Kind::Other);
        QTest::newRow("family with joiners")
            << QStringLiteral(u"\U0001F468\u200D\U0001F469\u200D\U0001F467") << int(Kind::Other);
        // This sequence begins with a heart and still counts as Other, so matching the first
        // character is not enough. The same holds for two hearts in a row below.
        QTest::newRow("heart on fire") << QStringLiteral(u"\u2764\uFE0F\u200D\U0001F525") << int(Kind::Other);
        QTest::newRow("two hearts") << QStringLiteral(u"\u2764\u2764") << int(Kind::Other);
        QTest::newRow("empty") << QString() << int(Kind::Other);
    }

    void kindOf()
    {
        QFETCH(QString, emoji);
        QFETCH(int, kind);
        QCOMPARE(int(ReactionEffects::kindOf(emoji)), kind);
    }

    // Each kind's particles and palette; a salute's thirty sparks. A source
    // fixed at 0.5 puts every particle on its even share of the circle.
    void start_data()
    {
        QTest::addColumn<QString>("emoji");
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QList<QRgb>>("palette"); // 0: the accent
        // Indexed by the number of the kind, so the order must follow the enum. A new kind needs
        // an entry here, in the counts of start() and in samples(). The accent is written as 0
        // because its value is read from the theme when the test runs.
        const QList<QList<QRgb>> palettes{
            {0xFF4D6D, 0xFF8FA3, 0xE5383B, 0xFFB3C1},
            {0xFFC542, 0xFFE08A, 0xFFFFFF, 0},
            {0x6EC6FF, 0x9AD8FF, 0x3FA9F5},
            {0},
            {0x6EC6FF, 0x9AD8FF, 0x3FA9F5},
            {0xB0B4BC, 0xD5D8DE},
            {0xFF6B6B, 0xFFC542, 0x4ECDC4, 0xB98CFF, 0, 0x7BD389},
            {0xFFC542, 0xFFE08A, 0xFFFFFF},
            {0xFFFFFF},
        };
        for (const auto &[kind, emoji] : samples())
            QTest::addRow("kind %d", int(kind)) << emoji << QString() << int(kind) << palettes.at(kind);
        QTest::newRow("custom") << QString() << kCustom << int(Kind::Other) << QList<QRgb>{0xFFFFFF};
        // A picture path wins over the emoji: the heart given here must not turn the run into
        // Hearts.
        QTest::newRow("custom, emoji ignored") << QStringLiteral(u"\u2764") << kCustom << int(Kind::Other)
                                               << QList<QRgb>{0xFFFFFF};
    }

    void start()
    {
        QFETCH(QString, emoji);
        QFETCH(QString, url);
        QFETCH(int, kind);
        QFETCH(QList<QRgb>, palette);
        // Particles by number of the kind, in the same order as the palettes: 12 for Hearts, 34
        // for Celebration, 9 for Other and so for custom emoji.
        const QList<int> counts{12, 14, 12, 3, 9, 6, 34, 24, 9};
        // The alpha is masked off because particle colours are compared as plain 0xRRGGBB values.
        const QRgb accent = Theme::get()->accent.rgb() & RGB_MASK;
        QWidget host;
        ReactionEffects fx(&host);
        script(fx, [] { return 0.5; });
        // The second pass adds a run to the same animator while the first is still kept, which is
        // why the last run is read. The effect's particles must come out the same with a salute
        // and without.
        for (const bool salute : {false, true}) {
            fx.start(QStringLiteral("k"), emoji, url, true, salute, QPointF(50, 50));
            const ReactionEffects::Run &run = fx.runs.constLast();
            QCOMPARE(int(run.kind), kind);
            QCOMPARE(run.startedMs, now);
            const int n = counts.at(kind);
            QCOMPARE(run.particles.size(), n);
            for (int i = 0; i < n; ++i) {
                const ReactionEffects::Particle &p = run.particles.at(i);
                // Colours go round the palette in order: with 12 hearts and 4 colours, particles
                // 0, 4 and 8 share the first.
                const QRgb want = palette.at(i % palette.size());
                QCOMPARE(p.color, want ? want : accent);
                QCOMPARE(p.angle, 2 * M_PI * i / n);
                QCOMPARE(p.speed, 0.8);
                QCOMPARE(p.size, 1.0);
                QCOMPARE(p.phase, 0.5);
                QCOMPARE(p.spin, 0.0);
            }
            QCOMPARE(run.sparks.size(), salute ? 30 : 0);
            const QList<QRgb> sparkPalette{accent, 0xFFC542, 0xFF6B6B, 0x4ECDC4, 0xB98CFF};
            // Thirty sparks over five colours give six of each. The angle is checked to an
            // absolute tolerance, so a different order of multiplying and dividing does not
            // matter.
            for (int j = 0; j < run.sparks.size(); ++j) {
                const ReactionEffects::Particle &s = run.sparks.at(j);
                QCOMPARE(s.color, sparkPalette.at(j % 5));
                QVERIFY(std::abs(s.angle - j * 2 * M_PI / 30) < 1e-12);
                QCOMPARE(s.speed, 0.775);
                QCOMPARE(s.size, 4.3);
                QCOMPARE(s.phase, 0.1);
            }
        }
    }

    // The accent is read when a run starts: a theme change does not recolour it.
    void accentTakenAtStart()
    {
        QWidget host;
        host.resize(400, 400);
        ReactionEffects fx(&host);
        script(fx);
        // A copy, taken before the colour set changes, since the theme's own accent is about to be
        // replaced.
        const QColor classic = Theme::get()->accent;
        fx.start(QStringLiteral("k"), QStringLiteral(u"\U0001F62E"), QString(), true, false, QPointF(200, 300));
        Theme::get()->setColorSet(QStringLiteral("green"));
        QVERIFY(Theme::get()->accent != classic);
        now += 700; // t 0.37: the first ring is at radius 66 around the hold point (200, 204)
        QImage image = canvas(host.size());
        QPainter p(&image);
        fx.draw(p);
        p.end();
        // Here t is 0.368, so u is 0.374 and r about 65.9. The pixel read is the ring's leftmost
        // point, near (134, 204). The second ring, begun at t 0.36, is still at radius 37 and out
        // of the way.
        const double u = (700.0 / 1900 - 0.2) / 0.45, r = 80 * u + 36;
        const QColor ring = QColor::fromRgba(image.pixel(QPointF(200 - r, 204).toPoint())).toRgb();
        // Checked before the colour because undoing the premultiplication magnifies rounding: at
        // alpha 60 one step of a channel becomes more than four, and the comparison below allows
        // less than 12.
        QVERIFY2(ring.alpha() > 60, qPrintable(QString::number(ring.alpha())));
        // unpremultiplied, the ring is the classic accent, not the green one
        const QColor c = QColor::fromRgba(qUnpremultiply(image.pixel(QPointF(200 - r, 204).toPoint())));
        QVERIFY2(std::abs(c.red() - classic.red()) < 12 && std::abs(c.green() - classic.green()) < 12
                && std::abs(c.blue() - classic.blue()) < 12,
            qPrintable(c.name()));
    }

    // With neither effect nor salute asked for, start() must leave no trace. The chip scale is
    // then an empty optional rather than 1, so a host can tell "no run" from "a run at normal
    // size".
    void nothingWithoutFlags()
    {
        QWidget host;
        ReactionEffects fx(&host);
        fx.start(QStringLiteral("k"), QStringLiteral(u"\U0001F44D"), QString(), false, false, QPointF(5, 5));
        QVERIFY(fx.runs.isEmpty());
        QVERIFY(!fx.timer.isActive());
        QVERIFY(!fx.running(QStringLiteral("k")));
        QVERIFY(!fx.chipScale(QStringLiteral("k")).has_value());
    }

    void runsShareAKey()
    {
        QWidget host;
        ReactionEffects fx(&host);
        script(fx);
        const QString key = QStringLiteral("m1|\U0001F44D");
        fx.start(key, QStringLiteral(u"\U0001F44D"), QString(), true, false, QPointF(10, 10));
        // 1700 of 1900 ms is p 0.895, past the 0.86 where the bump begins. The scale expected at
        // the end is 1 + 0.3 * sin(0.248 * pi), about 1.21.
        now += 1700; // the first is bumping its chip
        fx.start(key, QStringLiteral(u"\U0001F44D"), QString(), false, true, QPointF(20, 20));
        fx.start(QStringLiteral("other"), QStringLiteral(u"\U0001F44D"), QString(), true, false, QPointF(30, 30));
        QCOMPARE(fx.runs.size(), 3);
        QVERIFY(fx.timer.isActive());
        // Moving goes by key, so both runs of the chip follow it and the one under the other key
        // stays where it was.
        fx.move(key, QPointF(99, 77));
        QCOMPARE(fx.runs.at(0).center, QPointF(99, 77));
        QCOMPARE(fx.runs.at(1).center, QPointF(99, 77));
        QCOMPARE(fx.runs.at(2).center, QPointF(30, 30));
        // the first run (with effect, p 0.895) decides, not the salute just started (scale 1)
        QVERIFY(std::abs(*fx.chipScale(key) - (1 + 0.3 * std::sin(M_PI * (1700.0 / 1900 - 0.86) / 0.14))) < 1e-9);
    }

    // A run lives 1900 ms with its effect, 1100 ms as a salute alone, and
    // counts as running until the draw after that.
    void lifetimes_data()
    {
        QTest::addColumn<bool>("effect");
        QTest::addColumn<bool>("salute");
        QTest::addColumn<int>("life");
        QTest::newRow("effect") << true << false << 1900;
        QTest::newRow("effect and salute") << true << true << 1900;
        QTest::newRow("salute alone") << false << true << 1100;
    }

    void lifetimes()
    {
        QFETCH(bool, effect);
        QFETCH(bool, salute);
        QFETCH(int, life);
        QWidget host;
        host.resize(300, 300);
        ReactionEffects fx(&host);
        script(fx);
        const QString key = QStringLiteral("k");
        fx.start(key, QStringLiteral(u"\U0001F44D"), QString(), effect, salute, QPointF(150, 200));
        const qint64 t0 = now;
        QImage image = canvas(host.size());
        QPainter p(&image);
        // One millisecond before the end a draw must still keep the run.
        now = t0 + life - 1;
        fx.draw(p);
        QVERIFY(fx.running(key));
        now = t0 + life;
        // Reaching the end changes nothing by itself. Even 500 ms late the run counts and still
        // gives a chip scale, because removal waits for the next draw.
        QVERIFY(fx.running(key));
        now = t0 + life + 500;
        QVERIFY(fx.running(key));
        QVERIFY(fx.chipScale(key).has_value());
        fx.draw(p);
        QVERIFY(!fx.running(key));
        QVERIFY(fx.runs.isEmpty());
    }

    // The ticks repaint only a rectangle around what the runs paint, never
    // the whole host; once the runs are gone the timer stops, after one last
    // update of the host.
    void timerStopsWithALastUpdate()
    {
        Host host;
        host.resize(700, 700);
        ReactionEffects fx(&host);
        host.effects = &fx;
        script(fx);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QTRY_VERIFY(host.paints > 0);
        fx.start(QStringLiteral("k"), QStringLiteral(u"\U0001F389"), QString(), true, false, QPointF(350, 420));
        // Cleared after the start, so the full paints from showing the window do not count towards
        // the region or the largest area.
        host.painted = QRegion();
        host.largest = 0;
        const int before = host.paints;
        // The simulated clock stands still during this wait, so the run cannot end however slow
        // the machine is. More than one further paint is asked for, as a single one could come
        // from the start alone.
        QTRY_VERIFY(host.paints > before + 1); // ticks repaint while it runs
        now += 700; // confetti everywhere
        QTRY_VERIFY(host.paints > before + 3);
        // Taken at age 700 ms. The paints up to the end must together have covered at least this
        // rectangle.
        const QRect reach = fx.reach();
        // 700 + 1200 is 1900 ms, the whole life of an effect, so the next paint drops the run.
        now += 1200;
        const int atEnd = host.paints;
        QTRY_VERIFY(!fx.timer.isActive());
        QVERIFY(fx.runs.isEmpty());
        // one paint removed the run, the last update painted once more
        QTRY_COMPARE(host.paints, atEnd + 2);
        // Gives a stray third paint the chance to arrive before the count is checked again.
        QCoreApplication::processEvents();
        QCOMPARE(host.paints, atEnd + 2);
        QVERIFY(host.painted.boundingRect().contains(reach));
        // A third of the host is 163333 square pixels, and even the largest single paint must stay
        // below it.
        QVERIFY2(host.largest < 700 * 700 / 3, qPrintable(QString::number(host.largest)));
    }

    // A host out of sight (the window hidden to the tray, say) paints
    // nothing: the runs are dropped and the timer stops at its next tick.
    void hiddenHostStopsTheTimer()
    {
        Host host;
        host.resize(300, 300);
        ReactionEffects fx(&host);
        host.effects = &fx;
        script(fx);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        fx.start(QStringLiteral("k"), QStringLiteral(u"\U0001F389"), QString(), true, true, QPointF(150, 200));
        QVERIFY(fx.timer.isActive());
        // A hidden widget gets no paint events, so draw() cannot clear the run here. The tick
        // itself has to notice and drop it.
        host.hide();
        QTRY_VERIFY(!fx.timer.isActive());
        QVERIFY(!fx.running(QStringLiteral("k")));
        // Started while hidden: the same at the first tick.
        fx.start(QStringLiteral("j"), QStringLiteral(u"\U0001F44D"), QString(), true, false, QPointF(150, 200));
        QTRY_VERIFY(!fx.timer.isActive());
        QVERIFY(fx.runs.isEmpty());
    }

    void chipScale_data()
    {
        // The rows time an effect against 1900 ms and a salute against 1100 ms. The effect's bump
        // runs from p 0.86 to 1 and peaks halfway: 1767 / 1900 is 0.93, where the scale is 1.3.
        // The salute's peak at p 0.225 falls at 247.5 ms, hence 247.
        QTest::addColumn<bool>("effect");
        QTest::addColumn<int>("ms");
        QTest::addColumn<double>("scale");
        QTest::newRow("effect p 0.5") << true << 950 << 1.0;
        QTest::newRow("effect p 0.86") << true << 1634 << 1.0;
        QTest::newRow("effect p 0.93") << true << 1767 << 1.3;
        QTest::newRow("effect p 1.0") << true << 1900 << 1.0;
        QTest::newRow("salute p 0.225") << false << 247 << 1.34;
        QTest::newRow("salute p 0.5") << false << 550 << 1.0;
    }

    void chipScale()
    {
        QFETCH(bool, effect);
        QFETCH(int, ms);
        QFETCH(double, scale);
        QWidget host;
        ReactionEffects fx(&host);
        script(fx);
        // The salute is on in all rows, so the effect rows also show that the effect's timing
        // decides when a run has both.
        fx.start(QStringLiteral("k"), QStringLiteral(u"\U0001F44D"), QString(), effect, true, QPointF(50, 50));
        now += ms;
        QVERIFY2(std::abs(*fx.chipScale(QStringLiteral("k")) - scale) < 0.002,
            qPrintable(QString::number(*fx.chipScale(QStringLiteral("k")))));
    }

    void holdPoint_data()
    {
        // The hold point is 96 above the chip, no higher than y 70, and 60 from either side. In a
        // host 100 wide the right limit, 40, lies left of the left limit, 60, and the left one
        // wins. A chip at y 50 would give -46 and is held at 70.
        QTest::addColumn<QPointF>("center");
        QTest::addColumn<int>("width");
        QTest::addColumn<QPointF>("hold");
        QTest::newRow("narrow host") << QPointF(30, 400) << 100 << QPointF(60, 304);
        QTest::newRow("narrow host, right") << QPointF(95, 400) << 100 << QPointF(60, 304);
        QTest::newRow("chip near the top") << QPointF(300, 50) << 800 << QPointF(300, 70);
        QTest::newRow("near the right edge") << QPointF(780, 300) << 800 << QPointF(740, 204);
        QTest::newRow("middle") << QPointF(400, 300) << 800 << QPointF(400, 204);
    }

    void holdPoint()
    {
        QFETCH(QPointF, center);
        QFETCH(int, width);
        QFETCH(QPointF, hold);
        QCOMPARE(ReactionEffects::holdPoint(center, width), hold);
    }

    // Surprise: three rings around the hold point, started 0.16 apart;
    // counted along a line straight up from it.
    void surpriseRings_data()
    {
        // The rings begin at t 0.2, 0.36 and 0.52 and each lasts 0.45. At 0.7 the first has ended
        // at 0.65, and a fourth would have begun at 0.68. At 0.98 the last, ended at 0.97, is gone
        // too. Radii are listed from the inside out, the order in which the scan meets them.
        QTest::addColumn<double>("t");
        QTest::addColumn<QList<double>>("radii");
        QTest::newRow("t 0.25: one") << 0.25 << QList<double>{80 * (0.05 / 0.45) + 36};
        QTest::newRow("t 0.55: three") << 0.55
                                       << QList<double>{80 * (0.03 / 0.45) + 36, 80 * (0.19 / 0.45) + 36,
                                              80 * (0.35 / 0.45) + 36};
        QTest::newRow("t 0.7: two, no fourth") << 0.7
                                               << QList<double>{80 * (0.18 / 0.45) + 36, 80 * (0.34 / 0.45) + 36};
        QTest::newRow("t 0.98: none") << 0.98 << QList<double>{};
    }

    void surpriseRings()
    {
        QFETCH(double, t);
        QFETCH(QList<double>, radii);
        QWidget host;
        host.resize(600, 600);
        ReactionEffects fx(&host);
        script(fx);
        fx.start(QStringLiteral("k"), QStringLiteral(u"\U0001F62E"), QString(), true, false, QPointF(300, 400));
        // Rounded, because a product such as 0.55 * 1900 may land just below 1045 and would lose a
        // millisecond when cut.
        now += qint64(std::lround(t * 1900));
        QImage image = canvas(host.size());
        QPainter p(&image);
        fx.draw(p);
        p.end();
        // the hold point is (300, 304); the glyph covers 37 px around it
        QList<double> found;
        bool inRing = false;
        int from = 0;
        // Walks straight up from just outside the glyph to 199 pixels away, which is still inside
        // the image at y 105.
        for (int d = 40; d < 200; ++d) {
            const QRgb px = qUnpremultiply(image.pixel(300, 304 - d));
            // A ring pixel is told by being clearly bluer than red, which holds for the classic
            // accent. With another colour set the scan could miss the rings.
            const bool ring = qAlpha(image.pixel(300, 304 - d)) > 12 && qBlue(px) > qRed(px) + 40;
            if (ring && !inRing)
                from = d;
            // The first clear pixel closes a ring, and its radius is the middle of the band:
            // painted from 68 to 71, it is closed at d 72 and gives 69.5.
            if (!ring && inRing)
                found << (from + d - 1) / 2.0;
            inRing = ring;
        }
        // A wrong count ends the test here, so the loop below cannot index past the shorter list.
        QCOMPARE(found.size(), radii.size());
        for (int i = 0; i < radii.size(); ++i)
            QVERIFY2(std::abs(found.at(i) - radii.at(i)) <= 1.5, qPrintable(QString::number(found.at(i))));
    }

    // What a tick repaints holds every pixel the runs paint until the next
    // tick (also when the paint comes a few ms after the tick) and every
    // pixel the frame before painted, for a whole run of each kind and for
    // several runs at once: a render clipped to it equals the full render,
    // and it is far from the whole host.
    void reachHoldsEverything_data()
    {
        QTest::addColumn<QString>("emoji");
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("salute");
        QTest::addColumn<QPointF>("chip");
        QTest::addColumn<int>("count");
        for (const auto &[kind, emoji] : samples())
            QTest::addRow("kind %d", int(kind)) << emoji << QString() << false << QPointF(400, 330) << 1;
        QTest::newRow("custom") << QString() << kCustom << false << QPointF(400, 330) << 1;
        QTest::newRow("salute") << QStringLiteral(u"\U0001F44D") << QString() << true << QPointF(400, 330) << 1;
        // In the corner the hold point is pushed in to x 60, away from the chip, so the reach has
        // to cover both places. In the next row it is held at y 70, below the chip.
        QTest::newRow("celebration at the bottom left")
            << QStringLiteral(u"\U0001F389") << QString() << true << QPointF(10, 690) << 1;
        QTest::newRow("sadness at the top") << QStringLiteral(u"\U0001F622") << QString() << true << QPointF(500, 12) << 1;
        // every kind in turn along the bottom, every other one with a salute
        QTest::newRow("five runs") << QString() << QString() << true << QPointF(90, 560) << 5;
    }

    void reachHoldsEverything()
    {
        QFETCH(QString, emoji);
        QFETCH(QString, url);
        QFETCH(bool, salute);
        QFETCH(QPointF, chip);
        QFETCH(int, count);
        QWidget host;
        host.resize(800, 700);
        // Paints one frame at the current time, with the whole canvas open when the clip is null.
        // It can be called twice for the same moment because draw() keeps runs that have not
        // ended.
        const auto render = [&](ReactionEffects &fx, const QRect &clip) {
            QImage image = canvas(host.size());
            QPainter p(&image);
            if (!clip.isNull())
                p.setClipRect(clip);
            fx.draw(p);
            return image;
        };
        // Returns the first painted pixel outside the area, row by row, or (-1, -1), which no
        // pixel can have, when there is none.
        const auto outside = [](const QImage &image, const QRect &area) {
            for (int y = 0; y < image.height(); ++y) {
                const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
                for (int x = 0; x < image.width(); ++x) {
                    if (line[x] && !area.contains(x, y))
                        return QPoint(x, y);
                }
            }
            return QPoint(-1, -1);
        };
        // a seeded source, and one at the top of every range
        for (int seed : {1, 0}) {
            ReactionEffects fx(&host);
            auto gen = std::make_shared<QRandomGenerator>(seed);
            // Seed 1 takes numbers from the generator. Seed 0 leaves it unused and answers 0.999
            // to everything, to push sizes and speeds towards the top of their ranges.
            script(fx, seed ? std::function<double()>([gen] { return gen->generateDouble(); })
                            : std::function<double()>([] { return 0.999; }));
            for (int i = 0; i < count; ++i) {
                // Steps of two through the nine samples: seed 1 takes 1, 3, 5, 7 and 0, seed 0
                // takes 0, 2, 4, 6 and 8, so between them the two passes show every kind.
                const QString e = count > 1 ? samples().at((seed + 2 * i) % samples().size()).second : emoji;
                fx.start(QStringLiteral("k%1").arg(i), e, url, true, salute && i % 2 == 0,
                    chip + QPointF(150 * i, -40 * (i % 2)));
            }
            const qint64 t0 = now;
            bool painted = false;
            QImage before = canvas(host.size());
            // Steps of 16 ms stand for the ticks. The last is at 1888, and even 8 ms later the run
            // is younger than 1900, so no draw drops it midway.
            for (qint64 age = 0; age < 1900; age += 16) {
                now = t0 + age;
                // Asked for at the time of the tick, before the delay below is added, because that
                // is when a host would learn what to repaint.
                const QRect reach = fx.reach();
                const QString at = QStringLiteral("seed %1, age %2").arg(seed).arg(age);
                QVERIFY2(qint64(reach.width()) * reach.height() < 800 * 700 / (count > 1 ? 2 : 3), qPrintable(at));
                // what the frame before left is repainted
                QCOMPARE(outside(before, reach), QPoint(-1, -1));
                // the paint comes up to 8 ms after the tick
                now += (age / 16) % 3 * 4;
                const QImage full = render(fx, QRect());
                const QPoint stray = outside(full, reach);
                QVERIFY2(stray == QPoint(-1, -1),
                    qPrintable(QStringLiteral("%1: (%2, %3)").arg(at).arg(stray.x()).arg(stray.y())));
                // Clipping to the reach must lose nothing, soft edges included: the two images
                // have to be equal pixel for pixel.
                QVERIFY2(render(fx, reach) == full, qPrintable(at));
                // Keeps the test from passing on blank frames, which would satisfy all the checks
                // above.
                painted = painted || full != canvas(host.size());
                before = full;
            }
            QVERIFY(painted);
        }
    }

    // A custom emoji whose picture has not loaded: neither the glyph nor its
    // copies show, and the salute plays as it would alone.
    void unloadedCustomEmojiDrawsOnlyTheSalute()
    {
        QWidget host;
        host.resize(500, 500);
        ReactionEffects custom(&host), saluteOnly(&host);
        // Both animators get a constant, not a seeded sequence: the one with an effect also asks
        // numbers for its particles, and from a sequence its sparks would then get different ones.
        script(custom, [] { return 0.3; });
        script(saluteOnly, [] { return 0.3; });
        custom.start(QStringLiteral("k"), QString(), QStringLiteral("/media/e/missing.png"), true, true,
            QPointF(250, 300));
        saluteOnly.start(QStringLiteral("k"), QString(), QString(), false, true, QPointF(250, 300));
        const qint64 t0 = now;
        // All three ages are below 1100 ms, so the lone salute is still playing and the two can be
        // compared.
        for (int age : {100, 400, 900}) {
            now = t0 + age;
            QImage a = canvas(host.size()), b = canvas(host.size());
            QPainter pa(&a), pb(&b);
            custom.draw(pa);
            saluteOnly.draw(pb);
            pa.end();
            pb.end();
            // Two empty images would be equal as well, so something must have been painted first.
            QVERIFY(a != canvas(host.size()));
            QCOMPARE(a, b);
        }
    }

    // Every kind, a custom emoji and a salute at four ages on both themes,
    // for a person to look at: shots/test_reactionburst/reactions-<mode>.png.
    void contactSheet_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("light") << QStringLiteral("light");
        QTest::newRow("dark") << QStringLiteral("dark");
    }

    void contactSheet()
    {
        QFETCH(QString, mode);
        Theme::get()->setMode(mode);
        const Theme *theme = Theme::get();
        const QSize cell(230, 330);
        // All below 1900 ms. The salute row plays its effect too, so it also lasts to the last
        // column.
        const QList<int> ages{150, 400, 900, 1600};
        struct Row {
            QString emoji, url;
            bool salute;
        };
        QList<Row> rows;
        for (const auto &[kind, emoji] : samples())
            rows << Row{emoji, QString(), false};
        rows << Row{QString(), kCustom, false} << Row{QStringLiteral(u"\U0001F44D"), QString(), true};
        QImage sheet(cell.width() * ages.size(), cell.height() * rows.size(), QImage::Format_RGB32);
        QPainter out(&sheet);
        QWidget host;
        // The animator takes its bounds from the host, so the host must be as large as a cell. The
        // chip at (115, 260) then has its hold point at (115, 164).
        host.resize(cell);
        for (int r = 0; r < rows.size(); ++r) {
            ReactionEffects fx(&host);
            // A fixed seed per row gives the light and the dark sheet the same motion, so they
            // differ in colours alone.
            auto gen = std::make_shared<QRandomGenerator>(r + 1);
            script(fx, [gen] { return gen->generateDouble(); });
            const QPointF chip(cell.width() / 2.0, cell.height() - 70);
            fx.start(QStringLiteral("k"), rows.at(r).emoji, rows.at(r).url, true, rows.at(r).salute, chip);
            const qint64 t0 = now;
            for (int c = 0; c < ages.size(); ++c) {
                now = t0 + ages.at(c);
                QImage frame(cell, QImage::Format_RGB32);
                frame.fill(theme->chatBackground);
                QPainter p(&frame);
                p.setRenderHint(QPainter::Antialiasing);
                p.setPen(theme->muted);
                p.setFont(theme->font(12, 400));
                p.drawText(QRectF(8, 6, cell.width() - 16, 16), Qt::AlignLeft,
                    QStringLiteral("%1 мс%2").arg(ages.at(c)).arg(rows.at(r).salute ? QStringLiteral(", салют") : QString()));
                // the chip, bumped as the host would
                const double scale = fx.chipScale(QStringLiteral("k")).value_or(1);
                // Scaling about the chip's centre needs the origin moved there first. The restore
                // must come before the effects are drawn, since they are placed in the host's
                // coordinates.
                p.save();
                p.translate(chip);
                p.scale(scale, scale);
                p.setPen(Qt::NoPen);
                p.setBrush(theme->selection);
                p.drawRoundedRect(QRectF(-28, -14, 56, 28), 14, 14);
                const QImage face = rows.at(r).url.isEmpty() ? emoji::image(rows.at(r).emoji) : Images::get()->image(rows.at(r).url);
                p.drawImage(QRectF(-20, -9, 18, 18), face);
                p.setPen(theme->text);
                p.drawText(QRectF(2, -14, 22, 28), Qt::AlignCenter, QStringLiteral("3"));
                p.restore();
                fx.draw(p);
                p.end();
                out.drawImage(c * cell.width(), r * cell.height(), frame);
            }
        }
        out.setPen(theme->border);
        for (int c = 1; c < ages.size(); ++c)
            out.drawLine(c * cell.width(), 0, c * cell.width(), sheet.height());
        for (int r = 1; r < rows.size(); ++r)
            out.drawLine(0, r * cell.height(), sheet.width(), r * cell.height());
        // The painter has to let go of the sheet before the image is handed on to be saved.
        out.end();
        QVERIFY(!shot(sheet, QStringLiteral("reactions-") + mode).isEmpty());
    }
};

// The test class is declared in a .cpp file, so the moc output for its Q_OBJECT has to be included
// here, after the class.
TARV_GUI_TEST_MAIN(TestReactionBurst)
#include "test_reactionburst.moc"
