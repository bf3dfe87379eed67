// Tests of the portable message-text library.
#include <QtTest>

#include <QByteArrayList>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include "BuildConfig.h"
#include "text/attach.h"
#include "text/preview.h"
#include "text/qr.h"
#include "text/qr_internal.h"
#include "text/quote.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Both conversions copy by length, so bytes that are not valid UTF-8, as in the cutSafe and binary
// QR rows, pass through unchanged.
std::string S(const QByteArray &b) { return b.toStdString(); }
QByteArray B(const std::string &s) { return QByteArray::fromStdString(s); }

// One record as "kind|url|name" with visible separators, records joined by " ; ".
QByteArray records(const std::vector<tarv::Attachment> &list)
{
    // An empty list gives an empty string, which is what rows without a token expect. An empty
    // name still leaves its separator, so an image token reads "image | u | " with the blank at
    // the end.
    QByteArrayList parts;
    for (const tarv::Attachment &a : list)
        parts << B(a.kind) + " | " + B(a.url) + " | " + B(a.name);
    return parts.join(" ; ");
}

// The origin carries no slash at its end, which constants() checks, while devPrefix ends in one.
// Expected values therefore join origin + "/path" but devPrefix + "path"; mixing the two up
// doubles or loses a slash.
const QByteArray origin = TARV_SERVICE_ORIGIN;
const QByteArray devPrefix = QByteArray("https://") + TARV_DEV_HOST + "/";

// The three host names, derived here with QUrl, independently of the library.
QByteArray apiHost() { return QUrl(QString::fromUtf8(origin)).host().toUtf8(); }
// Drops the first label of the host: in api.example.org the first dot is at index 3, so mid(4)
// leaves example.org. A host without a dot gives indexOf -1, hence mid(0), and stays whole.
QByteArray productDomain() { return apiHost().mid(apiHost().indexOf('.') + 1); }
QByteArray webHost() { return "www." + productDomain(); }

const QByteArray head = "\xF0\x9F\x91\xA4 "; // U+1F464 and a blank
const QByteArray ell = "\xE2\x80\xA6";       // U+2026

// Here n counts units, not bytes. "я" takes two bytes in UTF-8, so repeat("я", 100) is 200 bytes
// but 100 code points, which lets the limit rows tell a count of characters from a count of bytes.
QByteArray repeat(const QByteArray &unit, int n)
{
    QByteArray out;
    for (int i = 0; i < n; ++i)
        out += unit;
    return out;
}

// ---- an independent look at a QR symbol -------------------------------

constexpr int Q = 29;

// Modules lie row by row, so (21, 8) is index 21 * 29 + 8 = 617. The index uses the constant Q,
// not q.size: a refused symbol has no modules at all and must not be passed here.
bool dark(const tarv::QrCode &q, int r, int c) { return q.modules[r * Q + c]; }

// True for modules that carry no codeword bits. The regions cover 81 + 72 + 72 modules at the
// corners, 24 more of the timing lines and 25 of the alignment pattern, 274 together. That leaves
// 841 - 274 = 567 modules: 70 codewords of 8 bits and 7 remainder modules.
bool function_module(int r, int c)
{
    // The corner blocks hold finder, separator and format information, and the lower left one also
    // the dark module. Row 6 and column 6 are the timing lines. The last square is the alignment
    // pattern around (22, 22).
    return (r < 9 && c < 9) || (r < 9 && c >= Q - 8) || (r >= Q - 8 && c < 9) || r == 6 || c == 6
        || (r >= 20 && r <= 24 && c >= 20 && c <= 24);
}

// Format information for level M, masks 0..7, as the standard tabulates it
// (bit 14 first).
const char *const formatTable[8] = {
    "101010000010010",
    "101000100100101",
    "101111001111100",
    "101101101001011",
    "100010111111001",
    "100000011001110",
    "100111110010111",
    "100101010100000",
};

// Turns a table row into a number, leftmost character highest, so that bit i here is bit i in
// read_format(). The row for mask 0 gives 0x5412.
int format_value(int mask)
{
    int v = 0;
    for (const char *p = formatTable[mask]; *p; ++p)
        v = (v << 1) | (*p == '1');
    return v;
}

// The two copies of the format information as read from the matrix (bit 0 first placed).
void read_format(const tarv::QrCode &q, int &first, int &second)
{
    // Both must start at zero, because put() only ever sets bits. The first copy runs down column
    // 8 and then leftwards along row 8, around the upper left finder; the second is split between
    // the other two finders.
    first = second = 0;
    auto put = [](int &v, int i, bool b) { v |= (b ? 1 : 0) << i; };
    for (int i = 0; i <= 5; ++i)
        put(first, i, dark(q, i, 8));
    // Row 6 belongs to the timing line, so bit 6 moves on to row 7. Bit 7 sits in the corner (8,
    // 8), and bit 8 skips column 6 in the same way by going to column 7.
    put(first, 6, dark(q, 7, 8));
    put(first, 7, dark(q, 8, 8));
    put(first, 8, dark(q, 8, 7));
    // Bits 9 to 14 land in columns 5 down to 0.
    for (int i = 9; i < 15; ++i)
        put(first, i, dark(q, 8, 14 - i));
    // Bits 0 to 7 go leftwards from column 28 to column 21.
    for (int i = 0; i < 8; ++i)
        put(second, i, dark(q, 8, Q - 1 - i));
    // Bits 8 to 14 go down rows 22 to 28. Row 21 of this column is left out since it holds the
    // dark module, which is no format bit.
    for (int i = 8; i < 15; ++i)
        put(second, i, dark(q, Q - 15 + i, 8));
}

// Tells whether the mask inverts the module in row y and column x. The formulas use coordinates of
// the whole symbol, so callers pass the absolute row and column, not a position within the data
// area. A mask outside 0 to 7 inverts nothing.
bool mask_condition(int mask, int y, int x)
{
    switch (mask) {
    case 0:
        return (y + x) % 2 == 0;
    case 1:
        return y % 2 == 0;
    case 2:
        return x % 3 == 0;
    case 3:
        return (y + x) % 3 == 0;
    case 4:
        // The integer divisions make blocks two rows high and three columns wide. For y = 3 and x
        // = 4 the sum is 1 + 1 = 2, so that module is inverted.
        return ((y / 2) + (x / 3)) % 2 == 0;
    case 5:
        // Neither remainder can be negative, so the sum is zero only when both are, that is when y
        // * x is divisible by 6.
        return ((y * x) % 2) + ((y * x) % 3) == 0;
    case 6:
        // With y * x = 1 the sum is 1 + 1 = 2 and the module is inverted; with y * x = 3 it is 1 +
        // 0 = 1 and the module stays.
        return (((y * x) % 2) + ((y * x) % 3)) % 2 == 0;
    case 7:
        return (((y + x) % 2) + ((y * x) % 3)) % 2 == 0;
    }
    return false;
}

// Reads the 70 codewords back out of the zigzag, undoing the given mask;
// `remainderLight` tells whether the 7 remainder modules were bit 0.
std::vector<std::uint8_t> read_codewords(const tarv::QrCode &q, int mask, bool &remainderLight)
{
    // Walks the symbol in column pairs from the right edge, turning round at each end, and
    // collects the unmasked bits. It shares no code with the encoder, so a placement mistake there
    // cannot cancel out here.
    std::vector<bool> bits;
    int pair = 0;
    for (int right = Q - 1; right > 0; right -= 2, ++pair) {
        // Column 6 is a timing line and belongs to no pair. The pairs start at 28, 26 and so on
        // down to 8, and then at 5, 3 and 1, which makes 14 pairs over 28 columns.
        if (right == 6)
            --right;
        for (int k = 0; k < Q; ++k) {
            // Even pairs are read upwards and odd ones downwards. The direction comes from the
            // pair count and not from the column number, since the step over column 6 changes the
            // parity of the columns.
            const int r = pair % 2 == 0 ? Q - 1 - k : k;
            for (int c : {right, right - 1})
                if (!function_module(r, c))
                    bits.push_back(dark(q, r, c) != mask_condition(mask, r, c));
        }
    }
    std::vector<std::uint8_t> out;
    // 560 is 70 * 8. The second condition keeps the inner loop inside the vector if fewer bits
    // were collected; the result is then shorter than 70 codewords and the size check in
    // qrStructure() fails.
    for (std::size_t i = 0; i + 8 <= 560 && i + 8 <= bits.size(); i += 8) {
        int b = 0;
        for (int j = 0; j < 8; ++j)
            b = (b << 1) | bits[i + j];
        out.push_back(static_cast<std::uint8_t>(b));
    }
    // Demands exactly 567 collected bits before looking at the last seven, so a wrong module count
    // cannot pass as a light remainder. These bits are already unmasked: a remainder module may
    // well be dark in the symbol.
    remainderLight = bits.size() == 567;
    for (std::size_t i = 560; i < bits.size(); ++i)
        remainderLight = remainderLight && !bits[i];
    return out;
}

