// The chat list's painting: only the rows that meet the exposed part of the
// viewport are drawn, each from the copies of the last rebuild and a small
// per-row cache of texts and widths.

#include "shell/ChatList.h"
#include "shell/Startup.h"

#include "core/Store.h"
#include "look/Emoji.h"
#include "look/Icons.h"
#include "look/Paint.h"
#include "look/Prefs.h"
#include "look/Theme.h"

#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <QtMath>

#include <algorithm>

namespace {

constexpr int kEdge = 14;            // avatar's left edge and the right margin
constexpr int kGap = 12;             // between avatar and text
constexpr double kHitTextX = 78;     // message hits start their text here whatever the avatar size
constexpr double kDot = 13;          // online dot diameter
constexpr double kDotInset = 12.5;   // from the avatar's bottom-right corner to the dot's corner
constexpr double kMarkRoom = 22;     // title room given up per mark after the name
constexpr double kMuteRoom = 20;     // title room given up for the mute icon
constexpr qsizetype kMaxLines = 200; // rows whose texts are kept between rebuilds: a few screens
const QColor kOwnChat(0xFF, 0xB3, 0x00);
const QString kDraftMark = QStringLiteral("Черновик: ");

// The start-up benchmark (bench/startup) asks for the moments the list
// first painted at all and first painted rows.
void reportFirstPaint(bool withRows)
{
    static bool painted = false;
    static bool rowsPainted = false;
    if (!painted) {
        painted = true;
        startup::mark("chat list painted");
    }
    if (withRows && !rowsPainted) {
        rowsPainted = true;
        startup::mark("chat list painted rows");
    }
}

// Line breaks would end a one-line text early; they read as spaces.
QString oneLine(QString text)
{
    for (QChar &ch : text) {
        const char16_t u = ch.unicode();
        if (u == u'\n' || u == u'\r' || u == 0x2028 || u == 0x2029)
            ch = u' ';
    }
    return text;
}

int markCount(const Person &p)
{
    return (p.statusEmoji.isEmpty() ? 0 : 1) + (p.staffBadge.isEmpty() ? 0 : 1) + (p.isComposer ? 1 : 0)
        + (p.isVip ? 1 : 0);
}

// The local date, read again at most once a second: each reading asks the
// time zone file, twenty times a second while rings turn.
QDate currentDay()
{
    static QElapsedTimer since;
    static QDate day;
    if (!since.isValid() || since.elapsed() >= 1000) {
        day = QDate::currentDate();
        since.start();
    }
    return day;
}

// The per-paint frame shared by every row.
struct Frame {
    const Theme *t;
    int w;
    int h;
    int a;
    int half;
    double x;
    double r;

    QRectF tint(int y) const { return QRect(6, y + 2, w - 12, h - 4); }
    // Where the avatar with its dot, and its ring and sparkles when it has a
    // ring, may paint.
    QRect avatarArea(int y, bool ringed) const
    {
        const QRectF a = avatar(y);
        return ringed ? paint::ringBox(a).toAlignedRect() : a.toAlignedRect().adjusted(-2, -2, 2, 2);
    }
    // Where the texts, marks and counters of a row may paint.
    QRect textArea(int y) const { return QRect(int(x) - 1, y, int(r - x) + 2, h); }
    QRectF avatar(int y) const { return QRectF(kEdge, y + (h - a) / 2.0, a, a); }
    QRectF nameLine(double left, int y, double width) const { return QRectF(left, y + half - 24, width, 22); }
    QRectF secondLine(double left, int y, double width) const { return QRectF(left, y + half + 2, width, 22); }
};

// Whether any of r lies in the part being painted: what lies wholly
// outside is not drawn, so that a repaint of a ring's box (twenty times a
// second) does not lay out the texts of its row only to clip them away. A
// pixel to spare: a device pixel the part shares with its neighbour reaches
// up to a pixel past it.
bool meets(const QRegion &exposed, const QRectF &r)
{
    return exposed.intersects(r.toAlignedRect().adjusted(-1, -1, 1, 1));
}

Frame frameOf(const QWidget *viewport)
{
    const Theme *t = Theme::get();
    Frame f{t, viewport->width(), t->rowHeight, t->avatarSize, t->rowHeight / 2, 0, 0};
    f.x = kEdge + f.a + kGap;
    f.r = f.w - kEdge;
    return f;
}

} // namespace

