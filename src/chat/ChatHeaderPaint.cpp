/*
 * Paints the header strip from the store's current data, keeping no copy of the chat. Each exposed
 * rectangle gets a full pass: background and border first, then either the comment-thread layout
 * or the chat layout. Hover discs come from the pointer position the mouse handlers save, and the
 * status text and its colour come from statusLine(), which drawn() also reads to detect changes.
 * Painting also leaves badgesX behind for whoever needs to know where the badges begin.
 */
#include "chat/ChatHeader.h"

#include "core/Store.h"
#include "look/Emoji.h"
#include "look/Icons.h"
#include "look/Paint.h"
#include "look/PaintBadges.h"
#include "look/Theme.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPicture>

namespace {

// The width paint::badges takes for a person, measured without drawing on
// the header.
double badgesWidth(const Person &person)
{
    QPicture scratch;
    // Declared after the picture so that it is destroyed first: a painter must end before its
    // device goes.
    QPainter p(&scratch);
    return paint::badges(p, 0, QRectF(0, 10, 0, 22), person);
}

} // namespace

void ChatHeader::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    // Each rectangle on its own, clipped to it: through a clip of several
    // pieces every fill and picture takes the raster engine's slow path.
    for (const QRect &part : event->region()) {
        // setClipRect() replaces the clip of the previous round. The whole header is painted once
        // per rectangle, so paintAll() must give the same result each time.
        p.setClipRect(part);
        paintAll(p);
    }
}

void ChatHeader::paintAll(QPainter &p)
{
    const Theme *t = Theme::get();
    // Set on each call because the painter comes back from an earlier rectangle with antialiasing
    // on. Without it the background and the 1 px border keep hard edges.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(rect(), t->panel);
    p.fillRect(QRect(0, height() - 1, width(), 1), t->border);
    p.setRenderHint(QPainter::Antialiasing);
    if (Store::isComments(key)) {
        paintThread(p);
        return;
    }
    // With no chat in the store the strip stays an empty panel with its border.
    if (const Chat *chat = Store::get()->chat(key))
        paintChat(p, *chat);
}

// An empty icon name gives the hover disc alone; the menu button uses this and draws its dots
// itself. The 7 px inset leaves a 22 px icon in a 36 px button.
void ChatHeader::paintButton(QPainter &p, const QRectF &r, const QString &icon)
{
    const Theme *t = Theme::get();
    if (r.contains(hover)) {
        p.setPen(Qt::NoPen);
        p.setBrush(t->hover);
        p.drawEllipse(r);
    }
    if (!icon.isEmpty())
        icons::draw(p, r.adjusted(7, 7, -7, -7), icon, t->secondaryText);
}

void ChatHeader::paintThread(QPainter &p)
{
    const Theme *t = Theme::get();
    const double w = width();
    if (backButton().contains(hover)) {
        p.setPen(Qt::NoPen);
        p.setBrush(t->hover);
        p.drawEllipse(backButton());
    }
    // Centred on (30, 30), the middle of backButton().
    icons::draw(p, QRectF(19, 19, 22, 22), QStringLiteral("back"), t->secondaryText);
    p.setFont(t->font(16, 600));
    p.setPen(t->text);
    p.drawText(QRectF(60, 10, w - 80, 22), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Комментарии"));
    p.setFont(t->font(13, 400));
    p.setPen(t->muted);
    emoji::drawOutsideLine(p, QRectF(60, 32, w - 80, 18), statusLine(), Qt::AlignLeft | Qt::AlignVCenter);
}

void ChatHeader::paintChat(QPainter &p, const Chat &chat)
{
    const Theme *t = Theme::get();
    const QString me = Store::get()->me();
    const double w = width();
    Person peer;
    const bool other = otherPeer(chat, &peer);
    const QString title = chat.title(me);
    paint::avatar(p, QRectF(16, 10, 40, 40), chat.shownAvatar(), title, chat.isDirect() ? chat.peerId : chat.id,
        other ? peer.vipRingColors : QString());

    // Title and badges share the room: the title gives way so that the
    // badges never run into the buttons.
    const QFont titleFont = t->font(16, 600);
    const Person shownPerson = other ? peer : Person();
    const double room = titleRoom();
    const double badges = badgesWidth(shownPerson);
    // At a width of 400 with a call button the room is 186. Badges 40 px wide leave the title at
    // most 146, so it ends at 214 and the badges at 254, 12 px before the call button at 266.
    // Badges wider than the room give the title zero width, not a negative one.
    const double titleWidth = qMax(0.0, qMin(emoji::outsideLineWidth(titleFont, title), room - badges));
    p.setFont(titleFont);
    p.setPen(t->text);
    emoji::drawOutsideLine(p, QRectF(68, 10, titleWidth, 22), title, Qt::AlignLeft | Qt::AlignVCenter);
    badgesX = 68 + titleWidth;
    paint::badges(p, badgesX, QRectF(68, 10, 0, 22), shownPerson);

    if (hasCall())
        paintButton(p, callButton(), QStringLiteral("phone"));
    paintButton(p, searchButton(), QStringLiteral("search"));
    const QRectF menu = menuButton();
    paintButton(p, menu, QString());
    p.setPen(Qt::NoPen);
    p.setBrush(t->secondaryText);
    // The button's centre is at y 30, so the dots sit at 24, 30 and 36.
    for (int dy : {-6, 0, 6})
        p.drawEllipse(QPointF(menu.center().x(), menu.center().y() + dy), 2.2, 2.2);

    QColor ink;
    const QString status = statusLine(&ink);
    p.setFont(t->font(13, 400));
    p.setPen(ink);
    emoji::drawOutsideLine(p, QRectF(68, 32, w - 90, 18), status, Qt::AlignLeft | Qt::AlignVCenter);
}
