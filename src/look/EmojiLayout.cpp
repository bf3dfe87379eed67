// Emoji-aware text layout: placeholders of the emoji's length,
// widened by letter spacing, with the images painted over them.
#include "look/Emoji.h"
#include "look/EmojiPack.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextLine>
#include <QTextOption>

#include <algorithm>

namespace emoji {

namespace {

constexpr char16_t kEmSpace = 0x2003;
constexpr char16_t kWordJoiner = 0x2060;
constexpr char16_t kEllipsis = 0x2026;

// Qt measures text in 64ths of a pixel; widths this close are equal.
constexpr double kSlack = 0.1;

// The letter spacing room() gives a placeholder in the font, and the advance
// the placeholder then takes.
struct Widening {
    double spacing;
    double advance;
};

Widening widening(const QFont &font)
{
    const double s = side(font);
    const double a = QFontMetricsF(font).horizontalAdvance(QChar(kEmSpace));
    const double spacing = s > a ? s - a + 3 : 3;
    return {spacing, a + spacing};
}

// A blank that Qt's line breaking lets hang at a line's end: any white space
// but the no-break ones.
bool hangs(QChar c) { return c.isSpace() && c.decompositionTag() != QChar::NoBreak; }

// Where the placeholder at pos ends on the line as drawn. Qt places a
// position among a line's trailing blanks no further than the line's width,
// so a placeholder reaching there is measured from its start.
double placeholderRight(const QTextLine &line, int pos, double advance)
{
    const double x0 = line.cursorToX(pos);
    const double x1 = line.cursorToX(pos + 1);
    double right = std::max(x0, x1);
    if (x1 >= line.width() - kSlack)
        right = std::max(right, x0 + advance);
    return right;
}

// The laid-out form of one line of text.
struct OneLine {
    QString text;
    QList<Spot> spots;
    QTextLayout layout;
    double width = 0;
};

void build(OneLine &o, const QFont &font, const QString &text, bool outside = false)
{
    o.text = text;
    o.text.replace(u'\n', u' ');
    o.spots = substitute(o.text);
    o.layout.setText(o.text);
    o.layout.setFont(font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    if (outside) {
        // The row reads left to right whatever the text holds; a right-to-left
        // text keeps its own order inside its isolate, and the line starts at
        // the left instead of at the far end of the unbounded line.
        option.setTextDirection(Qt::LeftToRight);
        option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    }
    o.layout.setTextOption(option);
    o.layout.setFormats(room(o.spots, font));
    o.layout.beginLayout();
    QTextLine line = o.layout.createLine();
    if (line.isValid()) {
        line.setLineWidth(1000000);
        o.width = line.naturalTextWidth();
    } else {
        o.width = 0;
    }
    o.layout.endLayout();
}

// True when no code point of the text can begin an emoji of the pack, so the
// grapheme walk can be skipped (plain Russian or English text).
bool noStarter(const detail::Pack &p, const QString &text)
{
    const char16_t *u = reinterpret_cast<const char16_t *>(text.constData());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t cp = u[i];
        if (QChar::isHighSurrogate(cp) && i + 1 < n && QChar::isLowSurrogate(u[i + 1]))
            cp = QChar::surrogateToUcs4(char16_t(cp), u[++i]);
        if (p.mayStart(cp))
            return false;
    }
    return true;
}

// Code points that open or close a bidi isolate, or open an embedding or override.
constexpr char16_t kLri = 0x2066;
constexpr char16_t kRli = 0x2067;
constexpr char16_t kFsi = 0x2068;
constexpr char16_t kPdi = 0x2069;

// The prefix of the text, at a character boundary, that fits the width with
// an ellipsis after it; found by measuring, since a text of mixed direction
// has no simple link between a position on the line and a prefix.
void elideByMeasure(OneLine &out, const QFont &font, const QString &text, double width)
{
    const QList<qsizetype> ends = detail::clusterEnds(text);
    auto candidate = [&text](qsizetype length) {
        QString shown = text.left(length);
        while (shown.endsWith(u' '))
            shown.chop(1);
        return isolated(shown + QChar(kEllipsis));
    };
    // ends[i] is the length after i + 1 characters; 0 characters is the lone ellipsis.
    qsizetype lo = 0;
    qsizetype hi = ends.size();
    while (lo < hi) {
        const qsizetype mid = (lo + hi + 1) / 2;
        OneLine probe;
        build(probe, font, candidate(ends.at(mid - 1)), true);
        if (probe.width <= width)
            lo = mid;
        else
            hi = mid - 1;
    }
    build(out, font, candidate(lo == 0 ? 0 : ends.at(lo - 1)), true);
}

// The text as it is laid out on a left-to-right line among other fields. A
// text with no right-to-left letter and no bidi control reads the same
// without the isolate's marks and goes without them: the program's fonts
// have no glyphs for them, and looking for one walks the system's fallback
// fonts the first time each font size lays out a line.
QString outside(const QString &text)
{
    return mixedDirection(text) ? isolated(text) : text;
}

// Where a laid-out line stands in its box for the given alignment.
QPointF placed(const OneLine &o, const QRectF &rect, Qt::Alignment alignment)
{
    const double height = o.layout.lineAt(0).height();
    double x = rect.left();
    if (alignment & Qt::AlignHCenter)
        x = rect.center().x() - o.width / 2;
    else if (alignment & Qt::AlignRight)
        x = rect.right() - o.width;
    double y = rect.top();
    if (alignment & Qt::AlignVCenter)
        y = rect.center().y() - height / 2;
    else if (alignment & Qt::AlignBottom)
        y = rect.bottom() - height;
    return QPointF(x, y);
}

} // namespace

QString isolated(const QString &text)
{
    if (text.isEmpty())
        return text;
    QString out;
    out.reserve(text.size() + 4);
    out += QChar(kFsi);
    int open = 0;
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        if (u == kLri || u == kRli || u == kFsi) {
            ++open;
        } else if (u == kPdi) {
            // A closing mark without its opening one would close this isolate early.
            if (open == 0)
                continue;
            --open;
        }
        out += ch;
    }
    for (; open > 0; --open)
        out += QChar(kPdi);
    out += QChar(kPdi);
    return out;
}

