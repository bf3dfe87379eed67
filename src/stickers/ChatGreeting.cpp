/*
 * Decides what a card over an empty direct chat says, draws it and reports presses on its
 * greeting. setChat clears the last chat's state and sorts the new one into a kind; refresh then
 * weighs the store's messages against the card's hidden state and, once the card is built, alone
 * shows or hides it. Bot descriptions and sticker packs arrive later in replies, which check that
 * they still apply before storing anything and then call refresh again. cardSize, greetRect and
 * paintEvent share one set of margins, so a change in one must be matched in the others.
 */
#include "stickers/ChatGreeting.h"

#include <QFontMetrics>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMouseEvent>
#include <QPainter>

#include "core/Api.h"
#include "core/Store.h"
#include "look/Emoji.h"
#include "look/Theme.h"
#include "media/Images.h"
#include "stickers/StickerPaint.h"

namespace {

const QString kWave = QStringLiteral("👋");

constexpr int kPersonWidth = 320;
constexpr int kBotWidth = 420;
constexpr int kSquare = 150;

// The store's generation the shared list was filled in: a different one
// means another account, whose packs are not these.
quint64 &packsGeneration()
{
    static quint64 generation = 0;
    return generation;
}

// Empties the shared list when the account changed since it was asked for.
void followAccount()
{
    const quint64 now = Store::get()->generation();
    if (packsGeneration() == now)
        return;
    packsGeneration() = now;
    ChatGreeting::sharedPacks().clear();
    ChatGreeting::packsAsked() = false;
}

} // namespace

QList<StickerPack> &ChatGreeting::sharedPacks()
{
    static QList<StickerPack> packs;
    return packs;
}

bool &ChatGreeting::packsAsked()
{
    static bool asked = false;
    return asked;
}

ChatGreeting::ChatGreeting(QWidget *parent)
    : QWidget(parent)
{
    // An explicit hide keeps the card from appearing along with its parent; refresh relies on
    // isHidden() from here on.
    hide();
    setMouseTracking(true);
    // paintEvent fetches the sticker's frame anew each time, so a repaint is all that a loaded
    // image or a next frame needs.
    connect(Images::get(), &Images::ready, this, qOverload<>(&QWidget::update));
    connect(Images::get(), &Images::frameChanged, this, qOverload<>(&QWidget::update));
}

void ChatGreeting::setChat(const QString &id)
{
    chatId = id;
    botDescription.clear();
    stickerId.clear();
    stickerUrl.clear();
    cardKind = None;
    Store *store = Store::get();
    const Chat *chat = id.isEmpty() ? nullptr : store->chat(id);
    if (chat && chat->type == QLatin1String("Direct")) {
        // A direct chat without a peer, or with the user as the peer, is the saved messages.
        if (chat->peerId.isEmpty() || chat->peerId == store->me())
            cardKind = Saved;
        else
            cardKind = chat->members.value(chat->peerId).isBot ? Bot : Person;
    }
    // A bot's description is asked for in refresh, once the chat is known
    // to be empty: a chat with messages never shows the card.
    botAsked = false;
    botAnswered = false;
    if (cardKind == Person) {
        // Must come before the list is looked at, or a sticker of the previous account's packs
        // could be picked.
        followAccount();
        if (!sharedPacks().isEmpty())
            pickSticker();
        else if (!packsAsked())
            askPacks();
    }
    refresh();
}

void ChatGreeting::askBot()
{
    // Set before the answer is in, so that further refreshes meanwhile send no second request.
    botAsked = true;
    const QString id = chatId;
    Api::get()->authorized(QStringLiteral("GET"), QStringLiteral("/chats/%1/bot-info").arg(Api::seg(id)), QJsonObject(),
        guarded(this, [this, id](const Reply &reply) {
            // The card has moved to another chat: this description is not for it.
            if (id != chatId)
                return;
            // Set on failure too: the card then shows with the stock text instead of staying
            // hidden.
            botAnswered = true;
            if (reply.ok()) {
                const QJsonValue text
                    = QJsonDocument::fromJson(reply.body).object().value(QLatin1String("description"));
                // A missing or non-string description, or one of blanks only, ends up empty, and
                // body() falls back to the stock text.
                botDescription = text.isString() ? text.toString().trimmed() : QString();
            }
            refresh();
            update();
        }));
}

