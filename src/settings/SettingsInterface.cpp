/*
 * Builds the interface page: a fixed language row, then cards of switches for messages, the chat
 * list and the system. Most switches are described by small constant records that prefCard() turns
 * into rows bound to stored preferences, and those marked as drawn by views announce a theme
 * change once stored. Autostart is the exception: its state is the existence of a file, so it has
 * its own row that undoes a failed change itself.
 */
#include "settings/SettingsWindow.h"

#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <memory>

#include "core/Store.h"
#include "look/Switch.h"
#include "look/Theme.h"
#include "settings/Autostart.h"
#include "settings/SettingsKit.h"

namespace {

// One boolean preference and its texts. There is no default here: prefCard() passes true for each,
// so a preference that must start switched off cannot be added without extending this.
struct Pref {
    const char *key;
    const char *title;
    const char *subtitle;
    bool repaints; // views draw it: every view repaints after a change
};

constexpr Pref kEnter{"enterSends", "Enter — отправить", "Shift+Enter — новая строка. Выключено — отправка по Ctrl+Enter",
    false};
constexpr Pref kTicks{"readTicks", "Статус прочтения", "Галочки у своих сообщений", true};
constexpr Pref kOnline{"onlineDot", "Статус «в сети»", "Зелёная точка на снимках", true};
constexpr Pref kAnimations{"animations", "Анимации", "Вращение обводки VIP", true};
constexpr Pref kTray{"trayOnClose", "Сворачивать в трей", "Крестик прячет окно, сообщения продолжают приходить", false};

// Adds a finished card to the page and returns its frame. `rows` is overwritten with the new
// card's layout, which lets the caller append further rows to it.
QFrame *prefCard(QVBoxLayout *body, std::initializer_list<Pref> prefs, QVBoxLayout *&rows)
{
    QWidget *column = body->parentWidget();
    QFrame *frame = settings::cardFrame(column, rows);
    for (const Pref &p : prefs) {
        // Left empty for preferences that no view draws. prefRow() runs it only for a stored
        // change, so a failed save causes no repaint.
        std::function<void(bool)> after;
        if (p.repaints)
            after = [](bool) { emit Theme::get()->changed(); };
        rows->addWidget(settings::prefRow(
            frame, p.key, QString::fromUtf8(p.title), QString::fromUtf8(p.subtitle), true, std::move(after)));
    }
    body->addWidget(frame);
    return frame;
}

void section(QVBoxLayout *body, const QString &title)
{
    body->addSpacing(8);
    body->addWidget(settings::caps(title, body->parentWidget()));
}

// The autostart switch: on exactly while the entry exists. A change that did
// not reach the disk (or a program path no entry can hold) puts the switch
// back and is told like an unsaved setting.
QWidget *autostartRow(QWidget *parent)
{
    // The callback is needed before the switch exists, so both share this slot, which is filled
    // once toggleRow() has returned. The QPointer inside turns null if the switch is deleted.
    auto toggle = std::make_shared<QPointer<Switch>>();
    QWidget *row = settings::toggleRow(parent, QStringLiteral("Запускать при входе в систему"),
        QStringLiteral("Свёрнутым в трей"), QFileInfo::exists(settings::autostartFile()), [toggle](bool on) {
        if (settings::setAutostart(on))
            return;
        if (Switch *s = *toggle) {
            // Without the blocker, putting the switch back would count as another change and call
            // setAutostart() again with the opposite value.
            const QSignalBlocker quiet(s);
            s->setChecked(!on);
        }
        emit Store::get()->problem(QStringLiteral("Не удалось сохранить настройку"));
    });
    *toggle = row->findChild<Switch *>();
    return row;
}

} // namespace

QWidget *SettingsWindow::interfacePage()
{
    QVBoxLayout *body = nullptr;
    QWidget *page = subPage(QStringLiteral("Интерфейс"), body);
    QWidget *column = body->parentWidget();

    body->addWidget(settings::caps(QStringLiteral("Язык"), column));
    QVBoxLayout *rows = nullptr;
    QFrame *language = settings::cardFrame(column, rows);
    auto *russian = new settings::Row(
        QStringLiteral("link"), QStringLiteral("Язык интерфейса"), QStringLiteral("Русский"), language, false, false);
    russian->setPassive();
    rows->addWidget(russian);
    body->addWidget(language);
    body->addWidget(settings::hint(QStringLiteral("Другие языки появятся позже — как в приложении на телефоне."), column));

    section(body, QStringLiteral("Сообщения"));
    // `rows` is reused, and each call points it at the newest card.
    prefCard(body, {kEnter, kTicks}, rows);
    section(body, QStringLiteral("Список чатов"));
    prefCard(body, {kOnline}, rows);
    section(body, QStringLiteral("Система"));
    QFrame *system = prefCard(body, {kAnimations, kTray}, rows);
    // Has to come straight after the system card is made, while `rows` still refers to that card's
    // layout.
    rows->addWidget(autostartRow(system));
    body->addStretch(1);
    return page;
}
