// The drawing helpers that views repaint parts of themselves with: a widget
// that paints each rectangle of a region on its own (banded tints, kept
// pictures, pictures put down pixel for pixel) shows in its window what a
// whole repaint shows, at any screen scale and wherever it lies in its
// window; bands meet exactly; and what is drawn in bands stays on the
// calling thread.

#include "look/Paint.h"

#include <QBackingStore>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSemaphore>
#include <QThreadPool>
#include <QWidget>
#include <QtTest>

#include <thread>

#include "support/OnScreen.h"

namespace {

// Cells of 3 px, each unlike its neighbours (a copy one pixel off shows),
// under see-through tints, kept discs and a picture put down pixel for
// pixel, on an opaque background.
class Pattern : public QWidget {
public:
    using QWidget::QWidget;
    int paints = 0;
    int pieces = 0; // of the last paint's region

protected:
    void paintEvent(QPaintEvent *event) override
    {
        ++paints;
        pieces = int(event->region().rectCount());
        QPainter p(this);
        for (const QRect &part : event->region()) {
            p.setClipRect(part);
            // Not softened: a soft edge between two device pixels would
            // blend a row over what the last paint left.
            p.setRenderHint(QPainter::Antialiasing, false);
            p.fillRect(part, QColor(0xF4, 0xF4, 0xF5));
            p.setRenderHint(QPainter::Antialiasing);
            for (int y = 0; y < height(); y += 3)
                for (int x = 0; x < width(); x += 3)
                    p.fillRect(x, y, 3, 3, QColor::fromHsv((x * 7 + y * 3) % 360, 200, 100 + (x + 2 * y) % 120, 160));
            paint::fillInBands(p, QRectF(6.5, 10.25, 150, 90.5), QColor(0, 0, 0, 40));
            for (int i = 0; i < 6; ++i) {
                const QRectF area(10.5 + 30 * i, 60.25, 22, 22);
                paint::drawKept(p, area, "pattern disc", [&area](QPainter &q) {
                    q.setRenderHint(QPainter::Antialiasing);
                    q.setPen(QPen(Qt::darkBlue, 1.5));
                    q.setBrush(QColor(250, 200, 40, 200));
                    q.drawEllipse(area.adjusted(1, 1, -1, -1));
                });
            }
        }
    }
};

// A photo-like picture: every pixel differs from its neighbours.
QImage photo(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = qRgb((x * 5 + y) % 256, (y * 3 + x / 2) % 256, (x ^ y) % 256);
    }
    return image;
}

// The largest difference of any channel of any pixel.
int largestDifference(const QImage &a, const QImage &b)
{
    int most = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto *p = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *q = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            most = std::max({most, std::abs(qRed(p[x]) - qRed(q[x])), std::abs(qGreen(p[x]) - qGreen(q[x])),
                std::abs(qBlue(p[x]) - qBlue(q[x]))});
    }
    return most;
}

// Draws a large picture into a smaller rectangle of a view's picture, clipped
// by a rounded cell as a message's photo is, one way or the other.
QImage drawnSmall(bool inBands, double dpr, const QPointF &shift)
{
    static const QImage picture = photo(1600, 1200);
    QImage view(int(420 * dpr), int(360 * dpr), QImage::Format_ARGB32_Premultiplied);
    view.setDevicePixelRatio(dpr);
    view.fill(QColor(0x20, 0x30, 0x40));
    QPainter p(&view);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.translate(shift);
    const QRectF cell(10.5, 7.25, 320, 240);
    QPainterPath round;
    round.addRoundedRect(cell, 12, 12);
    p.setClipPath(round);
    if (inBands)
        paint::drawScaledInBands(p, cell, picture);
    else
        p.drawImage(cell, picture);
    return view;
}

// Whether draw() ran to its end without waiting for Qt's pool, which one
// task holds meanwhile: a draw that handed rows to the pool would wait for
// it until a guard lets it go, 20 s later.
bool stayedOnThisThread(const std::function<void()> &draw)
{
    QThreadPool *pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    pool->setMaxThreadCount(1);
    QSemaphore started, gate, drawn;
    pool->start([&] {
        started.release();
        gate.acquire();
    });
    started.acquire();
    bool waited = false;
    std::thread guard([&] {
        waited = !drawn.tryAcquire(1, 20000);
        gate.release();
    });
    draw();
    drawn.release();
    guard.join();
    pool->waitForDone();
    pool->setMaxThreadCount(threads);
    return !waited;
}

} // namespace

class TestPaintRegion : public QObject {
    Q_OBJECT
private slots:
    // Small squares over the whole pattern, and others of other bounds,
    // each region painted alone: the window then holds what a whole repaint
    // leaves, to the level, with the pattern on whole device pixels or
    // between two (a child at 13,7 lies between two at 1.5).
    void partsEqualWholePaint_data()
    {
        QTest::addColumn<QPoint>("at");
        QTest::newRow("at 0,0") << QPoint(0, 0);
        QTest::newRow("at 13,7") << QPoint(13, 7);
    }