const ChatList::Line &ChatList::line(const Chat &c)
{
    Line &l = m_lines[c.id];
    if (l.ready)
        return l;
    const Theme *t = Theme::get();
    const bool direct = c.isDirect();
    l.ready = true;
    l.own = direct && (c.peerId.isEmpty() || c.peerId == m_me);
    const auto peer = direct ? c.members.constFind(c.peerId) : c.members.cend();
    const bool hasPeer = peer != c.members.cend();
    l.title = oneLine(c.title(m_me));
    l.marks = hasPeer ? markCount(*peer) : 0;
    l.time = paint::shortTime(c.hasLast ? c.lastMessage.time : c.createdAt);
    l.timeWidth = QFontMetricsF(t->font(12, 400)).horizontalAdvance(l.time);
    l.preview = oneLine(c.previewLine(m_me));
    l.draft = oneLine(c.draft.trimmed());
    if (!l.draft.isEmpty())
        l.markWidth = QFontMetricsF(t->font(14, 400)).horizontalAdvance(kDraftMark);
    l.colorKey = direct ? c.peerId : c.id;
    l.ring = hasPeer ? peer->vipRingColors : QString();
    l.dot = direct && !c.peerId.isEmpty() && c.peerId != m_me && hasPeer && peer->isOnline && !peer->isBot;
    if (c.unreadCount > 0) {
        const QString count = c.unreadCount > 999 ? QStringLiteral("999+") : QString::number(c.unreadCount);
        l.reserve = std::max(20.0, QFontMetricsF(t->font(12, 600)).horizontalAdvance(count) + 12) + 8;
    } else {
        l.reserve = c.isPinned ? 24 : 0;
    }
    return l;
}

double ChatList::drawText(
    QPainter &p, const QRectF &rect, const QString &text, int px, int weight, const QColor &colour, bool measure)
{
    if (text.isEmpty() || rect.width() <= 0)
        return 0;
    const double dpr = p.device()->devicePixelRatioF();
    const bool visible = meets(
        m_exposed, QRectF(rect.topLeft(), QSizeF(qCeil(rect.width() * dpr) / dpr, qCeil(rect.height() * dpr) / dpr)));
    if (!visible && !measure)
        return 0;
    // The key: a fixed-length head of 16-bit units (font, colour, size,
    // ratio, whether measured), then the text; made without formatting, as
    // it is made for every text of every row painted.
    const quint32 head[] = {quint32(px), quint32(weight), colour.rgba(), quint32(qRound(rect.width() * 64)),
        quint32(qRound(rect.height() * 64)), quint32(qRound(dpr * 64)), measure ? 1u : 0u};
    QString key;
    key.reserve(qsizetype(std::size(head)) * 2 + text.size());
    for (const quint32 v : head)
        key.append(QChar(char16_t(v & 0xFFFF))).append(QChar(char16_t(v >> 16)));
    key.append(text);
    Text *cached = m_texts.object(key);
    if (!cached) {
        const QFont font = Theme::get()->font(px, weight);
        auto *t = new Text;
        t->image = QImage(qCeil(rect.width() * dpr), qCeil(rect.height() * dpr), QImage::Format_ARGB32_Premultiplied);
        t->image.setDevicePixelRatio(dpr);
        t->image.fill(Qt::transparent);
        QPainter q(&t->image);
        q.setRenderHint(QPainter::Antialiasing, true);
        q.setRenderHint(QPainter::TextAntialiasing, true);
        q.setFont(font);
        q.setPen(colour);
        emoji::drawOutsideLine(q, QRectF(0, 0, rect.width(), rect.height()), text, Qt::AlignLeft | Qt::AlignVCenter);
        q.end();
        if (measure)
            t->width = emoji::outsideLineWidth(font, text);
        const qsizetype cost = qsizetype(t->image.width()) * t->image.height();
        cached = m_texts.insert(key, t, cost) ? m_texts.object(key) : nullptr;
        if (!cached) { // larger than the whole cache: draw it directly
            if (!visible)
                return measure ? emoji::outsideLineWidth(font, text) : 0;
            p.save();
            p.setFont(font);
            p.setPen(colour);
            emoji::drawOutsideLine(p, rect, text, Qt::AlignLeft | Qt::AlignVCenter);
            p.restore();
            return measure ? emoji::outsideLineWidth(font, text) : 0;
        }
    }
    if (visible)
        p.drawImage(rect.topLeft(), cached->image);
    return cached->width;
}

