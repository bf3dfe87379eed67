// The empty-chat greeting against the test service and its hub: which card
// each kind of chat gets, the bot's description, the greeting sticker and
// the shared pack list, when the card shows and hides (in the real pane
// too), its size and presses, and pictures of the three kinds.
#include <QtTest>

#include "PackFixture.h"
#include "chat/ChatPane.h"
#include "core/Store.h"
#include "look/Theme.h"
#include "media/Images.h"
#include "pane/PaneHost.h"
#include "pane/PaneLive.h"
#include "pane/PaneWorld.h"
#include "stickers/ChatGreeting.h"
#include "support/GuiFixture.h"
#include "support/Shot.h"
#include "support/ThemeRows.h"

#include <QFontMetrics>
#include <QTextLayout>

namespace {

using paneworld::kMe;

// world() adds these chats and the tests look them up by the same ids, so an id changed here
// changes in both places.
const QString kVera = QStringLiteral("d-vera");
const QString kIvan = QStringLiteral("d-ivan");
const QString kLena = QStringLiteral("d-lena");
const QString kRobo = QStringLiteral("d-robo");
const QString kQuiet = QStringLiteral("d-quiet"); // a bot without a description
const QString kSelf = QStringLiteral("d-self2");
const QString kGroupEmpty = QStringLiteral("g-empty");
const QString kChannelEmpty = QStringLiteral("c-empty");
const QString kWave = QStringLiteral("👋");

// Builds on the shared pane world instead of replacing it, so that world's own chats, such as
// paneworld::kDirect with its messages, stay usable beside the empty ones added here.
QJsonObject world()
{
    using paneworld::chat;
    using paneworld::user;
    QJsonObject w = paneworld::world();
    const QJsonObject me = user(kMe, "Я");
    // Both arrays are copies, so the appends below leave w as it was until the arrays are inserted
    // again near the end.
    QJsonArray users = w.value("users").toArray();
    QJsonArray chats = w.value("chats").toArray();
    // The third argument, true, makes the person a bot; these two chats come out as kind 3 in
    // kinds().
    const QList<std::pair<QString, QJsonObject>> people{{kVera, user("u-vera", "Вера")},
        {kIvan, user("u-ivan", "Иван")}, {kLena, user("u-lena", "Лена")}, {kRobo, user("u-robo", "Прогнозист", true)},
        {kQuiet, user("u-quiet", "Молчун", true)}};
    for (const auto &[id, person] : people) {
        users.append(person);
        chats.append(chat(id, "Direct", "", {me, person}));
    }
    // With the user as the sole member the chat has no peer. That is one of two shapes of saved
    // messages; savedWithOwnPeer() forges the other.
    chats.append(chat(kSelf, "Direct", "", {me}));
    chats.append(chat(kGroupEmpty, "Group", "Пустая группа", {me, people.first().second}, 2));
    chats.append(chat(kChannelEmpty, "Channel", "Пустой канал", {me}, 1));
    w.insert("users", users);
    w.insert("chats", chats);
    // The spaces around the text are deliberate: kinds() expects them trimmed. "u-quiet" has no
    // entry here, so its card must fall back on the default line.
    w.insert(
        "bots", QJsonObject{{"u-robo", QJsonObject{{"description", "  Прогноз погоды на сегодня и на неделю.  "}}}});
    return w;
}

} // namespace

// moc needs QObject to be the first base. The rig's service, hub and store serve the whole run, so
// a change made by one test reaches the next unless init() or the test itself undoes it.
class GreetingTest : public QObject, PaneRig {
    Q_OBJECT

    QWidget host;
    int served = 0;

