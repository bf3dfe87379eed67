// The page's information card (a person's contacts, status, hours, birthday
// and city; a group's description, links and auto-delete) and a person's
// gifts.
#include "manage/InfoPanel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>

#include "core/Api.h"
#include "core/Store.h"
#include "look/Paint.h"
#include "manage/InfoPanelWidgets.h"

namespace {

// Caps the pictures, not the count in the heading: with 20 gifts the heading says 20 and four rows
// of four are drawn.
constexpr int kGiftsShown = 16;
constexpr int kGiftsPerRow = 4;

// The handler holds its own copy of the text, so a click copies what the row showed when it was
// built, even if the panel's fields have been replaced since.
std::function<void()> copier(const QString &text)
{
    return [text] { QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard); };
}

} // namespace

// Each row appears only when its value is there, so the card grows as the replies of loadExtras()
// arrive and rebuild the page. A direct chat that is not a peer page matches neither branch and
// ends up without a card.
void InfoPanel::addCard(QWidget *page, QVBoxLayout *column, const Chat &c, const Person &person, bool peerPage)
{
    auto *card = new QFrame(page);
    card->setObjectName(QStringLiteral("card"));
    auto *rows = new QVBoxLayout(card);
    rows->setContentsMargins(4, 4, 4, 4);
    rows->setSpacing(0);
    // Captures by reference, which holds only because it is called within this method and never
    // stored. Feedback is passed as true just for the rows whose click copies something.
    auto add = [&](const char *icon, const QString &value, const QString &caption, std::function<void()> click = {},
                   bool feedback = false) {
        rows->addWidget(infoRow(QString::fromLatin1(icon), value, caption, card, std::move(click), feedback));
    };

    if (peerPage) {
        const QString phone = str(userJson, "phoneNumber");
        if (!phone.isEmpty())
            add("person", phone, QStringLiteral("Телефон"), copier(phone), true);
        // The fetched profile wins; until it arrives, or when it carries no username, the name
        // known from the chat's member record is shown.
        QString username = str(userJson, "username");
        if (username.isEmpty())
            username = person.username;
        if (!username.isEmpty()) {
            const QString at = QLatin1Char('@') + username;
            add("link", at, QStringLiteral("Имя пользователя"), copier(at), true);
        }
        const QString bio = str(userJson, "bio");
        if (!bio.isEmpty())
            add("info", bio, person.isBot ? QStringLiteral("Описание") : QStringLiteral("О себе"));
        const QString status = away::statusLine(away);
        if (!status.isEmpty())
            add("info", status, QStringLiteral("Статус"));
        if (away.hasBusiness) {
            // The row's handler can outlive neither a rebuild nor the panel by assumption, so it
            // reaches the panel through a QPointer and checks it first.
            QPointer<InfoPanel> self(this);
            add("clock", away::openLine(away),
                hoursExpanded ? QStringLiteral("Часы работы — нажмите, чтобы свернуть")
                              : QStringLiteral("Часы работы — нажмите, чтобы посмотреть неделю"),
                [self] {
                    if (!self)
                        return;
                    // The flag is part of inputs(), so flipping it is enough for the scheduled
                    // check to see a difference and rebuild. That check waits for a zero timer, so
                    // this handler has returned before the page is replaced.
                    self->hoursExpanded = !self->hoursExpanded;
                    self->scheduleRebuild();
                });
            if (hoursExpanded) {
                for (const auto &day : away::week())
                    add("", away::dayLine(away.hours, day.first), day.second);
                // Starts as the raw zone identifier, which stays on show when the list of known
                // zones has no entry for it.
                QString zone = away.timeZone;
                for (const auto &z : away::zones()) {
                    if (z.first == away.timeZone) {
                        zone = z.second;
                        break;
                    }
                }
                add("", zone, QStringLiteral("Время"));
            }
        }
        // A valid today stands in for the system date, which lets the birthday line be worked out
        // for a fixed day.
        const QString birth = birthLine(str(userJson, "birthDate"),
            today.isValid() ? today : QDate::currentDate());
        if (!birth.isEmpty())
            add("clock", birth, QStringLiteral("День рождения"));
        QString city = str(userJson, "city");
        if (!city.isEmpty()) {
            const QString region = str(userJson, "cityRegion");
            if (!region.isEmpty())
                city += QStringLiteral(", ") + region;
            add("group", city, QStringLiteral("Город"));
        }
    } else if (!c.isDirect()) {
        if (!c.description.isEmpty())
            add("info", c.description, QStringLiteral("Описание"));
        if (!c.publicLink.isEmpty()) {
            // The stored value is only the last part of the address: a publicLink of "news" gives
            // the base followed by /c/news, and that full text is both shown and copied.
            const QString link = Api::base() + QStringLiteral("/c/") + c.publicLink;
            add("link", link, QStringLiteral("Ссылка — нажмите, чтобы скопировать"), copier(link), true);
        }
        if (!inviteLink.isEmpty())
            add("person", inviteLink, QStringLiteral("Приглашение — нажмите, чтобы скопировать"), copier(inviteLink),
                true);
        if (c.autoDeleteSeconds > 0)
            add("clock", autoDeleteLine(c.autoDeleteSeconds), QStringLiteral("Автоудаление сообщений"));
    }

    // The card has not been put in the column yet, so deleting it here takes it off the page and
    // leaves no empty frame or extra spacing.
    if (rows->count() == 0) {
        delete card;
        return;
    }
    column->addWidget(card);
}

