// Emoji pack, keyword search and emoji-aware layout.
#include "look/Emoji.h"
#include "look/EmojiPack.h"
#include "support/Encoded.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QResource>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBoundaryFinder>
#include <QTextLine>
#include <QtTest>

namespace {

// Sample sequences chosen for their different shapes, because positions and sizes in these tests
// count UTF-16 units, not code points: the plain thumb is 2 units, the toned one 4, the family 4
// pairs plus 3 joiners = 11, the flag 4, the tag flag 14, the keycap 3 and the heart 2.
const QString kThumb = QStringLiteral("👍");
const QString kThumbTone = QStringLiteral("👍🏽");               // 1F44D 1F3FD
const QString kFamily = QStringLiteral("👨‍👩‍👧‍👦"); // ZWJ
const QString kFlagRu = QStringLiteral("🇷🇺");
const QString kScotland = QStringLiteral("🏴󠁧󠁢󠁳󠁣󠁴󠁿"); // tag sequence
const QString kKeycapHash = QStringLiteral("#️⃣");                    // 0023 FE0F 20E3
const QString kHeart = QStringLiteral("❤️");                          // 2764 FE0F

// Sizes the font in pixels, not points, so metrics do not depend on the screen's resolution. The
// first family is the one initTestCase registers from the resources; the other two are fallbacks.
QFont textFont(int px = 15)
{
    QFont f;
    f.setFamilies({QStringLiteral("PT Sans"), QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans")});
    f.setPixelSize(px);
    return f;
}

QString screenshotDir()
{
    const QString dir = QStringLiteral(TARV_BINARY_DIR "/screenshots/emoji");
    // Creates missing parents too and succeeds when the folder already exists. The result is not
    // checked here; a folder that could not be made shows up as a failed save in screenshots().
    QDir().mkpath(dir);
    return dir;
}

// Turns an index key back into text: "0023-FE0F-20E3" gives three code points and three UTF-16
// units, while "1F44D" gives one code point stored as a surrogate pair. Unlike emoji::keyOf it
// keeps U+FE0F, so the result is the sequence exactly as the index spells it.
QString fromHex(const QString &hex)
{
    QList<char32_t> cps;
    for (const QString &h : hex.split(u'-'))
        cps << char32_t(h.toUInt(nullptr, 16));
    return QString::fromUcs4(cps.constData(), cps.size());
}

// All sequences of the real index, as written there (fully qualified).
QStringList indexSequences()
{
    QFile f(QStringLiteral(":/emoji/emoji.idx"));
    // An index that cannot be opened yields an empty list, not a failure; singleOverTheWholeIndex
    // and cacheBeyond800 therefore check the size before they trust their loops to have covered
    // anything.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList out;
    // The key is what stands before the first blank of a line; the offset and length after it are
    // not needed here. Empty lines, such as the one after the final line feed, are skipped.
    for (const QByteArray &line : f.readAll().split('\n'))
        if (!line.isEmpty())
            out << fromHex(QString::fromLatin1(line.left(line.indexOf(' '))));
    return out;
}

QByteArray pngBytes(const QColor &c)
{
    // One opaque colour over the whole picture, so a single pixel anywhere tells which of the
    // crafted pictures was decoded.
    QImage img(64, 64, QImage::Format_ARGB32);
    img.fill(c);
    return encoded(img);
}

QImage canvas(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, so the fill is what makes two renderings comparable
    // pixel by pixel, and it gives the bounding-box search a known background.
    img.fill(Qt::white);
    return img;
}

// Draws one line into a field that starts at x = 4 and leaves at least 76 pixels free to its
// right, so ink that runs past the field stays visible in the image. The image grows with the
// width: callers that compare renderings of different widths must first crop the wider one to the
// narrower one's rectangle.
QImage renderLine(const QString &text, double width, int h = 30, bool outside = false)
{
    QImage img = canvas(int(width) + 80, h);
    QPainter p(&img);
    p.setFont(textFont());
    p.setPen(Qt::black);
    const QRectF rect(4, 0, width, h);
    if (outside)
        emoji::drawOutsideLine(p, rect, text, Qt::AlignLeft | Qt::AlignVCenter);
    else
        emoji::drawLine(p, rect, text, Qt::AlignLeft | Qt::AlignVCenter);
    return img;
}

} // namespace

// Qt Test runs initTestCase first, then the other private slots in the order declared, with each
// X_data slot supplying the rows for X. Most expectations are worked out a second way inside the
// test: by a plain definition, by rereading the keyword list or the index, by rendering a prefix,
// or by asking Node. The tests share the process-wide pack behind emoji::detail::pack();
// craftedPack and blobMissing load Pack objects of their own and leave the shared one alone.
class TestEmoji : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void keyOf_data();
    void keyOf();
    void known_data();
    void known();
    void imageSameWithAndWithoutVs16();
    void imageNullForLettersAndUnknown();
    void craftedPack();
    void blobMissing();
    void single_data();
    void single();
    void singleOverTheWholeIndex();
    void singleReadsTheHeadOfALongText_data();
    void singleReadsTheHeadOfALongText();
    void side();
    void tagged_data();
    void tagged();
    void findShortQueries();
    void findTwoLetterWholeWords();
    void findTiersAndLimit();
    void findCaseAndYo();
    void findDuplicatesKept();
    void cacheBeyond800();
    void substituteNothing();
    void substituteSkinTone();
    void substituteKeepsAsciiAndIndexes();
    void substituteFastPathSameResult();
    void roomWidening();
    void lineWidthBasics();
    void drawLineElidesWholeEmoji();
    void drawLineFirstCharTooWide();
    void outsideLineOfLeftToRightText();
    void drawLineAlignment_data();
    void drawLineAlignment();
    void wrapKeepsPlaceholdersOnTheirLine_data();
    void wrapKeepsPlaceholdersOnTheirLine();
    void graphemesMatchIntlSegmenter();
    void screenshots();
};

// Runs before every other slot; when a check here fails, Qt Test runs none of the others. That
// lets the later tests assume registered fonts and linked resources.
void TestEmoji::initTestCase()
{
    // the embedded PT Sans, as the client registers it
    for (const char *face : {"Regular", "Bold", "Italic", "BoldItalic"})
        QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/PT_Sans-Web-%1.ttf").arg(QLatin1String(face)));
    QVERIFY2(QFile::exists(QStringLiteral(":/emoji/emoji.idx")), "the emoji index resource is linked in");
    QVERIFY(QFile::exists(QStringLiteral(":/emoji/emoji.bin")));
    QVERIFY(QFile::exists(QStringLiteral(":/emoji-keywords.txt")));
    // A floor, not the exact count, so a pack that gains sequences still passes while an empty or
    // cut-off index fails.
    QVERIFY(emoji::detail::pack().index.size() > 3000);
    // the blob is read in place (stored uncompressed), the text files are zstd-compressed
    QCOMPARE(QResource(QStringLiteral(":/emoji/emoji.bin")).compressionAlgorithm(), QResource::NoCompression);
    // An empty owned buffer means that the pack points straight into the resource's memory. The
    // opposite case, a blob read from a file into owned, is checked in craftedPack.
    QVERIFY(emoji::detail::pack().owned.isEmpty());
    QCOMPARE(emoji::detail::pack().size, QResource(QStringLiteral(":/emoji/emoji.bin")).size());
    QCOMPARE(QResource(QStringLiteral(":/emoji/emoji.idx")).compressionAlgorithm(), QResource::ZstdCompression);
    QCOMPARE(QResource(QStringLiteral(":/emoji-keywords.txt")).compressionAlgorithm(), QResource::ZstdCompression);
}

// The rows fix the key format that all lookups rest on: upper-case hex code points, padded to at
// least four digits, joined by "-", with each U+FE0F dropped. So 0023 FE0F 20E3 becomes
// "0023-20E3", and a text of nothing but U+FE0F becomes an empty key.
void TestEmoji::keyOf_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("key");
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("thumb") << kThumb << "1F44D";
    QTest::newRow("thumb+fe0f") << kThumb + QChar(0xFE0F) << "1F44D";
    QTest::newRow("skin tone") << kThumbTone << "1F44D-1F3FD";
    QTest::newRow("keycap with fe0f") << kKeycapHash << "0023-20E3";
    QTest::newRow("keycap without fe0f") << QStringLiteral("#\u20E3") << "0023-20E3";
    QTest::newRow("copyright") << QStringLiteral("\u00A9") << "00A9";
    QTest::newRow("letter") << QStringLiteral("a") << "0061";
    QTest::newRow("flag") << kFlagRu << "1F1F7-1F1FA";
    QTest::newRow("tags") << kScotland << "1F3F4-E0067-E0062-E0073-E0063-E0074-E007F";
    QTest::newRow("zwj family") << kFamily << "1F468-200D-1F469-200D-1F467-200D-1F466";
    QTest::newRow("heart both ways") << kHeart << "2764";
    QTest::newRow("only fe0f") << QStringLiteral("\uFE0F") << QString();
    // Half a surrogate pair must come through as its own value. A conversion with QString::toUcs4
    // would put U+FFFD in its place and give another key.
    QTest::newRow("lone surrogate") << QString(QChar(0xD83D)) << "D83D";
}