    // Makes one sticker per tag and puts its picture on the service. Ids count from 1, so with
    // prefix "pn" the second tag becomes "pn-2" at /media/g-pn-2.png. Packs seeded together need
    // different prefixes, or their ids and pictures would collide.
    QJsonArray items(const QString &prefix, const QStringList &tags)
    {
        QJsonArray out;
        for (int i = 0; i < tags.size(); ++i) {
            const QString id = QStringLiteral("%1-%2").arg(prefix).arg(i + 1);
            const QString url = QStringLiteral("/media/g-%1.png").arg(id);
            // The remainder keeps the hue below 360: for "pn", the second sticker gets 70 + 80 =
            // 150 and the fifth 280 + 80 = 360, which becomes 0.
            packfix::putStill(service, url, QColor::fromHsv((i * 70 + prefix.size() * 40) % 360, 160, 230), kWave);
            out.append(packfix::item(id, url, tags.at(i)));
        }
        return out;
    }

    // The user's sticker packs, in the service's shape.
    void seedPacks(const QJsonArray &packs)
    {
        // Replaces the user's whole pack entry, so packs of an earlier seed do not linger.
        service.data().insert(
            "stickerPacks", QJsonObject{{kMe, QJsonObject{{"stickers", packs}, {"emoji", QJsonArray()}}}});
        // The list and its asked flag belong to the class, not to one card, and outlive the cards.
        // Unless both are reset, the next card would choose from the old packs and send no
        // request.
        ChatGreeting::sharedPacks().clear();
        ChatGreeting::packsAsked() = false;
    }

    // Counts from the last clearLog(), which init() calls, so a test starts at zero.
    int listAsks() const { return int(service.requests("GET", "/api/stickers").size()); }

    // The chat's messages, loaded into the store.
    void loaded(const QString &id)
    {
        // Lists stay in the store between tests, so a chat loaded earlier costs no second request.
        if (store->messageLists.contains(id))
            return;
        store->loadMessages(id);
        // On a timeout the macro records the failure and returns from this helper alone; the
        // calling test runs on.
        QTRY_VERIFY_WITH_TIMEOUT(store->messageLists.contains(id), 10000);
    }

    // A card set to the chat once its messages are loaded, every reply in.
    std::unique_ptr<ChatGreeting> card(const QString &id)
    {
        // The messages come first because the card stays hidden for a chat whose list is not in
        // the store, and nothing here calls refresh() later.
        loaded(id);
        auto g = std::make_unique<ChatGreeting>(&host);
        g->setChat(id);
        // setChat() only starts the requests for a bot's description or the packs; their replies
        // come in while this waits.
        ServiceLogin::settle();
        return g;
    }

    // The wave sits at places 2, 3 and 5 of the open panel pack, so "pn-2", "pn-3" and "pn-5" are
    // the possible picks. The locked pack stands before it and the one outside the panel after it,
    // so taking simply the first wave found would fail the tests.
    void standardPacks()
    {
        using packfix::pack;
        seedPacks({pack("p-locked", "Закрытый", items("lk", {kWave, kWave}), {{"locked", true}, {"price", 10}}),
            pack("p-panel", "Панельный", items("pn", {"😀", kWave, "👋🏽", "🐱", kWave})),
            pack("p-other", "Чужой", items("ot", {kWave, kWave}), {{"inPanel", false}})});
    }

private slots:
    void initTestCase()
    {
        QVERIFY(startPaneLive(service, world(), th, live, kVera));
        store = Store::get();
        host.resize(600, 600);
        host.show();
        // Showing a window is asynchronous, so the tests start only once it is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(&host));
    }

    // The order matters: faults go and packs are seeded first, then replies still under way from
    // the last test are let in, and the log is cleared last so those requests are not counted in
    // the new test.
    void init()
    {
        Theme::get()->setDark(false);
        service.clearFaults();
        standardPacks();
        ServiceLogin::settle();
        service.clearLog();
    }

    // ---------------------------------------------------------------- kinds

