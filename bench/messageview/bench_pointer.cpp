/*
 * Times synthetic mouse moves over a message view, first as whole events and then split into row
 * lookup, hit test and cursor lookup, and finally counts the repaints that moves over plain text
 * cause. The row pointers and tops stored by the lookup pass feed the two passes after it, so the
 * event loop must not run between them.
 */
#include "bench_pointer.h"

#include "chat/MessageView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QRandomGenerator>

#include <cstdio>

namespace {

void moveTo(MessageView &view, const QPointF &p)
{
    // sendEvent runs the handler before it returns, so its cost falls inside the caller's timed
    // loop.
    QMouseEvent e(QEvent::MouseMove, p, view.viewport()->mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &e);
}

// A point inside the text of the first row with text met from the top.
bool plainTextPoint(MessageView &view, QPointF *out)
{
    for (double y = 0; y < view.viewport()->height(); y += 2) {
        double top = 0;
        const MessageView::Item *row = view.itemAt(QPointF(400, y), &top);
        if (!row || !row->layout || row->bigEmoji || row->message < 0 || !row->hits.isEmpty())
            continue;
        const QPointF p(row->bubble.x() + row->textPos.x() + 4, top + row->textPos.y() + 6);
        if (view.cursorAt(*row, top, p, false) >= 0) {
            *out = p;
            return true;
        }
    }
    return false;
}

} // namespace

void pointerFigures(MessageView &view)
{
    // The fixed seed gives the same points on each run at the same viewport height.
    QRandomGenerator rng(11);
    QList<QPointF> points;
    for (int k = 0; k < 1000; ++k)
        points.append(QPointF(rng.bounded(800), rng.bounded(view.viewport()->height())));
    for (int k = 0; k < 1000; ++k) // warm up
        moveTo(view, points.at(k));
    // Deliver what the warm-up posted before the clock starts.
    QApplication::processEvents();

    const int moves = 20000;
    QElapsedTimer t;
    t.start();
    for (int k = 0; k < moves; ++k)
        moveTo(view, points.at(k % 1000));
    const double moveNs = t.nsecsElapsed() / double(moves);

    // Its parts, each over the same points.
    quintptr sink = 0;
    QList<double> tops(1000);
    QList<const MessageView::Item *> rows(1000);
    t.restart();
    for (int k = 0; k < moves; ++k)
        rows[k % 1000] = view.itemAt(points.at(k % 1000), &tops[k % 1000]);
    const double rowNs = t.nsecsElapsed() / double(moves);
    t.restart();
    for (int k = 0; k < moves; ++k) {
        // Points without a row still count in the divisor, so the figure is a mean per move.
        if (const MessageView::Item *row = rows.at(k % 1000)) {
            for (const MessageView::Hit &h : row->hits)
                sink += h.rect.translated(0, tops.at(k % 1000)).contains(points.at(k % 1000)) ? 1 : 0;
        }
    }
    const double hitNs = t.nsecsElapsed() / double(moves);
    t.restart();
    for (int k = 0; k < moves; ++k) {
        if (const MessageView::Item *row = rows.at(k % 1000))
            sink += quintptr(view.cursorAt(*row, tops.at(k % 1000), points.at(k % 1000), false) + 1);
    }
    const double cursorNs = t.nsecsElapsed() / double(moves);
    // Reading sink here keeps the compiler from dropping the loops that feed it.
    std::printf("      one mouse move: %6.1f ns (row lookup %5.1f ns, hit test %5.1f ns, cursorAt %5.1f ns)%s\n", moveNs,
        rowNs, hitNs, cursorNs, sink == 1 ? " " : "");

    QPointF text;
    if (!plainTextPoint(view, &text)) {
        std::printf("      100 moves over plain text: no plain text on screen\n");
        return;
    }
    // Flush pending paints first, or they would be counted below.
    QApplication::processEvents();
    const int paints = view.paints;
    // Sweeps 0 to 39 pixels rightwards and starts over: k = 45 gives 5.
    for (int k = 0; k < 100; ++k)
        moveTo(view, text + QPointF(k % 40, 0));
    // Qt merges pending update requests, so many of them can show up as a single repaint.
    QApplication::processEvents();
    std::printf("      100 moves over plain text: %d repaint(s) (goal 0)\n", view.paints - paints);
}
