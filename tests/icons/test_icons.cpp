// Tinted icons. Also renders the icon gallery (PNGs under
// <build>/icons-gallery) that the artwork is judged by.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QtTest>

#include "look/AppStyle.h"
#include "look/Icons.h"
#include "look/Theme.h"

#include <QAction>
#include <QLineEdit>

namespace {

// Names without the ".svg" suffix. The resource test requires this list and the files to match
// exactly, and the gallery lays its pictures out in this order, so a new icon has to be entered
// here as well as in the resources.
const QStringList kNames = {"add-photo", "add-react", "alarm", "apps", "archive", "attach", "back", "block", "cake",
    "channel", "check", "checks", "circle", "clip", "clock", "close", "command", "copy", "delete", "down", "download",
    "edit", "eraser", "file", "folder-add", "forward", "gift", "group", "hidden", "home", "info", "keyboard", "link",
    "lock", "logout", "menu", "mic", "moon", "music", "mute", "open", "person", "phone", "photo", "pin", "plus", "poll",
    "premium", "react", "read", "reply", "ring", "search", "send", "settings", "shield", "shield-check", "smile",
    "stories", "sun", "transcribe", "translate", "unarchive", "unmute", "video", "volume"};

// Brings pixmaps to one non-premultiplied format. QImage equality needs equal formats, so images
// must pass through here before they are compared.
QImage plain(const QPixmap &pm) { return pm.toImage().convertToFormat(QImage::Format_ARGB32); }

// Counts a faint antialiased edge pixel the same as a solid one, so the result is the glyph's
// outer extent in pixels, not its weight.
int coveredPixels(const QImage &img)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += qAlpha(img.pixel(x, y)) > 0;
    return n;
}

// Returns 0 for an image that is empty or wholly transparent, and 255 once a single pixel is fully
// opaque.
int maxAlpha(const QImage &img)
{
    int m = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            m = std::max(m, qAlpha(img.pixel(x, y)));
    return m;
}

// Compares by content, not by cacheKey(), because QIcon may hand out a separate pixmap with the
// same pixels. The ratio is compared too: 40 px at ratio 2 and 40 px at ratio 1 are different
// pictures on screen.
bool sameImage(const QPixmap &a, const QPixmap &b)
{
    return a.size() == b.size() && a.devicePixelRatio() == b.devicePixelRatio() && plain(a) == plain(b);
}

// Bounding box of the pixels whose alpha differs from the background's.
QRect inked(const QImage &img)
{
    // Starts as a null rectangle, which a union ignores, so the first inked pixel sets the box by
    // itself. A blank image returns the null rectangle.
    QRect box;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(img.pixel(x, y)) != 0)
                box |= QRect(x, y, 1, 1);
    return box;
}

} // namespace

// The slots run in the order declared and share one process-wide icon cache, so cache checks
// compare the size before and after instead of expecting a fixed number. A check that expects
// growth therefore needs a combination of name, size, colour and ratio that no earlier slot has
// rendered; keep this in mind when adding or reordering tests.
class TestIcons : public QObject {
    Q_OBJECT
private slots:
    void resourcesHoldExactlyTheNamedIcons();
    void everyIconRendersInItsBox();
    void cacheKeyFormat();
    void pixmapSizeRatioAndCache();
    void tintReplacesColour();
    void tintAlphaIsKept();
    void unknownNameIsTransparent();
    void iconHasFourSizesTwoModes();
    void iconInvalidActiveUsesNormal();
    void drawCentresAndRounds();
    void drawSkipsTinyRects();
    void drawUsesDeviceRatioAtLeastTwo();
    void clearButtonFollowsTheme();
    void gallery();
};

void TestIcons::resourcesHoldExactlyTheNamedIcons()
{
    // Comparing the list with the files would still pass if an icon vanished from both, so the
    // count is pinned as well. Adding or removing an icon means changing this number.
    QCOMPARE(kNames.size(), 66);
    QStringList found;
    // Lists the top level only, and every entry counts, so a stray file or a subdirectory fails
    // the comparison.
    QDirIterator it(":/icons");
    while (it.hasNext()) {
        it.next();
        found << it.fileName();
    }
    // The iterator promises no order, so both lists are sorted before they are compared.
    found.sort();
    QStringList expected;
    for (const QString &n : kNames)
        expected << n + ".svg";
    expected.sort();
    QCOMPARE(found, expected);
}