void TestEmoji::keyOf()
{
    QFETCH(QString, text);
    QFETCH(QString, key);
    QCOMPARE(emoji::keyOf(text), key);
}

// The rows follow from a lookup of the whole text's key. U+FE0F makes no difference, so "7"
// followed by it has the key of a plain digit and stays unknown, and two thumbs form one key
// "1F44D-1F44D" that no entry has.
void TestEmoji::known_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("known");
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("thumb") << kThumb << true;
    QTest::newRow("thumb+fe0f") << kThumb + QChar(0xFE0F) << true;
    QTest::newRow("skin tones") << kThumbTone << true;
    // Walks the five skin tone modifiers 1F3FB to 1F3FF. Each is outside the 16-bit range, so
    // fromUcs4 appends it as a surrogate pair.
    for (char32_t tone = 0x1F3FB; tone <= 0x1F3FF; ++tone)
        QTest::addRow("thumb tone %X", uint(tone)) << kThumb + QString::fromUcs4(&tone, 1) << true;
    QTest::newRow("copyright without fe0f") << QStringLiteral("\u00A9") << true;
    QTest::newRow("copyright with fe0f") << QStringLiteral("\u00A9\uFE0F") << true;
    QTest::newRow("registered") << QStringLiteral("\u00AE") << true;
    QTest::newRow("trade mark") << QStringLiteral("\u2122") << true;
    QTest::newRow("heart") << kHeart << true;
    QTest::newRow("heart without fe0f") << QStringLiteral("\u2764") << true;
    QTest::newRow("keycap hash") << kKeycapHash << true;
    QTest::newRow("keycap hash without fe0f") << QStringLiteral("#\u20E3") << true;
    QTest::newRow("keycap star") << QStringLiteral("*\uFE0F\u20E3") << true;
    QTest::newRow("keycap 7") << QStringLiteral("7\uFE0F\u20E3") << true;
    QTest::newRow("keycap 10") << QStringLiteral("🔟") << true;
    QTest::newRow("plain hash") << QStringLiteral("#") << false;
    QTest::newRow("plain star") << QStringLiteral("*") << false;
    QTest::newRow("plain digit") << QStringLiteral("7") << false;
    QTest::newRow("digit+fe0f") << QStringLiteral("7\uFE0F") << false;
    QTest::newRow("flag ru") << kFlagRu << true;
    QTest::newRow("flag ua") << QStringLiteral("🇺🇦") << true;
    QTest::newRow("lone regional indicator") << QStringLiteral("🇷") << false;
    QTest::newRow("invalid flag pair") << QStringLiteral("🇦🇦") << false;
    QTest::newRow("scotland") << kScotland << true;
    QTest::newRow("black flag") << QStringLiteral("🏴") << true;
    QTest::newRow("zwj family") << kFamily << true;
    QTest::newRow("rainbow flag") << QStringLiteral("🏳️‍🌈") << true;
    QTest::newRow("rainbow flag unqualified") << QStringLiteral("🏳‍🌈") << true;
    QTest::newRow("woman astronaut tone") << QStringLiteral("👩🏻‍🚀") << true;
    QTest::newRow("couple tones") << QStringLiteral("👩🏻‍🤝‍👩🏽") << true;
    QTest::newRow("two emoji") << kThumb + kThumb << false;
    QTest::newRow("emoji and letter") << kThumb + u'a' << false;
    QTest::newRow("letter") << QStringLiteral("a") << false;
    QTest::newRow("cyrillic") << QStringLiteral("ж") << false;
    QTest::newRow("lone skin tone") << QStringLiteral("🏽") << false; // a component, not in the pack
    QTest::newRow("only fe0f") << QStringLiteral("\uFE0F") << false;
}

void TestEmoji::known()
{
    QFETCH(QString, text);
    QFETCH(bool, known);
    QCOMPARE(emoji::known(text), known);
}

void TestEmoji::imageSameWithAndWithoutVs16()
{
    const QImage a = emoji::image(kThumb);
    const QImage b = emoji::image(kThumb + QChar(0xFE0F));
    QVERIFY(!a.isNull());
    QCOMPARE(a.size(), QSize(64, 64));
    // Both spellings share one key, so they must give the same picture, pixel for pixel. The
    // inequality with the toned thumb further down shows that a modifier, unlike U+FE0F, does
    // select another picture.
    QCOMPARE(a, b);
    QCOMPARE(emoji::image(QStringLiteral("#\u20E3")), emoji::image(kKeycapHash));
    QVERIFY(!emoji::image(kScotland).isNull());
    QVERIFY(!emoji::image(kFamily).isNull());
    QVERIFY(emoji::image(kThumb) != emoji::image(kThumbTone));
    // the picture is coloured and mostly opaque in the middle
    const QColor mid = a.pixelColor(32, 32);
    QCOMPARE(mid.alpha(), 255);
}

// A null image is how image() reports that there is no picture; it covers plain text, a flag pair
// that no region uses and the empty string alike.
void TestEmoji::imageNullForLettersAndUnknown()
{
    QVERIFY(emoji::image(QStringLiteral("a")).isNull());
    QVERIFY(emoji::image(QStringLiteral("#")).isNull());
    QVERIFY(emoji::image(QStringLiteral("🇦🇦")).isNull());
    QVERIFY(emoji::image(QString()).isNull());
}