void ChatGreeting::askPacks()
{
    packsAsked() = true;
    const quint64 generation = Store::get()->generation();
    Api::get()->authorized(QStringLiteral("GET"), StickerPack::listPath(false), QJsonObject(),
        guarded(this, [this, generation](const Reply &reply) {
            // An answer for an earlier account is dropped with the flag untouched, as the flag may
            // already stand for the new account's request.
            if (generation != Store::get()->generation())
                return;
            if (!reply.ok()) {
                // Lets the next person chat ask again after a failure.
                packsAsked() = false;
                return;
            }
            // The list is filled even when this card has left the person chat, since other cards
            // read it too.
            sharedPacks().append(StickerPack::parseList(reply.data(), false));
            if (cardKind != Person)
                return;
            pickSticker();
            refresh();
            update();
        }));
}

void ChatGreeting::pickSticker()
{
    const QStringList wave{kWave};
    // These point into the shared list, which must not change until the pick is made.
    QList<const StickerPack::Item *> panel;
    QList<const StickerPack::Item *> others;
    for (const StickerPack &pack : std::as_const(sharedPacks())) {
        if (pack.locked)
            continue;
        for (const StickerPack::Item &item : pack.stickers) {
            if (stickers::tagMatches(item.emoji, wave))
                (pack.inPanel ? panel : others).append(&item);
        }
    }
    // Stickers from packs in the panel win; the others count only when the panel has no waving
    // one. With neither, stickerId stays empty and the emoji is used.
    const QList<const StickerPack::Item *> &from = panel.isEmpty() ? others : panel;
    if (from.isEmpty())
        return;
    // The fixed seed gives a chat the same sticker each time while the candidates stay the same: a
    // hash of 17 over 5 candidates takes index 2.
    const StickerPack::Item *item = from.at(int(qHash(chatId, 0) % size_t(from.size())));
    stickerId = item->id;
    stickerUrl = item->imageUrl;
}

void ChatGreeting::refresh()
{
    Store *store = Store::get();
    // A chat missing from messageLists is not loaded yet, which differs from one loaded and empty;
    // only the latter gets a card.
    const bool empty = cardKind != None && !chatId.isEmpty() && store->messageLists.contains(chatId)
        && store->messages(chatId).isEmpty();
    if (empty && cardKind == Bot && !botAsked)
        askBot();
    // An empty bot chat thus passes here twice: first unanswered and still hidden, then from the
    // reply, which shows it.
    const bool wanted = empty && (cardKind != Bot || botAnswered);
    // Hidden, not visible: a card in a pane that is not on screen yet has
    // still been shown.
    if (wanted == !isHidden())
        return;
    if (wanted) {
        show();
        raise();
    } else {
        hide();
    }
    emit shownChanged(wanted);
}

QString ChatGreeting::body() const
{
    switch (cardKind) {
    case Person:
        return QStringLiteral("Отправьте сообщение или нажмите на приветствие ниже.");
    case Saved:
        return QStringLiteral("• Пересылайте сюда сообщения\n• Сохраняйте файлы, снимки и заметки\n"
                              "• Открывайте их на любом устройстве");
    case Bot:
        if (botDescription.isEmpty())
            return QStringLiteral("Нажмите «НАЧАТЬ» внизу, чтобы начать разговор с ботом.");
        // The bot maker's text: a direction override in it ends with it.
        return emoji::mixedDirection(botDescription) ? emoji::isolated(botDescription) : botDescription;
    default:
        return {};
    }
}

int ChatGreeting::bodyFlags() const
{
    // Used for both measuring and painting, so that the lines wrap alike in each.
    return Qt::TextWordWrap | Qt::AlignTop | (cardKind == Saved ? Qt::AlignLeft : Qt::AlignHCenter);
}