// GF(256) multiply without tables (reducing polynomial 0x11D).
int gmul(int a, int b)
{
    // Adds up, by XOR, the doublings of a that the bits of b select. Whenever a doubling reaches
    // bit 8, the polynomial brings it back below 256. For 0x80 * 2, a becomes 0x100, then 0x100 ^
    // 0x11D = 0x1D, and that is the product.
    int p = 0;
    while (b) {
        if (b & 1)
            p ^= a;
        a <<= 1;
        if (a & 0x100)
            a ^= 0x11D;
        b >>= 1;
    }
    return p;
}

// The mask score, written plainly.
int plain_score(const tarv::QrCode &q)
{
    // Adds three penalties: long runs in rows and columns, 2x2 blocks of one colour, and the
    // distance from an even share of dark modules. qrStructure() compares the sum with
    // tarv::qr_detail::score(), so a change of the rule must be made in both places.
    int s = 0;
    for (int line = 0; line < Q; ++line) {
        for (int horizontal = 0; horizontal < 2; ++horizontal) {
            int i = 0;
            while (i < Q) {
                // One loop serves both directions: the lambda holds the line fixed and moves k
                // along the row or down the column.
                auto at = [&](int k) { return horizontal ? dark(q, line, k) : dark(q, k, line); };
                int j = i;
                while (j < Q && at(j) == at(i))
                    ++j;
                // A run of 5 costs 3 points and each further module one more, so a run of 7 costs
                // 5. Shorter runs cost nothing.
                if (j - i >= 5)
                    s += j - i - 2;
                i = j;
            }
        }
    }
    // Blocks may overlap: a 3x3 area of one colour holds four of them and costs 12. Stopping at Q
    // - 1 keeps the neighbours below and to the right inside the symbol.
    for (int r = 0; r < Q - 1; ++r)
        for (int c = 0; c < Q - 1; ++c) {
            const bool m = dark(q, r, c);
            if (dark(q, r + 1, c) == m && dark(q, r, c + 1) == m && dark(q, r + 1, c + 1) == m)
                s += 3;
        }
    int d = 0;
    // The sum is the number of dark modules as long as each dark one is stored as 1.
    for (int i = 0; i < Q * Q; ++i)
        d += q.modules[i];
    // k is the dark share in steps of 5 percent, rounded down, with 10 standing for half. From 421
    // to 462 dark modules k is 10 and costs nothing; 420 gives 8400 / 841 = 9 and 463 gives 9260 /
    // 841 = 11, and either costs 10 points.
    const int k = 20 * d / (Q * Q);
    s += 10 * (k > 10 ? k - 10 : 10 - k);
    return s;
}

// Draws the symbol black on white for the decoder, with a light margin of quiet modules that a
// reader needs to find the finder patterns. With the defaults the picture is (29 + 8) * 8 = 296
// pixels wide and high.
QImage render(const tarv::QrCode &q, int scale = 8, int quiet = 4)
{
    const int side = (q.size + 2 * quiet) * scale;
    QImage img(side, side, QImage::Format_Grayscale8);
    img.fill(255);
    for (int r = 0; r < q.size; ++r)
        for (int c = 0; c < q.size; ++c)
            if (dark(q, r, c))
                for (int y = 0; y < scale; ++y) {
                    // Each pixel row is fetched on its own, because the lines of a QImage may be
                    // padded and need not follow each other without a gap. Module (0, 0) fills the
                    // pixels 32 to 39 in both directions.
                    uchar *line = img.scanLine((quiet + r) * scale + y);
                    for (int x = 0; x < scale; ++x)
                        line[(quiet + c) * scale + x] = 0;
                }
    return img;
}

} // namespace

// Checks the text library through tables: a slot ending in _data supplies the rows, and the slot
// of the same name runs once per row. The QR tests compare the encoder with the independent
// helpers above and, in qrDecodes(), with an external decoder. The temporary folder and the
// decoder's path are the state the slots share.
class TestText : public QObject {
    Q_OBJECT

    QTemporaryDir m_tmp;
    // Full path of zbarimg, or empty when it is not installed. It is set once in initTestCase().
    QString m_zbar;