bool mixedDirection(const QString &text)
{
    const char16_t *u = reinterpret_cast<const char16_t *>(text.constData());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t cp = u[i];
        // Nothing below the Hebrew block is right-to-left or a control of direction.
        if (cp < 0x0590)
            continue;
        if (QChar::isHighSurrogate(cp) && i + 1 < n && QChar::isLowSurrogate(u[i + 1]))
            cp = QChar::surrogateToUcs4(char16_t(cp), u[++i]);
        switch (QChar::direction(cp)) {
        case QChar::DirR:
        case QChar::DirAL:
        case QChar::DirRLE:
        case QChar::DirRLO:
        case QChar::DirLRE:
        case QChar::DirLRO:
        case QChar::DirPDF:
        case QChar::DirRLI:
        case QChar::DirLRI:
        case QChar::DirFSI:
        case QChar::DirPDI:
            return true;
        default:
            break;
        }
    }
    return false;
}

static bool isRegionalIndicator(const QString &text, qsizetype i)
{
    return i + 1 < text.size() && text.at(i).unicode() == 0xD83C && text.at(i + 1).unicode() >= 0xDDE6
        && text.at(i + 1).unicode() <= 0xDDFF;
}

// Ends of the text's grapheme clusters by QTextBoundaryFinder. Runs of
// regional indicators are paired again from the start of each run (UAX #29,
// GB12 and GB13): Qt 6.4 splits a flag that follows another emoji (as in
// "👍🇷🇺") into two lone indicators, where Intl.Segmenter and ICU keep it whole.
QList<qsizetype> detail::clusterEnds(const QString &text)
{
    QList<qsizetype> ends;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype next = finder.toNextBoundary(); next > 0; next = finder.toNextBoundary())
        ends.append(next);
    bool anyIndicator = false;
    for (qsizetype i = 0; i + 1 < text.size() && !anyIndicator; ++i)
        anyIndicator = isRegionalIndicator(text, i);
    if (!anyIndicator)
        return ends;
    QList<bool> boundary(text.size() + 1, false);
    for (qsizetype e : std::as_const(ends))
        boundary[e] = true;
    for (qsizetype i = 0; i < text.size();) {
        if (!isRegionalIndicator(text, i)) {
            ++i;
            continue;
        }
        int k = 0; // index of the indicator within its run
        for (; isRegionalIndicator(text, i); i += 2, ++k)
            if (k > 0)
                boundary[i] = k % 2 == 0;
    }
    ends.clear();
    for (qsizetype i = 1; i <= text.size(); ++i)
        if (boundary[i])
            ends.append(i);
    return ends;
}

