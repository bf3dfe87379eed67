// The transparent layer that plays effects over a top-level window.
#include "stickers/SendEffects.h"

#include "look/Prefs.h"

#include <QEvent>
#include <QHash>
#include <QPainter>
#include <QPointer>
#include <QRegion>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace sendfx {

namespace {

// Lets every mouse event through to the window, which it covers.
class Layer : public QWidget {
public:
    explicit Layer(QWidget *window)
        : QWidget(window)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        timer->setInterval(16);
        QObject::connect(timer, &QTimer::timeout, this, [this] { tick(); });
        window->installEventFilter(this);
    }
    ~Layer() override = default;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parentWidget() && event->type() == QEvent::Resize)
            setGeometry(0, 0, parentWidget()->width(), parentWidget()->height());
        return false;
    }

    // Shows the player's new animation (or the old one when start declined).
    void launch()
    {
        const bool wasShown = isVisible();
        frameMs = nowMs();
        const QList<QRect> now = player.squares(frameMs);
        // the old bits and the new ones; showing repaints everything anyway
        if (wasShown)
            update(united(shown + now));
        shown = now;
        QWidget *window = parentWidget();
        setGeometry(0, 0, window->width(), window->height());
        raise();
        show();
        timer->start();
    }

    // The layer is translucent: whatever it asks to repaint is repainted in
    // every widget beneath it too, so it asks only for where bits were and
    // are now, never for the whole window. A bit moves a few pixels a frame:
    // one rectangle around its last and its new square, rather than two
    // that overlap, keeps the region (and the clip of everything repainted
    // under it) to half the rectangles.
    void tick()
    {
        frameMs = nowMs();
        if (player.over(frameMs)) {
            // Retired here too, so a window that is not painted (minimised,
            // or bits off-screen) does not keep the timer running.
            player.bits.clear();
            player.glyph = QImage();
        }
        const QList<QRect> now = player.squares(frameMs);
        QList<QRect> dirty;
        dirty.reserve(std::max(shown.size(), now.size()));
        for (qsizetype i = 0; i < std::max(shown.size(), now.size()); ++i) {
            const QRect before = shown.value(i), after = now.value(i);
            // apart only after a stalled frame: two squares, not all between
            if (before.isNull() || after.isNull() || before.adjusted(-8, -8, 8, 8).intersects(after))
                dirty << (before | after);
            else
                dirty << before << after;
        }
        update(united(dirty));
        shown = now;
        if (player.bits.isEmpty()) {
            timer->stop();
            hide();
        }
    }

    Player player;
    QTimer *timer = new QTimer(this);

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        player.draw(painter, frameMs);
    }

private:
    // The union of the rectangles that are not null.
    static QRegion united(QList<QRect> rects)
    {
        rects.removeIf([](const QRect &r) { return r.isNull(); });
        return rects.isEmpty() ? QRegion() : united(rects, 0, rects.size());
    }

    // The union of rects[from, to), halves first: adding a frame's hundred
    // squares one by one rebuilds an ever larger region each time.
    static QRegion united(const QList<QRect> &rects, qsizetype from, qsizetype to)
    {
        if (to - from == 1)
            return QRegion(rects.at(from));
        const qsizetype middle = from + (to - from) / 2;
        return united(rects, from, middle) | united(rects, middle, to);
    }

    qint64 frameMs = 0;  // the clock reading of the frame on show
    QList<QRect> shown;  // where that frame's bits are, one entry per bit
};

QHash<QWidget *, QPointer<Layer>> &layers()
{
    static QHash<QWidget *, QPointer<Layer>> map;
    return map;
}

Layer *layerFor(QWidget *widget)
{
    QWidget *window = widget ? widget->window() : nullptr;
    if (!window)
        return nullptr;
    QPointer<Layer> &layer = layers()[window];
    if (!layer)
        layer = new Layer(window);
    return layer;
}

bool animationsOn() { return prefs::flag("animations", true); }

QList<QImage> glyphs(const QStringList &sequences)
{
    QList<QImage> images;
    images.reserve(sequences.size());
    for (const QString &s : sequences)
        images << glyph(s);
    return images;
}

void startOn(Layer *layer, const QList<QImage> &particles, const QList<QImage> &accents, Flight flight,
    const QImage &central, const QPoint &global)
{
    QWidget *window = layer->parentWidget();
    layer->player.start(particles, accents, flight, central, window->mapFromGlobal(global), window->size());
    layer->launch();
}

} // namespace

void play(QWidget *widget, const QString &key, const QPoint &global)
{
    const Effect *effect = of(key);
    if (!effect || !animationsOn())
        return;
    Layer *layer = layerFor(widget);
    if (!layer)
        return;
    startOn(layer, glyphs(effect->particles), glyphs(effect->accents), effect->flight, glyph(effect->key), global);
}

void scatter(QWidget *widget, const QString &reaction, const QImage &image, const QPoint &global)
{
    if (!animationsOn())
        return;
    Layer *layer = layerFor(widget);
    if (!layer)
        return;
    const Effect effect = forReaction(reaction);
    const QList<QImage> particles = image.isNull() ? glyphs(effect.particles) : QList<QImage>{image};
    startOn(layer, particles, glyphs(effect.accents), effect.flight, QImage(), global);
}

QWidget *layerOver(QWidget *widget)
{
    QWidget *window = widget ? widget->window() : nullptr;
    return window ? layers().value(window).data() : nullptr;
}

const Player *playerOver(QWidget *widget)
{
    QWidget *window = widget ? widget->window() : nullptr;
    const Layer *layer = window ? layers().value(window).data() : nullptr;
    return layer ? &layer->player : nullptr;
}

void tickNow(QWidget *widget)
{
    QWidget *window = widget ? widget->window() : nullptr;
    if (Layer *layer = window ? layers().value(window).data() : nullptr)
        layer->tick();
}

} // namespace sendfx