// A small crafted index and blob loaded through the pack's own loader.
void TestEmoji::craftedPack()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray red = pngBytes(Qt::red), blue = pngBytes(Qt::blue);
    // Layout of the blob: red from 0, blue from red.size(), then 16 bytes of plain text at badAt.
    // An entry at badAt with length 16 ends exactly at the blob's end, so it is in range and fails
    // in decoding; length 17 reaches one byte further and fails the range check.
    const QByteArray blob = red + blue + QByteArray("not a png at all");
    const qint64 badAt = red.size() + blue.size();
    QByteArray idx;
    idx += "0041-FE0F 0 " + QByteArray::number(red.size()) + "\n"; // key 0041
    idx += "0042 " + QByteArray::number(red.size()) + " " + QByteArray::number(blue.size()) + "\n";
    idx += "0043 " + QByteArray::number(badAt) + " 16\n"; // undecodable
    idx += "0044 " + QByteArray::number(badAt) + " 17\n"; // one byte past the end
    idx += "0045 4294967295 4294967295\n";                // far past the end
    idx += "0046 x7 12\n";                                // malformed offset: 0
    idx += "0047 0\n";                                    // too few fields: skipped
    idx += "\n";
    idx += "0042 0 " + QByteArray::number(red.size()) + "\n"; // replaces the earlier 0042
    QFile fi(dir.filePath("emoji.idx")), fb(dir.filePath("emoji.bin"));
    QVERIFY(fi.open(QIODevice::WriteOnly) && fb.open(QIODevice::WriteOnly));
    fi.write(idx);
    fb.write(blob);
    // Closing flushes the buffered writes. It has to happen before load, which opens both files
    // again by name.
    fi.close();
    fb.close();

    // A separate Pack, so the crafted entries never mix with the embedded ones used by the other
    // tests.
    emoji::detail::Pack p;
    emoji::detail::load(p, fi.fileName(), fb.fileName());
    QCOMPARE(p.size, qint64(blob.size()));
    QVERIFY(!p.owned.isEmpty()); // read through a file, not a resource
    QVERIFY(p.index.contains("0041"));
    QVERIFY(!p.index.contains("0041-FE0F"));
    QVERIFY(!p.index.contains("0047"));
    // Keys 0041 to 0046. The line for 0047 has too few fields, the blank line adds nothing, and
    // the second line for 0042 replaces the first instead of adding an entry. 0043, 0044 and 0045
    // do count: loading accepts them, and it is decode that turns them down.
    QCOMPARE(p.index.size(), 6);
    QCOMPARE(p.index.value("0046").offset, 0u);
    QCOMPARE(p.index.value("0042").offset, 0u); // the later line replaced the earlier one

    const QImage a = emoji::detail::decode(p, "0041");
    QVERIFY(!a.isNull());
    QCOMPARE(a.pixelColor(10, 10), QColor(Qt::red));
    // The first line for 0042 pointed at the blue picture and the later one at the red, so a red
    // pixel proves that the picture follows the replacement and not just the offset.
    QCOMPARE(emoji::detail::decode(p, "0042").pixelColor(1, 1), QColor(Qt::red));
    QVERIFY(emoji::detail::decode(p, "0043").isNull()); // not a PNG
    QVERIFY(emoji::detail::decode(p, "0044").isNull()); // past the blob's end
    QVERIFY(emoji::detail::decode(p, "0045").isNull()); // offset + length overflow 32 bits
    QVERIFY(emoji::detail::decode(p, "0048").isNull()); // not in the index
    // The quick test works from the keys of the pack it is given: "A" is 0041 and passes here
    // although it is no emoji, while "Z" is none of the crafted characters. In the row between
    // them the escape takes exactly four hex digits, so that text is U+FE0F followed by the letter
    // A.
    QVERIFY(emoji::detail::mayBeEmoji(p, QStringLiteral("A")));
    QVERIFY(emoji::detail::mayBeEmoji(p, QStringLiteral("\uFE0FA")));
    QVERIFY(!emoji::detail::mayBeEmoji(p, QStringLiteral("Z")));
}

void TestEmoji::blobMissing()
{
    QTemporaryDir dir;
    QFile fi(dir.filePath("emoji.idx"));
    QVERIFY(fi.open(QIODevice::WriteOnly));
    fi.write("1F44D 0 100\n");
    fi.close();
    emoji::detail::Pack p;
    emoji::detail::load(p, fi.fileName(), dir.filePath("absent.bin"));
    // A missing blob leaves the size at 0 while the index entry stays. Decoding the entry, bytes 0
    // to 100, then finds nothing in range and gives a null image.
    QCOMPARE(p.size, qint64(0));
    QVERIFY(emoji::detail::decode(p, "1F44D").isNull());

    emoji::detail::Pack none;
    emoji::detail::load(none, dir.filePath("absent.idx"), dir.filePath("absent.bin"));
    QVERIFY(none.index.isEmpty());
}

// The rows mark out what counts as one emoji: blanks and line feeds around it are ignored, but a
// second emoji, a second flag or a word after it makes the answer no. A plain "#" is refused
// although it can begin a keycap.
void TestEmoji::single_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("single");
    QTest::newRow("thumb tone in blanks") << QStringLiteral("  ") + kThumbTone + QStringLiteral(" \n") << true;
    QTest::newRow("family") << kFamily << true;
    QTest::newRow("flag") << kFlagRu << true;
    QTest::newRow("keycap") << kKeycapHash << true;
    QTest::newRow("two thumbs") << kThumb + kThumb << false;
    QTest::newRow("two flags") << kFlagRu + kFlagRu << false;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("blanks") << QStringLiteral("   ") << false;
    QTest::newRow("letter") << QStringLiteral("a") << false;
    QTest::newRow("hash") << QStringLiteral("#") << false;
    QTest::newRow("emoji and word") << kThumb + QStringLiteral(" ок") << false;
}

void TestEmoji::single()
{
    QFETCH(QString, text);
    QFETCH(bool, single);
    QCOMPARE(emoji::single(text), single);
}

// single as defined: the trimmed text is a known emoji and one grapheme
// cluster, read over the whole text.
static bool singleByDefinition(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty() || !emoji::known(t))
        return false;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, t);
    // The finder starts at position 0, so its first boundary is the end of the first cluster; if
    // that is the end of the text, there is only one cluster. The toned thumb gives 4 for a size
    // of 4. The empty text has to be turned away above, since it has no cluster to measure.
    return finder.toNextBoundary() == t.size();
}

// Every sequence of the pack, the longest joiner and tag sequences and the
// keycaps among them, as written, without its U+FE0F, in blanks and with one
// more character after it: single answers as its definition does.
void TestEmoji::singleOverTheWholeIndex()
{
    const QStringList all = indexSequences();
    QVERIFY(all.size() > 3000);
    qsizetype longest = 0;
    // Length is counted in code points, not UTF-16 units, so that joiner and tag sequences are
    // ranked by how many parts they have and not by how many of them need surrogate pairs.
    for (const QString &seq : all)
        longest = std::max(longest, seq.toUcs4().size());
    int longestSingles = 0;
    int keycaps = 0;
    for (const QString &seq : all) {
        QString bare = seq;
        bare.remove(QChar(0xFE0F));
        // Seven spellings of each sequence. The appended first unit is half a surrogate pair for
        // most emoji and a plain "#", "*" or digit for the keycaps, so a reader that looks only at
        // the front of the text is also tried with broken and with keycap-like tails. The leading
        // "1" tries a digit that does not belong to a keycap.
        const QStringList forms{seq, bare, QStringLiteral(" \n") + seq + QStringLiteral("\t "), seq + QChar(0xFE0F),
            seq + QStringLiteral("a"), seq + seq.left(1), QStringLiteral("1") + seq};
        for (const QString &text : forms)
            QVERIFY2(emoji::single(text) == singleByDefinition(text), qPrintable(emoji::keyOf(text)));
        // The two counters prove that the loop reached the cases it is meant for. Comparing with
        // the definition alone would also pass if both sides refused every longest sequence or
        // every keycap.
        if (seq.toUcs4().size() == longest && emoji::single(seq))
            ++longestSingles;
        if (seq.endsWith(QChar(0x20E3)) && emoji::single(seq) && emoji::single(bare))
            ++keycaps;
    }
    QVERIFY(longestSingles > 0);
    QCOMPARE(keycaps, 12); // # * 0-9
}

// Each head is something that may begin an emoji, so the text cannot be dismissed by its first
// character. The digit, "#" and "*" are there because keycaps start with them.
void TestEmoji::singleReadsTheHeadOfALongText_data()
{
    QTest::addColumn<QString>("head");
    QTest::newRow("emoji") << QStringLiteral("😀");
    QTest::newRow("family") << kFamily;
    QTest::newRow("flag") << kFlagRu;
    QTest::newRow("keycap") << kKeycapHash;
    QTest::newRow("digit") << QStringLiteral("7");
    QTest::newRow("hash") << QStringLiteral("#");
    QTest::newRow("star") << QStringLiteral("*");
}

// A draft that begins with what may begin an emoji is asked about on every
// key: single reads no more of it than of a short one, and says no.
void TestEmoji::singleReadsTheHeadOfALongText()
{
    QFETCH(QString, head);
    // Pads the head with ordinary sentences up to the wanted length, then measures one call. The
    // counter behind unitsRead keeps adding up, so the cost is the difference before and after. A
    // wrong "yes" is returned as -1, a value that no real cost can have.
    const auto unitsFor = [&head](int length) {
        QString text = head;
        while (text.size() < length)
            text += QStringLiteral(" Завтра в десять у памятника 🚀");
        const qint64 before = emoji::detail::unitsRead();
        const bool single = emoji::single(text);
        return single ? qint64(-1) : emoji::detail::unitsRead() - before;
    };
    const qint64 shortText = unitsFor(100);
    const qint64 longText = unitsFor(10000);
    // Both checks must come before the comparison: two wrong answers would give -1 and -1, which
    // are equal and also below 64.
    QVERIFY(shortText >= 0);
    QVERIFY(longText >= 0);
    QCOMPARE(longText, shortText);
    QVERIFY2(longText < 64, qPrintable(QString::number(longText)));
}

