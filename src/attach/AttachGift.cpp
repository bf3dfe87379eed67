// The gift sheet: the catalogue in a hand-painted grid under the user's coin
// balance, each gift given after a question with one request, and a custom
// gift made from a picture the user picks, sent as a multipart form.

#include "attach/AttachWindows.h"

#include "core/Api.h"
#include "core/Store.h"
#include "look/Emoji.h"
#include "look/FilePicker.h"
#include "look/ModalCard.h"
#include "look/Question.h"
#include "look/Theme.h"
#include "media/Images.h"
#include "settings/SettingsWindow.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace attach {

namespace {

constexpr int kDefaultFee = 150; // the custom gift's price until the service tells its own
constexpr double kTop = 36;      // where the tiles' clip starts, under the header line
constexpr double kRowsTop = 40;  // the first row's top at scroll offset 0
constexpr double kSide = 16;     // left and right room around the columns
constexpr double kPillRoom = 24; // a cell is this much taller than wide, for the price
constexpr double kInset = 4;     // a tile sits this far inside its cell
constexpr double kNotch = 1.5;   // wheel angle units per scrolled pixel: a notch of 120 is 80 px

const QString kLoading = QStringLiteral("Загружаем…");
const QString kNoGifts = QStringLiteral("Подарков пока нет");
const QString kSent = QStringLiteral("Подарок отправлен");

// One gift of the catalogue.
struct Gift {
    QString id;
    QString imageUrl;
    QString title;
    int price = 0;
    int maxCount = 0; // 0 or less: no limit
    int userSentCount = 0;

    static Gift parse(const QJsonObject &o)
    {
        return Gift{o.value(QStringLiteral("id")).toString(), o.value(QStringLiteral("imageUrl")).toString(),
            o.value(QStringLiteral("title")).toString(), o.value(QStringLiteral("price")).toInt(),
            o.value(QStringLiteral("maxCount")).toInt(), o.value(QStringLiteral("userSentCount")).toInt()};
    }
    bool atLimit() const { return maxCount > 0 && userSentCount >= maxCount; }
};

// The tiles of the catalogue, three to a row under one header line, scrolled
// by the wheel. The sheet fills gifts, balance and the texts from the
// service's replies and calls changed().
class GiftGrid : public QWidget {
public:
    QList<Gift> gifts;
    int balance = -1;          // coins; -1 until the service reported them
    QString status = kLoading; // in the middle of an empty grid
    QString problem;           // why the balance or the list is missing, while the balance is

    GiftGrid(QWidget *parent, std::function<void(const Gift &)> onPick)
        : QWidget(parent)
        , pick(std::move(onPick))
    {
        setObjectName(QStringLiteral("giftGrid"));
        setMouseTracking(true);
        connect(Images::get(), &Images::ready, this, [this] { update(); });
        changed();
    }

    // The line over the tiles: the balance once known, else what went wrong,
    // else that it is still loading. The empty list's text is never here.
    QString header() const
    {
        if (balance >= 0)
            return QStringLiteral("У вас %1 🪙 — подарок появится в чате и в профиле "
                                  "получателя")
                .arg(balance);
        return problem.isEmpty() ? kLoading : problem;
    }

    // After the sheet changed what is shown. Screen readers get the texts
    // that are painted.
    void changed()
    {
        setAccessibleName(header());
        setAccessibleDescription(gifts.isEmpty() ? status : QString());
        update();
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The whole cell counts, its margin and any part under the header.
        for (qsizetype i = 0; i < gifts.size(); ++i) {
            if (!cell(int(i)).contains(event->position()))
                continue;
            if (!gifts.at(i).atLimit())
                pick(gifts.at(i));
            return;
        }
    }

    void mouseMoveEvent(QMouseEvent *event) override
    {
        mouse = event->position();
        update();
    }

    void leaveEvent(QEvent *) override
    {
        mouse = QPointF(-1, -1);
        update();
    }

    void wheelEvent(QWheelEvent *event) override
    {
        const double rows = std::ceil(double(gifts.size()) / 3.0);
        const double most = std::max(0.0, (pitch() + kPillRoom) * rows + kRowsTop - height());
        offset = std::clamp(offset - event->angleDelta().y() / kNotch, 0.0, most);
        update();
    }

