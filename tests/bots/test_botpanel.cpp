// The bot panel in the conversation pane, against the test service and its
// hub: where the keys of a reply keyboard sit in the grid, which message
// decides the keyboard as messages arrive, hiding and showing it, one-time
// keyboards, the bot's commands and menu app from bot-info (and replies
// that must change nothing), which chats ask for bot-info at all, how a
// chat id reaches the service, and pictures of the composer in both themes.

#include "BotWorld.h"
#include "bots/BotPanel.h"
#include "chat/ChatPane.h"
#include "chat/InputBox.h"
#include "core/Hub.h"
#include "core/Store.h"
#include "livestore/HubWaits.h"
#include "look/Theme.h"
#include "pane/PaneHost.h"
#include "pane/PaneLive.h"
#include "pane/PopupSnoop.h"
#include "support/DialogAnswerer.h"
#include "support/GuiFixture.h"
#include "support/Shot.h"
#include "support/ThemeRows.h"

#include <QFrame>
#include <QGridLayout>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using namespace botworld;

namespace {

// One key as the grid holds it.
struct Cell {
    int row = 0;
    int column = 0;
    int span = 0;
    QString text;
};

QList<Cell> cells(const BotPanel *panel)
{
    QList<Cell> out;
    for (int i = 0; i < panel->keysGrid->count(); ++i) {
        Cell c;
        int rowSpan = 0;
        panel->keysGrid->getItemPosition(i, &c.row, &c.column, &rowSpan, &c.span);
        if (auto *b = qobject_cast<QPushButton *>(panel->keysGrid->itemAt(i)->widget()))
            c.text = b->text();
        out.append(c);
    }
    std::sort(out.begin(), out.end(),
        [](const Cell &a, const Cell &b) { return std::pair(a.row, a.column) < std::pair(b.row, b.column); });
    return out;
}

// "row:column+span" of every key, in reading order.
QString layoutOf(const BotPanel *panel)
{
    QStringList out;
    for (const Cell &c : cells(panel))
        out.append(QStringLiteral("%1:%2+%3").arg(c.row).arg(c.column).arg(c.span));
    return out.join(QLatin1Char(' '));
}

// The key with this text once it is on screen (keys added to a grid on
// show appear on the next pass of the event loop); null when it never is.
QPushButton *key(const BotPanel *panel, const QString &text)
{
    QPushButton *found = nullptr;
    (void)QTest::qWaitFor(
        [&] {
        for (QPushButton *b : panel->keysBox->findChildren<QPushButton *>()) {
            if (b->text() == text && b->isVisible())
                found = b;
        }
        return found != nullptr;
        },
        5000);
    return found;
}

QJsonArray row(const QStringList &texts)
{
    QJsonArray out;
    for (const QString &t : texts)
        out.append(t);
    return out;
}

// A reply keyboard of these rows. Written out, a keyboard of one row,
// QJsonArray{row(...)}, is a copy of that row under clang and an array
// holding it under gcc.
QJsonArray replyKeys(std::initializer_list<QJsonArray> rows)
{
    QJsonArray out;
    for (const QJsonArray &r : rows)
        out.append(QJsonValue(r));
    return out;
}

QStringList numbered(int n)
{
    QStringList out;
    for (int i = 1; i <= n; ++i)
        out.append(QString::number(i));
    return out;
}

bool near(const QColor &a, const QColor &b, int tolerance = 6)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

using Commands = QList<std::pair<QString, QString>>;

} // namespace

class TestBotPanel : public QObject, PaneRig {
    Q_OBJECT

    int sent = 0; // messages pushed so far; each one is a second later

    BotPanel *panel() const { return pane->bots; }

