// The VIP page: the head with the own avatar and badges, the tier's state
// with the way to the shop bot, the three VIP settings (status badge, ring
// colours, away status and opening hours), and what VIP gives, with the
// numbers the service's limits name. The badge and ring sheets hand back a
// text that is saved to the own profile here.

#include "settings/SettingsWindow.h"

#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "core/Api.h"
#include "core/Store.h"
#include "look/Theme.h"
#include "settings/BadgeSheet.h"
#include "settings/RingSheet.h"
#include "settings/SettingsKit.h"
#include "settings/VipHead.h"

using settings::Row;

namespace {

// Takes the place of the row's own description on each of the three setting rows while there is no
// subscription.
const QString kLocked = QStringLiteral("Настраивается с VIP");
// Far beyond any real limit, and small enough that every count, sum and
// plural form of it stays exact in 64 bits.
constexpr double kLimitBound = 1e15;

// Icon and title point at string literals, so copying a Perk is cheap and nothing has to be freed.
// The title is UTF-8 and must go through fromUtf8, while the icon name is read as Latin-1. Only
// the subtitle is a QString, because some of them are composed from the limits.
struct Perk {
    const char *icon;
    const char *title;
    QString subtitle;
};

// The service's limits; a member it leaves out keeps the number the page
// shows before (and without) its answer.
struct Limits {
    // Files are counted in megabytes, circles in seconds and stories in hours; perks() relies on
    // these units when it words the subtitles.
    qint64 fileVip = 500;
    qint64 fileRegular = 100;
    qint64 circleVip = 120;
    qint64 circleRegular = 60;
    qint64 storyVip = 48;
    qint64 story = 24;

    static Limits parse(const QJsonObject &o);
};

// A member that is there but not a number counts as 0; a number is cut
// toward zero and kept in a sane range.
qint64 limit(const QJsonObject &o, const char *key, qint64 fallback)
{
    // The key is looked up as one flat member name, dots included; "file.vip" is not a path into a
    // nested object.
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined())
        return fallback;
    const double d = v.toDouble(0);
    // NaN would pass through the clamp unchanged, and casting it to an integer is undefined, so it
    // has to be caught first.
    if (!std::isfinite(d))
        return 0;
    // Clamping comes before the cast so that the value fits qint64: 99.9 gives 99, -0.5 gives 0
    // and 1e20 gives 1e15.
    return qint64(std::trunc(std::clamp(d, -kLimitBound, kLimitBound)));
}

Limits Limits::parse(const QJsonObject &o)
{
    // Starts from the defaults and hands each one back as its own fallback. An answer of
    // {"file.vip": 800} therefore gives 800 for fileVip and leaves fileRegular at 100.
    Limits l;
    l.fileVip = limit(o, "file.vip", l.fileVip);
    l.fileRegular = limit(o, "file.regular", l.fileRegular);
    l.circleVip = limit(o, "circle.seconds.vip", l.circleVip);
    l.circleRegular = limit(o, "circle.seconds.regular", l.circleRegular);
    l.storyVip = limit(o, "story.lifetime.vip.hours", l.storyVip);
    l.story = limit(o, "story.lifetime.hours", l.story);
    return l;
}

// The limits change only the wording of some subtitles, not the number or the order of the
// entries. vipPage pairs a second list with the rows of the first by index, so an entry that
// appeared only for certain limits would put texts on the wrong rows.
QList<Perk> perks(const Limits &l)
{
    using settings::hoursText;
    using settings::seconds;
    return {
        {"add-react", "Значок рядом с именем", QStringLiteral("Смайлик или картинка из набора — видна всем собеседникам")},
        {"ring", "Цветная обводка снимка", QStringLiteral("Готовый набор или свои цвета, от двух до шести")},
        {"clip", "Файлы крупнее", QStringLiteral("До %1 МБ вместо %2").arg(l.fileVip).arg(l.fileRegular)},
        {"video", "Кружки длиннее",
            QStringLiteral("До %1 вместо %2").arg(seconds(l.circleVip), seconds(l.circleRegular))},
        {"stories", "Истории живут дольше",
            QStringLiteral("%1 вместо %2").arg(hoursText(l.storyVip), hoursText(l.story))},
        {"transcribe", "Расшифровка голосовых",
            QStringLiteral("Голосовое превращается в текст — когда слушать неудобно")},
        {"volume", "Озвучка сообщений", QStringLiteral("Сообщение читается голосом — когда смотреть неудобно")},
        {"translate", "Перевод сообщений", QStringLiteral("Чужой язык переводится прямо в переписке")},
        {"alarm", "Отложенная отправка",
            QStringLiteral("Сообщение уходит в назначенное время, даже если компьютер выключен")},
        {"smile", "Наборы для VIP", QStringLiteral("Наклейки и смайлики, открытые только обладателям подписки")},
        {"hidden", "Видеть скрытое время в сети", QStringLiteral("Точное время в сети — даже у тех, кто его скрыл")},
    };
}

