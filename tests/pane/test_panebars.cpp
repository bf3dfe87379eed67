// The bars of the conversation pane against the test service: the pinned
// bar stepping through pins, the topic bar's chips, wheel and picks, the
// channel bar (a reader's mute toggle, an unused bot's start button), the
// keyboard buttons under bot messages and calls from the header and the call
// bar, with pictures of each in both themes.

#include "bots/MiniApp.h"
#include "calls/CallBar.h"
#include "calls/Calls.h"
#include "calls/GroupCall.h"
#include "chat/ChatHeader.h"
#include "chat/ChatPane.h"
#include "chat/InputBox.h"
#include "chat/MessageView.h"
#include "chat/PinnedBar.h"
#include "chat/Pulse.h"
#include "chat/TopicBar.h"
#include "core/Hub.h"
#include "core/Store.h"
#include "livestore/HubWaits.h"
#include "look/Prefs.h"
#include "look/Theme.h"
#include "media/MediaEngine.h"
#include "pane/BarsWorld.h"
#include "pane/PaneHost.h"
#include "pane/PaneLive.h"
#include "service/TestHub.h"
#include "service/TestService.h"
#include "stickers/ChatGreeting.h"
#include "support/DialogAnswerer.h"
#include "support/GuiFixture.h"
#include "support/LinkCatcher.h"
#include "support/ScriptedEngine.h"
#include "support/Shot.h"
#include "support/ThemeRows.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolTip>
#include <QWheelEvent>
#include <QtTest>

#include <memory>

using namespace barsworld;

namespace {

// Colours are compared with a little room for antialiasing.
bool near(const QColor &a, const QColor &b, int room = 24)
{
    // Each of red, green and blue may differ by up to room, the limit included; alpha is not
    // looked at. With room 8, a red of 255 matches 247 but not 246.
    return std::abs(a.red() - b.red()) <= room && std::abs(a.green() - b.green()) <= room
        && std::abs(a.blue() - b.blue()) <= room;
}

// Sends a turn of an ordinary mouse wheel at the widget's centre: the angle delta is set and the
// pixel delta is left empty, as a touchpad would not do. sendEvent delivers it before returning,
// so a test can check the offset on the next line. A negative delta scrolls towards the end, and
// 120 is one notch.
void wheel(QWidget *w, int delta)
{
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    QWheelEvent e(
        at, w->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
}

// The tooltip label on screen, if any.
QWidget *tipLabel()
{
    // Qt keeps its tooltip label in a private class with no accessor, so it is found by class name
    // among the top-level widgets. The visibility check skips a label that is hidden but not yet
    // destroyed.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->inherits("QTipLabel") && w->isVisible())
            return w;
    }
    return nullptr;
}

} // namespace

// The service, the hub link and the store are set up once and live through all the tests, while
// init builds a fresh pane for each. A test that edits the service's data, the store's drafts or a
// call's state therefore has to put it back, or later tests start from the wrong chats. Many
// checks read the widgets' own fields, such as index, offset and current, and compare grabbed
// pixels where the drawing itself matters.
class TestPaneBars : public QObject, PaneRig {
    Q_OBJECT

    void openLoaded(const QString &key) { openAndLoad(pane, key); }

    // Gives the address of a list element, not a copy, and null when the chat has no message with
    // that id. A caller that goes on to disturb the connection copies the message first, as
    // callbackWithTheHubDown does.
    const Message *messageOf(const QString &key, const QString &id) const
    {
        for (const Message &m : store->messages(key)) {
            if (m.id == id)
                return &m;
        }
        return nullptr;
    }

    // The payload carries the whole new pin list, not a difference. The spy is made before the
    // push so that a quick chatsChanged cannot slip by unseen. A failed check returns from this
    // helper alone; the failure is recorded, but the calling test goes on.
    void pushPins(const QString &chatId, const QJsonArray &pins)
    {
        QSignalSpy changed(store, &Store::chatsChanged);
        QCOMPARE(th->push(QStringLiteral("MessagePinned"), {QJsonObject{{"chatId", chatId}, {"pins", pins}}}), 1);
        QVERIFY(changed.wait(10000));
    }

    // Replaces the service's record of a chat.
    void putChat(const QJsonObject &chat)
    {
        // toArray gives a copy, so the edited array has to be inserted back to take effect. An id
        // the service does not know changes nothing; no chat is added. The store learns of the new
        // record when it next loads its chats.
        QJsonArray chats = service.data().value("chats").toArray();
        for (qsizetype i = 0; i < chats.size(); ++i) {
            if (chats.at(i).toObject().value("id") == chat.value("id"))
                chats.replace(i, chat);
        }
        service.data().insert("chats", chats);
    }

    // Clicks the header's call button; the point it reports.
    QPoint pressCall()
    {
        // The button's place is asked of the header at the time of the click, in the header's own
        // coordinates. The global form is returned because tipAt compares it with the tooltip's
        // screen geometry.
        const QPoint at = pane->header->callButton().center().toPoint();
        QTest::mouseClick(pane->header, Qt::LeftButton, {}, at);
        return pane->header->mapToGlobal(at);
    }

