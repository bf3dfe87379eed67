// The away page: the user's away status (kind, title, end, auto-reply) and
// the weekly opening hours with their time zone and out-of-hours reply, read
// from and saved to "/users/me/away". Both are VIP features; without VIP the
// page only offers the way to the shop bot.
//
// What the page cannot edit is kept as it came: a status kind or time zone
// this client does not know shows as an extra item of its own and is sent
// back unchanged, so a save never turns it into "Нет" or another zone.

#include "settings/SettingsWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

#include "core/Api.h"
#include "core/Store.h"
#include "look/Theme.h"
#include "media/Away.h"
#include "model/Models.h"
#include "settings/SettingsKit.h"

namespace {

// The same path serves the GET that fills the page and the PUT that saves it.
const QString kPath = QStringLiteral("/users/me/away");
const QString kCustom = QStringLiteral("custom");
const QString kMoscow = QStringLiteral("Europe/Moscow");
const QString kTimeFormat = QStringLiteral("HH:mm");
constexpr int kTitleMax = 30;
constexpr int kReplyHeight = 72;
// Opening hours are minutes since midnight. QTime has no 24:00, so an end at 1440 is shown as
// 23:59 (1439) by timeOf, and awayBody turns an end of 23:59 back into 1440.
constexpr int kLastMinute = 1439;
constexpr int kEndOfDay = 1440;

// One weekday of the hours editor.
struct DayRow {
    QCheckBox *check = nullptr;
    QTimeEdit *from = nullptr;
    QTimeEdit *to = nullptr;
    int day = 0;
};

// The editors of one page, shared by the switch and the save action.
struct Form {
    // The widgets belong to their Qt parents; Form only points at them. The lambdas that hold it
    // through a shared_ptr therefore keep the struct alive, not the editors.
    QComboBox *kind = nullptr;
    QLineEdit *title = nullptr;
    QComboBox *end = nullptr;
    QPlainTextEdit *reply = nullptr;
    QList<DayRow> days;
    // The one live value that is not read from a widget: the switch callback writes it and
    // awayBody sends it.
    bool hoursOn = false;
    QComboBox *zone = nullptr;
    QPlainTextEdit *awayText = nullptr;
    QDateTime keptUntil; // the end read at load, for "keep"
    QString keptTitle;   // the title read at load, for a kind kept as it came
};

// Sends an empty text as JSON null, so a cleared field goes out as "no value" and not as "".
QJsonValue orNull(const QString &text) { return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text); }

// At most n UTF-16 units, never ending inside a surrogate pair.
QString cut(const QString &text, int n)
{
    // With n = 30 and a high surrogate at position 29, only 29 units are kept, because unit 30
    // would be half a character.
    if (text.size() <= n)
        return text;
    return text.left(text.at(n - 1).isHighSurrogate() ? n - 1 : n);
}

QTime timeOf(int minutes)
{
    // Clamping keeps QTime valid for out-of-range input: 1440 becomes 1439 and shows 23:59, a
    // negative number shows 00:00, and 545 gives 09:05.
    const int m = std::clamp(minutes, 0, kLastMinute);
    return QTime(m / 60, m % 60);
}

// Reverse of timeOf within a day: 09:05 gives 545. Seconds are dropped.
int minutesOf(const QTime &t) { return t.hour() * 60 + t.minute(); }

// Today at 23:59:00 local time; on a day whose 23:59 does not exist (a clock
// change over it), the last whole minute the day has.
QDateTime endOfToday()
{
    const QDate today = QDate::currentDate();
    QDateTime t(today, QTime(23, 59), Qt::LocalTime);
    if (t.isValid())
        return t;
    // endOfDay carries seconds and milliseconds, which are taken off here: 22:59:59.999 becomes
    // 22:59:00.000.
    t = today.endOfDay(Qt::LocalTime);
    return t.addSecs(-t.time().second()).addMSecs(-t.time().msec());
}