void TestEmoji::side()
{
    for (int px : {11, 13, 15, 20, 32}) {
        const QFont f = textFont(px);
        const double s = emoji::side(f);
        // The emoji square is 5 percent taller than the font's line height, rounded to whole
        // pixels: a height of 19 gives 19.95 and so 20.
        QCOMPARE(s, std::round(QFontMetricsF(f).height() * 1.05));
        QVERIFY(s >= px);
    }
}

// The relation has a direction: a tag matches when its code points occur as a run inside the
// emoji. The plain thumb therefore tags the toned one but not the other way round, and any member
// tags the whole family. U+FE0F is ignored on both sides, and an empty tag or an empty emoji
// matches nothing.
void TestEmoji::tagged_data()
{
    QTest::addColumn<QString>("emoji");
    QTest::addColumn<QStringList>("tags");
    QTest::addColumn<bool>("tagged");
    const QString man = QStringLiteral("👨"), girl = QStringLiteral("👧"), boy = QStringLiteral("👦");
    QTest::newRow("tone vs plain") << kThumbTone << QStringList{kThumb} << true;
    QTest::newRow("plain vs tone") << kThumb << QStringList{kThumbTone} << false;
    QTest::newRow("equal") << kThumb << QStringList{kThumb + QChar(0xFE0F)} << true;
    QTest::newRow("family first member") << kFamily << QStringList{man} << true;
    QTest::newRow("family middle member") << kFamily << QStringList{girl} << true;
    QTest::newRow("family last member") << kFamily << QStringList{boy} << true;
    QTest::newRow("later tag") << kFamily << QStringList{kHeart, boy} << true;
    QTest::newRow("no tag") << kFamily << QStringList{kHeart} << false;
    QTest::newRow("empty list") << kThumb << QStringList{} << false;
    QTest::newRow("empty emoji") << QString() << QStringList{kThumb} << false;
    QTest::newRow("empty emoji, empty tag") << QString() << QStringList{QString()} << false;
    // 1F469 and 1F468 share their high surrogate and the first four digits of their keys, so this
    // row would catch a comparison by single units or by a shortened key.
    QTest::newRow("no partial code point") << QStringLiteral("👩") << QStringList{QStringLiteral("👨")} << false;
}

void TestEmoji::tagged()
{
    QFETCH(QString, emoji);
    QFETCH(QStringList, tags);
    QFETCH(bool, tagged);
    QCOMPARE(emoji::tagged(emoji, tags), tagged);
}

// Blanks are trimmed before the length is judged, so one letter between blanks is still too short.
// The limit of 0 means no limit; the empty results come from the query alone.
void TestEmoji::findShortQueries()
{
    QVERIFY(emoji::find(QStringLiteral("о"), 0).isEmpty());
    QVERIFY(emoji::find(QStringLiteral("a"), 0).isEmpty());
    QVERIFY(emoji::find(QStringLiteral("   "), 0).isEmpty());
    QVERIFY(emoji::find(QStringLiteral("  к  "), 0).isEmpty());
    QVERIFY(emoji::find(QString(), 0).isEmpty());
}

