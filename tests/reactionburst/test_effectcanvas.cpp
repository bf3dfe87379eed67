// The prepared pictures and the scratch canvas of the effect animations:
// what they copy lands where, and looks as, the painter would have drawn
// it, at any device scale, and a turning painter gets the shapes drawn
// straight.
#include <QPainter>
#include <QtTest>

#include <cmath>

#include "stickers/EffectCanvas.h"
#include "stickers/EffectSprites.h"
#include "support/GuiFixture.h"

namespace {

QImage blank(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// What a figure of painted pixels is: its inked box, the centre of its
// alpha and the alpha in all.
struct Ink {
    QRect box;
    QPointF centre;
    double total = 0;
};

Ink ink(const QImage &image, int least = 24)
{
    Ink out;
    double sx = 0, sy = 0;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int a = qAlpha(line[x]);
            out.total += a;
            sx += a * (x + 0.5);
            sy += a * (y + 0.5);
            if (a >= least)
                out.box |= QRect(x, y, 1, 1);
        }
    }
    if (out.total > 0)
        out.centre = QPointF(sx / out.total, sy / out.total);
    return out;
}

// How the painter maps: moved by a fraction, a device of twice the pixels,
// or turned (where the canvas draws straight).
QTransform mapping(int how)
{
    switch (how) {
    case 0: return QTransform::fromTranslate(3.3, 5.6);
    case 1: return QTransform::fromScale(2, 2) * QTransform::fromTranslate(1.5, 0.25);
    default: return QTransform().translate(100, 90).rotate(30).translate(-100, -90);
    }
}

enum Figure { Disc, Stroke, Ring, ThinRing };

void drawStraight(QPainter &p, Figure figure, QRgb colour, double alpha)
{
    QColor c = QColor::fromRgb(colour);
    c.setAlphaF(float(alpha));
    switch (figure) {
    case Disc:
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawEllipse(QPointF(60.4, 70.7), 9.3, 9.3);
        break;
    case Stroke:
        p.setPen(QPen(c, 4.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(40.2, 50.5), QPointF(90.7, 81.1));
        break;
    case Ring:
    case ThinRing:
        p.setPen(QPen(c, figure == Ring ? 3 : 0.6));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(100.3, 90.6), 48.2, 48.2);
        break;
    }
}

void drawOnCanvas(EffectCanvas &canvas, Figure figure, QRgb colour, double alpha)
{
    switch (figure) {
    case Disc: canvas.disc(QPointF(60.4, 70.7), 9.3, colour, alpha); break;
    case Stroke: canvas.stroke(QPointF(40.2, 50.5), QPointF(90.7, 81.1), 4.5, colour, alpha); break;
    case Ring: canvas.ring(QPointF(100.3, 90.6), 48.2, 3, colour, alpha); break;
    case ThinRing: canvas.ring(QPointF(100.3, 90.6), 48.2, 0.6, colour, alpha); break;
    }
}

} // namespace

class TestEffectCanvas : public QObject {
    Q_OBJECT

private slots:
    void canvasLooksAsThePainter_data()
    {
        QTest::addColumn<int>("figure");
        QTest::addColumn<int>("how");
        const char *figures[] = {"disc", "stroke", "ring", "thin ring"};
        const char *hows[] = {"moved", "twice the pixels", "turned"};
        for (int f = Disc; f <= ThinRing; ++f) {
            for (int how = 0; how < 3; ++how)
                QTest::addRow("%s, %s", figures[f], hows[how]) << f << how;
        }
    }