    // The tooltip shows text, near the global point it was asked for.
    void tipAt(const QString &text, QPoint at)
    {
        QTRY_VERIFY(tipLabel());
        QCOMPARE(QToolTip::text(), text);
        // Just below the point, to its right, or to its left where the
        // screen ends.
        const QRect tip = tipLabel()->geometry();
        // Either edge of the tip may lie within 40 px of the point. For a point at x 500, a tip
        // starting at 502 passes, and so does one ending at 490 that was moved left by the
        // screen's edge.
        const bool across = std::abs(tip.left() - at.x()) <= 40 || std::abs(tip.right() - at.x()) <= 40;
        QVERIFY2(across && std::abs(tip.top() - at.y()) <= 40,
            qPrintable(QStringLiteral("tip at %1,%2 for %3,%4").arg(tip.x()).arg(tip.y()).arg(at.x()).arg(at.y())));
        // The label can stay on screen for a moment after hideText, so the helper waits for it to
        // go. Otherwise the next tipAt could find this old label and measure its position.
        QToolTip::hideText();
        QTRY_VERIFY(!tipLabel());
    }

private slots:
    // The engine is installed before the pane's live connection starts, so the calls made later
    // run on the scripted one. The callback handler is empty because the tests look at the
    // invocations the hub recorded, not at a reply.
    void initTestCase()
    {
        MediaEngine::install(new ScriptedEngine);
        QVERIFY(startPaneLive(service, barsworld::world(), th, live, kForum8));
        th->handle(QStringLiteral("SendCallbackQuery"), [](TestHub::Call &) {});
        store = Store::get();
    }

    void init()
    {
        // Resets the theme that the dark row of looks leaves behind; the colour checks in the
        // other tests then start from the light one.
        Theme::get()->setDark(false);
        QVERIFY(freshPane());
    }

    void cleanup()
    {
        window.reset();
        ServiceLogin::settle();
    }

    void cleanupTestCase()
    {
        // No event loop ends this program, so nothing emits aboutToQuit.
        Calls::get()->quietForExit();
    }

    // ------------------------------------------------------------ pinned bar

    void pinsStepAndWrap()
    {
        openLoaded(kDirect);
        PinnedBar *bar = pane->pinned;
        QVERIFY(bar->isVisible());
        QCOMPARE(bar->index, 0);
        // The index counts from 0 and the title from 1, so index 0 of 3 reads as 1 of 3.
        QCOMPARE(PinnedBar::title(bar->index, 3), QStringLiteral("Закреплённое 1 из 3"));
        // The top segment is bright, the others dim.
        const QList<QRectF> column = PinnedBar::segments(3, 0, bar->height());
        // Segment centres are in widget coordinates and are used directly as image pixels, which
        // holds at a device pixel ratio of 1. The rectangles are computed with the bar's real
        // height, so they match what it painted.
        QImage img = bar->grab().toImage();
        const Theme *t = Theme::get();
        QVERIFY(near(img.pixelColor(column.at(0).center().toPoint()), t->accent, 8));
        QVERIFY(!near(img.pixelColor(column.at(1).center().toPoint()), t->accent, 8));

        QSignalSpy go(bar, &PinnedBar::go);
        // A click jumps to the pin shown before the click and then moves on. The first click goes
        // to m-1 and leaves index 1; the third goes to m-3 and wraps to 0, so the fourth goes to
        // m-1 again.
        const QStringList jumps{"m-1", "m-2", "m-3", "m-1"};
        const QList<int> after{1, 2, 0, 1};
        for (int i = 0; i < jumps.size(); ++i) {
            QTest::mouseClick(bar, Qt::LeftButton);
            QCOMPARE(go.last().at(0).toString(), jumps.at(i));
            QCOMPARE(bar->index, after.at(i));
        }
        QCOMPARE(PinnedBar::title(bar->index, 3), QStringLiteral("Закреплённое 2 из 3"));
        img = bar->grab().toImage();
        QVERIFY(near(img.pixelColor(column.at(1).center().toPoint()), t->accent, 8));
        QVERIFY(!near(img.pixelColor(column.at(0).center().toPoint()), t->accent, 8));

        // Pins going while the bar points past their end start it over.
        QTest::mouseClick(bar, Qt::LeftButton);
        // The loop left index 1 and this click made it 2, the third pin. A list of two has no such
        // entry, and the bar goes back to 0 rather than to the last remaining pin.
        QCOMPARE(bar->index, 2);
        pushPins(kDirect, {pin("m-1", "сообщение 1"), pin("m-2", "второе")});
        QCOMPARE(bar->index, 0);
        QVERIFY(bar->isVisible());

        // The last unpin, as the service reports it, hides the bar.
        QJsonObject direct = service.chat(kDirect);
        const QJsonObject saved = direct;
        direct.remove("pinnedMessages");
        // The record loses its pins before the event is sent. The event names m-1 alone, while the
        // store still holds m-1 and m-2, so a bar that hides shows that the service's state was
        // taken over.
        putChat(direct);
        QCOMPARE(
            th->push(QStringLiteral("MessageUnpinned"), {QJsonObject{{"chatId", kDirect}, {"messageId", "m-1"}}}), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!bar->isVisible(), 10000);
        QTest::mouseClick(bar, Qt::LeftButton);
        // Four clicks in the loop and one before the pins changed make five; the click on the
        // hidden bar must add none.
        QCOMPARE(go.size(), 5);
        putChat(saved);
        store->loadChats();
        // Waits until the store holds the three pins again, as the tests after this one open the
        // same chat.
        QTRY_VERIFY_WITH_TIMEOUT(store->chat(kDirect)->pins.size() == 3, 10000);
    }

