// The questions page and the about page: fixed texts, with the ways to the
// team (a chat with one of its people, a message, the support mailbox) and
// the web site.

#include "settings/SettingsWindow.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QUrlQuery>
#include <QVBoxLayout>

#include "BuildConfig.h"
#include "settings/ProductInfo.h"
#include "settings/SettingsKit.h"

using settings::Row;

namespace {

// Both members are UTF-8 literals, so faqPage() must decode them with QString::fromUtf8; the array
// itself holds plain pointers and builds no QString before the page is opened.
struct Answered {
    const char *question;
    const char *answer;
};

// Shown in this order; a new entry needs no other change, because faqPage() walks the whole array.
// The answers quote menu paths and button captions word for word, so renaming one of those in the
// interface means correcting the text here too.
const Answered kQuestions[] = {
    {"Как изменить никнейм?", "Щёлкните по своему снимку слева сверху → Аккаунт → поле «Никнейм» → «Сохранить»."},
    {"Как удалить сообщение?", "Правой кнопкой по сообщению → «Удалить»."},
    {"Как создать группу или канал?", "Меню ☰ слева сверху → «Новая группа» или «Новый канал»."},
    {"Как включить тёмную тему?",
        "Настройки → Темы и чаты → «Тёмная». Можно и по расписанию — ночью тёмная, днём светлая."},
    {"Как добавить реакцию на сообщение?",
        "Правой кнопкой по сообщению → «Отклик» → смайлик. «Другой…» — свои смайлики из наборов."},
    {"Как отправить голосовое сообщение?",
        "При пустом поле ввода нажмите на микрофон справа, ещё раз — отправить. Esc — отменить."},
    {"Как отправить видеокружок?", "Кнопка с камерой рядом с микрофоном — запись с веб-камеры, до минуты."},
    {"Как закрепить сообщение?", "Правой кнопкой по сообщению → «Закрепить». Закреплённых может быть до трёх."},
    {"Как подключить ещё одно устройство?",
        "На телефоне: Профиль → Устройства → Подключить устройство, и наведите камеру на QR-код на экране входа."},
    {"Как добавить второй аккаунт?", "Настройки → «Добавить аккаунт». Переключаться — щелчком по аккаунту там же."},
};

// Title and subtitle of one passive row on the about page, decoded from UTF-8 like the questions.
struct Feature {
    const char *title;
    const char *subtitle;
};

const Feature kFeatures[] = {
    {"Быстрый", "Сообщение уходит сразу, не дожидаясь ответа сервера."},
    {"Безопасный", "Вы решаете, кому виден номер, время в сети и день рождения."},
    {"Индивидуальный", "Темы, обои, облака, значок у имени и обводка снимка."},
    {"Удобный", "Черновик доезжает до другого устройства, несколько аккаунтов."},
    {"Мультимедийный", "Голосовые и кружки, истории, звонки, трансляции."},
};

// A message to the support mailbox with the product's name as its subject.
QUrl supportMail()
{
    // A mailto URL has no host: the address goes into the path, and the subject follows as a query
    // item, giving the form mailto:address?subject=text. Going through QUrlQuery leaves the
    // encoding of the Cyrillic subject to Qt.
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(settings::product::supportAddress());
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("subject"), QStringLiteral("Тарвело"));
    url.setQuery(query);
    return url;
}

} // namespace

// Builds one card in which each question row is followed by its own hidden answer label, then a
// button that leads to feedback(). The answers are created up front, so a click only changes
// visibility and the layout makes room by itself.
QWidget *SettingsWindow::faqPage()
{
    // subPage() sets this pointer. The layout's parent widget is then used as the parent of what
    // goes on the page, so those widgets are deleted along with it.
    QVBoxLayout *body = nullptr;
    QWidget *page = subPage(QStringLiteral("Вопросы о Тарвело"), body);
    QWidget *column = body->parentWidget();

    QVBoxLayout *rows = nullptr;
    QFrame *card = settings::cardFrame(column, rows);
    for (const Answered &qa : kQuestions) {
        auto *row = new Row(QStringLiteral("info"), QString::fromUtf8(qa.question), QString(), card);
        // The answer is a sibling below the row and not part of it. Both have the card as parent,
        // so the label captured by the click handler lives as long as the card does.
        QLabel *answer = settings::paragraph(QString::fromUtf8(qa.answer), card);
        answer->setContentsMargins(60, 0, 16, 12);
        // Set before the label is first shown, since a style sheet rule that selects by object
        // name is not applied again by itself when the name changes later.
        answer->setObjectName(QStringLiteral("muted"));
        // Hidden explicitly, so it stays closed when the page is shown and the first click opens
        // it. The handler asks isHidden() because isVisible() is also false while a parent is not
        // shown.
        answer->hide();
        // Each question opens and closes only its own answer.
        row->onClick = [answer] { answer->setVisible(answer->isHidden()); };
        rows->addWidget(row);
        rows->addWidget(answer);
    }
    body->addWidget(card);
    body->addSpacing(8);
    auto *ask = new QPushButton(QStringLiteral("Не нашли ответа? Напишите нам"), column);
    // The topic is only the title of the input dialog; feedback() does not send it with the
    // message.
    connect(ask, &QPushButton::clicked, this, [this] { feedback(QStringLiteral("Вопрос")); });
    body->addWidget(ask);
    body->addStretch(1);
    return page;
}