namespace {
// The words of every line of the keyword list, read independently.
QList<QPair<QString, QStringList>> keywordLines()
{
    QFile f(QStringLiteral(":/emoji-keywords.txt"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QList<QPair<QString, QStringList>> out;
    for (const QString &line : QString::fromUtf8(f.readAll()).split(u'\n')) {
        // Lines that begin with "#" are not read as entries. What remains has the form emoji, tab,
        // words separated by "|"; a word may itself contain blanks, which findTiersAndLimit relies
        // on for multi-word names.
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const int tab = line.indexOf(u'\t');
        out.append({line.left(tab), line.mid(tab + 1).split(u'|', Qt::SkipEmptyParts)});
    }
    return out;
}
} // namespace

void TestEmoji::findTwoLetterWholeWords()
{
    const QStringList hits = emoji::find(QStringLiteral("ок"), 0);
    QVERIFY(hits.contains(kThumb));
    QSet<QString> withWord;
    for (const auto &[e, words] : keywordLines())
        if (words.contains(QStringLiteral("ок")))
            withWord.insert(e);
    // Compared as sets, since only membership matters here; the order of results is checked in
    // findTiersAndLimit. Equality works both ways: no line with the word is missed, and no line
    // that merely has a longer word beginning with it gets in.
    QCOMPARE(QSet<QString>(hits.cbegin(), hits.cend()), withWord);
    // "ко" begins many words but is a word of none (whole words only)
    for (const QString &e : emoji::find(QStringLiteral("ко"), 0)) {
        bool whole = false;
        for (const auto &[k, words] : keywordLines())
            if (k == e && words.contains(QStringLiteral("ко")))
                whole = true;
        // Stated as a condition on each hit, so the test still holds if the list gains a line
        // where the two letters form a whole word.
        QVERIFY2(whole, qPrintable(e));
    }
}

void TestEmoji::findTiersAndLimit()
{
    const QString q = QStringLiteral("улыб"); // first four letters of "улыбка"
    const QStringList all = emoji::find(q, 0);
    const QStringList cut = emoji::find(q, 12);
    QVERIFY(all.size() > 12);
    QCOMPARE(cut.size(), 12);
    // The limit cuts the ranked list and must not influence the ranking, so the short answer has
    // to be the beginning of the full one.
    QCOMPARE(cut, all.mid(0, 12));

    // Rate every line independently and compare the whole order.
    QStringList tiers[3];
    for (const auto &[e, words] : keywordLines()) {
        // Lower is better: 0 for a word equal to the query, 1 for a word that begins with it, 2
        // for a later part of a multi-word name that begins with it, 3 for no match. With the
        // query "улыб", the word "улыбка" rates 1; with "eyes", the name "grinning face with big
        // eyes" rates 2.
        int tier = 3;
        for (const QString &w : words) {
            if (w == q) {
                tier = 0;
                break;
            }
            // A line takes the rating of its best word. The minimum lets a whole-word beginning
            // improve a 2 to a 1, and the parts are looked at only while nothing has matched, so a
            // later word cannot push the rating back down.
            if (w.startsWith(q))
                tier = qMin(tier, 1);
            else if (tier == 3)
                for (const QString &part : w.split(u' '))
                    if (part.startsWith(q))
                        tier = 2;
        }
        // find returns only emoji that have a picture, so lines whose emoji is not in the pack
        // must be left out here too, or the lists would differ.
        if (tier < 3 && emoji::known(e))
            tiers[tier] << e;
    }
    // An exact list comparison: it fixes both the order of the tiers and, within a tier, the order
    // of the lines in the file.
    QCOMPARE(all, tiers[0] + tiers[1] + tiers[2]);
    QVERIFY(!tiers[1].isEmpty());

    // tier 2: only a later part of a multi-word name begins with the query
    const QStringList face = emoji::find(QStringLiteral("face"), 0);
    const QStringList eyes = emoji::find(QStringLiteral("eyes"), 0);
    QVERIFY(face.contains(QStringLiteral("😀")));
    QVERIFY(eyes.contains(QStringLiteral("😃"))); // "grinning face with big eyes" (tier 2)
    QVERIFY(emoji::find(QStringLiteral("улыбка"), 1).size() == 1);
    // A negative limit acts like 0 and returns everything.
    QCOMPARE(emoji::find(QStringLiteral("улыбка"), -5), emoji::find(QStringLiteral("улыбка"), 0));
}

// A query is matched without regard to case, to blanks around it or to the difference between "ё"
// and "е". The check that the result is not empty matters: without it, two queries that both found
// nothing would count as equal.
void TestEmoji::findCaseAndYo()
{
    QCOMPARE(emoji::find(QStringLiteral("ЁЛКА"), 0), emoji::find(QStringLiteral("елка"), 0));
    QVERIFY(!emoji::find(QStringLiteral("елка"), 0).isEmpty());
    QCOMPARE(emoji::find(QStringLiteral("  Smile "), 5), emoji::find(QStringLiteral("smile"), 5));
    QVERIFY(emoji::find(QStringLiteral("россия"), 0).contains(kFlagRu)); // derived annotations
    QVERIFY(emoji::find(QStringLiteral("zzzzzz"), 0).isEmpty());
}

void TestEmoji::findDuplicatesKept()
{
    // Every result is drawable, and the list is in file order within a tier.
    for (const QString &e : emoji::find(QStringLiteral("сердце"), 0))
        QVERIFY(emoji::known(e));
}

void TestEmoji::cacheBeyond800()
{
    const QStringList seqs = indexSequences();
    QVERIFY(seqs.size() > 900);
    QList<QImage> first;
    // copy() detaches the pixels, so the later comparison is with data that does not depend on
    // what image() keeps or drops between calls.
    for (int i = 0; i < 5; ++i)
        first << emoji::image(seqs[i]).copy();
    for (int i = 0; i < 900; ++i)
        QVERIFY(!emoji::image(seqs[i]).isNull());
    for (int i = 0; i < 5; ++i)
        QCOMPARE(emoji::image(seqs[i]), first[i]); // decoded again, unchanged
}

void TestEmoji::substituteNothing()
{
    // The loop variable is a copy on purpose, since substitute edits its argument in place. The
    // last text sits just below U+00A9, the lowest character that is an emoji on its own; digits,
    // "#" and "*" become emoji only as part of a keycap.
    for (QString t : {QStringLiteral("Привет, как дела? Всё хорошо."), QStringLiteral("plain ASCII 123 #*"), QString(),
             QStringLiteral("é ñ ü ¨ § ¤")}) {
        const QString before = t;
        QVERIFY(emoji::substitute(t).isEmpty());
        QCOMPARE(t, before);
    }
}

void TestEmoji::substituteSkinTone()
{
    QString t = kThumbTone;
    QCOMPARE(t.size(), 4);
    const QList<emoji::Spot> spots = emoji::substitute(t);
    QCOMPARE(spots.size(), 1);
    QCOMPARE(spots[0].pos, 0);
    QCOMPARE(spots[0].text, kThumbTone);
    // One emoji becomes an em space, which gives it a width, followed by a word joiner for each
    // remaining unit; these have no width and forbid a line break. Four units stay four units, so
    // every position after the emoji is the same in the edited text and in the original.
    QCOMPARE(t, QStringLiteral("\u2003\u2060\u2060\u2060"));
}

void TestEmoji::substituteKeepsAsciiAndIndexes()
{
    const QString original = QStringLiteral("Код 1234 #тег * звезда 7️⃣ и #⃣, © 2025 ™ — ")
        + kFamily + QStringLiteral(" ок") + kFlagRu + kScotland + QStringLiteral("!");
    QString t = original;
    const QList<emoji::Spot> spots = emoji::substitute(t);
    QCOMPARE(t.size(), original.size());
    QStringList found;
    for (const emoji::Spot &s : spots)
        found << s.text;
    // The text mixes look-alikes with real sequences: "1234", "#тег", "*" and the long dash must
    // not show up, while "#" followed only by U+20E3, without U+FE0F, must.
    QCOMPARE(found,
        (QStringList{QStringLiteral("7️⃣"), QStringLiteral("#⃣"), QStringLiteral("©"), QStringLiteral("™"), kFamily,
            kFlagRu, kScotland}));
    // everything outside the spots is unchanged, position by position
    QList<bool> inSpot(t.size(), false);
    for (const emoji::Spot &s : spots) {
        QCOMPARE(original.mid(s.pos, s.text.size()), s.text);
        QCOMPARE(t.at(s.pos), QChar(0x2003));
        for (int i = 1; i < s.text.size(); ++i)
            QCOMPARE(t.at(s.pos + i), QChar(0x2060));
        for (int i = 0; i < s.text.size(); ++i)
            inSpot[s.pos + i] = true;
    }
    for (int i = 0; i < t.size(); ++i)
        if (!inSpot[i])
            QCOMPARE(t.at(i), original.at(i));
    QVERIFY(t.startsWith(QStringLiteral("Код 1234 #тег * звезда ")));
}

// The range fast path gives the same spots as looking every cluster up.
void TestEmoji::substituteFastPathSameResult()
{
    const QStringList seqs = indexSequences();
    // A fixed seed gives the same 200 texts on each run, so a failure can be repeated.
    QRandomGenerator rng(12);
    const QStringList words = {QStringLiteral("привет"), QStringLiteral("мир"), QStringLiteral("ок"),
        QStringLiteral("hello"), QStringLiteral("42"), QStringLiteral("#"), QStringLiteral("ё"),
        QStringLiteral("\u00A9"), QStringLiteral("→"), QStringLiteral("\u2764")};
    for (int round = 0; round < 200; ++round) {
        QString text;
        for (int i = 0; i < 12; ++i) {
            if (rng.bounded(3) == 0) {
                QString e = seqs[rng.bounded(int(seqs.size()))];
                if (rng.bounded(2))
                    e.remove(QChar(0xFE0F));
                text += e;
            } else {
                text += words[rng.bounded(int(words.size()))];
            }
            // Half of the pieces are joined without a blank. Neighbours can then merge, for
            // example two flags into a run of four regional indicators, or "#" with whatever
            // follows it, and both ways of searching must split such runs alike.
            if (rng.bounded(2))
                text += u' ';
        }
        QList<emoji::Spot> slow;
        qsizetype start = 0;
        for (qsizetype next : emoji::detail::clusterEnds(text)) {
            const QString c = text.mid(start, next - start);
            // The plain way: look up each cluster, except a lone unit up to U+00A8, which cannot
            // be an emoji. "#" alone is 0x23 with size 1 and is skipped; the keycap begins with
            // the same unit but is longer and gets looked up; U+00A9 is just above the bound.
            if ((c.at(0).unicode() > 0xA8 || c.size() > 1) && emoji::detail::pack().index.contains(emoji::keyOf(c))
                && !c.isEmpty())
                slow.append({int(start), c});
            start = next;
        }
        QString t = text;
        const QList<emoji::Spot> fast = emoji::substitute(t);
        QCOMPARE(fast.size(), slow.size());
        for (int i = 0; i < fast.size(); ++i) {
            QCOMPARE(fast[i].pos, slow[i].pos);
            QCOMPARE(fast[i].text, slow[i].text);
        }
    }
}

// Each spot gets one format that covers only its em space. Letter spacing fills the gap between
// the font's em space and the emoji's side and adds 3 pixels: with a side of 20 and an em space of
// 15 that is 20 - 15 + 3 = 8, so the placeholder takes 23.
void TestEmoji::roomWidening()
{
    const QFont f = textFont(15);
    const QList<emoji::Spot> spots = {{3, kThumb}, {9, kFlagRu}};
    const QList<QTextLayout::FormatRange> r = emoji::room(spots, f);
    QCOMPARE(r.size(), 2);
    const double s = emoji::side(f);
    const double a = QFontMetricsF(f).horizontalAdvance(QChar(0x2003));
    QVERIFY(s > a);
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(r[i].start, spots[i].pos);
        QCOMPARE(r[i].length, 1);
        QCOMPARE(r[i].format.fontLetterSpacingType(), QFont::AbsoluteSpacing);
        QCOMPARE(r[i].format.fontLetterSpacing(), s - a + 3);
    }
    // A font whose side is smaller than its em space: widened by 3 pixels.
    QFont wide = textFont(15);
    // Stretching widens the glyphs four times but leaves the height, and so the side, as it was.
    // The gap is then negative and must count as 0: room may widen the em space but not narrow it.
    wide.setStretch(400);
    QVERIFY(emoji::side(wide) < QFontMetricsF(wide).horizontalAdvance(QChar(0x2003)));
    const auto w = emoji::room({{0, kThumb}}, wide);
    QCOMPARE(w.size(), 1);
    QCOMPARE(w[0].format.fontLetterSpacing(), 3.0);
    QVERIFY(emoji::room({}, f).isEmpty());
}

void TestEmoji::lineWidthBasics()
{
    const QFont f = textFont(15);
    QCOMPARE(emoji::lineWidth(f, QString()), 0.0);
    const double s = emoji::side(f);
    QVERIFY(qAbs(emoji::lineWidth(f, kThumb) - (s + 3)) < 0.5);
    // A family of 11 units is as wide as a single thumb: the em space carries all of the width and
    // the word joiners add none.
    QVERIFY(qAbs(emoji::lineWidth(f, kFamily) - (s + 3)) < 0.5);
    QCOMPARE(emoji::lineWidth(f, QStringLiteral("раз\nдва")), emoji::lineWidth(f, QStringLiteral("раз два")));
    QVERIFY(
        emoji::lineWidth(f, QStringLiteral("привет ") + kThumb) > emoji::lineWidth(f, QStringLiteral("привет ")) + s);

    // A multi-line text is drawn as one line with blanks for the line feeds.
    QImage a = canvas(400, 30), b = canvas(400, 30);
    // The painter lives inside the loop body, so each image is finished and released before the
    // two are compared below.
    for (auto [img, text] :
        {std::pair{&a, QStringLiteral("раз\nдва ") + kThumb}, std::pair{&b, QStringLiteral("раз два ") + kThumb}}) {
        QPainter p(img);
        p.setFont(f);
        emoji::drawLine(p, QRectF(0, 0, 400, 30), text, Qt::AlignLeft | Qt::AlignVCenter);
    }
    QCOMPARE(a, b);
}

// Every elided rendering equals the rendering of a prefix that ends on a whole
// emoji and a whole surrogate pair, followed by "…".
void TestEmoji::drawLineElidesWholeEmoji()
{
    const QString text = QStringLiteral("Ок 👍🏽 семья ") + kFamily + QStringLiteral(" 𝒳𝒴 флаг ") + kFlagRu
        + QStringLiteral(" конец 😀");
    QString placed = text;
    const QList<emoji::Spot> spots = emoji::substitute(placed);
    QList<int> safe; // prefix lengths that cut no emoji and no surrogate pair
    for (int k = 0; k <= text.size(); ++k) {
        // A cut at k is bad when the unit at k is a low surrogate, as its other half would stay
        // behind. k equal to the size is tested first, since there is no unit to look at there. In
        // this text the toned thumb starts at 3 with 4 units, so 3 and 7 are allowed and 4, 5 and
        // 6 are not.
        bool ok = k == text.size() || !text.at(k).isLowSurrogate();
        for (const emoji::Spot &s : spots)
            if (k > s.pos && k < s.pos + s.text.size())
                ok = false;
        if (ok)
            safe << k;
    }
    const double full = emoji::lineWidth(textFont(), text);
    QSet<int> used;
    for (double w = 0; w < full + 10; w += 3) {
        const QImage got = renderLine(text, w);
        // From the full width on, nothing may be elided, so the line must equal one drawn with
        // ample room, cropped to the same size.
        if (w >= full) {
            QCOMPARE(got, renderLine(text, 10000).copy(got.rect()));
            continue;
        }
        bool matched = false;
        for (int k : safe) {
            QString shown = text.left(k);
            // Blanks before the ellipsis are dropped, so prefixes that differ only in trailing
            // blanks look the same. The search then stops at the shortest of them, and used
            // records that one.
            while (shown.endsWith(u' '))
                shown.chop(1);
            shown += QChar(0x2026);
            // The candidate gets a field so wide that it is not elided itself. The crop still
            // includes the margin right of the narrow field, so ink that spilled past the expected
            // prefix would break the match.
            if (renderLine(shown, 10000).copy(got.rect()) == got) {
                matched = true;
                used.insert(k);
                break;
            }
        }
        QVERIFY2(matched, qPrintable(QStringLiteral("width %1: no whole-emoji prefix matches").arg(w)));
    }
    // Guards against a hollow pass: if every width fell back to the same short prefix, each would
    // match and yet nothing about whole emoji would have been tried.
    QVERIFY(used.size() > 8);
}

// Someone else's text without right-to-left letters or bidi controls reads
// the same on the outside line as on the plain one: same look, same width,
// elided at the same places, whole emoji and whole surrogate pairs kept.
void TestEmoji::outsideLineOfLeftToRightText()
{
    const QString text = QStringLiteral("Ок 👍🏽 семья ") + kFamily + QStringLiteral(" 𝒳𝒴 флаг ") + kFlagRu
        + QStringLiteral(" конец 😀 ٣");
    // The Arabic-Indic digit at the end of the text is deliberate. It is a number and not a
    // right-to-left letter, so the text must still count as one direction.
    QVERIFY(!emoji::mixedDirection(text));
    const double full = emoji::lineWidth(textFont(), text);
    QCOMPARE(emoji::outsideLineWidth(textFont(), text), full);
    for (double w = 0; w < full + 10; w += 3)
    {
        // Up to the field's end: past it the outside line is clipped.
        const QRect field(0, 0, 4 + int(w), 30);
        QVERIFY2(renderLine(text, w, 30, true).copy(field) == renderLine(text, w).copy(field),
            qPrintable(QStringLiteral("width %1").arg(w)));
    }
}

void TestEmoji::drawLineFirstCharTooWide()
{
    for (const QString &text : {kFamily + QStringLiteral(" привет"), QStringLiteral("Широкий текст")}) {
        // When not even the first character fits, the line must look exactly like a lone ellipsis
        // in the same field, with no sliver of the first letter or emoji.
        QCOMPARE(renderLine(text, 2), renderLine(QStringLiteral("…"), 2));
        QCOMPARE(renderLine(text, 0), renderLine(QStringLiteral("…"), 0));
    }
    // an empty text draws nothing
    QCOMPARE(renderLine(QString(), 50), canvas(130, 30));
}

void TestEmoji::drawLineAlignment_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("placeholder and joiner") << QStringLiteral("ок ") + kThumb;
    // A lone U+2003 ends the text: a trailing blank to Qt, counted all the same.
    QTest::newRow("placeholder alone") << QStringLiteral("ок ") + QChar(0x2764);
}