void ChatList::paintEvent(QPaintEvent *event)
{
    QPainter p(viewport());
    // Each rectangle on its own, clipped to it (the rings' boxes of a tick,
    // a scroll's strip and the thumb's edge): through a clip of many pieces
    // every fill and picture takes the raster engine's slow path, and a
    // large one wakes its thread pool.
    for (const QRect &part : event->region()) {
        p.setClipRect(part);
        paintPart(p, part);
    }
}

void ChatList::paintPart(QPainter &p, const QRect &part)
{
    const Theme *t = Theme::get();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(part, t->background);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    m_exposed = part;

    if (rows.isEmpty() && !special() && globals.isEmpty() && messageHits.isEmpty()) {
        paintEmpty(p);
        return;
    }

    // Short times name the day relative to today: a new day renews them.
    const QDate today = currentDay();
    // A long scroll leaves the texts of many rows behind: start afresh.
    if (today != m_linesDay || m_lines.size() > kMaxLines) {
        m_linesDay = today;
        m_lines.clear();
    }
    // Kept in memory and kept current by the settings: read from the file,
    // it would cost a look at the disk on every frame of a turning ring.
    m_dots = prefs::cachedFlag("onlineDot", true);

    // A ringed avatar's sparkles reach past its row: the rows beside the
    // part are visited too.
    const Frame f = frameOf(viewport());
    const QRect ringed = f.avatarArea(0, true);
    const int above = std::max(0, -ringed.top());
    const int below = std::max(0, ringed.bottom() + 1 - t->rowHeight);
    const int scroll = verticalScrollBar()->value();
    const int count = rowCount();
    const int bottom = std::min(part.bottom() + 1 + above, viewport()->height() + above);
    int index = part.top() - below + scroll < 0 ? 0 : rowAt(part.top() - below);
    if (index < 0)
        return;
    int y = rowTop(index) - scroll;
    for (; index < count && y < bottom; ++index) {
        int place = -1;
        const Kind kind = kindAt(index, &place);
        const int height = (kind == Kind::GlobalHeader || kind == Kind::HitHeader) ? kHeaderHeight : t->rowHeight;
        if (!part.intersects(QRect(0, y - above, viewport()->width(), height + above + below))) {
            y += height;
            continue;
        }
        switch (kind) {
        case Kind::Archive:
            paintArchive(p, y);
            break;
        case Kind::Chat:
            paintChat(p, place, index, y);
            break;
        case Kind::GlobalHeader:
            paintHeader(p, y, QStringLiteral("Глобальный поиск"));
            break;
        case Kind::Global:
            paintGlobal(p, globals.at(place), index, y);
            break;
        case Kind::HitHeader:
            paintHeader(p, y, QStringLiteral("Сообщения"));
            break;
        case Kind::Hit:
            paintHit(p, messageHits.at(place), index, y);
            break;
        case Kind::None:
            break;
        }
        y += height;
    }
    reportFirstPaint(!rows.isEmpty());
    if (!rows.isEmpty())
        Store::get()->firstScreenShown();
}

QString ChatList::emptyText() const
{
    if (!filter.isEmpty())
        return QStringLiteral("Ничего не нашлось");
    // A list that failed to load, or has not arrived yet, is not an empty
    // account: saying so would tell the user their chats are gone.
    switch (Store::get()->chatsState()) {
    case Store::ChatsState::Failed:
        return QStringLiteral("Не удалось загрузить чаты. Пробуем ещё раз…");
    case Store::ChatsState::Unloaded:
        return QStringLiteral("Загрузка чатов…");
    case Store::ChatsState::Loaded:
        break;
    }
    return QStringLiteral("Здесь пока пусто");
}