void InfoPanel::addGifts(QWidget *page, QVBoxLayout *column)
{
    if (gifts.isEmpty())
        return;
    column->addWidget(label(QStringLiteral("Подарки · %1").arg(gifts.size()), "heading", page));
    auto *grid = new QWidget(page);
    grid->setObjectName(QStringLiteral("gifts"));
    auto *lines = new QVBoxLayout(grid);
    lines->setContentsMargins(0, 0, 0, 0);
    QHBoxLayout *line = nullptr;
    const int shown = std::min(int(gifts.size()), kGiftsShown);
    // A new line opens at each multiple of four. With six gifts, lines open at 0 and 4: the first
    // gets its stretch when the second opens, the second gets it after the loop.
    for (int i = 0; i < shown; ++i) {
        if (i % kGiftsPerRow == 0) {
            // Every row ends in a stretch, not only the last: full rows
            // would otherwise spread their gifts and stand out of line
            // with a short last row.
            if (line)
                line->addStretch(1);
            line = new QHBoxLayout;
            // 4 px apart: four 68 px gifts then fit the sheet at its
            // narrowest (320 less the column's 32 px of margins).
            line->setSpacing(4);
            lines->addLayout(line);
        }
        const QJsonObject entry = gifts.at(i).toObject();
        const QJsonObject gift = entry.value(u"gift").toObject();
        QString name = str(gift, "title");
        if (name.isEmpty())
            name = QStringLiteral("Подарок");
        QString from = str(entry, "senderDisplayName");
        if (from.isEmpty())
            from = str(entry, "senderUsername");
        auto *picture = new QLabel(grid);
        picture->setFixedSize(68, 68);
        picture->setAlignment(Qt::AlignCenter);
        picture->setToolTip(paint::plainTip(QStringLiteral("%1\nот %2").arg(name, from)));
        const QString url = str(gift, "imageUrl");
        // Captures the url by value and the label as a plain pointer. That pointer stays good
        // because the connection below uses the label as its context and ends when the label is
        // destroyed.
        auto paintIn = [picture, url] {
            // A null image leaves the label blank, to be tried again at the next ready signal.
            // Scaling keeps the proportions within 60 by 60: a 200 by 100 picture becomes 60 by
            // 30, centred in the 68 px label.
            const QImage image = Images::get()->image(url);
            if (!image.isNull())
                picture->setPixmap(QPixmap::fromImage(image.scaled(60, 60, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        };
        // The direct call covers an image that is at hand already; the connection covers one that
        // comes later.
        paintIn();
        connect(Images::get(), &Images::ready, picture, paintIn);
        line->addWidget(picture);
    }
    if (line)
        line->addStretch(1);
    column->addWidget(grid);
}