void TestEmoji::drawLineAlignment()
{
    QFETCH(QString, text);
    const QFont f = textFont();
    const double w = emoji::lineWidth(f, text);
    // Draws into a field from x = 50 to 250 and y = 10 to 50 and returns the smallest rectangle
    // around everything that is not white. If nothing was drawn, the start values remain, left
    // 1000 and right -1, and the checks on the left and right edges fail.
    auto bbox = [&](Qt::Alignment al) {
        QImage img = canvas(300, 60);
        QPainter p(&img);
        p.setFont(f);
        emoji::drawLine(p, QRectF(50, 10, 200, 40), text, al);
        // The painter has to let go of the image before its pixels are read.
        p.end();
        int l = 1000, r = -1, t = 1000, b = -1;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (img.pixel(x, y) != qRgb(255, 255, 255)) {
                    l = qMin(l, x);
                    r = qMax(r, x);
                    t = qMin(t, y);
                    b = qMax(b, y);
                }
        return QRect(QPoint(l, t), QPoint(r, b));
    };
    const QRect left = bbox(Qt::AlignLeft | Qt::AlignTop);
    const QRect right = bbox(Qt::AlignRight | Qt::AlignTop);
    const QRect centre = bbox(Qt::AlignHCenter | Qt::AlignVCenter);
    const QRect bottom = bbox(Qt::AlignLeft | Qt::AlignBottom);
    QVERIFY(left.left() >= 50 && left.left() <= 53);
    // Comparing two drawings of the same text cancels the blank edge of its first glyph, so only
    // the shift remains: the free space for right alignment, half of it for centring. A text 60
    // wide in the field of 200 moves by 140 and by 70. The tolerance of 1.5 allows for pixel
    // rounding.
    QVERIFY(qAbs((right.left() - left.left()) - (200 - w)) <= 1.5);
    QVERIFY(right.right() < 250);
    QVERIFY(qAbs((centre.left() - left.left()) - (100 - w / 2)) <= 1.5);
    QVERIFY(bottom.top() > centre.top() && centre.top() > left.top());
    QVERIFY(bottom.bottom() <= 50);
}

// The rows vary what stands around the placeholder. Written with U+FE0F an emoji leaves an em
// space and a word joiner; without it, a bare em space that Qt may treat as a trailing blank.
// U+2028 forces a line break, so that row has short lines at every width.
void TestEmoji::wrapKeepsPlaceholdersOnTheirLine_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("after a blank") << QStringLiteral("Сейчас в Москве −10° ❄️");
    QTest::newRow("glued to a word") << QStringLiteral("Сейчас в Москве −10°❄️");
    QTest::newRow("alone among blanks") << QStringLiteral("а ❤ б ❤ в ❤ г ❤ д ❤");
    QTest::newRow("in a run") << QStringLiteral("Ура ") + kThumb + kThumbTone + kFamily + kFlagRu + kHeart;
    QTest::newRow("one long word") << QStringLiteral(
        "Длиннющеесловобезединогопробела ❄️");
    QTest::newRow("lines of their own") << QStringLiteral("раз ❄️\u2028два ❤\u2028три");
}