    void kinds_data()
    {
        // Kind 0 means no card, 1 a person, 2 saved messages and 3 a bot. "emitted" is how often
        // shownChanged may fire from setChat() until the replies are in.
        QTest::addColumn<QString>("chat");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<int>("emitted");
        const QString saved = QStringLiteral("• Пересылайте сюда сообщения\n• Сохраняйте файлы, снимки и заметки\n"
                                             "• Открывайте их на любом устройстве");
        QTest::newRow("saved, no peer") << kSelf << 2 << saved << true << 1;
        QTest::newRow("bot") << kRobo << 3 << "Прогноз погоды на сегодня и на неделю." << true << 1;
        QTest::newRow("bot without description")
            << kQuiet << 3 << "Нажмите «НАЧАТЬ» внизу, чтобы начать разговор с ботом." << true << 1;
        QTest::newRow("person") << kVera << 1 << "Отправьте сообщение или нажмите на приветствие ниже." << true << 1;
        // The group and the channel are loaded and empty like the others, so it is the type of
        // chat alone that denies them a card.
        QTest::newRow("group") << kGroupEmpty << 0 << "" << false << 0;
        QTest::newRow("channel") << kChannelEmpty << 0 << "" << false << 0;
        QTest::newRow("unknown chat") << "d-nowhere" << 0 << "" << false << 0;
    }

    void kinds()
    {
        QFETCH(QString, chat);
        QFETCH(int, kind);
        QFETCH(QString, body);
        QFETCH(bool, shown);
        QFETCH(int, emitted);
        // The last row's id is not in the store, and the card is given it just so, without
        // loading.
        if (store->chat(chat))
            loaded(chat);
        // card() is not used here because the spy must be connected before setChat(), which can
        // show a person's card before it returns.
        auto g = std::make_unique<ChatGreeting>(&host);
        QSignalSpy shownSpy(g.get(), &ChatGreeting::shownChanged);
        g->setChat(chat);
        ServiceLogin::settle();
        QCOMPARE(g->cardKind, kind);
        QCOMPARE(g->body(), body);
        QCOMPARE(!g->isHidden(), shown);
        // Shown once; a bot's card once its description is in.
        QCOMPARE(shownSpy.size(), emitted);
        // A card that was never shown must not announce that it is hidden, so a false here is an
        // error.
        for (const QList<QVariant> &args : shownSpy)
            QVERIFY(args.at(0).toBool());
        QCOMPARE(g->greetRect().isEmpty(), kind != 1);
        // The star stands for the chat id. The bot without a description is asked about once too,
        // since the card learns of the lack only from the reply.
        QCOMPARE(int(service.requests("GET", "/api/chats/*/bot-info").size()), kind == 3 ? 1 : 0);
    }

    // A direct chat whose peer is the user is the saved messages too.
    void savedWithOwnPeer()
    {
        // The service's world gives this chat no peer, so the peer is written straight into the
        // store's chat and cleared again at the end for the tests that follow.
        loaded(kSelf);
        store->find(kSelf)->peerId = kMe;
        auto g = card(kSelf);
        QCOMPARE(g->cardKind, 2);
        // Saved messages offer no sticker, so they must not cost a request for the packs.
        QCOMPARE(listAsks(), 0);
        store->find(kSelf)->peerId.clear();
    }

    // The description is the bot maker's text: a direction override in it
    // ends with it, so text laid out after it stays after it.
    void descriptionIsAnIsolatedRun()
    {
        // The usual bots are kept and put back as soon as the card has its reply, as later tests
        // read the normal description.
        const QJsonValue bots = service.data().value("bots");
        // U+202E turns the text after it right to left until it is closed, and this description
        // never closes it.
        service.data().insert("bots",
            QJsonObject{{"u-robo", QJsonObject{{"description", QStringLiteral("\u202Eсправа налево, без конца")}}}});
        auto g = card(kRobo);
        service.data().insert("bots", bots);
        const QString body = g->body();
        // Contained rather than equal, which leaves room for marks that confine the direction.
        QVERIFY(body.contains(QStringLiteral("справа налево, без конца")));
        // A tail is laid out behind the body and the x of its first position is read. With the
        // override leaking, the tail would be drawn to the left of the description and that x
        // would fall short of the body's width; one pixel is allowed for rounding.
        QTextLayout layout(body + QStringLiteral("|после"), Theme::get()->font(13, 400));
        layout.beginLayout();
        const QTextLine line = layout.createLine();
        layout.endLayout();
        // The text after begins where the description's width ends.
        QVERIFY2(line.cursorToX(int(body.size())) >= QFontMetricsF(layout.font()).horizontalAdvance(body) - 1,
            qPrintable(QString::number(line.cursorToX(int(body.size())))));
        g->resize(g->cardSize(420));
        shot(g.get(), QStringLiteral("greeting-override"));
    }

