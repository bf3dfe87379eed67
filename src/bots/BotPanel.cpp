/*
 * Ties a chat's bot data and reply keyboard to three buttons and a key grid. setChat() clears the
 * previous bot's fields, has refreshKeys() read the keyboard from the store, and for a direct chat
 * with a bot sends a request whose reply fills the commands and menu app later. Each of these
 * changes ends in update2(), which derives all visibility and captions from the fields, so code
 * that changes a field must call it afterwards. The generation counter marks the current binding
 * and lets late replies be dropped.
 */
#include "bots/BotPanel.h"

#include "core/Api.h"
#include "core/Store.h"
#include "look/Icons.h"
#include "look/Theme.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A member that is missing or not a string counts as empty.
QString text(const QJsonObject &o, const char *key) { return o.value(QLatin1String(key)).toString(); }

QPushButton *roundButton(QWidget *host, const QString &tip)
{
    auto *b = new QPushButton(host);
    b->setFixedSize(40, 40);
    b->setFlat(true);
    b->setIconSize(QSize(24, 24));
    b->setToolTip(tip);
    return b;
}

} // namespace

BotPanel::BotPanel(QWidget *parent, QWidget *host)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 2);
    layout->setSpacing(6);

    appButton = new QPushButton(host);
    appButton->setFixedHeight(32);
    appButton->setIconSize(QSize(16, 16));
    commandsButton = roundButton(host, QStringLiteral("Команды бота"));
    keysButton = roundButton(host, QStringLiteral("Клавиатура бота"));
    // The host owns these buttons, so hiding the panel does not hide them; each stays hidden until
    // update2() finds something for it to offer.
    for (QPushButton *b : {appButton, commandsButton, keysButton}) {
        b->setCursor(Qt::PointingHandCursor);
        b->hide();
    }

    keysBox = new QWidget(this);
    keysGrid = new QGridLayout(keysBox);
    keysGrid->setContentsMargins(0, 0, 0, 4);
    keysGrid->setSpacing(6);
    // Equal stretch makes a key's width follow its column span: three keys in a row span 4 columns
    // each, two span 6.
    for (int column = 0; column < kColumns; ++column)
        keysGrid->setColumnStretch(column, 1);
    layout->addWidget(keysBox);

    // The fields are read at click time, so the button opens the app of the chat bound now.
    connect(appButton, &QPushButton::clicked, this, [this] {
        if (!menuAppUrl.isEmpty())
            emit openApp(botId, menuAppUrl, appTitle);
    });
    connect(commandsButton, &QPushButton::clicked, this, &BotPanel::showCommands);
    connect(keysButton, &QPushButton::clicked, this, &BotPanel::toggleKeys);
    connect(Store::get(), &Store::messagesChanged, this, [this](const QString &key) {
        if (key == chatId)
            refreshKeys();
    });
    connect(Theme::get(), &Theme::changed, this, &BotPanel::restyle);

    restyle();
    hide();
}

void BotPanel::setChat(const QString &id)
{
    chatId = id;
    // Makes replies still under way for the previous binding out of date, even when the same chat
    // is bound again.
    ++generation;
    botId.clear();
    menuAppUrl.clear();
    menuAppText.clear();
    commands.clear();
    // Forgetting the mark means that a keyboard the user hid shows again when the chat is next
    // opened.
    hiddenFor.clear();

    const Store *store = Store::get();
    const Chat *chat = store->chat(id);
    appTitle = chat ? chat->title(store->me()) : QString();
    refreshKeys();
    // refreshKeys() returns early when the keyboard is unchanged, for example when both chats have
    // none, and the buttons would then still show the cleared bot data.
    update2();

    if (!chat || !chat->isDirect())
        return;
    // A peer missing from the member list is treated as no bot, and no request is sent.
    const auto peer = chat->members.constFind(chat->peerId);
    if (peer != chat->members.constEnd() && peer->isBot)
        askBotInfo();
}

void BotPanel::askBotInfo()
{
    // Both counters are copied at sending time. If chat A is bound as 1 and chat B then as 2, the
    // reply for A still carries 1 and is dropped.
    const int asked = generation;
    const quint64 account = Store::get()->generation();
    Api::get()->authorized(QStringLiteral("GET"), QStringLiteral("/chats/%1/bot-info").arg(Api::seg(chatId)),
        QJsonObject(), guarded(this, [this, asked, account](const Reply &reply) {
            // A reply for an earlier binding, or for the account before a
            // switch, describes another chat.
            if (asked != generation || account != Store::get()->generation() || !reply.ok())
                return;
            applyBotInfo(reply.body);
        }));
}