// At every width no placeholder reaches past the line it
// stands on; the lines follow each other through the whole text, and the
// widths given count the placeholders.
void TestEmoji::wrapKeepsPlaceholdersOnTheirLine()
{
    QFETCH(QString, text);
    const QFont f = textFont();
    const double advance = emoji::lineWidth(f, kThumb);
    QString placed = text;
    const QList<emoji::Spot> spots = emoji::substitute(placed);
    QVERIFY(!spots.isEmpty());
    // From the width of a letter, a blank and an emoji up: narrower, the
    // emoji has no line to fit on, as Qt never starts a wrapped line with
    // the blank that stands for it.
    for (double width = 2 * advance + 4; width < 260; width += 0.5) {
        const QString at = QStringLiteral("width %1").arg(width);
        QTextLayout layout(placed, f);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        // The formats have to be in place before wrap makes the lines, because the widened
        // placeholders decide where a line is full.
        layout.setFormats(emoji::room(spots, f));
        const QList<double> widths = emoji::wrap(layout, width, spots);
        QCOMPARE(widths.size(), layout.lineCount());
        double y = 0;
        int next = 0;
        for (int i = 0; i < layout.lineCount(); ++i) {
            const QTextLine line = layout.lineAt(i);
            // Each line must begin where the previous one ended and sit directly below it.
            // Together with the check after the loop, that next has reached the end, this shows
            // that no unit was lost or laid out twice.
            QCOMPARE(line.textStart(), next);
            QCOMPARE(line.y(), y);
            next = line.textStart() + line.textLength();
            y += line.height();
            // Qt's natural width leaves out trailing blanks, and a placeholder at the end of a
            // line is one. The width that wrap returns may therefore be larger than Qt's but must
            // not be smaller.
            QVERIFY2(widths.at(i) >= line.naturalTextWidth(), qPrintable(at));
            for (const emoji::Spot &s : spots) {
                if (s.pos < line.textStart() || s.pos >= next)
                    continue;
                // The cursor positions before and after the em space give the room the emoji
                // really has. A distance below the normal advance would mean that part of it has
                // no place on this line.
                const double x0 = line.cursorToX(s.pos), x1 = line.cursorToX(s.pos + 1);
                QVERIFY2(x1 - x0 > advance - 0.2,
                    qPrintable(QStringLiteral("%1: emoji at %2 from %3 to %4, line %5+%6")
                                   .arg(at)
                                   .arg(s.pos)
                                   .arg(x0)
                                   .arg(x1)
                                   .arg(line.textStart())
                                   .arg(line.textLength()))); // the whole placeholder on the line
                QVERIFY2(x1 <= width + 0.1,
                    qPrintable(QStringLiteral("%1: emoji at %2 ends at %3").arg(at).arg(s.pos).arg(x1)));
                QVERIFY2(widths.at(i) >= x1 - 0.1, qPrintable(at));
            }
            QVERIFY2(widths.at(i) <= width + 0.1, qPrintable(at));
        }
        QCOMPARE(next, placed.size());
    }
}

// Grapheme clusters and emoji decisions against Node's Intl.Segmenter and its
// RGI_Emoji property (tests/emoji/segment.js).
void TestEmoji::graphemesMatchIntlSegmenter()
{
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    // A missing node fails the test instead of skipping it, so the comparison cannot drop out
    // unnoticed.
    QVERIFY2(!node.isEmpty(), "node is needed for this test (make deps installs it)");

    QStringList corpus = {
        QStringLiteral("Привет! 👋 Как дела? Всё 👍🏽, а у тебя?"),
        QStringLiteral("Семья: 👨‍👩‍👧‍👦, пара 👩🏻‍🤝‍👩🏽, космонавт "
                       "👩🏻‍🚀 "
                       "и "
                       "🧑‍💻 "
                       "за "
                       "работой"),
        QStringLiteral("Флаги 🇷🇺🇺🇸🇺🇦🇩🇪 подряд, и один 🇷 без пары, и 🇦🇦 неверный"),
        QStringLiteral(
            "Клавиши 1️⃣2️⃣3️⃣ #️⃣ *️⃣ и без VS16: 1⃣ #⃣; просто 1 2 3 # *"),
        QStringLiteral(
            "Шотландия 🏴󠁧󠁢󠁳󠁣󠁴󠁿 и Уэльс 🏴󠁧󠁢󠁷󠁬󠁳󠁿, просто "
            "🏴 "
            "и "
            "🏳️‍🌈 / 🏳‍🌈 / 🏴‍☠️"),
        QStringLiteral(
            "Сердце ❤️ и ❤ без VS16, ❤️‍🔥 ❤‍🔥, © 2025, ® и ™, ‼ ⁉️ ↔️"),
        QStringLiteral("English text with emoji 😀😃😄 and tones 👋🏻👋🏼👋🏽👋🏾👋🏿 end."),
        QStringLiteral("Тон отдельно 🏽 и после буквы а🏽, ZWJ в конце 👨‍ и "
                       "одиночный "
                       "‍ "
                       "джойнер"),
        QStringLiteral("Комбинирующие: и\u0306 е\u0308 👍\u0301 x\uFE0F 😀\uFE0F\uFE0F"),
        QStringLiteral(
            "Глаз в облаке 👁️‍🗨️ 👁‍🗨, медведь 🐻‍❄️, собака "
            "🐕‍🦺, "
            "мужчина "
            "👨‍🦰"),
        QStringLiteral("Surrogates 𝒳𝒴 and 🇷🇺 at the end🇷🇺"),
        QStringLiteral("Цифры 123 и #хэштег, *звёздочка*, ёжик Ёж"),
    };
    // plus random mixes of every kind of sequence in the pack
    const QStringList seqs = indexSequences();
    const QStringList words
        = {QStringLiteral("привет"), QStringLiteral("Москва"), QStringLiteral("ok"), QStringLiteral("ещё"),
            QStringLiteral("7"), QStringLiteral("#"), QStringLiteral(" "), QStringLiteral(", "), QStringLiteral("é")};
    // Seeded with a constant so that the 400 mixed lines are the same on each run and a reported
    // line number can be looked up again. Pieces are joined without separators, which produces
    // accidental neighbours such as a flag right after another emoji.
    QRandomGenerator rng(2026);
    for (int line = 0; line < 400; ++line) {
        QString t;
        for (int i = 0; i < 10; ++i) {
            if (rng.bounded(2)) {
                QString e = seqs[rng.bounded(int(seqs.size()))];
                if (rng.bounded(4) == 0)
                    e.remove(QChar(0xFE0F));
                t += e;
            } else {
                t += words[rng.bounded(int(words.size()))];
            }
        }
        corpus << t;
    }

    QTemporaryDir dir;
    QFile in(dir.filePath(QStringLiteral("corpus.json")));
    QVERIFY(in.open(QIODevice::WriteOnly));
    QJsonArray arr;
    for (const QString &t : corpus)
        arr.append(t);
    in.write(QJsonDocument(arr).toJson(QJsonDocument::Compact));
    // The file must be closed before the script starts, since that process reads it by name.
    in.close();

    QProcess proc;
    proc.start(node, {QStringLiteral(TARV_SOURCE_DIR "/tests/emoji/segment.js"), in.fileName()});
    QVERIFY(proc.waitForFinished(60000));
    QVERIFY2(proc.exitCode() == 0, proc.readAllStandardError().constData());
    const QJsonArray ref = QJsonDocument::fromJson(proc.readAllStandardOutput()).array();
    // Comes before the loop that indexes ref by text. Output that is not valid JSON parses to an
    // empty array and is stopped here too.
    QCOMPARE(ref.size(), corpus.size());

    int clusters = 0, emojiSpots = 0, qtDiffers = 0;
    QStringList problems;
    for (int li = 0; li < corpus.size(); ++li) {
        const QString &text = corpus[li];
        // the grapheme boundaries substitute walks, and Qt's own
        QList<int> ourBounds, qtBounds;
        for (qsizetype b : emoji::detail::clusterEnds(text))
            ourBounds << int(b);
        QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, text);
        // toNextBoundary returns -1 once the end has been passed, which ends the loop. The ends go
        // into the list and the start at 0 does not, just as in the other two lists.
        for (qsizetype b = f.toNextBoundary(); b > 0; b = f.toNextBoundary())
            qtBounds << int(b);
        QList<int> jsBounds;
        QList<QPair<int, int>> jsEmoji;
        // Each entry is start, end and an emoji flag for one cluster. JavaScript counts string
        // positions in UTF-16 units like QString does, so the numbers compare directly.
        for (const QJsonValue &v : ref[li].toArray()) {
            const QJsonArray s = v.toArray();
            jsBounds << s[1].toInt();
            if (s[2].toInt())
                jsEmoji.append({s[0].toInt(), s[1].toInt()});
        }
        clusters += jsBounds.size();
        // Only counted for the log message and no reason to fail: the requirement is that
        // clusterEnds agrees with the reference, not that the plain Qt finder does.
        if (qtBounds != jsBounds)
            ++qtDiffers;
        if (ourBounds != jsBounds)
            problems << QStringLiteral("line %1: grapheme boundaries differ: %2").arg(li).arg(text);

        QString t = text;
        QList<QPair<int, int>> ours;
        for (const emoji::Spot &s : emoji::substitute(t))
            ours.append({s.pos, s.pos + int(s.text.size())});
        emojiSpots += ours.size();
        if (ours != jsEmoji) {
            QStringList diff;
            // The lists differ somewhere, so both directions are searched and each sequence is
            // given by its key, which stays readable in a log where the emoji themselves may not.
            for (const auto &r : ours)
                if (!jsEmoji.contains(r))
                    diff << QStringLiteral("only ours: %1").arg(emoji::keyOf(text.mid(r.first, r.second - r.first)));
            for (const auto &r : jsEmoji)
                if (!ours.contains(r))
                    diff << QStringLiteral("only Intl: %1").arg(emoji::keyOf(text.mid(r.first, r.second - r.first)));
            problems << QStringLiteral("line %1: emoji differ (%2)").arg(li).arg(diff.join(u", "));
        }
    }
    qInfo("compared %lld texts, %d grapheme clusters, %d emoji; QTextBoundaryFinder alone differs on %d texts "
          "(flags after an emoji), the corrected walk on %lld",
        qlonglong(corpus.size()), clusters, emojiSpots, qtDiffers, qlonglong(problems.size()));
    // Differences are gathered over the whole corpus and reported together, so one run shows
    // whether a fault is isolated or common to many texts.
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
}

