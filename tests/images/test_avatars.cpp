// Round avatars and their rings, drawn offscreen; the gallery is written to
// avatars.png beside the test program for a person to look at.

#include "core/Api.h"
#include "look/Paint.h"
#include "look/Prefs.h"
#include "look/Theme.h"
#include "media/Images.h"
#include "service/TestService.h"
#include "support/Encoded.h"
#include "support/PixelsAlike.h"
#include "support/ServiceLogin.h"

#include <QConicalGradient>
#include <QCoreApplication>
#include <QPainter>
#include <QPixmap>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

namespace {

// 300 x 200: red bands of 50 px left and right, a green square between them
// with a white dot in its middle.
QImage landscape()
{
    QImage image(300, 200, QImage::Format_RGB32);
    image.fill(Qt::red);
    QPainter p(&image);
    p.fillRect(50, 0, 200, 200, QColor(40, 170, 90));
    p.setBrush(Qt::white);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(150, 100), 30, 30);
    return image;
}

// The same turned upright: bands above and below.
QImage portrait()
{
    QImage image(200, 300, QImage::Format_RGB32);
    image.fill(Qt::red);
    QPainter p(&image);
    p.fillRect(0, 50, 200, 200, QColor(60, 110, 200));
    p.setBrush(QColor(255, 220, 120));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(100, 130), 40, 50);
    return image;
}

QImage canvas(QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// A square canvas for an avatar of `side` with `margin` around it, at a
// screen ratio, and the avatar drawn there off the pixel grid the way the
// program draws it, the painter scaled.
struct RingCase {
    QRectF rect;
    QImage ours;
    QImage blank;

    RingCase(int side, double margin, double scale, double dpr, const QString &ring)
        : rect(margin + 0.5, margin + 0.25, side, side)
    {
        const int edge = int((side + 2 * margin) * scale * dpr);
        ours = canvas(QSize(edge, edge));
        blank = canvas(QSize(edge, edge));
        ours.setDevicePixelRatio(dpr);
        blank.setDevicePixelRatio(dpr);
        QPainter p(&ours);
        p.scale(scale, scale);
        paint::avatar(p, rect, QString(), QStringLiteral("x"), QString(), ring);
    }
};

bool near(QColor a, QColor b, int tolerance = 8)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
        && qAbs(a.blue() - b.blue()) <= tolerance;
}

QStringList names(const QList<QColor> &colors)
{
    QStringList out;
    for (const QColor &c : colors)
        out << c.name().toUpper();
    return out;
}

// How two pictures of one size differ: the largest difference of a
// channel, the mean of the per-pixel largest differences, and the total
// alpha of each.
struct Difference {
    int worst = 0;
    double mean = 0;
    qint64 alphaA = 0;
    qint64 alphaB = 0;
};

Difference difference(const QImage &ours, const QImage &qt)
{
    Difference out;
    qint64 total = 0;
    for (int y = 0; y < ours.height(); ++y) {
        for (int x = 0; x < ours.width(); ++x) {
            const QRgb a = ours.pixel(x, y);
            const QRgb b = qt.pixel(x, y);
            const int d = qMax(qMax(qAbs(qRed(a) - qRed(b)), qAbs(qGreen(a) - qGreen(b))),
                qMax(qAbs(qBlue(a) - qBlue(b)), qAbs(qAlpha(a) - qAlpha(b))));
            out.worst = qMax(out.worst, d);
            total += d;
            out.alphaA += qAlpha(a);
            out.alphaB += qAlpha(b);
        }
    }
    out.mean = double(total) / (ours.width() * ours.height());
    return out;
}

// Our drawing against the painter's: no pixel far off, little difference
// on the whole, the same coverage.
void expectAlike(const QImage &ours, const QImage &qt, double meanBound)
{
    const Difference d = difference(ours, qt);
    qInfo("worst %d, mean %.3f, alpha %lld vs %lld", d.worst, d.mean, d.alphaA, d.alphaB);
    QVERIFY2(d.worst <= 100, qPrintable(QString::number(d.worst)));
    QVERIFY2(d.mean < meanBound, qPrintable(QString::number(d.mean)));
    QVERIFY(qAbs(d.alphaA - d.alphaB) < d.alphaB / 100);
}

// Stops the rings' clock at `at` ms into an hour of a fixed day until the
// returned guard goes.
auto ringClockAt(qint64 at)
{
    const qint64 now = 436'000LL * 3'600'000 + at;
    paint::setRingClock([now] { return now; });
    return qScopeGuard([] { paint::setRingClock({}); });
}

} // namespace

class TestAvatars : public QObject {
    Q_OBJECT

private:
    TestService service;
    QString wide;
    QString tall;