    void botInfoFailureKeepsTheDefault()
    {
        // A failed request must leave the same card as a bot without a description. init() removes
        // the fault before the next test.
        service.fail("GET", "/api/chats/*/bot-info", 500);
        auto g = card(kRobo);
        QCOMPARE(g->cardKind, 3);
        QVERIFY(g->botDescription.isEmpty());
        QCOMPARE(g->body(), QStringLiteral("Нажмите «НАЧАТЬ» внизу, чтобы начать разговор с ботом."));
    }

    void lateBotInfoIsIgnored()
    {
        loaded(kRobo);
        loaded(kVera);
        service.hold("GET", "/api/chats/*/bot-info");
        ChatGreeting g(&host);
        g.setChat(kRobo);
        // The switch has to wait until the request is at the service; made sooner, there might be
        // no late reply to ignore.
        QTRY_COMPARE_WITH_TIMEOUT(service.held(), 1, 10000);
        g.setChat(kVera);
        // Connected after the switch, so the person's own card appearing is not counted and any
        // signal seen comes from the replies.
        QSignalSpy shownSpy(&g, &ChatGreeting::shownChanged);
        service.release();
        ServiceLogin::settle();
        QCOMPARE(g.chatId, kVera);
        QVERIFY(g.botDescription.isEmpty());
        QCOMPARE(g.body(), QStringLiteral("Отправьте сообщение или нажмите на приветствие ниже."));
        QVERIFY(shownSpy.isEmpty());
    }

    // The card waits for the description, so it never jumps to a new size.
    void descriptionArrivingShowsTheCard()
    {
        loaded(kRobo);
        service.hold("GET", "/api/chats/*/bot-info");
        ChatGreeting g(&host);
        g.setChat(kRobo);
        // The messages are loaded and empty, so the held description is all that keeps the card
        // back.
        QVERIFY(g.isHidden());
        QSignalSpy shownSpy(&g, &ChatGreeting::shownChanged);
        QTRY_COMPARE_WITH_TIMEOUT(service.held(), 1, 10000);
        service.release();
        QVERIFY(shownSpy.wait(10000));
        QVERIFY(shownSpy.last().at(0).toBool());
        QVERIFY(!g.isHidden());
        QCOMPARE(g.botDescription, QStringLiteral("Прогноз погоды на сегодня и на неделю."));
        QCOMPARE(shownSpy.size(), 1);
    }

    // ---------------------------------------------------------------- the sticker