void TestIcons::everyIconRendersInItsBox()
{
    for (const QString &name : kNames) {
        QFile f(":/icons/" + name + ".svg");
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(name));
        const QByteArray svg = f.readAll();
        // Checked in the text because the renderer would scale a drawing with any other view box
        // to fit, and the pixel checks below could still pass.
        QVERIFY2(svg.contains("viewBox=\"0 0 24 24\""), qPrintable(name));
        // Single colour: black only, the tint replaces it.
        QVERIFY2(!svg.contains("#fff") && !svg.contains("rgb(") && !svg.contains("opacity"), qPrintable(name));
        QSvgRenderer r(QStringLiteral(":/icons/%1.svg").arg(name));
        QVERIFY2(r.isValid(), qPrintable(name));
        QCOMPARE(r.defaultSize(), QSize(24, 24));

        for (int size : {16, 20, 24, 32}) {
            const QPixmap pm = icons::pixmap(name, size, QColor("#112233"), 1.0);
            QCOMPARE(pm.size(), QSize(size, size));
            const QImage img = plain(pm);
            // The limits use integer division. At 16 px there are 256 pixels, so at least 13 (more
            // than 256 / 20 = 12) and at most 191 (fewer than 192) may carry ink.
            const int covered = coveredPixels(img);
            // Not empty, and a glyph, not a filled square.
            QVERIFY2(covered > size * size / 20, qPrintable(QString("%1 @%2: %3").arg(name).arg(size).arg(covered)));
            QVERIFY2(covered < size * size * 3 / 4, qPrintable(QString("%1 @%2: %3").arg(name).arg(size).arg(covered)));
        }
        // About 2 px of padding at 24 px: the ink stays off the very edge and
        // fills most of the box.
        const QRect box = inked(plain(icons::pixmap(name, 96, Qt::black, 1.0)));
        // At 96 px one view box unit is 4 px, so the ink must stay at least one unit from each
        // edge. QRect's right() and bottom() are inclusive: 4 to 91 is 88 px, or 22 of the 24
        // units.
        QVERIFY2(box.left() >= 4 && box.top() >= 4 && box.right() <= 91 && box.bottom() <= 91,
            qPrintable(
                QString("%1 box %2,%3 %4x%5").arg(name).arg(box.x()).arg(box.y()).arg(box.width()).arg(box.height())));
        // The longer side must reach half the box. Only one side is asked for, so flat or narrow
        // glyphs pass too.
        QVERIFY2(std::max(box.width(), box.height()) >= 48, qPrintable(name));
    }
}

void TestIcons::cacheKeyFormat()
{
    using icons::detail::cacheKey;
    // The key is name, logical size, colour as #aarrggbb and ratio, joined by bars. The ratio has
    // at most six significant digits and no trailing zeros, so 2 stays "2" and a third becomes
    // "0.333333".
    QCOMPARE(cacheKey("close", 20, QColor("#B5BAC1"), 2), QString("close|20|#ffb5bac1|2"));
    QCOMPARE(cacheKey("send", 20, QColor(255, 255, 255), 1.5), QString("send|20|#ffffffff|1.5"));
    QCOMPARE(cacheKey("pin", 18, QColor(0x12, 0x34, 0x56, 128), 1.25), QString("pin|18|#80123456|1.25"));
    QCOMPARE(cacheKey("x", 16, QColor(0, 0, 0, 0), 1.0 / 3), QString("x|16|#00000000|0.333333"));
    // The colour is keyed by its ARGB value, whatever its spec.
    QCOMPARE(cacheKey("x", 16, QColor::fromHsv(0, 255, 255), 2), cacheKey("x", 16, QColor(255, 0, 0), 2));

    // Ratios that print alike share the cached pixmap; ratios that do not, do not.
    const QPixmap a = icons::pixmap("search", 20, Qt::red, 1.25);
    // 1.2500001 needs eight significant digits, so at six it prints as 1.25 and finds the first
    // pixmap. Equal cacheKey() values mean the same shared pixel data, not merely a similar
    // picture.
    const QPixmap b = icons::pixmap("search", 20, Qt::red, 1.2500001);
    QCOMPARE(a.cacheKey(), b.cacheKey());
    const QPixmap c = icons::pixmap("search", 20, Qt::red, 1.26);
    QVERIFY(c.cacheKey() != a.cacheKey());
    // Colour alpha is part of the key.
    const QPixmap d = icons::pixmap("search", 20, QColor(255, 0, 0, 200), 1.25);
    QVERIFY(d.cacheKey() != a.cacheKey());
}

