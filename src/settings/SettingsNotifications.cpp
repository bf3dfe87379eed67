#include "settings/SettingsWindow.h"

#include <QJsonObject>
#include <QLabel>
#include <QVBoxLayout>

#include "core/Api.h"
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

QWidget *toggle(QWidget *page, QWidget *parent, const Toggle &t)
{
    std::function<void(bool)> tell;
    if (t.service) {
        // The service sends the story notices; its answer changes nothing here.
        tell = [page, member = QString::fromLatin1(t.service)](bool on) {
            Api::get()->authorized(QStringLiteral("PUT"), QStringLiteral("/stories/push"), QJsonObject{{member, on}},
                guarded(page, [](const Reply &) {}));
        };
    }
    return settings::prefRow(
        parent, t.key, QString::fromUtf8(t.title), QString::fromUtf8(t.subtitle), true, std::move(tell));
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
        rows->addWidget(toggle(page, messages, t));
    body->addWidget(messages);

    body->addSpacing(8);
    body->addWidget(settings::caps(QStringLiteral("Компьютер"), column));
    QFrame *computer = settings::cardFrame(column, rows);
    rows->addWidget(toggle(page, computer, kComputer));
    body->addWidget(computer);
    body->addWidget(
        settings::hint(QStringLiteral("Звук уведомлений задаёт Windows: Параметры → Система → Уведомления."), column));
    body->addStretch(1);
    return page;
}
