// What the effect animations cost per 60 fps frame.
//
// Send effects: each flight's whole animation stepped at 16 ms, at 1280x800
// and 1920x1080, three ways: the player's draw alone into an image; one tick
// of the layer over a window whose full-window widget paints a few hundred
// text rows (the tick asks to repaint only where bits were and are); and the
// same tick with the whole layer repainted, for comparison. Figures: frames,
// bits drawn per frame (trails counted) and the mean and worst ms per frame.
//
// Reaction bursts: the paint of a busy host per frame over a run's 1900 ms
// with 0, 1 and 5 runs, repainting what the animator asks (the runs'
// rectangle) or the whole host each frame.
//
// The machine may be shared: every figure is the repeat (of three) with the
// lowest mean.
//
//   bench_effects            all figures
//   bench_effects send       the send effects only
//   bench_effects reactions  the reaction bursts only
//   bench_effects kinds      one reaction run's draw by kind
//   bench_effects once       each draw alone once, no figures: for counting
//                            instructions, e.g. valgrind --tool=callgrind
//                            --toggle-collect='ReactionEffects::draw*'
//                            --toggle-collect='sendfx::Player::draw*'
//   bench_effects twice      the same twice: less once, the cost with the
//                            pictures the first pass prepared
//   bench_effects ticks      each flight's layer ticks over the busy window
//                            once, for counting (--toggle-collect='*ticks*')
//   bench_effects frames     the host's paints with 5 runs (the runs'
//                            rectangle) once, for counting
//                            (--toggle-collect='*BurstHost::paintEvent*')
//   bench_effects frames0    the same without runs
//   QT_QPA_PLATFORM=xcb ...  on a real display instead of offscreen

#include "look/Emoji.h"
#include "look/Theme.h"
#include "stickers/ReactionEffects.h"
#include "stickers/SendEffects.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QPainter>
#include <QRandomGenerator>
#include <QStaticText>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

qint64 clockMs = 1'000'000;

struct Figures {
    int frames = 0;
    double bits = 0; // summed over frames
    int mostBits = 0;
    double totalMs = 0;
    double worstMs = 0;

    void add(double ms, int drawn)
    {
        ++frames;
        bits += drawn;
        mostBits = std::max(mostBits, drawn);
        totalMs += ms;
        worstMs = std::max(worstMs, ms);
    }
    double mean() const { return frames ? totalMs / frames : 0; }
};

// The repeat of three with the lowest mean: the others met more of the
// machine's other work.
Figures bestOf(const std::function<Figures()> &measure)
{
    Figures best = measure();
    for (int i = 0; i < 2; ++i) {
        const Figures f = measure();
        if (f.mean() < best.mean())
            best = f;
    }
    return best;
}

// A widget as busy as a chat: a few hundred rows of text in four columns,
// laid out once as the message view lays out its messages, each drawn when
// it meets the region being repainted.
class Rows : public QWidget {
public:
    static constexpr int kRowHeight = 18;
    static constexpr int kColumns = 4;
    int paints = 0;

protected:
    void resizeEvent(QResizeEvent *) override
    {
        texts.clear();
        const int n = (height() / kRowHeight + 1) * kColumns;
        for (int i = 0; i < n; ++i) {
            QStaticText t(QStringLiteral("Строка %1: завтра у памятника в десять").arg(i));
            t.setTextFormat(Qt::PlainText);
            t.prepare(QTransform(), Theme::get()->font(13, 400));
            texts << t;
        }
    }

    void paintEvent(QPaintEvent *e) override
    {
        ++paints;
        QPainter p(this);
        p.fillRect(e->rect(), QColor(0xF2, 0xF3, 0xF5));
        p.setFont(Theme::get()->font(13, 400));
        const int columnWidth = width() / kColumns;
        const int first = std::max(0, e->rect().top() / kRowHeight);
        const int last = std::min(e->rect().bottom() / kRowHeight, int(texts.size()) / kColumns - 1);
        for (int i = first; i <= last; ++i) {
            for (int c = 0; c < kColumns; ++c) {
                const QRect row(c * columnWidth + 8, i * kRowHeight, columnWidth - 16, kRowHeight);
                if (!e->region().intersects(row))
                    continue;
                p.setPen(i % 3 ? Qt::black : QColor(0x58, 0x65, 0xF2));
                p.drawStaticText(row.topLeft(), texts.at(i * kColumns + c));
            }
        }
    }

private:
    QList<QStaticText> texts;
};