    // The same figure through the canvas and straight through the painter:
    // the same place, the same box to a pixel, the same ink in all.
    void canvasLooksAsThePainter()
    {
        QFETCH(int, figure);
        QFETCH(int, how);
        const QRgb colour = qRgb(0x4E, 0xCD, 0xC4);
        QImage viaCanvas = blank(440, 420), straight = blank(440, 420);
        {
            QPainter p(&viaCanvas);
            p.setRenderHint(QPainter::Antialiasing);
            p.setTransform(mapping(how));
            EffectCanvas canvas(p, QRectF(0, 0, 200, 180));
            drawOnCanvas(canvas, Figure(figure), colour, 0.7);
        }
        {
            QPainter p(&straight);
            p.setRenderHint(QPainter::Antialiasing);
            p.setTransform(mapping(how));
            drawStraight(p, Figure(figure), colour, 0.7);
        }
        const Ink a = ink(viaCanvas), b = ink(straight);
        QVERIFY(b.total > 0);
        // A band thinner than a pixel: the painter's pen lays about a sixth
        // less than the band's area, which the canvas lays.
        const double spread = figure == ThinRing && how != 2 ? 0.2 : 0.06;
        QVERIFY2(std::abs(a.total - b.total) <= spread * b.total,
            qPrintable(QStringLiteral("%1 against %2").arg(a.total).arg(b.total)));
        QVERIFY2(QLineF(a.centre, b.centre).length() <= 0.3,
            qPrintable(QStringLiteral("(%1, %2) against (%3, %4)")
                           .arg(a.centre.x()).arg(a.centre.y()).arg(b.centre.x()).arg(b.centre.y())));
        if (figure != ThinRing) { // a band thinner than a pixel has no box to speak of
            QVERIFY2(std::abs(a.box.left() - b.box.left()) <= 1 && std::abs(a.box.right() - b.box.right()) <= 1
                    && std::abs(a.box.top() - b.box.top()) <= 1 && std::abs(a.box.bottom() - b.box.bottom()) <= 1,
                qPrintable(QStringLiteral("%1,%2 %3x%4 against %5,%6 %7x%8")
                               .arg(a.box.x()).arg(a.box.y()).arg(a.box.width()).arg(a.box.height())
                               .arg(b.box.x()).arg(b.box.y()).arg(b.box.width()).arg(b.box.height())));
        }
        // the colour is the figure's, at its alpha
        for (int y = 0; y < viaCanvas.height(); ++y) {
            for (int x = 0; x < viaCanvas.width(); ++x) {
                const QRgb px = viaCanvas.pixel(x, y);
                if (qAlpha(px) < 150)
                    continue;
                const QRgb plain = qUnpremultiply(px);
                QVERIFY(std::abs(qRed(plain) - qRed(colour)) <= 3 && std::abs(qBlue(plain) - qBlue(colour)) <= 3);
                QVERIFY(qAlpha(px) <= 0.7 * 255 + 1);
            }
        }
    }

    // Figures laid later cover the earlier ones, as painting in order would.
    void laterFiguresCoverEarlierOnes()
    {
        QImage image = blank(100, 100);
        {
            QPainter p(&image);
            EffectCanvas canvas(p, QRectF(0, 0, 100, 100));
            canvas.disc(QPointF(50, 50), 20, qRgb(255, 0, 0), 1);
            canvas.disc(QPointF(50, 50), 10, qRgb(0, 0, 255), 0.5);
        }
        const QRgb middle = image.pixel(50, 50), ring = image.pixel(50, 35);
        QCOMPARE(qAlpha(middle), 255);
        QVERIFY(std::abs(qRed(middle) - 128) <= 2 && std::abs(qBlue(middle) - 127) <= 2);
        QCOMPARE(ring, qRgba(255, 0, 0, 255));
        // and the canvas lies over what the painter held
        QImage under(100, 100, QImage::Format_ARGB32_Premultiplied);
        under.fill(Qt::white);
        {
            QPainter p(&under);
            EffectCanvas canvas(p, QRectF(0, 0, 100, 100));
            canvas.disc(QPointF(50, 50), 10, qRgb(0, 0, 0), 0.5);
        }
        QVERIFY(std::abs(qRed(under.pixel(50, 50)) - 128) <= 2);
        QCOMPARE(under.pixel(5, 5), qRgba(255, 255, 255, 255));
    }

    void spriteLandsWhereThePainterDrawsIt_data()
    {
        QTest::addColumn<int>("how");
        QTest::addColumn<double>("degrees");
        QTest::addColumn<double>("side");
        QTest::newRow("moved, upright") << 0 << 0.0 << 40.0;
        QTest::newRow("moved, turned 20") << 0 << 20.0 << 40.0;
        QTest::newRow("moved, turned -16, odd side") << 0 << -16.0 << 37.3;
        QTest::newRow("twice the pixels, turned 9") << 1 << 9.0 << 40.0;
    }

