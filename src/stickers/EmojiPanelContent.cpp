// What the picker's tabs hold: the catalogue, the recent lists, the packs of
// the signed-in account and their offers, the search results, and the calls
// that change the user's packs.

#include "stickers/EmojiPanel.h"

#include <QFile>
#include <QHash>
#include <QJsonObject>
#include <QSettings>

#include "core/Api.h"
#include "core/Store.h"
#include "look/Emoji.h"

namespace {

// The settings list under key.
QStringList stored(const char *key) { return QSettings().value(QLatin1String(key)).toStringList(); }

} // namespace

// Reads one section per line from three tab-separated fields: icon, title and the emoji, which are
// separated by spaces. Blank lines, lines starting with # and lines with fewer fields are skipped,
// and fields after the third are ignored. Emoji that emoji::known rejects are dropped, and a
// section left without cells is dropped with them.
QList<EmojiPanel::Section> EmojiPanel::parseCatalog(const QString &text)
{
    QList<Section> out;
    const QStringList lines = text.split(u'\n');
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const QStringList fields = line.split(u'\t');
        if (fields.size() < 3)
            continue;
        Section s;
        s.icon = fields.at(0).trimmed();
        s.title = fields.at(1).trimmed();
        const QStringList items = fields.at(2).split(u' ', Qt::SkipEmptyParts);
        for (const QString &e : items) {
            if (!emoji::known(e))
                continue;
            Cell c;
            c.text = e;
            s.cells.append(c);
        }
        if (!s.cells.isEmpty())
            out.append(std::move(s));
    }
    return out;
}

// Compares the store's generation with the one the pack lists were loaded under and empties them
// on a change. Clearing packsLoaded makes the reaction openers ask again, and clearing busyPack
// frees addPack from a request of the previous account. The caller has to rebuild the sections,
// whose cells still hold indices into the old lists.
void EmojiPanel::followAccount()
{
    const quint64 now = Store::get()->generation();
    if (now == m_generation)
        return;
    m_generation = now;
    emojiPacks.clear();
    stickerPacks.clear();
    packsLoaded = false;
    busyPack.clear();
}

// The index counts within the current tab's list, so it must come from a section of that tab.
// Sections without a pack carry -1 and get nullopt. The result is a copy and stays valid when a
// reply replaces the list.
std::optional<StickerPack> EmojiPanel::packOf(int index) const
{
    const QList<StickerPack> &list = tab == 1 ? stickerPacks : emojiPacks;
    if (index < 0 || index >= list.size())
        return std::nullopt;
    return list.at(index);
}