const char *flightName(sendfx::Flight f)
{
    static const char *names[] = {"Float", "Burst", "Rain", "Flame", "Snow"};
    return names[f];
}

// The first catalogue row of each flight.
QString keyOf(sendfx::Flight f)
{
    for (const sendfx::Effect &e : sendfx::all()) {
        if (e.flight == f)
            return e.key;
    }
    return {};
}

void seed()
{
    auto gen = std::make_shared<QRandomGenerator>(2024);
    sendfx::setChance([gen] { return gen->generateDouble(); });
}

// The bits the frame at `ms` draws, trail copies counted (the central image not).
int bitsAt(const sendfx::Player &p, qint64 ms)
{
    int n = int(p.cover(ms).size());
    const double el = double(ms - p.startMs) / 1000;
    return (!p.glyph.isNull() && el > 0 && el < 1.1) ? n - 1 : n;
}

Figures drawAlone(sendfx::Flight f, QSize size)
{
    seed();
    const sendfx::Effect *e = sendfx::of(keyOf(f));
    QList<QImage> particles, accents;
    for (const QString &s : e->particles)
        particles << sendfx::glyph(s);
    for (const QString &s : e->accents)
        accents << sendfx::glyph(s);
    sendfx::Player p;
    p.start(particles, accents, f, sendfx::glyph(e->key), QPointF(size.width() / 2.0, size.height() * 0.8), size);
    QImage canvas(size, QImage::Format_ARGB32_Premultiplied);
    Figures fig;
    for (qint64 ms = p.startMs; !p.bits.isEmpty(); ms += 16) {
        canvas.fill(Qt::transparent);
        const int drawn = bitsAt(p, ms);
        QPainter painter(&canvas);
        QElapsedTimer t;
        t.start();
        p.draw(painter, ms);
        fig.add(t.nsecsElapsed() / 1e6, drawn);
    }
    return fig;
}

// A shown window filled by the busy rows.
struct BusyWindow {
    QWidget window;
    Rows *rows = new Rows;

    explicit BusyWindow(QSize size)
    {
        window.resize(size);
        rows->setParent(&window);
        rows->setGeometry(0, 0, size.width(), size.height());
        window.show();
        QApplication::processEvents();
    }
};

// One tick of the layer and the repaint it causes, over the busy window.
Figures ticks(sendfx::Flight f, QSize size, bool wholeLayer, int *paintsPerFrame)
{
    seed();
    BusyWindow busy(size);
    QWidget &window = busy.window;
    Rows *rows = busy.rows;
    sendfx::play(&window, keyOf(f), window.mapToGlobal(QPoint(size.width() / 2, size.height() * 0.8)));
    QWidget *layer = sendfx::layerOver(&window);
    const sendfx::Player *p = sendfx::playerOver(&window);
    QApplication::processEvents(); // the layer's first showing repaints everything once
    const int before = rows->paints;
    Figures fig;
    for (clockMs = p->startMs + 16; layer->isVisible(); clockMs += 16) {
        const int drawn = bitsAt(*p, clockMs);
        QElapsedTimer t;
        t.start();
        sendfx::tickNow(&window);
        if (wholeLayer && layer->isVisible())
            layer->update();
        QApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        QApplication::processEvents();
        fig.add(t.nsecsElapsed() / 1e6, drawn);
    }
    *paintsPerFrame = fig.frames ? (rows->paints - before + fig.frames / 2) / fig.frames : 0;
    return fig;
}

// Qt's own cost of one repaint cycle of the busy window: a one-pixel update.
Figures idleRepaints(QSize size)
{
    BusyWindow busy(size);
    QWidget &window = busy.window;
    Figures fig;
    for (int i = 0; i < 200; ++i) {
        QElapsedTimer t;
        t.start();
        window.update(QRect(i % size.width(), 0, 1, 1));
        QApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        QApplication::processEvents();
        fig.add(t.nsecsElapsed() / 1e6, 0);
    }
    return fig;
}

