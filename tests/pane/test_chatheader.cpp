// The chat header: its status line by rule, which chats offer a call, the
// click zones and their tooltips, the away request (none for a bot, a late
// answer dropped), a long title that gives way to the badges and the peer's
// turning ring, repainted alone on the ring ticks.

#include "chat/ChatHeader.h"
#include "core/Store.h"
#include "look/Paint.h"
#include "look/PaintBadges.h"
#include "look/Theme.h"
#include "media/Away.h"
#include "pane/PaneWorld.h"
#include "service/TestService.h"
#include "support/GuiFixture.h"
#include "support/OnScreen.h"
#include "support/PaintCounter.h"
#include "support/PixelsAlike.h"
#include "support/ServiceLogin.h"
#include "support/Shot.h"
#include "support/ThemeRows.h"

#include <QPainter>
#include <QPicture>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

using namespace paneworld;

// One login, one service and one store serve the whole run: initTestCase seeds and loads them, and
// init resets just the away answers and the request log. Cases that change a chat, a person or the
// typers work on the store itself, so they put the old values back for the rows that follow.
class TestChatHeader : public QObject {
    Q_OBJECT

    TestService service;
    Store *store = nullptr;

    // Hands out a reference into the store's own chat, so a write here is what a header reads
    // next. The chat has to be in the store already, since the result of find is used at once.
    Person &member(const QString &chatId, const QString &userId) { return store->find(chatId)->members[userId]; }

private slots:
    void initTestCase()
    {
        QJsonObject w = world();
        // Gives Anna an away status on the service, keyed by her id; awayLine and the ring case
        // wait for its text to arrive in the header.
        w.insert("away",
            QJsonObject{{kAnna, QJsonObject{{"status", QJsonObject{{"kind", "vacation"}, {"text", "В отпуске"}}}}}});
        service.seed(w);
        QVERIFY(ServiceLogin::startSignedIn(service, kMe));
        store = Store::get();
        store->loadChats();
        // Waits for the topic and not just for a chat, because hasCall has a row for it.
        QTRY_VERIFY_WITH_TIMEOUT(store->chat(kTopic), 10000);
        ServiceLogin::settle();
    }

    void init()
    {
        // An answer remembered from an earlier case could fill the header without a request, and
        // awayLine counts on a request being sent.
        away::forgetAll();
        service.clearLog();
    }

    void statusLine_data()
    {
        QTest::addColumn<QString>("chat");
        // The setup text steers statusLine: the words "online" and "away" may stand together,
        // "typing" stands alone, and a number replaces the member count. Without "online" the peer
        // of a direct chat is made offline.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("ink");
        QTest::newRow("typing, direct") << kDirect << "typing"
                                        << "печатает…"
                                        << "accent";
        QTest::newRow("online peer") << kDirect << "online"
                                     << "в сети"
                                     << "accent";
        // The peer is online as well here, so the row shows that the away text wins and takes the
        // muted ink with it.
        QTest::newRow("away replaces online") << kDirect << "online away"
                                              << "В отпуске"
                                              << "muted";
        QTest::newRow("offline peer") << kDirect << ""
                                      << "был(а) недавно"
                                      << "muted";
        // The bot is set online, yet its line stays "бот" in muted ink.
        QTest::newRow("bot") << kBotChat << "online"
                             << "бот"
                             << "muted";
        QTest::newRow("saved messages") << kSaved << ""
                                        << ""
                                        << "muted";
        // Russian picks the noun by the last digits: 21 ends in 1 and takes the singular, 3 takes
        // "участника".
        QTest::newRow("group of 21") << kGroup << ""
                                     << "21 участник"
                                     << "muted";
        QTest::newRow("group of 3") << kGroup << "3"
                                    << "3 участника"
                                    << "muted";
        // 112 ends in 2 but also in 12, and 11 to 14 take the form of the large numbers; a rule
        // that looked at the last digit alone would give "участника".
        QTest::newRow("group of 112") << kGroup << "112"
                                      << "112 участников"
                                      << "muted";
        QTest::newRow("channel of 14") << kChannel << ""
                                       << "14 подписчиков"
                                       << "muted";
        // 104 ends in 4 outside 11 to 14, so it takes "подписчика", while the 14 above takes
        // "подписчиков".
        QTest::newRow("channel of 104") << kChannel << "104"
                                        << "104 подписчика"
                                        << "muted";
        QTest::newRow("channel of 1") << kChannel << "1"
                                      << "1 подписчик"
                                      << "muted";
    }