QList<EmojiPanel::Section> EmojiPanel::tabSections(bool stickers) const
{
    const QList<StickerPack> &packs = stickers ? stickerPacks : emojiPacks;
    // Has to agree with cols(), since a closed pack is cut to fill exactly one row.
    const int columns = stickers ? 5 : 9;

    // Items of usable packs by id, for the recent list: a later pack wins.
    QHash<QString, QPair<QString, int>> lookup;
    for (int i = 0; i < packs.size(); ++i) {
        if (packs.at(i).locked)
            continue;
        for (const StickerPack::Item &item : packs.at(i).stickers)
            lookup.insert(item.id, {item.imageUrl, i});
    }

    QList<Section> out;
    Section recent;
    recent.icon = QStringLiteral("clock");
    recent.recent = true;
    const QStringList entries = stored(stickers ? kRecentStickerKey : kRecentEmojiKey);
    for (const QString &entry : entries) {
        Cell c;
        if (!stickers && !entry.startsWith(QLatin1String("e|"))) {
            if (entry.isEmpty())
                continue;
            c.text = entry;
            recent.cells.append(c);
            continue;
        }
        // "e|id|url" on the emoji tab, "id|url" on the sticker tab; the URL
        // may itself hold "|".
        const qsizetype from = stickers ? 0 : 2;
        // In "e|42|a|b" the search starts at 2 and finds the bar at 4, giving the id "42" and the
        // URL "a|b". An entry without that bar is skipped.
        const qsizetype bar = entry.indexOf(u'|', from);
        if (bar < 0)
            continue;
        c.id = entry.mid(from, bar - from);
        c.url = entry.mid(bar + 1);
        const auto it = lookup.constFind(c.id);
        // The loaded pack's URL replaces the stored one, which may be out of date. Before any
        // packs are loaded, an unmatched entry stays with its stored URL and pack -1.
        if (it != lookup.constEnd()) {
            c.url = it->first;
            c.pack = it->second;
        } else if (packsLoaded) {
            continue; // its pack is gone or locked
        }
        recent.cells.append(c);
    }
    // Added even when empty, so without a query the first section is the recent one.
    out.append(recent);

    if (!stickers)
        out.append(catalog);

    auto cellsOf = [](const StickerPack &pack, int index, qsizetype count) {
        QList<Cell> cells;
        cells.reserve(count + 1);
        for (qsizetype k = 0; k < count; ++k) {
            Cell c;
            c.id = pack.stickers.at(k).id;
            c.url = pack.stickers.at(k).imageUrl;
            c.locked = pack.locked;
            c.pack = index;
            cells.append(c);
        }
        return cells;
    };

    bool offers = false;
    for (int i = 0; i < packs.size(); ++i) {
        const StickerPack &pack = packs.at(i);
        if (pack.stickers.isEmpty())
            continue;
        if (!pack.inPanel) {
            offers = true;
            continue;
        }
        const qsizetype count = pack.stickers.size();
        Section s;
        s.title = pack.name;
        s.iconUrl = pack.coverUrl.isEmpty() ? pack.stickers.first().imageUrl : pack.coverUrl;
        s.pack = i;
        s.expandable = count > columns;
        // A closed pack gives its last place in the row to the more cell. With 9 columns and 20
        // items, 8 are shown and the more cell stands for 12; a pack of exactly 9 is shown whole.
        const qsizetype shown = count <= columns || openPacks.contains(pack.id) ? count : columns - 1;
        s.cells = cellsOf(pack, i, shown);
        if (shown < count) {
            Cell more;
            more.pack = i;
            more.more = int(count - shown);
            s.cells.append(more);
        }
        out.append(std::move(s));
    }

    // Offers come after all the user's own packs, under one heading, and show at most one row
    // each. The reaction picker leaves them out.
    if (offers && !reactionMode) {
        Section heading;
        heading.title = QStringLiteral("Ещё наборы");
        heading.heading = true;
        out.append(heading);
        for (int i = 0; i < packs.size(); ++i) {
            const StickerPack &pack = packs.at(i);
            if (pack.inPanel || pack.stickers.isEmpty())
                continue;
            Section s;
            s.title = pack.name;
            s.pack = i;
            s.offer = true;
            s.cells = cellsOf(pack, i, qMin<qsizetype>(pack.stickers.size(), columns));
            out.append(std::move(s));
        }
    }
    return out;
}

// Expects a query that is not empty, which buildSections ensures: an empty one is contained in
// every pack name and would list everything. Plain emoji come first on the emoji tab, followed by
// the matching items of each pack, without the one-row cut of the normal view.
QList<EmojiPanel::Section> EmojiPanel::searchSections(bool stickers) const
{
    const QStringList found = emoji::find(query, 0);
    const QString q = query.toLower();
    QList<Section> out;
    if (!stickers && !found.isEmpty()) {
        Section s;
        for (const QString &e : found) {
            Cell c;
            c.text = e;
            s.cells.append(c);
        }
        out.append(std::move(s));
    }
    // The parameter named stickers does not hide the namespace here, because a name before :: is
    // looked up among namespaces and types.
    const stickers::TagMatcher matcher(found);
    const QList<StickerPack> &packs = stickers ? stickerPacks : emojiPacks;
    for (int i = 0; i < packs.size(); ++i) {
        const StickerPack &pack = packs.at(i);
        // A match on the pack's name takes all its items; otherwise each item has to match through
        // its own emoji.
        const bool all = pack.name.toLower().contains(q);
        Section s;
        s.title = pack.name;
        s.pack = i;
        for (const StickerPack::Item &item : pack.stickers) {
            if (!all && !matcher.matches(item.emoji))
                continue;
            Cell c;
            c.id = item.id;
            c.url = item.imageUrl;
            c.locked = pack.locked;
            c.pack = i;
            s.cells.append(c);
        }
        if (!s.cells.isEmpty())
            out.append(std::move(s));
    }
    return out;
}

