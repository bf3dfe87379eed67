// The settings page (comments, protected content, auto-delete, topics) and
// the member permissions page (what every member may do, slow mode) of the
// management dialog.

#include "manage/ManageChatDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QList>
#include <QPair>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "core/Api.h"
#include "look/PaintBadges.h"
#include "manage/ManageChatDialogKit.h"
#include "model/Models.h"

using namespace manage;

namespace {

// Builds two dialog pages from a copy of the chat taken when the page is built. On the settings
// page a change goes out at once as its own request; on the permissions page nothing is sent until
// the save button gathers the boxes and the slow mode into one request. The tables below give the
// combo boxes their labels, and the seconds stored as item data are what the requests carry.
// Replies go to outcome, except for the topics switch, which handles its own so that it can turn
// itself back.
struct Choice {
    const char *text;
    int seconds;
};

// The off entry has to stay first, because settingsPage falls back to index 0. A month counts as
// 30 days: 30 * 86400 = 2592000.
constexpr Choice kAutoDelete[] = {
    {"Выключено", 0},
    {"Через сутки", 86400},
    {"Через неделю", 604800},
    {"Через месяц", 2592000},
};

// Must stay in ascending order with the off entry first: selectSlowMode finds the place of an
// unlisted value by walking up the seconds.
constexpr Choice kSlowMode[] = {
    {"Выключен", 0},
    {"10 секунд", 10},
    {"30 секунд", 30},
    {"1 минута", 60},
    {"5 минут", 300},
    {"15 минут", 900},
    {"1 час", 3600},
};

// The array is taken by reference so that N is deduced and the loop knows its length. The parent
// owns the box.
template <std::size_t N>
QComboBox *choices(const Choice (&list)[N], QWidget *parent)
{
    auto *box = new QComboBox(parent);
    // The seconds become the item's user data, where findData, itemData and currentData look by
    // default.
    for (const Choice &c : list)
        box->addItem(QString::fromUtf8(c.text), c.seconds);
    return box;
}

// A slow mode the list does not offer, worded like the listed ones.
QString slowModeText(int seconds)
{
    // The largest unit goes first, since whole hours are whole minutes too: 7200 gives 2 hours,
    // 5400 gives 90 minutes, and 90 stays 90 seconds. Zero would count as 0 hours, but the caller
    // passes positive values only.
    if (seconds % 3600 == 0) {
        const int n = seconds / 3600;
        return QString::number(n) + QLatin1Char(' ')
            + paint::plural(n, QStringLiteral("час"), QStringLiteral("часа"), QStringLiteral("часов"));
    }
    if (seconds % 60 == 0) {
        const int n = seconds / 60;
        return QString::number(n) + QLatin1Char(' ')
            + paint::plural(n, QStringLiteral("минута"), QStringLiteral("минуты"), QStringLiteral("минут"));
    }
    return QString::number(seconds) + QLatin1Char(' ')
        + paint::plural(seconds, QStringLiteral("секунда"), QStringLiteral("секунды"), QStringLiteral("секунд"));
}

// Makes the chat's slow mode current: a value the list lacks becomes one
// more item at its place in the order, so that a save leaves it as it is.
void selectSlowMode(QComboBox *box, int seconds)
{
    int at = box->findData(seconds);
    if (at < 0 && seconds > 0) {
        at = 0;
        // Stops at the first larger value: 120 passes 0, 10, 30 and 60 and goes in at index 4,
        // before 300. A value above 3600 lands at the end.
        while (at < box->count() && box->itemData(at).toInt() < seconds)
            ++at;
        box->insertItem(at, slowModeText(seconds), seconds);
    }
    // The index is still negative only for an unlisted value that is not positive; the first item,
    // off, stands for it.
    box->setCurrentIndex(at < 0 ? 0 : at);
}

} // namespace