// Tells a reply filled in by the page from one the user typed. The match is exact, so a default
// text with one changed letter already counts as the user's own.
bool isDefaultReply(const QString &text)
{
    const QList<away::Kind> &kinds = away::kinds();
    return std::any_of(kinds.begin(), kinds.end(), [&](const away::Kind &k) { return k.defaultText == text; });
}

// Gives an empty string for a key not in away::kinds(), so moving to a kind kept as it came clears
// a default reply instead of leaving another kind's text.
QString defaultReply(const QString &key)
{
    for (const away::Kind &k : away::kinds()) {
        if (k.key == key)
            return k.defaultText;
    }
    return QString();
}

bool knownKind(const QString &key)
{
    const QList<away::Kind> &kinds = away::kinds();
    return std::any_of(kinds.begin(), kinds.end(), [&](const away::Kind &k) { return k.key == key; });
}

QPlainTextEdit *replyField(const QString &text, const QString &placeholder, QWidget *parent)
{
    auto *field = new QPlainTextEdit(text, parent);
    field->setFixedHeight(kReplyHeight);
    field->setPlaceholderText(placeholder);
    return field;
}

QTimeEdit *timeField(const QTime &time, QWidget *parent)
{
    auto *field = new QTimeEdit(time, parent);
    field->setDisplayFormat(kTimeFormat);
    // Typed, wheeled or stepped with the arrow keys; the tiny spin arrows
    // would only crowd the row.
    field->setButtonSymbols(QAbstractSpinBox::NoButtons);
    field->setAlignment(Qt::AlignCenter);
    return field;
}

// The time editors are not covered by the card's sheet (it names the date
// editor only) and the check boxes draw from the palette, so the hours card
// gives both the card's look and follows the theme itself.
void restyleHours(QFrame *hoursCard)
{
    // Runs once after the day rows exist and again on each theme change. findChildren sees only
    // the check boxes already created, so calling it before the rows are built would leave them
    // with the old palette.
    const Theme *t = Theme::get();
    hoursCard->setStyleSheet(
        QStringLiteral("QTimeEdit { background: %1; color: %2; border: none; border-radius: 8px; padding: 4px 10px; "
                       "font-size: 14px; } QTimeEdit:disabled { color: %3; }")
            .arg(t->input.name(QColor::HexRgb), t->text.name(QColor::HexRgb), t->muted.name(QColor::HexRgb)));
    for (QCheckBox *box : hoursCard->findChildren<QCheckBox *>()) {
        QPalette palette = box->palette();
        palette.setColor(QPalette::Base, t->input);
        palette.setColor(QPalette::Button, t->input);
        palette.setColor(QPalette::Text, t->text);
        palette.setColor(QPalette::WindowText, t->text);
        box->setPalette(palette);
    }
}

