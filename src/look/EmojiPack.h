#pragma once
// Internals of the emoji pack, shared by Emoji.cpp and the tests
// only. Callers use Emoji.h.
#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QList>
#include <QString>

#include <bitset>

namespace emoji {

// The normalised key of a sequence: code points in upper-case hex (4+ digits)
// joined by "-", every U+FE0F left out. The empty text has the empty key.
QString keyOf(const QString &text);

namespace detail {

struct Entry {
    quint32 offset = 0;
    quint32 length = 0;
};

struct Pack {
    QHash<QString, Entry> index;
    const uchar *data = nullptr;
    qint64 size = 0;
    QByteArray owned;
    // An addition of ours: the first code points (FE0F left out) of all keys, so
    // that text without emoji never builds a key or hashes (U+0000..U+1FFFF;
    // any key starting above that range is in `highStarters`).
    std::bitset<0x20000> starters;
    bool highStarters = false;
    // The most code points (U+FE0F left out) of any key: a text of more is
    // no known emoji, whatever it holds.
    int longest = 0;

    bool mayStart(char32_t cp) const { return cp < 0x20000 ? starters.test(cp) : highStarters; }
};

// Builds a pack from an index and a blob.
// The real pack uses ":/emoji/emoji.idx" and ":/emoji/emoji.bin"; the tests
// load crafted files through the same code.
void load(Pack &p, const QString &indexPath, const QString &blobPath);

// Steps 3 to 5 of `image` without the cache: the decoded image of a key, or a
// null image when the key is unknown, the blob absent or the entry past its end.
QImage decode(const Pack &p, const QString &key);

// True when the key of the text's first code point other than U+FE0F can begin
// an emoji of the pack; false means `known` is false without any lookup.
bool mayBeEmoji(const Pack &p, const QString &text);

// Ends of the text's grapheme clusters as `substitute` walks them:
// QTextBoundaryFinder's, with runs of regional indicators paired from the start
// of each run (Qt 6.4 splits a flag that follows another emoji).
QList<qsizetype> clusterEnds(const QString &text);

// The process's pack, built on first use.
const Pack &pack();

// UTF-16 units that keyOf and single's length test have read on this
// thread: the tests see by it that the work on a long text stays bounded.
qint64 &unitsRead();

} // namespace detail
} // namespace emoji