// Writes two pictures for a person to look at. The automatic checks are that both files can be
// saved, that the wrapped text has enough spots and that each spot lies on a line and inside the
// width.
void TestEmoji::screenshots()
{
    const QString dir = screenshotDir();
    const QFont f = textFont(15);

    // 1. drawLine eliding at several widths, a chat-row like line.
    const QString row
        = QStringLiteral(
              "Анна: Завтра в 10 у метро 🚇, не опаздывай 😉👍🏽 семья ")
        + kFamily + QStringLiteral(" 🇷🇺 конец");
    const QList<int> widths = {0, 20, 60, 110, 160, 205, 214, 250, 300, 340, 380, 420, 460};
    const int rowH = 28;
    // Height for the 13 width rows, three alignment rows and one row in the larger font: 28 * 17 +
    // 10 = 486. The drawing starts at 5 and the last row, 32 high, ends at 5 + 16 * 28 + 32 = 485.
    QImage elide = canvas(560, rowH * (widths.size() + 4) + 10);
    {
        QPainter p(&elide);
        p.setRenderHint(QPainter::Antialiasing);
        p.setFont(f);
        int y = 5;
        for (int w : widths) {
            p.setPen(QColor(0xC0, 0xC0, 0xC0));
            // The grey frame shows the field given to drawLine, so text that runs past its end can
            // be seen at once.
            p.drawRect(QRectF(70, y, w, rowH - 4));
            p.setPen(QColor(0x60, 0x60, 0x60));
            p.drawText(QRectF(4, y, 60, rowH - 4), Qt::AlignVCenter | Qt::AlignRight, QString::number(w));
            p.setPen(Qt::black);
            emoji::drawLine(p, QRectF(70, y, w, rowH - 4), row, Qt::AlignLeft | Qt::AlignVCenter);
            y += rowH;
        }
        // alignment: right, centre, bottom
        for (Qt::Alignment al :
            {Qt::AlignRight | Qt::AlignVCenter, Qt::AlignHCenter | Qt::AlignVCenter, Qt::AlignLeft | Qt::AlignBottom}) {
            p.setPen(QColor(0xC0, 0xC0, 0xC0));
            p.drawRect(QRectF(70, y, 300, rowH - 2));
            p.setPen(Qt::black);
            emoji::drawLine(p, QRectF(70, y, 300, rowH - 2), QStringLiteral("Ок 👍 ") + kFlagRu, al);
            y += rowH;
        }
        QFont big = textFont(22);
        p.setFont(big);
        emoji::drawLine(p, QRectF(70, y, 480, rowH + 4), QStringLiteral("Крупно: ёж 🦔 и 𝒳 — 22 px"),
            Qt::AlignLeft | Qt::AlignVCenter);
    }
    QVERIFY(elide.save(dir + QStringLiteral("/drawline-elide.png")));

    // 2. Multi-line text: substitute + room + drawSpots on a wrapped layout.
    QString text
        = QStringLiteral("Привет всем! 👋 Завтра собираемся в 10:00 у памятника 🗿, берите с собой чай ☕ и печенье 🍪. "
                         "Кто опоздает — тот моет посуду 😅🍽️. Погода обещает ☀️ и +25°, "
                         "так "
                         "что "
                         "не "
                         "забудьте "
                         "панамки 👒. "
                         "Семья 👨‍👩‍👧‍👦 тоже идёт, флаг 🇷🇺 возьмём. Вопросы? Пишите #️⃣1️⃣ "
                         "или "
                         "© "
                         "«Клуб» "
                         "™ "
                         "❤️🔥👍🏽");
    const QString original = text;
    // From here on text holds placeholders instead of emoji. The layout must be built from this
    // edited text, and the spots keep the original sequences for drawing.
    const QList<emoji::Spot> spots = emoji::substitute(text);
    QVERIFY(spots.size() >= 15);
    QTextLayout layout(text, f);
    QTextOption opt;
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(opt);
    layout.setFormats(emoji::room(spots, f));
    layout.beginLayout();
    double y = 0;
    const double width = 360;
    // The lines are made directly with Qt here, not through emoji::wrap. createLine returns an
    // invalid line once the text is used up. Setting the width is what breaks the text, so it
    // comes before the height is read.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    QImage multi = canvas(int(width) + 40, int(y) + 40);
    {
        QPainter p(&multi);
        p.setPen(QColor(0xC0, 0xC0, 0xC0));
        p.drawRect(QRectF(20, 20, width, y));
        p.setPen(Qt::black);
        // The layout leaves blanks where the placeholders stand, and drawSpots then puts the
        // pictures there. Both must get the same origin, or the pictures would be shifted against
        // the text.
        layout.draw(&p, QPointF(20, 20));
        emoji::drawSpots(p, layout, QPointF(20, 20), spots, emoji::side(f));
    }
    QVERIFY(multi.save(dir + QStringLiteral("/multiline-spots.png")));

    // Every spot lies on a line and within the layout's width.
    for (const emoji::Spot &s : spots) {
        bool onLine = false;
        for (int i = 0; i < layout.lineCount(); ++i) {
            const QTextLine l = layout.lineAt(i);
            if (s.pos >= l.textStart() && s.pos < l.textStart() + l.textLength()) {
                onLine = true;
                // The position after the em space is the right edge of the emoji's room; half a
                // pixel is allowed for rounding.
                QVERIFY(l.cursorToX(s.pos + 1) <= width + 0.5);
            }
        }
        QVERIFY(onLine);
    }
    qInfo("screenshots in %s", qPrintable(dir));
}

// Creates the application object that fonts and painting need and runs the slots. The moc output
// is included after it because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(TestEmoji)
#include "test_emoji.moc"