    void statusLine()
    {
        QFETCH(QString, chat);
        QFETCH(QString, setup);
        QFETCH(QString, text);
        QFETCH(QString, ink);
        Chat *c = store->find(chat);
        QVERIFY(c);
        // A copy by value, written back at the end of the row, since the store outlives it.
        const Chat saved = *c;
        if (setup.contains("online")) {
            member(chat, c->peerId).isOnline = true;
        } else if (c->isDirect() && !c->peerId.isEmpty()) {
            // With the last seen time hidden the line is the vague "был(а) недавно", which does
            // not depend on when the test runs.
            member(chat, c->peerId).isOnline = false;
            member(chat, c->peerId).lastSeenHidden = true;
        }
        bool number = false;
        // toInt leaves number false for an empty text and for words, so just rows such as "112"
        // touch the count.
        const int count = setup.toInt(&number);
        if (number)
            c->memberCount = count;
        // The typist is put straight into the store, with no push through the hub, and taken out
        // again below.
        if (setup == "typing")
            store->typers[chat].insert(kAnna, std::numeric_limits<qint64>::max());
        ChatHeader header(nullptr);
        header.setChat(chat);
        // Set by hand after setChat. No events are processed before statusLine is read, so an
        // answer from the service cannot change the text in between.
        if (setup.contains("away"))
            header.awayLine = QStringLiteral("В отпуске");
        QColor colour;
        QCOMPARE(header.statusLine(&colour), text);
        QCOMPARE(colour, ink == "accent" ? Theme::get()->accent : Theme::get()->muted);
        store->typers.remove(chat);
        *store->find(chat) = saved;
    }

    void groupTypists()
    {
        store->typers[kGroup].insert(kAnna, std::numeric_limits<qint64>::max());
        store->typers[kGroup].insert(kOleg, std::numeric_limits<qint64>::max());
        ChatHeader header(nullptr);
        header.setChat(kGroup);
        QColor colour;
        const QString line = header.statusLine(&colour);
        // The order of the typists is not fixed, so the line is compared with the order the store
        // gives, and the names themselves are checked after sorting.
        QStringList names = store->typing(kGroup);
        QCOMPARE(line, names.join(QStringLiteral(", ")) + QStringLiteral(" печатает…"));
        names.sort();
        QCOMPARE(names, (QStringList{QStringLiteral("Анна"), QStringLiteral("Олег")}));
        QCOMPARE(colour, Theme::get()->accent);
        store->typers.remove(kGroup);
    }

    void hasCall_data()
    {
        QTest::addColumn<QString>("chat");
        QTest::addColumn<bool>("call");
        QTest::newRow("saved") << kSaved << false;
        QTest::newRow("bot") << kBotChat << false;
        QTest::newRow("channel") << kChannel << false;
        // A key with no chat behind it has to give a plain no.
        QTest::newRow("unknown") << QStringLiteral("nope") << false;
        QTest::newRow("person") << kDirect << true;
        QTest::newRow("group") << kGroup << true;
        QTest::newRow("topic") << kTopic << true;
    }

    void hasCall()
    {
        QFETCH(QString, chat);
        QFETCH(bool, call);
        ChatHeader header(nullptr);
        header.setChat(chat);
        QCOMPARE(header.hasCall(), call);
    }

    void zonesAndTooltips_data()
    {
        QTest::addColumn<QString>("chat");
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<QString>("signal");
        QTest::addColumn<QString>("tip");
        // The button points are measured from the right edge: at 600 px the menu is hit at x 568,
        // search at 526 and call at 484. The width has to match the resize in zonesAndTooltips.
        const int w = 600;
        QTest::newRow("menu") << kDirect << QPoint(w - 32, 30) << "menu"
                              << "Ещё";
        QTest::newRow("search") << kDirect << QPoint(w - 74, 30) << "search"
                                << "Поиск";
        QTest::newRow("call") << kDirect << QPoint(w - 116, 30) << "call"
                              << "Позвонить";
        // The same point as the call row. A channel has no call, so the spot belongs to the title
        // and a click there counts as one on the title.
        QTest::newRow("no call in a channel") << kChannel << QPoint(w - 116, 30) << "clicked"
                                              << "Профиль";
        QTest::newRow("title") << kDirect << QPoint(120, 20) << "clicked"
                               << "Профиль";
        // In a comment thread the left end goes back, although its tooltip still reads "Профиль".
        QTest::newRow("thread back") << Store::commentsKey(kChannel, "p-1") << QPoint(30, 30) << "back"
                                     << "Профиль";
        // An empty signal name makes the five spies below expect 0: the click does nothing, though
        // the tooltip is still the menu's.
        QTest::newRow("thread elsewhere") << Store::commentsKey(kChannel, "p-1") << QPoint(w - 32, 30) << ""
                                          << "Ещё";
    }