// The colour is taken by value, so the theme's own colour stays as it was. Alpha runs from 0 to
// 255: the 14 used for setting rows is about 5 percent, the 26 used for perks about 10.
QColor withAlpha(QColor c, int alpha)
{
    c.setAlpha(alpha);
    return c;
}

Row *settingRow(const char *icon, const char *title, const QString &subtitle, bool chevron, QWidget *card)
{
    auto *row = new Row(QLatin1String(icon), QString::fromUtf8(title), subtitle, card, false, chevron);
    row->setFixedHeight(72);
    row->tile = withAlpha(Theme::get()->text, 14);
    return row;
}

// Callers set no onClick on a row they lock, so a locked row has no action behind it.
void lock(Row *row)
{
    row->trailIcon = QStringLiteral("lock");
    row->trailColor = Theme::get()->muted;
    row->setPassive();
}

} // namespace

// Sends an object with this single member, so the other profile fields are not part of the
// request. An empty value is sent as it is, which is how the badge row removes the badge. A null
// status is allowed and only means that the outcome is not shown.
void SettingsWindow::saveProfileField(QLabel *status, const QString &key, const QString &value)
{
    const QPointer<QLabel> line(status);
    if (line)
        line->setText(QStringLiteral("Сохраняем…"));
    // The status line belongs to the page, which may be gone by the answer;
    // the profiles are reloaded as long as the card is there.
    Api::get()->authorized(QStringLiteral("PUT"), QStringLiteral("/users/me"), QJsonObject{{key, value}},
        guarded(this, [this, line](const Reply &r) {
            if (line)
                line->setText(r.ok() ? QStringLiteral("Сохранено") : r.error());
            // Two copies of the profile are refreshed, after a failed save as well: the store's,
            // from which the VIP page reads badge and colours, and the card's, from which it reads
            // the subscription.
            Store::get()->loadMe();
            loadMe();
        }));
}

// Read from the card's profile and not from the store's, so its source changes only when loadMe
// has taken in a new answer.
QString SettingsWindow::vipState() const { return settings::vipUntil(profile); }