void TestIcons::pixmapSizeRatioAndCache()
{
    const int before = icons::detail::cacheSize();
    const QPixmap pm = icons::pixmap("send", 20, QColor(255, 255, 255), 1.5);
    // QPixmap::size() is in physical pixels, 20 x 1.5 = 30; deviceIndependentSize() divides the
    // ratio out again and gives 20.
    QCOMPARE(pm.size(), QSize(30, 30));
    QCOMPARE(pm.devicePixelRatio(), 1.5);
    QCOMPARE(pm.deviceIndependentSize(), QSizeF(20, 20));
    QCOMPARE(icons::detail::cacheSize(), before + 1);
    const QPixmap again = icons::pixmap("send", 20, QColor(255, 255, 255), 1.5);
    QCOMPARE(again.cacheKey(), pm.cacheKey());
    QCOMPARE(icons::detail::cacheSize(), before + 1);

    // Physical side = size x ratio rounded, halves away from zero.
    QCOMPARE(icons::pixmap("send", 17, Qt::white, 1.5).size(), QSize(26, 26)); // 25.5
    QCOMPARE(icons::pixmap("send", 20, Qt::white, 1.25).size(), QSize(25, 25));
    // This case tells the rounding rules apart. Rounding halves to even would give 12 here, while
    // 25.5 above becomes 26 under either rule.
    QCOMPARE(icons::pixmap("send", 10, Qt::white, 1.25).size(), QSize(13, 13)); // 12.5
    QCOMPARE(icons::pixmap("send", 16, Qt::white, 2).size(), QSize(32, 32));
    QCOMPARE(icons::pixmap("send", 24, Qt::white, 1).size(), QSize(24, 24));
    QCOMPARE(icons::pixmap("send", 32, Qt::white, 3).devicePixelRatio(), 3.0);
}

void TestIcons::tintReplacesColour()
{
    const QColor tint("#5865F2");
    const QImage img = plain(icons::pixmap("settings", 32, tint, 2));
    int opaque = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb px = img.pixel(x, y);
            // A fully covered pixel must be exactly the tint. Partly covered ones may have lost
            // precision in premultiplied storage: at alpha 64 one stored step is worth 255 / 64,
            // about 4 levels of colour, which is the tolerance allowed. Below 64 the error grows,
            // so those pixels are not checked.
            if (qAlpha(px) == 255) {
                ++opaque;
                QCOMPARE(QColor::fromRgba(px), tint);
            } else if (qAlpha(px) >= 64) {
                // Edge pixels: the same colour at partial coverage.
                QVERIFY(std::abs(qRed(px) - tint.red()) <= 4);
                QVERIFY(std::abs(qGreen(px) - tint.green()) <= 4);
                QVERIFY(std::abs(qBlue(px) - tint.blue()) <= 4);
            }
        }
    // Without this, an image with no opaque pixels would pass, since the exact comparison would
    // never have run.
    QVERIFY(opaque > 50);
}

