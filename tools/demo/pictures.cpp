// tarvelo-demo-pictures IN.json OUT.json: gives the demo data its pictures.
// Every "avatarUrl" of the fixtures that names a file under "/demo/" which
// the fixtures do not carry yet is drawn here and added to their "media"
// member as PNG, which the test service serves as it stands; the rest of the
// data is copied unchanged. Nothing is downloaded. The drawing depends only
// on the file's name, so each run gives the same pictures:
//   person-w-*.png, person-m-*.png  a flat portrait: a gradient backdrop
//                 with soft light, a head and shoulders, and long hair or a
//                 bun (w) or short hair (m);
//   group-*.png   a gradient with a pattern of rings, dots or waves.
// The member "emojiPictures" ({path: {"emoji", "side", "disc"}}) names the
// stickers and gifts to draw from the installed colour emoji font (Noto
// Color Emoji) instead of the flat drawings the data carries: one emoji,
// "side" pixels square, on a transparent ground or, with "disc", on a soft
// disc of colour. Without the font (or the emoji in it) the drawing stays.

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QFontDatabase>
#include <QRadialGradient>
#include <QRawFont>
#include <QSaveFile>
#include <QSet>

#include <cmath>
#include <cstdio>

namespace {

constexpr int kSide = 256;
const QString kPrefix = QStringLiteral("/demo/");

// A stream of numbers drawn from the file name, the same on every run.
class Dice {
public:
    explicit Dice(const QString &name)
        : bytes(QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256))
    {
    }
    int next(int n)
    {
        const unsigned char b = static_cast<unsigned char>(bytes.at(at++ % bytes.size()));
        return n > 0 ? b % n : 0;
    }

private:
    QByteArray bytes;
    int at = 0;
};

struct Pair {
    QColor from;
    QColor to;
};

// Backdrops that sit well under white text and beside the theme's colours.
const Pair kBackdrops[] = {
    {QColor(0xFF, 0x9A, 0x8B), QColor(0xFF, 0x6A, 0x88)},
    {QColor(0x7F, 0x7F, 0xD5), QColor(0x86, 0xA8, 0xE7)},
    {QColor(0x43, 0xC6, 0xAC), QColor(0x19, 0x16, 0x54)},
    {QColor(0xF7, 0x97, 0x1E), QColor(0xFF, 0xD2, 0x00)},
    {QColor(0x8E, 0xC5, 0xFC), QColor(0xE0, 0xC3, 0xFC)},
    {QColor(0x3A, 0x7B, 0xD5), QColor(0x3A, 0x60, 0x73)},
    {QColor(0xF8, 0x57, 0xA6), QColor(0xFF, 0x58, 0x58)},
    {QColor(0x56, 0xAB, 0x2F), QColor(0xA8, 0xE0, 0x63)},
    {QColor(0x61, 0x43, 0x85), QColor(0x51, 0x6D, 0xB8)},
    {QColor(0xEE, 0x9C, 0xA7), QColor(0xFF, 0xDD, 0xE1)},
};
const QColor kSkins[] = {QColor(0xF3, 0xD2, 0xB3), QColor(0xE8, 0xB9, 0x94), QColor(0xD0, 0x9A, 0x73),
    QColor(0xA8, 0x73, 0x4F), QColor(0xFA, 0xDF, 0xC8)};
const QColor kHair[] = {QColor(0x2B, 0x1E, 0x16), QColor(0x5A, 0x3A, 0x22), QColor(0x9A, 0x63, 0x2F),
    QColor(0xD9, 0xB3, 0x6C), QColor(0x8C, 0x8C, 0x8C), QColor(0x1C, 0x1C, 0x24)};
const QColor kShirts[] = {QColor(0x26, 0x32, 0x38), QColor(0xFA, 0xFA, 0xFA), QColor(0x1E, 0x88, 0xE5),
    QColor(0xE5, 0x39, 0x35), QColor(0x43, 0xA0, 0x47), QColor(0xFF, 0xB3, 0x00), QColor(0x5E, 0x35, 0xB1)};

template <typename T, int N>
T const &pick(Dice &dice, T const (&from)[N])
{
    return from[dice.next(N)];
}

