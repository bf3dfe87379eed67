// The sheet's entry points, its texts and what its buttons do.

#include "stickers/PackWindow.h"

#include <QJsonObject>
#include <QPointer>
#include <QTimer>

#include <cmath>

#include "core/Api.h"
#include "core/Store.h"
#include "look/PaintBadges.h"
#include "look/Question.h"
#include "look/Theme.h"
#include "media/Images.h"
#include "settings/SettingsWindow.h"

namespace {

constexpr int kCardWidth = 440;
constexpr int kCardMaxHeight = 660;
constexpr double kCardHeightShare = 0.86;

// The data's "coins" as an int, 0 when absent.
int coinsOf(const Reply &reply) { return reply.data().toObject().value(QLatin1String("coins")).toInt(0); }

} // namespace

// ---------------------------------------------------------------- the sheet

PackWindow::PackWindow(QWidget *parent, bool emoji)
    : ModalCard(parent, 0.3, true)
{
    page = new Body(this, emoji);
    body->addWidget(page);
    connect(Images::get(), &Images::ready, page, qOverload<>(&QWidget::update));
    connect(Images::get(), &Images::frameChanged, page, qOverload<>(&QWidget::update));
    connect(Theme::get(), &Theme::changed, page, qOverload<>(&QWidget::update));
    // A parent 700 high gives a card of 602; at 900 the share would be 774, so the maximum of 660
    // applies.
    const int height = parent ? int(std::lround(kCardHeightShare * parent->height())) : kCardMaxHeight;
    fixedSize = QSize(kCardWidth, std::min(height, kCardMaxHeight));
    // Called directly so that the layout uses the fixedSize just set. There is no event to pass,
    // so the handler must not read its argument.
    resizeEvent(nullptr);
}

PackWindow::~PackWindow() = default;

// The sheet is parented to the window that holds the given widget, not to the widget itself. A
// null widget yields null, which callers must check before connecting.
PackWindow *PackWindow::showCatalog(QWidget *from, bool emoji)
{
    if (!from)
        return nullptr;
    auto *sheet = new PackWindow(from->window(), emoji);
    sheet->page->scroll = 0;
    sheet->page->reload();
    sheet->show();
    sheet->raise();
    sheet->setFocus();
    return sheet;
}

PackWindow *PackWindow::showPack(QWidget *from, const StickerPack &pack)
{
    if (!from)
        return nullptr;
    auto *sheet = new PackWindow(from->window(), pack.isEmoji);
    Body *b = sheet->page;
    // The page is filled from the pack passed in, so it shows at once without asking for the list.
    b->pack = pack;
    b->packPage = true;
    b->fromCatalog = false;
    b->scroll = 0;
    // The balance matters only for a locked pack with a price, where the button's text compares
    // the two.
    if (pack.locked && pack.price > 0)
        b->loadCoins();
    b->update();
    sheet->show();
    sheet->raise();
    sheet->setFocus();
    return sheet;
}

// ---------------------------------------------------------------- texts

QString PackWindow::plural(int n, bool emoji)
{
    const QString word = emoji
        ? paint::plural(n, QStringLiteral("смайлик"), QStringLiteral("смайлика"), QStringLiteral("смайликов"))
        : paint::plural(n, QStringLiteral("стикер"), QStringLiteral("стикера"), QStringLiteral("стикеров"));
    return QString::number(n) + QLatin1Char(' ') + word;
}

// Parts that don't apply are left out, and an owned pack no longer shows its price. A VIP pack of
// 24 stickers at 50 coins reads: count, VIP, price, author.
QString PackWindow::countLine(const StickerPack &pack)
{
    QString line = plural(int(pack.stickers.size()), pack.isEmoji);
    if (pack.vipOnly)
        line += QStringLiteral(" · VIP");
    if (pack.price > 0 && !pack.owned)
        line += QStringLiteral(" · %1 🪙").arg(pack.price);
    if (!pack.author.isEmpty())
        line += QStringLiteral(" · ") + pack.author;
    return line;
}