    void stickerChoice_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QStringList>("allowed");
        // "pn-3" carries a wave with a skin tone, which has to count as a wave as well. The
        // "standard" row seeds nothing, since init() has already done so.
        QTest::newRow("panel packs first") << "standard" << QStringList{"pn-2", "pn-3", "pn-5"};
        QTest::newRow("else packs not in the panel") << "no panel wave" << QStringList{"ot-1", "ot-2"};
        QTest::newRow("never a locked pack") << "locked only" << QStringList();
        QTest::newRow("no pack at all") << "empty" << QStringList();
    }

    void stickerChoice()
    {
        QFETCH(QString, which);
        QFETCH(QStringList, allowed);
        using packfix::pack;
        if (which == "no panel wave")
            seedPacks({pack("p-panel", "Панельный", items("pn", {"😀", "🐱"})),
                pack("p-locked", "Закрытый", items("lk", {kWave}), {{"locked", true}, {"inPanel", false}}),
                pack("p-other", "Чужой", items("ot", {kWave, "👋🏻"}), {{"inPanel", false}})});
        else if (which == "locked only")
            seedPacks({pack("p-locked", "Закрытый", items("lk", {kWave, kWave}), {{"locked", true}})});
        else if (which == "empty")
            seedPacks({});
        // The pick may differ from chat to chat, so the test asks only that it is allowed and
        // stays the same for its chat.
        for (const QString &chat : {kVera, kIvan, kLena}) {
            auto g = card(chat);
            QCOMPARE(g->cardKind, 1);
            if (allowed.isEmpty()) {
                QVERIFY(g->stickerId.isEmpty());
            } else {
                QVERIFY2(allowed.contains(g->stickerId), qPrintable(g->stickerId));
                QCOMPARE(g->stickerUrl, QStringLiteral("/media/g-%1.png").arg(g->stickerId));
            }
            // The same chat, again and on another card, gets the same one.
            const QString first = g->stickerId;
            // Going through another chat makes the card choose anew on its return instead of
            // keeping what it had: d-ivan goes by way of d-vera, the other two by way of d-ivan.
            g->setChat(kIvan == chat ? kVera : kIvan);
            g->setChat(chat);
            QCOMPARE(g->stickerId, first);
            ChatGreeting other(&host);
            // No settle() is needed, because the shared list is already in memory and the choice
            // is made within setChat().
            other.setChat(chat);
            QCOMPARE(other.stickerId, first);
        }
        // The list was asked for once for all cards.
        QCOMPARE(listAsks(), 1);
    }

    void listAskedAgainOnlyAfterFailure()
    {
        // The final 1 limits the fault to one request, so the second ask gets the real list.
        service.fail("GET", "/api/stickers", 500, QByteArray(), 1);
        auto g = card(kVera);
        QCOMPARE(listAsks(), 1);
        QVERIFY(!ChatGreeting::packsAsked());
        QVERIFY(g->stickerId.isEmpty());
        // The next direct chat asks again and gets its sticker.
        g->setChat(kIvan);
        ServiceLogin::settle();
        QCOMPARE(listAsks(), 2);
        QVERIFY(!g->stickerId.isEmpty());
        // A list that came back empty is not asked for again.
        seedPacks({});
        // seedPacks() has reset the asked flag, so this makes the third request. Its empty reply
        // counts as an answer, and the switches after it must add no fourth.
        g->setChat(kVera);
        ServiceLogin::settle();
        QCOMPARE(listAsks(), 3);
        g->setChat(kLena);
        g->setChat(kVera);
        ServiceLogin::settle();
        QCOMPARE(listAsks(), 3);
        QVERIFY(ChatGreeting::packsAsked());
        QVERIFY(g->stickerId.isEmpty());
    }

    // The packs belong to the account: another one asks anew.
    void accountSwitchEmptiesTheList()
    {
        auto g = card(kVera);
        QCOMPARE(listAsks(), 1);
        QVERIFY(!ChatGreeting::sharedPacks().isEmpty());
        // Clearing the store stands in for the change of account. The chats are gone with it, so
        // they have to be back before messages can be loaded.
        store->clear();
        store->loadChats();
        QTRY_VERIFY_WITH_TIMEOUT(store->chat(kIvan), 10000);
        loaded(kIvan);
        g->setChat(kIvan);
        // No events have run since setChat(), so the new reply cannot be in yet: an empty list
        // here shows that the old packs were dropped and not merely replaced.
        QVERIFY(ChatGreeting::sharedPacks().isEmpty());
        ServiceLogin::settle();
        QCOMPARE(listAsks(), 2);
        QVERIFY(!g->stickerId.isEmpty());
    }

    // ---------------------------------------------------------------- timing

    void showsOnlyWhenLoadedAndEmpty()
    {
        // Earlier tests may have loaded this chat, and the card must start without a list.
        store->messageLists.remove(kLena);
        ChatGreeting g(&host);
        QSignalSpy shownSpy(&g, &ChatGreeting::shownChanged);
        g.setChat(kLena);
        QVERIFY(g.isHidden());
        QVERIFY(shownSpy.isEmpty());
        // The test takes the owner's part and calls refresh() when the store reports the card's
        // chat. With g as context the connection ends with the card, which the lambda holds by
        // reference.
        connect(store, &Store::messagesChanged, &g, [&g](const QString &key) {
            if (key == g.chatId)
                g.refresh();
        });
        store->loadMessages(kLena);
        QVERIFY(shownSpy.wait(10000));
        QCOMPARE(shownSpy.last().at(0).toBool(), true);
        QVERIFY(!g.isHidden());
        // A chat with messages: hidden at once.
        loaded(paneworld::kDirect);
        g.setChat(paneworld::kDirect);
        QVERIFY(g.isHidden());
        QCOMPARE(shownSpy.last().at(0).toBool(), false);
        // A list that goes away hides a shown card; a hidden one stays
        // hidden without a word.
        g.setChat(kLena);
        QVERIFY(!g.isHidden());
        // Taken out of the map directly, the list goes without a signal, hence the refresh() by
        // hand.
        store->messageLists.remove(kLena);
        g.refresh();
        QVERIFY(g.isHidden());
        QCOMPARE(shownSpy.last().at(0).toBool(), false);
        const int before = int(shownSpy.size());
        g.setChat(kLena);
        g.refresh();
        QCOMPARE(shownSpy.size(), before);
    }

    void pushedMessageHidesTheCardInThePane()
    {
        QVERIFY(freshPane());
        pane->open(kLena);
        QTRY_VERIFY_WITH_TIMEOUT(store->messageLists.contains(kLena), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(pane->greeting->isVisible(), 10000);
        QCOMPARE(pane->greeting->cardKind, 1);
        // The card is visible by now, so the spy records only what the push causes.
        QSignalSpy shownSpy(pane->greeting, &ChatGreeting::shownChanged);
        QCOMPARE(
            th->push(QStringLiteral("ReceiveMessage"), {paneworld::message("push-1", kLena, "u-lena", "привет!", 30)}),
            1);
        QVERIFY(shownSpy.wait(10000));
        QCOMPARE(shownSpy.last().at(0).toBool(), false);
        QVERIFY(pane->greeting->isHidden());
        // From here on d-lena has a message. Qt Test runs the slots in the order they are
        // declared, so tests that need this chat empty belong above this one.
        QCOMPARE(store->messages(kLena).size(), 1);
        window.reset();
    }

    // ---------------------------------------------------------------- layout

    void cardSize_data()
    {
        // A card takes the width on offer up to a limit of 320 for a person or saved messages and
        // 420 for a bot: 300 stays 300, 500 becomes 320.
        QTest::addColumn<QString>("chat");
        QTest::addColumn<int>("available");
        QTest::addColumn<int>("width");
        QTest::newRow("person, narrow") << kVera << 300 << 300;
        QTest::newRow("person, wide") << kVera << 500 << 320;
        QTest::newRow("saved, narrow") << kSelf << 250 << 250;
        QTest::newRow("saved, wide") << kSelf << 330 << 320;
        QTest::newRow("bot, below 420") << kRobo << 400 << 400;
        QTest::newRow("bot, wide") << kRobo << 700 << 420;
    }

    void cardSize()
    {
        QFETCH(QString, chat);
        QFETCH(int, available);
        QFETCH(int, width);
        auto g = card(chat);
        const QSize size = g->cardSize(available);
        QCOMPARE(size.width(), width);
        const int h1 = QFontMetrics(Theme::get()->font(15, 600)).height();
        const int align = g->cardKind == 2 ? Qt::AlignLeft : Qt::AlignHCenter;
        // The text has 22 px free on either side, so a 300 px card wraps it at 256. The 10000 is
        // just a height that wrapping will not reach.
        const int body = QFontMetrics(Theme::get()->font(13, 400))
                             .boundingRect(QRect(0, 0, width - 44, 10000), Qt::TextWordWrap | align, g->body())
                             .height();
        QVERIFY(body > 0);
        // From the top: 22 px, the heading's line, 8 px, the body, for a person 14 px and the 150
        // px square, then 22 px.
        QCOMPARE(size.height(), h1 + 22 + body + 8 + (g->cardKind == 1 ? 164 : 0) + 22);
        g->resize(size);
        if (g->cardKind == 1) {
            // At a width of 320 the square starts at x = 85. QRectF::bottom() is top plus height,
            // without QRect's one pixel less, so the gap of 22 is exact.
            QCOMPARE(g->greetRect(), QRectF((width - 150) / 2.0, size.height() - 172.0, 150, 150));
            QCOMPARE(size.height() - g->greetRect().bottom(), 22.0);
        }
    }

    void press_data()
    {
        QTest::addColumn<bool>("withSticker");
        QTest::newRow("sticker") << true;
        QTest::newRow("emoji") << false;
    }

    void press()
    {
        QFETCH(bool, withSticker);
        if (!withSticker)
            seedPacks({});
        auto g = card(kVera);
        // No layout sizes the card, and greetRect() follows from its size, so it must be resized
        // before the square is pressed.
        g->resize(g->cardSize(400));
        QSignalSpy sticker(g.get(), &ChatGreeting::stickerPicked);
        QSignalSpy text(g.get(), &ChatGreeting::textPicked);
        // Outside the square nothing happens.
        QTest::mouseClick(g.get(), Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(sticker.size() + text.size(), 0);
        QTest::mouseClick(g.get(), Qt::LeftButton, {}, g->greetRect().center().toPoint());
        // One press must raise exactly one of the two signals: the sticker's id if there is one,
        // else the wave as plain text.
        if (withSticker) {
            QCOMPARE(sticker.size(), 1);
            QCOMPARE(sticker.first().at(0).toString(), g->stickerId);
            QVERIFY(text.isEmpty());
        } else {
            QCOMPARE(text.size(), 1);
            QCOMPARE(text.first().at(0).toString(), kWave);
            QVERIFY(sticker.isEmpty());
        }
    }

    // ---------------------------------------------------------------- pictures

    void pictures_data() { addThemeRows(); }

    void pictures()
    {
        QFETCH(QString, mode);
        Theme::get()->setMode(mode);
        for (const QString &chat : {kVera, kSelf, kRobo}) {
            QWidget backdrop;
            backdrop.setAutoFillBackground(true);
            QPalette pal = backdrop.palette();
            pal.setColor(QPalette::Window, Theme::get()->chatBackground);
            backdrop.setPalette(pal);
            // Declared after the backdrop, the card is destroyed before it. The other way round
            // the backdrop would delete its child and the pointer would delete it again.
            auto g = std::make_unique<ChatGreeting>(&backdrop);
            loaded(chat);
            g->setChat(chat);
            ServiceLogin::settle();
            const QSize size = g->cardSize(460);
            // Leaves 20 px of chat background around the card.
            backdrop.resize(size.width() + 40, size.height() + 40);
            g->setGeometry(20, 20, size.width(), size.height());
            if (!g->stickerUrl.isEmpty())
                QTRY_VERIFY_WITH_TIMEOUT(!Images::get()->image(g->stickerUrl).isNull(), 10000);
            QVERIFY(!shot(&backdrop, QStringLiteral("greeting-%1-").arg(chat) + mode).isEmpty());
        }
        // No sticker: the emoji, under the pointer.
        seedPacks({});
        QWidget backdrop;
        auto g = card(kIvan);
        g->setParent(&backdrop);
        const QSize size = g->cardSize(460);
        backdrop.resize(size);
        g->setGeometry(0, 0, size.width(), size.height());
        QVERIFY(g->stickerId.isEmpty());
        // The hover state is set directly, so the picture does not depend on where the real
        // pointer is.
        g->greetHover = true;
        QVERIFY(!shot(&backdrop, "greeting-emoji-" + mode).isEmpty());
        // The theme is shared by the whole program, so the mode is put back.
        Theme::get()->setMode(QStringLiteral("light"));
    }
};

TARV_GUI_TEST_MAIN(GreetingTest)
#include "test_greeting.moc"