// Builds the whole PUT body from the editors as they stand at the moment of the click. Every key
// is present each time, with null for what is empty, so nothing depends on which fields the user
// touched.
QJsonObject awayBody(const Form &f)
{
    const QString kind = f.kind->currentData().toString();
    const QString endChoice = f.end->currentData().toString();
    // The relative ends count from the save, not from when the item was picked: "1h" chosen at
    // 12:00 and saved at 12:10 ends at 13:10.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Stays invalid for "none", which the body below turns into null.
    QDateTime until;
    if (endChoice == QLatin1String("keep"))
        until = f.keptUntil;
    else if (endChoice == QLatin1String("1h"))
        until = now.addSecs(3600);
    else if (endChoice == QLatin1String("4h"))
        until = now.addSecs(14400);
    else if (endChoice == QLatin1String("today"))
        until = endOfToday();
    else if (endChoice == QLatin1String("week"))
        until = now.addDays(7);

    // Checked days are sent even while hoursOn is false, so switching the hours off does not lose
    // the schedule.
    QJsonArray hours;
    for (const DayRow &d : f.days) {
        if (!d.check->isChecked())
            continue;
        // Only the end is mapped to 1440. A day from 09:00 to 23:59 goes out as 540 to 1440, while
        // a start of 23:59 stays 1439.
        const int to = minutesOf(d.to->time());
        hours.append(QJsonObject{{QStringLiteral("day"), d.day}, {QStringLiteral("from"), minutesOf(d.from->time())},
            {QStringLiteral("to"), to == kLastMinute ? kEndOfDay : to}});
    }

    // Three cases: a custom kind takes the title from the field, a kind this client does not know
    // sends back the loaded title uncut, and a known kind or no kind sends null.
    QJsonValue title(QJsonValue::Null);
    if (kind == kCustom)
        title = orNull(f.title->text().trimmed());
    else if (!kind.isEmpty() && !knownKind(kind))
        title = orNull(f.keptTitle);

    // An end makes sense only with a status: with "Нет" chosen, statusUntil is null even if "1
    // час" is selected. Otherwise the time is converted to UTC before it is written.
    return QJsonObject{
        {QStringLiteral("statusKind"), orNull(kind)},
        {QStringLiteral("statusText"), title},
        {QStringLiteral("statusUntil"),
            !kind.isEmpty() && until.isValid() ? QJsonValue(until.toUTC().toString(Qt::ISODateWithMs))
                                               : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("statusReply"), orNull(f.reply->toPlainText().trimmed())},
        {QStringLiteral("businessOn"), f.hoursOn},
        {QStringLiteral("businessHours"), hours},
        {QStringLiteral("businessTimeZone"), f.zone->currentData().toString()},
        {QStringLiteral("businessAwayText"), orNull(f.awayText->toPlainText().trimmed())},
    };
}

} // namespace

QWidget *SettingsWindow::awayPage()
{
    QVBoxLayout *column = nullptr;
    QWidget *page = subPage(QStringLiteral("Статус и часы работы"), column);
    QWidget *inner = column->parentWidget();
    auto *status = new QLabel(QStringLiteral("Загрузка…"), inner);
    status->setObjectName(QStringLiteral("status"));
    status->setTextFormat(Qt::PlainText);
    status->setWordWrap(true);
    column->addWidget(status);
    column->addStretch(1);

    // The form is built only once the answer is here, so the editors start from stored values. On
    // an error the message replaces the loading text and there is nothing to save; after success
    // the emptied label stays and later shows the save result.
    Api::get()->authorized(QStringLiteral("GET"), kPath, guarded(page, [this, column, inner, status](const Reply &r) {
        if (!r.ok()) {
            status->setText(r.error());
            return;
        }
        status->clear();
        auto *form = new QWidget(inner);
        auto *lines = new QVBoxLayout(form);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(8);
        fillAway(lines, status, r.data().toObject());
        column->insertWidget(1, form);
    }));
    return page;
}