QWidget *ManageChatDialog::settingsPage()
{
    const Chat c = chatNow(chatId);
    const bool channel = c.isChannel();
    QVBoxLayout *box = nullptr;
    QWidget *shell = page(QStringLiteral("Настройки"), &box);
    // The widget that carries the layout, not the shell around it, is the parent of the controls.
    QWidget *body = box->parentWidget();

    if (channel) {
        auto *comments = new QCheckBox(QStringLiteral("Комментарии под постами"), body);
        // Set before the connect below, so that showing the stored state does not count as a
        // toggle and send a request. The other controls here keep the same order.
        comments->setChecked(c.allowComments);
        box->addWidget(comments);
        box->addWidget(hint(QStringLiteral("Подписчики смогут обсуждать посты в ветке под каждым."), body));
        connect(comments, &QCheckBox::toggled, this, [this, c](bool on) {
            // This request goes to the chat's own path rather than a sub-path for one setting, so
            // the body starts from the chat's details and the flag is put into them.
            QJsonObject payload = details(c).json();
            payload.insert(QStringLiteral("allowComments"), on);
            Api::get()->authorized(QStringLiteral("PUT"), chatPath(chatId), payload,
                outcome(on ? QStringLiteral("Комментарии включены") : QStringLiteral("Комментарии выключены")));
        });
    }

    auto *protect = new QCheckBox(QStringLiteral("Запретить копирование и пересылку"), body);
    protect->setChecked(c.protectedContent);
    box->addWidget(protect);
    box->addWidget(
        hint(QStringLiteral("Сообщения нельзя будет скопировать, переслать и снять экран на телефоне."), body));
    connect(protect, &QCheckBox::toggled, this, [this](bool on) {
        Api::get()->authorized(QStringLiteral("PUT"), chatPath(chatId, QStringLiteral("/protected")),
            QJsonObject{{QStringLiteral("enabled"), on}}, outcome(QStringLiteral("Сохранено")));
    });

    box->addWidget(heading(QStringLiteral("Автоудаление сообщений"), body));
    QComboBox *autoDelete = choices(kAutoDelete, body);
    // findData returns -1 for a value the table lacks; qMax turns it into the first item, as index
    // -1 would leave the box blank.
    autoDelete->setCurrentIndex(qMax(0, autoDelete->findData(c.autoDeleteSeconds)));
    box->addWidget(autoDelete);
    box->addWidget(hint(QStringLiteral("Новые сообщения исчезнут у всех через выбранное время."), body));
    // Unlike currentIndexChanged, activated comes only from the user's choice, not from setting
    // the index in code.
    connect(autoDelete, &QComboBox::activated, this, [this, autoDelete](int index) {
        Api::get()->authorized(QStringLiteral("PUT"), chatPath(chatId, QStringLiteral("/auto-delete")),
            QJsonObject{{QStringLiteral("seconds"), autoDelete->itemData(index).toInt()}},
            outcome(QStringLiteral("Сохранено")));
    });

    if (!channel) {
        box->addSpacing(6);
        auto *topics = new QCheckBox(QStringLiteral("Темы"), body);
        topics->setChecked(c.hasTopics);
        box->addWidget(topics);
        box->addWidget(hint(QStringLiteral("Переписка делится на разделы со своими названиями. Прежняя история "
                                           "останется в «Общем»."),
            body));
        connect(topics, &QCheckBox::toggled, this, [this, topics](bool on) {
            Api::get()->authorized(QStringLiteral("POST"), chatPath(chatId, QStringLiteral("/topics/enabled")),
                QJsonObject{{QStringLiteral("enabled"), on}}, guarded(this, [this, topics, on](const Reply &r) {
                if (r.ok()) {
                    done(on ? QStringLiteral("Темы включены") : QStringLiteral("Темы выключены"));
                    return;
                }
                // Without the blocker, turning the box back would emit toggled again and send a
                // second, opposite request. It lasts to the end of this handler, while the box
                // still repaints.
                const QSignalBlocker quiet(topics);
                topics->setChecked(!on);
                status->setText(r.error());
            }));
        });
    }
    box->addStretch(1);
    return shell;
}

QWidget *ManageChatDialog::membersPage()
{
    const Chat c = chatNow(chatId);
    QVBoxLayout *box = nullptr;
    QWidget *shell = page(QStringLiteral("Права участников"), &box);
    QWidget *body = box->parentWidget();
    box->addWidget(hint(QStringLiteral("Что можно всем участникам. Администраторам эти запреты не мешают."), body));
    // Ties each box to its bit, so that the save handler can rebuild the mask without going
    // through the flag table again.
    QList<QPair<QCheckBox *, int>> boxes;
    for (const Flag &f : kMemberFlags) {
        auto *check = new QCheckBox(QString::fromUtf8(f.label), body);
        check->setChecked((c.memberPermissions & f.bit) != 0);
        box->addWidget(check);
        boxes.append({check, f.bit});
    }
    box->addWidget(heading(QStringLiteral("Медленный режим"), body));
    QComboBox *slow = choices(kSlowMode, body);
    // Selecting through this helper matters for the save, which sends the current item's seconds
    // even when the user never touched the box.
    selectSlowMode(slow, c.slowModeSeconds);
    box->addWidget(slow);
    box->addWidget(hint(QStringLiteral("Как часто участник может писать."), body));
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *save = new QPushButton(QStringLiteral("Сохранить"), body);
    save->setObjectName(QStringLiteral("primary"));
    row->addWidget(save);
    box->addLayout(row);
    box->addStretch(1);

    // Bits the page has no box for stay as the service holds them.
    const int kept = c.memberPermissions & ~knownBits(kMemberFlags);
    connect(save, &QPushButton::clicked, this, [this, boxes, slow, kept] {
        // The known bits are already masked out of kept, so an unticked box needs no clearing.
        // With 13 stored and 7 known, kept is 8; ticking only the box for bit 1 sends 9.
        int permissions = kept;
        for (const auto &[check, bit] : boxes) {
            if (check->isChecked())
                permissions |= bit;
        }
        const QJsonObject payload{
            {QStringLiteral("memberPermissions"), permissions},
            {QStringLiteral("slowModeSeconds"), slow->currentData().toInt()},
        };
        Api::get()->authorized(QStringLiteral("PUT"), chatPath(chatId, QStringLiteral("/member-permissions")),
            payload, outcome(QStringLiteral("Права сохранены")));
    });
    return shell;
}