// ---------------------------------------------------------------- the body

PackWindow::Body::Body(PackWindow *sheet, bool emoji)
    : QWidget(sheet->card)
    , owner(sheet)
    , emojiMode(emoji)
{
    setMouseTracking(true);
}

// VIP status is inferred from the profile having ring colours.
bool PackWindow::Body::hasVip() { return !Store::get()->profile.vipRingColors.isEmpty(); }

PackWindow::Body::Label PackWindow::Body::label(const StickerPack &p, bool full) const
{
    const auto pick = [full](const QString &shortText, const QString &fullText, bool primary) {
        return Label{full ? fullText : shortText, primary};
    };
    // The first test keeps a pack with an empty id from looking busy while nothing is running.
    if (!busyId.isEmpty() && busyId == p.id)
        return {QStringLiteral("…"), false};
    if (p.locked) {
        // act branches on the same condition; keep them alike, or the button would promise
        // something other than what it does. A locked pack without a price counts as VIP too,
        // since there is nothing to buy.
        if ((p.vipOnly && !hasVip()) || p.price <= 0)
            return pick(QStringLiteral("VIP"), QStringLiteral("Доступно с VIP — подробнее"), false);
        // A negative balance means not yet known, and then the purchase wording is shown.
        if (full && coins >= 0 && coins < p.price)
            return {QStringLiteral("Монет не хватает (у вас %1) — пополнить").arg(coins), false};
        return pick(QStringLiteral("🪙 %1").arg(p.price), QStringLiteral("Купить за %1 🪙").arg(p.price), true);
    }
    if (p.inPanel)
        return pick(QStringLiteral("Убрать"), QStringLiteral("Убрать из панели"), false);
    return pick(QStringLiteral("Добавить"),
        QStringLiteral("Добавить ") + plural(int(p.stickers.size()), p.isEmoji), true);
}

void PackWindow::Body::reload()
{
    Api::get()->authorized(QStringLiteral("GET"), StickerPack::listPath(emojiMode), QJsonObject(),
        guarded(this, [this](const Reply &reply) { listReply(reply); }));
}

void PackWindow::Body::listReply(const Reply &reply)
{
    // Set on failure too, since the wait for an answer is over either way; the packs already held
    // stay.
    loaded = true;
    if (!reply.ok()) {
        update();
        return;
    }
    packs.clear();
    for (const StickerPack &p : StickerPack::parseList(reply.data(), emojiMode)) {
        // Packs without stickers are left out of the catalogue.
        if (!p.stickers.isEmpty())
            packs.append(p);
    }
    if (packPage) {
        // The last listed copy wins, so the page's flags show the change
        // just made; a pack no longer listed stays as it was.
        for (const StickerPack &p : std::as_const(packs)) {
            if (p.id == pack.id)
                pack = p;
        }
    }
    // The new list may be shorter than the old scroll position.
    scroll = std::min(scroll, maxScroll());
    update();
    // Sent after each successful list, the first included, so listeners must not take it as proof
    // that a pack was added or removed.
    emit owner->changed();
}

void PackWindow::Body::loadCoins()
{
    Api::get()->authorized(QStringLiteral("GET"), QStringLiteral("/coins"), QJsonObject(),
        guarded(this, [this](const Reply &reply) {
            // A failed request leaves the balance as it was, possibly still unknown.
            if (!reply.ok())
                return;
            coins = coinsOf(reply);
            update();
        }));
}

void PackWindow::Body::note(const QString &text)
{
    noteText = text;
    update();
    // A timer of its own per note: an older note's timer finds a newer text
    // and leaves it.
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, timer, text] {
        timer->deleteLater();
        if (noteText != text)
            return;
        noteText.clear();
        update();
    });
    timer->start(kNoteMs);
}