    void zonesAndTooltips()
    {
        QFETCH(QString, chat);
        QFETCH(QPoint, at);
        QFETCH(QString, signal);
        QFETCH(QString, tip);
        ChatHeader header(nullptr);
        header.resize(600, 60);
        header.setChat(chat);
        header.show();
        QVERIFY(QTest::qWaitForWindowExposed(&header));
        QSignalSpy clicked(&header, &ChatHeader::clicked);
        QSignalSpy search(&header, &ChatHeader::searchAsked);
        QSignalSpy call(&header, &ChatHeader::callAsked);
        QSignalSpy menu(&header, &ChatHeader::menuAsked);
        QSignalSpy back(&header, &ChatHeader::backAsked);
        // The tooltip follows the pointer, so the move comes before the click, and the check
        // retries until the move has been handled.
        QTest::mouseMove(&header, at);
        QTRY_COMPARE(header.toolTip(), tip);
        QTest::mouseClick(&header, Qt::LeftButton, {}, at);
        // The spies are checked together, so a click that set off a second signal would fail too.
        QCOMPARE(clicked.size(), signal == "clicked" ? 1 : 0);
        QCOMPARE(search.size(), signal == "search" ? 1 : 0);
        QCOMPARE(call.size(), signal == "call" ? 1 : 0);
        QCOMPARE(menu.size(), signal == "menu" ? 1 : 0);
        QCOMPARE(back.size(), signal == "back" ? 1 : 0);
        // The menu is asked for at a fixed spot, (586, 52) in the header, wherever the button was
        // hit; a call passes on the point of the click.
        if (signal == "menu")
            QCOMPARE(menu.first().first().toPoint(), header.mapToGlobal(QPoint(600 - 14, 52)));
        if (signal == "call")
            QCOMPARE(call.first().first().toPoint(), header.mapToGlobal(at));
        // y 100 lies below the 60 px header. The leave event is sent by hand so that the reset of
        // hover to (-1, -1) does not hang on the platform noticing the pointer go.
        QTest::mouseMove(&header, QPoint(300, 100));
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(&header, &leave);
        QCOMPARE(header.hover, QPointF(-1, -1));
    }

    void awayLine()
    {
        ChatHeader header(nullptr);
        header.setChat(kBotChat);
        ServiceLogin::settle();
        // Earlier cases' requests for people can still land in this case's
        // log on a busy machine: only a request for the bot counts.
        for (const TestService::Request &r : service.requests("GET", QStringLiteral("/api/users/{id}/away")))
            QVERIFY2(!r.path.contains(kBot.toUtf8()), r.path.constData());

        header.setChat(kDirect);
        QTRY_VERIFY_WITH_TIMEOUT(header.awayLine.contains(QStringLiteral("В отпуске")), 10000);
        QCOMPARE(header.statusLine(), header.awayLine);

        // An answer for a chat no longer shown is dropped.
        away::forgetAll();
        // Holding the answer at the service keeps Anna's request open while the header moves on to
        // the group.
        service.hold("GET", QStringLiteral("/api/users/{id}/away"));
        header.setChat(kDirect);
        QTRY_COMPARE_WITH_TIMEOUT(service.held(), 1, 10000);
        header.setChat(kGroup);
        service.clearFaults();
        service.release();
        // The late answer needs time to arrive; checked sooner, an empty awayLine would prove
        // nothing.
        ServiceLogin::settle();
        QCOMPARE(header.key, kGroup);
        QVERIFY(header.awayLine.isEmpty());
    }

    // A title too long for its room gives way to the badges, which end
    // inside the room and never under the buttons.
    void longTitleLeavesRoomForBadges_data() { addThemeRows(); }