QList<Spot> substitute(QString &text)
{
    QList<Spot> spots;
    if (text.isEmpty())
        return spots;
    const detail::Pack &p = detail::pack();
    if (noStarter(p, text))
        return spots;

    qsizetype start = 0;
    for (const qsizetype next : detail::clusterEnds(text)) {
        const qsizetype len = next - start;
        const char16_t first = text.at(start).unicode();
        if (first > 0xA8 || len > 1) {
            // Cheap range test on the first code point before building a key.
            char32_t cp = first;
            if (QChar::isHighSurrogate(first) && len > 1 && QChar::isLowSurrogate(text.at(start + 1).unicode()))
                cp = QChar::surrogateToUcs4(first, text.at(start + 1).unicode());
            if (cp == 0xFE0F || p.mayStart(cp)) {
                const QString cluster = text.mid(start, len);
                if (known(cluster))
                    spots.append(Spot{int(start), cluster});
            }
        }
        start = next;
    }
    for (const Spot &s : std::as_const(spots)) {
        text[s.pos] = QChar(kEmSpace);
        for (qsizetype i = 1; i < s.text.size(); ++i)
            text[s.pos + i] = QChar(kWordJoiner);
    }
    return spots;
}

QList<QTextLayout::FormatRange> room(const QList<Spot> &spots, const QFont &font)
{
    QList<QTextLayout::FormatRange> out;
    if (spots.isEmpty())
        return out; // nothing to widen: the font is not asked for a glyph it lacks
    const double extra = widening(font).spacing;
    out.reserve(spots.size());
    for (const Spot &spot : spots) {
        QTextLayout::FormatRange r;
        r.start = spot.pos;
        r.length = 1;
        r.format.setFontLetterSpacingType(QFont::AbsoluteSpacing);
        r.format.setFontLetterSpacing(extra);
        out.append(r);
    }
    return out;
}

QList<double> wrap(QTextLayout &layout, double width, const QList<Spot> &spots)
{
    QList<int> at;
    at.reserve(spots.size());
    for (const Spot &spot : spots)
        at.append(spot.pos);
    std::sort(at.begin(), at.end());
    const double advance = at.isEmpty() ? 0 : widening(layout.font()).advance;
    const QString text = layout.text();
    // The placeholders of a line, as positions into `at`.
    auto onLine = [&at](const QTextLine &line) {
        const int start = line.textStart();
        const int end = start + line.textLength();
        const auto from = std::lower_bound(at.cbegin(), at.cend(), start);
        return std::pair{from, std::lower_bound(from, at.cend(), end)};
    };

    QList<double> widths;
    double y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        for (;;) {
            const auto [from, to] = onLine(line);
            const auto past = std::find_if(
                from, to, [&](int pos) { return placeholderRight(line, pos, advance) > width + kSlack; });
            if (past == to)
                break;
            // The line ends before the blanks the placeholder stands among:
            // laid out narrower than what comes before them, it breaks at the
            // last place it may before them (or, in a single word, inside it).
            const int start = line.textStart();
            const int end = start + line.textLength();
            int before = *past;
            while (before > start && hangs(text.at(before - 1)))
                --before;
            if (before == start)
                break; // nothing ahead of it on the line to leave there
            line.setLineWidth(std::max(0.0, line.cursorToX(before) - kSlack));
            if (line.textStart() + line.textLength() >= end) {
                line.setLineWidth(width);
                break;
            }
        }
        line.setPosition(QPointF(0, y));
        y += line.height();
        double drawn = line.naturalTextWidth();
        const auto [from, to] = onLine(line);
        for (auto it = from; it != to; ++it)
            drawn = std::max(drawn, placeholderRight(line, *it, advance));
        widths.append(drawn);
    }
    layout.endLayout();
    return widths;
}

