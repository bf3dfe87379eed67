/*
 * Keeps the header strip in step with the store and turns mouse presses into signals. setChat()
 * binds a key, and from then on store signals go to follow(), which flattens everything visible
 * into one string with drawn() and repaints on a difference. A reply about the peer's away status
 * arrives later and takes over the status line through the same path. The mouse handlers test the
 * zones that the painting code draws, so a zone moved in the class moves for both.
 */
#include "chat/ChatHeader.h"

#include "core/Store.h"
#include "look/Paint.h"
#include "look/PaintBadges.h"
#include "look/Theme.h"
#include "media/Away.h"

#include <QMouseEvent>
#include <QToolTip>

ChatHeader::ChatHeader(QWidget *parent)
    : QWidget(parent)
{
    setFixedHeight(60);
    // Without tracking, moves arrive only while a button is held, and neither the hover discs nor
    // the tooltips would follow the pointer.
    setMouseTracking(true);
    // Only the peer's ring turns: a tick repaints its band and sparkles.
    paint::repaintRingBoxesOnTicks(this);
    auto repaint = [this] { update(); };
    // The store reports a change of chats on every keystroke in the
    // composer (the draft is a chat's field too): only a change to what the
    // header draws repaints it.
    connect(Store::get(), &Store::chatsChanged, this, &ChatHeader::follow);
    connect(Store::get(), &Store::typingChanged, this, &ChatHeader::follow);
    paint::repaintOnOwnPictures(this);
    // A theme change repaints without asking follow(): of the theme's colours, drawn() knows just
    // the status line's.
    connect(Theme::get(), &Theme::changed, this, repaint);
}

// True means that the chat has another person as its peer, not that the member is known. On false
// *person is left untouched.
bool ChatHeader::otherPeer(const Chat &chat, Person *person)
{
    if (!chat.isDirect() || chat.peerId.isEmpty() || chat.peerId == Store::get()->me())
        return false;
    *person = chat.members.value(chat.peerId);
    return true;
}

void ChatHeader::setChat(const QString &chatKey)
{
    key = chatKey;
    awayLine.clear();
    // Taken after key and awayLine are set, since drawn() reads both; otherwise the next store
    // signal would compare against the previous chat.
    shown = drawn();
    update();
    const Chat *chat = Store::get()->chat(key);
    Person peer;
    if (!chat || !otherPeer(*chat, &peer) || peer.isBot)
        return;
    // The answer may come after another chat was shown: it then belongs to
    // nobody on screen.
    away::fetch(this, chat->peerId, [this, asked = key](const away::Public &status) {
        // Going from chat A to B and back to A lets the first answer for A through, which still
        // concerns the right peer.
        if (key != asked)
            return;
        awayLine = away::statusLine(status);
        follow();
    });
}

void ChatHeader::follow()
{
    QString now = drawn();
    if (now == shown)
        return;
    // Painting does not write shown, so it is recorded here; otherwise every later store signal
    // would count as a change.
    shown = std::move(now);
    update();
}

bool ChatHeader::hasCall() const
{
    const Chat *chat = Store::get()->chat(key);
    if (!chat || chat->type == QLatin1String("Channel"))
        return false;
    if (!chat->isDirect())
        return true;
    Person peer;
    return otherPeer(*chat, &peer) && !peer.isBot;
}

// Whatever new store data the painting comes to use must be added here, or a change to it stays
// off the screen. The separator keeps neighbours apart: "ab" and "c" do not join to the same
// string as "a" and "bc".
QString ChatHeader::drawn() const
{
    QColor ink;
    // Items in braces are evaluated left to right, so statusLine() has filled ink before its name
    // is read. Function arguments would give no such guarantee.
    QStringList parts{key, statusLine(&ink), ink.name(QColor::HexArgb), hasCall() ? QStringLiteral("call") : QString()};
    if (const Chat *chat = Store::get()->chat(key)) {
        Person peer;
        const bool other = otherPeer(*chat, &peer);
        parts << chat->title(Store::get()->me()) << chat->shownAvatar() << (chat->isDirect() ? chat->peerId : chat->id);
        // The two flags share one number: composer adds 1 and VIP adds 2, so a peer with both
        // gives 3.
        if (other)
            parts << peer.vipRingColors << peer.statusEmoji << peer.staffBadge
                  << QString::number(int(peer.isComposer) + 2 * int(peer.isVip));
    }
    return parts.join(QChar(0x1f));
}