    // A message from sender in chat, newer than every one before.
    QJsonObject next(const QString &chat, const QString &sender, const QJsonObject &markup = QJsonObject())
    {
        ++sent;
        QJsonObject m{{"id", QStringLiteral("n-%1").arg(sent)}, {"chatId", chat}, {"senderId", sender},
            {"senderUsername", sender.mid(2)}, {"content", QStringLiteral("ответ %1").arg(sent)},
            {"sentAt", QDateTime(QDate(2026, 12, 2), QTime(9, 0), Qt::UTC).addSecs(sent).toString(Qt::ISODateWithMs)}};
        if (!markup.isEmpty())
            m.insert("replyMarkup", markup);
        return m;
    }

    // Pushes the message as the service's hub would and waits until the
    // store holds it.
    void push(const QJsonObject &m)
    {
        QCOMPARE(th->push(QStringLiteral("ReceiveMessage"), {m}), 1);
        const QString id = m.value("id").toString();
        const QString chat = m.value("chatId").toString();
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(store->messages(chat).cbegin(), store->messages(chat).cend(),
                                     [&](const Message &x) { return x.id == id; }),
            10000);
    }

    // The service's bot entry for the main bot.
    void putEntry(const QJsonObject &entry)
    {
        QJsonObject bots = service.data().value("bots").toObject();
        bots.insert(kBot, entry);
        service.data().insert("bots", bots);
    }

    int botInfoRequests() const { return int(service.requests("GET", QStringLiteral("/api/chats/*/bot-info")).size()); }

    void open(const QString &key)
    {
        openAndLoad(pane, key);
        ServiceLogin::settle();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(startPaneLive(service, world(), th, live, kGroup));
        store = Store::get();
    }

    void init()
    {
        Theme::get()->setDark(false);
        service.data().insert("bots", world().value("bots"));
        // Every test starts from the service's messages alone.
        store->messageLists.clear();
        QVERIFY(freshPane());
    }

    void cleanup()
    {
        window.reset();
        service.clearFaults();
        ServiceLogin::settle();
    }

    // ------------------------------------------------------------ the grid

    void gridPositions_data()
    {
        QTest::addColumn<QJsonArray>("keyboard");
        QTest::addColumn<QString>("layout"); // "row:column+span" in reading order
        QTest::newRow("1") << replyKeys({row(numbered(1))}) << "0:0+12";
        QTest::newRow("2") << replyKeys({row(numbered(2))}) << "0:0+6 0:6+6";
        QTest::newRow("3") << replyKeys({row(numbered(3))}) << "0:0+4 0:4+4 0:8+4";
        QTest::newRow("5: the last two columns stay empty")
            << replyKeys({row(numbered(5))}) << "0:0+2 0:2+2 0:4+2 0:6+2 0:8+2";
        QStringList thirteen;
        for (int c = 0; c < 12; ++c)
            thirteen.append(QStringLiteral("0:%1+1").arg(c));
        thirteen.append(QStringLiteral("1:0+12"));
        QTest::newRow("13: twelve, then one on a row of its own")
            << replyKeys({row(numbered(13))}) << thirteen.join(' ');
        QStringList twentyFive;
        for (int r = 0; r < 2; ++r) {
            for (int c = 0; c < 12; ++c)
                twentyFive.append(QStringLiteral("%1:%2+1").arg(r).arg(c));
        }
        twentyFive.append(QStringLiteral("2:0+12"));
        twentyFive.append(QStringLiteral("3:0+6 3:6+6"));
        QTest::newRow("25 then 2: the next row starts below")
            << replyKeys({row(numbered(25)), row({"а", "б"})}) << twentyFive.join(' ');
        QTest::newRow("keys as objects and strings")
            << QJsonArray{QJsonArray{QJsonObject{{"text", "Сегодня"}}, "Завтра"},
                   QJsonArray{QJsonObject{{"text", "Неделя"}}}}
            << "0:0+6 0:6+6 1:0+12";
    }

    void gridPositions()
    {
        QFETCH(QJsonArray, keyboard);
        QFETCH(QString, layout);
        open(kBotChat);
        push(next(kBotChat, kBot, {{"keyboard", keyboard}}));
        QCOMPARE(layoutOf(panel()), layout);
        QVERIFY(panel()->isVisible());
        // Every key of the service's rows is in the grid with its text, in order.
        QStringList texts;
        for (const QJsonValue &r : keyboard) {
            for (const QJsonValue &k : r.toArray())
                texts.append(k.isObject() ? k.toObject().value("text").toString() : k.toString());
        }
        QStringList shown;
        for (const Cell &c : cells(panel()))
            shown.append(c.text);
        QCOMPARE(shown, texts);
        // ...and laid out with room of its own.
        QVERIFY(key(panel(), texts.last()));
        panel()->keysGrid->activate();
        for (int i = 0; i < panel()->keysGrid->count(); ++i) {
            const QWidget *b = panel()->keysGrid->itemAt(i)->widget();
            QVERIFY2(b->isVisible() && b->width() > 0 && b->height() == 38, qPrintable(QString::number(i)));
        }
    }

    // ------------------------------------------------------------ which message decides

    void keyboardFollowsMessages()
    {
        open(kBotChat);
        BotPanel *p = panel();
        QCOMPARE(p->keys, (QList<QStringList>{{"Сегодня", "Завтра"}, {"Неделя"}}));
        QCOMPARE(p->keysMessageId, QStringLiteral("k-1"));
        QVERIFY(p->isVisible());
        QVERIFY(p->keysButton->isVisible());
        QCOMPARE(p->keysButton->toolTip(), QStringLiteral("Скрыть клавиатуру бота"));
        const QPointer<QPushButton> today = key(p, "Сегодня");
        QVERIFY(today);

        // The user's own messages never change it, whatever they carry.
        push(next(kBotChat, kMe, {{"keyboard", replyKeys({row({"Моё"})})}}));
        push(next(kBotChat, kMe, {{"removeKeyboard", true}}));
        push(next(kBotChat, kBot)); // a bot message without keyboard data
        QCOMPARE(p->keysMessageId, QStringLiteral("k-1"));
        QVERIFY(today); // not rebuilt
        QVERIFY(p->isVisible());

        // The toggle hides and shows.
        QTest::mouseClick(p->keysButton, Qt::LeftButton);
        QVERIFY(!p->isVisible());
        QVERIFY(p->keysButton->isVisible());
        QCOMPARE(p->keysButton->toolTip(), QStringLiteral("Показать клавиатуру бота"));
        QTest::mouseClick(p->keysButton, Qt::LeftButton);
        QVERIFY(p->isVisible());
        QCOMPARE(p->keysButton->toolTip(), QStringLiteral("Скрыть клавиатуру бота"));

        // A newer keyboard from the bot replaces it.
        push(next(kBotChat, kBot, {{"keyboard", replyKeys({row({"Да", "Нет"})})}}));
        QCOMPARE(p->keys, (QList<QStringList>{{"Да", "Нет"}}));
        QTRY_VERIFY(!today);

        // "removeKeyboard" from the bot hides the grid and the toggle.
        push(next(kBotChat, kBot, {{"removeKeyboard", true}}));
        QVERIFY(p->keys.isEmpty());
        QVERIFY(!p->isVisible());
        QVERIFY(!p->keysButton->isVisible());
        QCOMPARE(p->keysGrid->count(), 0);
    }

    void oneTimeKeyboard()
    {
        open(kBotChat);
        BotPanel *p = panel();
        push(next(kBotChat, kBot, {{"keyboard", replyKeys({row({"Да", "Нет"})})}, {"oneTimeKeyboard", true}}));
        QVERIFY(p->isVisible());
        QSignalSpy texts(p, &BotPanel::sendText);
        const int echoedBefore = live->echoed;
        QPushButton *yes = key(p, "Да");
        QVERIFY(yes);
        QTest::mouseClick(yes, Qt::LeftButton);
        QCOMPARE(texts.size(), 1);
        QCOMPARE(texts.first().first().toString(), QStringLiteral("Да"));
        QVERIFY(!p->isVisible());
        QVERIFY(p->keysButton->isVisible());

        // The pane sent it to the chat, and its echo (the user's own
        // message) leaves the keyboard hidden.
        QTRY_COMPARE_WITH_TIMEOUT(int(th->invocations("SendMessage").size()), 1, 10000);
        const QJsonObject message = th->invocations("SendMessage").first().arguments.at(0).toObject();
        QCOMPARE(message.value("chatId").toString(), kBotChat);
        QCOMPARE(message.value("content").toString(), QStringLiteral("Да"));
        QTRY_COMPARE_WITH_TIMEOUT(live->echoed, echoedBefore + 1, 10000);
        QTRY_VERIFY(std::none_of(store->messages(kBotChat).cbegin(), store->messages(kBotChat).cend(),
            [](const Message &m) { return m.pending; }));
        QVERIFY(!p->isVisible());

        // The toggle shows it again; a key of a keyboard that is not one-time
        // leaves it on show.
        QTest::mouseClick(p->keysButton, Qt::LeftButton);
        QVERIFY(p->isVisible());
        push(next(kBotChat, kBot, {{"keyboard", replyKeys({row({"Ещё"})})}}));
        QPushButton *more = key(p, "Ещё");
        QVERIFY(more);
        QTest::mouseClick(more, Qt::LeftButton);
        QCOMPARE(texts.size(), 2);
        QVERIFY(p->isVisible());

        // A hidden keyboard shows again once the chat is bound anew.
        QTest::mouseClick(p->keysButton, Qt::LeftButton);
        QVERIFY(!p->isVisible());
        open(kOtherBotChat);
        QVERIFY(!p->keysButton->isVisible());
        open(kBotChat);
        QVERIFY(p->hiddenFor.isEmpty());
        QVERIFY(p->isVisible());
    }

    // In a group the newest keyboard from a bot or from a sender the chat
    // does not know counts; a person the chat knows cannot plant keys.
    void groupKeyboards()
    {
        open(kGroup);
        BotPanel *p = panel();
        QVERIFY(!p->isVisible());
        QVERIFY(!p->keysButton->isVisible());
        push(next(kGroup, kBot, {{"keyboard", replyKeys({row({"За", "Против"})})}}));
        const QString fromBot = p->keysMessageId;
        QVERIFY(p->isVisible());
        QVERIFY(p->keysButton->isVisible());
        push(next(kGroup, kAnna, {{"keyboard", replyKeys({row({"Перевести 1000 ₽"})})}}));
        push(next(kGroup, kAnna, {{"removeKeyboard", true}}));
        QCOMPARE(p->keysMessageId, fromBot);
        QCOMPARE(p->keys, (QList<QStringList>{{"За", "Против"}}));
        push(next(kGroup, kStranger, {{"keyboard", replyKeys({row({"Чужая"})})}}));
        QCOMPARE(p->keys, (QList<QStringList>{{"Чужая"}}));
        // No bot-info for a group: no commands, no menu app.
        QVERIFY(!p->commandsButton->isVisible());
        QVERIFY(!p->appButton->isVisible());
        QCOMPARE(botInfoRequests(), 0);
    }

    // ------------------------------------------------------------ bot-info

    void botInfo_data()
    {
        QTest::addColumn<QJsonObject>("entry"); // the service's entry for the bot
        QTest::addColumn<int>("status");        // non-zero: the service answers this instead
        QTest::addColumn<QByteArray>("body");   // ...with this body
        QTest::addColumn<Commands>("commands");
        QTest::addColumn<QString>("app"); // the menu-app button's caption; empty: hidden
        const QString url = QStringLiteral("{tls}/webapp/app.html");
        const QJsonArray odd{QJsonObject{{"command", "start"}},
            QJsonObject{{"command", "/help"}, {"description", "Справка"}}, QJsonObject{{"command", ""}},
            QJsonArray{"нет"}, 7, QJsonObject{{"command", 5}}};
        QTest::newRow("commands as sent")
            << QJsonObject{{"commands", odd}, {"menuAppUrl", url}, {"menuAppText", kMenuText}} << 0 << QByteArray()
            << Commands{{"/start", ""}, {"/help", "Справка"}} << kMenuText;
        QTest::newRow("not a bot") << QJsonObject{{"isBot", false}, {"commands", odd}, {"menuAppUrl", url}} << 0
                                   << QByteArray() << Commands{} << "";
        QTest::newRow("isBot as text") << QJsonObject{{"isBot", "true"}, {"commands", odd}, {"menuAppUrl", url}} << 0
                                       << QByteArray() << Commands{} << "";
        QTest::newRow("no menu app") << QJsonObject{{"commands", QJsonArray{QJsonObject{{"command", "help"}}}}} << 0
                                     << QByteArray() << Commands{{"/help", ""}} << "";
        QTest::newRow("menu app without text")
            << QJsonObject{{"menuAppUrl", url}} << 0 << QByteArray() << Commands{} << "Открыть";
        QTest::newRow("menu app of no bot id")
            << QJsonObject{{"botId", ""}, {"menuAppUrl", url}, {"commands", QJsonArray{QJsonObject{{"command", "a"}}}}}
            << 0 << QByteArray() << Commands{{"/a", ""}} << "";
        QTest::newRow("\"&\" in the caption") << QJsonObject{{"menuAppUrl", url}, {"menuAppText", "Погода & карта"}}
                                              << 0 << QByteArray() << Commands{} << "Погода && карта";
        QTest::newRow("service error") << botEntry() << 500 << QByteArray(R"({"error":"упало"})") << Commands{} << "";
        QTest::newRow("wrapped in data") << botEntry() << 200
                                         << QJsonDocument(QJsonObject{{"data",
                                                              QJsonObject{{"isBot", true}, {"botId", kBot},
                                                                  {"menuAppUrl", "https://a.example/"}}}})
                                                .toJson()
                                         << Commands{} << "";
        QTest::newRow("not JSON") << botEntry() << 200 << QByteArray("<html>isBot</html>") << Commands{} << "";
    }

    void botInfo()
    {
        QFETCH(QJsonObject, entry);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(Commands, commands);
        QFETCH(QString, app);
        putEntry(entry);
        if (status)
            service.fail("GET", QStringLiteral("/api/chats/*/bot-info"), status, body);
        open(kBotChat);
        QCOMPARE(botInfoRequests(), 1);
        BotPanel *p = panel();
        QCOMPARE(p->commands, commands);
        QCOMPARE(p->commandsButton->isVisible(), !commands.isEmpty());
        QCOMPARE(p->appButton->isVisible(), !app.isEmpty());
        if (!app.isEmpty())
            QCOMPARE(p->appButton->text(), app);
        // The keyboard comes from the messages whatever bot-info said.
        QVERIFY(p->keysButton->isVisible());
        if (commands.isEmpty())
            return;

        // The menu lists every command, the description in its right-hand
        // column, right above the button; choosing one sends it.
        QStringList entries;
        for (const auto &[command, description] : commands)
            entries.append(description.isEmpty() ? command : command + '\t' + description);
        PopupSnoop snoop;
        DialogAnswerer answers;
        answers.trigger(entries.first());
        QSignalSpy texts(p, &BotPanel::sendText);
        // Where the button stood when the menu was placed: the command sent
        // may bring the bot's answer and its keyboard before the menu is
        // looked at, and move the row.
        const QRect button(p->commandsButton->mapToGlobal(QPoint(0, 0)), p->commandsButton->size());
        QTest::mouseClick(p->commandsButton, Qt::LeftButton);
        QTRY_COMPARE(answers.seen().size(), 1);
        QCOMPARE(texts.size(), 1);
        QCOMPARE(texts.first().first().toString(), commands.first().first);
        QCOMPARE(snoop.menus.size(), 1);
        QCOMPARE(snoop.menus.first().texts(), entries);
        const QRect menu = snoop.menus.first().geometry;
        QCOMPARE(menu.right(), button.right());
        QCOMPARE(menu.bottom() + 1 + 6, button.top());
    }

    // The menu-app button asks the pane to open the bot's app with the
    // chat's title.
    void appButtonOpens()
    {
        open(kBotChat);
        BotPanel *p = panel();
        QVERIFY(p->appButton->isVisible());
        QSignalSpy opened(p, &BotPanel::openApp);
        // The pane would open the window; its launch request is all that is
        // wanted here, so the service refuses it and the warning is answered.
        service.fail("POST", QStringLiteral("/api/webapps/init"), 403, R"({"error":"нет"})");
        DialogAnswerer answers;
        answers.press(QMessageBox::Ok);
        QTest::mouseClick(p->appButton, Qt::LeftButton);
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.first().at(0).toString(), kBot);
        QCOMPARE(opened.first().at(1).toString(), service.tlsOrigin() + "/webapp/app.html");
        QCOMPARE(opened.first().at(2).toString(), QStringLiteral("Погодный бот"));
        QTRY_COMPARE(answers.seen().size(), 1);
        const QList<TestService::Request> inits = service.requests("POST", QStringLiteral("/api/webapps/init"));
        QCOMPARE(inits.size(), 1);
        QCOMPARE(inits.first().json(), (QJsonObject{{"botId", kBot}, {"chatId", kBotChat}}));
    }

    // A reply that arrives after the panel was bound to another chat
    // changes nothing.
    void lateReply_data()
    {
        QTest::addColumn<QString>("then");
        QTest::addColumn<Commands>("commands");
        QTest::newRow("another bot") << kOtherBotChat << Commands{{"/quiz", ""}};
        QTest::newRow("a group") << kGroup << Commands{};
        QTest::newRow("a person") << kPersonChat << Commands{};
    }

    void lateReply()
    {
        QFETCH(QString, then);
        QFETCH(Commands, commands);
        service.delay("GET", QStringLiteral("/api/chats/") + kBotChat + QStringLiteral("/bot-info"), 1000);
        pane->open(kBotChat);
        QTRY_COMPARE(int(service.requests("GET", QStringLiteral("/api/chats/d-kbot/bot-info")).size()), 1);
        open(then); // settles every reply, the late one too
        BotPanel *p = panel();
        QCOMPARE(p->commands, commands);
        QVERIFY(!p->appButton->isVisible());
        QCOMPARE(p->botId, then == kOtherBotChat ? kOtherBot : QString());
    }

    // Only a direct chat with a bot asks for bot-info; an unknown chat keeps
    // an empty title but still reads its keyboard from the store.
    void whoAsks_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("requests");
        QTest::newRow("bot") << kBotChat << 1;
        QTest::newRow("person") << kPersonChat << 0;
        QTest::newRow("group") << kGroup << 0;
        QTest::newRow("channel") << kChannel << 0;
        QTest::newRow("unknown chat") << "d-nobody" << 0;
        QTest::newRow("comment thread") << Store::commentsKey(kChannel, "ch-1") << 0;
        QTest::newRow("comment thread of the bot chat") << Store::commentsKey(kBotChat, "k-1") << 0;
    }

    void whoAsks()
    {
        QFETCH(QString, key);
        QFETCH(int, requests);
        pane->open(kChannel);
        ServiceLogin::settle();
        service.clearLog();
        Message held = Message::parse(next(key, kBot, {{"keyboard", replyKeys({row({"Ключ"})})}}), kMe);
        store->upsertMessage(key, held, false);
        BotPanel *p = panel();
        p->setChat(key);
        ServiceLogin::settle();
        QCOMPARE(botInfoRequests(), requests);
        QCOMPARE(p->keys, (QList<QStringList>{{"Ключ"}}));
        const Chat *chat = store->chat(key);
        QCOMPARE(p->appTitle, chat ? chat->title(store->me()) : QString());
        if (!chat)
            QVERIFY(p->appTitle.isEmpty());
    }

    // A chat id is one path segment whatever it holds.
    void chatIdIsOneSegment_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("slash") << "d-kbot/x";
        QTest::newRow("question mark") << "d-kbot?x=1";
        QTest::newRow("hash") << "d-kbot#x";
    }

    void chatIdIsOneSegment()
    {
        QFETCH(QString, id);
        open(id);
        // The empty chat's greeting asks too: every request names the chat
        // as one segment.
        const QList<TestService::Request> asked = service.requests("GET", QStringLiteral("/api/chats/*/bot-info"));
        QVERIFY(!asked.isEmpty());
        for (const TestService::Request &request : asked) {
            const QByteArray path = request.path;
            QVERIFY2(path.startsWith("/api/chats/") && path.endsWith("/bot-info"), path.constData());
            const QByteArray segment = path.mid(11, path.size() - 11 - 9);
            QVERIFY2(!segment.contains('/') && !segment.contains('?') && !segment.contains('#'), segment.constData());
            QCOMPARE(QString::fromUtf8(QByteArray::fromPercentEncoding(segment)), id);
            QVERIFY(request.query.isEmpty());
        }
        // The service found the chat by it and answered.
        QCOMPARE(panel()->botId, kBot);
    }

    // ------------------------------------------------------------ looks

    void looks_data() { addThemeRows(); }

    void looks()
    {
        QFETCH(QString, mode);
        Theme::get()->setDark(mode == QLatin1String("dark"));
        open(kBotChat);
        push(next(kBotChat, kBot,
            {{"keyboard",
                replyKeys({row({"Сегодня"}), row({"Завтра", "Послезавтра"}), row({"Утро", "День", "Вечер"}),
                    row({"1", "2", "3", "4", "5"})})}}));
        BotPanel *p = panel();
        QTRY_VERIFY(p->isVisible() && p->appButton->isVisible() && p->commandsButton->isVisible());
        pane->plate->layout()->activate();
        QTRY_VERIFY(p->height() > 4 * 38);

        // Sizes: 38 px keys 6 px apart, 10 px from the panel's sides; the
        // composer row's 32 px app button and 40 px round buttons.
        const QList<Cell> grid = cells(p);
        QCOMPARE(grid.size(), 11);
        QPushButton *tomorrow = key(p, "Завтра");
        QPushButton *dayAfter = key(p, "Послезавтра");
        QPushButton *today = key(p, "Сегодня");
        QVERIFY(tomorrow && dayAfter && today);
        QCOMPARE(today->height(), 38);
        QCOMPARE(dayAfter->x() - tomorrow->geometry().right() - 1, 6);
        QCOMPARE(tomorrow->y() - today->geometry().bottom() - 1, 6);
        QCOMPARE(p->keysBox->mapTo(p, QPoint(0, 0)), QPoint(10, 10));
        QCOMPARE(p->width() - p->keysBox->geometry().right() - 1, 10);
        QCOMPARE(p->appButton->height(), 32);
        QCOMPARE(p->commandsButton->size(), QSize(40, 40));
        QCOMPARE(p->keysButton->size(), QSize(40, 40));
        // The app button leads the row, the commands and keyboard buttons
        // follow the editor.
        QVERIFY(p->appButton->x() < pane->input->x());
        QVERIFY(p->commandsButton->x() > pane->input->geometry().right());
        QVERIFY(p->keysButton->x() > p->commandsButton->x());

        // The keys wear the raised colour, the app button the accent.
        const Theme *t = Theme::get();
        const QImage keys = p->grab().toImage();
        const QPoint inKey = today->mapTo(p, QPoint(6, today->height() / 2));
        QVERIFY2(near(keys.pixelColor(inKey), t->panelHover), qPrintable(keys.pixelColor(inKey).name()));
        const QImage app = p->appButton->grab().toImage();
        QVERIFY2(near(app.pixelColor(app.width() - 4, app.height() / 2), t->accent),
            qPrintable(app.pixelColor(app.width() - 4, app.height() / 2).name()));

        shot(pane->plate, QStringLiteral("composer-%1").arg(mode));
        shot(window.get(), QStringLiteral("pane-%1").arg(mode));
    }
};

TARV_GUI_TEST_MAIN(TestBotPanel)
#include "test_botpanel.moc"