void ChatList::paintEmpty(QPainter &p)
{
    const Theme *t = Theme::get();
    p.setFont(t->font(14, 400));
    p.setPen(t->muted);
    const QRectF box(20, 40, viewport()->width() - 40, viewport()->height() - 40);
    p.drawText(box, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, emptyText());
}

void ChatList::paintArchive(QPainter &p, int y)
{
    const Frame f = frameOf(viewport());
    if (hoverRow == 0)
        paint::fillInBands(p, f.tint(y), f.t->hover);
    const QRectF avatar = f.avatar(y);
    if (m_exposed.intersects(f.avatarArea(y, false))) {
        p.setPen(Qt::NoPen);
        p.setBrush(f.t->panelHover);
        p.drawEllipse(avatar);
        p.setBrush(Qt::NoBrush);
        icons::draw(p, avatar.adjusted(14, 14, -14, -14),
            inArchive ? QStringLiteral("back") : QStringLiteral("archive"), f.t->secondaryText);
    }
    if (!m_exposed.intersects(f.textArea(y)))
        return;

    const QRectF title(f.x, y, f.w - (kEdge + f.a) - 60, f.h);
    // One line at 15 px, centred: the sparkles of the row below reach the
    // bottom of this row on every frame, but never the letters.
    if (meets(m_exposed, QRectF(f.x - 2, y + f.h / 2.0 - 13, title.width() + 4, 26))) {
        p.setFont(f.t->font(15, 600));
        p.setPen(f.t->text);
        p.drawText(title, Qt::AlignLeft | Qt::AlignVCenter,
            inArchive ? QStringLiteral("Назад к чатам") : QStringLiteral("Архив"));
    }
    // The count or the pill sits at the right end.
    if (inArchive || !meets(m_exposed, QRectF(f.r - 60, y, 62, f.h)))
        return;
    if (archivedUnread == 0) {
        p.setFont(f.t->font(13, 400));
        p.setPen(f.t->muted);
        p.drawText(QRectF(f.x, y, f.r - f.x, f.h), Qt::AlignRight | Qt::AlignVCenter, QString::number(archivedCount));
    } else {
        paint::badge(p, QPointF(f.r, y + f.h * 0.5), archivedUnread, f.t->badgeMuted);
    }
}