    void longTitleLeavesRoomForBadges()
    {
        QFETCH(QString, mode);
        Theme::get()->setDark(mode == QLatin1String("dark"));
        // A reference into the store: the long name, the emoji and the ring are what the header
        // paints, and the saved copy undoes them at the end.
        Person &anna = member(kDirect, kAnna);
        const Person saved = anna;
        anna.displayName = QStringLiteral("Анна Очень-Длинная-Фамилия Которая Никак Не Помещается В Заголовке Чата");
        anna.statusEmoji = QStringLiteral("🔥");
        anna.isVip = true;
        anna.vipRingColors = QStringLiteral("default");
        ChatHeader header(nullptr);
        header.resize(520, 60);
        header.setChat(kDirect);
        header.show();
        QVERIFY(QTest::qWaitForWindowExposed(&header));
        const QImage image = header.grab().toImage();
        // Painting into a QPicture measures the badges without drawing on a widget. They start at
        // x 0 there, so the returned value is their width.
        QPicture scratch;
        QPainter p(&scratch);
        const double badges = paint::badges(p, 0, QRectF(0, 10, 0, 22), anna);
        p.end();
        QVERIFY(badges > 0);
        // The title starts at 68, so a badge position above 100 means it kept more than 32 px and
        // was not squeezed out.
        QVERIFY(header.badgesX > 100);
        // The badges end at badgesX plus their width, which may pass the room's right edge by at
        // most half a pixel of rounding.
        QVERIFY(header.badgesX + badges <= 68 + header.titleRoom() + 0.5);
        shot(&header, QStringLiteral("long-title-") + mode);
        // Nothing of the title or badges lies between the room and the call button.
        const QColor panel = Theme::get()->panel;
        // Walks the row at y 21, the middle of the badges' box (10 + 22 / 2), from just past the
        // room to the call button. Positions are multiplied by the pixel ratio because the grabbed
        // image is in device pixels.
        for (int x = int(68 + header.titleRoom()) + 1; x < header.callButton().left(); ++x)
            QCOMPARE(image.pixelColor(x * image.devicePixelRatio(), 21 * image.devicePixelRatio()), panel);
        anna = saved;
    }

    // A tick repaints the peer's ring alone (its band and sparkles, in the
    // ring's box), and what the screen then shows is what a whole paint of
    // the header at that moment draws.
    void ringTickRepaintsOnlyTheRing_data() { addThemeRows(); }

    void ringTickRepaintsOnlyTheRing()
    {
        QFETCH(QString, mode);
        Theme::get()->setDark(mode == QLatin1String("dark"));
        Person &anna = member(kDirect, kAnna);
        const Person saved = anna;
        anna.isVip = true;
        anna.vipRingColors = QStringLiteral("default");
        const qint64 start = 436'000'000LL * 4000;
        // With the ring's clock standing still, what the ring shows changes when the test moves
        // the clock and not with the time the run takes.
        paint::setRingClock([start] { return start; });
        // A failed check returns early, and the guard still gives back the real clock and Anna's
        // data. It is declared before the header, so the header is destroyed first.
        const auto restore = qScopeGuard([&] {
            paint::setRingClock({});
            anna = saved;
        });
        ChatHeader header(nullptr);
        header.resize(520, 60);
        header.setChat(kDirect);
        header.show();
        QVERIFY(QTest::qWaitForWindowExposed(&header));
        // Anna's away answer repaints the whole header when it lands: it
        // must have landed before the ticks are watched.
        QTRY_VERIFY_WITH_TIMEOUT(header.awayLine.contains(QStringLiteral("В отпуске")), 10000);
        QSignalSpy ticks(paint::ringTicker(), &QTimer::timeout);
        // One tick passes before the first picture, so that paints left over from showing the
        // window are not taken for the tick's work.
        QVERIFY(ticks.wait(5000));
        QCoreApplication::processEvents();
        const QImage before = onScreen(header, &header);

        PaintRegions log;
        header.installEventFilter(&log);
        // The clock moves on before the watched ticks, so a repainted ring has to look different
        // from the first picture.
        paint::setRingClock([start] { return start + 1333; });
        for (int i = 0; i < 3; ++i) {
            QVERIFY(ticks.wait(5000));
            QCoreApplication::processEvents();
        }
        header.removeEventFilter(&log); // a whole repaint follows
        // Taken before the whole paint, which would cover up whatever the partial paints left
        // wrong.
        const QImage shown = onScreen(header, &header);
        const QImage whole = wholeOnScreen(header, &header);

        QVERIFY(!log.regions.isEmpty());
        // The avatar is 40 px square at (16, 10). toAlignedRect rounds outwards, so pixels the
        // ring's box covers in part count as inside.
        const QRect box = paint::ringBox(QRectF(16, 10, 40, 40)).toAlignedRect();
        // Taking the box away from a painted region has to leave nothing; a remainder is a repaint
        // outside the ring.
        for (const QRegion &paint : std::as_const(log.regions))
            QCOMPARE(paint - box, QRegion());
        // Rules out a ring that stood still, for which the comparison with the whole paint would
        // pass as well.
        QVERIFY(shown != before);
        QCOMPARE(shown.size(), whole.size());
        const QString differs = whereDiffers(shown, whole);
        QVERIFY2(differs.isEmpty(), qPrintable(differs));
    }
};

TARV_GUI_TEST_MAIN(TestChatHeader)
#include "test_chatheader.moc"