QWidget *SettingsWindow::vipPage()
{
    QVBoxLayout *body = nullptr;
    QWidget *page = subPage(QStringLiteral("VIP"), body);
    // followVipPage recognises a VIP page by this property and skips pages without it. An empty
    // state is stored too and still counts as set, so a page built before the profile arrived is
    // found and replaced once an end date is known.
    page->setProperty(kVipState, vipState());
    // The body layout sits on the scrolled inner widget, so this is the parent for the widgets
    // that go into the column.
    QWidget *column = body->parentWidget();
    // The reference is used only while the page is being built; the callbacks below do not capture
    // it.
    const Person &me = Store::get()->profile;

    // The same value vipState() returns, so the shape built here agrees with the state stored on
    // the page.
    const QString until = settings::vipUntil(profile);
    const bool vip = !until.isEmpty();

    auto *head = new settings::VipHead(vip, column);
    head->setFixedHeight(140);
    body->addWidget(head);

    auto *state = new QLabel(vip ? QStringLiteral("VIP до ") + until : QStringLiteral("Подписка не подключена"), column);
    state->setObjectName(QStringLiteral("muted"));
    state->setAlignment(Qt::AlignHCenter);
    state->setStyleSheet(QStringLiteral("font-size: 13px;"));
    body->addWidget(state);
    body->addSpacing(4);

    auto *buy = new QPushButton(vip ? QStringLiteral("Продлить") : QStringLiteral("Купить VIP"), column);
    buy->setFixedSize(132, 34);
    buy->setCursor(Qt::PointingHandCursor);
    // The accent is written into the style sheet as text, so the sheet must be set again on each
    // theme change. Using the button as the connection's context ends the connection along with
    // it.
    const auto tint = [buy] {
        buy->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 17px; padding: 0; "
                                          "font-size: 14px; font-weight: 600; }")
                               .arg(Theme::get()->accent.name(QColor::HexRgb)));
    };
    tint();
    connect(Theme::get(), &Theme::changed, buy, tint);
    connect(buy, &QPushButton::clicked, this, [this] { chatWith(shopBot()); });
    body->addWidget(buy, 0, Qt::AlignHCenter);
    body->addSpacing(14);

    // Created before the cards because their callbacks need it, though it is laid out below them.
    // followVipPage finds the label by its object name to carry the last message over to a rebuilt
    // page. Plain text keeps an error message from being read as markup.
    auto *status = new QLabel(column);
    status->setObjectName(QStringLiteral("status"));
    status->setTextFormat(Qt::PlainText);
    status->setWordWrap(true);
    status->setAlignment(Qt::AlignHCenter);

    // ---- the three settings
    QVBoxLayout *rows = nullptr;
    QFrame *settingsCard = settings::cardFrame(column, rows);
    const QPointer<SettingsWindow> self(this);
    const QPointer<QLabel> line(status);
    // Turns a profile key into the callback a sheet calls with its chosen text. The sheets are
    // opened on the window, not on this page, so card and label are held weakly and looked at only
    // when the call comes. The key is kept as a bare pointer, so it must be a string literal.
    const auto saving = [self, line](const char *key) {
        return [self, line, key = QLatin1String(key)](const QString &value) {
            if (self)
                self->saveProfileField(line, key, value);
        };
    };
    const auto openBadges = [this, saving] {
        auto *sheet = new settings::BadgeSheet(window(), saving("statusEmoji"));
        sheet->show();
        sheet->raise();
        sheet->setFocus();
    };
    const auto openRings = [this, saving] {
        auto *sheet = new settings::RingSheet(window(), saving("vipRingColors"));
        sheet->show();
        sheet->raise();
        sheet->setFocus();
    };

    Row *badge = nullptr;
    if (!vip) {
        badge = settingRow("add-react", "Значок рядом с именем", kLocked, false, settingsCard);
        // The callbacks are left unset here.
        lock(badge);
    } else if (!me.statusEmoji.isEmpty()) {
        badge = settingRow("add-react", "Значок рядом с именем", QStringLiteral("Виден всем собеседникам"), false,
            settingsCard);
        badge->emoji = me.statusEmoji;
        badge->endText = QStringLiteral("Убрать");
        // Saving an empty text is what removes the badge; a click on the rest of the row is
        // handled by onClick, which opens the sheet.
        badge->onEnd = [self, line] {
            if (self)
                self->saveProfileField(line, QStringLiteral("statusEmoji"), QString());
        };
        badge->onClick = openBadges;
    } else {
        badge = settingRow("add-react", "Значок рядом с именем", QStringLiteral("Не выбран"), true, settingsCard);
        badge->onClick = openBadges;
    }
    rows->addWidget(badge);

    Row *ring = settingRow("ring", "Цвета обводки",
        vip ? QStringLiteral("Набор или свои цвета, от двух до шести") : kLocked, vip, settingsCard);
    if (vip) {
        // With no colours saved, the row is given the name "default" instead of an empty text.
        ring->ring = me.vipRingColors.isEmpty() ? QStringLiteral("default") : me.vipRingColors;
        ring->emoji = me.statusEmoji;
        ring->onClick = openRings;
    } else {
        lock(ring);
    }
    rows->addWidget(ring);

    Row *hours = settingRow("clock", "Статус и часы работы",
        vip ? QStringLiteral("Автоответ, время работы в профиле") : kLocked, vip, settingsCard);
    if (vip)
        hours->onClick = [this] { push(awayPage()); };
    else
        lock(hours);
    rows->addWidget(hours);

    body->addWidget(settingsCard);
    body->addWidget(settings::hint(QStringLiteral("Пока VIP действует, значок и обводка видны всем. Когда срок "
                                                  "выйдет, они скроются, но не пропадут — вернутся после продления."),
        column));
    body->addWidget(status);
    body->addSpacing(10);
    body->addWidget(settings::caps(QStringLiteral("Что даёт VIP"), column));

    // ---- what VIP gives
    QVBoxLayout *perkRows = nullptr;
    QFrame *perkCard = settings::cardFrame(column, perkRows);
    QList<Row *> perkList;
    // Built from the default limits, so the page shows complete texts at once and does not wait
    // for the service.
    for (const Perk &perk : perks(Limits())) {
        auto *row = new Row(QLatin1String(perk.icon), QString::fromUtf8(perk.title), perk.subtitle, perkCard, false,
            false);
        row->setFixedHeight(64);
        row->tile = withAlpha(Theme::get()->accent, 26);
        row->setPassive();
        perkRows->addWidget(row);
        perkList.append(row);
    }
    body->addWidget(perkCard);
    body->addStretch(1);

    // Guarded by the page: its rows are gone once it is popped, while the
    // card lives on.
    Api::get()->authorized(QStringLiteral("GET"), QStringLiteral("/limits"), guarded(page, [perkList](const Reply &r) {
        // On failure the rows keep the default numbers they were built with.
        if (!r.ok())
            return;
        const QList<Perk> fresh = perks(Limits::parse(r.data().toObject()));
        // Rows are matched to fresh entries by position, and the smaller size bounds the loop.
        // Only subtitles are copied, since icons and titles do not depend on the limits. With
        // fileVip at 800 the third row changes to "До 800 МБ вместо 100".
        for (qsizetype i = 0; i < std::min(fresh.size(), perkList.size()); ++i) {
            perkList.at(i)->subtitle = fresh.at(i).subtitle;
            // The subtitle is a plain field, so assigning it does not repaint the row by itself.
            perkList.at(i)->update();
        }
    }));
    return page;
}