void backdrop(QPainter &p, Dice &dice)
{
    const Pair colors = pick(dice, kBackdrops);
    QLinearGradient g(0, 0, kSide, kSide);
    g.setColorAt(0, colors.from);
    g.setColorAt(1, colors.to);
    p.fillRect(QRect(0, 0, kSide, kSide), g);
    // Soft out-of-focus lights, as behind a person photographed outdoors.
    for (int i = 0; i < 5; ++i) {
        const QPointF c(dice.next(kSide), dice.next(kSide / 2 + 40));
        const double r = 24 + dice.next(40);
        QRadialGradient light(c, r);
        light.setColorAt(0, QColor(255, 255, 255, 70));
        light.setColorAt(1, QColor(255, 255, 255, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(light);
        p.drawEllipse(c, r, r);
    }
}

QImage person(const QString &name)
{
    Dice dice(name);
    QImage image(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    backdrop(p, dice);

    const QColor skin = pick(dice, kSkins);
    const QColor hair = pick(dice, kHair);
    const QColor shirt = pick(dice, kShirts);
    // "person-w-..." wears long hair or a bun, "person-m-..." short hair.
    const bool woman = name.startsWith(QLatin1String("person-w-"));
    const int cut = woman ? 1 + dice.next(2) : 0; // 0 short, 1 long, 2 bun
    const double cx = kSide / 2.0;
    p.setPen(Qt::NoPen);

    if (cut == 1) { // long hair falls behind the shoulders
        p.setBrush(hair.darker(110));
        p.drawRoundedRect(QRectF(cx - 62, 78, 124, 130), 50, 50);
    }
    // Shoulders, lit from the top left.
    QPainterPath body;
    body.moveTo(cx - 104, kSide + 4);
    body.cubicTo(cx - 100, 196, cx - 60, 180, cx, 180);
    body.cubicTo(cx + 60, 180, cx + 100, 196, cx + 104, kSide + 4);
    body.closeSubpath();
    QLinearGradient cloth(cx - 100, 180, cx + 100, kSide);
    cloth.setColorAt(0, shirt.lighter(112));
    cloth.setColorAt(1, shirt.darker(118));
    p.setBrush(cloth);
    p.drawPath(body);
    // Neck and collar.
    p.setBrush(skin.darker(112));
    p.drawRoundedRect(QRectF(cx - 18, 150, 36, 40), 12, 12);
    p.setBrush(shirt.darker(135));
    p.drawChord(QRectF(cx - 28, 168, 56, 32), 180 * 16, 180 * 16);
    // Head.
    QRadialGradient face(QPointF(cx - 14, 100), 70);
    face.setColorAt(0, skin.lighter(106));
    face.setColorAt(1, skin.darker(108));
    p.setBrush(face);
    p.drawEllipse(QPointF(cx, 112), 46, 54);
    // Hair on top.
    p.setBrush(hair);
    QPainterPath top;
    top.moveTo(cx - 50, 112);
    top.cubicTo(cx - 56, 40, cx + 56, 40, cx + 50, 112);
    top.cubicTo(cx + 40, 84, cx + 8, 74, cx - 20, 78);
    top.cubicTo(cx - 36, 82, cx - 46, 96, cx - 50, 112);
    p.drawPath(top);
    if (cut == 2)
        p.drawEllipse(QPointF(cx + 6, 46), 22, 18);
    // Ears.
    p.setBrush(skin.darker(104));
    p.drawEllipse(QPointF(cx - 46, 116), 7, 11);
    p.drawEllipse(QPointF(cx + 46, 116), 7, 11);
    return image;
}

QImage group(const QString &name)
{
    Dice dice(name);
    const int kind = dice.next(3);
    QImage image(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const Pair colors = pick(dice, kBackdrops);
    QLinearGradient g(0, kSide, kSide, 0);
    g.setColorAt(0, colors.from);
    g.setColorAt(1, colors.to);
    p.fillRect(QRect(0, 0, kSide, kSide), g);

    const QColor ink(255, 255, 255, 90);
    if (kind == 0) { // rings spreading from a corner
        p.setBrush(Qt::NoBrush);
        for (int r = 30; r < kSide * 3 / 2; r += 34) {
            p.setPen(QPen(ink, 10));
            p.drawEllipse(QPointF(dice.next(2) ? 0 : kSide, kSide), r, r);
        }
    } else if (kind == 1) { // a grid of dots that grow along the diagonal
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        for (int y = 16; y < kSide; y += 32) {
            for (int x = 16; x < kSide; x += 32)
                p.drawEllipse(QPointF(x, y), 3 + (x + y) / 48.0, 3 + (x + y) / 48.0);
        }
    } else { // waves
        p.setBrush(Qt::NoBrush);
        for (int row = 0; row < 8; ++row) {
            QPainterPath wave;
            const double base = 20 + row * 32;
            wave.moveTo(0, base);
            for (int x = 0; x <= kSide; x += 8)
                wave.lineTo(x, base + 10 * std::sin(x / 24.0 + row));
            p.setPen(QPen(ink, 7, Qt::SolidLine, Qt::RoundCap));
            p.drawPath(wave);
        }
    }
    // A soft light in the middle, where the chat list's ring frames it.
    QRadialGradient glow(QPointF(kSide * 0.4, kSide * 0.35), kSide * 0.6);
    glow.setColorAt(0, QColor(255, 255, 255, 60));
    glow.setColorAt(1, QColor(255, 255, 255, 0));
    p.fillRect(QRect(0, 0, kSide, kSide), glow);
    return image;
}

// One emoji of the colour emoji font, or a null image when the font lacks it.
QImage emojiPicture(const QString &emoji, int side, bool disc)
{
    QFont font(QStringLiteral("Noto Color Emoji"));
    font.setPixelSize(qMax(8, int(side * (disc ? 0.58 : 0.8))));
    const QRawFont raw = QRawFont::fromFont(font);
    if (!raw.isValid() || raw.familyName() != QLatin1String("Noto Color Emoji") || emoji.isEmpty()
        || !raw.supportsCharacter(emoji.toUcs4().value(0)))
        return {};
    QImage glyph(side, side, QImage::Format_ARGB32_Premultiplied);
    glyph.fill(Qt::transparent);
    {
        QPainter p(&glyph);
        p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
        p.setFont(font);
        p.drawText(QRectF(0, 0, side, side), Qt::AlignCenter, emoji);
    }
    // A glyph the engine drew as nothing is no picture.
    bool seen = false;
    for (int y = 0; y < side && !seen; y += 2) {
        for (int x = 0; x < side && !seen; x += 2)
            seen = qAlpha(glyph.pixel(x, y)) > 0;
    }
    if (!seen)
        return {};
    if (!disc)
        return glyph;
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    Dice dice(emoji);
    const Pair &colours = pick(dice, kBackdrops);
    QRadialGradient glow(side * 0.4, side * 0.35, side * 0.7);
    glow.setColorAt(0, colours.from.lighter(125));
    glow.setColorAt(1, colours.to);
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(QRectF(side * 0.04, side * 0.04, side * 0.92, side * 0.92));
    p.drawImage(0, 0, glyph);
    return image;
}

QByteArray pngOf(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The file names of the avatars the data asks for, anywhere in it.
void collect(const QJsonValue &value, QSet<QString> &out)
{
    if (value.isArray()) {
        for (const QJsonValue &v : value.toArray())
            collect(v, out);
        return;
    }
    if (!value.isObject())
        return;
    const QJsonObject o = value.toObject();
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (it.key() == QLatin1String("avatarUrl") && it.value().toString().startsWith(kPrefix))
            out.insert(it.value().toString().mid(kPrefix.size()));
        else
            collect(it.value(), out);
    }
}

} // namespace

int main(int argc, char **argv)
{
    // Run from a script, with or without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: tarvelo-demo-pictures IN.json OUT.json\n");
        return 2;
    }
    QFile in(args[1]);
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "tarvelo-demo-pictures: cannot read %s\n", qPrintable(args[1]));
        return 1;
    }
    QJsonParseError error{};
    QJsonObject data = QJsonDocument::fromJson(in.readAll(), &error).object();
    if (error.error != QJsonParseError::NoError) {
        std::fprintf(stderr, "tarvelo-demo-pictures: %s: %s\n", qPrintable(args[1]), qPrintable(error.errorString()));
        return 1;
    }

    QSet<QString> wanted;
    collect(data, wanted);
    QJsonObject media = data.value(QStringLiteral("media")).toObject();
    int drawn = 0;
    for (const QString &file : std::as_const(wanted)) {
        if (media.contains(kPrefix + file) || !file.endsWith(QLatin1String(".png")))
            continue;
        const QString stem = file.chopped(4);
        QImage image;
        if (stem.startsWith(QLatin1String("person-")))
            image = person(stem);
        else if (stem.startsWith(QLatin1String("group-")))
            image = group(stem);
        else
            continue;
        media.insert(kPrefix + file,
            QJsonObject{{QStringLiteral("type"), QStringLiteral("image/png")},
                {QStringLiteral("base64"), QString::fromLatin1(pngOf(image).toBase64())}});
        ++drawn;
    }
    const QJsonObject emoji = data.value(QStringLiteral("emojiPictures")).toObject();
    for (auto it = emoji.begin(); it != emoji.end(); ++it) {
        const QJsonObject want = it.value().toObject();
        const int side = qBound(16, want.value(QStringLiteral("side")).toInt(160), 512);
        const QImage image
            = emojiPicture(want.value(QStringLiteral("emoji")).toString(), side, want.value(QStringLiteral("disc")).toBool());
        if (image.isNull())
            continue;
        media.insert(it.key(),
            QJsonObject{{QStringLiteral("type"), QStringLiteral("image/png")},
                {QStringLiteral("base64"), QString::fromLatin1(pngOf(image).toBase64())}});
        ++drawn;
    }
    data.insert(QStringLiteral("media"), media);

    QSaveFile out(args[2]);
    if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(data).toJson(QJsonDocument::Compact)) < 0
        || !out.commit()) {
        std::fprintf(stderr, "tarvelo-demo-pictures: cannot write %s\n", qPrintable(args[2]));
        return 1;
    }
    std::printf("tarvelo-demo-pictures: %d pictures drawn\n", drawn);
    return 0;
}
