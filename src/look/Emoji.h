#pragma once
// The built-in emoji: the image pack with its keyword search and
// emoji-aware text layout. Free functions of the namespace
// `emoji`, GUI thread only.
#include <QFont>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QTextLayout>
#include <Qt>

class QPainter;

namespace emoji {

// One emoji found in a text: the UTF-16 index of its first unit and the
// sequence exactly as it stood there (its length is the placeholder's length).
struct Spot {
    int pos = 0;
    QString text;
};

// --- the pack and keyword search ---

// The 64 x 64 image of the sequence, or a null image when the pack has none.
QImage image(const QString &sequence);
// Reads the pack's index now, on any thread, so that the first text drawn
// does not wait for it.
void prepare();
// True when the sequence's key (U+FE0F left out) is in the pack's index.
bool known(const QString &sequence);
// True when the trimmed text is exactly one known emoji (one grapheme cluster).
bool single(const QString &text);
// Side in pixels at which emoji images are drawn next to text of the font.
double side(const QFont &font);
// True when the emoji equals one of the tags or extends it (skin tone, joiner).
bool tagged(const QString &sequence, const QStringList &tags);
// The same test on keys (EmojiPack.h's keyOf), for callers that match many
// sequences against one list and compute each key once.
bool taggedKey(const QString &sequenceKey, const QString &tagKey);
// Emoji whose keywords match the query, best first; limit <= 0 means no cut.
QStringList find(const QString &query, int limit);
// The first n user-visible characters of the text: a surrogate pair, a
// character with its marks and a whole emoji sequence (joiners, skin tones,
// flags) each count as one and are never split.
QString cut(const QString &text, int n);

// --- emoji-aware text layout ---

// Replaces every emoji of the text by a placeholder of the same length
// (U+2003 then U+2060s) and returns the emoji found, in text order.
QList<Spot> substitute(QString &text);
// One format range per spot widening its placeholder to the font's emoji size.
QList<QTextLayout::FormatRange> room(const QList<Spot> &spots, const QFont &font);
// Breaks the layout's text into lines of the given width, each under the one
// before from y 0, where Qt breaks them, except that no placeholder of the
// spots is left hanging past a line's end: Qt lets a line's trailing blanks
// hang out of it, U+2003 is one, and a wrapped line never starts with one, so
// such a line ends before the word the placeholder follows instead, which
// then goes down with it as a letter glued to that word would. Returns the
// width each line draws, its placeholders included (naturalTextWidth()
// leaves out those among a line's trailing blanks).
QList<double> wrap(QTextLayout &layout, double width, const QList<Spot> &spots);
// Paints the images of the spots over their placeholders in a laid-out layout
// drawn at origin.
void drawSpots(
    QPainter &painter, const QTextLayout &layout, const QPointF &origin, const QList<Spot> &spots, double side);
// Width of the text drawn as one line with emoji images.
double lineWidth(const QFont &font, const QString &text);
// Paints the text as one line in the rectangle, with emoji images and an
// ellipsis when too wide, aligned as asked (horizontal and vertical bits).
void drawLine(QPainter &painter, const QRectF &rect, const QString &text, Qt::Alignment alignment);

// --- outside text among other fields ---

// The text as a first-strong isolate (U+2068 ... U+2069) that also closes
// every isolate the text opens itself: a direction override, embedding or
// isolate written by someone else ends with the field and never reorders
// what is drawn beside it. Empty text stays empty.
QString isolated(const QString &text);
// True when the text holds a right-to-left letter or a bidi control, that
// is when its visual order may differ from its logical order.
bool mixedDirection(const QString &text);
// drawLine for someone else's text (titles, names, previews, statuses): the
// text is an isolated run on a left-to-right line, a text of mixed
// direction is elided by measuring, and nothing is drawn past the
// rectangle's left and right edges.
void drawOutsideLine(QPainter &painter, const QRectF &rect, const QString &text, Qt::Alignment alignment);
// The width drawOutsideLine gives the text on one line.
double outsideLineWidth(const QFont &font, const QString &text);

} // namespace emoji