int ChatGreeting::bodyHeight(int width) const
{
    const QFontMetrics fm(Theme::get()->font(13, 400));
    // The width is kept at 1 or more because a narrow pane can leave nothing after the margins;
    // the great height lets the text run as long as it needs.
    return fm.boundingRect(QRect(0, 0, std::max(width, 1), 100000), bodyFlags(), body()).height();
}

QSize ChatGreeting::cardSize(int availableWidth) const
{
    const int title = QFontMetrics(Theme::get()->font(15, 600)).height();
    // With 500 available, a person card is 320 wide and its text 276, after 22 on each side.
    const int w = std::min(cardKind == Bot ? kBotWidth : kPersonWidth, availableWidth);
    int h = title + 22;
    if (!body().isEmpty())
        h += bodyHeight(w - 44) + 8;
    // The 150 square and a gap of 14 above it; the 22 added last is the bottom margin.
    if (cardKind == Person)
        h += 164;
    return {w, h + 22};
}

QRectF ChatGreeting::greetRect() const
{
    // An empty rectangle contains no point, so the other kinds have neither hover nor press.
    if (cardKind != Person)
        return {};
    // 172 is the square's 150 and the bottom margin of 22, measured up from the lower edge.
    return {(width() - kSquare) / 2.0, height() - 172.0, double(kSquare), double(kSquare)};
}

void ChatGreeting::paintEvent(QPaintEvent *)
{
    const Theme *t = Theme::get();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QColor fill = t->panel;
    fill.setAlpha(235);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()), 18, 18);

    const QFont titleFont = t->font(15, 600);
    const int h1 = QFontMetrics(titleFont).height();
    QString title;
    if (cardKind == Person)
        title = QStringLiteral("Сообщений пока нет…");
    else if (cardKind == Saved)
        title = QStringLiteral("Избранное");
    else if (cardKind == Bot)
        title = QStringLiteral("Что умеет этот бот?");
    p.setFont(titleFont);
    p.setPen(t->text);
    p.drawText(QRectF(22, 22, width() - 44, h1), Qt::AlignCenter, title);

    const QString text = body();
    if (!text.isEmpty()) {
        p.setFont(t->font(13, 400));
        p.setPen(cardKind == Bot && !botDescription.isEmpty() ? t->text : t->secondaryText);
        // The text starts at the top margin of 22, the title's height and the gap of 8, as
        // cardSize counts them.
        p.drawText(QRectF(22, h1 + 30, width() - 44, bodyHeight(width() - 44)), bodyFlags(), text);
    }

    if (cardKind != Person)
        return;
    const QRectF square = greetRect();
    if (greetHover) {
        p.setPen(Qt::NoPen);
        p.setBrush(t->hover);
        p.drawRoundedRect(square, 14, 14);
    }
    if (!stickerId.isEmpty())
        stickers::drawFitted(p, square.adjusted(6, 6, -6, -6),
            Images::get()->frame(stickerUrl, Images::pixels(p, square.adjusted(6, 6, -6, -6).size())));
    else
        stickers::drawFitted(p, square.adjusted(30, 30, -30, -30), emoji::image(kWave));
}

void ChatGreeting::mouseMoveEvent(QMouseEvent *event)
{
    const bool over = greetRect().contains(event->position());
    // Repaints only when the pointer crosses the square's edge, not on each move.
    if (over == greetHover)
        return;
    greetHover = over;
    setCursor(over ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

void ChatGreeting::leaveEvent(QEvent *)
{
    greetHover = false;
    unsetCursor();
    update();
}

void ChatGreeting::mousePressEvent(QMouseEvent *event)
{
    // Accepted wherever it lands, so a press on the card does not go on to the parent widget.
    event->accept();
    if (!greetRect().contains(event->position()))
        return;
    // The same test as in paintEvent, so what is sent matches what is drawn.
    if (!stickerId.isEmpty())
        emit stickerPicked(stickerId);
    else
        emit textPicked(kWave);
}
