// Painting a story frame into images: the frame boxes, the effect amplitude
// and motion, the effect layers, the media with and without "fit", and the
// overlay items, including sizes from a hostile overlay.

#include <QtTest>

#include "look/Theme.h"
#include "stories/StoryFrame.h"
#include "support/GuiFixture.h"
#include "support/Picture.h"

#include <QPainter>

#include <cmath>
#include <functional>

namespace {

using story::Effect;
using story::Item;

// Every painted test starts from such a canvas. The premultiplied format lets QPainter blend into
// it, and pixel() and pixelColor() convert the value back, so expected colours below are plain,
// not premultiplied, ones.
QImage canvas(int w, int h, QColor fill = Qt::transparent)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    // A new QImage of a given size holds uninitialised memory, so without the fill the pixels left
    // unpainted would be random.
    image.fill(fill);
    return image;
}

// The bounding box of the pixels that pass `lit`; null when none do.
QRect inkBox(const QImage &image, const std::function<bool(QRgb)> &lit)
{
    // A null QRect united with another gives the other, so the first lit pixel sets the box and
    // later ones grow it. Its right() and bottom() are the last lit pixels themselves: ink in
    // columns 10 to 19 gives right() 19 and width() 10.
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (lit(image.pixel(x, y)))
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

// Reads the red channel alone, so white and red count while pure green or blue do not. Antialiased
// edge pixels count only above half strength, which is why the size checks allow a pixel or two.
bool bright(QRgb c) { return qRed(c) > 128; }

bool near(double a, double b, double tolerance = 0.01) { return std::abs(a - b) <= tolerance; }

bool sameRect(const QRectF &a, const QRectF &b)
{
    return near(a.x(), b.x()) && near(a.y(), b.y()) && near(a.width(), b.width()) && near(a.height(), b.height());
}

// The size s of a text is a share of the frame height: 0.06 in a frame 640 high asks for 38.4 px.
// Position, rotation and colour keep the defaults of Item, and the tests rely on these being the
// frame's centre, unturned and white.
Item text(double s, const QString &words)
{
    Item it;
    it.kind = Item::Text;
    it.s = s;
    it.text = words;
    return it;
}

// The width w is a share of the frame width, 0.1 of 200 px being 20 px, and the points are shares
// of both frame sides.
Item stroke(double w, QList<QPointF> pts)
{
    Item it;
    it.kind = Item::Draw;
    it.w = w;
    it.pts = std::move(pts);
    return it;
}

// The size s of a sticker is a share of the frame width, unlike that of a text: 0.5 in a frame 200
// wide and 400 high gives 100 px.
Item sticker(double s)
{
    Item it;
    it.kind = Item::Sticker;
    it.s = s;
    // Never fetched: the image stays null, as while a sticker is loading.
    it.url = QStringLiteral("http://stickers.invalid/1.webp");
    return it;
}

// The effect's layer over a w x h image of `fill`, the frame filling it.
QImage layer(Effect effect, double seconds, int w, int h, QColor fill = Qt::transparent)
{
    // The amplitude passed below is fixed at 1, so the alphas and colours expected of a layer are
    // those at full strength. The frame equals the image, so the corner pixels of the image are
    // the corners of the frame.
    QImage image = canvas(w, h, fill);
    QPainter p(&image);
    story::drawLayer(p, effect, 1, seconds, QRectF(0, 0, w, h));
    return image;
}

// The argument edited is an index into list, and the pointer handed on points at that very
// element, not at a copy. Any negative value means that nothing is being edited, so no outline is
// drawn. The opaque black ground lets bright() find just the ink.
QImage items(QSize size, const QRectF &frame, const QList<Item> &list, int edited = -1)
{
    QImage image = canvas(size.width(), size.height(), Qt::black);
    QPainter p(&image);
    story::drawItems(p, frame, list, edited >= 0 ? &list.at(edited) : nullptr);
    return image;
}

// The ink width of white text drawn plainly in the theme's font at px.
int referenceWidth(const QString &words, int px)
{
    // The canvas must hold the whole text, since ink cut off at its edge would make the reference
    // too narrow. Measuring ink and not the font's advance keeps the side bearings of the first
    // and last letter out of both sides of the comparison.
    QImage image = canvas(1200, 200, Qt::black);
    QPainter p(&image);
    p.setFont(Theme::get()->font(px, 600));
    p.setPen(Qt::white);
    p.drawText(QPointF(20, 150), words);
    p.end();
    return inkBox(image, bright).width();
}

// A copy of the painter's state at one moment, for comparing before and after a drawing call. Only
// the fields listed here are compared, so a change of font or opacity would pass unnoticed.
struct PainterState {
    QPen pen;
    QBrush brush;
    QTransform transform;
    QPainter::CompositionMode mode;
    QRegion clip;
    QPainter::RenderHints hints;

    explicit PainterState(const QPainter &p)
        : pen(p.pen())
        , brush(p.brush())
        , transform(p.transform())
        , mode(p.compositionMode())
        , clip(p.clipRegion())
        , hints(p.renderHints())
    {
    }
    bool operator==(const PainterState &o) const
    {
        return pen == o.pen && brush == o.brush && transform == o.transform && mode == o.mode && clip == o.clip
            && hints == o.hints;
    }
};

} // namespace