void BotPanel::applyBotInfo(const QByteArray &body)
{
    // The bot information is the top-level object itself, not a "data" member.
    const QJsonObject info = QJsonDocument::fromJson(body).object();
    // A body that is not a JSON object parses to an empty one, so it ends here too and the fields
    // stay cleared.
    if (info.value(QLatin1String("isBot")).toBool() != true)
        return;
    botId = text(info, "botId");
    // Opening the app needs the bot's id as well, so without one the address is dropped and the
    // button stays hidden.
    menuAppUrl = botId.isEmpty() ? QString() : text(info, "menuAppUrl");
    menuAppText = text(info, "menuAppText");
    // Appends without clearing: setChat() emptied the list before the request went out.
    for (const QJsonValue &entry : info.value(QLatin1String("commands")).toArray()) {
        const QJsonObject o = entry.toObject();
        QString command = text(o, "command");
        if (command.isEmpty())
            continue;
        // "start" becomes "/start" while "/start" stays as it is, since the command is later sent
        // as message text.
        if (!command.startsWith(QLatin1Char('/')))
            command.prepend(QLatin1Char('/'));
        commands.append({command, text(o, "description")});
    }
    update2();

    if (menuAppUrl.isEmpty())
        return;
    // With this argument the app opens without a click; MiniApp reads the same argument to save a
    // picture of its window to the named file and quit.
    for (const QString &arg : QCoreApplication::arguments()) {
        if (arg.startsWith(QLatin1String("--grab-app=")))
            emit openApp(botId, menuAppUrl, appTitle);
    }
}

void BotPanel::update2()
{
    appButton->setVisible(!menuAppUrl.isEmpty());
    appButton->setText(menuAppText.isEmpty() ? QStringLiteral("Открыть") : caption(menuAppText));
    commandsButton->setVisible(!commands.isEmpty());
    // Depends on the keys existing, not on their being shown, so the button remains to bring a
    // hidden keyboard back.
    keysButton->setVisible(!keys.isEmpty());
    const bool shown = keysShown();
    keysButton->setToolTip(shown ? QStringLiteral("Скрыть клавиатуру бота") : QStringLiteral("Показать клавиатуру бота"));
    setVisible(shown);
    updateGeometry();
}

void BotPanel::toggleKeys()
{
    // Remembers the message instead of a plain flag: if the keyboard of message "a" is hidden and
    // message "b" brings a new one, the mark no longer matches and the new keyboard shows.
    hiddenFor = hiddenFor == keysMessageId ? QString() : keysMessageId;
    update2();
}

void BotPanel::showCommands()
{
    QMenu menu(this);
    for (const auto &[command, description] : std::as_const(commands)) {
        // A menu puts the text after a tab in its shortcut column, which lines the descriptions
        // up.
        QAction *action = menu.addAction(
            caption(description.isEmpty() ? command : command + QLatin1Char('\t') + description));
        // The plain command is kept apart because the caption has doubled "&" signs and the
        // description in it.
        action->setData(command);
    }
    // Right edges aligned, the menu's bottom 6 px above the button.
    const QSize hint = menu.sizeHint();
    const QPoint at = commandsButton->mapToGlobal(QPoint(commandsButton->width() - hint.width(), -6 - hint.height()));
    const QPointer<BotPanel> self(this);
    QAction *chosen = menu.exec(at);
    if (!self || !chosen)
        return;
    emit sendText(chosen->data().toString());
}

void BotPanel::restyle()
{
    const Theme *t = Theme::get();
    // This sheet reaches only the panel's descendants, the keys in the grid. The app button
    // belongs to the host and needs its own sheet below.
    setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 10px; "
                                 "padding: 0 12px; font-size: 14px; font-weight: 600; }"
                                 "QPushButton:hover { background: %3; }")
                      .arg(t->panelHover.name(QColor::HexRgb), t->text.name(QColor::HexRgb),
                          t->hover.name(QColor::HexArgb)));
    appButton->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; "
                                            "border-radius: 16px; padding: 0 14px 0 10px; font-size: 14px; "
                                            "font-weight: 600; }"
                                            "QPushButton:hover { background: %3; }")
                                 .arg(t->accent.name(QColor::HexRgb), t->onAccent.name(QColor::HexRgb),
                                     t->accent.lighter(112).name(QColor::HexRgb)));
    // The icons are made in theme colours, so they have to be made anew at each theme change.
    appButton->setIcon(icons::icon(QStringLiteral("apps"), t->onAccent));
    commandsButton->setIcon(icons::icon(QStringLiteral("command"), t->muted, t->secondaryText));
    keysButton->setIcon(icons::icon(QStringLiteral("keyboard"), t->muted, t->secondaryText));
}
