// The privacy policy: its sections as selectable text, and its page on the
// product's web site.

#include "settings/SettingsWindow.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "settings/ProductInfo.h"
#include "settings/SettingsKit.h"

namespace {

// Holds QString and not literals, because one text is joined at run time with the support address
// and another is decoded from a UTF-8 constant.
struct Section {
    QString heading; // empty: a note in grey without a heading
    QString text;
};

// Builds the list anew on each call, in display order. The first two entries have empty headings
// and so appear as grey notes above the numbered sections. The numbers are part of the heading
// texts: inserting a section means renumbering the ones after it by hand. The last section takes
// its address from supportAddress(), the same source as the contact row on the about page, so the
// two cannot differ.
QList<Section> policy()
{
    return {
        {QString(), QStringLiteral("Последнее обновление: 29 сентября 2026")},
        {QString(), QString::fromUtf8(settings::product::kOperator)},
        {QStringLiteral("1. Сбор данных"),
            QStringLiteral("Мы собираем номер телефона, имя, никнейм и, если вы захотите, адрес электронной почты. "
                           "Сообщения хранятся на наших серверах, чтобы доставить их на все ваши устройства.")},
        {QStringLiteral("2. Использование данных"),
            QStringLiteral("Данные нужны только для работы сервиса: входа, доставки сообщений и поиска людей. Мы не "
                           "используем их для рекламы и не продаём.")},
        {QStringLiteral("3. Проверка содержимого"),
            QStringLiteral("Все переписки, включая личные, автоматически проверяются на запрещённое содержимое: "
                           "наркотики, мошенничество, призывы к насилию.\n\n"
                           "Сообщения, которые программа не отметила, никто не читает. Отмеченные попадают к "
                           "сотруднику администрации, и решение всегда принимает человек: автоматически ничего не "
                           "удаляется и не блокируется.\n\n"
                           "По решению владельца сервиса отдельные сотрудники могут получить доступ к переписке "
                           "целиком — например, чтобы разобрать жалобу или по запросу государственных органов. "
                           "Каждый такой просмотр записывается.")},
        {QStringLiteral("4. Передача третьим лицам"),
            QStringLiteral("Мы не продаём данные и не передаём их для рекламы. Они могут быть переданы "
                           "уполномоченным государственным органам, когда этого требует закон.")},
        {QStringLiteral("5. Push-уведомления"),
            QStringLiteral("Уведомления отправляются через Firebase Cloud Messaging. Их можно выключить в "
                           "настройках приложения или устройства.")},
        {QStringLiteral("6. Удаление данных"),
            QStringLiteral("Аккаунт удаляется в приложении: Настройки → Аккаунт → Удалить аккаунт. Отдельные "
                           "сообщения и истории вы можете удалить в любой момент.")},
        {QStringLiteral("7. Контакты"),
            QStringLiteral("По вопросам конфиденциальности: ") + settings::product::supportAddress()},
    };
}

} // namespace

// Lays the sections out as plain labels directly in the column, without cards, and ends with a
// button for the web version.
QWidget *SettingsWindow::policyPage()
{
    QVBoxLayout *body = nullptr;
    QWidget *page = subPage(QStringLiteral("Политика конфиденциальности"), body);
    QWidget *column = body->parentWidget();

    // The temporary list lives until the loop ends, so the references into it stay valid
    // throughout.
    for (const Section &s : policy()) {
        if (!s.heading.isEmpty()) {
            QLabel *heading = settings::paragraph(s.heading, column);
            // The top padding sets a heading apart from the text of the section before it, so no
            // spacing items are needed between sections.
            heading->setStyleSheet(QStringLiteral("font-weight: 600; padding-top: 6px;"));
            body->addWidget(heading);
        }
        QLabel *text = settings::paragraph(s.text, column);
        // Only the notes get this name; text under a heading keeps the normal paragraph look.
        if (s.heading.isEmpty())
            text->setObjectName(QStringLiteral("muted"));
        body->addWidget(text);
    }
    body->addSpacing(8);
    auto *site = new QPushButton(QStringLiteral("Открыть на сайте"), column);
    // The handler captures nothing, as webPage() needs no object; `this` is passed as the context,
    // so the connection ends with the window.
    connect(site, &QPushButton::clicked, this,
        [] { QDesktopServices::openUrl(webPage(QStringLiteral("/privacy.html"))); });
    body->addWidget(site);
    // Takes up the spare height, so a page shorter than the window keeps its content at the top.
    body->addStretch(1);
    return page;
}