// Each test case is a named lambda in rows. Qt Test runs initTestCase first, which fills the list,
// then painting_data turns each entry into a data row, and painting runs the lambda that the row
// points to.
class TestStoryFrame : public QObject {
    Q_OBJECT

    struct Row {
        const char *name;
        std::function<void()> run;
    };
    // Filled once and left unchanged afterwards, because the data rows refer to its entries by
    // index.
    QList<Row> rows;
    void buildRows();

private slots:
    void initTestCase() { buildRows(); }

    void painting_data()
    {
        // The index is passed and not the function, since an int needs no metatype declaration to
        // travel through a test column.
        QTest::addColumn<int>("row");
        for (int i = 0; i < rows.size(); ++i)
            QTest::newRow(rows.at(i).name) << i;
    }

    void painting()
    {
        QFETCH(int, row);
        // A failing QVERIFY inside the lambda returns from the lambda alone, and Qt Test records
        // the failure. Nothing may follow this call that relies on the checks having passed.
        rows.at(row).run();
    }
};

// The lambdas capture nothing from the test object, so each case builds its own images and can be
// run alone by its row name.
void TestStoryFrame::buildRows()
{
    rows = {
        {"frame boxes",
         [] {
             // Both boxes have the proportions 9:16 and share the centre of the given area. A
             // square of 1000 fits a box 1000 * 9 / 16 = 562.5 wide, at x (1000 - 562.5) / 2 =
             // 218.75; covering it takes a height of 1000 * 16 / 9 = 1777.78, which starts above
             // the area, at y -388.89.
             QVERIFY(sameRect(story::fitBox(QRectF(0, 0, 900, 1600)), QRectF(0, 0, 900, 1600)));
             QVERIFY(sameRect(story::fitBox(QRectF(0, 0, 1000, 1000)), QRectF(218.75, 0, 562.5, 1000)));
             // Here the width is the limit: 90 wide gives 160 high, and the spare 240 is split
             // evenly, so y is 20 + 120 = 140.
             QVERIFY(sameRect(story::fitBox(QRectF(10, 20, 90, 400)), QRectF(10, 140, 90, 160)));
             QVERIFY(sameRect(story::coverBox(QRectF(0, 0, 1000, 1000)), QRectF(0, -388.89, 1000, 1777.78)));
             QVERIFY(sameRect(story::coverBox(QRectF(0, 0, 90, 400)), QRectF(-67.5, 0, 225, 400)));
         }},
        {"beat on follows the envelope",
         [] {
             // The length is given because the first byte is zero; read as a C string, the
             // envelope would be empty and the pulse would be tested instead.
             const QByteArray envelope("\x00\xff", 2);
             for (const double intensity : {1.0, 0.5}) {
                 // The expected values run from 0.2 at sample 0 to 1.0 at sample 255, then are
                 // scaled by the intensity. Samples lie 50 ms apart, so 25 ms is halfway between
                 // them and gives 0.2 + 0.8 * 0.5 = 0.6. Outside the envelope the nearest end
                 // sample holds.
                 const story::EffectSetup setup{Effect::Glow, intensity, true};
                 // t + offset: halfway between the samples, on the second, long past the end, before the start
                 const QList<std::tuple<qint64, int, double>> cases{{25, 0, 0.6}, {0, 25, 0.6}, {10, 15, 0.6},
                     {50, 0, 1.0}, {0, 5000, 1.0}, {4000, 1000, 1.0}, {0, 0, 0.2}, {-400, 0, 0.2}};
                 for (const auto &[t, offset, expected] : cases)
                     QVERIFY2(near(story::amplitude(setup, t, envelope, offset), expected * intensity, 1e-9),
                         qPrintable(QStringLiteral("t %1 + %2").arg(t).arg(offset)));
             }
         }},
        {"beat off, or no envelope, pulses",
         [] {
             const QByteArray envelope("\x00\xff", 2);
             const double intensity = 0.8;
             // Either condition alone brings the pulse: beat off despite a usable envelope, or
             // beat on with an empty one.
             for (const auto &[beat, env] : {std::pair{false, envelope}, std::pair{true, QByteArray()}}) {
                 const story::EffectSetup setup{Effect::Wave, intensity, beat};
                 // The pulse swings between 0.25 and 1 of the intensity and starts in the middle,
                 // at (0.25 + 1) / 2 = 0.625.
                 QVERIFY(near(story::amplitude(setup, 0, env, 0), 0.625 * intensity, 1e-9));
                 // The offset only places the envelope.
                 QVERIFY(near(story::amplitude(setup, 0, env, 25), 0.625 * intensity, 1e-9));
                 // A quarter of a 0.9 Hz period: the top of the swing.
                 QVERIFY(near(story::amplitude(setup, 278, env, 0), intensity, 1e-4));
                 double low = 1e9;
                 double high = -1e9;
                 // A period lasts about 1111 ms, so 3000 ms hold more than two full swings, and
                 // steps of 7 ms land close enough to each extreme for the checks below.
                 for (qint64 t = 0; t < 3000; t += 7) {
                     const double a = story::amplitude(setup, t, env, 0);
                     low = std::min(low, a);
                     high = std::max(high, a);
                 }
                 // Checked from both sides: the swing must not leave its range, and it must also
                 // come near both ends, so a constant value in the range would fail.
                 QVERIFY(low >= 0.25 * intensity - 1e-9 && low < 0.26 * intensity);
                 QVERIFY(high <= intensity + 1e-9 && high > 0.99 * intensity);
             }
         }},
        {"effect None is still",
         [] {
             for (const bool beat : {true, false}) {
                 // Full intensity and an envelope at its maximum, so any influence of either would
                 // show as an amplitude other than zero.
                 const story::EffectSetup setup{Effect::None, 1.0, beat};
                 for (const qint64 t : {0, 25, 50, 1234})
                     QCOMPARE(story::amplitude(setup, t, QByteArray("\xff\xff\xff", 3), 0), 0.0);
             }
         }},
        {"media motion",
         [] {
             // The centre of this frame is (50, 100). Scaling happens about the centre, so the
             // mapped centre shows the shift alone, and the corner adds the scale. Pulse at 0.5
             // moves the corner by (-1.5, -3), which is 3 percent of the half sizes 50 and 100.
             const QRectF frame(0, 0, 100, 200);
             const double pi = 3.14159265358979323846;
             // effect, amplitude, seconds, where the top left corner and the centre go
             const QList<std::tuple<Effect, double, double, QPointF, QPointF>> cases{
                 {Effect::Pulse, 0.5, 3, QPointF(-1.5, -3), QPointF(50, 100)},
                 {Effect::Glow, 1, 3, QPointF(-1, -2), QPointF(50, 100)},
                 {Effect::Wave, 1, pi / 4.2, QPointF(8, 1.196), QPointF(60, 105.196)},
                 {Effect::Wave, 1, 0, QPointF(-2, -4), QPointF(50, 100)},
                 {Effect::Shake, 1, 0, QPointF(-1.5, 5), QPointF(50, 108)},
                 {Effect::Neon, 1, 3, QPointF(0, 0), QPointF(50, 100)},
                 {Effect::None, 1, 3, QPointF(0, 0), QPointF(50, 100)},
             };
             for (const auto &[effect, a, t, corner, centre] : cases) {
                 // Shake at time 0 shows both parts at once: the centre moves down by 8, and a
                 // scale of 1.03 takes the corner to (0 - 1.5, 8 - 3) = (-1.5, 5).
                 const QTransform m = story::mediaTransform(effect, a, t, frame);
                 const QPointF c = m.map(QPointF(0, 0));
                 const QPointF mid = m.map(QPointF(50, 100));
                 QVERIFY2(near(c.x(), corner.x()) && near(c.y(), corner.y()) && near(mid.x(), centre.x())
                         && near(mid.y(), centre.y()),
                     qPrintable(QStringLiteral("%1: (%2, %3) (%4, %5)")
                                    .arg(story::effectCode(effect))
                                    .arg(c.x())
                                    .arg(c.y())
                                    .arg(mid.x())
                                    .arg(mid.y())));
             }
         }},
        {"Glow over a transparent image",
         [] {
             // The glow layer darkens: black with an alpha of 41 in the middle and 77 in the
             // corners. A transparent ground leaves the layer's own alpha readable.
             const QImage image = layer(Effect::Glow, 0, 200, 300);
             QCOMPARE(qAlpha(image.pixel(100, 150)), 41);
             QCOMPARE(qAlpha(image.pixel(0, 0)), 77);
             QCOMPARE(qAlpha(image.pixel(199, 299)), 77);
             // rgb() sets the alpha byte to 255, so the mask removes it and only the colour is
             // compared with black.
             QCOMPARE(QColor(image.pixel(0, 0)).rgb() & 0xffffff, 0u);
         }},
        {"Neon hues turn with the time",
         [] {
             // seconds, hue at the top left, at the bottom right
             for (const auto &[t, first, second] : {std::tuple{9.5, 20, 140}, {0.0, 0, 120}, {4.5, 180, 300}}) {
                 // The expected hues turn by 40 degrees a second and lie 120 apart: 9.5 s gives
                 // 380, which wraps to 20, with 140 in the opposite corner.
                 const QImage image = layer(Effect::Neon, t, 100, 100, Qt::black);
                 const QColor a = image.pixelColor(0, 0);
                 const QColor b = image.pixelColor(99, 99);
                 // The colour is faint, with some 56 steps in its strongest channel, so one step
                 // changes the hue by about a degree. That rounding is what the tolerance of 3 is
                 // for.
                 QVERIFY2(std::abs(a.hsvHue() - first) <= 3, qPrintable(QString::number(a.hsvHue())));
                 QVERIFY2(std::abs(b.hsvHue() - second) <= 3, qPrintable(QString::number(b.hsvHue())));
                 // Added onto what is there: about 56 of 255 in the strongest channel.
                 QVERIFY(std::abs(std::max({a.red(), a.green(), a.blue()}) - 56) <= 2);
                 // Both corner colours fade out towards the middle, so almost nothing is added to
                 // the black there.
                 const QColor mid = image.pixelColor(50, 50);
                 QVERIFY(std::max({mid.red(), mid.green(), mid.blue()}) <= 2);
             }
         }},
        {"other layers",
         [] {
             for (const Effect e : {Effect::None, Effect::Pulse, Effect::Shake})
                 QVERIFY(inkBox(layer(e, 1, 60, 100), [](QRgb c) { return qAlpha(c) != 0; }).isNull());
             // Three white bands, 26, 19 and 13 of 255, rising from the bottom.
             const QImage image = layer(Effect::Wave, 0, 200, 400);
             QCOMPARE(qAlpha(image.pixel(100, 10)), 0);
             QCOMPARE(qAlpha(image.pixel(100, 210)), 0);
             QVERIFY(std::abs(qAlpha(image.pixel(100, 278)) - 26) <= 1);
             // Near the bottom all three bands overlap, and alphas combine by covering, not by
             // adding: 26, then 26 + 19 * (1 - 26/255) = 43, then 43 + 13 * (1 - 43/255) = 54, and
             // not 58.
             QVERIFY(std::abs(qAlpha(image.pixel(100, 395)) - 54) <= 2);
         }},
        {"text size follows the frame height",
         [] {
             // frame height, text, font pixels
             for (const auto &[fh, words, px] : {std::tuple{640.0, QStringLiteral("HHHHHHHHHH"), 38},
                      {90.0, QStringLiteral("HHHHHHHHHHHHHHHHHHHH"), 6}}) {
                 // The frame is wide enough to keep each text on one line. Its height alone sets
                 // the font: 0.06 * 640 = 38.4 gives 38 px, while 0.06 * 90 = 5.4 is expected to
                 // come out as 6, above its rounded value.
                 const QImage image = items(QSize(1100, 700), QRectF(0, 0, 1100, fh), {text(0.06, words)});
                 const int width = inkBox(image, bright).width();
                 QVERIFY2(std::abs(width - referenceWidth(words, px)) <= 1, qPrintable(QString::number(width)));
             }
         }},
        {"picture fit on and off",
         [] {
             // The picture is three times as wide as high and the frame is upright, so fitting
             // leaves bands above and below, and covering cuts off both sides.
             const QImage pic = picture(1200, 400);
             const QColor fill(40, 120, 200);
             const auto painted = [&](bool fit) {
                 // The frame sits inside a wider image, so painting outside it shows.
                 QImage image = canvas(560, 640);
                 QPainter p(&image);
                 story::drawMedia(p, QRectF(100, 0, 360, 640), pic, fit, QTransform());
                 return image;
             };
             const QImage whole = painted(true);
             // 360 x 120 at y 260: the yellow quarter is 90 x 30 at its top left.
             QCOMPARE(whole.pixelColor(105, 265), QColor(Qt::yellow));
             QCOMPARE(whole.pixelColor(185, 285), QColor(Qt::yellow));
             // The yellow ends at x 100 + 90 = 190 and y 260 + 30 = 290, so points 5 px inside and
             // 5 px outside that edge pin down the scale of 0.3.
             QCOMPARE(whole.pixelColor(195, 265), fill);
             QCOMPARE(whole.pixelColor(280, 375), fill);
             // Above and below: the picture blurred and darkened, never bright.
             for (const QPoint at : {QPoint(280, 200), QPoint(280, 600), QPoint(105, 5)}) {
                 const QColor c = whole.pixelColor(at);
                 QCOMPARE(c.alpha(), 255);
                 // The upper bound, 60 percent of the picture's blue of 200, proves the darkening;
                 // the lower one proves that the band shows the picture and is not plain black.
                 QVERIFY(c.blue() > 30 && c.blue() < 200 * 0.6);
             }
             // The frame spans columns 100 to 459, so 99 and 460 are the first columns outside it
             // and must stay untouched.
             QCOMPARE(whole.pixelColor(99, 300).alpha(), 0);
             QCOMPARE(whole.pixelColor(460, 300).alpha(), 0);

             // A red stripe across the middle of the picture, at 580..620 of
             // 1200: covering, the picture is 1920 x 640 from x -680.
             QImage striped = picture(1200, 400);
             // The temporary painter is destroyed at the end of this statement, so the image is
             // free again before it is drawn.
             QPainter(&striped).fillRect(580, 0, 40, 400, Qt::red);
             QImage cover = canvas(560, 640);
             {
                 QPainter p(&cover);
                 story::drawMedia(p, QRectF(100, 0, 360, 640), striped, false, QTransform());
             }
             // Covering scales by 640 / 400 = 1.6, so the stripe runs from 580 * 1.6 - 680 = 248
             // to 620 * 1.6 - 680 = 312. The four points probe 3 px to either side of its edges.
             QCOMPARE(cover.pixelColor(251, 320), QColor(Qt::red));
             QCOMPARE(cover.pixelColor(309, 320), QColor(Qt::red));
             QCOMPARE(cover.pixelColor(245, 320), fill);
             QCOMPARE(cover.pixelColor(315, 320), fill);
             QCOMPARE(cover.pixelColor(100, 0), fill);
             QCOMPARE(cover.pixelColor(99, 0).alpha(), 0);
             QCOMPARE(cover.pixelColor(460, 0).alpha(), 0);
             // A null picture paints nothing.
             QImage blank = canvas(50, 50);
             QPainter p(&blank);
             story::drawMedia(p, QRectF(0, 0, 50, 50), QImage(), true, QTransform());
             p.end();
             QCOMPARE(blank.pixelColor(25, 25).alpha(), 0);
         }},
        {"one-point stroke is a round dot",
         [] {
             // 0.1 of a 200 px frame: a dot 20 px across at (100, 100).
             const QImage image = items(QSize(200, 200), QRectF(0, 0, 200, 200), {stroke(0.1, {QPointF(0.5, 0.5)})});
             const QRect box = inkBox(image, bright);
             QVERIFY2(std::abs(box.width() - 20) <= 2 && std::abs(box.height() - 20) <= 2,
                 qPrintable(QStringLiteral("%1 x %2").arg(box.width()).arg(box.height())));
             QVERIFY(std::abs(box.center().x() - 100) <= 1 && std::abs(box.center().y() - 100) <= 1);
             // The pixel's middle lies about 9.2 px from the centre on the diagonal, still inside
             // the radius of 10. The pixels checked next lie about 12 and 10.6 px away, outside a
             // circle but inside a square.
             QVERIFY(bright(image.pixel(106, 106)));
             // Round, not square: the corners of its box stay dark.
             QVERIFY(!bright(image.pixel(108, 108)) && !bright(image.pixel(92, 92)));
         }},
        {"a line break in a text starts a new line",
         [] {
             const QRectF frame(0, 0, 360, 640);
             const QRect one = inkBox(items(QSize(360, 640), frame, {text(0.06, QStringLiteral("Ш"))}), bright);
             const QRect three
                 = inkBox(items(QSize(360, 640), frame, {text(0.06, QStringLiteral("Ш\nШ\nШ"))}), bright);
             QVERIFY(!one.isNull());
             // Stacked, not run together on one line.
             QVERIFY2(std::abs(three.width() - one.width()) <= 2 && three.height() > 2.5 * one.height(),
                 qPrintable(QStringLiteral("%1 x %2 against %3 x %4")
                                .arg(three.width()).arg(three.height()).arg(one.width()).arg(one.height())));
             // Half of the frame height of 640. Had only the first line been centred, the block
             // would sit lower by a full line.
             QVERIFY(std::abs(three.center().y() - 320) <= 3); // still centred on the item
         }},
        {"strokes lie under texts and stickers",
         [] {
             // The text comes first in the list and the stroke second, so drawing in plain list
             // order would put the stroke on top and fail the last check.
             Item word = text(0.2, QStringLiteral("Ш"));
             word.color = Qt::red;
             Item line = stroke(0.2, {QPointF(0, 0.5), QPointF(1, 0.5)});
             line.color = Qt::green;
             const QImage image = items(QSize(200, 200), QRectF(0, 0, 200, 200), {word, line});
             QCOMPARE(image.pixelColor(5, 100), QColor(Qt::green));
             // Demands the exact red, so only pixels that the letter covers fully count. The
             // stroke is 40 px wide and fills rows 80 to 120, so red within rows 85 to 114 must
             // have been painted after it.
             const QRect red = inkBox(image, [](QRgb c) { return c == QColor(Qt::red).rgb(); });
             QVERIFY(red.intersects(QRect(0, 85, 200, 30)));
         }},
        {"sticker still loading",
         [] {
             const QRectF frame(0, 0, 200, 400);
             const QList<Item> list{sticker(0.5)};
             // Without an image and without editing, a sticker leaves no trace.
             QVERIFY(inkBox(items(QSize(200, 400), frame, list), bright).isNull());
             // Being edited: only the dashed outline of a square sw x sw.
             const QImage image = items(QSize(200, 400), frame, list, 0);
             const QRect box = inkBox(image, bright);
             QVERIFY2(std::abs(box.left() - 50) <= 1 && std::abs(box.right() - 150) <= 1 && std::abs(box.top() - 150) <= 1
                     && std::abs(box.bottom() - 250) <= 1,
                 qPrintable(QStringLiteral("%1 %2 %3 %4").arg(box.left()).arg(box.top()).arg(box.right()).arg(box.bottom())));
             QVERIFY(!bright(image.pixel(100, 200)));
             // Counts lit pixels along the top edge, leaving out the corners. A solid line would
             // light all 96 of them and a missing one none, so a count in between shows the
             // dashes.
             int lit = 0;
             for (int x = 52; x < 148; ++x)
                 lit += bright(image.pixel(x, 150)) ? 1 : 0;
             QVERIFY2(lit > 20 && lit < 85, qPrintable(QString::number(lit)));
         }},
        {"edited text outline turns with the item",
         [] {
             // Black on black hides the letters, so the box found is that of the outline alone.
             Item word = text(0.1, QStringLiteral("текст"));
             word.color = Qt::black;
             const QList<Item> list{word};
             // The wrapping width fw is the frame's 300 px, so the outline runs from 150 - 150 + 8
             // = 8 to 300 - 8 = 292.
             const QRect flat = inkBox(items(QSize(300, 300), QRectF(0, 0, 300, 300), list, 0), bright);
             // (-fw/2 + 8, -H/2 - 4, fw - 16, H + 8) around the centre.
             QVERIFY(std::abs(flat.left() - 8) <= 1 && std::abs(flat.right() - 292) <= 1);
             word.r = 3.14159265358979323846 / 2;
             // The first list holds a copy of the item, made before it was turned, so the turned
             // one needs a list of its own.
             const QList<Item> turned{word};
             const QRect upright = inkBox(items(QSize(300, 300), QRectF(0, 0, 300, 300), turned, 0), bright);
             QVERIFY(std::abs(upright.top() - 8) <= 1 && std::abs(upright.bottom() - 292) <= 1);
             // A quarter turn swaps the sides: the flat outline's height becomes the width of the
             // upright one.
             QVERIFY(std::abs(upright.width() - flat.height()) <= 1);
         }},
        {"oversized sizes are held to the frame",
         [] {
             // The frame leaves a margin of 20 px all round, so anything an oversized item paints
             // outside the frame is compared too.
             const QSize size(200, 300);
             const QRectF frame(20, 20, 160, 260);
             // huge, the largest drawn size: a text one frame high, a stroke
             // one frame wide, a sticker four frames across
             const QList<std::tuple<Item, Item>> cases{
                 {text(1e300, QStringLiteral("Ж")), text(1.0, QStringLiteral("Ж"))},
                 {stroke(1e300, {QPointF(0.2, 0.2), QPointF(0.8, 0.9)}), stroke(1.0, {QPointF(0.2, 0.2), QPointF(0.8, 0.9)})},
                 {stroke(-1e300, {QPointF(0.2, 0.2)}), stroke(0, {QPointF(0.2, 0.2)})},
                 {sticker(1e300), sticker(4 * 260 / 160.0)},
                 {sticker(-1e300), sticker(0)},
             };
             for (const auto &[huge, largest] : cases) {
                 // Both pictures are drawn as edited, so the outline is compared along with the
                 // item. The largest sticker is 4 * 260 = 1040 px, written as a share of the frame
                 // width of 160, which is 6.5. Negative sizes must look like zero.
                 const QImage expected = items(size, frame, {largest}, 0);
                 QCOMPARE(items(size, frame, {huge}, 0), expected);
             }
         }},
        {"a large sticker is shrunk smoothly, at 1x and 2x, turned or not",
         [] {
             // One-pixel black and white squares: averaged they are grey;
             // sampled they stay black and white, the jagged look.
             QImage checker(512, 512, QImage::Format_ARGB32_Premultiplied);
             for (int y = 0; y < 512; ++y) {
                 for (int x = 0; x < 512; ++x)
                     checker.setPixel(x, y, (x + y) % 2 ? 0xFFFFFFFF : 0xFF000000);
             }
             story::ItemAssets assets;
             assets.font = Theme::get()->font(12, 600);
             // The sticker is 0.4 * 160 = 64 px wide, so 512 pixels shrink by 8, or by 4 at a
             // device pixel ratio of 2.
             Item it = sticker(0.4);
             // Loaded stickers are looked up by the url of the item, so the key must be the same
             // string.
             assets.stickers.insert(it.url, checker);
             for (const double dpr : {1.0, 2.0}) {
                 for (const double turn : {0.0, 0.3}) {
                     it.r = turn;
                     QImage image(QSize(160, 160) * dpr, QImage::Format_ARGB32_Premultiplied);
                     // Lets the painter work in the same 160 x 160 logical units at either ratio,
                     // while pixel() below still addresses device pixels.
                     image.setDevicePixelRatio(dpr);
                     image.fill(Qt::black);
                     QPainter p(&image);
                     story::drawItems(p, QRectF(0, 0, 160, 160), {it}, nullptr, assets);
                     p.end();
                     // The middle of the sticker, 64 px wide.
                     int off = 0;
                     // The square's corners lie 28.3 px from the sticker's centre, less than half
                     // its width of 32, so the area stays inside the sticker at any turn. It is
                     // scaled to device pixels, running from 120 with a side of 80 at a ratio of
                     // 2.
                     const QRect middle((QRectF(60, 60, 40, 40).topLeft() * dpr).toPoint(), QSize(40, 40) * dpr);
                     for (int y = middle.top(); y <= middle.bottom(); ++y) {
                         for (int x = middle.left(); x <= middle.right(); ++x)
                             off += qAbs(qGray(image.pixel(x, y)) - 128) > 40;
                     }
                     // Allows two percent of stray pixels, 32 of 1600 at a ratio of 1. Plain
                     // sampling would leave nearly all of them black or white.
                     QVERIFY2(off < middle.width() * middle.height() / 50,
                         qPrintable(QStringLiteral("dpr %1 turn %2: %3 pixels far from grey").arg(dpr).arg(turn).arg(off)));
                 }
             }
         }},
        {"a text far longer than the frame draws what the frame shows",
         [] {
             QString words;
             while (words.size() < 4000)
                 words += QStringLiteral("слово ");
             const QSize size(90, 160);
             const QRectF frame(0, 0, 90, 160);
             Item long_ = text(0.2, words);
             // Centred on the frame and far taller than it, the text covers
             // it from edge to edge: no line the frame shows is skipped,
             // turned or not.
             for (const double turn : {0.0, 0.5}) {
                 long_.r = turn;
                 const QRect ink = inkBox(items(size, frame, {long_}), bright);
                 // The image's rows run from 0 to 159, so ink must reach within 2 px of both
                 // edges.
                 QVERIFY2(ink.top() <= 2 && ink.bottom() >= 157, qPrintable(QString::number(turn)));
             }
         }},
        {"drawing leaves the painter as it was",
         [] {
             Item word = text(0.1, QStringLiteral("a"));
             const QList<Item> list{word, stroke(0.1, {QPointF(0.1, 0.1)}), sticker(0.3)};
             QImage image = canvas(100, 200);
             QPainter p(&image);
             // Each setting differs from a new painter's default, so code that resets the state
             // instead of restoring it is caught as well.
             p.setPen(QPen(Qt::blue, 3));
             p.setBrush(Qt::yellow);
             p.translate(3, 4);
             p.setClipRect(QRect(0, 0, 90, 190));
             p.setCompositionMode(QPainter::CompositionMode_Multiply);
             const PainterState before(p);
             const QRectF frame(0, 0, 90, 160);
             story::drawMedia(p, frame, picture(40, 40), true, story::mediaTransform(Effect::Pulse, 1, 1, frame));
             QVERIFY(PainterState(p) == before);
             for (const Effect e : story::allEffects()) {
                 story::drawLayer(p, e, 1, 1, frame);
                 // Checked after each effect and not once at the end, so the failure names the
                 // effect that left something behind.
                 QVERIFY2(PainterState(p) == before, qPrintable(story::effectCode(e)));
             }
             // The list holds a text, a stroke and a sticker, and the text is being edited, so the
             // outline is covered along with the drawing of each kind.
             story::drawItems(p, frame, list, &list.first());
             QVERIFY(PainterState(p) == before);
         }},
    };
}

TARV_GUI_TEST_MAIN(TestStoryFrame)
#include "test_storyframe.moc"
