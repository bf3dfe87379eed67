// The shared-media list's data: pages from the service, which entries a tab
// takes from a message, the layout and the lookup of the entry under a point.
#include "manage/MediaList.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QSet>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cmath>

#include "core/Api.h"
#include "core/Store.h"
#include "look/Theme.h"
#include "media/Images.h"
#include "media/Player.h"
#include "media/Posters.h"

namespace {

// Thumbnails kept scaled to their cells, in bytes: a few screens of the grid.
constexpr int kThumbBytes = 48 * 1024 * 1024;
// Shaped row texts kept: a few screens of rows.
constexpr int kRowTexts = 400;

int floorIndex(double v) { return int(std::floor(v)); }

} // namespace

MediaList::MediaList(const QString &chatId, int tab, QWidget *parent)
    : QWidget(parent)
    , chatId(chatId)
    , tab(std::clamp(tab, 0, kTabs - 1))
    , m_thumbs(kThumbBytes)
    , m_rowTexts(kRowTexts)
{
    setMouseTracking(true);
    setMinimumHeight(120);
    // Whole-widget updates: inside a scroll area only the visible part is
    // painted, and a paint draws only the entries it meets.
    connect(Images::get(), &Images::ready, this, [this] { update(); });
    connect(Posters::get(), &Posters::ready, this, [this] {
        if (grid())
            update();
    });
    connect(Player::get(), &Player::changed, this, [this] {
        if (this->tab == 2)
            update();
    });
    connect(Theme::get(), &Theme::changed, this, [this] {
        m_rowTexts.clear();
        update();
    });
    // Voice rows name their senders as the chat lists them.
    connect(Store::get(), &Store::chatsChanged, this, [this] {
        if (this->tab == 2) {
            m_rowTexts.clear();
            update();
        }
    });
    // New and deleted messages show while the sheet is open. Reactions,
    // reads and typing change the chat's messages too, so the page is asked
    // again only when what this tab lists of the held messages changed.
    stale = new QTimer(this);
    stale->setSingleShot(true);
    stale->setInterval(300);
    connect(stale, &QTimer::timeout, this, [this] {
        if (heldIds() != m_held)
            refresh();
    });
    connect(Store::get(), &Store::messagesChanged, this, [this](const QString &changed) {
        if (changed == this->chatId)
            stale->start();
    });
    load(false);
}

QString MediaList::typeOf(int tab)
{
    static const char *const kTypes[kTabs] = {"all", "file", "voice", "link"};
    return QString::fromLatin1(kTypes[std::clamp(tab, 0, kTabs - 1)]);
}

QStringList MediaList::linksIn(const QString &text)
{
    // Unicode properties on: a link also ends at a no-break or other wide space.
    static const QRegularExpression pattern(
        QStringLiteral("(https?://[^\\s<>()\\[\\]]+)"), QRegularExpression::UseUnicodePropertiesOption);
    QStringList out;
    auto it = pattern.globalMatch(text);
    while (it.hasNext())
        out.append(it.next().captured(1));
    return out;
}

bool MediaList::fits(int tab, const Attachment &a)
{
    switch (tab) {
    case 0:
        return a.kind == QLatin1String("image")
            || (a.kind == QLatin1String("file") && Posters::isVideo(a.name, a.url));
    case 1:
        return a.kind == QLatin1String("file") && !Posters::isVideo(a.name, a.url);
    case 2:
        return a.kind == QLatin1String("voice") || a.kind == QLatin1String("videocircle");
    default:
        return false;
    }
}

