// Generator of the built-in emoji pack: the image blob
// "emoji.bin", its index "emoji.idx" and the keyword list
// "emoji-keywords.txt", built from data Debian installs:
//   - the sequences: the fully-qualified lines of Unicode's emoji-test.txt
//     (package unicode-data), in the file's (CLDR) order;
//   - the images: each sequence drawn with the Noto Color Emoji font
//     (package fonts-noto-color-emoji) and scaled to 64 x 64 PNG;
//   - the words: the Russian and English CLDR annotations, plain and derived
//     (package unicode-cldr-core), plus the committed colloquial words.
//
//   tarv-emojigen --test emoji-test.txt --font NotoColorEmoji.ttf
//                 --annotations DIR --derived DIR --extra colloquial.txt
//                 --out DIR
//
// The output is deterministic: the same inputs give the same bytes.
#include <QBuffer>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QTextLayout>
#include <QXmlStreamReader>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cstdio>
#include <numeric>

namespace {

constexpr int kSide = 64;    // stored image side
constexpr int kDrawPx = 128; // pixel size at which Noto Color Emoji draws its 136 x 128 bitmaps unscaled

// The two names serve different lookups. hex keeps every code point and names the image in the
// index, while key joins a sequence to the annotation and colloquial lists, which may be written
// with or without FE0F. U+2764 U+FE0F gives hex "2764-FE0F" and key "2764".
struct Emoji {
    QString text; // fully-qualified sequence
    QString hex;  // index name: code points in upper-case hex, 4+ digits, joined by "-"
    QString key;  // hex without FE0F
};

[[noreturn]] void die(const QString &why)
{
    std::fprintf(stderr, "tarv-emojigen: %s\n", qPrintable(why));
    std::exit(1);
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        die(QStringLiteral("cannot read %1").arg(path));
    return f.readAll();
}

// QSaveFile writes to a temporary file and puts it in place only in commit(), so a failed or short
// write leaves an earlier output file as it was.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        die(QStringLiteral("cannot write %1").arg(path));
}

// toUcs4 joins surrogate pairs, so each part is a whole code point: U+23 is padded to "0023",
// U+1F600 stays "1F600". Every key in the program comes from here with dropVs16 set, which is what
// makes lookups between the different inputs match.
QString hexOf(const QString &text, bool dropVs16)
{
    QStringList parts;
    for (char32_t cp : text.toUcs4()) {
        if (dropVs16 && cp == 0xFE0F)
            continue;
        parts << QString::number(uint(cp), 16).toUpper().rightJustified(4, u'0');
    }
    return parts.join(u'-');
}

// Fully-qualified sequences of emoji-test.txt, in file order.
QList<Emoji> readTest(const QString &path)
{
    QList<Emoji> out;
    const QList<QByteArray> lines = readAll(path).split('\n');
    for (const QByteArray &raw : lines) {
        // The trailing comment goes first, so a semicolon inside it cannot be taken for the field
        // separator. Lines that are only a comment become empty and are skipped below.
        const int hash = raw.indexOf('#');
        const QByteArray line = hash < 0 ? raw : raw.left(hash);
        const int semi = line.indexOf(';');
        if (semi < 0 || line.mid(semi + 1).trimmed() != "fully-qualified")
            continue;
        QList<char32_t> cps;
        // simplified() removes the padding before the semicolon and collapses inner runs of
        // spaces, so split yields no empty parts between code points. A line with nothing before
        // the semicolon still yields one empty part, which fails the hex conversion and stops the
        // run.
        for (const QByteArray &h : line.left(semi).simplified().split(' ')) {
            bool ok = false;
            const uint cp = h.toUInt(&ok, 16);
            if (!ok)
                die(QStringLiteral("bad code point in %1: %2").arg(path, QString::fromLatin1(raw)));
            cps << char32_t(cp);
        }
        Emoji e;
        e.text = QString::fromUcs4(cps.constData(), cps.size());
        e.hex = hexOf(e.text, false);
        e.key = hexOf(e.text, true);
        out << e;
    }
    // An input of the wrong kind would otherwise pass as an empty pack, as lines that don't match
    // are skipped silently.
    if (out.isEmpty())
        die(QStringLiteral("no fully-qualified sequences in %1").arg(path));
    return out;
}

