#pragma once
// Reaction bursts drawn into a host widget with the host's own painter: the
// reaction's emoji rises out of its chip, hovers above it with a motion that
// suits it and sinks back while particles of its kind play around it; a paid
// reaction adds a salute, a white shock ring and thirty sparks out of the
// chip. The host starts runs, moves them with their chips, scales each chip
// by chipScale and calls draw at the end of its paint event. GUI thread only.

#include <QElapsedTimer>
#include <QList>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QRgb>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

class QPainter;
class QWidget;

class ReactionEffects {
public:
    enum Kind { Hearts, Approval, Laughter, Surprise, Sadness, Anger, Celebration, Applause, Other };

    struct Particle {
        double angle = 0; // radians
        double speed = 0; // distance factor
        double size = 0;  // size factor; a spark's radius in px
        double phase = 0; // start delay factor
        QRgb color = 0;   // without alpha
        double spin = 0;  // rotation factor
    };

    struct Run {
        QString key;      // the caller's; several runs may share one
        QString emoji;    // empty for a custom emoji
        QString imageUrl; // a custom emoji's picture
        Kind kind = Other;
        bool effect = false; // the glyph's flight and the particles, 1900 ms
        bool salute = false; // the ring and sparks; alone 1100 ms
        qint64 startedMs = 0;
        QList<Particle> particles;
        QList<Particle> sparks; // 30 with a salute
        QPointF center;         // the chip's centre in host coordinates
        QRectF chip;            // the chip the host scales, host coordinates; empty if unknown
    };

    explicit ReactionEffects(QWidget *host);

    // Adds a run (nothing when both flags are false); a run with the same key
    // is neither replaced nor merged.
    void start(const QString &key, const QString &emoji, const QString &imageUrl, bool effect, bool salute,
        const QPointF &center);
    // A run past its lifetime counts until the next draw removes it.
    bool running(const QString &key) const;
    void move(const QString &key, const QPointF &center);
    // Moves the key's runs with their chip and makes what a tick repaints
    // hold the chip at its scale, for a host that scales it by chipScale.
    void move(const QString &key, const QRectF &chip);
    // The scale of the key's chip, from its first run; none without a run.
    std::optional<double> chipScale(const QString &key) const;
    // Removes finished runs and paints the others; the host's painter, in
    // host coordinates, at the end of its paint event.
    void draw(QPainter &painter);

    static Kind kindOf(const QString &emoji);
    // Where the glyph hovers over a chip at `center` in a host `width` wide.
    static QPointF holdPoint(const QPointF &center, int width);

    // What the next tick repaints: where the frames painted since the last
    // tick were, and where the frame of now and of the next few ms paints.
    QRect reach() const;

    // Where the animator reads its milliseconds and its uniform [0, 1)
    // numbers; tests script them. Empty restores the default (its own
    // elapsed timer, QRandomGenerator::global()).
    void setClock(std::function<qint64()> ms);
    void setChance(std::function<double()> uniform);

    QWidget *host;
    QList<Run> runs;
    QElapsedTimer clock;
    QTimer timer;

private:
    // Where a frame goes: through the painter, and into the bounds of what
    // it paints. Without a painter the frame is only measured, through the
    // same steps, so what a tick repaints is what the draw paints.
    struct Ink {
        QPainter *painter = nullptr;
        QRectF marks; // host coordinates
        // Marks the square of `reach` about `centre`, grown for antialiasing
        // and for copies rounded to whole pixels; true when it is to be
        // painted too.
        bool mark(const QPointF &centre, double reach);
        bool mark(const QRectF &area);
    };

    qint64 now() const;
    double chance() const;
    void tick();
    // The runs as they are at `ms` (finished ones skipped).
    void frame(Ink &ink, qint64 ms) const;

    void drawEffect(Ink &ink, const Run &run, double x) const;
    void drawParticles(Ink &ink, const Run &run, double t, const QPointF &hold) const;
    void drawSalute(Ink &ink, const Run &run, double x) const;
    // The run's picture (or its emoji as text) as a square of `side`
    // centred at `centre`, turned by `degrees`.
    void drawGlyph(Ink &ink, const Run &run, const QPointF &centre, double side, double opacity, double tint,
        double degrees) const;

    std::function<qint64()> clockFn;
    std::function<double()> chanceFn;
    QRect painted;   // what the draws since the last tick painted
    QRect lastReach; // what the last tick asked to repaint
};
