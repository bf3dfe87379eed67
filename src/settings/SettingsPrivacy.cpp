// The privacy page: who may see the phone number, the birthday and the
// last-seen time, and who may write to the user or add them to groups and
// channels. One GET loads all six values; every pick is saved at once by a
// PUT carrying that one setting.

#include "settings/SettingsWindow.h"

#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <memory>

#include "core/Api.h"
#include "settings/SettingsKit.h"

using settings::Row;

namespace {

struct Item {
    const char *key; // the JSON member on the wire
    const char *title;
    const char *icon;
    bool nobody; // whether "Никто" is offered
};

struct Section {
    const char *caption;
    Item items[3];
};

constexpr Section kSections[] = {
    {"Кто может видеть",
        {{"phoneVisibility", "Номер телефона", "phone", true},
            {"birthDateVisibility", "День рождения", "cake", true},
            {"lastSeenVisibility", "Время в сети", "clock", true}}},
    {"Кто может связаться",
        {{"messagesPolicy", "Писать сообщения", "send", false},
            {"groupsPolicy", "Добавлять в группы", "group", true},
            {"channelsPolicy", "Добавлять в каналы", "channel", true}}},
};

const char kChoice[] = "choice";

// What a row shows for a lower-case wire value; anything unknown reads as
// the most open setting, which is what the service applies to it.
QString labelFor(const QString &value)
{
    if (value == QLatin1String("nobody"))
        return QStringLiteral("Никто");
    if (value == QLatin1String("contacts"))
        return QStringLiteral("Мои контакты");
    return QStringLiteral("Все");
}

// One setting row with what its requests need to know. It outlives the page
// when an answer is still out; the widgets are reached only while they exist.
struct Setting {
    QString key;
    QPointer<Row> row;
    QString held; // the value the service is known to hold
    int picks = 0; // picks sent so far; only the latest one's failure is undone
};

void showChoice(Row *row, const QString &value)
{
    row->setProperty(kChoice, value);
    row->value = labelFor(value);
    row->update();
}

void pick(const std::shared_ptr<Setting> &s, QLabel *status, const QString &value)
{
    Row *row = s->row;
    if (!row)
        return;
    showChoice(row, value);
    status->setText(QStringLiteral("Сохраняем…"));
    const int sent = ++s->picks;
    Api::get()->authorized(QStringLiteral("PUT"), QStringLiteral("/users/me/privacy"), QJsonObject{{s->key, value}},
        guarded(status, [s, status, value, sent](const Reply &r) {
            if (r.ok()) {
                s->held = value;
                status->setText(QStringLiteral("Сохранено"));
                return;
            }
            // The row must not claim a choice the service does not hold; a
            // later pick still out decides for itself.
            if (sent == s->picks && s->row)
                showChoice(s->row, s->held);
            status->setText(r.error());
        }));
}

} // namespace

QWidget *SettingsWindow::privacyPage()
{
    QVBoxLayout *body = nullptr;
    QWidget *page = subPage(QStringLiteral("Конфиденциальность"), body);
    QWidget *column = body->parentWidget();

    auto *status = new QLabel(QStringLiteral("Загружаем…"), column);
    status->setObjectName(QStringLiteral("status"));
    status->setTextFormat(Qt::PlainText);
    status->setWordWrap(true);

    auto settingsList = std::make_shared<QList<std::shared_ptr<Setting>>>();
    for (const Section &section : kSections) {
        body->addWidget(settings::caps(QString::fromUtf8(section.caption), column));
        QVBoxLayout *rows = nullptr;
        QFrame *card = settings::cardFrame(column, rows);
        for (const Item &item : section.items) {
            auto *row = new Row(QString::fromLatin1(item.icon), QString::fromUtf8(item.title), QString(), card);
            row->value = QStringLiteral("…");
            row->setEnabled(false);
            row->setProperty(kChoice, QString());
            QList<QPair<QString, QVariant>> choices{
                {QStringLiteral("Все"), QStringLiteral("everyone")},
                {QStringLiteral("Мои контакты"), QStringLiteral("contacts")},
            };
            if (item.nobody)
                choices.append({QStringLiteral("Никто"), QStringLiteral("nobody")});
            auto setting = std::make_shared<Setting>();
            setting->key = QString::fromLatin1(item.key);
            setting->row = row;
            row->onClick = [setting, status, choices] {
                Row *r = setting->row;
                if (!r)
                    return;
                // The menu runs its own loop; the page may be gone after it,
                // and then pickFrom does not call back.
                settings::pickFrom(r, choices, r->property(kChoice),
                    [setting, status](const QVariant &value, const QString &) {
                    pick(setting, status, value.toString());
                });
            };
            rows->addWidget(row);
            settingsList->append(setting);
        }
        body->addWidget(card);
        body->addSpacing(8);
    }
    body->addWidget(settings::hint(QStringLiteral("Настройки применяются ко всем, кроме тех, с кем у вас уже есть "
                                                  "переписка. Время в сети VIP видят и у тех, кто его скрыл."),
        column));
    body->addSpacing(6);
    body->addWidget(status);
    body->addStretch(1);

    Api::get()->authorized(QStringLiteral("GET"), QStringLiteral("/users/me/privacy"),
        guarded(status, [settingsList, status](const Reply &r) {
            if (!r.ok()) {
                status->setText(r.error());
                return;
            }
            const QJsonObject values = r.data().toObject();
            for (const std::shared_ptr<Setting> &s : *settingsList) {
                // The service may answer in any letter case.
                const QString value = values.value(s->key).toString().toLower();
                s->held = value;
                if (Row *row = s->row) {
                    showChoice(row, value);
                    row->setEnabled(true);
                }
            }
            status->clear();
        }));
    return page;
}