// One emoji drawn as a 64 x 64 PNG; empty when the font has no single glyph for it.
QByteArray render(const QString &family, const QString &text)
{
    // This runs on several threads at once, so it works on local objects only and reports failure
    // by returning an empty array, which main counts as a left-out emoji.
    QFont font(family);
    font.setPixelSize(kDrawPx);
    // Without this Qt could fill in characters the font lacks from other installed fonts. The
    // family check on the glyph runs below rejects such a result too.
    font.setStyleStrategy(QFont::NoFontMerging);
    QTextLayout layout(text, font);
    // Keeps the shaping result after endLayout(), since both glyphRuns() and draw() use it
    // afterwards.
    layout.setCacheEnabled(true);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    if (!line.isValid())
        return {};
    const QList<QGlyphRun> runs = layout.glyphRuns();
    qsizetype glyphs = 0;
    for (const QGlyphRun &run : runs) {
        if (run.rawFont().familyName() != family)
            return {};
        glyphs += run.glyphIndexes().size();
    }
    // A sequence the font knows is joined into one glyph, however many code points it has. One it
    // doesn't know falls apart into its members, giving a count above 1; a count of 0 is refused
    // as well.
    if (glyphs != 1)
        return {}; // the font shapes it as several pictures: not drawable as one

    const qreal w = line.naturalTextWidth();
    const qreal h = line.height();
    const int canvas = qCeil(qMax(w, h));
    QImage big(canvas, canvas, QImage::Format_ARGB32_Premultiplied);
    big.fill(Qt::transparent);
    {
        // The enclosing braces end the painter before the image is read for scaling.
        QPainter p(&big);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setRenderHint(QPainter::Antialiasing);
        line.draw(&p, QPointF((canvas - w) / 2, (canvas - h) / 2));
    }
    // Scaling is done on premultiplied pixels, so transparent ones do not tint the edges; the
    // conversion then gives the straight alpha that PNG stores.
    const QImage small = big.scaled(kSide, kSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                             .convertToFormat(QImage::Format_ARGB32);
    QByteArray png;
    {
        QBuffer buf(&png);
        buf.open(QIODevice::WriteOnly);
        // Quality 30 is zlib level 6 for Qt's PNG writer: 2.7 s instead of 7 s
        // on 2 cores for a blob 3.6 % larger than at level 9.
        if (!small.save(&buf, "PNG", 30))
            return {};
    }
    return png;
}

// Lower-casing comes first, so the one replacement covers the capital letter too: " Ёлка " becomes
// "елка". CLDR and colloquial words both pass through here, which lets the duplicate test in main
// compare them directly.
QString normWord(QString w)
{
    w = w.trimmed().toLower();
    w.replace(u'ё', u'е');
    return w;
}

// CLDR annotations: emoji key -> {short name, keywords}.
struct Words {
    QString name;
    QStringList keywords;
};

// Adds to what the map already holds, so it can be called for several files of one language.
// Keywords pile up in call order, while a later short name for the same key replaces the earlier
// one.
void readAnnotations(const QString &path, QHash<QString, Words> &into, const QSet<QString> &skinToned)
{
    QXmlStreamReader xml(readAll(path));
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != u"annotation")
            continue;
        // The attributes have to be read before readElementText(), which moves the reader on to
        // the closing tag. That call also raises an error if the element has child elements, and
        // the check after the loop reports it.
        const QString cp = xml.attributes().value(QStringLiteral("cp")).toString();
        const bool tts = xml.attributes().value(QStringLiteral("type")) == u"tts";
        const QString body = xml.readElementText();
        const QString key = hexOf(cp, true);
        // The test stands before into[key], which would create an empty entry for the skipped
        // sequence.
        if (skinToned.contains(key))
            continue;
        Words &w = into[key];
        if (tts) {
            w.name = normWord(body);
        } else {
            // CLDR puts spaces round the bar, as in "face | grin", and normWord trims them. Empty
            // parts are kept here and dropped when the list is built.
            for (const QString &part : body.split(u'|'))
                w.keywords << normWord(part);
        }
    }
    // The loop ends on malformed XML just as it does at the end of the document; only this check
    // tells the two apart.
    if (xml.hasError())
        die(QStringLiteral("%1: %2").arg(path, xml.errorString()));
}