void TestIcons::tintAlphaIsKept()
{
    // Both images have the same shape, and the opaque tint's alpha is the plain coverage of each
    // pixel. That makes it the reference for the translucent one.
    const QImage opaque = plain(icons::pixmap("send", 20, QColor(255, 255, 255), 1.5));
    const QImage half = plain(icons::pixmap("send", 20, QColor(255, 255, 255, 128), 1.5));
    QCOMPARE(maxAlpha(opaque), 255);
    QCOMPARE(maxAlpha(half), 128);
    int fully = 0;
    for (int y = 0; y < half.height(); ++y)
        for (int x = 0; x < half.width(); ++x) {
            const int a = qAlpha(opaque.pixel(x, y));
            // A pixel with coverage 128 should get 128 * 128 / 255 = 64 in the translucent image.
            // One step either way is allowed for rounding.
            const int h = qAlpha(half.pixel(x, y));
            // In proportion to the coverage.
            QVERIFY2(
                std::abs(h - a * 128 / 255) <= 1, qPrintable(QString("%1,%2: %3 vs %4").arg(x).arg(y).arg(h).arg(a)));
            if (a == 255) {
                ++fully;
                QCOMPARE(h, 128);
            }
        }
    // Makes sure the exact check for fully covered pixels ran on more than a few of them.
    QVERIFY(fully > 20);
}

