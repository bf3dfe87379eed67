// The coins page: the balance, the coin packs on sale (bought in the shop
// bot's chat after the service made an offer), what coins buy, the history
// of credits and debits, and the gifts the user received. Each of its three
// answers fills its own part once, while the page exists.

#include "settings/SettingsWindow.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "core/Api.h"
#include "core/Store.h"
#include "look/Paint.h"
#include "look/Theme.h"
#include "media/Images.h"
#include "model/Models.h"
#include "settings/SettingsKit.h"

using settings::Row;

namespace {

// Twenty gifts at four to a row make at most five rows. A picture of 66 in a box of 76 leaves at
// least 5 free on each side.
constexpr int kGiftsShown = 20;
constexpr int kGiftsPerRow = 4;
constexpr int kGiftBox = 76;
constexpr int kGiftPicture = 66;
// Prices far beyond any real one still print as whole numbers.
constexpr double kPriceBound = 1e15;

// The texts are UTF-8 literals and need QString::fromUtf8; a Latin-1 conversion would garble the
// Cyrillic and the emoji.
struct Spend {
    const char *emoji;
    const char *title;
    const char *subtitle;
};

const Spend kSpends[] = {
    {"😺", "Наборы наклеек и смайликов", "Платные — в панели смайликов любого чата"},
    {"🎁", "Свой подарок", "В личном чате: Прикрепить → Подарок → «Свой подарок», 150 монет"},
    {"🎨", "Свой набор наклеек", "Создаётся в приложении на телефоне, после проверки его увидят все"},
};

// Indexed by a pack's position among those shown, not by its size; from the third pack on the last
// icon repeats.
const char *const kPackIcons[] = {"🪙", "💰", "💎"};

QString coinsWord(qint64 n) { return settings::plural(n, "монета", "монеты", "монет"); }

// An integer member; anything else (a text, a fraction, a missing member)
// counts as 0.
qint64 whole(const QJsonObject &o, const char *key) { return o.value(QLatin1String(key)).toInteger(0); }

// Returns the label it was given, so a label can be created, centred and stored in one expression.
QLabel *centred(QLabel *label)
{
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

// One movement of the history: a round sign, the reason over its date, and
// the amount, green for a credit and red for a debit.
QHBoxLayout *historyLine(QWidget *parent, const QJsonObject &entry)
{
    // The sign of the amount alone decides between credit and debit; no separate type is read from
    // the entry.
    const qint64 amount = whole(entry, "amount");
    const bool credit = amount >= 1;
    QString reason = str(entry, "reason");
    if (reason.isEmpty())
        reason = QStringLiteral("Движение");
    // A missing or unreadable date leaves the second line empty, and the movement is still listed.
    const QDateTime at = parseIso(str(entry, "createdAt"));
    const QString when
        = at.isValid() ? QLocale(QLocale::Russian).toString(at.toLocalTime(), QStringLiteral("d MMMM yyyy, HH:mm")) : QString();

    // The layout has no owner until the caller adds it to the history, while its labels belong to
    // the card from the start. clearLayout therefore has to descend into nested layouts to remove
    // them.
    auto *line = new QHBoxLayout;
    line->setContentsMargins(16, 7, 16, 7);
    auto *sign = new QLabel(credit ? QStringLiteral("＋") : QStringLiteral("−"), parent);
    sign->setFixedSize(32, 32);
    sign->setAlignment(Qt::AlignCenter);
    line->addWidget(sign);
    line->addSpacing(8);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto *title = new QLabel(reason, parent);
    title->setTextFormat(Qt::PlainText);
    texts->addWidget(title);
    texts->addWidget(settings::hint(when, parent));
    line->addLayout(texts, 1);
    // Only a credit needs its plus written out, since a negative number brings its own minus: 150
    // becomes "+150" and -150 becomes "-150".
    auto *sum = new QLabel(credit ? QStringLiteral("+%1").arg(amount) : QString::number(amount), parent);
    line->addWidget(sum);

    // The colours follow the theme while the page is open.
    const auto paint = [sign, sum, credit] {
        const QColor c = credit ? Theme::get()->online : Theme::get()->danger;
        const QString name = c.name(QColor::HexRgb);
        // A radius of 16 on the fixed 32 by 32 label makes a full circle. The background is the
        // text colour at alpha 40 of 255, about 16%.
        sign->setStyleSheet(QStringLiteral("border-radius: 16px; font-weight: 700; color: %1; "
                                           "background: rgba(%2,%3,%4,40);")
                                .arg(name)
                                .arg(c.red())
                                .arg(c.green())
                                .arg(c.blue()));
        sum->setStyleSheet(QStringLiteral("font-weight: 700; color: %1;").arg(name));
    };
    paint();
    // The sign label is the context, so the connection ends with it. It stands before the sum in
    // the line and clearLayout deletes it first, so paint is not called with a deleted sum.
    QObject::connect(Theme::get(), &Theme::changed, sign, paint);
    return line;
}


// The picture of one received gift, fitted into its box once it is loaded.
QLabel *giftLabel(QWidget *parent, const QJsonObject &received)
{
    // A missing or malformed gift gives an empty object: the label then has the default title, no
    // address and no picture.
    const QJsonObject gift = received.value(QLatin1String("gift")).toObject();
    QString title = str(gift, "title");
    if (title.isEmpty())
        title = QStringLiteral("Подарок");
    QString from = str(received, "senderDisplayName");
    if (from.isEmpty())
        from = str(received, "senderUsername");

    auto *label = new QLabel(parent);
    label->setFixedSize(kGiftBox, kGiftBox);
    label->setAlignment(Qt::AlignCenter);
    label->setToolTip(paint::plainTip(title + QStringLiteral("\nот ") + from));
    const QString url = str(gift, "imageUrl");
    if (url.isEmpty())
        return label;
    // Runs once right away and again when the picture is reported ready. The pixmap check keeps a
    // label that is already filled from scaling its picture again.
    const auto show = [label, url] {
        if (!label->pixmap().isNull())
            return;
        const QImage image = Images::get()->image(url);
        if (image.isNull())
            return;
        // Scaled to physical pixels for sharpness: at a ratio of 2 the picture fits into 132 by
        // 132 pixels, and setting the ratio on the pixmap makes it take up 66 again.
        const qreal dpr = std::max<qreal>(1, label->devicePixelRatioF());
        QPixmap picture = QPixmap::fromImage(image.scaled(QSize(kGiftPicture, kGiftPicture) * dpr, Qt::KeepAspectRatio,
            Qt::SmoothTransformation));
        picture.setDevicePixelRatio(dpr);
        label->setPixmap(picture);
    };
    // Only its own picture concerns the label: asking again on every other
    // picture would fetch a failed one anew each minute.
    QObject::connect(Images::get(), &Images::ready, label, [show, url](const QString &ready) {
        if (ready == url)
            show();
    });
    // The connection is already in place, so a picture that is not available yet is picked up by
    // the signal later.
    show();
    return label;
}

// Replaces the loading hint with the history and sets the balance above it. After a failure the
// error stands in the history card, and the balance keeps its "…" rather than showing a false 0.
void fillBalance(const Reply &r, QLabel *balance, QLabel *unit, QVBoxLayout *history)
{
    QWidget *card = history->parentWidget();
    settings::clearLayout(history);
    if (!r.ok()) {
        history->addWidget(settings::hint(r.error(), card));
        return;
    }
    const QJsonObject data = r.data().toObject();
    const qint64 coins = whole(data, "coins");
    balance->setText(QString::number(coins));
    unit->setText(coinsWord(coins));
    // Counts the lines really added, not the array's size: an array holding nothing but skipped
    // entries still gets the text for an empty history.
    int lines = 0;
    for (const QJsonValue &v : data.value(QLatin1String("history")).toArray()) {
        // Entries that are not objects carry nothing to show.
        if (!v.isObject())
            continue;
        history->addLayout(historyLine(card, v.toObject()));
        ++lines;
    }
    if (lines == 0)
        history->addWidget(settings::hint(
            QStringLiteral("Пока ни одного движения. Здесь будут начисления, покупки и траты."), card));
}

// Has three outcomes: the error, a note that there are no gifts, or a grid. The loading hint is
// cleared before any of them.
void fillGifts(const Reply &r, QVBoxLayout *gifts)
{
    QWidget *card = gifts->parentWidget();
    settings::clearLayout(gifts);
    // A failed request is told as such: "no gifts" would be a wrong answer.
    if (!r.ok()) {
        gifts->addWidget(settings::hint(r.error(), card));
        return;
    }
    const QJsonArray all = r.data().toArray();
    if (all.isEmpty()) {
        gifts->addWidget(settings::hint(QStringLiteral("Подарков пока нет"), card));
        return;
    }
    auto *grid = new QGridLayout;
    grid->setContentsMargins(12, 8, 12, 8);
    grid->setSpacing(6);
    // Takes the first entries in the order they came; with 25 gifts, the last five are left out
    // without a note.
    const int shown = int(std::min<qsizetype>(all.size(), kGiftsShown));
    // Index 5 lands in row 1, column 1. An entry that is not an object still takes up its cell,
    // with the default title.
    for (int i = 0; i < shown; ++i)
        grid->addWidget(giftLabel(card, all.at(i).toObject()), i / kGiftsPerRow, i % kGiftsPerRow);
    gifts->addLayout(grid);
}

} // namespace

// Builds the whole page first, with placeholders where data is missing, and then sends three
// independent requests. Their answers may come in any order, because each one writes to widgets of
// its own.
QWidget *SettingsWindow::coinsPage()
{
    QVBoxLayout *body = nullptr;
    QWidget *page = subPage(QStringLiteral("Монеты"), body);
    QWidget *column = body->parentWidget();

    auto *coin = centred(new QLabel(QStringLiteral("🪙"), column));
    coin->setStyleSheet(QStringLiteral("font-size: 64px; font-family: 'Noto Color Emoji', 'Segoe UI Emoji';"));
    body->addWidget(coin);
    auto *balance = centred(new QLabel(QStringLiteral("…"), column));
    balance->setObjectName(QStringLiteral("balance"));
    balance->setStyleSheet(QStringLiteral("font-size: 40px; font-weight: 700;"));
    body->addWidget(balance);
    // Stays empty until the balance is known, since the form of the word depends on the number.
    QLabel *unit = centred(settings::hint(QString(), column));
    unit->setObjectName(QStringLiteral("unit"));
    unit->setStyleSheet(QStringLiteral("font-size: 15px;"));
    body->addWidget(unit);
    body->addSpacing(10);

    auto *buy = new QPushButton(QStringLiteral("Купить монеты"), column);
    buy->setObjectName(QStringLiteral("primary"));
    buy->setCursor(Qt::PointingHandCursor);
    buy->setStyleSheet(QStringLiteral("font-size: 16px; padding: 12px;"));
    connect(buy, &QPushButton::clicked, this, [this] { chatWith(shopBot()); });
    body->addWidget(buy);
    body->addWidget(settings::hint(QStringLiteral("Монетами оплачиваются платные наборы наклеек. Начисляет их владелец "
                                                  "приложения — за помощь, за находки в работе, за участие в жизни "
                                                  "Тарвело."),
        column));

    // ---- coin packs, shown once the service offers some
    body->addSpacing(8);
    QLabel *packCaption = settings::caps(QStringLiteral("Наборы монет"), column);
    QVBoxLayout *packRows = nullptr;
    QFrame *packCard = settings::cardFrame(column, packRows);
    QLabel *payHint = settings::hint(QStringLiteral("Оплата банковской картой или через СБП. Бот «Магазин» напишет, как "
                                                    "только монеты будут зачислены."),
        column);
    // Kept as a list so that the caption, the card and the payment hint appear together. The
    // answer's handler holds its own copy, as this local is gone by then.
    const QList<QWidget *> packSection{packCaption, packCard, payHint};
    for (QWidget *w : packSection) {
        w->hide();
        body->addWidget(w);
    }

    // ---- what coins buy
    body->addSpacing(8);
    body->addWidget(settings::caps(QStringLiteral("На что потратить"), column));
    QVBoxLayout *spendRows = nullptr;
    QFrame *spendCard = settings::cardFrame(column, spendRows);
    for (const Spend &s : kSpends) {
        auto *row = new Row(QString(), QString::fromUtf8(s.title), QString::fromUtf8(s.subtitle), spendCard, false,
            false);
        row->badge = QString::fromUtf8(s.emoji);
        row->setPassive();
        spendRows->addWidget(row);
    }
    body->addWidget(spendCard);

    // ---- history and gifts, filled by their answers
    body->addSpacing(8);
    body->addWidget(settings::caps(QStringLiteral("История"), column));
    QVBoxLayout *history = nullptr;
    QFrame *historyCard = settings::cardFrame(column, history);
    // Every card has the object name "card"; this property tells the history card from the gift
    // card.
    historyCard->setProperty("part", QStringLiteral("history"));
    history->addWidget(settings::hint(QStringLiteral("Загрузка…"), historyCard));
    body->addWidget(historyCard);

    body->addSpacing(8);
    body->addWidget(settings::caps(QStringLiteral("Мои подарки"), column));
    QVBoxLayout *gifts = nullptr;
    QFrame *giftCard = settings::cardFrame(column, gifts);
    giftCard->setProperty("part", QStringLiteral("gifts"));
    gifts->addWidget(settings::hint(QStringLiteral("Загрузка…"), giftCard));
    body->addWidget(giftCard);
    body->addStretch(1);

    // The page's parts are gone once it is popped or the card closed: every
    // answer is guarded by the page.
    Api *api = Api::get();
    api->authorized(QStringLiteral("GET"), QStringLiteral("/coins"),
        guarded(page, [balance, unit, history](const Reply &r) { fillBalance(r, balance, unit, history); }));
    api->authorized(QStringLiteral("GET"), QStringLiteral("/payments/products"),
        guarded(page, [this, packRows, packSection](const Reply &r) {
            // A failed request or a shop that is not enabled leaves the section hidden without a
            // message; the rest of the page does not depend on it.
            if (!r.ok())
                return;
            const QJsonObject data = r.data().toObject();
            if (!data.value(QLatin1String("enabled")).toBool(false))
                return;
            QWidget *packCard = packRows->parentWidget();
            int n = 0;
            for (const QJsonValue &v : data.value(QLatin1String("products")).toArray()) {
                // An entry that is not an object turns into an empty one, has no kind, and is
                // skipped by the check below.
                const QJsonObject product = v.toObject();
                if (str(product, "kind") != QLatin1String("coins"))
                    continue;
                const qint64 quantity = whole(product, "quantity");
                auto *row = new Row(QString(), QStringLiteral("%1 %2").arg(quantity).arg(coinsWord(quantity)), QString(),
                    packCard, false, false);
                row->badge = QString::fromUtf8(kPackIcons[std::min(n, 2)]);
                const double price = product.value(QLatin1String("priceRub")).toDouble(0);
                // Whole roubles, with the fraction cut off: 199.9 shows as 199, and a price that
                // is not a number as 0. The bound comes before the cast to qint64, because casting
                // a double outside that type's range is undefined.
                const double rub = std::isfinite(price) ? std::trunc(std::clamp(price, -kPriceBound, kPriceBound)) : 0;
                row->value = QStringLiteral("%1 ₽").arg(qint64(rub));
                // The id is copied into the handler, since the product object lives no longer than
                // this loop step.
                row->onClick = [this, id = str(product, "id")] { buyPack(id); };
                packRows->addWidget(row);
                ++n;
            }
            // Without a single coin product the section stays hidden, so no empty card appears.
            if (n > 0) {
                for (QWidget *w : packSection)
                    w->show();
            }
        }));
    api->authorized(QStringLiteral("GET"), QStringLiteral("/gifts/user/") + Api::seg(Store::get()->me()),
        guarded(page, [gifts](const Reply &r) { fillGifts(r, gifts); }));
    return page;
}

// Asks the service for an offer and moves to the shop bot's chat only once that succeeded. After a
// failure the window stays open under the message, and the user can try again.
void SettingsWindow::buyPack(const QString &productId)
{
    // The purchase goes on in the shop bot's chat; the card, not the page,
    // decides whether there is anyone left to hand over to.
    Api::get()->authorized(QStringLiteral("POST"), QStringLiteral("/payments/offer"),
        QJsonObject{{QStringLiteral("product"), productId}}, guarded(this, [this](const Reply &r) {
            if (r.ok()) {
                chatWith(shopBot());
                return;
            }
            settings::showBox(this, QMessageBox::Warning, QStringLiteral("Магазин"), r.error());
        }));
}

QString SettingsWindow::shopBot() { return QStringLiteral("shopbot"); }

// The window object must outlive close(), because the signal is emitted from it right afterwards.
void SettingsWindow::chatWith(const QString &username)
{
    close();
    emit openUser(username);
}