// The range holds the five skin tone modifiers, which may stand anywhere in a sequence, so every
// code point is looked at.
bool hasSkinTone(const QString &text)
{
    for (char32_t cp : text.toUcs4())
        if (cp >= 0x1F3FB && cp <= 0x1F3FF)
            return true;
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    // Must be set before QGuiApplication is constructed, which is when Qt picks its platform
    // plugin. With "offscreen" no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // A build has no XDG_RUNTIME_DIR; Qt's note about it is noise here.
    static const QtMessageHandler previous
        = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &message) {
              // The lambda must capture nothing to convert to a plain handler pointer; it can
              // still use previous because that is static.
              if (!message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR")))
                  previous(type, context, message);
          });
    QGuiApplication app(argc, argv);
    QCommandLineParser cli;
    cli.addHelpOption();
    const QCommandLineOption testOpt("test", "emoji-test.txt", "file");
    const QCommandLineOption fontOpt("font", "colour emoji font", "file");
    const QCommandLineOption annOpt("annotations", "CLDR annotations folder", "dir");
    const QCommandLineOption derOpt("derived", "CLDR annotationsDerived folder", "dir");
    const QCommandLineOption extraOpt("extra", "colloquial words", "file");
    const QCommandLineOption outOpt("out", "output folder", "dir");
    const QCommandLineOption cldrOpt("cldr-version", "CLDR version named in the list's header", "version", "41");
    cli.addOptions({testOpt, fontOpt, annOpt, derOpt, extraOpt, outOpt, cldrOpt});
    cli.process(app);
    // The CLDR version is not in this list, as it has a default value.
    for (const auto &o : {testOpt, fontOpt, annOpt, derOpt, extraOpt, outOpt})
        if (!cli.isSet(o))
            die(QStringLiteral("--%1 is required").arg(o.names().first()));

    const QList<Emoji> all = readTest(cli.value(testOpt));

    // A failed load returns the id -1, which has no families, so value(0) gives an empty string
    // and the one test below covers both cases.
    const int fontId = QFontDatabase::addApplicationFont(cli.value(fontOpt));
    const QString family = QFontDatabase::applicationFontFamilies(fontId).value(0);
    if (family.isEmpty())
        die(QStringLiteral("cannot load font %1").arg(cli.value(fontOpt)));

    // Images, drawn in parallel, collected in order.
    QList<int> order(all.size());
    // Mapping over indices ties result i to all[i], whichever thread finishes first. The call
    // blocks until all are drawn, so the lambda may hold references to the locals here.
    std::iota(order.begin(), order.end(), 0);
    const QList<QByteArray> pngs
        = QtConcurrent::blockingMapped(order, [&](int i) { return render(family, all[i].text); });

    const QString outDir = cli.value(outOpt);
    QDir().mkpath(outDir + QStringLiteral("/emoji"));
    QByteArray blob, idx;
    QList<Emoji> packed;
    int skipped = 0;
    for (int i = 0; i < all.size(); ++i) {
        if (pngs[i].isEmpty()) {
            std::fprintf(stderr, "tarv-emojigen: no single glyph for %s, left out\n", qPrintable(all[i].hex));
            ++skipped;
            continue;
        }
        // The offset is the blob's size before this image is appended, so this line must come
        // before the append. Images of 3000 and 2500 bytes get the entries "0 3000" and "3000
        // 2500", with no gap between them.
        idx += all[i].hex.toLatin1() + ' ' + QByteArray::number(blob.size()) + ' ' + QByteArray::number(pngs[i].size())
            + '\n';
        blob += pngs[i];
        packed << all[i];
    }
    writeFile(outDir + QStringLiteral("/emoji/emoji.bin"), blob);
    writeFile(outDir + QStringLiteral("/emoji/emoji.idx"), idx);

    // Keywords: Russian then English (name first, then keywords), then colloquial.
    QSet<QString> skinToned;
    // The set holds keys without FE0F, the form readAnnotations tests against. The annotation of
    // 1F44B-1F3FB is dropped, that of 1F44B stays.
    for (const Emoji &e : all)
        if (hasSkinTone(e.text))
            skinToned.insert(e.key);
    QHash<QString, Words> ru, en;
    readAnnotations(cli.value(annOpt) + QStringLiteral("/ru.xml"), ru, skinToned);
    readAnnotations(cli.value(derOpt) + QStringLiteral("/ru.xml"), ru, skinToned);
    readAnnotations(cli.value(annOpt) + QStringLiteral("/en.xml"), en, skinToned);
    readAnnotations(cli.value(derOpt) + QStringLiteral("/en.xml"), en, skinToned);

    QHash<QString, QStringList> extra;
    const QList<QByteArray> extraLines = readAll(cli.value(extraOpt)).split('\n');
    for (const QByteArray &raw : extraLines) {
        const QString line = QString::fromUtf8(raw);
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const int tab = line.indexOf(u'\t');
        // Catches both a line without a tab (-1) and one with no emoji before it (0).
        if (tab <= 0)
            die(QStringLiteral("bad line in %1: %2").arg(cli.value(extraOpt), line));
        // Words for the same emoji on several lines are joined, even if only one of the lines
        // writes FE0F.
        for (const QString &w : line.mid(tab + 1).split(u'|', Qt::SkipEmptyParts))
            extra[hexOf(line.left(tab), true)] << normWord(w);
    }

    QByteArray kw;
    kw += "# Keywords of the built-in emoji, for the picker's search and the typing suggestions.\n";
    kw += "# Source: Unicode CLDR " + cli.value(cldrOpt).toUtf8()
        + " annotations and derived annotations (ru, en), without skin-tone variants.\n";
    kw += "# Added: colloquial chat words in Russian and English (resources/emoji/colloquial.txt).\n";
    kw += "# Format: emoji TAB words separated by |; lower case, \"\xd1\x91\" written as \"\xd0\xb5\".\n";
    int kwLines = 0, minWords = 1 << 30, maxWords = 0;
    QSet<QString> extraUsed;
    for (const Emoji &e : packed) {
        QStringList words;
        // Keeps the first occurrence of a word, so a keyword equal to the short name, or an
        // English word already given in Russian, is listed once. A word holding the bar is refused
        // because it would read back as two.
        auto add = [&](const QString &w) {
            if (!w.isEmpty() && !w.contains(u'|') && !words.contains(w))
                words << w;
        };
        for (const QHash<QString, Words> *lang : {&ru, &en}) {
            const auto it = lang->constFind(e.key);
            if (it == lang->cend())
                continue;
            add(it->name);
            for (const QString &w : it->keywords)
                add(w);
        }
        const auto ex = extra.constFind(e.key);
        if (ex != extra.cend()) {
            extraUsed.insert(e.key);
            for (const QString &w : *ex)
                add(w);
        }
        // Emoji without words, such as skin tone variants with no colloquial entry, get no line
        // here but stay in the image index.
        if (words.isEmpty())
            continue;
        kw += e.text.toUtf8() + '\t' + words.join(u'|').toUtf8() + '\n';
        ++kwLines;
        minWords = qMin(minWords, int(words.size()));
        maxWords = qMax(maxWords, int(words.size()));
    }
    // Stops on a mistyped emoji in the colloquial list, or one the font could not draw, before the
    // keyword file is written.
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        if (!extraUsed.contains(it.key()))
            die(QStringLiteral("colloquial words for %1, which is not in the pack").arg(it.key()));
    writeFile(outDir + QStringLiteral("/emoji-keywords.txt"), kw);

    int singles = 0;
    // The key is used rather than hex, so that 2764-FE0F counts as a single code point.
    for (const Emoji &e : packed)
        singles += e.key.indexOf(u'-') < 0;
    std::printf("tarv-emojigen: %lld images (%d single code points, %d left out), blob %lld bytes, "
                "index %lld bytes; %d keyword lines (%d to %d words), %lld bytes\n",
        qlonglong(packed.size()), singles, skipped, qlonglong(blob.size()), qlonglong(idx.size()), kwLines, minWords,
        maxWords, qlonglong(kw.size()));
    return 0;
}
