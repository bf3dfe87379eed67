// The business page: what already works for a business (told, not clickable),
// the way to the opening hours and auto-reply, and a message to the team.

#include "settings/SettingsWindow.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "settings/SettingsKit.h"

using settings::Row;

namespace {

struct Offer {
    const char *icon;
    const char *title;
    const char *subtitle;
};

const Offer kOffers[] = {
    {"channel", "Канал с постами и комментариями", "Новости, статистика просмотров и охвата"},
    {"group", "Группа с правами и темами", "Администраторы, права участников, разделы"},
    {"settings", "Бот для приёма обращений", "Создаётся у BotFather, отвечает за вас"},
};

} // namespace

QWidget *SettingsWindow::businessPage()
{
    QVBoxLayout *body = nullptr;
    QWidget *page = subPage(QStringLiteral("Тарвело для Бизнеса"), body);
    QWidget *column = body->parentWidget();

    body->addWidget(settings::caps(QStringLiteral("Что уже работает"), column));
    QVBoxLayout *rows = nullptr;
    QFrame *card = settings::cardFrame(column, rows);
    for (const Offer &o : kOffers) {
        auto *row = new Row(QLatin1String(o.icon), QString::fromUtf8(o.title), QString::fromUtf8(o.subtitle), card,
            false, false);
        row->setPassive();
        rows->addWidget(row);
    }
    // The page explains the hours; the away page itself offers VIP to those
    // without it.
    auto *hours = new Row(QStringLiteral("clock"), QStringLiteral("Часы работы и автоответ"),
        QStringLiteral("В профиле — «Открыто до 18:00»; вне часов — автоответ. С VIP"), card);
    hours->onClick = [this] { push(awayPage()); };
    rows->addWidget(hours);
    body->addWidget(card);
    body->addWidget(settings::hint(QStringLiteral("Канал, группа и бот доступны каждому. Часы работы и автоответ — с "
                                                  "VIP. Напишите нам, если чего-то не хватает."),
        column));
    body->addSpacing(8);
    auto *write = new QPushButton(QStringLiteral("Написать нам"), column);
    write->setObjectName(QStringLiteral("primary"));
    write->setCursor(Qt::PointingHandCursor);
    connect(write, &QPushButton::clicked, this, [this] { feedback(QStringLiteral("Написать нам")); });
    body->addWidget(write);
    body->addStretch(1);
    return page;
}