void PackWindow::Body::handOver(int pageNumber)
{
    // Fetched before close(), after which neither the sheet nor this body is used again.
    QWidget *window = owner->parentWidget();
    owner->close();
    if (SettingsWindow *settings = SettingsWindow::open(window))
        settings->openPage(pageNumber);
}

void PackWindow::Body::act(const StickerPack &p)
{
    // One action at a time for the whole sheet, not per pack: busyId blocks every button until the
    // reply clears it.
    if (!busyId.isEmpty())
        return;
    const QString path = Api::seg(p.id);
    if (!p.locked) {
        busyId = p.id;
        update();
        // Copied because the reply arrives later, when the flag in the list may have changed or p
        // may no longer exist.
        const bool wasInPanel = p.inPanel;
        Api::get()->authorized(wasInPanel ? QStringLiteral("DELETE") : QStringLiteral("POST"),
            QStringLiteral("/stickers/packs/%1/add").arg(path), QJsonObject(),
            guarded(this, [this, wasInPanel](const Reply &reply) {
                // Cleared before the outcome is examined, so the buttons work again after a
                // failure as well.
                busyId.clear();
                if (!reply.ok()) {
                    const QString why = reply.error();
                    note(why.isEmpty() ? QStringLiteral("Не получилось") : why);
                    return;
                }
                note(wasInPanel ? QStringLiteral("Набор убран из панели") : QStringLiteral("Набор добавлен"));
                // The flags held here are still the old ones; the new list is what turns the
                // button from add to remove.
                reload();
            }));
        return;
    }
    if ((p.vipOnly && !hasVip()) || p.price <= 0) {
        handOver(6);
        return;
    }
    // The balance is fetched first and act is then run again with a copy of the pack. A missing
    // coins field reads as 0, so the second run gets past this branch.
    if (coins < 0) {
        Api::get()->authorized(QStringLiteral("GET"), QStringLiteral("/coins"), QJsonObject(),
            guarded(this, [this, p](const Reply &reply) {
                if (!reply.ok()) {
                    note(QStringLiteral("Не удалось узнать, сколько у вас монет"));
                    return;
                }
                coins = coinsOf(reply);
                update();
                act(p);
            }));
        return;
    }
    // With 40 coins and a price of 50 no question is asked; the settings window opens instead.
    if (coins < p.price) {
        handOver(10);
        return;
    }
    // Buying spends coins: ask first. The question runs its own event loop,
    // so the sheet may be gone when it returns.
    QPointer<Body> alive(this);
    // p may refer to an entry of a list that is replaced while the question is open, so the id is
    // copied beforehand.
    const QString id = p.id;
    const bool yes = question::yesNo(this, QStringLiteral("Покупка набора"),
        QStringLiteral("Купить «%1» за %2 монет?").arg(p.name).arg(p.price));
    // The pointer has to be tested first, because busyId is a member of the object that may be
    // gone. Another action may also have started meanwhile.
    if (!alive || !yes || !busyId.isEmpty())
        return;
    busyId = id;
    update();
    Api::get()->authorized(QStringLiteral("POST"), QStringLiteral("/coins/buy-pack/%1").arg(path), QJsonObject(),
        guarded(this, [this](const Reply &reply) {
            busyId.clear();
            if (!reply.ok()) {
                const QString why = reply.error();
                note(why.isEmpty() ? QStringLiteral("Не удалось купить набор") : why);
                return;
            }
            // The balance comes from the reply and isn't computed by subtracting the price.
            coins = coinsOf(reply);
            note(QStringLiteral("Набор куплен"));
            reload();
        }));
}

void PackWindow::Body::showPage(const StickerPack &p)
{
    pack = p;
    scroll = 0;
    packPage = true;
    // Distinguishes this page from one opened by showPack, which has no catalogue behind it.
    fromCatalog = true;
    if (p.locked && p.price > 0)
        loadCoins();
    update();
}