void sendEffects()
{
    std::printf("\nSend effects: ms per 60 fps frame (budget 16.7 ms; goal: worst <= 4.17 ms,\n"
                "tick over the busy window <= 1.5x draw alone)\n");
    std::printf("%-10s %-6s %7s %9s | %-13s | %-13s | %-13s | %s\n", "size", "flight", "frames", "bits/fr",
        "draw mean/max", "tick mean/max", "whole mean/max", "tick/draw");
    for (const QSize size : {QSize(1280, 800), QSize(1920, 1080)}) {
        const Figures idle = bestOf([&] { return idleRepaints(size); });
        std::printf("%4dx%-5d one-pixel repaint of the window, for scale: %5.2f / %5.2f\n", size.width(),
            size.height(), idle.mean(), idle.worstMs);
        for (int f = sendfx::Float; f <= sendfx::Snow; ++f) {
            const auto flight = sendfx::Flight(f);
            const Figures draw = bestOf([&] { return drawAlone(flight, size); });
            int paints = 0, wholePaints = 0;
            const Figures tick = bestOf([&] { return ticks(flight, size, false, &paints); });
            const Figures whole = bestOf([&] { return ticks(flight, size, true, &wholePaints); });
            std::printf("%4dx%-5d %-6s %7d %4.0f/%-4d | %5.2f / %5.2f | %5.2f / %5.2f | %5.2f / %5.2f | %.2f\n",
                size.width(), size.height(), flightName(flight), draw.frames, draw.bits / std::max(1, draw.frames),
                draw.mostBits, draw.mean(), draw.worstMs, tick.mean(), tick.worstMs, whole.mean(), whole.worstMs,
                tick.mean() / std::max(1e-9, draw.mean()));
            if (paints != 1 || wholePaints != 1)
                std::printf("    (the rows were painted %d and %d times a frame)\n", paints, wholePaints);
        }
    }
}


// --- reaction bursts ---

// The busy rows as the host of a reaction animator, which it paints last;
// each paint is timed.
class BurstHost : public Rows {
public:
    ReactionEffects *effects = nullptr;
    Figures *figures = nullptr;

protected:
    void paintEvent(QPaintEvent *e) override
    {
        QElapsedTimer t;
        t.start();
        Rows::paintEvent(e);
        if (effects) {
            QPainter p(this);
            effects->draw(p);
        }
        if (figures)
            figures->add(t.nsecsElapsed() / 1e6, 0);
    }
};

// `count` runs of mixed kinds along the bottom, every other one with a
// salute, on the clock `ms` and a seeded source.
void startRuns(ReactionEffects &fx, int count, QSize size, const qint64 &ms)
{
    fx.setClock([&ms] { return ms; });
    auto gen = std::make_shared<QRandomGenerator>(5);
    fx.setChance([gen] { return gen->generateDouble(); });
    const QStringList emoji{QStringLiteral(u"\u2764\uFE0F"), QStringLiteral(u"\U0001F389"),
        QStringLiteral(u"\U0001F602"), QStringLiteral(u"\U0001F62E"), QStringLiteral(u"\U0001F44F")};
    for (const QString &e : emoji)
        emoji::image(e); // decoded once, as the chips showing them already did
    for (int i = 0; i < count; ++i) {
        fx.start(QStringLiteral("run %1").arg(i), emoji.at(i % emoji.size()), QString(), true, i % 2 == 0,
            QPointF(160 + 220 * i, size.height() - 140 - 60 * (i % 2)));
    }
}