    void onePinAndLines()
    {
        openLoaded(kGroup);
        PinnedBar *bar = pane->pinned;
        QVERIFY(bar->isVisible());
        // A single pin gets a title without a counter, and stepping on from index 0 wraps straight
        // back to 0, so both clicks below jump to the same message.
        QCOMPARE(PinnedBar::title(bar->index, 1), QStringLiteral("Закреплённое сообщение"));
        QSignalSpy go(bar, &PinnedBar::go);
        QTest::mouseClick(bar, Qt::LeftButton);
        QTest::mouseClick(bar, Qt::LeftButton);
        QCOMPARE(go.size(), 2);
        QCOMPARE(go.at(1).at(0).toString(), QStringLiteral("g-1"));
        QCOMPARE(bar->index, 0);

        // An image's markup becomes a short label, and a multi-line text is joined into one line.
        // A \r\n counts as one break and leaves one space, not two.
        QCOMPARE(PinnedBar::previewLine("![image](/files/p.jpg)"), QStringLiteral("📷 Фото"));
        QCOMPARE(PinnedBar::previewLine("первая строка\nвторая строка\r\nтретья"),
            QStringLiteral("первая строка вторая строка третья"));

        // A chat without pins hides the bar; so does the empty pane, also
        // when the chat list changes afterwards.
        pane->open(kChannel);
        QVERIFY(!bar->isVisible());
        pane->open(kGroup);
        QVERIFY(bar->isVisible());
        pane->open(QString());
        QVERIFY(!bar->isVisible());
        emit store->chatsChanged();
        // isHidden tells that the bar itself was hidden, whereas isVisible is also false when a
        // parent is not shown. The signal is emitted by hand to run the bar's update with no chat
        // open.
        QVERIFY(bar->isHidden());
    }