    void partsEqualWholePaint()
    {
        QFETCH(QPoint, at);
        QWidget window;
        window.resize(260, 180);
        window.setAutoFillBackground(true);
        window.setPalette(QColor(0x30, 0x80, 0x30));
        Pattern pattern(&window);
        pattern.setGeometry(QRect(at, QSize(200, 120)));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCoreApplication::processEvents();

        QRegion squares;
        for (int y = 2; y < 120; y += 11)
            for (int x = 1; x < 200; x += 13)
                squares += QRect(x, y, 5, 4);
        QRegion others;
        for (int y = 2; y < 120; y += 11)
            for (int x = 7; x < 100; x += 13)
                others += QRect(x, y, 4, 5);
        // Each painted alone: a late paint of the whole widget may take one
        // in, and it is asked again then.
        const QList<QRegion> paints{squares, others, squares};
        int manyPieces = 0;
        for (int round = 0; round < 12 && manyPieces < paints.size(); ++round) {
            pattern.paints = 0;
            pattern.update(paints.at(manyPieces));
            QTRY_VERIFY(pattern.paints > 0);
            if (pattern.pieces > 8)
                ++manyPieces;
        }
        QCOMPARE(manyPieces, paints.size());
        const QImage shown = onScreen(window, &window);
        const QImage whole = wholeOnScreen(window, &window);
        QVERIFY(!shown.isNull());
        QCOMPARE(shown.size(), whole.size());
        QCOMPARE(largestDifference(shown, whole), 0);
    }

    // A band's fill ends where the next one begins, on a whole device row,
    // at any scale: a tint drawn in bands equals one fill.
    void bandsMeetExactly_data()
    {
        QTest::addColumn<double>("dpr");
        for (const double dpr : {1.0, 1.25, 1.5, 1.75, 2.0})
            QTest::addRow("%.2fx", dpr) << dpr;
    }

    void bandsMeetExactly()
    {
        QFETCH(double, dpr);
        const auto tinted = [dpr](bool inBands) {
            QImage view(int(200 * dpr), int(300 * dpr), QImage::Format_RGB32);
            view.setDevicePixelRatio(dpr);
            view.fill(QColor(0x20, 0x30, 0x40));
            QPainter p(&view);
            p.setRenderHint(QPainter::Antialiasing);
            p.translate(0.5, 3.25);
            const QRectF rect(6, 5, 180, 250);
            if (inBands) {
                paint::fillInBands(p, rect, QColor(255, 255, 255, 60));
            } else {
                p.setRenderHint(QPainter::Antialiasing, false);
                p.fillRect(rect, QColor(255, 255, 255, 60));
            }
            return view;
        };
        QCOMPARE(largestDifference(tinted(true), tinted(false)), 0);
    }

    void scaledInBandsEqualsOneDraw_data()
    {
        QTest::addColumn<double>("dpr");
        QTest::addColumn<QPointF>("shift");
        QTest::newRow("1x") << 1.0 << QPointF(0, 0);
        QTest::newRow("1x, moved by fractions") << 1.0 << QPointF(3.5, 17.3);
        QTest::newRow("2x, moved by fractions") << 2.0 << QPointF(1.25, 9.75);
        QTest::newRow("1.5x") << 1.5 << QPointF(0, 5);
        QTest::newRow("1.25x, moved by fractions") << 1.25 << QPointF(0.5, 7.25);
        QTest::newRow("1.75x") << 1.75 << QPointF(0, 3);
    }

    void scaledInBandsEqualsOneDraw()
    {
        QFETCH(double, dpr);
        QFETCH(QPointF, shift);
        QCOMPARE(largestDifference(drawnSmall(true, dpr, shift), drawnSmall(false, dpr, shift)), 0);
    }

    // What is drawn in bands, a photo scaled down or a tall see-through
    // tint on a 2x screen, is drawn on the calling thread, whatever Qt's
    // pool is busy with.
    void bandsStayOnThisThread()
    {
        QImage view;
        QVERIFY2(
            stayedOnThisThread([&] { view = drawnSmall(true, 1.0, QPointF(0, 0)); }), "the photo waited for the pool");
        QVERIFY(view.pixel(170, 127) != qRgb(0x20, 0x30, 0x40));
        QImage tall(400, 900, QImage::Format_RGB32);
        tall.setDevicePixelRatio(2);
        tall.fill(Qt::black);
        QVERIFY2(stayedOnThisThread([&] {
            QPainter p(&tall);
            paint::fillInBands(p, QRectF(0, 0, 200, 450), QColor(255, 255, 255, 60));
        }),
            "the tint waited for the pool");
        QVERIFY(tall.pixel(100, 800) != qRgb(0, 0, 0));
    }
};

QTEST_MAIN(TestPaintRegion)
#include "test_paintregion.moc"