// Fills an empty layout with either the VIP offer or the full form. The layout must already be set
// on a widget, since that widget becomes the parent of everything created here.
void SettingsWindow::fillAway(QVBoxLayout *lines, QLabel *status, const QJsonObject &data)
{
    QWidget *host = lines->parentWidget();
    if (!data.value(QStringLiteral("vip")).toBool()) {
        lines->addWidget(settings::hint(QStringLiteral("Статус с автоответом и часы работы с автоответом в нерабочее "
                                                       "время — возможности VIP."),
            host));
        auto *buy = new QPushButton(QStringLiteral("Купить VIP"), host);
        buy->setObjectName(QStringLiteral("primary"));
        buy->setCursor(Qt::PointingHandCursor);
        connect(buy, &QPushButton::clicked, this, [this] { chatWith(shopBot()); });
        lines->addWidget(buy);
        return;
    }

    // Copied into the lambdas of the kind box, the hours switch and the save button, so it lives
    // as long as any of them does.
    auto f = std::make_shared<Form>();
    const QString kind = str(data, "statusKind");
    f->keptTitle = str(data, "statusText");
    f->keptUntil = parseIso(str(data, "statusUntil"));

    // ---- status
    lines->addWidget(settings::caps(QStringLiteral("Статус"), host));
    f->kind = new QComboBox(host);
    f->kind->addItem(QStringLiteral("Нет"), QString());
    for (const away::Kind &k : away::kinds())
        f->kind->addItem(k.emoji + QLatin1Char(' ') + k.title, k.key);
    // Checked after the known kinds are added: a key still not found gets an item with the key as
    // both label and data, so awayBody reads it back unchanged.
    if (!kind.isEmpty() && f->kind->findData(kind) < 0)
        f->kind->addItem(kind, kind);
    // Falls back to the first item, "Нет", when no item matches.
    f->kind->setCurrentIndex(std::max(0, f->kind->findData(kind)));
    lines->addWidget(f->kind);

    // Shortened by cut before the field's own limit applies, as that limit alone could split a
    // surrogate pair.
    f->title = new QLineEdit(cut(f->keptTitle, kTitleMax), host);
    f->title->setMaxLength(kTitleMax);
    f->title->setPlaceholderText(QStringLiteral("Название статуса, например «На встрече»"));
    // Hidden, not cleared, for other kinds, so text typed for a custom status is still there when
    // the user switches back.
    f->title->setVisible(kind == kCustom);
    lines->addWidget(f->title);

    f->end = new QComboBox(host);
    // When there is a valid end, "keep" comes first and index 0 below selects it, so saving
    // without touching the box leaves the end as loaded. Otherwise index 0 is "Без срока".
    if (f->keptUntil.isValid())
        f->end->addItem(QStringLiteral("Как сейчас: ") + away::untilLine(f->keptUntil), QStringLiteral("keep"));
    const std::pair<const char *, const char *> ends[] = {
        {"none", "Без срока"}, {"1h", "1 час"}, {"4h", "4 часа"}, {"today", "До конца дня"}, {"week", "Неделя"}};
    for (const auto &[key, text] : ends)
        f->end->addItem(QString::fromUtf8(text), QLatin1String(key));
    f->end->setCurrentIndex(0);
    lines->addWidget(f->end);

    f->reply = replyField(str(data, "statusReply"), QStringLiteral("Автоответ при статусе. Пусто — без автоответа"),
        host);
    lines->addWidget(f->reply);

    // Connected only after the loaded kind was selected and the title and reply fields exist.
    // Connected earlier, filling the page would fire it and could replace the stored reply.
    connect(f->kind, &QComboBox::currentIndexChanged, f->kind, [f] {
        const QString chosen = f->kind->currentData().toString();
        f->title->setVisible(chosen == kCustom);
        // Choosing "Нет" leaves the reply text alone; it is still sent on save.
        if (chosen.isEmpty())
            return;
        // Only a reply the page wrote itself follows the kind; the user's
        // own words stay.
        const QString now = f->reply->toPlainText();
        if (now.isEmpty() || isDefaultReply(now))
            f->reply->setPlainText(defaultReply(chosen));
    });

    // ---- opening hours
    lines->addWidget(settings::caps(QStringLiteral("Бизнес"), host));
    f->hoursOn = data.value(QStringLiteral("businessOn")).toBool();
    QVBoxLayout *dayLines = nullptr;
    // Created before the switch, whose callback needs the pointer, but added to the layout after
    // it, so it appears below.
    QFrame *hoursCard = settings::cardFrame(host, dayLines);
    const QList<away::Hours> stored = away::parseHours(data.value(QStringLiteral("businessHours")));
    for (const auto &[day, name] : away::week()) {
        const away::Hours *entry = nullptr;
        for (const away::Hours &h : stored) {
            if (h.day == day)
                entry = &h; // the last entry of the day wins
        }
        auto *line = new QWidget(hoursCard);
        auto *row = new QHBoxLayout(line);
        row->setContentsMargins(14, 4, 14, 4);
        // One row per weekday, so several stored entries for a day come back as a single one after
        // a save.
        DayRow d;
        d.day = day;
        d.check = new QCheckBox(name, line);
        d.check->setChecked(entry != nullptr);
        // A day without an entry offers 09:00–18:00, disabled until it is checked.
        d.from = timeField(entry ? timeOf(entry->from) : QTime(9, 0), line);
        d.to = timeField(entry ? timeOf(entry->to) : QTime(18, 0), line);
        // Set by hand because the box got its state before the toggled connections below were
        // made.
        d.from->setEnabled(entry != nullptr);
        d.to->setEnabled(entry != nullptr);
        connect(d.check, &QCheckBox::toggled, d.from, &QWidget::setEnabled);
        connect(d.check, &QCheckBox::toggled, d.to, &QWidget::setEnabled);
        row->addWidget(d.check, 1);
        row->addWidget(d.from);
        row->addWidget(new QLabel(QStringLiteral("–"), line));
        row->addWidget(d.to);
        dayLines->addWidget(line);
        f->days.append(d);
    }
    restyleHours(hoursCard);
    connect(Theme::get(), &Theme::changed, hoursCard, [hoursCard] { restyleHours(hoursCard); });
    hoursCard->setVisible(f->hoursOn);

    QVBoxLayout *switchLines = nullptr;
    QFrame *switchCard = settings::cardFrame(host, switchLines);
    switchLines->addWidget(settings::toggleRow(switchCard, QStringLiteral("Часы работы"),
        QStringLiteral("Видны в профиле — «Открыто до 18:00»; вне их — автоответ"), f->hoursOn,
        [f, hoursCard](bool on) {
            f->hoursOn = on;
            hoursCard->setVisible(on);
            // Switching on with no day checked would give an empty schedule, so days 1 to 5 are
            // checked. That fires toggled, which enables their editors; untouched ones hold
            // 09:00–18:00, sent as 540 to 1080. An existing choice of days is left as it is.
            const bool none = std::none_of(
                f->days.begin(), f->days.end(), [](const DayRow &d) { return d.check->isChecked(); });
            if (on && none) {
                for (const DayRow &d : f->days)
                    d.check->setChecked(d.day <= 5);
            }
        }));
    lines->addWidget(switchCard);
    lines->addWidget(hoursCard);

    // A missing zone is treated as Moscow, and a save then writes it out explicitly.
    const QString zone = str(data, "businessTimeZone").isEmpty() ? kMoscow : str(data, "businessTimeZone");
    f->zone = new QComboBox(host);
    for (const auto &[id, label] : away::zones())
        f->zone->addItem(label, id);
    // Must come before the selection below, which relies on findData finding the zone.
    if (f->zone->findData(zone) < 0)
        f->zone->addItem(zone, zone);
    f->zone->setCurrentIndex(f->zone->findData(zone));
    lines->addWidget(f->zone);

    f->awayText = replyField(str(data, "businessAwayText"),
        QStringLiteral("Автоответ в нерабочее время. Пусто — без автоответа"), host);
    lines->addWidget(f->awayText);
    lines->addWidget(settings::hint(QStringLiteral("Автоответ уходит в личных сообщениях — одному человеку не чаще "
                                                   "раза в 4 часа. Статус важнее часов работы."),
        host));

    auto *save = new QPushButton(QStringLiteral("Сохранить"), host);
    save->setObjectName(QStringLiteral("primary"));
    save->setCursor(Qt::PointingHandCursor);
    // The request is guarded by the window, not the page, so the answer may come after this label
    // is gone; QPointer then reads as null.
    const QPointer<QLabel> line(status);
    connect(save, &QPushButton::clicked, this, [this, f, line] {
        if (line)
            line->setText(QStringLiteral("Сохраняем…"));
        // The body is built before the request leaves, so edits made while it runs are not part of
        // it.
        Api::get()->authorized(QStringLiteral("PUT"), kPath, awayBody(*f), guarded(this, [line](const Reply &r) {
            if (line)
                line->setText(r.ok() ? QStringLiteral("Сохранено") : r.error());
            // Runs whatever the result was, and also when the label no longer exists.
            away::forget(Store::get()->me());
        }));
    });
    lines->addWidget(save);
}