    void paintEvent(QPaintEvent *) override
    {
        const Theme *t = Theme::get();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QFont small = t->font(13, QFont::Normal);
        p.setFont(small);
        p.setPen(t->muted);
        emoji::drawOutsideLine(p, QRectF(20, 4, width() - 40, 28), header(), Qt::AlignLeft | Qt::AlignVCenter);

        const QRectF below(0, kTop, width(), height() - kTop);
        p.setClipRect(below);
        if (gifts.isEmpty()) {
            emoji::drawOutsideLine(p, below, status, Qt::AlignCenter);
            return;
        }
        const QFont pillFont = t->font(13, QFont::DemiBold);
        for (qsizetype i = 0; i < gifts.size(); ++i) {
            const QRectF tile = cell(int(i)).adjusted(kInset, kInset, -kInset, -kInset);
            if (tile.bottom() < kTop || tile.top() > height())
                continue;
            const Gift &g = gifts.at(i);
            const bool limit = g.atLimit();
            p.setPen(Qt::NoPen);
            p.setBrush(!limit && tile.contains(mouse) ? t->hover : t->panelHover);
            p.drawRoundedRect(tile, 12, 12);

            const QImage image = Images::get()->image(g.imageUrl);
            if (!image.isNull()) {
                const double side = tile.width() - 24;
                const QSizeF fit = QSizeF(image.size()).scaled(side, side, Qt::KeepAspectRatio);
                const QRectF square(tile.x() + 12, tile.y() + 8, side, side);
                QRectF target(QPointF(), fit);
                target.moveCenter(square.center());
                p.setOpacity(limit ? 0.4 : 1.0);
                p.drawImage(target, image);
                p.setOpacity(1.0);
            }

            const QRectF pill(tile.x() + 8, tile.bottom() - 30, tile.width() - 16, 24);
            p.setPen(Qt::NoPen);
            p.setBrush(limit ? t->panel : t->accent);
            p.drawRoundedRect(pill, 12, 12);
            p.setFont(pillFont);
            p.setPen(limit ? t->muted : t->onAccent);
            emoji::drawLine(p, pill, limit ? QStringLiteral("Уже подарено") : QStringLiteral("🪙 %1").arg(g.price),
                Qt::AlignCenter);
        }
    }

private:
    double pitch() const { return (width() - 2 * kSide) / 3.0; }

    QRectF cell(int i) const
    {
        const double p = pitch();
        return QRectF(kSide + (i % 3) * p, kRowsTop + (i / 3) * (p + kPillRoom) - offset, p, p + kPillRoom);
    }

