// A widget that paints a region of many pieces through paint::paintRegion:
// what the window shows afterwards is what painting everything shows, also
// where an opaque sibling lies over the pieces and with a see-through
// background, and the painted pieces really are many.

#include "look/Paint.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QSemaphore>
#include <QThreadPool>
#include <QWidget>
#include <QtTest>

#include <thread>

namespace {

class Pattern : public QWidget {
public:
    QColor background;
    paint::RegionScratch scratch;
    int paints = 0;
    int pieces = 0; // of the last paint's region

    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        ++paints;
        pieces = int(event->region().rectCount());
        QPainter painter(this);
        paint::paintRegion(this, painter, scratch, event->region(), background, [this](QPainter &p, bool fill) {
            if (fill)
                p.fillRect(rect(), background);
            // Each 3 px cell differs from its neighbours: a copy one pixel
            // off shows.
            for (int y = 0; y < height(); y += 3)
                for (int x = 0; x < width(); x += 3)
                    p.fillRect(x, y, 3, 3, QColor::fromHsv((x * 7 + y * 3) % 360, 200, 100 + (x + 2 * y) % 120, 160));
        });
    }
};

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

} // namespace

class TestPaintRegion : public QObject {
    Q_OBJECT
private slots:
    void shownEqualsWholePaint_data()
    {
        QTest::addColumn<QColor>("background");
        QTest::addColumn<bool>("cover");
        QTest::newRow("opaque") << QColor(0xF4, 0xF4, 0xF5) << false;
        QTest::newRow("opaque, a sibling over it") << QColor(0xF4, 0xF4, 0xF5) << true;
        QTest::newRow("see-through") << QColor(20, 40, 200, 120) << false;
        QTest::newRow("see-through, a sibling over it") << QColor(20, 40, 200, 120) << true;
    }

    void shownEqualsWholePaint()
    {
        QFETCH(QColor, background);
        QFETCH(bool, cover);
        QWidget window;
        window.resize(260, 180);
        window.setAutoFillBackground(true);
        window.setPalette(QColor(0x30, 0x80, 0x30));
        Pattern pattern(&window);
        pattern.background = background;
        pattern.setGeometry(13, 7, 200, 120);
        QWidget sibling(&window);
        sibling.setAutoFillBackground(true);
        sibling.setPalette(QColor(0xE0, 0x20, 0x20));
        sibling.setGeometry(60, 40, 50, 50);
        sibling.setVisible(cover);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCoreApplication::processEvents();

        // Small squares over the whole pattern, under the sibling too.
        QRegion squares;
        for (int y = 2; y < 120; y += 11)
            for (int x = 1; x < 200; x += 13)
                squares += QRect(x, y, 5, 4);
        // Squares of other bounds beside them, in the left half.
        QRegion others;
        for (int y = 2; y < 120; y += 11)
            for (int x = 7; x < 100; x += 13)
                others += QRect(x, y, 4, 5);
        // The squares twice, the others, the squares again, each painted
        // alone (a late paint of the whole widget may take one in): the
        // second paint finds the first one's picture and part, the last two
        // a part of other bounds.
        int manyPieces = 0;
        const QList<QRegion> paints{squares, squares, others, squares};
        for (int round = 0; round < 12 && manyPieces < paints.size(); ++round) {
            pattern.paints = 0;
            pattern.update(paints.at(manyPieces));
            QTRY_VERIFY(pattern.paints > 0);
            if (pattern.pieces > 8)
                ++manyPieces;
        }
        QCOMPARE(manyPieces, paints.size());

        const QImage shown =
            window.screen()->grabWindow(window.winId(), 0, 0, 260, 180).toImage().convertToFormat(QImage::Format_RGB32);
        const QImage whole = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(shown.size(), whole.size());
        // A see-through background is laid under the pieces first and blended
        // with them over the window after: the same layers in another order,
        // a level or two apart where 8 bits round.
        const int most = largestDifference(shown, whole);
        QVERIFY2(most <= (background.alpha() == 255 ? 0 : 2), qPrintable(QString::number(most)));
    }

    void scaledInBandsEqualsOneDraw_data()
    {
        QTest::addColumn<double>("dpr");
        QTest::addColumn<QPointF>("shift");
        QTest::newRow("1x") << 1.0 << QPointF(0, 0);
        QTest::newRow("1x, moved by fractions") << 1.0 << QPointF(3.5, 17.3);
        QTest::newRow("2x, moved by fractions") << 2.0 << QPointF(1.25, 9.75);
        QTest::newRow("1.5x") << 1.5 << QPointF(0, 5);
    }

    void scaledInBandsEqualsOneDraw()
    {
        QFETCH(double, dpr);
        QFETCH(QPointF, shift);
        QCOMPARE(largestDifference(drawnSmall(true, dpr, shift), drawnSmall(false, dpr, shift)), 0);
    }

    void scaledInBandsStaysOnThisThread()
    {
        // Qt's pool is held by one task that waits: a draw that handed rows
        // to the pool would wait for it too, until the guard lets it go.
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
        const QImage view = drawnSmall(true, 1.0, QPointF(0, 0));
        drawn.release();
        guard.join();
        pool->waitForDone();
        pool->setMaxThreadCount(threads);
        QVERIFY2(!waited, "the draw waited for Qt's pool");
        QVERIFY(view.pixel(170, 127) != qRgb(0x20, 0x30, 0x40));
    }
};

QTEST_MAIN(TestPaintRegion)
#include "test_paintregion.moc"