    // A picture copied from its prepared sprite sits where, and as large as,
    // the painter's own turned and scaled drawing of it.
    void spriteLandsWhereThePainterDrawsIt()
    {
        QFETCH(int, how);
        QFETCH(double, degrees);
        QFETCH(double, side);
        QImage picture(64, 64, QImage::Format_ARGB32);
        picture.fill(Qt::transparent);
        {
            QPainter p(&picture);
            p.fillRect(QRect(8, 8, 48, 30), Qt::red); // not symmetric: a turn shows
            p.fillRect(QRect(8, 38, 20, 18), Qt::blue);
        }
        const QPointF centre(120.3, 95.8);
        QImage copied = blank(440, 420), drawn = blank(440, 420);
        {
            QPainter p(&copied);
            p.setTransform(mapping(how));
            QVERIFY(EffectSprites::place(p, picture, centre, side, degrees, 1));
        }
        {
            QPainter p(&drawn);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.setTransform(mapping(how));
            p.translate(centre);
            p.rotate(degrees);
            p.drawImage(QRectF(-side / 2, -side / 2, side, side), picture);
        }
        const Ink a = ink(copied), b = ink(drawn);
        // whole pixels and whole degrees: within a pixel of the painter's
        const double scale = how == 1 ? 2 : 1;
        QVERIFY2(QLineF(a.centre, b.centre).length() <= 0.75 * scale,
            qPrintable(QStringLiteral("(%1, %2) against (%3, %4)")
                           .arg(a.centre.x()).arg(a.centre.y()).arg(b.centre.x()).arg(b.centre.y())));
        QVERIFY2(std::abs(a.total - b.total) <= 0.05 * b.total,
            qPrintable(QStringLiteral("%1 against %2").arg(a.total).arg(b.total)));
        QVERIFY(std::abs(a.box.width() - b.box.width()) <= 2 && std::abs(a.box.height() - b.box.height()) <= 2);
    }

    // A painter that turns gets nothing copied; the caller draws straight.
    void turnedPainterIsLeftToTheCaller()
    {
        QImage picture(16, 16, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::red);
        QImage image = blank(100, 100);
        QPainter p(&image);
        p.setTransform(mapping(2));
        QVERIFY(!EffectSprites::place(p, picture, QPointF(50, 50), 16, 0, 1));
        int painted = 0;
        QVERIFY(!EffectSprites::shape(p, 77, 8, QPointF(50, 50), 1, [&](QPainter &) { ++painted; }));
        p.end();
        QCOMPARE(painted, 0);
        QCOMPARE(image, blank(100, 100));
    }

    // A shape is painted once per key and device scale, then only copied.
    void shapePaintedOncePerKeyAndScale()
    {
        QImage image = blank(200, 200);
        QPainter p(&image);
        int painted = 0;
        const auto square = [&](QPainter &q) {
            ++painted;
            q.fillRect(QRectF(-4, -4, 8, 8), Qt::black);
        };
        const quint64 key = 0xC0FFEE'0001;
        for (int i = 0; i < 3; ++i)
            QVERIFY(EffectSprites::shape(p, key, 6, QPointF(20 + 30 * i, 20), 1, square));
        QCOMPARE(painted, 1);
        QVERIFY(EffectSprites::shape(p, key + 1, 6, QPointF(20, 80), 1, square));
        QCOMPARE(painted, 2);
        p.scale(2, 2);
        QVERIFY(EffectSprites::shape(p, key, 6, QPointF(50, 50), 1, square));
        QCOMPARE(painted, 3);
        p.end();
        // each copy where it was asked for, at its size
        QCOMPARE(ink(image.copy(5, 5, 30, 30)).box, QRect(11, 11, 8, 8));
        QCOMPARE(ink(image.copy(65, 5, 30, 30)).box, QRect(11, 11, 8, 8));
        QCOMPARE(ink(image.copy(80, 80, 40, 40)).box, QRect(12, 12, 16, 16));
    }
};

TARV_GUI_TEST_MAIN(TestEffectCanvas)
#include "test_effectcanvas.moc"
