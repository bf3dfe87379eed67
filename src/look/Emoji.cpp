// The emoji image pack, its image cache and keyword search.
#include "look/Emoji.h"
#include "look/EmojiPack.h"

#include <QCache>
#include <QFile>
#include <QFontMetricsF>
#include <QResource>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

// The blob's object file sits in a static library; naming its initialiser
// is what links it in. Q_INIT_RESOURCE has to be used outside any namespace.
static void registerEmojiBlob() { Q_INIT_RESOURCE(tarv_emoji_blob); }

namespace emoji {

namespace {

constexpr int kCacheImages = 800;

inline void appendHex(QString &out, char32_t cp)
{
    static const char16_t digits[] = u"0123456789ABCDEF";
    char16_t buf[8];
    int n = 0;
    do {
        buf[n++] = digits[cp & 0xF];
        cp >>= 4;
    } while (cp);
    for (int i = n; i < 4; ++i)
        out += u'0';
    while (n)
        out += QChar(buf[--n]);
}

// Code point at i (surrogate pairs combined; a lone surrogate stands for itself)
// and the number of units it takes.
inline char32_t codePointAt(QStringView s, qsizetype i, int *units)
{
    const char16_t u = s.at(i).unicode();
    if (QChar::isHighSurrogate(u) && i + 1 < s.size() && QChar::isLowSurrogate(s.at(i + 1).unicode())) {
        *units = 2;
        return QChar::surrogateToUcs4(u, s.at(i + 1).unicode());
    }
    *units = 1;
    return u;
}

quint32 readNumber(const QByteArray &field)
{
    bool ok = false;
    const uint v = field.toUInt(&ok, 10);
    return ok ? quint32(v) : 0;
}

struct Keyword {
    QString emoji;
    QStringList words;
};

// A word (or the part of a word after one of its blanks) pointing back at
// its entry; sorted, so a query finds its matches by binary search instead
// of a scan of every word on every keystroke.
struct Indexed {
    QStringView text;
    qsizetype entry;
};

struct Keywords {
    QList<Keyword> entries;
    std::vector<Indexed> words; // whole words
    std::vector<Indexed> parts; // what follows each blank inside a word
};

void sortIndex(std::vector<Indexed> &index)
{
    std::stable_sort(index.begin(), index.end(), [](const Indexed &a, const Indexed &b) { return a.text < b.text; });
}

// The entries of `index` whose text begins with `q`, each with its smallest
// tier: `exact` for text equal to q, `prefix` otherwise.
void collect(const std::vector<Indexed> &index, QStringView q, int exact, int prefix, std::vector<int> &tiers)
{
    auto it = std::lower_bound(
        index.begin(), index.end(), q, [](const Indexed &a, QStringView key) { return a.text < key; });
    for (; it != index.end() && it->text.startsWith(q); ++it) {
        const int tier = it->text.size() == q.size() ? exact : prefix;
        int &held = tiers[size_t(it->entry)];
        held = std::min(held, tier);
    }
}

const Keywords &keywords()
{
    static const Keywords k = [] {
        Keywords out;
        QFile f(QStringLiteral(":/emoji-keywords.txt"));
        if (!f.open(QIODevice::ReadOnly))
            return out;
        const QList<QByteArray> lines = f.readAll().split('\n');
        for (const QByteArray &raw : lines) {
            const QString line = QString::fromUtf8(raw);
            if (line.isEmpty() || line.startsWith(u'#'))
                continue;
            const qsizetype tab = line.indexOf(u'\t');
            if (tab <= 0)
                continue;
            Keyword e;
            e.emoji = line.left(tab);
            if (!known(e.emoji))
                continue;
            e.words = line.mid(tab + 1).split(u'|', Qt::SkipEmptyParts);
            out.entries.append(std::move(e));
        }
        // Views into the words above, which live as long as the program.
        for (qsizetype i = 0; i < out.entries.size(); ++i) {
            for (const QString &w : std::as_const(out.entries[i].words)) {
                out.words.push_back({QStringView(w), i});
                for (qsizetype at = w.indexOf(u' '); at >= 0; at = w.indexOf(u' ', at + 1)) {
                    if (at + 1 < w.size())
                        out.parts.push_back({QStringView(w).sliced(at + 1), i});
                }
            }
        }
        sortIndex(out.words);
        sortIndex(out.parts);
        return out;
    }();
    return k;
}

} // namespace

QString keyOf(const QString &text)
{
    detail::unitsRead() += text.size();
    QString key;
    key.reserve(text.size() * 3);
    for (qsizetype i = 0; i < text.size();) {
        int units = 1;
        const char32_t cp = codePointAt(text, i, &units);
        i += units;
        if (cp == 0xFE0F)
            continue;
        if (!key.isEmpty())
            key += u'-';
        appendHex(key, cp);
    }
    return key;
}

namespace detail {

void load(Pack &p, const QString &indexPath, const QString &blobPath)
{
    QFile idx(indexPath);
    if (idx.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> lines = idx.readAll().split('\n');
        p.index.reserve(lines.size());
        for (const QByteArray &line : lines) {
            const QList<QByteArray> fields = line.split(' ');
            if (fields.size() < 3)
                continue;
            QStringList parts = QString::fromLatin1(fields[0]).split(u'-');
            parts.removeAll(QStringLiteral("FE0F"));
            const QString key = parts.join(u'-');
            p.index.insert(key, Entry{readNumber(fields[1]), readNumber(fields[2])});
            p.longest = std::max(p.longest, int(parts.size()));
            if (!parts.isEmpty()) {
                bool ok = false;
                const uint first = parts.first().toUInt(&ok, 16);
                if (ok && first < 0x20000)
                    p.starters.set(first);
                else
                    p.highStarters = true; // unusual first part: look such keys up always
            }
        }
    }

    const QResource res(blobPath);
    if (res.isValid() && res.compressionAlgorithm() == QResource::NoCompression) {
        p.data = res.data();
        p.size = res.size();
    } else {
        QFile blob(blobPath);
        if (blob.open(QIODevice::ReadOnly))
            p.owned = blob.readAll();
        p.data = reinterpret_cast<const uchar *>(p.owned.constData());
        p.size = p.owned.size();
    }
}

QImage decode(const Pack &p, const QString &key)
{
    const auto it = p.index.constFind(key);
    if (it == p.index.cend())
        return {};
    if (!p.data || p.size <= 0 || qint64(it->offset) + qint64(it->length) > p.size)
        return {};
    return QImage::fromData(p.data + it->offset, int(it->length), "PNG");
}

bool mayBeEmoji(const Pack &p, const QString &text)
{
    for (qsizetype i = 0; i < text.size();) {
        int units = 1;
        const char32_t cp = codePointAt(text, i, &units);
        if (cp != 0xFE0F)
            return p.mayStart(cp);
        i += units;
    }
    return false;
}

qint64 &unitsRead()
{
    thread_local qint64 units = 0;
    return units;
}

const Pack &pack()
{
    static const Pack p = [] {
        Pack out;
        registerEmojiBlob();
        load(out, QStringLiteral(":/emoji/emoji.idx"), QStringLiteral(":/emoji/emoji.bin"));
        return out;
    }();
    return p;
}

} // namespace detail

void prepare() { (void)detail::pack(); }

QImage image(const QString &sequence)
{
    static QCache<QString, QImage> cache(kCacheImages);
    const QString key = keyOf(sequence);
    if (const QImage *hit = cache.object(key))
        return *hit;
    const detail::Pack &p = detail::pack();
    const auto it = p.index.constFind(key);
    if (it == p.index.cend())
        return {};
    if (!p.data || qint64(it->offset) + qint64(it->length) > p.size)
        return {};                             // blob absent or entry past its end: nothing cached
    const QImage img = detail::decode(p, key); // an undecodable PNG is cached as null
    cache.insert(key, new QImage(img), 1);
    return img;
}

bool known(const QString &sequence)
{
    const detail::Pack &p = detail::pack();
    if (!detail::mayBeEmoji(p, sequence))
        return false;
    return p.index.contains(keyOf(sequence));
}

bool single(const QString &text)
{
    const QStringView trimmed = QStringView(text).trimmed();
    if (trimmed.isEmpty())
        return false;
    // Asked on every key with the whole draft: a text of more code points
    // than the longest emoji is none, told after reading only that many.
    const detail::Pack &p = detail::pack();
    qsizetype i = 0;
    int points = 0;
    while (i < trimmed.size()) {
        int units = 1;
        const char32_t cp = codePointAt(trimmed, i, &units);
        i += units;
        if (cp != 0xFE0F && ++points > p.longest)
            break;
    }
    detail::unitsRead() += i;
    if (points > p.longest)
        return false;
    const QString t = trimmed.toString();
    if (!known(t))
        return false;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, t);
    return finder.toNextBoundary() == t.size();
}