// Stacks the logo, name and motto, the feature card, the contact card and the version line. The
// feature rows are for reading only, while each contact row carries its own click handler.
QWidget *SettingsWindow::aboutPage()
{
    QVBoxLayout *body = nullptr;
    QWidget *page = subPage(QStringLiteral("О нас"), body);
    QWidget *column = body->parentWidget();

    auto *logo = new QLabel(column);
    // Read once while the page is built, and never below 1, so the logo has at least 96 device
    // pixels a side.
    const qreal dpr = std::max<qreal>(1, devicePixelRatioF());
    // The smallest render that is not scaled up.
    const QSize logoSize = QSize(96, 96) * dpr;
    // At a ratio of 1.25 the logo needs 120 px and the 128 px render is enough; at 1.5 it needs
    // 144 px and the other file is taken.
    QPixmap icon = QPixmap(logoSize.width() <= 128 ? QStringLiteral(":/icon-128.png") : QStringLiteral(":/icon.png"))
                       .scaled(logoSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Must follow the scaling: it tells Qt that, for example, 144 device pixels at ratio 1.5 cover
    // 96 logical ones. Without it the label would lay the logo out at 144.
    icon.setDevicePixelRatio(dpr);
    logo->setPixmap(icon);
    logo->setAlignment(Qt::AlignHCenter);
    body->addWidget(logo);
    auto *name = new QLabel(QStringLiteral("Тарвело"), column);
    name->setAlignment(Qt::AlignHCenter);
    name->setStyleSheet(QStringLiteral("font-size: 22px; font-weight: 700;"));
    body->addWidget(name);
    QLabel *motto = settings::hint(QStringLiteral("мессенджер, который сближает"), column);
    motto->setAlignment(Qt::AlignHCenter);
    body->addWidget(motto);
    body->addSpacing(6);
    body->addWidget(settings::paragraph(QStringLiteral("Современный мессенджер для личных сообщений, групп, голосовых, "
                                                       "фото и файлов. Всё устроено так, чтобы в «Тарвело» было легко "
                                                       "войти, приятно остаться и удобно общаться каждый день."),
        column));

    body->addSpacing(8);
    body->addWidget(settings::caps(QStringLiteral("Чем хорош"), column));
    QVBoxLayout *featureRows = nullptr;
    QFrame *features = settings::cardFrame(column, featureRows);
    for (const Feature &f : kFeatures) {
        // The two false arguments are danger and chevron: with nothing to open, the row gets no
        // arrow at its end.
        auto *row = new Row(QStringLiteral("check"), QString::fromUtf8(f.title), QString::fromUtf8(f.subtitle), features,
            false, false);
        row->setPassive();
        featureRows->addWidget(row);
    }
    body->addWidget(features);

    body->addSpacing(8);
    body->addWidget(settings::caps(QStringLiteral("Контакты"), column));
    QVBoxLayout *contactRows = nullptr;
    QFrame *contacts = settings::cardFrame(column, contactRows);
    for (const settings::product::Member &m : settings::product::kTeam) {
        // A QString of its own, captured by value below, because the click comes long after this
        // loop has ended.
        const QString username = QString::fromUtf8(m.username);
        auto *row = new Row(QStringLiteral("person"), QString::fromUtf8(m.name),
            QString::fromUtf8(m.role) + QStringLiteral(" · @") + username, contacts);
        row->onClick = [this, username] { chatWith(username); };
        contactRows->addWidget(row);
    }
    auto *problem = new Row(QStringLiteral("info"), QStringLiteral("Сообщить о проблеме"),
        QStringLiteral("Пара слов о том, что случилось"), contacts);
    // The same path as the button on the questions page, only with another dialog title.
    problem->onClick = [this] { feedback(QStringLiteral("Сообщить о проблеме")); };
    contactRows->addWidget(problem);
    auto *support
        = new Row(QStringLiteral("send"), QStringLiteral("Поддержка"), settings::product::supportAddress(), contacts);
    // The URL is built at the click and handed to whatever program the system has set for mailto
    // links.
    support->onClick = [] { QDesktopServices::openUrl(supportMail()); };
    contactRows->addWidget(support);
    // webHost() supplies just the caption; the address opened comes from webPage().
    auto *site = new Row(QStringLiteral("link"), QStringLiteral("Сайт"), webHost(), contacts);
    site->onClick = [] { QDesktopServices::openUrl(webPage()); };
    contactRows->addWidget(site);
    body->addWidget(contacts);

    body->addSpacing(10);
    // The same TARV_VERSION goes into deviceInfo(), so the version a user reads here matches the
    // one sent with a message to the team.
    QLabel *thanks = settings::hint(
        QStringLiteral("Спасибо, что вы с нами\nТарвело для компьютера · %1").arg(QStringLiteral(TARV_VERSION)), column);
    thanks->setAlignment(Qt::AlignHCenter);
    body->addWidget(thanks);
    body->addStretch(1);
    return page;
}