void ChatList::paintChat(QPainter &p, int chatIndex, int row, int y)
{
    const Frame f = frameOf(viewport());
    const Chat *chat = chatAt(chatIndex);
    if (!chat)
        return; // gone from the store; the reread that follows drops the row
    const Chat &c = *chat;
    const Line &l = line(c);
    const bool highlighted = c.id == selectedId;

    if (highlighted)
        paint::fillInBands(p, f.tint(y), f.t->selection);
    else if (row == hoverRow)
        paint::fillInBands(p, f.tint(y), f.t->hover);

    // Avatar, and the dot of an online person.
    const QRectF avatar = f.avatar(y);
    const bool avatarExposed = m_exposed.intersects(f.avatarArea(y, !l.own && !l.ring.isEmpty()));
    // The star and the dot are kept as pictures: the sparkles of a turning
    // ring beside them repaint them twenty times a second.
    if (avatarExposed && l.own) {
        paint::drawKept(p, avatar.adjusted(-1, -1, 1, 1), "own chat", [&](QPainter &q) {
            q.setRenderHint(QPainter::Antialiasing, true);
            q.setPen(Qt::NoPen);
            q.setBrush(kOwnChat);
            q.drawEllipse(avatar);
            q.setFont(f.t->font(22, 400));
            q.setPen(Qt::white);
            q.drawText(avatar, Qt::AlignCenter, QStringLiteral("★"));
        });
    } else if (avatarExposed) {
        paint::avatar(p, avatar, c.shownAvatar(), l.title, l.colorKey, l.ring);
    }
    if (avatarExposed && m_dots && l.dot) {
        const QRectF dot(avatar.right() - kDotInset, avatar.bottom() - kDotInset, kDot, kDot);
        const QRgb colours[] = {f.t->background.rgba(), f.t->online.rgba()};
        const QByteArray what
            = QByteArray("online dot").append(reinterpret_cast<const char *>(colours), sizeof colours);
        paint::drawKept(p, dot.adjusted(-2, -2, 2, 2), what, [&](QPainter &q) {
            q.setRenderHint(QPainter::Antialiasing, true);
            q.setPen(QPen(f.t->background, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            q.setBrush(f.t->online);
            q.drawEllipse(dot);
        });
    }
    if (!m_exposed.intersects(f.textArea(y)))
        return;

    // Time of the last message.
    const QRectF timeBox(f.r - l.timeWidth, y + f.half - 22, l.timeWidth, 18);
    if (meets(m_exposed, timeBox.adjusted(-2, -2, 2, 2))) {
        p.setFont(f.t->font(12, 400));
        p.setPen(c.unreadCount != 0 ? f.t->accent : f.t->muted);
        p.drawText(timeBox, Qt::AlignRight | Qt::AlignVCenter, l.time);
    }

    // Title, the peer's marks and the mute icon.
    const double titleWidth = f.r - l.timeWidth - 8 - f.x - (c.isMuted ? kMuteRoom : 0) - kMarkRoom * l.marks;
    const QRectF name = f.nameLine(f.x, y, titleWidth);
    const double drawn = drawText(p, name, l.title, 15, 600, f.t->text, true);
    const double nameEnd = f.x + std::min(titleWidth, drawn);
    // The marks and the mute icon follow the name in its line.
    if ((l.marks > 0 || c.isMuted) && meets(m_exposed, QRectF(nameEnd - 2, y + f.half - 26, f.r - nameEnd + 4, 28))) {
        double marks = 0;
        if (l.marks > 0)
            marks = paint::badges(p, nameEnd, name, c.members.value(c.peerId));
        if (c.isMuted)
            icons::draw(p, QRectF(nameEnd + marks + 4, y + f.half - 21, 16, 16), QStringLiteral("mute"), f.t->muted);
    }

    // Second line: someone typing, else the draft, else the last message.
    const double end = f.r - l.reserve;
    const QStringList typing = Store::get()->typing(c.id);
    if (!typing.isEmpty()) {
        const QString text = c.isDirect() ? QStringLiteral("печатает…")
                                          : typing.join(QStringLiteral(", ")) + QStringLiteral(" печатает…");
        drawText(p, f.secondLine(f.x, y, end - f.x), oneLine(text), 14, 400, f.t->accent);
    } else if (!l.draft.isEmpty() && !highlighted) {
        if (meets(m_exposed, f.secondLine(f.x - 2, y, l.markWidth + 4))) {
            p.setFont(f.t->font(14, 400));
            p.setPen(f.t->danger);
            p.drawText(f.secondLine(f.x, y, end - f.x), Qt::AlignLeft | Qt::AlignVCenter, kDraftMark);
        }
        const double x = f.x + l.markWidth;
        drawText(p, f.secondLine(x, y, end - x), l.draft, 14, 400, f.t->muted);
    } else {
        drawText(p, f.secondLine(f.x, y, end - f.x), l.preview, 14, 400, f.t->muted);
    }

    // Unread counter, else the pin, in the second line's right reserve.
    const double reserve = std::max(l.reserve, 24.0);
    if (!meets(m_exposed, QRectF(f.r - reserve - 2, y + f.half, reserve + 4, f.h - f.half)))
        return;
    if (c.unreadCount > 0)
        paint::badge(p, QPointF(f.r, y + f.half + 13), c.unreadCount, c.isMuted ? f.t->badgeMuted : f.t->badge);
    else if (c.isPinned)
        icons::draw(p, QRectF(f.r - 18, y + f.half + 4, 18, 18), QStringLiteral("pin"), f.t->muted);
}

void ChatList::paintHeader(QPainter &p, int y, const QString &text)
{
    const Theme *t = Theme::get();
    const int w = viewport()->width();
    p.fillRect(QRect(0, y, w, kHeaderHeight), t->panel);
    p.setFont(t->font(13, 600));
    p.setPen(t->muted);
    p.drawText(QRect(16, y, w - 32, kHeaderHeight), Qt::AlignLeft | Qt::AlignVCenter, text);
}

void ChatList::paintGlobal(QPainter &p, const Global &g, int row, int y)
{
    const Frame f = frameOf(viewport());
    if (row == hoverRow)
        paint::fillInBands(p, f.tint(y), f.t->hover);

    QString name;
    QString second;
    const QRectF avatar = f.avatar(y);
    if (g.isUser) {
        name = g.person.displayName.isEmpty() ? g.person.username : g.person.displayName;
        if (!g.person.username.isEmpty())
            second = QLatin1Char('@') + g.person.username;
        if (m_exposed.intersects(f.avatarArea(y, !g.person.vipRingColors.isEmpty())))
            paint::avatar(p, avatar, g.person.avatarUrl, name, g.person.id, g.person.vipRingColors);
    } else {
        name = g.chat.name;
        second = (g.chat.type == QLatin1String("Channel") ? QStringLiteral("канал · %1 подп.")
                                                          : QStringLiteral("группа · %1 уч."))
                     .arg(g.chat.memberCount);
        if (m_exposed.intersects(f.avatarArea(y, false)))
            paint::avatar(p, avatar, g.chat.avatarUrl, name, g.chat.id, QString());
    }
    if (!m_exposed.intersects(f.textArea(y)))
        return;

    const QFont nameFont = f.t->font(15, 600);
    const double width = f.r - f.x - (g.isUser ? 66 : 0);
    const QRectF line = second.isEmpty() ? QRectF(f.x, y + (f.h - 22) / 2.0, width, 22) : f.nameLine(f.x, y, width);
    // The name line with the marks after it, to the right edge.
    if (meets(m_exposed, QRectF(line.left() - 2, line.top() - 4, f.r - line.left() + 4, line.height() + 8))) {
        p.setFont(nameFont);
        p.setPen(f.t->text);
        emoji::drawOutsideLine(p, line, oneLine(name), Qt::AlignLeft | Qt::AlignVCenter);
        if (g.isUser)
            paint::badges(p, f.x + std::min(width, emoji::outsideLineWidth(nameFont, oneLine(name))), line, g.person);
    }
    if (!second.isEmpty() && meets(m_exposed, f.secondLine(f.x - 2, y, f.r - f.x + 4))) {
        p.setFont(f.t->font(14, 400));
        p.setPen(f.t->muted);
        emoji::drawOutsideLine(p, f.secondLine(f.x, y, f.r - f.x), second, Qt::AlignLeft | Qt::AlignVCenter);
    }
}

void ChatList::paintHit(QPainter &p, const Found &hit, int row, int y)
{
    const Frame f = frameOf(viewport());
    if (row == hoverRow)
        paint::fillInBands(p, f.tint(y), f.t->hover);

    QString title = hit.chatName;
    QString url = hit.chatAvatarUrl;
    QString key = hit.chatId;
    if (const Chat *c = Store::get()->chat(hit.chatId)) {
        title = c->title(m_me);
        url = c->shownAvatar();
        if (c->isDirect())
            key = c->peerId;
    }
    if (m_exposed.intersects(f.avatarArea(y, false)))
        paint::avatar(p, f.avatar(y), url, title, key, QString());
    if (!m_exposed.intersects(QRect(int(kHitTextX) - 1, y, int(f.r - kHitTextX) + 2, f.h)))
        return;

    const QString time = paint::shortTime(hit.time);
    const QFont timeFont = f.t->font(12, 400);
    const double tw = QFontMetricsF(timeFont).horizontalAdvance(time);
    p.setFont(timeFont);
    p.setPen(f.t->muted);
    p.drawText(QRectF(f.r - tw, y + f.half - 22, tw, 18), Qt::AlignRight | Qt::AlignVCenter, time);

    p.setFont(f.t->font(15, 600));
    p.setPen(f.t->text);
    emoji::drawOutsideLine(
        p, f.nameLine(kHitTextX, y, f.r - tw - 8 - kHitTextX), oneLine(title), Qt::AlignLeft | Qt::AlignVCenter);
    p.setFont(f.t->font(14, 400));
    p.setPen(f.t->muted);
    emoji::drawOutsideLine(
        p, f.secondLine(kHitTextX, y, f.r - kHitTextX), oneLine(hit.preview), Qt::AlignLeft | Qt::AlignVCenter);
}