// The host's paint per frame over a run's 1900 ms with `count` runs of mixed
// kinds (every other one with a salute), repainted as the animator's own
// timer asks, or the whole host each frame.
Figures reactionFrames(int count, bool wholeHost)
{
    const QSize size(1280, 800);
    BurstHost host;
    host.resize(size);
    ReactionEffects fx(&host);
    qint64 ms = 0;
    host.effects = &fx;
    host.show();
    QApplication::processEvents();
    Figures fig;
    host.figures = &fig;
    startRuns(fx, count, size, ms);
    for (ms = 0; ms < 1900; ms += 16) {
        const int before = fig.frames;
        if (wholeHost || count == 0)
            host.update();
        QElapsedTimer wait;
        wait.start();
        while (fig.frames == before && wait.elapsed() < 1000)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return fig;
}

// The animator's draw alone into an image of `size`, per 16 ms frame until
// `untilMs` on the clock `ms` it reads.
Figures drawsAlone(ReactionEffects &fx, qint64 &ms, QSize size, qint64 untilMs)
{
    QImage canvas(size, QImage::Format_ARGB32_Premultiplied);
    Figures fig;
    for (ms = 0; ms < untilMs; ms += 16) {
        canvas.fill(Qt::transparent);
        QPainter p(&canvas);
        QElapsedTimer t;
        t.start();
        fx.draw(p);
        fig.add(t.nsecsElapsed() / 1e6, 0);
    }
    return fig;
}

// The animator's draw alone into an image, per frame, with the same runs.
Figures reactionDraws(int count)
{
    const QSize size(1280, 800);
    QWidget host;
    host.resize(size);
    ReactionEffects fx(&host);
    qint64 ms = 0;
    startRuns(fx, count, size, ms);
    return drawsAlone(fx, ms, size, 1900);
}

// The draw alone of one run of each kind over its 1900 ms, to see where
// the time of the mixed runs goes.
void reactionKinds()
{
    const QSize size(1280, 800);
    const QList<std::pair<const char *, QString>> kinds{{"hearts", QStringLiteral(u"\u2764\uFE0F")},
        {"approval", QStringLiteral(u"\U0001F44D")}, {"laughter", QStringLiteral(u"\U0001F602")},
        {"surprise", QStringLiteral(u"\U0001F62E")}, {"sadness", QStringLiteral(u"\U0001F622")},
        {"anger", QStringLiteral(u"\U0001F621")}, {"celebration", QStringLiteral(u"\U0001F389")},
        {"applause", QStringLiteral(u"\U0001F44F")}, {"other", QStringLiteral(u"\U0001F680")}};
    std::printf("\nReaction bursts: one run's draw alone per frame, by kind (mean ms)\n");
    std::printf("%-12s | %8s | %8s | %8s\n", "kind", "effect", "+salute", "salute");
    for (const auto &[name, emoji] : kinds) {
        emoji::image(emoji); // decoded once, as the chip showing it already did
        double figures[3] = {};
        for (int how = 0; how < 3; ++how) {
            const Figures f = bestOf([&] {
                QWidget host;
                host.resize(size);
                ReactionEffects fx(&host);
                qint64 ms = 0;
                fx.setClock([&ms] { return ms; });
                auto gen = std::make_shared<QRandomGenerator>(5);
                fx.setChance([gen] { return gen->generateDouble(); });
                fx.start(QStringLiteral("k"), emoji, QString(), how < 2, how > 0, QPointF(640, 600));
                return drawsAlone(fx, ms, size, how == 2 ? 1100 : 1900);
            });
            figures[how] = f.mean();
        }
        std::printf("%-12s | %8.3f | %8.3f | %8.3f\n", name, figures[0], figures[1], figures[2]);
    }
}

void reactionBursts()
{
    std::printf("\nReaction bursts: the host's paint per frame at 1280x800 over 1900 ms\n"
                "(goal: 5 runs repainting their rectangle <= 1.2x the host's paint without runs)\n");
    std::printf("%-6s | %-19s | %-19s | %-19s\n", "runs", "rectangle mean/max", "whole host mean/max",
        "draw alone mean/max");
    const Figures none = bestOf([] { return reactionFrames(0, true); });
    std::printf("%-6d | %-19s | %5.2f / %5.2f       |\n", 0, "-", none.mean(), none.worstMs);
    for (int count : {1, 5}) {
        const Figures rect = bestOf([&] { return reactionFrames(count, false); });
        const Figures whole = bestOf([&] { return reactionFrames(count, true); });
        const Figures draw = bestOf([&] { return reactionDraws(count); });
        std::printf("%-6d | %5.2f / %5.2f       | %5.2f / %5.2f       | %5.2f / %5.2f       (rectangle / no runs: %.2f)\n",
            count, rect.mean(), rect.worstMs, whole.mean(), whole.worstMs, draw.mean(), draw.worstMs,
            rect.mean() / std::max(1e-9, none.mean()));
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Theme::get();
    sendfx::setClock([] { return clockMs; });
    std::printf("bench_effects (this machine, %s)\n", qPrintable(QApplication::platformName()));
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (only.isEmpty() || only == u"send")
        sendEffects();
    if (only.isEmpty() || only == u"reactions")
        reactionBursts();
    if (only == u"kinds")
        reactionKinds();
    if (only == u"ticks") {
        for (int f = sendfx::Float; f <= sendfx::Snow; ++f) {
            int paints = 0;
            ticks(sendfx::Flight(f), QSize(1280, 800), false, &paints);
        }
    }
    if (only == u"frames")
        reactionFrames(5, false);
    if (only == u"frames0")
        reactionFrames(0, true);
    for (int pass = 0; pass < (only == u"once" ? 1 : only == u"twice" ? 2 : 0); ++pass) {
        reactionDraws(5);
        for (int f = sendfx::Float; f <= sendfx::Snow; ++f)
            drawAlone(sendfx::Flight(f), QSize(1280, 800));
    }
    return 0;
}