QString cut(const QString &text, int n)
{
    if (n <= 0)
        return QString();
    if (text.size() <= n)
        return text; // never more characters than UTF-16 units
    const QList<qsizetype> ends = detail::clusterEnds(text);
    return ends.size() <= n ? text : text.left(ends.at(n - 1));
}

double side(const QFont &font) { return std::round(QFontMetricsF(font).height() * 1.05); }

bool taggedKey(const QString &k, const QString &t)
{
    // k is t, or holds t as whole code points: at its start, at its end or
    // between two others. Compared in place: callers run it for thousands of
    // pack items per keystroke.
    if (k.isEmpty() || t.isEmpty())
        return false;
    if (k == t)
        return true;
    const qsizetype n = t.size();
    for (qsizetype at = k.indexOf(t); at >= 0; at = k.indexOf(t, at + 1)) {
        const bool startsPart = at == 0 || k.at(at - 1) == u'-';
        const bool endsPart = at + n == k.size() || k.at(at + n) == u'-';
        if (startsPart && endsPart)
            return true;
    }
    return false;
}

bool tagged(const QString &sequence, const QStringList &tags)
{
    if (sequence.isEmpty())
        return false;
    const QString k = keyOf(sequence);
    for (const QString &tag : tags) {
        if (taggedKey(k, keyOf(tag)))
            return true;
    }
    return false;
}

QStringList find(const QString &query, int limit)
{
    QString q = query.trimmed().toLower();
    q.replace(u'ё', u'е');
    if (q.size() < 2)
        return {};
    const Keywords &k = keywords();
    const bool prefixes = q.size() > 2;
    const bool spaced = q.contains(u' '); // no part of a keyword holds a blank
    // Tier per entry: 0 a word is q, 1 a word begins with q, 2 a later
    // blank-separated part of a word does; 3 no match.
    std::vector<int> best(size_t(k.entries.size()), 3);
    collect(k.words, q, 0, prefixes ? 1 : 3, best);
    if (prefixes && !spaced)
        collect(k.parts, q, 2, 2, best);
    QStringList tiers[3];
    for (qsizetype i = 0; i < k.entries.size(); ++i) {
        if (best[size_t(i)] < 3)
            tiers[best[size_t(i)]].append(k.entries.at(i).emoji);
    }
    QStringList out = tiers[0] + tiers[1] + tiers[2];
    if (limit > 0 && limit < out.size())
        out.resize(limit);
    return out;
}

} // namespace emoji