QString MediaList::pillText(qint64 ms)
{
    if (ms <= 0)
        return QStringLiteral("▶");
    const qint64 seconds = ms / 1000;
    return QStringLiteral("▶ %1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

void MediaList::load(bool more)
{
    if (more && loading)
        return;
    if (!more) {
        // A first page (a tab switch above all) supersedes the one in
        // flight: its reply carries an older serial and is dropped.
        items.clear();
        before.clear();
        hasMore = false;
        m_hover = -1;
        m_rowTexts.clear();
    }
    if (!more) {
        m_pages = 0;
        m_held = heldIds();
    }
    loading = true;
    const quint64 serial = ++m_serial;
    QString path = QStringLiteral("/chats/%1/media?type=%2&limit=%3").arg(Api::seg(chatId), typeOf(tab)).arg(kPage);
    if (more && !before.isEmpty())
        path += QStringLiteral("&before=") + QString::fromLatin1(QUrl::toPercentEncoding(before));
    Api::get()->authorized(QStringLiteral("GET"), path,
        guarded(this, [this, serial](const Reply &reply) { received(serial, reply); }));
    relayout();
}

void MediaList::received(quint64 serial, const Reply &reply)
{
    if (serial != m_serial)
        return;
    loading = false;
    // A failed page counts as an empty one: nothing more to ask for.
    const QJsonArray page = reply.ok() ? reply.data().toArray() : QJsonArray();
    hasMore = page.size() >= kPage;
    ++m_pages;
    items.append(entriesOf(page, &before));
    relayout();
}

QList<MediaList::Item> MediaList::entriesOf(const QJsonArray &page, QString *last) const
{
    QList<Item> out;
    const QString me = Store::get()->me();
    for (const QJsonValue &v : page) {
        if (!v.isObject())
            continue;
        const Message m = Message::parse(v.toObject(), me);
        *last = m.sentAt;
        if (tab == 3) {
            for (const QString &link : linksIn(m.text))
                out.append({m, Attachment(), link, QRectF()});
            continue;
        }
        for (const Attachment &a : m.attachments) {
            if (fits(tab, a))
                out.append({m, a, QString(), QRectF()});
        }
    }
    return out;
}

QStringList MediaList::heldIds() const
{
    QStringList ids;
    for (const Message &m : Store::get()->messages(chatId)) {
        if (m.pending)
            continue; // not on the service yet: its echo changes the list
        const bool listed = tab == 3 ? !linksIn(m.text).isEmpty()
                                     : std::any_of(m.attachments.cbegin(), m.attachments.cend(),
                                         [this](const Attachment &a) { return fits(tab, a); });
        if (listed)
            ids.append(m.id);
    }
    return ids;
}

void MediaList::refresh()
{
    if (loading) {
        stale->start(); // a page is on its way: look again after it
        return;
    }
    m_held = heldIds();
    loading = true;
    const quint64 serial = ++m_serial;
    const QString path
        = QStringLiteral("/chats/%1/media?type=%2&limit=%3").arg(Api::seg(chatId), typeOf(tab)).arg(kPage);
    Api::get()->authorized(
        QStringLiteral("GET"), path, guarded(this, [this, serial](const Reply &reply) { refreshed(serial, reply); }));
}

void MediaList::refreshed(quint64 serial, const Reply &reply)
{
    if (serial != m_serial)
        return;
    loading = false;
    if (!reply.ok())
        return; // what is shown stays
    const QJsonArray page = reply.data().toArray();
    QString last;
    const QList<Item> fresh = entriesOf(page, &last);
    if (m_pages <= 1) {
        items = fresh;
        hasMore = page.size() >= kPage;
        before = last;
        m_pages = 1;
    } else {
        // Older pages were loaded by hand: keep them, put the new on top.
        const auto key = [](const Item &i) { return i.message.id + QChar(0) + i.attachment.url + QChar(0) + i.link; };
        QSet<QString> shown;
        for (const Item &i : std::as_const(items))
            shown.insert(key(i));
        QList<Item> newer;
        for (const Item &i : fresh) {
            if (!shown.contains(key(i)))
                newer.append(i);
        }
        items = newer + items;
    }
    m_hover = -1;
    m_rowTexts.clear();
    relayout();
}

void MediaList::relayout()
{
    const double w = width();
    const int n = int(items.size());
    double bottom = kTop;
    if (grid()) {
        const double c = cell();
        const double s = step();
        for (int i = 0; i < n; ++i)
            items[i].rect = QRectF((i % 3) * s, kTop + (i / 3) * s, c, c);
        bottom = kTop + ((n + 2) / 3) * s;
    } else {
        for (int i = 0; i < n; ++i)
            items[i].rect = QRectF(0, kTop + kRowStep * i, w, 52);
        bottom = kTop + kRowStep * n;
    }
    // The empty-state text comes first, so that a full page without a
    // single entry shows its "Показать ещё" under the text, not behind it.
    if (n == 0)
        bottom += kEmpty;
    if (hasMore) {
        moreRect = QRectF(0, bottom + 6, w, 34);
        bottom += 44;
    } else {
        moreRect = QRectF();
    }
    m_hover = itemAt(mouse);
    setFixedHeight(int(bottom + 6));
    update();
}

QRectF MediaList::tabRect(int i) const
{
    const double w = width();
    return QRectF(i * w / kTabs, 0, w / kTabs, 40);
}

int MediaList::tabAt(const QPointF &point) const
{
    if (point.y() < 0 || point.y() >= 40 || point.x() < 0 || point.x() >= width())
        return -1;
    return std::clamp(floorIndex(point.x() * kTabs / width()), 0, kTabs - 1);
}

int MediaList::itemAt(const QPointF &point) const
{
    if (point.y() < kTop || point.x() < 0)
        return -1;
    const int n = int(items.size());
    int i = -1;
    if (grid()) {
        const int col = floorIndex(point.x() / step());
        if (col > 2)
            return -1;
        i = floorIndex((point.y() - kTop) / step()) * 3 + col;
    } else {
        i = floorIndex((point.y() - kTop) / kRowStep);
    }
    return i < n && items.at(i).rect.contains(point) ? i : -1;
}

QPair<int, int> MediaList::span(const QRectF &area) const
{
    const int n = int(items.size());
    const double top = std::max(0.0, area.top() - kTop);
    const double bottom = area.bottom() - kTop;
    if (bottom < 0 || n == 0)
        return {0, 0};
    if (grid()) {
        const double s = step();
        return {std::min(n, floorIndex(top / s) * 3), std::min(n, (floorIndex(bottom / s) + 1) * 3)};
    }
    return {std::min(n, floorIndex(top / kRowStep)), std::min(n, floorIndex(bottom / kRowStep) + 1)};
}

void MediaList::resizeEvent(QResizeEvent *event)
{
    // Cells change size with the width, and their scaled thumbnails with them.
    if (event->oldSize().width() != event->size().width()) {
        m_thumbs.clear();
        m_rowTexts.clear();
    }
    relayout();
}