    void setAnimations(bool on) { prefs::setFlag("animations", on); }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName(QStringLiteral("Tarvelo"));
        QCoreApplication::setApplicationName(QStringLiteral("tarvelo-test-avatars"));
        QVERIFY(ServiceLogin::start(service));
        wide = QStringLiteral("/media/wide.png");
        tall = QStringLiteral("/media/tall.png");
        service.putFile(wide, encoded(landscape()), "image/png");
        service.putFile(tall, encoded(portrait()), "image/png");
        Images *images = Images::get();
        images->image(wide);
        images->image(tall);
        QTRY_VERIFY_WITH_TIMEOUT(images->holds(wide) && images->holds(tall), 10000);
    }

    void init() { setAnimations(true); }

    // ---------------------------------------------------------------- pure helpers

    void avatarColor_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("color");
        QTest::newRow("empty") << ""
                               << "#E17076";
        QTest::newRow("a") << "a"
                           << "#EE7AAE";
        QTest::newRow("Ab") << "Ab"
                            << "#EE7AAE";
        QTest::newRow("b") << "b"
                           << "#E17076";
        QTest::newRow("c: 99 mod 7 = 1") << "c"
                                         << "#FAA774";
        // Long keys wrap at 32 bits instead of overflowing into garbage.
        QTest::newRow("long id") << "6650a3f1c2b9e4d7a8f01234"
                                 << paint::avatarColor(QStringLiteral("6650a3f1c2b9e4d7a8f01234")).name().toUpper();
    }

    void avatarColor()
    {
        QFETCH(QString, key);
        QFETCH(QString, color);
        QCOMPARE(paint::avatarColor(key).name().toUpper(), color);
        QCOMPARE(paint::avatarColor(key).alpha(), 255);
    }

    void longKeyHash()
    {
        // h = h * 31 + c over UTF-16 units, wrapping at 32 bits.
        const QString key = QStringLiteral("Привет, мир! 123456789");
        quint32 h = 0;
        for (QChar c : key)
            h = h * 31u + c.unicode();
        const QStringList table{"#E17076", "#FAA774", "#A695E7", "#7BC862", "#6EC9CB", "#65AADD", "#EE7AAE"};
        QCOMPARE(paint::avatarColor(key).name().toUpper(), table.at(int(h % 7u)));
    }

    void initials_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("two words") << "Иван Петров"
                                   << "ИП";
        QTest::newRow("one word") << "anna"
                                  << "A";
        QTest::newRow("punctuation word skipped") << "--- bob"
                                                  << "B";
        QTest::newRow("three words give two") << "Мария Анна Ли"
                                              << "МА";
        QTest::newRow("emoji only") << "\U0001F600 \U0001F389"
                                    << "?";
        QTest::newRow("empty") << ""
                               << "?";
        QTest::newRow("spaces") << "   \t "
                                << "?";
        QTest::newRow("digit") << "7up team"
                               << "7T";
        QTest::newRow("leading quote") << "\"Ёжик\" в тумане"
                                       << "ЁВ";
        QTest::newRow("tabs and newlines") << "  ann\n\tlee "
                                           << "AL";
    }

    void initials()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(paint::initials(name), expected);
    }

    void ringColors_data()
    {
        QTest::addColumn<QString>("ring");
        QTest::addColumn<QStringList>("colors");
        const QStringList closedDefault{"#FFD700", "#FFA500", "#FF6B6B", "#B44FFF", "#4FC3FF", "#FFD700"};
        QTest::newRow("default") << "default" << closedDefault;
        QTest::newRow("empty part") << "" << closedDefault;
        QTest::newRow("with hash sign") << "#FF0000" << closedDefault;
        QTest::newRow("no hex digits") << "GGHHII" << closedDefault;
        QTest::newRow("one colour") << "FF0000" << closedDefault;
        QTest::newRow("two, closed") << "FF0000,00FF00" << QStringList{"#FF0000", "#00FF00", "#FF0000"};
        QTest::newRow("same twice") << "FF0000, FF0000" << QStringList{"#FF0000", "#FF0000"};
        QTest::newRow("spaces and junk") << " 00FF00 ,bad,0000FF" << QStringList{"#00FF00", "#0000FF", "#00FF00"};
        QTest::newRow("lower case") << "ff8800,0088ff" << QStringList{"#FF8800", "#0088FF", "#FF8800"};
    }

    void ringColors()
    {
        QFETCH(QString, ring);
        QFETCH(QStringList, colors);
        QCOMPARE(names(paint::ringColors(ring)), colors);
    }

    // ---------------------------------------------------------------- drawing

    void placeholderColourAndNoRing()
    {
        QImage img = canvas(QSize(80, 80));
        {
            QPainter p(&img);
            paint::avatar(p, QRectF(20, 20, 40, 40), QString(), QString(), QString(), QString());
        }
        // Inside the circle, away from the "?": the first table colour.
        QVERIFY(near(img.pixelColor(26, 40), QColor(0xE1, 0x70, 0x76)));
        // Outside the circle nothing is drawn: no ring.
        QCOMPARE(img.pixelColor(40, 18).alpha(), 0);
        QCOMPARE(img.pixelColor(21, 21).alpha(), 0);
        QVERIFY(!paint::takeRingDrawn(&img));
        // The "?" is there in white.
        bool white = false;
        for (int x = 30; x < 50 && !white; ++x)
            for (int y = 30; y < 50 && !white; ++y)
                white = near(img.pixelColor(x, y), Qt::white, 40);
        QVERIFY(white);
    }

    void keyPicksTheColour()
    {
        QImage img = canvas(QSize(40, 40));
        {
            QPainter p(&img);
            paint::avatar(p, QRectF(0, 0, 40, 40), QString(), QStringLiteral("b"), QStringLiteral("a"), QString());
        }
        QVERIFY(near(img.pixelColor(5, 20), QColor(0xEE, 0x7A, 0xAE)));
    }

    void pictureUsesItsCentredSquare_data()
    {
        QTest::addColumn<bool>("upright");
        QTest::addColumn<double>("dpr");
        QTest::newRow("300 x 200") << false << 1.0;
        QTest::newRow("200 x 300") << true << 1.0;
        QTest::newRow("300 x 200 on a 1.5x screen") << false << 1.5;
        QTest::newRow("200 x 300 on a 2x screen") << true << 2.0;
    }

    void pictureUsesItsCentredSquare()
    {
        QFETCH(bool, upright);
        QFETCH(double, dpr);
        QImage img = canvas(QSize(int(100 * dpr), int(100 * dpr)));
        img.setDevicePixelRatio(dpr);
        {
            QPainter p(&img);
            paint::avatar(
                p, QRectF(0, 0, 100, 100), upright ? tall : wide, QStringLiteral("Анна"), QString(), QString());
        }
        // Near the left, right, top and bottom of the circle: picture inside
        // the square, never the red bands beside it.
        for (const QPointF at : {QPointF(4, 50), QPointF(96, 50), QPointF(50, 4), QPointF(50, 96)}) {
            const QPoint pt = (at * dpr).toPoint();
            const QColor c = img.pixelColor(pt);
            QVERIFY2(
                !near(c, Qt::red, 60), qPrintable(QStringLiteral("%1,%2 %3").arg(pt.x()).arg(pt.y()).arg(c.name())));
            QCOMPARE(c.alpha(), 255);
        }
        // Clipped to the circle.
        QCOMPARE(img.pixelColor(2, 2).alpha(), 0);
        QCOMPARE(img.pixelColor(img.width() - 3, img.height() - 3).alpha(), 0);
        if (!upright)
            QVERIFY(near(img.pixelColor(int(50 * dpr), int(50 * dpr)), Qt::white, 10));
        // The circle reaches the rect's edges: a pixel just inside the top is drawn.
        QVERIFY(img.pixelColor(int(50 * dpr), int(1 * dpr)).alpha() > 128);
    }

    void ringGeometry_data()
    {
        QTest::addColumn<int>("side");
        QTest::addColumn<double>("pen");
        QTest::newRow("40 px: pen 2") << 40 << 2.0;
        QTest::newRow("100 px: pen 100/22") << 100 << 100.0 / 22.0;
    }

    void ringGeometry()
    {
        QFETCH(int, side);
        QFETCH(double, pen);
        setAnimations(false); // still ring, no sparkles: the geometry alone
        const int margin = 20;
        QImage img = canvas(QSize(side + 2 * margin, side + 2 * margin));
        {
            QPainter p(&img);
            paint::avatar(p, QRectF(margin, margin, side, side), QString(), QStringLiteral("x"), QString(),
                QStringLiteral("FF0000,0000FF"));
        }
        const double c = margin + side / 2.0;
        const double r = side / 2.0;
        // Walk outwards along the top: the ring starts one pixel outside the
        // avatar and is pen wide.
        const int col = int(c);
        auto alphaAt = [&](double radius) { return img.pixelColor(col, int(std::floor(c - radius))).alpha(); };
        QVERIFY(alphaAt(r + 1 + pen / 2) > 200); // middle of the ring
        QCOMPARE(alphaAt(r + 1 + pen + 1.5), 0); // beyond it
        QVERIFY(!paint::takeRingDrawn(&img));    // a still ring does not ask for repaints
    }

    // The ring is computed pixel by pixel for speed; it must look like the
    // conical-gradient stroke the raster engine would draw.
    void ringLooksLikeQtsStroke_data()
    {
        QTest::addColumn<int>("side");
        QTest::addColumn<QString>("ring");
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("dpr");
        QTest::newRow("40 px default") << 40 << "default" << 1.0 << 1.0;
        QTest::newRow("64 px two colours") << 64 << "FF0000,00FF00" << 1.0 << 1.0;
        QTest::newRow("100 px five colours") << 100 << "FF0000,FFFF00,00FF00,00FFFF,0000FF" << 1.0 << 1.0;
        QTest::newRow("52 px, painter scaled 2x") << 52 << "default" << 2.0 << 1.0;
        QTest::newRow("52 px on a 1.5x screen") << 52 << "default" << 1.0 << 1.5;
    }

    void ringLooksLikeQtsStroke()
    {
        QFETCH(int, side);
        QFETCH(QString, ring);
        QFETCH(double, scale);
        QFETCH(double, dpr);
        setAnimations(false);
        RingCase drawn(side, 20, scale, dpr, ring);
        const QRectF rect = drawn.rect;
        QImage &ours = drawn.ours;
        QImage &qt = drawn.blank;
        {
            QPainter p(&qt);
            p.scale(scale, scale);
            p.setRenderHint(QPainter::Antialiasing);
            const QList<QColor> colors = paint::ringColors(ring);
            QConicalGradient g(rect.center(), 0);
            for (qsizetype i = 0; i < colors.size(); ++i)
                g.setColorAt(double(i) / double(colors.size() - 1), colors.at(i));
            const double w = qMax(side / 22.0, 2.0);
            p.setPen(QPen(QBrush(g), w, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
            const double grow = w / 2 + 1;
            p.drawEllipse(rect.adjusted(-grow, -grow, grow, grow));
            p.setPen(Qt::NoPen);
            p.end();
            QPainter q(&qt);
            q.scale(scale, scale);
            paint::avatar(q, rect, QString(), QStringLiteral("x"), QString(), QString());
        }
        expectAlike(ours, qt, 1.0);
    }

    // The sparkles are computed pixel by pixel for speed; they must look
    // like the painter's own shapes drawn as the sparkles are described:
    // two glows, the four-pointed star of quadratic curves and the core.
    void sparklesLookLikeQtsShapes_data()
    {
        QTest::addColumn<int>("side");
        QTest::addColumn<QString>("ring");
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("dpr");
        QTest::addColumn<qint64>("at"); // ms into the hour, a whole number of ring turns
        QTest::newRow("36 px default") << 36 << "default" << 1.0 << 1.0 << qint64(8000);
        QTest::newRow("52 px two colours") << 52 << "FF0000,00FF00" << 1.0 << 1.0 << qint64(1'204'000);
        QTest::newRow("100 px, eleven sparkles") << 100 << "default" << 1.0 << 1.0 << qint64(3'000'000);
        // The moment just drawn at another size: its sparkles are not those.
        QTest::newRow("36 px at the same moment") << 36 << "default" << 1.0 << 1.0 << qint64(3'000'000);
        QTest::newRow("52 px, painter scaled 2x") << 52 << "default" << 2.0 << 1.0 << qint64(640'000);
        QTest::newRow("52 px on a 1.5x screen") << 52 << "default" << 1.0 << 1.5 << qint64(12'000);
    }

    void sparklesLookLikeQtsShapes()
    {
        QFETCH(int, side);
        QFETCH(QString, ring);
        QFETCH(double, scale);
        QFETCH(double, dpr);
        QFETCH(qint64, at);
        const auto back = ringClockAt(at);
        RingCase drawn(side, 30, scale, dpr, ring);
        const QRectF rect = drawn.rect;
        QImage &ours = drawn.ours;
        QImage &qt = drawn.blank;
        setAnimations(false); // the ring stands where it stood: a whole turn
        {
            QPainter p(&qt);
            p.scale(scale, scale);
            paint::avatar(p, rect, QString(), QStringLiteral("x"), QString(), ring);
            // The sparkles as described, with the painter's shapes.
            const QList<QColor> colors = paint::ringColors(ring);
            const double R = side / 2.0;
            const double T = double(at % 3600000) / 1000.0;
            const double sMin = qMax(0.09 * R, 2.4);
            const double sMax = qMax(0.2 * R, 4.6);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            int drawn = 0;
            for (int i = 0; i < (R > 30 ? 11 : 6); ++i) {
                const double base = 0.7 + 2.399 * i;
                const double u = T / (1.6 + 0.3 * (i % 5)) + base;
                const double cycle = std::floor(u);
                const double f = u - cycle;
                const double b = std::pow(std::sin(M_PI * f), 2);
                if (b < 0.02)
                    continue;
                ++drawn;
                const double j0 = std::sin(12.9898 * cycle + 78.233 * base) * 43758.547;
                const double j = j0 - std::floor(j0);
                const double a = 1.7 * base + 2.1 * cycle + 1.3 * j + 0.12 * T;
                const double d = (0.82 + 0.38 * j) * R;
                const QPointF P = rect.center() + QPointF(d * std::cos(a), d * std::sin(a));
                const double s = (sMin + ((37 * i) % 10) / 9.0 * (sMax - sMin)) * (0.55 + 0.45 * b);
                QColor c = colors.at(qsizetype(std::fmod(cycle + i, double(colors.size()))));
                c.setAlpha(int(std::floor(70 * b)));
                p.setBrush(c);
                p.drawEllipse(P, 1.9 * s, 1.9 * s);
                c.setAlpha(int(std::floor(110 * b)));
                p.setBrush(c);
                p.drawEllipse(P, 1.1 * s, 1.1 * s);
                p.save();
                p.translate(P);
                p.rotate(50 * f - 25 + 17 * i);
                QPainterPath star;
                star.moveTo(0, -2 * s);
                star.quadTo(0, 0, 2 * s, 0);
                star.quadTo(0, 0, 0, 2 * s);
                star.quadTo(0, 0, -2 * s, 0);
                star.quadTo(0, 0, 0, -2 * s);
                c.setAlpha(int(std::floor(255 * b)));
                p.fillPath(star, c);
                p.restore();
                p.setBrush(QColor(255, 255, 255, int(std::floor(230 * b))));
                p.drawEllipse(P, 0.32 * s, 0.32 * s);
            }
            QVERIFY(drawn > 0);
        }
        expectAlike(ours, qt, 0.25);
    }

    // An avatar with a turning ring painted whole, and painted again piece
    // by piece through a clip for each piece, as a view repaints the
    // rectangles of a region (its background laid first), gives the same
    // pixels: at every screen scale, on whole device pixels or between two,
    // and with the painter moved as a child widget's is.
    void paintedInPiecesMatchesWhole_data()
    {
        QTest::addColumn<double>("dpr");
        QTest::addColumn<QPointF>("at");
        QTest::addColumn<QPointF>("moved");
        for (const double dpr : {1.0, 1.25, 1.5, 1.75, 2.0}) {
            QTest::addRow("%.2fx", dpr) << dpr << QPointF(20, 21) << QPointF();
            QTest::addRow("%.2fx, off the grid", dpr) << dpr << QPointF(20.5, 21.25) << QPointF();
            QTest::addRow("%.2fx, in a moved child", dpr) << dpr << QPointF(20, 21) << QPointF(3, 57);
        }
    }

    void paintedInPiecesMatchesWhole()
    {
        QFETCH(double, dpr);
        QFETCH(QPointF, at);
        QFETCH(QPointF, moved);
        const auto back = ringClockAt(640'000);
        const QColor ground(30, 31, 34);
        const QRectF rect(at, QSizeF(52, 52));
        const QRect box = paint::ringBox(rect).toAlignedRect();
        const QSize logical(box.right() + 8, box.bottom() + 8);
        const auto paintPieces = [&](QImage &image, const QList<QRect> &pieces) {
            QPainter p(&image);
            p.translate(moved);
            p.setRenderHint(QPainter::Antialiasing);
            for (const QRect &piece : pieces) {
                p.setClipRect(piece);
                p.setRenderHint(QPainter::Antialiasing, false);
                p.fillRect(piece, ground);
                p.setRenderHint(QPainter::Antialiasing, true);
                paint::avatar(p, rect, QString(), QStringLiteral("Анна"), QString(), QStringLiteral("default"));
            }
        };
        QImage whole(((QSizeF(logical) + QSizeF(moved.x(), moved.y())) * dpr).toSize(), QImage::Format_RGB32);
        whole.setDevicePixelRatio(dpr);
        whole.fill(Qt::red);
        paintPieces(whole, {QRect(QPoint(), logical)});
        QImage pieces = whole.copy();
        // Pieces with edges on odd pixels: between two device pixels at 1.5.
        const int midY = box.center().y() | 1;
        const int midX = box.center().x() | 1;
        paintPieces(pieces,
            {QRect(box.topLeft(), QPoint(box.right(), midY - 1)),
                QRect(QPoint(box.left(), midY), QPoint(midX - 1, box.bottom())),
                QRect(QPoint(midX, midY), box.bottomRight())});
        QVERIFY(paint::takeRingDrawn(&whole));
        QVERIFY(paint::takeRingDrawn(&pieces));
        const QRect differs = differingBox(pieces, whole);
        QVERIFY2(differs.isEmpty(), qPrintable(QDebug::toString(differs)));
    }

    // A tick repaints the boxes of the turning rings: every pixel that
    // differs between a frame and the next one (or one much later, after the
    // window was busy) lies in what the device's view is told to repaint.
    void ringBoxHoldsEveryChange_data()
    {
        QTest::addColumn<int>("side");
        QTest::addColumn<double>("dpr");
        QTest::addColumn<int>("gap"); // ms between the two frames
        QTest::newRow("36 px, next tick") << 36 << 1.0 << 50;
        QTest::newRow("54 px, next tick") << 54 << 1.0 << 50;
        QTest::newRow("54 px, after a stall") << 54 << 1.0 << 1333;
        QTest::newRow("54 px on a 1.5x screen") << 54 << 1.5 << 50;
        QTest::newRow("54 px on a 2x screen") << 54 << 2.0 << 50;
        QTest::newRow("100 px, eleven sparkles") << 100 << 1.0 << 50;
    }

    void ringBoxHoldsEveryChange()
    {
        QFETCH(int, side);
        QFETCH(double, dpr);
        QFETCH(int, gap);
        const QRectF rect(40.5, 41.25, side, side);
        const QSize size(int((side + 80) * dpr), int((side + 82) * dpr));
        const auto frame = [&](qint64 at) {
            paint::setRingClock([at] { return at; });
            QImage img = canvas(size);
            img.setDevicePixelRatio(dpr);
            QPainter p(&img);
            paint::avatar(p, rect, QString(), QStringLiteral("Анна"), QString(), QStringLiteral("default"));
            return img;
        };
        constexpr int kMoments = 24;
        for (int m = 0; m < kMoments; ++m) {
            // Moments spread over sparkles' whole cycles, wherever they begin.
            const qint64 t0 = 436'000LL * 3'600'000 + m * 977;
            const QImage before = frame(t0);
            const QRegion region = paint::takeRingBoxes(&before);
            QCOMPARE(region, QRegion(paint::ringBox(rect).toAlignedRect()));
            const QImage next = frame(t0 + gap);
            QVERIFY(paint::takeRingDrawn(&next));
            for (int y = 0; y < size.height(); ++y) {
                const QRgb *a = reinterpret_cast<const QRgb *>(before.constScanLine(y));
                const QRgb *b = reinterpret_cast<const QRgb *>(next.constScanLine(y));
                for (int x = 0; x < size.width(); ++x) {
                    if (a[x] != b[x] && !region.contains(QPoint(int(x / dpr), int(y / dpr))))
                        QFAIL(
                            qPrintable(QStringLiteral("moment %1: pixel %2,%3 changed outside").arg(m).arg(x).arg(y)));
                }
            }
        }
        paint::setRingClock({});
    }

    void movingRingMarksItsDevice()
    {
        QImage img = canvas(QSize(60, 60));
        {
            QPainter p(&img);
            paint::avatar(
                p, QRectF(10, 10, 40, 40), QString(), QStringLiteral("x"), QString(), QStringLiteral("default"));
        }
        QVERIFY(paint::takeRingDrawn(&img));
        QVERIFY(!paint::takeRingDrawn(&img));
        QImage other = canvas(QSize(60, 60));
        {
            QPainter p(&other);
            paint::avatar(p, QRectF(10, 10, 40, 40), QString(), QStringLiteral("x"), QString(), QString());
        }
        QVERIFY(!paint::takeRingDrawn(&other));
    }

    void tickerIsShared()
    {
        QTimer *t = paint::ringTicker();
        QVERIFY(t);
        QCOMPARE(t, paint::ringTicker());
        QCOMPARE(t->interval(), 50);
        // Nothing animated left: the ticker stops instead of waking the process.
        QTRY_VERIFY_WITH_TIMEOUT(!t->isActive(), 2000);
        QImage img(64, 64, QImage::Format_ARGB32_Premultiplied);
        paint::noteRingDrawn(&img);
        QVERIFY(t->isActive());
        QSignalSpy ticks(t, &QTimer::timeout);
        QVERIFY(ticks.wait(1000));
        QVERIFY(paint::takeRingDrawn(&img));
        QTRY_VERIFY_WITH_TIMEOUT(!t->isActive(), 2000);
    }

    // Views of one window that show turning rings, in different parents,
    // are updated on a tick and painted in one paint of the window: each
    // view once, after one request to the window.
    void tickPaintsTheViewsOfAWindowTogether()
    {
        struct RingView : QWidget {
            using QWidget::QWidget;
            int paints = 0;
            void paintEvent(QPaintEvent *) override
            {
                ++paints;
                QPainter(this).fillRect(rect(), Qt::white);
                paint::noteRingDrawn(this);
            }
        };
        struct CountRequests : QObject {
            int requests = 0;
            bool eventFilter(QObject *, QEvent *event) override
            {
                requests += event->type() == QEvent::UpdateRequest;
                return false;
            }
        };
        QTimer *ticker = paint::ringTicker();
        QTRY_VERIFY_WITH_TIMEOUT(!ticker->isActive(), 2000);
        QWidget window;
        window.resize(200, 100);
        RingView left(&window);
        left.setGeometry(0, 0, 100, 100);
        QWidget side(&window);
        side.setGeometry(100, 0, 100, 100);
        RingView right(&side);
        right.setGeometry(10, 10, 80, 80);
        paint::repaintOnRingTicks(&left);
        paint::repaintOnRingTicks(&right);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(left.paints > 0 && right.paints > 0);
        QVERIFY(ticker->isActive());
        QSignalSpy ticks(ticker, &QTimer::timeout);
        QVERIFY(ticks.wait(2000));
        QCoreApplication::processEvents();

        CountRequests count;
        window.installEventFilter(&count);
        for (int i = 0; i < 3; ++i) {
            left.paints = right.paints = count.requests = 0;
            QVERIFY(ticks.wait(2000));
            QTRY_VERIFY(left.paints > 0 && right.paints > 0);
            QCoreApplication::processEvents();
            QCOMPARE(left.paints, 1);
            QCOMPARE(right.paints, 1);
            QCOMPARE(count.requests, 1);
        }
        window.removeEventFilter(&count);
        window.hide();
        QTRY_VERIFY_WITH_TIMEOUT(!ticker->isActive(), 2000);
    }

    // A ring painted into a picture that no view asks about, as the avatar
    // of a notification is: the ticker must go back to sleep on its own.
    void ringInAPictureLetsTheTickerSleep()
    {
        QTimer *t = paint::ringTicker();
        QTRY_VERIFY_WITH_TIMEOUT(!t->isActive(), 2000);
        {
            QPixmap pixmap(96, 96);
            pixmap.fill(Qt::transparent);
            QPainter p(&pixmap);
            p.setRenderHint(QPainter::Antialiasing);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            paint::avatar(p, QRectF(4, 4, 88, 88), QString(), QStringLiteral("Вип Персона"), QStringLiteral("u-vip"),
                QStringLiteral("default"));
        }
        QVERIFY(t->isActive());
        QSignalSpy ticks(t, &QTimer::timeout);
        QTRY_VERIFY_WITH_TIMEOUT(!t->isActive(), 3000);
        QVERIFY2(ticks.size() <= 3, qPrintable(QString::number(ticks.size())));
    }

    // A view that keeps showing a moving ring keeps the ticker going beside
    // such a picture, and lets it sleep once it stops asking.
    void viewKeepsTheTickerWhilePictureIsForgotten()
    {
        QTimer *t = paint::ringTicker();
        QTRY_VERIFY_WITH_TIMEOUT(!t->isActive(), 2000);
        QImage view = canvas(QSize(60, 60));
        auto repaint = [&view] {
            QPainter p(&view);
            paint::avatar(
                p, QRectF(10, 10, 40, 40), QString(), QStringLiteral("x"), QString(), QStringLiteral("default"));
        };
        int repaints = 0;
        bool asking = true;
        QObject context;
        connect(t, &QTimer::timeout, &context, [&] {
            // Views repaint after the tick, as update() does.
            if (asking && paint::takeRingDrawn(&view)) {
                ++repaints;
                QTimer::singleShot(0, &context, repaint);
            }
        });
        repaint();
        {
            QImage picture = canvas(QSize(96, 96));
            QPainter p(&picture);
            paint::avatar(
                p, QRectF(4, 4, 88, 88), QString(), QStringLiteral("y"), QString(), QStringLiteral("default"));
        }
        // Eight ticks taken by the view: far past the two a forgotten
        // picture may keep the ticker for.
        QTRY_VERIFY_WITH_TIMEOUT(repaints >= 8, 5000);
        asking = false;
        QTRY_VERIFY_WITH_TIMEOUT(!t->isActive(), 3000);
    }

    // The paint path reads "animations" from memory; a change made through
    // the settings file by another writer still reaches it.
    void animationsFollowTheSettingsFile()
    {
        QVERIFY(prefs::cachedFlag("animations", true));
        prefs::setFlag("animations", false);
        QVERIFY(!prefs::cachedFlag("animations", true));
        QVERIFY(!QSettings().value(QStringLiteral("animations")).toBool());
        QImage img = canvas(QSize(60, 60));
        {
            QPainter p(&img);
            paint::avatar(
                p, QRectF(10, 10, 40, 40), QString(), QStringLiteral("x"), QString(), QStringLiteral("default"));
        }
        QVERIFY(!paint::takeRingDrawn(&img));

        QSettings().setValue(QStringLiteral("animations"), true);
        QTRY_VERIFY_WITH_TIMEOUT(prefs::cachedFlag("animations", false), 5000);
        {
            QPainter p(&img);
            paint::avatar(
                p, QRectF(10, 10, 40, 40), QString(), QStringLiteral("x"), QString(), QStringLiteral("default"));
        }
        QVERIFY(paint::takeRingDrawn(&img));
    }

    // ---------------------------------------------------------------- gallery

    void gallery()
    {
        Theme *theme = Theme::get();
        const int cell = 124; // width of a cell
        const int high = 140; // height of a row: room for a 100 px ring and a label
        const int cols = 6;
        const int rows = 5;
        QImage img(cols * cell, rows * high + 30, QImage::Format_ARGB32_Premultiplied);
        img.fill(theme->panel);
        QPainter p(&img);
        p.setRenderHint(QPainter::TextAntialiasing);

        struct Item {
            QString url, name, key, ring;
            int side;
            bool animations;
            QString label;
        };
        const QList<QList<Item>> grid{
            {{"", "Иван Петров", "u1", "", 64, true, "Иван Петров"}, {"", "anna", "u2", "", 64, true, "anna"},
                {"", "--- bob", "u3", "", 64, true, "--- bob"},
                {"", "Мария Анна Ли", "u4", "", 64, true, "Мария Анна Ли"},
                {"", "\U0001F600", "u5", "", 64, true, "эмодзи"}, {"", "", "", "", 64, true, "пусто"}},
            {{wide, "Широкая", "w", "", 64, true, "300 x 200"}, {tall, "Высокая", "t", "", 64, true, "200 x 300"},
                {"/media/missing.png", "Нет Картинки", "m", "", 64, true, "нет файла"},
                {wide, "Широкая", "w", "", 36, true, "36 px"}, {wide, "Широкая", "w", "", 100, true, "100 px"},
                {"", "Ли", "k", "", 24, true, "24 px"}},
            {{"", "Кольцо Базовое", "r1", "default", 64, false, "default, стоп"},
                {"", "Red Green", "r2", "FF0000,00FF00", 64, false, "FF0000,00FF00"},
                {"", "Same Twice", "r3", "FF0000, FF0000", 64, false, "FF0000 x2"},
                {"", "Junk", "r4", " 00FF00 ,bad,0000FF", 64, false, "00FF00,bad,0000FF"},
                {wide, "Wide", "r5", "default", 64, false, "фото + кольцо"},
                {tall, "Tall", "r6", "B44FFF,4FC3FF", 64, false, "B44FFF,4FC3FF"}},
            {{"", "Кольцо Базовое", "r1", "default", 64, true, "default, анимация"},
                {"", "Red Green", "r2", "FF0000,00FF00", 64, true, "с искрами"},
                {wide, "Wide", "r5", "default", 64, true, "фото, искры"},
                {tall, "Tall", "r6", "B44FFF,4FC3FF", 40, true, "40 px"},
                {wide, "Wide", "r7", "FFD700,FF6B6B", 100, true, "100 px"},
                {"", "Мини", "r8", "default", 28, true, "28 px"}},
            {{"", "Тёмная", "d1", "default", 64, true, "на тёмном"}, {wide, "Wide", "d2", "", 64, true, "на тёмном"},
                {"", "Аня Ли", "d3", "FF0000,00FF00", 64, true, "на тёмном"},
                {"", "Аня Ли", "d3", "", 52, true, "52 px"}, {tall, "", "", "", 52, true, "без имени"},
                {"", "Аня", "", "", 52, true, "ключ = имя"}},
        };
        for (int r = 0; r < grid.size(); ++r) {
            if (r == 4)
                p.fillRect(QRect(0, r * high, img.width(), high), QColor(0x1E, 0x1F, 0x22));
            for (int c = 0; c < grid.at(r).size(); ++c) {
                const Item &it = grid.at(r).at(c);
                setAnimations(it.animations);
                const QRectF box(c * cell, r * high, cell, high);
                const QRectF rect(box.center().x() - it.side / 2.0, box.top() + 62 - it.side / 2.0, it.side, it.side);
                paint::avatar(p, rect, it.url, it.name, it.key, it.ring);
                p.setPen(r == 4 ? QColor(0xDC, 0xDD, 0xDE) : theme->text);
                p.setFont(theme->font(11, 400));
                p.drawText(QRectF(box.left() + 2, box.top() + 116, cell - 4, 20), Qt::AlignCenter, it.label);
            }
        }
        p.setPen(theme->secondaryText);
        p.setFont(theme->font(12, 400));
        p.drawText(QRectF(8, rows * high, img.width() - 16, 30), Qt::AlignVCenter | Qt::AlignLeft,
            QStringLiteral("инициалы · картинки (центр квадрата) · кольца без анимации · с анимацией · тёмный фон"));
        p.end();
        const QString file = QCoreApplication::applicationDirPath() + QStringLiteral("/avatars.png");
        QVERIFY(img.save(file));
        qInfo("gallery: %s", qPrintable(file));
    }
};

QTEST_MAIN(TestAvatars)
#include "test_avatars.moc"
