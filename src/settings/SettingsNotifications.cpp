#include "settings/SettingsWindow.h"

#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <memory>

#include "core/Api.h"
#include "core/Session.h"
#include "core/Store.h"
#include "look/Prefs.h"
#include "look/Switch.h"
#include "settings/SettingsKit.h"

namespace {

struct Toggle {
    const char *key;
    const char *title;
    const char *subtitle;
    const char *service; // the member of PUT "/stories/push" it also sets, or null
};

constexpr Toggle kMessages[] = {
    {"notify", "Сообщения", "Уведомления о новых сообщениях", nullptr},
    {"notifyMentions", "Упоминания", "Когда кто-то упоминает вас (@) — даже в чатах без звука", nullptr},
    {"notifyPreview", "Текст сообщения", "Выключено — «Новое сообщение» без текста", nullptr},
    {"notifyStories", "Новые истории", "Контакт выложил историю — не чаще раза в 3 часа от каждого", "on"},
    {"notifyStoryComments", "Комментарии к историям", "Новый комментарий к вашей истории", "comments"},
};

constexpr Toggle kComputer{
    "notifyFlash", "Мигать значком", "Значок на панели задач подсвечивается, пока сообщение не прочитано", nullptr};

// What the service is known to hold for one story switch, shared by its
// requests; it outlives the page while an answer is out.
struct Told {
    bool held = true;
    int sent = 0; // requests so far; only the latest one's failure is undone
    QPointer<Switch> toggle;
};

QWidget *toggle(QWidget *parent, const Toggle &t)
{
    const QString title = QString::fromUtf8(t.title);
    const QString subtitle = QString::fromUtf8(t.subtitle);
    if (!t.service)
        return settings::prefRow(parent, t.key, title, subtitle, true);

    auto told = std::make_shared<Told>();
    told->held = prefs::flag(t.key, true);
    // The service sends the story notices. When it did not take a change, the
    // switch and its key go back, also after the page was left: the key is
    // the only record of the setting. An answer for an account that is no
    // longer the active one changes nothing.
    auto tell = [told, key = QString::fromLatin1(t.key), member = QString::fromLatin1(t.service)](bool on) {
        const int sent = ++told->sent;
        const QString account = Session::get()->userId;
        Api::get()->authorized(QStringLiteral("PUT"), QStringLiteral("/stories/push"), QJsonObject{{member, on}},
            [told, key, on, sent, account](const Reply &r) {
            if (Session::get()->userId != account)
                return;
            if (r.ok()) {
                told->held = on;
                return;
            }
            emit Store::get()->problem(r.error());
            if (sent != told->sent)
                return;
            if (prefs::flag(key.toUtf8().constData(), true) != told->held)
                prefs::save(key, told->held);
            if (Switch *s = told->toggle) {
                const QSignalBlocker quiet(s);
                s->setChecked(told->held);
            }
        });
    };
    QWidget *row = settings::prefRow(parent, t.key, title, subtitle, true, std::move(tell));
    told->toggle = row->findChild<Switch *>();
    return row;
}

} // namespace

QWidget *SettingsWindow::notificationsPage()
{
    QVBoxLayout *body = nullptr;
    QWidget *page = subPage(QStringLiteral("Уведомления"), body);
    QWidget *column = body->parentWidget();

    body->addWidget(settings::caps(QStringLiteral("Сообщения"), column));
    QVBoxLayout *rows = nullptr;
    QFrame *messages = settings::cardFrame(column, rows);
    for (const Toggle &t : kMessages)
        rows->addWidget(toggle(messages, t));
    body->addWidget(messages);

    body->addSpacing(8);
    body->addWidget(settings::caps(QStringLiteral("Компьютер"), column));
    QFrame *computer = settings::cardFrame(column, rows);
    rows->addWidget(toggle(computer, kComputer));
    body->addWidget(computer);
    body->addWidget(
        settings::hint(QStringLiteral("Звук уведомлений задаёт система: настройки рабочего стола → Уведомления."), column));
    body->addStretch(1);
    return page;
}