// Refills both tabs, so that either can be shown without another build. The account check comes
// first because the sections store indices into the pack lists, and layoutAll comes after because
// new cells have no rectangles yet. Call this after any change to the packs, the query, the open
// packs or the mode.
void EmojiPanel::buildSections()
{
    followAccount();
    if (query.isEmpty()) {
        emojiSections = tabSections(false);
        stickerSections = tabSections(true);
    } else {
        emojiSections = searchSections(false);
        stickerSections = searchSections(true);
    }
    layoutAll();
    update();
}

void EmojiPanel::loadPacks()
{
    followAccount();
    for (const bool isEmoji : {true, false}) {
        const quint64 asked = m_generation;
        Api::get()->authorized(QStringLiteral("GET"), StickerPack::listPath(isEmoji),
            guarded(this, [this, asked, isEmoji](const Reply &r) {
                // The store may have moved to another account before followAccount noticed, so
                // both generations are compared. A failed reply leaves the earlier list in place.
                if (asked != Store::get()->generation() || asked != m_generation || !r.ok())
                    return;
                (isEmoji ? emojiPacks : stickerPacks) = StickerPack::parseList(r.data(), isEmoji);
                packsLoaded = true;
                buildSections();
            }));
    }
}

// Allows one request at a time: busyPack holds the pack's id until the reply and makes headerLabel
// show "…" for it. The packs are loaded again after a failure too, so the panel follows the
// server's state either way.
void EmojiPanel::addPack(int index)
{
    const std::optional<StickerPack> pack = packOf(index);
    if (!pack || !busyPack.isEmpty())
        return;
    busyPack = pack->id;
    update();
    const quint64 asked = m_generation;
    Api::get()->authorized(QStringLiteral("POST"), QStringLiteral("/stickers/packs/%1/add").arg(Api::seg(pack->id)),
        QJsonObject(), guarded(this, [this, asked](const Reply &r) {
            if (asked != Store::get()->generation())
                return;
            busyPack.clear();
            note(r.ok() ? QStringLiteral("Набор добавлен") : r.error());
            loadPacks();
            update();
        }));
}

void EmojiPanel::togglePack(int index)
{
    const std::optional<StickerPack> pack = packOf(index);
    if (!pack)
        return;
    // remove returns false when the id was not in the set, which means the pack was closed and has
    // to be opened.
    if (!openPacks.remove(pack->id))
        openPacks.insert(pack->id);
    QSettings().setValue(QLatin1String(kOpenPacksKey), QStringList(openPacks.begin(), openPacks.end()));
    buildSections();
}

// Moves the picked cell to the front of the current tab's stored list, in the format that
// tabSections reads back. With 27 emoji stored, a new one makes 28 and the oldest is cut off. The
// sections on show keep their order until the next buildSections.
void EmojiPanel::remember(const Cell &cell)
{
    const bool stickers = tab == 1;
    const char *key = stickers ? kRecentStickerKey : kRecentEmojiKey;
    QString entry;
    if (stickers)
        entry = cell.id + u'|' + cell.url;
    else if (!cell.text.isEmpty())
        entry = cell.text;
    else
        entry = QStringLiteral("e|") + cell.id + u'|' + cell.url;
    QStringList list = stored(key);
    list.removeAll(entry);
    list.prepend(entry);
    const int cap = stickers ? kRecentStickerMax : kRecentEmojiMax;
    if (list.size() > cap)
        list.resize(cap);
    QSettings().setValue(QLatin1String(key), list);
}

QString EmojiPanel::headerLabel(const Section &section) const
{
    const std::optional<StickerPack> pack = packOf(section.pack);
    if (!pack)
        return {};
    if (pack->id == busyPack)
        return QStringLiteral("…");
    if (pack->locked) {
        const bool vip = !Store::get()->profile.vipRingColors.isEmpty();
        // A locked pack shows its price only when it has one and the user may buy it: at a price
        // of 50, a vipOnly pack reads "🔒 VIP" without ring colours in the profile and "🔒 50 🪙"
        // with them.
        if (pack->price <= 0 || (pack->vipOnly && !vip))
            return QStringLiteral("🔒 VIP");
        return QStringLiteral("🔒 %1 🪙").arg(pack->price);
    }
    return section.offer ? QStringLiteral("Добавить") : QStringLiteral("⋯");
}