void TestIcons::unknownNameIsTransparent()
{
    const int before = icons::detail::cacheSize();
    // An unknown name gives a transparent pixmap of the full size and ratio, not a null one, so
    // code that measures the result sees what it would see for a real icon.
    const QPixmap pm = icons::pixmap("no-such-icon", 20, QColor(255, 255, 255), 1.5);
    QVERIFY(!pm.isNull());
    QCOMPARE(pm.size(), QSize(30, 30));
    QCOMPARE(pm.devicePixelRatio(), 1.5);
    QCOMPARE(maxAlpha(plain(pm)), 0);
    QCOMPARE(icons::detail::cacheSize(), before + 1); // cached like any other
    QCOMPARE(icons::pixmap("no-such-icon", 20, QColor(255, 255, 255), 1.5).cacheKey(), pm.cacheKey());
    // The failed lookup is remembered too, so asking again adds no second entry.
    QCOMPARE(icons::detail::cacheSize(), before + 1);

    // icon() and draw() of an unknown name: transparent pixmaps, nothing drawn.
    const QIcon ic = icons::icon("no-such-icon", Qt::black, Qt::red);
    QCOMPARE(maxAlpha(plain(ic.pixmap(QSize(16, 16), 2.0))), 0);
    QImage canvas(40, 40, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter p(&canvas);
    icons::draw(p, QRectF(0, 0, 40, 40), "no-such-icon", Qt::black);
    p.end();
    QCOMPARE(maxAlpha(canvas), 0);
}

void TestIcons::iconHasFourSizesTwoModes()
{
    const QColor normal("#B5BAC1"), active("#F2F3F5");
    const int before = icons::detail::cacheSize();
    const QIcon ic = icons::icon("attach", normal, active);
    QCOMPARE(icons::detail::cacheSize(), before); // nothing rendered until asked for
    QVERIFY(!ic.isNull());
    // The sizes are announced without rendering, which is why this check can stand before the
    // first pixmap is requested.
    QCOMPARE(ic.availableSizes(), (QList<QSize>{{16, 16}, {20, 20}, {24, 24}, {32, 32}}));
    for (int size : {16, 20, 24, 32}) {
        for (auto [mode, colour] : {std::pair{QIcon::Normal, normal}, std::pair{QIcon::Active, active}}) {
            // The requested size is logical, so at ratio 2 the result has twice as many pixels on
            // each side.
            const QPixmap got = ic.pixmap(QSize(size, size), 2.0, mode, QIcon::Off);
            QCOMPARE(got.size(), QSize(size * 2, size * 2));
            QCOMPARE(got.devicePixelRatio(), 2.0);
            // Asking for the expected picture directly uses the key the icon has just filled, so
            // it adds nothing to the cache and the count after the loops is purely the icon's own
            // 4 x 2 entries.
            QVERIFY2(sameImage(got, icons::pixmap("attach", size, colour, 2.0)),
                qPrintable(QString("size %1 mode %2").arg(size).arg(int(mode))));
        }
    }
    QCOMPARE(icons::detail::cacheSize(), before + 8); // four sizes, two modes
    // The same pair again renders nothing new.
    icons::icon("attach", normal, active).pixmap(QSize(20, 20), 2.0, QIcon::Active);
    // The second QIcon is a new object, but its pictures come from the same cache, which is keyed
    // by colour and size and not by icon.
    QCOMPARE(icons::detail::cacheSize(), before + 8);

    // A plain screen gets the finer picture smoothed down to its size, and
    // painting draws what pixmap() gives.
    const QPixmap plainScreen = ic.pixmap(QSize(20, 20), 1.0);
    QCOMPARE(plainScreen.size(), QSize(20, 20));
    QCOMPARE(plainScreen.devicePixelRatio(), 1.0);
    // Smoothing down can leave no pixel fully covered, so strong ink is asked for here, not an
    // alpha of exactly 255.
    QVERIFY(maxAlpha(plain(plainScreen)) > 200);
    QImage canvas(20, 20, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter p(&canvas);
    ic.paint(&p, QRect(0, 0, 20, 20));
    p.end();
    // Converted because QImage's equality fails at once when the formats differ, even if the
    // pictures look alike.
    QVERIFY(canvas == plain(plainScreen).convertToFormat(canvas.format()));

    // Disabled is the style's greyed form of the normal picture.
    const QImage disabled = plain(ic.pixmap(QSize(20, 20), 2.0, QIcon::Disabled));
    QCOMPARE(disabled.size(), QSize(40, 40));
    QVERIFY(maxAlpha(disabled) > 0);
    // Having some ink is not enough: the disabled picture must also differ from the normal one.
    QVERIFY(!sameImage(ic.pixmap(QSize(20, 20), 2.0, QIcon::Disabled), ic.pixmap(QSize(20, 20), 2.0)));
}

void TestIcons::iconInvalidActiveUsesNormal()
{
    const QColor normal("#80848E");
    const int before = icons::detail::cacheSize();
    // A default-constructed QColor is invalid, which stands for "no separate active colour".
    const QIcon ic = icons::icon("search", normal, QColor());
    for (int size : {16, 20, 24, 32}) {
        const QPixmap n = ic.pixmap(QSize(size, size), 2.0, QIcon::Normal);
        const QPixmap a = ic.pixmap(QSize(size, size), 2.0, QIcon::Active);
        QVERIFY(sameImage(n, a));
        QVERIFY(sameImage(a, icons::pixmap("search", size, normal, 2.0)));
    }
    // Both modes produce the same key, so the four sizes add four entries where two distinct
    // colours would add eight.
    QCOMPARE(icons::detail::cacheSize(), before + 4); // the active pixmaps are the normal ones
    // The default argument is the invalid colour.
    QVERIFY(sameImage(icons::icon("search", normal).pixmap(QSize(20, 20), 2.0, QIcon::Active),
        icons::pixmap("search", 20, normal, 2.0)));
}

void TestIcons::drawCentresAndRounds()
{
    // 23.5 x 40 at (10, 20): side 24, centred on (21.75, 40) -> (9.75, 28, 24, 24).
    QImage canvas(60, 80, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter p(&canvas);
    icons::draw(p, QRectF(10, 20, 23.5, 40), "apps", Qt::black);
    p.end();
    const QRect box = inked(canvas);
    QVERIFY(!box.isEmpty());
    // The drawn square spans 9.75 to 33.75 across and touches pixel columns 9 to 33. The allowed
    // area runs to column 34 and row 52, leaving one spare pixel at the right and at the bottom
    // for smoothing.
    QVERIFY2(QRect(9, 28, 26, 25).contains(box),
        qPrintable(QString("%1,%2 %3x%4").arg(box.x()).arg(box.y()).arg(box.width()).arg(box.height())));
    // "apps" is symmetric: its ink is centred on the rect's centre.
    QVERIFY(std::abs((box.left() + box.right() + 1) / 2.0 - 21.75) <= 1.0);
    // The + 1 is there because bottom() is the last inked row, not the edge after it: rows 28 to
    // 51 have their centre at (28 + 51 + 1) / 2 = 40.
    QVERIFY(std::abs((box.top() + box.bottom() + 1) / 2.0 - 40.0) <= 1.0);
    // Rendered at 24 logical px and ratio 2 (the image's ratio 1 raised to 2).
    QVERIFY(icons::detail::cacheSize() > 0);
    const int before = icons::detail::cacheSize();
    // Used as a probe: if draw() rendered with exactly these values the entry exists and the count
    // stays put. Any other size or ratio would add one.
    icons::pixmap("apps", 24, Qt::black, 2);
    QCOMPARE(icons::detail::cacheSize(), before);
}

void TestIcons::drawSkipsTinyRects()
{
    QImage canvas(20, 20, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    const int before = icons::detail::cacheSize();
    QPainter p(&canvas);
    // The side is the shorter edge rounded to a whole number. 0.4 and 0.49 become 0 and -5 stays
    // negative, so draw() returns without touching the cache, whichever edge is the short one.
    icons::draw(p, QRectF(2, 2, 0.4, 10), "close", Qt::black);
    icons::draw(p, QRectF(2, 2, 10, 0.49), "close", Qt::black);
    icons::draw(p, QRectF(2, 2, -5, 10), "close", Qt::black);
    p.end();
    QCOMPARE(maxAlpha(canvas), 0);
    QCOMPARE(icons::detail::cacheSize(), before);
    // 0.5 rounds to 1: drawn at side 1.
    QPainter q(&canvas);
    icons::draw(q, QRectF(2, 2, 0.5, 10), "close", Qt::black);
    q.end();
    // Only the new cache entry is checked, since a one-pixel icon may leave hardly any visible
    // ink.
    QCOMPARE(icons::detail::cacheSize(), before + 1);
}

void TestIcons::drawUsesDeviceRatioAtLeastTwo()
{
    int before = icons::detail::cacheSize();
    QImage hi(90, 90, QImage::Format_ARGB32_Premultiplied);
    // 90 physical pixels at ratio 3 make a canvas of 30 x 30 logical units, which the icon fills
    // exactly.
    hi.setDevicePixelRatio(3);
    hi.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image's pixels are read.
        QPainter p(&hi);
        icons::draw(p, QRectF(0, 0, 30, 30), "moon", Qt::black);
    }
    QVERIFY(maxAlpha(hi) == 255);
    QCOMPARE(icons::detail::cacheSize(), before + 1);
    // The same probe as for "apps": no growth shows that draw() took the device's ratio of 3 as it
    // was.
    icons::pixmap("moon", 30, Qt::black, 3);
    QCOMPARE(icons::detail::cacheSize(), before + 1);

    // Taken again because the first half has added an entry.
    before = icons::detail::cacheSize();
    QImage lo(30, 30, QImage::Format_ARGB32_Premultiplied);
    lo.setDevicePixelRatio(1.25);
    lo.fill(Qt::transparent);
    {
        QPainter p(&lo);
        icons::draw(p, QRectF(0, 0, 20, 20), "moon", Qt::black);
    }
    QCOMPARE(icons::detail::cacheSize(), before + 1);
    // Finding the entry at ratio 2 shows that the device's 1.25 was raised; rendering at 1.25
    // would have stored another key, and this call would then add a second entry.
    icons::pixmap("moon", 20, Qt::black, 2);
    QCOMPARE(icons::detail::cacheSize(), before + 1);
}

// The gallery: every icon in three tints at 16, 20, 24 and 32 px, on a light
// and a dark background, drawn as the views draw them (icons::draw on a 1x
// device, rendered at ratio 2 and scaled down), plus 2x versions and a large
// sheet. Written to <build>/icons-gallery.
void TestIcons::gallery()
{
    // mkpath() also succeeds when the directory is already there, and pictures from an earlier run
    // are overwritten. Nothing here judges the artwork: the slot fails only if the directory or a
    // picture cannot be written.
    const QString dir = QStringLiteral(TARV_BINARY_DIR "/icons-gallery");
    QVERIFY(QDir().mkpath(dir));
    // The file member is the part of the output name that tells the schemes apart, and panel
    // shades every second row. The main gallery shows all three tints, the large sheet uses the
    // first and the small sheets the second.
    struct Scheme {
        const char *file;
        QColor bg, panel, label;
        QColor tints[3];
    };
    const Scheme schemes[] = {
        {"light", QColor("#FFFFFF"), QColor("#F2F3F5"), QColor("#313338"),
            {QColor("#060607"), QColor("#5C5E66"), QColor("#5865F2")}},
        {"dark", QColor("#1E1F22"), QColor("#2B2D31"), QColor("#DBDEE1"),
            {QColor("#F2F3F5"), QColor("#B5BAC1"), QColor("#7B8BFF")}},
    };
    const int sizes[] = {16, 20, 24, 32};
    // Names fill two columns, and the row count is rounded up so that an odd name still fits: 66
    // names give 33 rows.
    const int cell = 38, nameW = 96, rowH = 38, rows = (int(kNames.size()) + 1) / 2;
    // One column holds the name and a cell for each tint and size: 96 + 3 * 4 * 38 + 16 = 568. The
    // whole picture is then 2 * 568 + 8 = 1144 wide and 33 * 38 + 24 = 1278 high, the extra 24
    // being the line of size headings.
    const int blockW = nameW + 3 * 4 * cell + 16;
    const int width = 2 * blockW + 8, height = rows * rowH + 24;

    for (const Scheme &s : schemes) {
        for (int scale : {1, 2}) {
            QImage img(width * scale, height * scale, QImage::Format_ARGB32_Premultiplied);
            // With the ratio set, the painter works in logical units, so the same layout numbers
            // serve both scales and only the pixel count doubles.
            img.setDevicePixelRatio(scale);
            img.fill(s.bg);
            QPainter p(&img);
            p.setRenderHint(QPainter::Antialiasing);
            QFont f;
            f.setPixelSize(11);
            p.setFont(f);
            for (int col = 0; col < 2; ++col) {
                const int x0 = col * blockW + 4;
                p.setPen(s.label);
                for (int t = 0; t < 3; ++t)
                    for (int k = 0; k < 4; ++k)
                        p.drawText(QRectF(x0 + nameW + (t * 4 + k) * cell, 2, cell, 18), Qt::AlignCenter,
                            QString::number(sizes[k]));
                for (int r = 0; r < rows; ++r) {
                    // Names run down the first column and then the second: with 33 rows, the
                    // second column starts at index 33.
                    const int i = col * rows + r;
                    // Reached only when the number of names is odd and the last cell of the second
                    // column is empty.
                    if (i >= kNames.size())
                        break;
                    const int y = 24 + r * rowH;
                    if (r % 2)
                        p.fillRect(QRectF(x0, y, blockW - 8, rowH), s.panel);
                    p.setPen(s.label);
                    p.drawText(QRectF(x0 + 4, y, nameW - 8, rowH), Qt::AlignVCenter | Qt::AlignLeft, kNames[i]);
                    for (int t = 0; t < 3; ++t)
                        for (int k = 0; k < 4; ++k) {
                            const QRectF c(x0 + nameW + (t * 4 + k) * cell, y, cell, rowH);
                            const double d = sizes[k];
                            // Each icon is centred in its cell, so the four sizes share one middle
                            // line along the row.
                            icons::draw(
                                p, QRectF(c.center().x() - d / 2, c.center().y() - d / 2, d, d), kNames[i], s.tints[t]);
                        }
                }
            }
            // The painter has to let go of the image before it is saved.
            p.end();
            const QString file = dir + QStringLiteral("/gallery-%1@%2x.png").arg(s.file).arg(scale);
            QVERIFY2(img.save(file), qPrintable(file));
        }

        // A large sheet for judging shapes: 11 columns, 64 px icons on a 24-unit grid hint.
        const int cols = 11, big = 64, cw = 100, ch = 100;
        // The row count is rounded up: (66 + 10) / 11 = 6 rows, a sheet of 1100 x 600.
        QImage sheet(cols * cw, ((int(kNames.size()) + cols - 1) / cols) * ch, QImage::Format_ARGB32_Premultiplied);
        sheet.fill(s.bg);
        QPainter p(&sheet);
        QFont f;
        f.setPixelSize(12);
        p.setFont(f);
        for (int i = 0; i < kNames.size(); ++i) {
            const QRectF c((i % cols) * cw, (i / cols) * ch, cw, ch);
            const QRectF box(c.center().x() - big / 2, c.top() + 8, big, big);
            QColor frame = s.label;
            frame.setAlpha(40);
            p.setPen(QPen(frame, 1));
            // The box is 64 px for 24 units, so two units are 64 / 12, about 5.3 px on each side.
            // Ink outside the faint frame is ink in the padding.
            p.drawRect(box.adjusted(big / 12.0, big / 12.0, -big / 12.0, -big / 12.0)); // the 2-unit padding
            icons::draw(p, box, kNames[i], s.tints[0]);
            p.setPen(s.label);
            p.drawText(QRectF(c.left(), box.bottom() + 2, cw, 18), Qt::AlignCenter, kNames[i]);
        }
        p.end();
        const QString file = dir + QStringLiteral("/sheet-%1.png").arg(s.file);
        QVERIFY2(sheet.save(file), qPrintable(file));

        // Every icon at 16 px and 20 px as a 1x screen shows it, for zooming in.
        for (int d : {16, 20}) {
            // Six columns of 72 x 46 cells, so 66 names take 11 rows. The icon starts 4 px down
            // and is at most 20 px high, ending at 24, just above the label at 26.
            const int c6 = 6, sw = 72, sh = 46;
            QImage small(c6 * sw, ((int(kNames.size()) + c6 - 1) / c6) * sh, QImage::Format_ARGB32_Premultiplied);
            small.fill(s.bg);
            QPainter q(&small);
            QFont g;
            g.setPixelSize(10);
            q.setFont(g);
            for (int i = 0; i < kNames.size(); ++i) {
                const QRectF c((i % c6) * sw, (i / c6) * sh, sw, sh);
                // Dividing by 2.0 keeps the centring exact for odd sizes as well, should one be
                // added to the list.
                icons::draw(q, QRectF(c.center().x() - d / 2.0, c.top() + 4, d, d), kNames[i], s.tints[1]);
                q.setPen(s.label);
                q.drawText(QRectF(c.left(), c.top() + 26, sw, 16), Qt::AlignCenter, kNames[i]);
            }
            q.end();
            const QString f16 = dir + QStringLiteral("/small%1-%2.png").arg(d).arg(s.file);
            QVERIFY2(small.save(f16), qPrintable(f16));
        }
    }
}

// The line edit's clear button is the program's cross, tinted with the theme's
// muted colour of the moment: a change of theme reaches the button the edit
// made long before, and no desktop icon theme is asked.
void TestIcons::clearButtonFollowsTheme()
{
    Theme *theme = Theme::get();
    // The theme object is shared with the rest of the process, so its starting state is kept and
    // set again at the end.
    const bool dark = theme->dark;
    // Declared before the edit so that it is destroyed after it: setStyle() does not take
    // ownership, and the edit uses the style for as long as it lives.
    AppStyle style;
    QLineEdit edit;
    edit.setStyle(&style);
    edit.setClearButtonEnabled(true);
    edit.setText(QStringLiteral("поиск"));
    // This is the object name Qt gives the action internally, not public API. If a Qt release
    // renames it, the lookup returns null and the next check fails.
    auto *clear = edit.findChild<QAction *>(QStringLiteral("_q_qlineeditclearaction"));
    QVERIFY(clear);
    QList<QColor> seen;
    // Begins with the current theme and then switches to the other one. The edit and its action
    // are not rebuilt in between, so the second pass shows whether an existing button follows the
    // change.
    for (bool on : {dark, !dark}) {
        theme->setDark(on);
        // Read after setDark(), so that it is the colour of the theme now in force.
        const QColor muted = theme->muted;
        seen.append(muted);
        const QPixmap shown = clear->icon().pixmap(QSize(16, 16), 2.0);
        QCOMPARE(shown.size(), QSize(32, 32));
        QVERIFY(sameImage(shown, icons::pixmap(QStringLiteral("close"), 16, muted, 2.0)));
        QVERIFY(maxAlpha(plain(shown)) == 255);
    }
    QVERIFY(seen.at(0) != seen.at(1)); // else the change would show nothing
    theme->setDark(dark);
}

// Pixmaps and the line edit need a full QApplication, which this macro creates when the test
// includes widgets.
QTEST_MAIN(TestIcons)
#include "test_icons.moc"