    std::function<void(const Gift &)> pick;
    double offset = 0;
    QPointF mouse{-1, -1};
};

// A message box over the sheet whose text is shown as written: it may hold
// the service's words.
void tell(QWidget *over, QMessageBox::Icon icon, const QString &title, const QString &text)
{
    QPointer<QMessageBox> box = new QMessageBox(icon, title, text, QMessageBox::Ok, over);
    box->setTextFormat(Qt::PlainText);
    box->exec();
    delete box.data();
}

// Tells the user that coins are missing, closes the sheet and opens the
// settings at the coins page over the window the sheet covered.
void noCoins(QWidget *sheet, const QString &text)
{
    QPointer<QWidget> alive = sheet;
    tell(sheet, QMessageBox::Information, QStringLiteral("Не хватает монет"),
        text.isEmpty() ? QStringLiteral("Монет не хватает — пополните их в «Монетах».") : text);
    if (!alive)
        return;
    QPointer<QWidget> window = sheet->parentWidget();
    sheet->close();
    if (window)
        SettingsWindow::open(window)->openPage(10);
}

// What the sheet's handlers share.
struct Sheet {
    QString chatId;
    QString recipientId;
    int fee = kDefaultFee;
    QPointer<ModalCard> card;
    QPointer<GiftGrid> grid;
    QPointer<QPushButton> custom;
};

void giveOne(const std::shared_ptr<Sheet> &s, const Gift &gift)
{
    const QString title = gift.title.isEmpty() ? QStringLiteral("подарок") : gift.title;
    if (!question::yesNo(
            s->card, QStringLiteral("Подарок"), QStringLiteral("Подарить «%1» за %2 монет?").arg(title).arg(gift.price))
        || !s->card)
        return;
    const QJsonObject body{{QStringLiteral("chatId"), s->chatId}, {QStringLiteral("recipientId"), s->recipientId},
        {QStringLiteral("giftId"), gift.id}};
    Api::get()->authorized(
        QStringLiteral("POST"), QStringLiteral("/gifts/send"), body, guarded(s->card, [s](const Reply &r) {
            if (r.ok()) {
                emit Store::get()->problem(kSent);
                s->card->close();
            } else if (r.body.contains("no_coins")) {
                noCoins(s->card, r.error());
            } else {
                tell(s->card, QMessageBox::Warning, QStringLiteral("Подарок"), r.error());
            }
        }));
}

void customDone(const std::shared_ptr<Sheet> &s, const Reply &reply)
{
    if (!s->card)
        return;
    if (reply.ok()) {
        emit Store::get()->problem(kSent);
        s->card->close();
        return;
    }
    const QByteArray &body = reply.body;
    const QString message = QJsonDocument::fromJson(body).object().value(QStringLiteral("message")).toString();
    if (body.contains("no_coins") || message.contains(QStringLiteral("Купите монеты")))
        noCoins(s->card, message);
    else
        tell(s->card, QMessageBox::Warning, QStringLiteral("Свой подарок"),
            message.isEmpty() ? QStringLiteral("Не удалось отправить подарок") : message);
}

void giveCustom(const std::shared_ptr<Sheet> &s)
{
    const QString file = dialogs::openFile(s->card, QStringLiteral("gift"), QStringLiteral("Картинка для подарка"),
        QStringLiteral("Картинки (*.png *.jpg *.jpeg *.webp *.gif)"));
    if (file.isEmpty() || !s->card)
        return;
    if (!question::yesNo(
            s->card, QStringLiteral("Свой подарок"), QStringLiteral("Подарить свою картинку за %1 монет?").arg(s->fee))
        || !s->card)
        return;
    // The chat, the recipient and the picture, in that order, sent as they
    // are: the user agent and the token, no device id, and no refresh on an
    // expired token. The picture's type is read from its content.
    const QList<FormPart> parts{FormPart::text(QStringLiteral("chatId"), s->chatId),
        FormPart::text(QStringLiteral("recipientId"), s->recipientId),
        FormPart{QStringLiteral("image"), {}, file, {},
            QMimeDatabase().mimeTypeForFile(file, QMimeDatabase::MatchContent).name().toUtf8()}};
    Api::get()->postForm(QStringLiteral("/gifts/send-custom"), parts, nullptr,
        [s](const Reply &reply) { customDone(s, reply); });
}

void loadSheet(const std::shared_ptr<Sheet> &s)
{
    Api *api = Api::get();
    api->authorized(QStringLiteral("GET"), QStringLiteral("/creator/terms"), guarded(s->card, [s](const Reply &r) {
        const int fee = r.ok() ? r.data().toObject().value(QStringLiteral("giftFee")).toInt() : 0;
        if (fee >= 1)
            s->fee = fee;
        if (s->custom)
            s->custom->setText(
                QStringLiteral("Свой подарок — картинкой за %1 🪙").arg(s->fee));
    }));
    api->authorized(QStringLiteral("GET"), QStringLiteral("/coins"), guarded(s->grid, [s](const Reply &r) {
        if (r.ok())
            s->grid->balance = std::max(0, r.data().toObject().value(QStringLiteral("coins")).toInt());
        else if (s->grid->problem.isEmpty())
            s->grid->problem = r.error();
        s->grid->changed();
    }));
    api->authorized(QStringLiteral("GET"), QStringLiteral("/gifts"), guarded(s->grid, [s](const Reply &r) {
        GiftGrid *grid = s->grid;
        if (!r.ok()) {
            grid->status = r.error();
            if (grid->problem.isEmpty())
                grid->problem = r.error();
        } else {
            grid->gifts.clear();
            for (const QJsonValue &v : r.data().toArray())
                grid->gifts.append(Gift::parse(v.toObject()));
            grid->status = kNoGifts;
        }
        grid->changed();
    }));
}

} // namespace

void giveGift(QWidget *parent, const QString &chatId, const QString &recipientId)
{
    auto s = std::make_shared<Sheet>();
    s->chatId = chatId;
    s->recipientId = recipientId;
    ModalCard *card = detail::openCard(parent, QStringLiteral("Подарок"), 460, 640);
    s->card = card;

    // The sheet is handed over weakly: the grid and the button live in it.
    std::weak_ptr<Sheet> weak = s;
    s->grid = new GiftGrid(card->card, [weak](const Gift &g) {
        if (const auto sheet = weak.lock())
            giveOne(sheet, g);
    });
    card->body->addWidget(s->grid, 1);

    auto *row = new QHBoxLayout;
    row->setContentsMargins(20, 8, 20, 4);
    s->custom = new QPushButton(QStringLiteral("Свой подарок — картинкой"), card->card);
    s->custom->setCursor(Qt::PointingHandCursor);
    row->addWidget(s->custom, 1);
    card->body->addLayout(row);
    QObject::connect(s->custom, &QPushButton::clicked, card, [s] { giveCustom(s); });

    loadSheet(s);
    card->show();
    card->raise();
}

} // namespace attach