    // Decodes a PNG with zbarimg; returns false when the tool failed.
    bool zbar(const QString &png, const QStringList &options, QByteArray &out, QByteArray &err)
    {
        // --raw leaves out the symbology prefix, so the output can be compared with the encoded
        // bytes directly.
        QProcess p;
        p.start(m_zbar, QStringList{"--raw", "-q", "--nodbus"} + options + QStringList{png});
        // False after 30 seconds or when the program could not be started; out and err then keep
        // what the caller had in them.
        if (!p.waitForFinished(30000))
            return false;
        out = p.readAllStandardOutput();
        err = p.readAllStandardError();
        // The exit code means something only after a normal exit, so a crash is ruled out first. A
        // picture in which no symbol was found also ends with a code other than zero.
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

private slots:
    void initTestCase()
    {
        // A failure here keeps the other tests from running. That suits the folder, but a missing
        // zbarimg is deliberately not checked at this point: it concerns qrDecodes() alone, and
        // the text tests can run without it.
        QVERIFY(m_tmp.isValid());
        m_zbar = QStandardPaths::findExecutable("zbarimg");
    }

    // ---- ------------------------------------------------------

    void constants()
    {
        QCOMPARE(QByteArray(tarv::service_origin), origin);
        QCOMPARE(QByteArray(tarv::old_host), devPrefix);
        QCOMPARE(qstrlen(tarv::old_host), 25u);
        QVERIFY(!origin.endsWith('/'));
    }

    // The column "records" uses the notation of the helper of that name. The column "plain" is the
    // content with its tokens taken out and its ends trimmed; where a token is malformed, the text
    // stays in it unchanged and no record appears.
    void scan_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("records");
        QTest::addColumn<QByteArray>("plain");

        QTest::newRow("one image") << QByteArray("![image](https://x/a.png)")
                                   << QByteArray("image | https://x/a.png | ") << QByteArray();
        QTest::newRow("file pipe") << QByteArray("![file](https://x/f|doc.pdf)")
                                   << QByteArray("file | https://x/f | doc.pdf") << QByteArray();
        // In the pipe form the name lies inside the parentheses, so the first ")" ends the token
        // even in the middle of a name. The rest, ".pdf) ok", becomes ordinary text. file_token()
        // avoids this by choosing the colon form for such names.
        QTest::newRow("file name with )") << QByteArray("![file](https://x/f|отчёт (2).pdf) ok")
                                          << QByteArray("file | https://x/f | отчёт (2") << QByteArray(".pdf) ok");
        // A name given after the colon settles the matter: the URL is then not split, and its "|"
        // stays part of it.
        QTest::newRow("file colon, | in url") << QByteArray("![file:doc.pdf](https://x/a|b)")
                                              << QByteArray("file | https://x/a|b | doc.pdf") << QByteArray();
        QTest::newRow("file colon name with |")
            << QByteArray("![file:a|b](u)") << QByteArray("file | u | a|b") << QByteArray();
        QTest::newRow("file colon name with )")
            << QByteArray("![file:a (1).txt](u)") << QByteArray("file | u | a (1).txt") << QByteArray();
        QTest::newRow("file url ends in |") << QByteArray("![file](u|)") << QByteArray("file | u | ") << QByteArray();
        QTest::newRow("file url begins with |")
            << QByteArray("![file](|n.txt)") << QByteArray("file |  | n.txt") << QByteArray();
        QTest::newRow("file split at first |")
            << QByteArray("![file](u|a|b)") << QByteArray("file | u | a|b") << QByteArray();
        QTest::newRow("file no |") << QByteArray("![file](u)") << QByteArray("file | u | ") << QByteArray();
        // An empty name after the colon counts as no name, so the URL is split at "|" as in the
        // plain file form.
        QTest::newRow("file empty colon name splits")
            << QByteArray("![file:](a|b)") << QByteArray("file | a | b") << QByteArray();
        // Splitting at "|" is peculiar to the kind "file".
        QTest::newRow("other kind keeps |")
            << QByteArray("![image](a|b)") << QByteArray("image | a|b | ") << QByteArray();
        // From here on come the forms that are refused: a kind must consist of lower-case letters,
        // "](" must follow without a gap, and a ")" must close the token. Each leaves the content
        // as it was.
        QTest::newRow("upper case kind") << QByteArray("![Image](u)") << QByteArray() << QByteArray("![Image](u)");
        QTest::newRow("digit kind") << QByteArray("![1](u)") << QByteArray() << QByteArray("![1](u)");
        QTest::newRow("blank kind") << QByteArray("![ ](u)") << QByteArray() << QByteArray("![ ](u)");
        QTest::newRow("empty kind") << QByteArray("![](u)") << QByteArray() << QByteArray("![](u)");
        QTest::newRow("digit inside kind") << QByteArray("![im4ge](u)") << QByteArray() << QByteArray("![im4ge](u)");
        QTest::newRow("kind then other byte")
            << QByteArray("![image-x](u)") << QByteArray() << QByteArray("![image-x](u)");
        QTest::newRow("] then blank") << QByteArray("![image] (u)") << QByteArray() << QByteArray("![image] (u)");
        QTest::newRow("] then letter") << QByteArray("![image]x(u)") << QByteArray() << QByteArray("![image]x(u)");
        QTest::newRow("no )") << QByteArray("see ![image](abc") << QByteArray() << QByteArray("see ![image](abc");
        QTest::newRow("( last byte") << QByteArray("![image](") << QByteArray() << QByteArray("![image](");
        QTest::newRow("ends after ]") << QByteArray("![image]") << QByteArray() << QByteArray("![image]");
        QTest::newRow("ends in kind") << QByteArray("![image") << QByteArray() << QByteArray("![image");
        QTest::newRow("ends after ![") << QByteArray("abc![") << QByteArray() << QByteArray("abc![");
        QTest::newRow("colon without ]") << QByteArray("![file:abc(u)") << QByteArray() << QByteArray("![file:abc(u)");
        // The name ends at the first "]", and since "m" and not "(" follows, the whole token is
        // refused.
        QTest::newRow("name ] then not (")
            << QByteArray("![file:na]me](u)") << QByteArray() << QByteArray("![file:na]me](u)");
        QTest::newRow("empty url") << QByteArray("a ![image]() b") << QByteArray("image |  | ") << QByteArray("a  b");
        // After a failed "![" the scan goes on right behind those two bytes and not behind the
        // whole failed piece, otherwise the valid token within it would be lost.
        QTest::newRow("resume behind failed ![") << QByteArray("![i![image](https://x/p.png)")
                                                 << QByteArray("image | https://x/p.png | ") << QByteArray("![i");
        // Looks like the row before but is valid: after the colon the name may hold any byte
        // except "]", so "![image" is the name and there is one record, not two.
        QTest::newRow("resume behind failed ![ with name")
            << QByteArray("![file:![image](u)") << QByteArray("file | u | ![image") << QByteArray();
        QTest::newRow("resume after ]x") << QByteArray("![a]x![voice](v)") << QByteArray("voice | v | ")
                                         << QByteArray("![a]x");
        // Line feeds do not end a URL; the search for ")" runs on over them.
        QTest::newRow("url spans lines") << QByteArray("![file:n.txt](a\nb\nc) tail")
                                         << QByteArray("file | a\nb\nc | n.txt") << QByteArray("tail");
        QTest::newRow("url holds ] ( space")
            << QByteArray("![image](a ](b) c") << QByteArray("image | a ](b | ") << QByteArray("c");
        QTest::newRow("empty name") << QByteArray("![poll:](7)") << QByteArray("poll | 7 | ") << QByteArray();
        QTest::newRow("unknown kind kept") << QByteArray("![zzz](q)") << QByteArray("zzz | q | ") << QByteArray();
        // Nothing is put in the place of a token, so the words on both sides join. In the next row
        // the two blanks around the first token both remain for the same reason.
        QTest::newRow("emoji token joins words")
            << QByteArray("a![e](123)b") << QByteArray("e | 123 | ") << QByteArray("ab");
        QTest::newRow("several tokens") << QByteArray("x ![image](u1) y![voice](u2)z")
                                        << QByteArray("image | u1 |  ; voice | u2 | ") << QByteArray("x  yz");
        QTest::newRow("adjacent tokens") << QByteArray("![e](1)![e](2)") << QByteArray("e | 1 |  ; e | 2 | ")
                                         << QByteArray();
        // The reader rewrites the old host, so the record differs from what the content says. For
        // a file the name is split off as well.
        QTest::newRow("dev host rewritten") << QByteArray("![image](" + devPrefix + "m/1.png)")
                                            << QByteArray("image | " + origin + "/m/1.png | ") << QByteArray();
        QTest::newRow("dev host in file pipe") << QByteArray("![file](" + devPrefix + "f/2|a.zip)")
                                               << QByteArray("file | " + origin + "/f/2 | a.zip") << QByteArray();
        // Only blank, tab, carriage return and line feed are trimmed here. Vertical tab and form
        // feed stay, as the next row shows, whereas tarv::trim() removes all six.
        QTest::newRow("trim") << QByteArray(" \t\r\n hi ![e](1) \r\n") << QByteArray("e | 1 | ") << QByteArray("hi");
        QTest::newRow("vt ff kept") << QByteArray("\vhi\f") << QByteArray() << QByteArray("\vhi\f");
        QTest::newRow("system prefix not special")
            << QByteArray("[system] ![image](u)") << QByteArray("image | u | ") << QByteArray("[system]");
        QTest::newRow("empty") << QByteArray() << QByteArray() << QByteArray();
    }
    void scan()
    {
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, records);
        QFETCH(QByteArray, plain);
        // The fetched variable hides the helper function of the same name, hence the leading "::".
        QCOMPARE(::records(tarv::attachments(S(content))), records);
        QCOMPARE(B(tarv::plain_text(S(content))), plain);
    }

    void fixUrl_data()
    {
        // The prefix is compared byte by byte, upper and lower case apart, and only at the start
        // of the URL. Rows where it does not match expect the input back unchanged.
        QTest::addColumn<QByteArray>("url");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("path") << devPrefix + "media/a.png?x=1" << origin + "/media/a.png?x=1";
        QTest::newRow("prefix only") << devPrefix << origin + "/";
        // The closing slash is part of the prefix. Without it a longer host name that merely
        // begins with the old one would match too.
        QTest::newRow("no slash") << devPrefix.chopped(1) << devPrefix.chopped(1);
        QTest::newRow("http") << "http://" + QByteArray(TARV_DEV_HOST) + "/a"
                              << "http://" + QByteArray(TARV_DEV_HOST) + "/a";
        QTest::newRow("upper case") << devPrefix.toUpper() + "a" << devPrefix.toUpper() + "a";
        QTest::newRow("not at start") << "x" + devPrefix << "x" + devPrefix;
        QTest::newRow("origin") << origin + "/a" << origin + "/a";
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }
    void fixUrl()
    {
        QFETCH(QByteArray, url);
        QFETCH(QByteArray, expected);
        const std::string once = tarv::fix_url(S(url));
        QCOMPARE(B(once), expected);
        QCOMPARE(tarv::fix_url(once), once); // idempotent
    }

    void writers_data()
    {
        // "token" is the exact text file_token() must write; "readUrl" and "readName" are what
        // attachments() finds in it. They differ from the input wherever a character had to be
        // replaced, so the round trip is exact only for names and URLs that fit the syntax.
        QTest::addColumn<QByteArray>("url");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("token");
        QTest::addColumn<QByteArray>("readUrl");
        QTest::addColumn<QByteArray>("readName");

        const QByteArray u = "https://x/f/1";
        QTest::newRow("plain") << u << QByteArray("a.pdf") << QByteArray("![file](https://x/f/1|a.pdf)") << u
                               << QByteArray("a.pdf");
        // A ")" would end the pipe form too early, so the name moves in front of the parentheses,
        // where it is harmless.
        QTest::newRow("отчёт (2).pdf") << u << QByteArray("отчёт (2).pdf")
                                       << QByteArray("![file:отчёт (2).pdf](https://x/f/1)") << u
                                       << QByteArray("отчёт (2).pdf");
        QTest::newRow(")") << u << QByteArray(")") << QByteArray("![file:)](https://x/f/1)") << u << QByteArray(")");
        // A "]" alone keeps the pipe form, since in the colon form it would end the name.
        QTest::newRow("]") << u << QByteArray("a]b") << QByteArray("![file](https://x/f/1|a]b)") << u
                           << QByteArray("a]b");
        QTest::newRow("|") << u << QByteArray("a|b|") << QByteArray("![file](https://x/f/1|a|b|)") << u
                           << QByteArray("a|b|");
        QTest::newRow("| and )") << u << QByteArray("a|(b)") << QByteArray("![file:a|(b)](https://x/f/1)") << u
                                 << QByteArray("a|(b)");
        // With both brackets neither form can hold the name. The pipe form is used and each ")" in
        // the name becomes a full-width "）", so the name that is read back looks alike but has
        // other bytes.
        QTest::newRow("both brackets") << u << QByteArray("[a](b).txt")
                                       << QByteArray("![file](https://x/f/1|[a](b）.txt)") << u
                                       << QByteArray("[a](b）.txt");
        QTest::newRow(")]") << u << QByteArray(")]") << QByteArray("![file](https://x/f/1|）])") << u
                            << QByteArray("）]");
        QTest::newRow("empty") << u << QByteArray() << QByteArray("![file](https://x/f/1|)") << u << QByteArray();
        // Control characters are dropped, not replaced by blanks: "a\nb.txt" becomes "ab.txt".
        QTest::newRow("line feed") << u << QByteArray("a\nb.txt") << QByteArray("![file](https://x/f/1|ab.txt)") << u
                                   << QByteArray("ab.txt");
        QTest::newRow("controls and )") << u << QByteArray("\ta)\r\n") << QByteArray("![file:a)](https://x/f/1)") << u
                                        << QByteArray("a)");
        QTest::newRow("token-like name") << u << QByteArray("![gift](x")
                                         << QByteArray("![file](https://x/f/1|![gift](x)") << u
                                         << QByteArray("![gift](x");
        // In the pipe form both ")" and "|" would end the URL, so they are written as %29 and %7C.
        // The opening parenthesis has no meaning there and stays.
        QTest::newRow("url with ) and |")
            << QByteArray("https://x/a(1)|b") << QByteArray("n") << QByteArray("![file](https://x/a(1%29%7Cb|n)")
            << QByteArray("https://x/a(1%29%7Cb") << QByteArray("n");
        // The colon form needs only ")" encoded; its URL is never split, so "|" may stay.
        QTest::newRow("colon form url with ) and |")
            << QByteArray("https://x/a|b)") << QByteArray("c)") << QByteArray("![file:c)](https://x/a|b%29)")
            << QByteArray("https://x/a|b%29") << QByteArray("c)");
        // The writer leaves the old host in the token; it is the reader that replaces it.
        QTest::newRow("dev host url") << devPrefix + "f" << QByteArray("n") << "![file](" + devPrefix + "f|n)"
                                      << origin + "/f" << QByteArray("n");
    }
    void writers()
    {
        QFETCH(QByteArray, url);
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, token);
        QFETCH(QByteArray, readUrl);
        QFETCH(QByteArray, readName);
        const std::string t = tarv::file_token(S(url), S(name));
        QCOMPARE(B(t), token);
        // Round trip, also with text around the token.
        const std::string content = "до " + t + " после";
        // Exactly one record shows that no character of the name or URL closed the token early or
        // opened another. The name "![gift](x" relies on this: it looks like a token but must stay
        // a mere name.
        const auto list = tarv::attachments(content);
        QCOMPARE(int(list.size()), 1);
        QCOMPARE(B(list[0].kind), QByteArray("file"));
        QCOMPARE(B(list[0].url), readUrl);
        QCOMPARE(B(list[0].name), readName);
        // The blank before the token and the one after it both remain, which gives two in a row.
        QCOMPARE(B(tarv::plain_text(content)), QByteArray("до  после"));
        // The label is a plain substring search over the raw content, so a
        // name holding another kind's "![kind](" would win over "file".
        if (!name.contains("!["))
            QCOMPARE(B(tarv::message_preview(content, 120, true)), QByteArray("📎 Файл"));
    }

    void makeToken_data()
    {
        // make_token() writes no name, so there is one form only. It encodes ")" in the URL, as
        // the file writer does, but leaves "|" alone, because for these kinds the reader does not
        // split at it.
        QTest::addColumn<QByteArray>("kind");
        QTest::addColumn<QByteArray>("url");
        QTest::addColumn<QByteArray>("token");
        QTest::addColumn<QByteArray>("readUrl");
        QTest::newRow("image") << QByteArray("image") << QByteArray("https://x/a.png")
                               << QByteArray("![image](https://x/a.png)") << QByteArray("https://x/a.png");
        QTest::newRow("image with )") << QByteArray("image") << QByteArray("https://x/a_(1).png")
                                      << QByteArray("![image](https://x/a_(1%29.png)")
                                      << QByteArray("https://x/a_(1%29.png");
        QTest::newRow("voice with |") << QByteArray("voice") << QByteArray("https://x/a|b")
                                      << QByteArray("![voice](https://x/a|b)") << QByteArray("https://x/a|b");
        QTest::newRow("emoji") << QByteArray("e") << QByteArray("42") << QByteArray("![e](42)") << QByteArray("42");
        QTest::newRow("empty url") << QByteArray("videocircle") << QByteArray() << QByteArray("![videocircle]()")
                                   << QByteArray();
    }
    void makeToken()
    {
        QFETCH(QByteArray, kind);
        QFETCH(QByteArray, url);
        QFETCH(QByteArray, token);
        QFETCH(QByteArray, readUrl);
        const std::string t = tarv::make_token(S(kind), S(url));
        QCOMPARE(B(t), token);
        // The extra ")tail" shows where the token ends. Reading must stop at the token's own ")":
        // for "![e](42))tail" the URL is 42 and ")tail" remains as text.
        const auto list = tarv::attachments(t + ")tail");
        QCOMPARE(int(list.size()), 1);
        QCOMPARE(B(list[0].kind), kind);
        QCOMPARE(B(list[0].url), readUrl);
        QCOMPARE(B(tarv::plain_text(t + ")tail")), QByteArray(")tail"));
    }

    // ---- ------------------------------------------------------

    void cutSafe_data()
    {
        // "n" limits code points, not bytes, while "count" belongs to the whole text and does not
        // depend on n. Zero and negative limits both give an empty string.
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("n");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<int>("count");
        QTest::newRow("n 0") << QByteArray("abc") << 0 << QByteArray() << 3;
        QTest::newRow("n negative") << QByteArray("abc") << -3 << QByteArray() << 3;
        QTest::newRow("n larger") << QByteArray("abc") << 10 << QByteArray("abc") << 3;
        QTest::newRow("cyrillic") << QByteArray("привет") << 3 << QByteArray("при") << 6;
        QTest::newRow("emoji") << QByteArray("😀😁x") << 2 << QByteArray("😀😁") << 3;
        // A character cut short at the end of the text counts as one, yet cut_safe() never returns
        // it, even where n leaves room. Hence "ab" with a count of 3, also in the row with n = 10.
        QTest::newRow("3-byte lead at end") << QByteArray("ab\xE2") << 3 << QByteArray("ab") << 3;
        QTest::newRow("3-byte lead at end, n larger") << QByteArray("ab\xE2") << 10 << QByteArray("ab") << 3;
        QTest::newRow("3-byte lead at end, n 2") << QByteArray("ab\xE2") << 2 << QByteArray("ab") << 3;
        QTest::newRow("incomplete 3-byte tail") << QByteArray("ab\xE2\x80") << 5 << QByteArray("ab") << 3;
        // The three bytes of the unfinished emoji count as a single character, so together with
        // "я" the count is 2.
        QTest::newRow("incomplete 4-byte tail") << QByteArray("я\xF0\x9F\x98") << 2 << QByteArray("я") << 2;
        QTest::newRow("lone 2-byte lead") << QByteArray("\xC3") << 1 << QByteArray() << 1;
        // Stray continuation bytes count one each and are kept, unlike an unfinished character at
        // the end.
        QTest::newRow("stray continuation") << QByteArray("\x80\x80z") << 2 << QByteArray("\x80\x80") << 3;
        QTest::newRow("F8..FF one byte") << QByteArray("\xF8\xFF") << 1 << QByteArray("\xF8") << 2;
        // A lead byte claims its length without a look at what follows, so C3 and "a" make one
        // character and "b" the second. The literal is split because "a" and "b" are hex digits
        // and would otherwise be taken into the escape.
        QTest::newRow("no validation") << QByteArray("\xC3"
                                                     "ab")
                                       << 1
                                       << QByteArray("\xC3"
                                                     "a")
                                       << 2;
        QTest::newRow("empty") << QByteArray() << 5 << QByteArray() << 0;
    }
    void cutSafe()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, n);
        QFETCH(QByteArray, expected);
        QFETCH(int, count);
        QCOMPARE(B(tarv::cut_safe(S(text), n)), expected);
        QCOMPARE(tarv::count_code_points(S(text)), count);
    }

    void trim_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("all six") << QByteArray("\t\n\v\f\r x y \r\n") << QByteArray("x y");
        // The no-break space consists of the bytes C2 A0, neither of which is ASCII white space,
        // so it survives.
        QTest::newRow("nbsp kept") << QByteArray("\xC2\xA0x\xC2\xA0") << QByteArray("\xC2\xA0x\xC2\xA0");
        QTest::newRow("only space") << QByteArray(" \t ") << QByteArray();
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }
    void trim()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, expected);
        QCOMPARE(B(tarv::trim(S(text))), expected);
    }

    void buildQuote_data()
    {
        // maxChars applies to the quoted text alone; the author, the id and the marks around them
        // are not counted.
        QTest::addColumn<QByteArray>("author");
        QTest::addColumn<QByteArray>("id");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("maxChars");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("simple") << QByteArray("Аня") << QByteArray("42") << QByteArray("привет") << 100
                                << QByteArray("> @Аня[id=42]: привет");
        // A text with nothing to show is replaced by the ellipsis, so the snippet is never empty.
        QTest::newRow("empty text") << QByteArray("a") << QByteArray("1") << QByteArray() << 100
                                    << "> @a[id=1]: " + ell;
        QTest::newRow("white text") << QByteArray("a") << QByteArray("1") << QByteArray(" \n\t\v\f\r ") << 100
                                    << "> @a[id=1]: " + ell;
        QTest::newRow("empty id") << QByteArray("a") << QByteArray() << QByteArray("x") << 100
                                  << QByteArray("> @a[id=]: x");
        // Runs of white space become one blank and the ends are trimmed. Since the line feeds go
        // too, the result always fits on the single line that parse_quote() reads.
        QTest::newRow("collapse") << QByteArray("a") << QByteArray("1") << QByteArray("\n a\n\nb\t c  \r\n") << 100
                                  << QByteArray("> @a[id=1]: a b c");
        QTest::newRow("100 kept") << QByteArray("a") << QByteArray("1") << repeat("я", 100) << 100
                                  << "> @a[id=1]: " + repeat("я", 100);
        // The ellipsis counts towards the limit: 101 characters are cut to 99 and the ellipsis,
        // 100 in all. message_preview() differs in this and adds its ellipsis on top.
        QTest::newRow("101 cut") << QByteArray("a") << QByteArray("1") << repeat("я", 101) << 100
                                 << "> @a[id=1]: " + repeat("я", 99) + ell;
        QTest::newRow("emoji cut") << QByteArray("a") << QByteArray("1") << repeat("😀", 101) << 100
                                   << "> @a[id=1]: " + repeat("😀", 99) + ell;
        QTest::newRow("max 2") << QByteArray("a") << QByteArray("1") << QByteArray("abc") << 2 << "> @a[id=1]: a" + ell;
        // With a limit of 1 the ellipsis uses up the only place. Zero and negative limits give the
        // same and not an empty snippet.
        QTest::newRow("max 1") << QByteArray("a") << QByteArray("1") << QByteArray("abc") << 1 << "> @a[id=1]: " + ell;
        QTest::newRow("max 0") << QByteArray("a") << QByteArray("1") << QByteArray("abc") << 0 << "> @a[id=1]: " + ell;
        QTest::newRow("max negative") << QByteArray("a") << QByteArray("1") << QByteArray("abc") << -7
                                      << "> @a[id=1]: " + ell;
        QTest::newRow("author as given") << QByteArray(" a b ") << QByteArray("x y") << QByteArray("t") << 100
                                         << QByteArray("> @ a b [id=x y]: t");
    }
    void buildQuote()
    {
        QFETCH(QByteArray, author);
        QFETCH(QByteArray, id);
        QFETCH(QByteArray, text);
        QFETCH(int, maxChars);
        QFETCH(QByteArray, expected);
        const std::string line = tarv::build_quote_line(S(author), S(id), S(text), maxChars);
        QCOMPARE(B(line), expected);
        QVERIFY(line.find('\n') == std::string::npos);
        // Reads back.
        const tarv::QuoteRef q = tarv::parse_quote(line + "\nbody");
        QVERIFY(q.ok);
        // The builder writes the author as given, but the parser trims it, so " a b " comes back
        // as "a b". The id is not trimmed on either side.
        QCOMPARE(B(q.author), author.trimmed());
        QCOMPARE(B(q.id), id);
        QCOMPARE(B(tarv::strip_quote(line + "\nbody")), QByteArray("body"));
    }

    void parseQuote_data()
    {
        // A refused line must leave all three strings empty as well as ok false, so no half-read
        // author or id gets out.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QByteArray>("author");
        QTest::addColumn<QByteArray>("id");
        QTest::addColumn<QByteArray>("snippet");
        QTest::newRow("full") << QByteArray("> @Аня[id=42]: привет\nbody") << true << QByteArray("Аня")
                              << QByteArray("42") << QByteArray("привет");
        QTest::newRow("no id part") << QByteArray("> @name:snippet") << true << QByteArray("name") << QByteArray()
                                    << QByteArray("snippet");
        QTest::newRow("spaces trimmed") << QByteArray("> @ name\t: snip \r\nx") << true << QByteArray("name")
                                        << QByteArray() << QByteArray("snip");
        QTest::newRow("empty id") << QByteArray("> @a[id=]: s") << true << QByteArray("a") << QByteArray()
                                  << QByteArray("s");
        QTest::newRow("nothing after :") << QByteArray("> @a[id=7]:") << true << QByteArray("a") << QByteArray("7")
                                         << QByteArray();
        QTest::newRow("empty author") << QByteArray("> @[id=1]: s") << true << QByteArray() << QByteArray("1")
                                      << QByteArray("s");
        // Whichever of ":" and "[" comes first decides. Here the colon ends the author, and what
        // looks like an id belongs to the snippet.
        QTest::newRow(": before [") << QByteArray("> @a:b[id=1]: s") << true << QByteArray("a") << QByteArray()
                                    << QByteArray("b[id=1]: s");
        QTest::newRow("next line not read")
            << QByteArray("> @a[id=1]: s\n> @b: t") << true << QByteArray("a") << QByteArray("1") << QByteArray("s");
        QTest::newRow("id with blanks") << QByteArray("> @a[id= 1 ]: s") << true << QByteArray("a") << QByteArray(" 1 ")
                                        << QByteArray("s");
        QTest::newRow("not [id=") << QByteArray("> @a[x=1]: s") << false << QByteArray() << QByteArray()
                                  << QByteArray();
        QTest::newRow("[ID=") << QByteArray("> @a[ID=1]: s") << false << QByteArray() << QByteArray() << QByteArray();
        QTest::newRow("no ]") << QByteArray("> @a[id=1: s") << false << QByteArray() << QByteArray() << QByteArray();
        // The closing "]" has to stand on the first line; the search must not run on into the
        // body.
        QTest::newRow("] on next line") << QByteArray("> @a[id=1\n]: s") << false << QByteArray() << QByteArray()
                                        << QByteArray();
        QTest::newRow("blank after ]") << QByteArray("> @a[id=1] : s") << false << QByteArray() << QByteArray()
                                       << QByteArray();
        QTest::newRow("nothing after ]") << QByteArray("> @a[id=1]") << false << QByteArray() << QByteArray()
                                         << QByteArray();
        QTest::newRow("] then newline") << QByteArray("> @a[id=1]\n: s") << false << QByteArray() << QByteArray()
                                        << QByteArray();
        // The id ends at the first "]", and the next byte must be ":". Here it is "y", so the line
        // is no quote.
        QTest::newRow("second ] ") << QByteArray("> @a[id=x]y]: s") << false << QByteArray() << QByteArray()
                                   << QByteArray();
        QTest::newRow("no : or [") << QByteArray("> @name") << false << QByteArray() << QByteArray() << QByteArray();
        QTest::newRow(": only on next line")
            << QByteArray("> @a\n: s") << false << QByteArray() << QByteArray() << QByteArray();
        // A quote counts only at the very first byte. One further down is part of the message.
        QTest::newRow("not at position 0")
            << QByteArray("hi\n> @a[id=1]: s") << false << QByteArray() << QByteArray() << QByteArray();
        QTest::newRow("leading blank") << QByteArray(" > @a: s") << false << QByteArray() << QByteArray()
                                       << QByteArray();
        QTest::newRow("no blank before @")
            << QByteArray(">@a: s") << false << QByteArray() << QByteArray() << QByteArray();
        QTest::newRow("just prefix") << QByteArray("> @") << false << QByteArray() << QByteArray() << QByteArray();
        QTest::newRow("empty") << QByteArray() << false << QByteArray() << QByteArray() << QByteArray();
    }
    void parseQuote()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, ok);
        QFETCH(QByteArray, author);
        QFETCH(QByteArray, id);
        QFETCH(QByteArray, snippet);
        const tarv::QuoteRef q = tarv::parse_quote(S(content));
        QCOMPARE(q.ok, ok);
        QCOMPARE(B(q.author), author);
        QCOMPARE(B(q.id), id);
        QCOMPARE(B(q.snippet), snippet);
    }

    void stripQuote_data()
    {
        // Quote lines are removed from the top for as long as they parse. The first line that does
        // not parse ends this, and everything after it is kept, later quotes included.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("only a quote line") << QByteArray("> @a[id=1]: s") << QByteArray();
        QTest::newRow("quote and body") << QByteArray("> @a[id=1]: s\nbody\nmore") << QByteArray("body\nmore");
        QTest::newRow("two quote lines") << QByteArray("> @a: s\n> @b[id=2]: t\nbody\n> @c: u")
                                         << QByteArray("body\n> @c: u");
        QTest::newRow("malformed") << QByteArray("> @bad\nbody") << QByteArray("> @bad\nbody");
        QTest::newRow("no quote") << QByteArray("body") << QByteArray("body");
        QTest::newRow("good then malformed") << QByteArray("> @a: s\n> @bad\nx") << QByteArray("> @bad\nx");
        QTest::newRow("quote and newline") << QByteArray("> @a: s\n") << QByteArray();
        QTest::newRow("quote lines only") << QByteArray("> @a: s\n> @b: t") << QByteArray();
        // Just one line feed goes with each quote line; further blank lines and indentation belong
        // to the body.
        QTest::newRow("body keeps blank start") << QByteArray("> @a: s\n\n body") << QByteArray("\n body");
    }
    void stripQuote()
    {
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, expected);
        QCOMPARE(B(tarv::strip_quote(S(content))), expected);
    }

    // ---- ------------------------------------------------------

    void label_data()
    {
        // Labels come from a search for the opening "![kind](" and not from parsed tokens. That
        // explains the rows in which malformed or unfinished tokens still have a label.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("ru");
        QTest::addColumn<QByteArray>("en");
        QTest::newRow("gift") << QByteArray("![gift](1)") << QByteArray("🎁 Подарок") << QByteArray("🎁 Gift");
        QTest::newRow("sticker") << QByteArray("![sticker](1)") << QByteArray("🎭 Стикер") << QByteArray("🎭 Sticker");
        QTest::newRow("poll") << QByteArray("x ![poll](1)") << QByteArray("📊 Опрос") << QByteArray("📊 Poll");
        QTest::newRow("videocircle") << QByteArray("![videocircle](u)") << QByteArray("🎥 Видеосообщение")
                                     << QByteArray("🎥 Video message");
        QTest::newRow("voice") << QByteArray("![voice](u)") << QByteArray("🎤 Голосовое")
                               << QByteArray("🎤 Voice message");
        QTest::newRow("file") << QByteArray("![file](u|n)") << QByteArray("📎 Файл") << QByteArray("📎 File");
        QTest::newRow("file colon") << QByteArray("![file:n](u)") << QByteArray("📎 Файл") << QByteArray("📎 File");
        QTest::newRow("image") << QByteArray("![image](u)") << QByteArray("📷 Фото") << QByteArray("📷 Photo");
        QTest::newRow("emoji") << QByteArray("![e](1)") << QByteArray("🙂 Смайлик")
                               << QByteArray("🙂 Emoji");
        // The order of the kinds decides, not their place in the text: the sticker stands first,
        // yet the gift is named.
        QTest::newRow("rank: gift over sticker")
            << QByteArray("![sticker](1)![gift](2)") << QByteArray("🎁 Подарок") << QByteArray("🎁 Gift");
        QTest::newRow("rank: voice over image")
            << QByteArray("![image](u) ![voice](v)") << QByteArray("🎤 Голосовое") << QByteArray("🎤 Voice message");
        // The colon form is recognised for files, as a row above shows, but not for images.
        QTest::newRow("image colon form") << QByteArray("![image:x](u)") << QByteArray() << QByteArray();
        // No ")" is needed for a label, although attachments() would find no token here.
        QTest::newRow("unclosed poll") << QByteArray("![poll](") << QByteArray("📊 Опрос") << QByteArray("📊 Poll");
        QTest::newRow("no (") << QByteArray("![gift]") << QByteArray() << QByteArray();
        QTest::newRow("unknown kind") << QByteArray("![zzz](1)") << QByteArray() << QByteArray();
        QTest::newRow("none") << QByteArray("text") << QByteArray() << QByteArray();
    }
    void label()
    {
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, ru);
        QFETCH(QByteArray, en);
        QCOMPARE(B(tarv::attachment_label(S(content), true)), ru);
        QCOMPARE(B(tarv::attachment_label(S(content), false)), en);
    }

    void preview_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("maxChars");
        QTest::addColumn<bool>("russian");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray placeholder = "💬 Сообщение";
        // A contact card is the head, a name, one line feed and a profile link on one of the
        // service's hosts. The preview shows the name alone and leaves the link out.
        const QByteArray card = head + "Иван Петров\nhttps://" + apiHost() + "/u/ivan";
        const QByteArray cardPreview = head + "Контакт: Иван Петров";

        QTest::newRow("empty") << QByteArray() << 120 << true << placeholder;
        QTest::newRow("white") << QByteArray(" \n\t\r ") << 120 << true << placeholder;
        QTest::newRow("empty en") << QByteArray() << 120 << false << QByteArray("💬 Message");
        // The placeholder is exempt from the limit: even 0 returns it whole, whereas labels and
        // text are cut.
        QTest::newRow("placeholder not cut") << QByteArray() << 0 << true << placeholder;
        QTest::newRow("image") << QByteArray("![image](u)") << 120 << true << QByteArray("📷 Фото");
        QTest::newRow("image en") << QByteArray("![image](u)") << 120 << false << QByteArray("📷 Photo");
        // A photo's label gives way to a caption. The next two rows show the opposite for files
        // and voice messages, whose label wins over text.
        QTest::newRow("image with caption") << QByteArray("![image](u)\nСмотри") << 120 << true << QByteArray("Смотри");
        QTest::newRow("file with caption") << QByteArray("![file](u|a.pdf) вот") << 120 << true << QByteArray("📎 Файл");
        QTest::newRow("voice with text") << QByteArray("![voice](u) текст") << 120 << true << QByteArray("🎤 Голосовое");
        QTest::newRow("gift and sticker")
            << QByteArray("![sticker](1)![gift](2)") << 120 << true << QByteArray("🎁 Подарок");
        QTest::newRow("emoji alone") << QByteArray("![e](5)") << 120 << true << QByteArray("🙂 Смайлик");
        QTest::newRow("emoji with text") << QByteArray("hi ![e](5)") << 120 << true << QByteArray("hi");
        QTest::newRow("emoji joins") << QByteArray("a![e](5)b") << 120 << true << QByteArray("ab");
        // With a photo in the message the text comes first, even though the gift would outrank it
        // as a label.
        QTest::newRow("photo beside gift gives way to text")
            << QByteArray("![image](u)![gift](1) text") << 120 << true << QByteArray("text");
        QTest::newRow("unclosed image token with text")
            << QByteArray("![image](u text") << 120 << true << QByteArray("![image](u text");
        QTest::newRow("unknown kind only") << QByteArray("![zzz](1)") << 120 << true << placeholder;
        QTest::newRow("reply") << QByteArray("> @a[id=1]: s\nbody  text") << 120 << true << QByteArray("body text");
        QTest::newRow("reply with photo")
            << QByteArray("> @a[id=1]: s\n![image](u)") << 120 << true << QByteArray("📷 Фото");
        // When nothing is left after the quote, the quote line itself is shown rather than the
        // placeholder, with its blanks collapsed.
        QTest::newRow("quote only") << QByteArray("> @a[id=1]:  s  x") << 120 << true << QByteArray("> @a[id=1]: s x");
        QTest::newRow("quote only and newline")
            << QByteArray("> @a[id=1]: s\n") << 120 << true << QByteArray("> @a[id=1]: s");
        QTest::newRow("two quote lines") << QByteArray("> @a: s\n> @b: t") << 120 << true
                                         << QByteArray("> @a: s > @b: t");
        // The label search also covers the quote line when the message has no body.
        QTest::newRow("quote with image token only")
            << QByteArray("> @a: ![gift](1)") << 120 << true << QByteArray("🎁 Подарок");
        QTest::newRow("malformed quote kept") << QByteArray("> @bad\nbody") << 120 << true << QByteArray("> @bad body");
        QTest::newRow("line feeds") << QByteArray("a\n\n\tb\r\nc") << 120 << true << QByteArray("a b c");
        // Vertical tab and form feed are neither collapsed nor trimmed, so the blank between them
        // stays too.
        QTest::newRow("vt ff ordinary") << QByteArray("a\v \fb") << 120 << true << QByteArray("a\v \fb");
        QTest::newRow("120 whole") << repeat("я", 120) << 120 << true << repeat("я", 120);
        // Here the ellipsis comes on top of the limit: 120 characters are kept and the result has
        // 121.
        QTest::newRow("121 cut") << repeat("я", 121) << 120 << true << repeat("я", 120) + ell;
        QTest::newRow("max 0") << QByteArray("abc") << 0 << true << ell;
        QTest::newRow("max negative") << QByteArray("abc") << -1 << true << ell;
        QTest::newRow("emoji never split") << QByteArray("😀😀😀") << 2 << true << QByteArray("😀😀") + ell;
        // Three code points of the label remain: the emoji, the blank and one letter.
        QTest::newRow("label cut") << QByteArray("![gift](1)") << 3 << true << QByteArray("🎁 П") + ell;
        QTest::newRow("incomplete tail cut") << QByteArray("ab\xE2") << 2 << true << QByteArray("ab") + ell;
        // A text within the limit is returned untouched, broken byte included. The byte disappears
        // only when a cut takes place, as in the rows before and after: "abc" and a lone lead byte
        // count as 4, more than 3.
        QTest::newRow("incomplete tail kept") << QByteArray("ab\xE2") << 3 << true << QByteArray("ab\xE2");
        QTest::newRow("incomplete tail dropped by cut")
            << QByteArray("abc\xE2") << 3 << true << QByteArray("abc") + ell;

        // Contact cards.
        QTest::newRow("card") << card << 120 << true << cardPreview;
        QTest::newRow("card en") << card << 120 << false << head + "Contact: Иван Петров";
        // Five link beginnings are accepted: https with the service host, the bare domain and the
        // www host, and http with the first two. The http www form is refused in a row further
        // down.
        QTest::newRow("card 2 domain") << head + "Иван\nhttps://" + productDomain() + "/u/ivan" << 120 << true
                                       << head + "Контакт: Иван";
        QTest::newRow("card 3 www") << head + "Иван\nhttps://" + webHost() + "/u/ivan" << 120 << true
                                    << head + "Контакт: Иван";
        QTest::newRow("card 4 http api") << head + "Иван\nhttp://" + apiHost() + "/u/ivan" << 120 << true
                                         << head + "Контакт: Иван";
        QTest::newRow("card 5 http domain")
            << head + "Иван\nhttp://" + productDomain() + "/u/ivan" << 120 << true << head + "Контакт: Иван";
        QTest::newRow("card trailing white") << card + "\r\n \n" << 120 << true << cardPreview;
        QTest::newRow("card after quote") << "> @a[id=1]: s\n" + card << 120 << true << cardPreview;
        // The limit applies to the finished card text: the head gives 2 characters and "Контакт:"
        // another 8, which makes 10.
        QTest::newRow("card cut") << card << 10 << true << head + "Контакт:" + ell;
        QTest::newRow("card http www refused") << head + "Иван\nhttp://" + webHost() + "/u/ivan" << 120 << true
                                               << head + "Иван http://" + webHost() + "/u/ivan";
        // A card that fails any condition is shown as ordinary text, link included, with its line
        // feed turned into a blank.
        QTest::newRow("card blank in link")
            << card + " x" << 120 << true << head + "Иван Петров https://" + apiHost() + "/u/ivan x";
        QTest::newRow("card second line feed")
            << card + "\nmore" << 120 << true << head + "Иван Петров https://" + apiHost() + "/u/ivan more";
        QTest::newRow("card empty name") << head + "\nhttps://" + apiHost() + "/u/ivan" << 120 << true
                                         << "\xF0\x9F\x91\xA4 https://" + apiHost() + "/u/ivan";
        QTest::newRow("card other host") << head + "Иван\nhttps://evil.example/u/ivan" << 120 << true
                                         << head + "Иван https://evil.example/u/ivan";
        // The host must be followed directly by "/u/", so a longer name that starts with the
        // service's host is no match.
        QTest::newRow("card host as suffix") << head + "Иван\nhttps://" + apiHost() + ".evil/u/x" << 120 << true
                                             << head + "Иван https://" + apiHost() + ".evil/u/x";
        // At least one character has to follow "/u/".
        QTest::newRow("card ends after /u/")
            << head + "Иван\nhttps://" + apiHost() + "/u/" << 120 << true << head + "Иван https://" + apiHost() + "/u/";
        QTest::newRow("card without line feed") << head + "Иван" << 120 << true << head + "Иван";
        QTest::newRow("card without head")
            << "Иван\nhttps://" + apiHost() + "/u/ivan" << 120 << true << "Иван https://" + apiHost() + "/u/ivan";
        // The head must be the first thing in the message. The leading blank prevents the card,
        // though the text shown is trimmed all the same.
        QTest::newRow("card head not at start")
            << " " + card << 120 << true << head + "Иван Петров https://" + apiHost() + "/u/ivan";
    }
    void preview()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, maxChars);
        QFETCH(bool, russian);
        QFETCH(QByteArray, expected);
        const std::string p = tarv::message_preview(S(content), maxChars, russian);
        QCOMPARE(B(p), expected);
    }

    // ---- ------------------------------------------------------

    void qrCapacity()
    {
        // 42 bytes is the most that fits: 44 data codewords have 352 bits, of which mode and
        // length take 12, the text 336 and the terminator the last 4.
        const tarv::QrCode q42 = tarv::qr_encode(std::string(42, 'A'));
        QCOMPARE(q42.size, 29);
        QCOMPARE(int(q42.modules.size()), 29 * 29);
        const tarv::QrCode q43 = tarv::qr_encode(std::string(43, 'A'));
        QCOMPARE(q43.size, 0);
        QVERIFY(q43.modules.empty());
        QVERIFY(tarv::qr_detail::codewords(std::string(43, 'A')).empty());
        // Empty text is not refused: it gives a complete symbol, so a size of 0 clearly means too
        // long.
        const tarv::QrCode q0 = tarv::qr_encode(std::string());
        QCOMPARE(q0.size, 29);
        QCOMPARE(int(q0.modules.size()), 29 * 29);
    }

    void qrDataCodewords_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<QByteArray>("tail"); // the expected last codewords (hex)
        // 'A' = 0x41: the stream is 0100, count, 0x41..., so codewords are
        // 0x4?, 0x?4, 0x14, ... and the last byte's low nibble ends up in
        // the high nibble of the next codeword, followed by the terminator.
        QTest::newRow("42: no pad") << 42 << QByteArray("141410");
        QTest::newRow("41: one pad") << 41 << QByteArray("1410ec");
        QTest::newRow("40: two pads") << 40 << QByteArray("10ec11");
        QTest::newRow("39") << 39 << QByteArray("10ec11ec");
    }
    void qrDataCodewords()
    {
        QFETCH(int, length);
        QFETCH(QByteArray, tail);
        const auto cw = tarv::qr_detail::data_codewords(std::string(length, 'A'));
        QCOMPARE(int(cw.size()), 44);
        // For 42 bytes the count is 0x2A. Its high nibble follows the mode, giving 0x42, and its
        // low nibble shares the next codeword with the 4 of the first "A", giving 0xA4.
        QCOMPARE(int(cw[0]), 0x40 | (length >> 4));
        QCOMPARE(int(cw[1]), ((length & 0xF) << 4) | 0x4);
        const QByteArray hex = QByteArray(reinterpret_cast<const char *>(cw.data()), int(cw.size())).toHex();
        QVERIFY2(hex.endsWith(tail), hex.constData());
        // Everything after the data is alternating pads, starting with 0xEC.
        const int used = (4 + 8 + 8 * length + 4 + 7) / 8;
        // Dividing after adding 7 rounds up to whole codewords. 40 bytes use 343 / 8 = 42, which
        // leaves pads at 42 and 43; 42 bytes use all 44, and the loop does not run.
        for (int i = used; i < 44; ++i)
            QCOMPARE(int(cw[i]), (i - used) % 2 == 0 ? 0xEC : 0x11);
    }

    void qrEmptyCodewords()
    {
        const auto cw = tarv::qr_detail::data_codewords(std::string());
        QCOMPARE(int(cw.size()), 44);
        QCOMPARE(int(cw[0]), 0x40); // 0100 + the high nibble of the zero count
        QCOMPARE(int(cw[1]), 0x00); // the low nibble of the count + 4 terminator bits
        // Mode, count and terminator fill exactly two codewords, so the 42 pads start at index 2.
        for (int i = 2; i < 44; ++i)
            QCOMPARE(int(cw[i]), i % 2 == 0 ? 0xEC : 0x11);
    }

    void qrErrorCorrection_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("one") << QByteArray("x");
        QTest::newRow("token") << QByteArray("qr:0123456789abcdefghijklmnopqrstuvwxyzA");
        QTest::newRow("42 binary") << QByteArray(42, '\xFF');
    }
    void qrErrorCorrection()
    {
        QFETCH(QByteArray, data);
        const auto cw = tarv::qr_detail::codewords(S(data));
        // 44 data codewords and 26 for error correction. The size is checked first because the
        // comparison below reads 44 elements.
        QCOMPARE(int(cw.size()), 70);
        // The data must stand unchanged in front of the correction codewords.
        QVERIFY(std::equal(cw.begin(), cw.begin() + 44, tarv::qr_detail::data_codewords(S(data)).begin()));
        // A codeword of the code has the generator's roots α^0..α^25 as roots.
        int alpha = 1;
        // Each round evaluates the 70 codewords as a polynomial at the next power of 2 in the
        // field. Zero at all 26 points means the generator divides it, which proves the correction
        // codewords without computing them a second time.
        for (int j = 0; j < 26; ++j) {
            int acc = 0;
            for (int c : cw)
                acc = gmul(acc, alpha) ^ c; // Horner, first codeword highest
            QVERIFY2(acc == 0, qPrintable(QString("syndrome %1").arg(j)));
            alpha = gmul(alpha, 2);
        }
    }

    void qrFormatTable()
    {
        for (int m = 0; m < 8; ++m)
            QCOMPARE(tarv::qr_detail::format_bits(m), format_value(m));
    }

    void qrStructure_data()
    {
        // The rows run from no data to the full 42 bytes. Names that start with "tie" have a
        // meaning: qrStructure() then demands that two or more masks share the lowest score, so
        // that the choice between equals is really tested.
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("a") << QByteArray("a");
        QTest::newRow("token") << QByteArray("qr:") + repeat("Zx9", 13);
        QTest::newRow("cyrillic") << QByteArray("Вход по QR-коду");
        QTest::newRow("42") << repeat("0123456789ab", 4).left(42);
        QTest::newRow("tie 4/6") << QByteArray("qr:13");
        QTest::newRow("tie 0/1") << QByteArray("qr:164");
    }
    void qrStructure()
    {
        QFETCH(QByteArray, data);
        const tarv::QrCode q = tarv::qr_encode(S(data));
        // This has to come before the first call of dark(), which relies on 29x29 modules.
        QCOMPARE(q.size, Q);

        // Finder patterns with separators.
        for (auto [top, left] : {std::pair{0, 0}, std::pair{0, Q - 7}, std::pair{Q - 7, 0}})
            for (int r = -1; r <= 7; ++r)
                for (int c = -1; c <= 7; ++c) {
                    // The loops go one module beyond the 7x7 finder to take in the separator; the
                    // positions that fall outside the symbol are skipped.
                    const int rr = top + r, cc = left + c;
                    if (rr < 0 || cc < 0 || rr >= Q || cc >= Q)
                        continue;
                    // The light ring between the outer frame and the 3x3 core: (1, 1) is light,
                    // while (0, 0) and (3, 3) are dark.
                    const bool ring2
                        = (r >= 1 && r <= 5 && c >= 1 && c <= 5) && !(r >= 2 && r <= 4 && c >= 2 && c <= 4);
                    const bool expectDark = r >= 0 && r <= 6 && c >= 0 && c <= 6 && !ring2;
                    QCOMPARE(dark(q, rr, cc), expectDark);
                }
        // Timing patterns between the finders: dark on even indices.
        for (int i = 8; i <= Q - 9; ++i) {
            QCOMPARE(dark(q, 6, i), i % 2 == 0);
            QCOMPARE(dark(q, i, 6), i % 2 == 0);
        }
        // Alignment pattern centred at (22, 22).
        for (int r = -2; r <= 2; ++r)
            for (int c = -2; c <= 2; ++c)
                QCOMPARE(dark(q, 22 + r, 22 + c), qMax(qAbs(r), qAbs(c)) != 1);
        // The dark module.
        QVERIFY(dark(q, 21, 8));

        // Format information: both copies equal, level M.
        int first = 0, second = 0;
        read_format(q, first, second);
        QCOMPARE(first, second);
        // The mask is taken from the symbol itself, as a scanner would do it. It stays -1 if the
        // bits match none of the eight table rows, and the check below stops the test before such
        // a mask is used.
        int mask = -1;
        for (int m = 0; m < 8; ++m)
            if (format_value(m) == first)
                mask = m;
        QVERIFY2(mask >= 0, "format information is not a level-M value");

        // Every codeword, read back through the zigzag and unmasked.
        bool remainderLight = false;
        // Unmasking with the mask just read links two checks: if the format information named a
        // different mask from the one applied, the codewords would not match.
        const auto read = read_codewords(q, mask, remainderLight);
        const auto cw = tarv::qr_detail::codewords(S(data));
        QCOMPARE(int(read.size()), 70);
        QVERIFY(read == cw);
        QVERIFY(remainderLight);

        // The mask: lowest score by our scoring rule, ties to the lower number.
        int scores[8];
        // Starting at 0 and replacing only on a strictly lower score leaves the lowest number in
        // place when scores are equal.
        int best = 0;
        for (int m = 0; m < 8; ++m) {
            const tarv::QrCode qm = tarv::qr_detail::encode_with_mask(S(data), m);
            scores[m] = plain_score(qm);
            // Compares the library's score with the plain one for all eight masks, not just the
            // chosen one, so a difference shows even where it would not change the choice.
            QCOMPARE(tarv::qr_detail::score(qm), scores[m]);
            if (scores[m] < scores[best])
                best = m;
        }
        QCOMPARE(mask, best);
        // The normal encoder and the one with a given mask must build the same symbol.
        QVERIFY(q.modules == tarv::qr_detail::encode_with_mask(S(data), best).modules);
        if (QByteArray(QTest::currentDataTag()).startsWith("tie")) {
            int ties = 0;
            for (int m = 0; m < 8; ++m)
                ties += scores[m] == scores[best];
            QVERIFY2(ties > 1, "the tie case no longer ties: pick another input");
        }
    }

    void qrDarkModuleAllMasks()
    {
        // Module (21, 8) is no data module, so no mask may invert it. encode_with_mask() reaches
        // all eight, while qr_encode() would show just the one it picks.
        for (int m = 0; m < 8; ++m)
            QVERIFY(dark(tarv::qr_detail::encode_with_mask("qr:abc", m), 21, 8));
    }

    void qrDeterministic()
    {
        const std::string s = "qr:3f1c9a7e-55b2-4d0e-9c1b-0a2e7d4c8b11";
        const tarv::QrCode a = tarv::qr_encode(s);
        for (int i = 0; i < 5; ++i) {
            const tarv::QrCode b = tarv::qr_encode(s);
            QCOMPARE(b.size, a.size);
            QVERIFY(b.modules == a.modules);
        }
        // Guards against an encoder that passes the comparisons above by giving the same symbol
        // for every input.
        QVERIFY(tarv::qr_encode("qr:a").modules != tarv::qr_encode("qr:b").modules);
    }

    // A real decoder reads every symbol back.
    void qrDecodes_data()
    {
        // Each row is one symbol for the decoder, from empty to the full 42 bytes. The flag is off
        // for the empty text and for bytes that are not UTF-8, which are compared in binary mode
        // only.
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("utf8Raw"); // also checked with zbarimg's plain --raw
        QTest::newRow("0 bytes") << QByteArray() << false;
        QTest::newRow("1 byte") << QByteArray("q") << true;
        QTest::newRow("3 bytes") << QByteArray("qr:") << true;
        QTest::newRow("41 bytes") << repeat("abcdefghij", 5).left(41) << true;
        QTest::newRow("42 bytes") << repeat("0123456789", 5).left(42) << true;
        // Three bytes of prefix and 39 of token make exactly the 42 that fit.
        QTest::newRow("qr: + 39-byte token") << "qr:" + repeat("Kx7-", 10).left(39) << true;
        QTest::newRow("cyrillic utf-8") << QByteArray("Вход: токен №42") << true;
        QTest::newRow("binary bytes") << QByteArray("\x01\x80\xFE\xFF\xE9t\xE9", 7) << false;
    }
    void qrDecodes()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, utf8Raw);
        // A missing decoder is a failure and not a skip, so the check cannot drop out unnoticed.
        if (m_zbar.isEmpty())
            QFAIL("zbarimg not found (package zbar-tools; `make deps` installs it)");
        const tarv::QrCode q = tarv::qr_encode(S(data));
        QCOMPARE(q.size, 29);
        // Length and hash in the name give the rows files of their own in the shared folder.
        const QString png = m_tmp.filePath(QString("qr-%1-%2.png").arg(data.size()).arg(qHash(data)));
        QVERIFY(render(q).save(png, "PNG"));
        // With this variable set to a folder, the pictures outlive the temporary folder and can be
        // looked at. A failed copy does not affect the result.
        if (!qEnvironmentVariableIsEmpty("TARV_TEXT_KEEP_PNG"))
            QFile::copy(png, qEnvironmentVariable("TARV_TEXT_KEEP_PNG") + "/" + QFileInfo(png).fileName());

        // -Sbinary: the segment's bytes exactly, no newline, no charset guess.
        QByteArray out, err;
        QVERIFY2(zbar(png, {"-Sbinary"}, out, err), err.constData());
        QCOMPARE(out, data);
        if (utf8Raw) {
            // Plain --raw passes UTF-8 through and adds one line feed.
            QVERIFY2(zbar(png, {}, out, err), err.constData());
            // Just the one added line feed is removed, so a difference in the data itself would
            // still show.
            QVERIFY(out.endsWith('\n'));
            out.chop(1);
            QCOMPARE(out, data);
        }
    }

    void qrRefusedHasNothingToDraw()
    {
        // Far beyond the limit the answer is the same as at 43 bytes: size 0 and no modules, so
        // code that loops up to size draws nothing.
        const tarv::QrCode q = tarv::qr_encode(std::string(100, 'x'));
        QCOMPARE(q.size, 0);
        QVERIFY(q.modules.empty());
    }
};

// Runs with a QCoreApplication and so without a display; drawing into a QImage and saving it need
// no more than that.
QTEST_GUILESS_MAIN(TestText)
#include "test_text.moc"