void drawSpots(
    QPainter &painter, const QTextLayout &layout, const QPointF &origin, const QList<Spot> &spots, double side)
{
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const int lines = layout.lineCount();
    for (const Spot &spot : spots) {
        QTextLine line;
        for (int i = 0; i < lines; ++i) {
            const QTextLine l = layout.lineAt(i);
            if (spot.pos >= l.textStart() && spot.pos < l.textStart() + l.textLength()) {
                line = l;
                break;
            }
        }
        if (!line.isValid())
            continue;
        const double x0 = line.cursorToX(spot.pos);
        const double x1 = line.cursorToX(spot.pos + 1);
        const QRectF target(
            origin.x() + x0 + (x1 - x0 - side) / 2, origin.y() + line.y() + (line.height() - side) / 2, side, side);
        const QImage img = image(spot.text);
        if (!img.isNull())
            painter.drawImage(target, img);
    }
    painter.restore();
}

double lineWidth(const QFont &font, const QString &text)
{
    OneLine o;
    build(o, font, text);
    return o.width;
}

void drawLine(QPainter &painter, const QRectF &rect, const QString &text, Qt::Alignment alignment)
{
    if (text.isEmpty())
        return;
    const QFont font = painter.font();
    OneLine whole, elided;
    build(whole, font, text);
    const OneLine *o = &whole;
    if (whole.width > rect.width() && whole.layout.lineCount() > 0) {
        const double e = QFontMetricsF(font).horizontalAdvance(QChar(kEllipsis));
        qsizetype cut
            = whole.layout.lineAt(0).xToCursor(qMax(rect.width() - e, 0.0), QTextLine::CursorBetweenCharacters);
        while (cut > 0 && cut < whole.text.size()
            && (whole.text.at(cut).unicode() == kWordJoiner || whole.text.at(cut).isLowSurrogate()))
            --cut;
        QString shown = text.left(cut);
        while (shown.endsWith(u' '))
            shown.chop(1);
        shown += QChar(kEllipsis);
        build(elided, font, shown);
        o = &elided;
    }
    if (o->layout.lineCount() == 0)
        return;
    const QPointF at = placed(*o, rect, alignment);
    o->layout.draw(&painter, at);
    drawSpots(painter, o->layout, at, o->spots, side(font));
}

double outsideLineWidth(const QFont &font, const QString &text)
{
    OneLine o;
    build(o, font, outside(text), true);
    return o.width;
}

void drawOutsideLine(QPainter &painter, const QRectF &rect, const QString &text, Qt::Alignment alignment)
{
    if (text.isEmpty())
        return;
    const QFont font = painter.font();
    OneLine whole, elided;
    build(whole, font, outside(text), true);
    const OneLine *o = &whole;
    if (whole.width > rect.width() && whole.layout.lineCount() > 0 && mixedDirection(text)) {
        elideByMeasure(elided, font, text, rect.width());
        o = &elided;
    } else if (whole.width > rect.width() && whole.layout.lineCount() > 0) {
        // Left to right only, laid out without isolate marks: a position on
        // the line is the end of a prefix.
        const double e = QFontMetricsF(font).horizontalAdvance(QChar(kEllipsis));
        qsizetype cut
            = whole.layout.lineAt(0).xToCursor(qMax(rect.width() - e, 0.0), QTextLine::CursorBetweenCharacters);
        while (cut > 0 && cut < whole.text.size()
            && (whole.text.at(cut).unicode() == kWordJoiner || whole.text.at(cut).isLowSurrogate()))
            --cut;
        QString shown = text.left(cut);
        while (shown.endsWith(u' '))
            shown.chop(1);
        shown += QChar(kEllipsis);
        build(elided, font, shown, true);
        o = &elided;
    }
    if (o->layout.lineCount() == 0)
        return;
    const QTextLine line = o->layout.lineAt(0);
    const QPointF at = placed(*o, rect, alignment);
    // Whatever the text holds, nothing of it lands on the fields beside it.
    painter.save();
    painter.setClipRect(
        QRectF(rect.left(), rect.top() - line.height(), rect.width(), rect.height() + 2 * line.height()),
        Qt::IntersectClip);
    o->layout.draw(&painter, at);
    drawSpots(painter, o->layout, at, o->spots, side(font));
    painter.restore();
}

} // namespace emoji