// The first source that applies wins: a thread's parent title, then typing, then away status or
// presence, then the member count. The text stays empty for saved messages nobody types in and for
// a chat the store does not hold.
QString ChatHeader::statusLine(QColor *colour) const
{
    const Theme *t = Theme::get();
    QColor ink = t->muted;
    QString text;
    const Chat *chat = Store::get()->chat(key);
    if (Store::isComments(key)) {
        QString chatId;
        Store::isComments(key, &chatId);
        if (const Chat *parent = Store::get()->chat(chatId))
            text = parent->title(Store::get()->me());
    } else if (chat) {
        const QStringList typists = Store::get()->typing(key);
        Person peer;
        if (!typists.isEmpty()) {
            text = chat->isDirect() ? QStringLiteral("печатает…")
                                    : typists.join(QStringLiteral(", ")) + QStringLiteral(" печатает…");
            ink = t->accent;
        } else if (chat->isDirect()) {
            if (otherPeer(*chat, &peer)) {
                text = peer.seenLine();
                if (peer.isOnline && !peer.isBot)
                    ink = t->accent;
                // An away line replaces the presence text and takes back the accent colour, even
                // for a peer who is online.
                if (!awayLine.isEmpty()) {
                    text = awayLine;
                    ink = t->muted;
                }
            }
        } else if (chat->type == QLatin1String("Channel")) {
            // The three words are the forms Russian uses after 1, 2 and 5.
            text = QString::number(chat->memberCount) + QLatin1Char(' ')
                + paint::plural(chat->memberCount, QStringLiteral("подписчик"), QStringLiteral("подписчика"),
                    QStringLiteral("подписчиков"));
        } else {
            text = QString::number(chat->memberCount) + QLatin1Char(' ')
                + paint::plural(chat->memberCount, QStringLiteral("участник"), QStringLiteral("участника"),
                    QStringLiteral("участников"));
        }
    }
    if (colour)
        *colour = ink;
    return text;
}

void ChatHeader::mousePressEvent(QMouseEvent *event)
{
    const QPointF p = event->position();
    if (Store::isComments(key)) {
        if (backButton().contains(p))
            emit backAsked();
        return;
    }
    // The menu point is the button's right edge (width - 50 + 36) and 4 px below its bottom at 48.
    // At a width of 400 the zones are 266 to 302 for the call, 308 to 344 for search and 350 to
    // 386 for the menu, so the order of the tests does not matter. Where no call is offered, its
    // zone counts as the rest of the header.
    if (menuButton().contains(p))
        emit menuAsked(mapToGlobal(QPoint(width() - 14, 52)));
    else if (searchButton().contains(p))
        emit searchAsked();
    else if (hasCall() && callButton().contains(p))
        emit callAsked(mapToGlobal(p.toPoint()));
    else
        emit clicked();
}

void ChatHeader::mouseMoveEvent(QMouseEvent *event)
{
    hover = event->position();
    QString tip = QStringLiteral("Профиль");
    if (menuButton().contains(hover))
        tip = QStringLiteral("Ещё");
    else if (searchButton().contains(hover))
        tip = QStringLiteral("Поиск");
    else if (hasCall() && callButton().contains(hover))
        tip = QStringLiteral("Позвонить");
    if (toolTip() != tip)
        setToolTip(tip);
    update();
}

void ChatHeader::leaveEvent(QEvent *)
{
    // A point outside every zone, so no hover disc stays lit after the pointer has gone.
    hover = QPointF(-1, -1);
    update();
}