    // The column shows at most nine segments, and first is the pin the topmost one stands for. The
    // rows fit a window with four pins before the current one, held inside the list: index 15 of
    // 30 starts at 15 - 4 = 11, while index 29 would start at 25 and is held at 30 - 9 = 21.
    void segments_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("drawn");
        QTest::addColumn<int>("first");
        QTest::newRow("one") << 1 << 0 << 1 << 0;
        QTest::newRow("three") << 3 << 1 << 3 << 0;
        QTest::newRow("nine fit") << 9 << 8 << 9 << 0;
        QTest::newRow("eighteen, first") << 18 << 0 << 9 << 0;
        QTest::newRow("thirty, middle") << 30 << 15 << 9 << 11;
        QTest::newRow("thirty, last") << 30 << 29 << 9 << 21;
    }

    // Every segment drawn is at least two pixels high, inside the column,
    // and the bright one is among them.
    void segments()
    {
        QFETCH(int, n);
        QFETCH(int, index);
        QFETCH(int, drawn);
        QFETCH(int, first);
        // Starts at a value no row expects, so a call that leaves the out parameter untouched
        // fails the comparison below.
        int from = -1;
        const QList<QRectF> r = PinnedBar::segments(n, index, 48, &from);
        QCOMPARE(int(r.size()), drawn);
        QCOMPARE(from, first);
        QVERIFY(index >= from && index < from + drawn);
        for (const QRectF &s : r) {
            QVERIFY2(s.height() >= 2, qPrintable(QString::number(s.height())));
            // For a bar 48 px high the column runs from 7 to 43. The small slack at the bottom
            // covers rounding when 36 is divided by a count such as 7.
            QVERIFY(s.top() >= 7 && s.bottom() <= 7 + 36 + 0.001);
            QCOMPARE(s.left(), 16.0);
            QCOMPARE(s.width(), 3.0);
        }
        // Each segment takes an equal share of the 36 px less a 2 px gap: 10 px for three pins,
        // and exactly 2 px for nine. Ten would leave 1.6 px, under the two-pixel minimum, which is
        // why longer lists are cut to a window.
        if (n <= 9)
            QCOMPARE(r.first().height(), 36.0 / n - 2);
    }

    // ------------------------------------------------------------- topic bar

    void topicChips()
    {
        openLoaded(kForum8);
        TopicBar *bar = pane->topics;
        // The topics are loaded after the chat opens, so the chips can be measured once all eight
        // have arrived.
        QTRY_COMPARE_WITH_TIMEOUT(int(bar->topics.size()), 8, 10000);
        QVERIFY(bar->isVisible());
        // The general topic goes by the forum chat's own id, and the others have ids of their own
        // such as t8-3.
        QCOMPARE(bar->current, kForum8);
        const QList<QRectF> chips = bar->chips();
        QCOMPARE(int(chips.size()), 8);
        const QFontMetricsF names(Theme::get()->font(13, 600));
        const QFontMetricsF counts(Theme::get()->font(11, 600));
        // unread 0: no badge; 7: the 18 px minimum; 123: its width + 10.
        const QList<QPair<int, double>> badges{
            {1, 0}, {2, 18 + 6}, {3, std::max(18.0, counts.horizontalAdvance("123") + 10) + 6}};
        // A chip is its name's width plus 50, plus a badge part when there are unread messages.
        // With 7 unread that part is 18 + 6 = 24, so the chip is the name plus 74. Three digits
        // widen the badge if their text plus 10 exceeds 18.
        for (const auto &[i, badge] : badges)
            QCOMPARE(chips.at(i).width(), names.horizontalAdvance(bar->topics.at(i).name) + 50 + badge);
        QCOMPARE(chips.first().left(), 12.0);
        for (int i = 1; i < chips.size(); ++i) {
            QCOMPARE(chips.at(i).left(), chips.at(i - 1).right() + 6);
            QCOMPARE(chips.at(i).top(), 7.0);
            QCOMPARE(chips.at(i).height(), 32.0);
        }

        // Icons: the colour dot (the accent without a colour), the group
        // icon of the general topic.
        const QImage img = bar->grab().toImage();
        // Samples the middle of the icon: the 18 px icon box starts 13 px into the chip, and 13 +
        // 9 gives 22.
        auto dot = [&](int i) {
            return img.pixelColor(QPointF(chips.at(i).left() + 22, chips.at(i).center().y()).toPoint());
        };
        QVERIFY(near(dot(2), QColor(0xFF6B35), 8));
        QVERIFY(near(dot(4), Theme::get()->accent, 8));
        QVERIFY(near(dot(7), QColor(0x3498DB), 8));
        // The general topic's icon is a drawing, not a filled dot, so its centre may be bare. The
        // whole box is searched and one pixel close to the accent is enough; the room is wide
        // because thin strokes are blended with the background.
        bool ink = false;
        const QRectF general(chips.at(0).left() + 13, chips.at(0).center().y() - 9, 18, 18);
        for (int x = int(general.left()); x < general.right() && !ink; ++x)
            for (int y = int(general.top()); y < general.bottom() && !ink; ++y)
                ink = near(img.pixelColor(x, y), Theme::get()->accent, 40);
        QVERIFY2(ink, "the current general topic's icon is in the accent");
    }

    void topicWheelAndCurrent()
    {
        openLoaded(kForum8);
        TopicBar *bar = pane->topics;
        QTRY_COMPARE_WITH_TIMEOUT(int(bar->topics.size()), 8, 10000);
        pane->resize(600, 700);
        QTRY_COMPARE(bar->width(), 600);
        // Makes sure there are over 120 px to scroll, so that the single notch below is not cut
        // short by the end of the content.
        QVERIFY(bar->chips().last().right() > bar->width() - 12 + 120);
        wheel(bar, -120);
        // The bar moves half a pixel per unit of wheel delta, so 120 gives 60 px. The 240 sent
        // back would mean 120 px, more than was scrolled, and the offset stops at 0.
        QCOMPARE(bar->offset, 60.0);
        wheel(bar, 240);
        QCOMPARE(bar->offset, 0.0);
        for (int i = 0; i < 40; ++i)
            wheel(bar, -120);
        // Forty notches ask for 2400 px, but scrolling stops with the last chip 12 px from the
        // right edge, the same margin the first chip has on the left.
        QCOMPARE(bar->chips().last().right(), bar->width() - 12.0);

        // A far chip is brought fully into view, then the first again.
        wheel(bar, 100000);
        QCOMPARE(bar->offset, 0.0);
        // Making a chip current scrolls the bar by itself; no wheel or click is involved. For the
        // first and last chips the 12 px margin comes into view as well.
        bar->setCurrent(QStringLiteral("t8-7"));
        QCOMPARE(bar->chips().last().right(), bar->width() - 12.0);
        bar->setCurrent(kForum8);
        QCOMPARE(bar->chips().first().left(), 12.0);

        // Content narrower than the bar does not scroll.
        pane->resize(2400, 700);
        QTRY_VERIFY(bar->chips().last().right() < bar->width() - 12);
        wheel(bar, -120);
        QCOMPARE(bar->offset, 0.0);
    }

    void topicPicks()
    {
        openLoaded(kForum8);
        TopicBar *bar = pane->topics;
        QTRY_COMPARE_WITH_TIMEOUT(int(bar->topics.size()), 8, 10000);
        QSignalSpy picked(bar, &TopicBar::picked);
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->chips().at(0).center().toPoint());
        // Neither the chip that is already current nor a gap counts as a pick. Chips are 6 px
        // apart, so 3 px left of the second one is the middle of the gap, and y 20 lies within the
        // chips' height.
        QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(int(bar->chips().at(1).left()) - 3, 20));
        QCOMPARE(picked.size(), 0);
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->chips().at(3).center().toPoint());
        QCOMPARE(picked.size(), 1);
        QCOMPARE(pane->openChatId, QStringLiteral("t8-3"));
        QCOMPARE(bar->current, QStringLiteral("t8-3"));

        // The open topic is deleted: the pane falls back to the general one.
        const QJsonObject topics = service.data().value("topics").toObject();
        // The service's list is shortened before the event goes out, so that a reload finds the
        // topic gone. Entry 3 is t8-3, the topic just opened, as entry 0 is the general one.
        QJsonArray fewer = forumTopics();
        fewer.removeAt(3);
        QJsonObject changed = topics;
        changed.insert(kForum8, fewer);
        service.data().insert("topics", changed);
        QCOMPARE(th->push(QStringLiteral("TopicDeleted"), {QJsonObject{{"chatId", kForum8}, {"topicId", "t8-3"}}}), 1);
        // The second pick comes from the bar itself, without a click, and the pane follows it to
        // the general topic.
        QTRY_COMPARE_WITH_TIMEOUT(picked.size(), 2, 10000);
        QCOMPARE(picked.last().at(0).toString(), kForum8);
        QCOMPARE(pane->openChatId, kForum8);
        QCOMPARE(int(bar->topics.size()), 7);
        service.data().insert("topics", topics);
        store->loadTopics(kForum8);
        QTRY_COMPARE_WITH_TIMEOUT(int(bar->topics.size()), 8, 10000);

        pane->open(kGroup);
        QVERIFY(!bar->isVisible());
    }

    // ------------------------------------------------------------ channel bar

    void readerMutes()
    {
        openLoaded(kChannel);
        QPushButton *b = pane->channelButton;
        QVERIFY(b && b->isVisible());
        QVERIFY(pane->row->isHidden());
        // The label names what a click will do, not the present state: a chat with sound offers to
        // mute it, and after muting the button offers the sound back.
        QCOMPARE(b->text(), QStringLiteral("Без звука"));
        QVERIFY(b->styleSheet().contains(Theme::get()->accent.name(QColor::HexRgb)));
        QTest::mouseClick(b, Qt::LeftButton);
        QTRY_COMPARE(b->text(), QStringLiteral("Включить звук"));
        QTRY_COMPARE_WITH_TIMEOUT(int(service.requests("PUT", "/api/chats/{id}/mute").size()), 1, 10000);
        const TestService::Request put = service.requests("PUT", "/api/chats/{id}/mute").first();
        QCOMPARE(put.path, QByteArray("/api/chats/c-news/mute"));
        QCOMPARE(put.json(), (QJsonObject{{"muted", true}}));
        // The second click checks the way back and also leaves the channel unmuted for the tests
        // that follow.
        QTest::mouseClick(b, Qt::LeftButton);
        QTRY_COMPARE(b->text(), QStringLiteral("Без звука"));
        QTRY_COMPARE_WITH_TIMEOUT(int(service.requests("PUT", "/api/chats/{id}/mute").size()), 2, 10000);
        QCOMPARE(service.requests("PUT", "/api/chats/{id}/mute").last().json(), (QJsonObject{{"muted", false}}));

        // An admin writes; so does everyone in a group.
        for (const QString &id : {kAdminChannel, kGroup}) {
            pane->open(id);
            QVERIFY2(b->isHidden(), qPrintable(id));
            QVERIFY(!pane->row->isHidden());
        }
    }

    void botStarts()
    {
        // The count runs on through the whole program, so the wait further down compares with this
        // starting value and not with a fixed number.
        const int stored = live->stored;
        openLoaded(kNewBot);
        QVERIFY(store->messages(kNewBot).isEmpty());
        // The greeting card shows over the empty bot chat by itself.
        QTRY_VERIFY(!pane->greeting->isHidden());
        QPushButton *b = pane->channelButton;
        QVERIFY(b->isVisible());
        QCOMPARE(b->text(), QStringLiteral("НАЧАТЬ"));
        QVERIFY(pane->row->isHidden());
        // The checks after the click do not wait, because the bar has to give way within the click
        // itself, before the service has answered.
        QTest::mouseClick(b, Qt::LeftButton);
        // The composer is back at once, with the local copy, and the
        // greeting is gone.
        QVERIFY(b->isHidden());
        QVERIFY(pane->greeting->isHidden());
        QVERIFY(!pane->row->isHidden());
        QVERIFY(!pane->startButton);
        QTRY_COMPARE_WITH_TIMEOUT(int(th->invocations("SendMessage").size()), 1, 10000);
        const QJsonObject sent = th->invocations("SendMessage").first().arguments.at(0).toObject();
        QCOMPARE(sent.value("chatId").toString(), kNewBot);
        QCOMPARE(sent.value("content").toString(), QStringLiteral("/start"));
        // The bot chat is unused again for the tests after this one.
        QTRY_COMPARE_WITH_TIMEOUT(live->stored, stored + 1, 10000);
        // This must come after the wait for the stored count: by then the last message in the
        // service's list is the /start just sent. Taken earlier, removeLast would drop another
        // chat's message.
        QJsonArray messages = service.data().value("messages").toArray();
        messages.removeLast();
        service.data().insert("messages", messages);
        // Forgets the store's copy as well, or the local message would keep the chat from counting
        // as unused when it is next opened.
        store->messageLists.remove(kNewBot);

        // A bot chat with messages keeps its composer.
        openLoaded(kKeysChat);
        QVERIFY(!store->messages(kKeysChat).isEmpty());
        QVERIFY(b->isHidden());
        QVERIFY(!pane->row->isHidden());
    }

    // The rings around the send button follow the composer row as the
    // channel bar takes its place and gives it back, with no key pressed:
    // from a reader's channel or a bot's start screen to a chat with a draft
    // they show, and back they go, the draft there notwithstanding.
    void ringsFollowTheRow_data()
    {
        QTest::addColumn<QString>("barred");
        QTest::newRow("reader's channel") << kChannel;
        QTest::newRow("bot's start screen") << kNewBot;
    }

    void ringsFollowTheRow()
    {
        QFETCH(QString, barred);
        prefs::setFlag("animations", true);
        Pulse *rings = pane->pulse;
        // Both chats get a draft. The one in the barred chat keeps the composer from being empty,
        // so the rings can be hidden there for one reason alone: the row is not shown.
        store->setDraft(kDirect, QStringLiteral("черновик"));
        store->setDraft(barred, QStringLiteral("в запасе"));
        // The rings' expected place: the send button in the pane's coordinates, grown by 18 px on
        // every side. A button of 40 by 40 would give 76 by 76.
        auto button = [this] {
            return QRect(pane->sendButton->mapTo(pane, QPoint(0, 0)), pane->sendButton->size())
                .adjusted(-18, -18, 18, 18);
        };
        // The first round comes to the barred chat from a fresh pane; the second comes to it from
        // the drafted chat with the rings running, so they also have to stop.
        for (int round = 0; round < 2; ++round) {
            openLoaded(barred);
            QTRY_VERIFY(pane->channelButton && pane->channelButton->isVisible());
            QVERIFY(pane->row->isHidden());
            QVERIFY(!pane->composeEmpty());
            QVERIFY(rings->isHidden());
            QVERIFY(!rings->clock.isActive());

            openLoaded(kDirect);
            QVERIFY(pane->row->isVisible());
            QCOMPARE(pane->input->markup(), QStringLiteral("черновик"));
            QVERIFY(rings->isVisible());
            QVERIFY(rings->clock.isActive());
            QTRY_COMPARE(rings->geometry(), button());
        }
        // Drafts live in the store, which outlasts the pane, so they are cleared for the tests
        // that follow.
        store->setDraft(kDirect, QString());
        store->setDraft(barred, QString());
    }

    // --------------------------------------------------------------- bot keys

    void botKeys_data()
    {
        // The last three columns name the one effect a key should have: a mini app, an opened link
        // or a callback query. An empty string means that effect must not happen, and a row with
        // all three empty expects the key to do nothing.
        QTest::addColumn<QString>("chat");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("app");
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("callback");
        QTest::newRow("web app of a bot") << kKeysChat << kKeysMessage << 0 << 0 << "https://app.example/weather"
                                          << ""
                                          << "";
        QTest::newRow("web app of a person") << kGroup << kFakeAppMessage << 0 << 0 << ""
                                             << ""
                                             << "";
        QTest::newRow("https") << kKeysChat << kKeysMessage << 0 << 1 << ""
                               << "https://example.org/page"
                               << "";
        QTest::newRow("file") << kKeysChat << kKeysMessage << 1 << 0 << ""
                              << ""
                              << "";
        QTest::newRow("smb") << kKeysChat << kKeysMessage << 1 << 1 << ""
                             << ""
                             << "";
        QTest::newRow("own scheme") << kKeysChat << kKeysMessage << 1 << 2 << ""
                                    << ""
                                    << "";
        // A key with both a link and callback data opens the link and sends no query.
        QTest::newRow("url and callback") << kKeysChat << kKeysMessage << 2 << 0 << ""
                                          << "https://example.org/both"
                                          << "";
        QTest::newRow("callback") << kKeysChat << kKeysMessage << 2 << 1 << ""
                                  << ""
                                  << "cb-data";
        QTest::newRow("empty") << kKeysChat << kKeysMessage << 2 << 2 << ""
                               << ""
                               << "";
    }

    void botKeys()
    {
        QFETCH(QString, chat);
        QFETCH(QString, message);
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(QString, app);
        QFETCH(QString, link);
        QFETCH(QString, callback);
        openLoaded(chat);
        const Message *m = messageOf(chat, message);
        QVERIFY(m);
        // The position is checked first because at() asserts on an index outside the list, which
        // would end the whole program instead of failing one row.
        QVERIFY(row < m->inlineKeyboard.size() && column < m->inlineKeyboard.at(row).size());
        const BotButton key = m->inlineKeyboard.at(row).at(column);
        // The schemes that must not open are listed beside the web ones, so that an unwanted
        // opening would be counted in links.urls.
        LinkCatcher links(QStringList{"http", "https", "file", "smb", "tarvelo-x"});
        // A web-app key makes the mini app ask the service for its launch
        // data; the service refuses here, so the warning names the app.
        service.clearLog();
        service.fail("POST", "/api/webapps/init", 503, R"({"error":"Бот спит"})");
        DialogAnswerer answers;
        // The press is armed for the mini app row alone; the other rows expect no warning to
        // answer.
        if (!app.isEmpty())
            answers.press(QMessageBox::Ok);
        // Emits the view's signal directly, so the test is about what the pane does with a key and
        // not about hitting its painted button.
        emit pane->view->botKey(*m, key);
        // Lets the hub catch up before anything is counted, so that a count of zero means no query
        // was sent rather than one still on its way.
        QVERIFY(hubwaits::sync(Hub::get(), th));

        if (!app.isEmpty()) {
            QTRY_COMPARE(answers.seen().size(), 1);
            QCOMPARE(answers.seen().first().title, QStringLiteral("Погода"));
            QCOMPARE(answers.seen().first().text, QStringLiteral("Бот спит"));
        }
        const QList<TestService::Request> inits = service.requests("POST", "/api/webapps/init");
        // The requests are already copied, so the fault can go before they are compared. A failed
        // comparison returns from the test, and the fault would then stay for the next one.
        service.clearFaults();
        QCOMPARE(inits.size(), app.isEmpty() ? 0 : 1);
        if (!app.isEmpty())
            QCOMPARE(inits.first().json(), (QJsonObject{{"botId", kKeysBot}, {"chatId", kKeysChat}}));
        QCOMPARE(links.urls.size(), link.isEmpty() ? 0 : 1);
        if (!link.isEmpty())
            QCOMPARE(links.urls.first().toString(), link);
        const QList<TestHub::Invocation> queries = th->invocations("SendCallbackQuery");
        QCOMPARE(queries.size(), callback.isEmpty() ? 0 : 1);
        if (!callback.isEmpty())
            QCOMPARE(queries.first().arguments, (QJsonArray{chat, message, callback}));
    }

    // With the hub away a callback key sends nothing, then or later.
    void callbackWithTheHubDown()
    {
        openLoaded(kKeysChat);
        const Message *m = messageOf(kKeysChat, kKeysMessage);
        QVERIFY(m);
        // Stopping the hub may change the store's lists, so the message is copied while the
        // pointer into them is still good.
        const Message copy = *m;
        Hub *hub = Hub::get();
        hub->stop();
        QVERIFY(!hub->live);
        emit pane->view->botKey(copy, copy.inlineKeyboard.at(2).at(1));
        QVERIFY(hubwaits::sync(hub, th));
        QCOMPARE(th->invocations("SendCallbackQuery").size(), 0);
        QVERIFY(pane->isVisible());
    }

    // ------------------------------------------------------------------ calls

    void directCallMenu()
    {
        openLoaded(kDirect);
        DialogAnswerer answers;
        // The choice is armed before the click, so it is ready when the menu opens.
        answers.trigger(QStringLiteral("Видеозвонок"));
        pressCall();
        QTRY_COMPARE(answers.pending(), 0);
        QCOMPARE(answers.seen().size(), 1);
        QCOMPARE(answers.seen().first().choices, (QStringList{"Аудиозвонок", "Видеозвонок"}));
        QVERIFY(answers.errors().isEmpty());
        Calls *calls = Calls::get();
        QCOMPARE(calls->state, Calls::Calling);
        const Chat *direct = store->chat(kDirect);
        QCOMPARE(calls->peer, kAnna);
        QCOMPARE(calls->chatId, kDirect);
        QCOMPARE(calls->name, QStringLiteral("Анна"));
        QCOMPARE(calls->avatar, direct->shownAvatar());
        QVERIFY(calls->video);
        QTRY_COMPARE_WITH_TIMEOUT(int(th->invocations("CallUser").size()), 1, 10000);
        // The query carries the peer, the chat and whether the call has video, in that order; the
        // last is true because the video entry was chosen.
        QCOMPARE(th->invocations("CallUser").first().arguments, (QJsonArray{kAnna, kDirect, true}));
        calls->hangup();
        QCOMPARE(calls->state, Calls::Idle);

        // A refusal shows its reason at the press point.
        GroupCall::get()->active = true;
        answers.trigger(QStringLiteral("Аудиозвонок"));
        const QPoint at = pressCall();
        QTRY_COMPARE(answers.pending(), 0);
        // The flag was set by hand with no session behind it, and the object is shared by all
        // tests, so it is cleared before the checks that may return early.
        GroupCall::get()->active = false;
        QCOMPARE(calls->state, Calls::Idle);
        tipAt(QStringLiteral("Сначала выйдите из группового звонка"), at);
    }

    void groupAndChannelCalls()
    {
        GroupCall *group = GroupCall::get();
        service.clearLog();
        DialogAnswerer answers;
        // No dialog is expected in this test. One that appears is closed so that it cannot block
        // the run, and the check at the end still finds it in the list of those seen.
        answers.setCloseUnexpected(true);
        // The sessions the pane started, as the service saw their joins.
        const auto joins = [this](const char *route) {
            QStringList out;
            for (const TestService::Request &r : service.requests("POST", QStringLiteral("/api/media/**")))
                if (r.path.endsWith(route))
                    out.append(QString::fromUtf8(r.path));
            return out;
        };
        const QString callPath = QStringLiteral("/api/media/call/%1/join").arg(kGroup);

        // A channel offers no call.
        openLoaded(kChannel);
        pane->callMenu(QPoint(100, 100));
        QVERIFY(!group->active);
        QVERIFY(service.requests("POST", QStringLiteral("/api/media/**")).isEmpty());

        // A group joins its call at once, without a menu. (The service has
        // no media server here, so the session ends on its answer.)
        openLoaded(kGroup);
        pressCall();
        // The chat, title and mode are set within the click; the request follows later and is
        // waited for. The session must then end before the next step, which expects no active one.
        QCOMPARE(group->chatId, kGroup);
        QCOMPARE(group->title, QStringLiteral("Команда"));
        QCOMPARE(group->mode, GroupCall::Call);
        QTRY_COMPARE(joins("/join"), QStringList{callPath});
        QTRY_VERIFY(!group->active);

        // The call bar's join of a live broadcast while a one-to-one call
        // runs: refused at the bar's centre, nothing asked of the service.
        Calls::get()->preview(QStringLiteral("talking"), QStringLiteral("Анна"), QString());
        emit pane->callBar->joinAsked(true);
        QVERIFY(!group->active);
        // The centre is worked out from both edges, and QRect's right edge is left + width - 1: a
        // bar from 0 to 599 gives 299.
        const QRect bar = pane->callBar->geometry();
        tipAt(QStringLiteral("Сначала завершите звонок"),
            pane->mapToGlobal(QPoint((bar.left() + bar.right()) / 2, (bar.top() + bar.bottom()) / 2)));
        Calls::get()->hangup();
        // Without the call, the bar's broadcast join watches it, its call join joins.
        emit pane->callBar->joinAsked(true);
        // The signal's flag picks the kind of session: true watches the broadcast, false joins the
        // call.
        QCOMPARE(group->mode, GroupCall::LiveWatch);
        QTRY_COMPARE(joins("/watch"), QStringList{QStringLiteral("/api/media/live/%1/watch").arg(kGroup)});
        QTRY_VERIFY(!group->active);
        emit pane->callBar->joinAsked(false);
        QCOMPARE(group->mode, GroupCall::Call);
        // Two equal paths are expected because the first one comes from the header's button
        // earlier in this test.
        QTRY_COMPARE(joins("/join"), (QStringList{callPath, callPath}));
        QTRY_VERIFY(!group->active);
        QVERIFY(answers.seen().isEmpty());
    }

    // --------------------------------------------------------------- pictures

    void looks_data() { addThemeRows(); }

    void looks()
    {
        QFETCH(QString, mode);
        Theme::get()->setDark(mode == QLatin1String("dark"));
        openLoaded(kDirect);
        QVERIFY(pane->pinned->isVisible());
        QVERIFY(!shot(pane, "pinned-" + mode).isEmpty());

        openLoaded(kForum8);
        TopicBar *bar = pane->topics;
        QTRY_COMPARE_WITH_TIMEOUT(int(bar->topics.size()), 8, 10000);
        bar->setCurrent(QStringLiteral("t8-2"));
        // The first move puts the pointer elsewhere in the bar, so the second is a real change of
        // position and brings a move event even if the pointer already rested on the chip.
        QTest::mouseMove(bar, QPoint(5, 5));
        QTest::mouseMove(bar, bar->chips().at(3).center().toPoint());
        QTRY_COMPARE(bar->hover, QPointF(bar->chips().at(3).center().toPoint()));
        QVERIFY(!shot(pane, "topics-" + mode).isEmpty());
        // The current chip wears the selection, the hovered one the hover
        // colour, a plain one the bar's own.
        const QImage img = bar->grab().toImage();
        // Samples the chip's background near its top edge. The 18 px icon is centred in the 32 px
        // chip and starts 7 px down, so 3 px down misses it, and 24 px across is clear of the
        // rounded corner.
        auto fill = [&](int i) { return img.pixelColor(bar->chips().at(i).topLeft().toPoint() + QPoint(24, 3)); };
        // Theme colours may be translucent, while the picture holds the blended result, so the
        // blend over the panel is computed here. A black of alpha 0.25 over a channel value of 200
        // gives 200 * 0.75 = 150.
        auto over = [&](const QColor &c) {
            const double a = c.alphaF();
            const QColor panel = Theme::get()->panel;
            return QColor::fromRgbF(panel.redF() * (1 - a) + c.redF() * a, panel.greenF() * (1 - a) + c.greenF() * a,
                panel.blueF() * (1 - a) + c.blueF() * a);
        };
        QVERIFY(near(fill(2), over(Theme::get()->selection), 6));
        QVERIFY(near(fill(3), over(Theme::get()->hover), 6));
        QVERIFY(near(fill(1), Theme::get()->panel, 2));
        // The two checks above allow some room, so selection and hover colours close to each other
        // could pass with one fill for both; this one demands that the chips really differ.
        QVERIFY(!near(fill(2), fill(3), 2));

        openLoaded(kChannel);
        QVERIFY(!shot(pane, "channel-" + mode).isEmpty());

        openLoaded(kNewBot);
        QTRY_VERIFY(!pane->greeting->isHidden());
        QCOMPARE(pane->channelButton->text(), QStringLiteral("НАЧАТЬ"));
        QVERIFY(!shot(pane, "start-" + mode).isEmpty());
        pane->greeting->hide();
    }
};

// The class with Q_OBJECT is declared in this source file and not in a header, so its generated
// code has to be included after it.
TARV_GUI_TEST_MAIN(TestPaneBars)
#include "test_panebars.moc"
