// The message view under the pointer against the test service (fixture
// messageview.json): what a press on each kind of region does, checked where
// its effect ends (the signals, the link handler, the service's request and
// hub logs, the scripted players); text selection by dragging and double
// clicks, copying and clearing it; the multi-selection; hover feedback and
// pointer shapes; screenshots of selections in both themes.

#include "chat/MessageView.h"
#include "core/Store.h"
#include "look/Theme.h"
#include "media/MediaEngine.h"
#include "media/Player.h"
#include "media/Resolver.h"
#include "media/Speech.h"
#include "service/RoutesLive.h"
#include "support/BoundView.h"
#include "support/DialogAnswerer.h"
#include "support/GuiFixture.h"
#include "support/LinkCatcher.h"
#include "support/ScriptedEngine.h"
#include "support/ScriptedPlayer.h"
#include "support/Shot.h"
#include "support/ThemeRows.h"

#include "FixtureChats.h"
#include "LaidRows.h"
#include "PlaceRow.h"

#include <QApplication>
#include <QClipboard>
#include <QJsonArray>
#include <QScrollBar>
#include <QTextLayout>
#include <QtTest>

namespace {

using namespace fixture;

using Item = MessageView::Item;
using Hit = MessageView::Hit;

// The picture paths build the expected event lines, so they have to equal the attachment addresses
// in the fixture. The voice path is compared with the end of a player's source in
// voiceAndCircle(), because that source may be a full address around the path.
const QString kVoiceKnown = QStringLiteral("/demo/mv-voice-1.m4a");
const QString kVoiceFails = QStringLiteral("/demo/mv-voice-2.m4a");
const QString kRound = QStringLiteral("/demo/mv-round.mp4");
const QString kLand = QStringLiteral("/demo/mv-land.png");
const QString kSquare = QStringLiteral("/demo/mv-square.png");
const QString kPortrait = QStringLiteral("/demo/mv-portrait.png");
// The text of message two-1. doubleClickWord() looks its parts up with indexOf, so the first
// occurrence of a part is the one clicked. The two emoji stand side by side without a space, and
// "9:30" has digits on both sides of a colon; both are cases of their own there.
const QString kWords = QStringLiteral("Ну что, поехали? 😀👍 Завтра в 9:30 — у вокзала");

// Everything the view tells the pane, and the links it opens, as lines.
class Events : public QObject {
public:
    // Signals of the view and caught links share this one list, in the order they arrive. Tests
    // compare the whole list, so a second, unexpected reaction to a press fails just as a wrong
    // one does.
    QStringList lines;
    LinkCatcher links;

    // Each connection has this object as its context and ends with it. A test therefore creates
    // its Events as a local after open(), and neither the signals of binding the chat nor those of
    // an earlier test get into its lines.
    explicit Events(MessageView *view)
    {
        connect(view, &MessageView::openImage, this, [this](const QString &url) { lines << "openImage " + url; });
        connect(view, &MessageView::openImages, this, [this](const QStringList &urls, int index) {
            lines << QStringLiteral("openImages %1 %2").arg(urls.join(QLatin1Char(','))).arg(index);
        });
        connect(view, &MessageView::openVideo, this, [this](const Attachment &a) { lines << "openVideo " + a.url; });
        connect(view, &MessageView::openFile, this, [this](const Attachment &a) { lines << "openFile " + a.url; });
        connect(view, &MessageView::openProfile, this, [this](const QString &id) { lines << "openProfile " + id; });
        connect(view, &MessageView::openComments, this, [this](const QString &id) { lines << "openComments " + id; });
        connect(view, &MessageView::botKey, this,
            [this](const Message &m, const BotButton &b) { lines << "botKey " + m.id + ' ' + b.text; });
        connect(view, &MessageView::reply, this, [this](const Message &m) { lines << "reply " + m.id; });
        connect(view, &MessageView::selectionChanged, this,
            [this](int n) { lines << QStringLiteral("selection %1").arg(n); });
        connect(&links, &LinkCatcher::caught, this, [this](const QUrl &url) { lines << "link " + url.toString(); });
    }
};

// The picks of a poll are held in a QSet, whose order is not fixed, so the indices of a vote's
// body are sorted before they are compared. An empty array, or a body without the key, gives an
// empty list.
QList<int> sortedPicks(const QJsonObject &body)
{
    QList<int> out;
    for (const QJsonValue &v : body.value(QStringLiteral("optionIndices")).toArray())
        out << v.toInt();
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

// One view, service and store serve the whole run: initTestCase() builds them, init() resets the
// view's selections before each test and data row, and the tests run in the order they are
// declared. What a test changes in the service stays changed, so later tests either use other
// messages, count from the current state or put data back, as screenshots() does with the poll.
// Points are computed from the laid-out rows, then mouse events are sent straight to the viewport.
class TestMessagePointer : public QObject {
    Q_OBJECT

    ScriptedEngine *engine = nullptr;
    // Owns the view and holds the service and the hub whose logs the tests read. The raw view
    // pointer below is borrowed from it in initTestCase().
    BoundView bound;
    MessageView *view = nullptr;
    Store *store = nullptr;
    // Its echo switch is turned off in doubleClickOutsideText() to keep a sent message in its
    // pending state, and turned on again at the end.
    std::shared_ptr<LiveControl> live;
    QJsonObject multiPoll; // the multiple-choice poll before any vote

    // Waits until no build of the rows is pending, so that positions read afterwards are final.
    // The macro leaves only this function when it times out: the test is marked failed, but the
    // caller goes on.
    void settleBuilds() { QTRY_VERIFY(!view->buildTimer.isActive()); }

    // Scrolls the message's row to y 150 of the viewport; its record and top.
    const Item *place(const QString &id, double *top) { return placeRow(*view, id, top); }

    // The viewport point at the given fraction across the nth region of a
    // kind of the message's row (placed first).
    QPointF pointOn(const QString &id, int kind, int nth = 0, double fx = 0.5)
    {
        // Regions are stored in the row's own coordinates, so the row's top is added to get a
        // viewport point. With a region from x 100, 200 wide, an fx of 0.25 gives x 150. The
        // result holds until the next scroll or layout, which is why tests ask for a new point
        // before nearly every press.
        double top = 0;
        const Item *r = place(id, &top);
        if (!r)
            return {};
        const QList<Hit> hits = hitsOf(*r, kind);
        if (nth >= hits.size()) {
            // QFAIL expands to a plain return, which does not compile in a function that returns a
            // point; the lambda gives it a void function to leave. The failure is recorded, the
            // code goes on and a null point is returned.
            [&] { QFAIL(qPrintable(QStringLiteral("%1 has no region %2 of kind %3").arg(id).arg(nth).arg(kind))); }();
            return {};
        }
        const QRectF rect = hits.at(nth).rect.translated(0, top);
        return QPointF(rect.left() + fx * rect.width(), rect.center().y());
    }

    // Viewport point of a text position in the message's row (placed first).
    QPointF pointAtText(const QString &id, int pos)
    {
        double top = 0;
        const Item *r = place(id, &top);
        if (!r || !r->layout)
            return {};
        // The position may be on a wrapped line, so the line is looked up first and its own y and
        // height are used. One pixel is added to x so that the point falls inside the character
        // after the position and not on the border with the one before. A row without a layout
        // gives a null point.
        const QTextLine line = r->layout->lineForTextPosition(pos);
        const double x = line.cursorToX(pos) + 1;
        return QPointF(r->bubble.x() + r->textPos.x() + x, top + r->textPos.y() + line.y() + line.height() / 2);
    }

    void send(QEvent::Type type, const QPointF &p, Qt::MouseButtons buttons, Qt::KeyboardModifiers mods = {})
    {
        // Qt's convention: a move names no button of its own, while the buttons argument is the
        // state after the event. A press therefore passes LeftButton, a release NoButton, and a
        // drag is a move with LeftButton held. sendEvent() delivers at once, so the view has
        // handled the event when this returns.
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent e(type, p, view->viewport()->mapToGlobal(p), button, buttons, mods);
        QApplication::sendEvent(view->viewport(), &e);
    }
    void press(const QPointF &p, Qt::KeyboardModifiers mods = {})
    {
        send(QEvent::MouseButtonPress, p, Qt::LeftButton, mods);
        send(QEvent::MouseButtonRelease, p, Qt::NoButton, mods);
    }
    void doubleClick(const QPointF &p)
    {
        // The view gets press, release, press, double click, release, so two ordinary presses come
        // before the double click. doubleClickOutsideText() counts on this: in selection mode the
        // two presses toggle the row on and off again.
        press(p);
        send(QEvent::MouseButtonPress, p, Qt::LeftButton);
        send(QEvent::MouseButtonDblClick, p, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, p, Qt::NoButton);
    }
    void move(const QPointF &p, Qt::MouseButtons buttons = Qt::NoButton) { send(QEvent::MouseMove, p, buttons); }
    Qt::CursorShape shape() const { return view->viewport()->cursor().shape(); }

    // Paint passes done once the pending ones have run.
    int paintsNow()
    {
        // Updates that are requested close together are merged into one paint pass, so running the
        // event loop here turns them into a countable result. Tests compare the difference between
        // two calls, not the absolute number.
        QApplication::processEvents();
        return view->paints;
    }

    // Returns a copy, which stays valid when the view builds its rows again. An id that is not
    // shown gives a default message with empty fields.
    Message shownMessage(const QString &id) const
    {
        for (const Message &m : view->shown) {
            if (m.id == id)
                return m;
        }
        return Message();
    }

    // Binds the key; for the chat of blocks also waits for its polls and
    // link cards, and lays their rows out again with them.
    bool open(const QString &key)
    {
        const bool ok = bound.open(key);
        // The QTRY macros return without a value, so they sit in a void lambda inside this bool
        // function. Leaving the lambda early, for another chat or after a timeout, still reaches
        // the return below, which turns a recorded failure into false; QVERIFY(open(...)) then
        // stops the test.
        [&] {
            settleBuilds();
            if (key != kBlocks)
                return;
            Resolver *resolver = Resolver::get();
            for (const char *poll : {"poll-single", "poll-multi", "poll-voted", "poll-mine"})
                QTRY_VERIFY_WITH_TIMEOUT(!resolver->poll(QString::fromLatin1(poll)).isEmpty(), 10000);
            QTRY_VERIFY_WITH_TIMEOUT(resolver->links.contains(QStringLiteral("https://example.org/article")), 10000);
            settleBuilds();
            ++view->lookupGen; // as a late resolver result would
            view->rebuild(true);
        }();
        return ok && !QTest::currentTestFailed();
    }

private slots:
    void initTestCase()
    {
        // Installed before the view is started, so that the players made later come from this
        // engine. Tests find them again by their source in engine->players and set length and
        // position through them.
        engine = new ScriptedEngine; // the media services keep it to the end
        MediaEngine::install(engine);
        // The empty chat gets two messages: words, punctuation and emoji.
        QVERIFY(bound.service.loadFixtures(QStringLiteral(TARV_SOURCE_DIR "/tests/service/fixtures/messageview.json")));
        // QJson containers are values: this is a copy, and the additions reach the service only
        // when the array is put back below. That happens before the view starts, so the first load
        // already includes both messages.
        QJsonArray messages = bound.service.data().value(QStringLiteral("messages")).toArray();
        messages.append(BoundView::message("two-1", kEmpty, kAnna, kWords, BoundView::kNow - 60000));
        messages.append(BoundView::message("two-2", kEmpty, BoundView::kMe, "два", BoundView::kNow));
        bound.service.data().insert(QStringLiteral("messages"), messages);
        // Kept because polls() votes in this poll later on; screenshots() puts this state back to
        // draw the poll as not yet voted.
        multiPoll = bound.service.data().value("polls").toObject().value("poll-multi").toObject();
        QVERIFY(!multiPoll.isEmpty());
        QVERIFY(bound.startSeeded(QSize(800, 900)));
        view = bound.view.get();
        store = Store::get();
        Theme::get()->setMode(QStringLiteral("light"));
        live = addLiveRoutes(bound.service, *bound.hub);
        QVERIFY(bound.goLive());
        view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(view));
        view->clearFocus();
    }

    void init()
    {
        // Runs before each test and each data row. It resets size, selections and picks, but
        // neither the open chat nor the scroll position, so every test opens its chat and places
        // its rows itself.
        view->resize(800, 900);
        view->clearSelection();
        view->clearTextSel();
        view->pollPicks.clear();
        // Dialogs of earlier tests took the activation away.
        view->activateWindow();
        // A widget has the keyboard focus only while its window is active, and the tests check
        // hasFocus(). The focus is then dropped on purpose, so that a later hasFocus() proves that
        // the press under test took it.
        QVERIFY(QTest::qWaitForWindowActive(view));
        view->clearFocus();
    }

    // Runs after a failed test as well, so faults set on the service do not carry over into the
    // next one.
    void cleanup()
    {
        bound.service.release();
        bound.service.clearFaults();
    }

    // ---------------------------------------------------------------- presses

    // Regions whose press ends in a signal or an opened link.
    void pressSignals_data()
    {
        QTest::addColumn<QString>("chat");
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("kind");
        // Counts the regions of the same kind within one row, from 0, in the order hitsOf()
        // returns them.
        QTest::addColumn<int>("nth");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("0 link in the text") << kBlocks << "b-nocard" << 0 << 0
                                            << QStringList{"link https://example.org/nothing"};
        QTest::newRow("8 link card") << kBlocks << "b-card" << 8 << 0
                                     << QStringList{"link https://example.org/article"};
        QTest::newRow("1 single image") << kMedia << "m-land" << 1 << 0 << QStringList{"openImage " + kLand};
        // Pressing one picture of an album hands over the whole album and the index of the pressed
        // one: portrait, land, square with index 1, which is land.
        QTest::newRow("1 second of three") << kMedia << "m-album-3" << 1 << 1
                                           << QStringList{QStringLiteral("openImages %1,%2,%3 1")
                                                              .arg(kPortrait, kLand, kSquare)};
        // Both places hold the same address, and arg() fills both %1 with it. The first picture is
        // pressed, yet index 1 is expected: the place is found by address, and the last match
        // counts.
        QTest::newRow("1 repeated picture: its last place")
            << kMedia << "m-album-2" << 1 << 0 << QStringList{QStringLiteral("openImages %1,%1 1").arg(kSquare)};
        QTest::newRow("2 video") << kMedia << "m-video" << 2 << 0 << QStringList{"openVideo /demo/mv-clip.mp4"};
        QTest::newRow("3 file") << kMedia << "m-file-noname" << 3 << 0 << QStringList{"openFile /demo/mv-data.bin"};
        QTest::newRow("14 author name") << kGroup << "g-5" << 14 << 0 << QStringList{"openProfile u-boris"};
        QTest::newRow("15 comments line") << kTalk << "t-2" << 15 << 0 << QStringList{"openComments t-2"};
        // The count runs on through the rows of keys. The first row has two keys, 0 and 1, so 2 is
        // the first key of the second row.
        QTest::newRow("16 bot key, second row") << kBlocks << "b-bot" << 16 << 2 << QStringList{"botKey b-bot Обновить"};
        QTest::newRow("16 bot key, second of first row")
            << kBlocks << "b-bot" << 16 << 1 << QStringList{"botKey b-bot Приложение"};
    }
    void pressSignals()
    {
        QFETCH(QString, chat);
        QFETCH(QString, id);
        QFETCH(int, kind);
        QFETCH(int, nth);
        QFETCH(QStringList, expected);
        QVERIFY(open(chat));
        Events events(view);
        const QPointF p = pointOn(id, kind, nth);
        // pointOn() cannot stop the test itself. Without this check a failed lookup would go on to
        // press the null point in the viewport's corner and report a confusing second error.
        QVERIFY(!QTest::currentTestFailed());
        press(p);
        QCOMPARE(events.lines, expected);
        // A press that acts on a region must not also leave a text selection behind.
        QVERIFY(view->textSelId.isEmpty());
    }

    void botKeyDataNobodyWrote()
    {
        // Key data that names no button of the keyboard presses nothing.
        QVERIFY(open(kBlocks));
        Events events(view);
        // A key's data is "row:column", counted from 0. In turn: no numbers, a row past the last,
        // a column past the first row's two keys, a negative row, and a row without a column.
        for (const QString &data : {QStringLiteral("x:y"), QStringLiteral("2:0"), QStringLiteral("0:2"),
                 QStringLiteral("-1:0"), QStringLiteral("1")}) {
            const QPointF p = pointOn(QStringLiteral("b-bot"), 16);
            // The data is changed straight in the laid-out row. The point has to be taken first,
            // because placing the row may lay it out again and bring the real data back.
            Item *r = view->items[view->rowOf.value(QStringLiteral("b-bot"))].item.get();
            for (Hit &h : r->hits) {
                if (h.kind == 16)
                    h.data = data;
            }
            press(p);
            QVERIFY2(events.lines.isEmpty(), qPrintable(data + ": " + events.lines.join('|')));
        }
        // Builds the rows again so that the altered key data does not stay for the tests that open
        // this chat later.
        view->rebuild(false);
    }

    void unsafeLinkStaysShut()
    {
        // A card of another scheme (a file on this machine) is never opened.
        QVERIFY(open(kBlocks));
        Events events(view);
        const QPointF p = pointOn(QStringLiteral("b-card"), 8);
        // Only the address in the region changes; its place stays as measured. The press lands on
        // the same card that opens a link in pressSignals(), so the scheme is the one difference
        // between the two cases.
        Item *r = view->items[view->rowOf.value(QStringLiteral("b-card"))].item.get();
        for (Hit &h : r->hits) {
            if (h.kind == 8)
                h.data = QStringLiteral("file:///etc/passwd");
        }
        press(p);
        QVERIFY(events.lines.isEmpty());
        view->rebuild(false);
    }

    void reactionChips_data()
    {
        QTest::addColumn<QString>("chat");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("emoji");
        // The hub method expected for the press. Its beginning also tells the test the direction:
        // "Add" means that the user's mark must be there afterwards, anything else that it must be
        // gone.
        QTest::addColumn<QString>("call");
        QTest::newRow("others' reaction: added") << kBlocks << "b-react-others" << "👍" << "AddReaction";
        QTest::newRow("own reaction: taken back") << kBlocks << "b-react-others" << "🔥" << "RemoveReaction";
        QTest::newRow("comment: added") << kThread << "k-1" << "👍" << "AddCommentReaction";
        QTest::newRow("comment: own taken back") << kThread << "k-1" << "❤️" << "RemoveCommentReaction";
    }
    void reactionChips()
    {
        QFETCH(QString, chat);
        QFETCH(QString, id);
        QFETCH(QString, emoji);
        QFETCH(QString, call);
        // The reactions have to be in the service's data before the store first loads the thread.
        // Once the store has a list for it the block is skipped, so the second comment row goes on
        // from the state the first one left.
        if (chat == kThread && !store->messageLists.contains(kThread)) {
            // The thread's first comment carries Анна's 👍 and the user's ❤️.
            QJsonObject comments = bound.service.data().value(QStringLiteral("comments")).toObject();
            QJsonArray thread = comments.value(QStringLiteral("ch-news:p-2")).toArray();
            QJsonObject first = thread.at(0).toObject();
            first.insert(QStringLiteral("reactions"),
                QJsonArray{QJsonObject{{"emoji", "👍"}, {"userIds", QJsonArray{kAnna}}},
                    QJsonObject{{"emoji", "❤️"}, {"userIds", QJsonArray{BoundView::kMe}}}});
            thread.replace(0, first);
            comments.insert(QStringLiteral("ch-news:p-2"), thread);
            // Reaction, comment, thread and the table of comments are copies of each other's
            // parts, so each changed value is written back into the one around it, ending here
            // with the service's own data.
            bound.service.data().insert(QStringLiteral("comments"), comments);
        }
        QVERIFY(open(chat));
        double top = 0;
        const Item *r = place(id, &top);
        QVERIFY(r);
        int nth = -1;
        const QList<Hit> chips = hitsOf(*r, 4);
        // Finds the chip by its emoji and not by a fixed place, since the chips may change between
        // data rows. It stays -1 if there is none, and the check below then names the emoji.
        for (int i = 0; i < chips.size(); ++i)
            nth = chips.at(i).data == emoji ? i : nth;
        QVERIFY2(nth >= 0, qPrintable(emoji));
        const bool adding = call.startsWith(QLatin1String("Add"));
        // The hub's log keeps growing over the data rows, so the test waits for one call more than
        // before the press and reads the last one. The arguments are checked by content, not by
        // position.
        const qsizetype before = bound.hub->invocations(call).size();
        press(pointOn(id, 4, nth));
        QTRY_COMPARE(bound.hub->invocations(call).size(), before + 1);
        const QJsonArray args = bound.hub->invocations(call).last().arguments;
        QVERIFY(args.contains(QJsonValue(id)));
        QVERIFY(args.contains(QJsonValue(emoji)));
        // The echo reaches the row: the user's own mark on the chip follows.
        auto mineOnRow = [&] {
            for (const Reaction &x : shownMessage(id).reactions) {
                if (x.emoji == emoji)
                    return x.userIds.contains(BoundView::kMe);
            }
            return false;
        };
        QTRY_COMPARE(mineOnRow(), adding);
        settleBuilds();
        bool chipThere = false;
        view->layoutAll();
        for (const Hit &h : hitsOf(*view->itemFor(id), 4))
            chipThere = chipThere || h.data == emoji;
        // An added reaction keeps its chip. A removed one keeps it only while somebody else has
        // the same reaction: the 🔥 chip stays, the ❤️ was the user's alone and its chip goes.
        QCOMPARE(chipThere, adding || emoji != QStringLiteral("❤️"));
    }

    void voiceAndCircle()
    {
        QVERIFY(open(kMedia));
        Player *player = Player::get();
        player->stop();
        // Entries of the engine's list may be null, hence the check before the source is read. The
        // addresses are compared by their ends because the source can be longer than the path in
        // the message.
        auto playerOn = [this](const QString &url) -> ScriptedPlayer * {
            for (const auto &p : engine->players) {
                if (p && p->source().toString().endsWith(url))
                    return p;
            }
            return nullptr;
        };
        // 5: play.
        press(pointOn(QStringLiteral("m-voice-known"), 5));
        ScriptedPlayer *voice = nullptr;
        // The player appears some time after the press, so the lookup itself is retried and its
        // result kept for the steps below.
        QTRY_VERIFY((voice = playerOn(kVoiceKnown)) != nullptr);
        // Gives the track a length of 10000 ms, from which the expected positions follow: 0.25 of
        // the waveform is 2500, and 0.999 is about 9990, checked as at least 9900 to allow for
        // rounding to pixels.
        voice->load(10000);
        QTRY_VERIFY(player->playing(kVoiceKnown));
        // 6: a quarter across the waveform, and past its ends.
        press(pointOn(QStringLiteral("m-voice-known"), 6, 0, 0.25));
        QTRY_COMPARE(voice->position(), qint64(2500));
        press(pointOn(QStringLiteral("m-voice-known"), 6, 0, 0.999));
        QTRY_VERIFY(voice->position() >= 9900);
        // 5 again: pause.
        press(pointOn(QStringLiteral("m-voice-known"), 5));
        QTRY_VERIFY(!player->playing(kVoiceKnown));
        // 7: the round video plays instead.
        press(pointOn(QStringLiteral("m-round"), 7));
        QTRY_VERIFY(player->current(kRound));
        player->stop();
    }

    void quoteScrollsAndHighlights()
    {
        QVERIFY(open(kDirect));
        view->scrollToBottom();
        settleBuilds();
        // Only the x of this point is used later. The scrolling below moves the row, so its y is
        // computed again from the new top just before the press.
        const QPointF p = pointOn(QStringLiteral("d-2"), 9);
        // The quoted message is scrolled out of sight first.
        QScrollBar *bar = view->verticalScrollBar();
        double top = 0;
        QVERIFY(view->itemFor(QStringLiteral("d-1"), &top));
        bar->setValue(bar->value() + int(top) + 200 - view->viewport()->height());
        settleBuilds();
        double quoteTop = 0;
        const Item *q = view->itemFor(QStringLiteral("d-2"), &quoteTop);
        QVERIFY(q);
        press(QPointF(p.x(), quoteTop + hitsOf(*q, 9).first().rect.center().y()));
        // The highlight is set within the press itself; the scroll position is checked only after
        // the builds have settled, when the row's top is final.
        QCOMPARE(view->highlightId, QStringLiteral("d-1"));
        settleBuilds();
        QVERIFY(view->itemFor(QStringLiteral("d-1"), &top));
        QVERIFY(top >= 0 && top < view->viewport()->height());
    }

    void polls()
    {
        QVERIFY(open(kBlocks));
        // Reads the service's request log anew on each call, so it can be used inside the retrying
        // macros. The log is not emptied here; the counts below are totals for the poll.
        auto votes = [this](const QString &poll) {
            return bound.service.requests("POST", QStringLiteral("/api/chats/polls/%1/vote").arg(poll));
        };

        // Multiple choice: the same option twice is unticked; the vote
        // button then sends nothing and forgets the poll's entry.
        press(pointOn(QStringLiteral("b-poll-multi"), 10, 1));
        QCOMPARE(view->pollPicks.value(QStringLiteral("poll-multi")), QSet<int>{1});
        press(pointOn(QStringLiteral("b-poll-multi"), 10, 1));
        // An entry with an empty set and no entry at all are different states: unticking the last
        // option leaves the first, pressing the vote button leaves the second. value() returns an
        // empty set for both, so contains() is needed to tell them apart.
        QVERIFY(view->pollPicks.contains(QStringLiteral("poll-multi")));
        QVERIFY(view->pollPicks.value(QStringLiteral("poll-multi")).isEmpty());
        press(pointOn(QStringLiteral("b-poll-multi"), 11));
        QVERIFY(!view->pollPicks.contains(QStringLiteral("poll-multi")));
        // Ticks send nothing; 11 sends one vote with the ticked picks.
        press(pointOn(QStringLiteral("b-poll-multi"), 10, 0));
        press(pointOn(QStringLiteral("b-poll-multi"), 10, 2));
        QCOMPARE(view->pollPicks.value(QStringLiteral("poll-multi")), (QSet<int>{0, 2}));
        // Requests arrive with a delay, so an empty log right after the presses would prove
        // nothing. Settling first gives an unwanted vote the time to show up.
        ServiceLogin::settle();
        QVERIFY(votes(QStringLiteral("poll-multi")).isEmpty());
        press(pointOn(QStringLiteral("b-poll-multi"), 11));
        QVERIFY(!view->pollPicks.contains(QStringLiteral("poll-multi")));
        QTRY_COMPARE(votes(QStringLiteral("poll-multi")).size(), 1);
        QCOMPARE(sortedPicks(votes(QStringLiteral("poll-multi")).first().json()), (QList<int>{0, 2}));

        // Single choice: one vote at once with that index.
        press(pointOn(QStringLiteral("b-poll-single"), 10, 1));
        QTRY_COMPARE(votes(QStringLiteral("poll-single")).size(), 1);
        QCOMPARE(sortedPicks(votes(QStringLiteral("poll-single")).first().json()), QList<int>{1});
        QVERIFY(!view->pollPicks.contains(QStringLiteral("poll-single")));

        // 12: change the vote — a vote with an empty list.
        press(pointOn(QStringLiteral("b-poll-voted"), 12));
        QTRY_COMPARE(votes(QStringLiteral("poll-voted")).size(), 1);
        QCOMPARE(sortedPicks(votes(QStringLiteral("poll-voted")).first().json()), QList<int>{});
        // Nothing else went to the service for the multiple-choice poll.
        QCOMPARE(votes(QStringLiteral("poll-multi")).size(), 1);

        // 13: asked first; No sends nothing, Yes the close.
        const auto closes = [this] {
            return bound.service.requests("POST", QStringLiteral("/api/chats/polls/poll-mine/close")).size();
        };
        // No has to come first: it must leave the poll open so that the same button can be pressed
        // again for Yes. The single close counted at the end therefore belongs to Yes.
        for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
            DialogAnswerer answerer;
            // The answer is set up before the press because the question is asked during it: by
            // the time press() returns, the dialog has been shown and closed, and nothing is left
            // pending.
            answerer.press(answer);
            press(pointOn(QStringLiteral("b-poll-mine"), 13));
            QCOMPARE(answerer.pending(), 0);
            QCOMPARE(answerer.seen().size(), 1);
            QCOMPARE(answerer.seen().first().title, QStringLiteral("Завершить опрос?"));
            QCOMPARE(answerer.seen().first().text, QStringLiteral("Голосовать больше будет нельзя, итоги увидят все."));
            if (answer == QMessageBox::No) {
                ServiceLogin::settle();
                QCOMPARE(closes(), 0);
            }
        }
        QTRY_COMPARE(closes(), 1);
    }

    void transcribeAndReadAloud()
    {
        // 17: the transcribe button of a voice message (offered with VIP).
        const bool vip = store->profile.isVip;
        store->profile.isVip = true;
        QVERIFY(open(kMedia));
        // Setting the flag on the store does not lay out any rows. Building them again brings the
        // transcribe button in even if the chat had been laid out without it.
        view->rebuild(false);
        press(pointOn(QStringLiteral("m-voice-fails"), 17));
        QTRY_COMPARE(bound.service.requests("POST", QStringLiteral("/api/chats/c-media/messages/m-voice-fails/transcribe"))
                         .size(),
            1);
        store->profile.isVip = vip;

        // 18 to 20: pause, seek and stop of the message read aloud.
        QVERIFY(open(kBlocks));
        Speech *speech = Speech::get();
        const QString id = QStringLiteral("b-react-four");
        speech->speak(kBlocks, id, shownMessage(id).sentAt);
        // Speech is fetched before it can play, so the test waits for the end of loading and for
        // playback together; only then is there a player to look for.
        QTRY_VERIFY_WITH_TIMEOUT(!speech->loading && speech->playing(), 10000);
        ScriptedPlayer *player = nullptr;
        // Speech plays from a local file, which sets its player apart from those of voice messages
        // and videos. If several match, the last one in the list is taken.
        for (const auto &p : engine->players) {
            if (p && p->source().isLocalFile() && p->source().toLocalFile().contains(QLatin1String("tarv-speech")))
                player = p;
        }
        QVERIFY(player);
        player->load(12000);
        settleBuilds();
        press(pointOn(id, 18));
        QTRY_VERIFY(!speech->playing());
        press(pointOn(id, 18));
        QTRY_VERIFY(speech->playing());
        // The track is the region less the 70 px of the times.
        double top = 0;
        const Item *r = place(id, &top);
        const QRectF bar = hitsOf(*r, 19).first().rect.translated(0, top);
        // Half of the track, not half of the region: with a region 370 wide the track is 300, so
        // the press is 150 from its left edge. Half of the 12000 ms set above is 6000.
        press(QPointF(bar.left() + (bar.width() - 70) / 2, bar.center().y()));
        QTRY_COMPARE(player->position(), qint64(6000));
        press(pointOn(id, 20));
        QTRY_VERIFY(!speech->playing());
        settleBuilds();
        // -1 is the value of a row that has no read-aloud bar, so this shows that stopping also
        // removed the bar from the layout.
        QCOMPARE(view->itemFor(id)->ttsY, -1.0);
    }

    void jumpButton()
    {
        // Scrolled up over a row: the press on the button scrolls down,
        // resets its count and leaves the text selection alone.
        QVERIFY(open(kLong));
        view->layoutAll();
        QScrollBar *bar = view->verticalScrollBar();
        bar->setValue(bar->maximum() / 2);
        settleBuilds();
        const QPointF p = view->jumpButton().center();
        // Makes sure that a row really lies under the button. Otherwise the test could not show
        // that the button takes the press before the row does.
        QVERIFY(view->itemAt(p));
        QVERIFY(!view->atBottom());
        // The selection is written straight into the view's fields, on a message that need not be
        // under the button. A press that reached the rows would clear it, as textSelection() shows
        // for a press on another row.
        view->textSelId = QStringLiteral("l-100");
        view->textSelAnchor = 0;
        view->textSelCursor = 3;
        view->newBelow = 4;
        Events events(view);
        press(p);
        QCOMPARE(view->newBelow, 0);
        QCOMPARE(bar->value(), bar->maximum());
        QCOMPARE(view->textSelId, QStringLiteral("l-100"));
        QVERIFY(events.lines.isEmpty());
        view->clearTextSel();
    }

    // ---------------------------------------------------------------- text selection

    void pressBesideTheRowsKeepsSelection()
    {
        // One post sits against the bottom; above and below it there is no row.
        QVERIFY(open(kQuiet));
        for (const QPointF &empty : {QPointF(400, 4), QPointF(400, view->viewport()->height() - 1)}) {
            QVERIFY(!view->itemAt(empty));
            // Set again for each of the two points, so that they are tested independently. Anchor
            // 0 and cursor 5 select the first five characters, "Канал".
            view->textSelId = QStringLiteral("q-1");
            view->textSelAnchor = 0;
            view->textSelCursor = 5;
            press(empty);
            QCOMPARE(view->selectedPart(true), QStringLiteral("Канал"));
        }
        view->clearTextSel();
    }

    void textSelection()
    {
        QVERIFY(open(kLong));
        const QString id = QStringLiteral("l-395");
        const QString text = shownMessage(id).text;
        QVERIFY(text.contains(QStringLiteral("подлиннее")));
        // A plain click: nothing selected, nothing acts.
        Events events(view);
        press(pointAtText(id, 10));
        QVERIFY(view->textSelId.isEmpty());
        // -1 is the anchor's value when there is no selection. The press sets an anchor, and the
        // release at the same place finds an empty range and drops it again.
        QCOMPARE(view->textSelAnchor, -1);

        // A drag from mid-line to above the bubble selects back to the start.
        const int mid = int(text.indexOf(QStringLiteral("подлиннее")));
        const QPointF from = pointAtText(id, mid);
        send(QEvent::MouseButtonPress, from, Qt::LeftButton);
        QCOMPARE(view->textSelId, id);
        QVERIFY(view->textSelDragging);
        QCOMPARE(view->textSelAnchor, mid);
        move(from + QPointF(0, -200), Qt::LeftButton);
        // The pointer is 200 px above its start, outside the bubble; the cursor is clamped to the
        // start of the text and the selection stays with the row where the drag began.
        QCOMPARE(view->textSelCursor, 0);
        QCOMPARE(shape(), Qt::IBeamCursor);
        send(QEvent::MouseButtonRelease, from + QPointF(0, -200), Qt::NoButton);
        QVERIFY(!view->textSelDragging);
        // The cursor (0) is now before the anchor (mid). The selected part is still returned in
        // reading order, from the smaller position to the larger.
        QCOMPARE(view->selectedPart(false), text.left(mid));
        QVERIFY(view->hasFocus()); // so that the Copy key reaches it

        view->clearFocus();
        // Copy puts it on the clipboard; Escape clears.
        QApplication::clipboard()->clear();
        QTest::keySequence(view, QKeySequence::Copy);
        QCOMPARE(QApplication::clipboard()->text(), text.left(mid));
        QTest::keyClick(view, Qt::Key_Escape);
        QVERIFY(view->textSelId.isEmpty());
        QVERIFY(events.lines.isEmpty());

        // Dragging below the text selects to its end.
        send(QEvent::MouseButtonPress, pointAtText(id, mid), Qt::LeftButton);
        // pointAtText() places the row again on each call, at the same height, so the three points
        // belong to one drag: down at mid, then 300 px below it.
        move(pointAtText(id, mid) + QPointF(0, 300), Qt::LeftButton);
        send(QEvent::MouseButtonRelease, pointAtText(id, mid) + QPointF(0, 300), Qt::NoButton);
        QCOMPARE(view->selectedPart(true), text.mid(mid));

        // A press on another row clears it.
        double top = 0;
        const Item *other = place(QStringLiteral("l-390"), &top);
        press(QPointF(other->bubble.center().x(), top + other->bubble.center().y()));
        QVERIFY(view->textSelId.isEmpty());
    }

    void copyDropsCustomEmoji()
    {
        // "смотрите ![e](sticker-42) здорово": the placeholder stays out.
        QVERIFY(open(kGroup));
        const QString id = QStringLiteral("g-10");
        double top = 0;
        const Item *r = place(id, &top);
        QCOMPARE(shownMessage(id).emojiIds.size(), 1);
        // In the row's text a custom emoji is a single placeholder character, U+E000, while the
        // message's text has the longer markup.
        QVERIFY(r->text.contains(QChar(0xE000)));
        view->textSelId = id;
        view->textSelAnchor = 0;
        view->textSelCursor = int(r->text.size());
        // The argument decides about the placeholders: true keeps them, false leaves them out.
        // Copying uses the second form, as the clipboard check below shows.
        QCOMPARE(view->selectedPart(true), r->text);
        QString plain = r->text;
        plain.remove(QChar(0xE000));
        QCOMPARE(view->selectedPart(false), plain);
        QTest::keySequence(view, QKeySequence::Copy);
        QCOMPARE(QApplication::clipboard()->text(), plain);
        view->clearTextSel();
    }

    void doubleClickWord_data()
    {
        QTest::addColumn<QString>("chat");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("within"); // where in the text to click: the middle of this
        QTest::addColumn<QString>("word");
        QTest::newRow("Cyrillic") << kDirect << "d-5" << "отпуске" << "отпуске";
        QTest::newRow("first word") << kDirect << "d-5" << "Я" << "Я";
        QTest::newRow("before a comma") << kEmpty << "two-1" << "что" << "что";
        QTest::newRow("before a question mark") << kEmpty << "two-1" << "поехали" << "поехали";
        QTest::newRow("after emoji") << kEmpty << "two-1" << "Завтра" << "Завтра";
        // The emoji beside it follows without a space and must stay out of the selection. In
        // UTF-16 this one takes two positions, so the selection must cover both and not split the
        // pair.
        QTest::newRow("emoji") << kEmpty << "two-1" << "😀" << "😀";
        QTest::newRow("question mark") << kEmpty << "two-1" << "?" << "?";
        // The colon in "9:30" ends the word, so the 9 is not selected with it.
        QTest::newRow("digits") << kEmpty << "two-1" << "30" << "30";
        QTest::newRow("last word") << kEmpty << "two-1" << "вокзала" << "вокзала";
        QTest::newRow("beside a custom emoji") << kGroup << "g-10" << "здорово" << "здорово";
    }
    void doubleClickWord()
    {
        QFETCH(QString, chat);
        QFETCH(QString, id);
        QFETCH(QString, within);
        QFETCH(QString, word);
        QVERIFY(open(chat));
        double top = 0;
        const Item *r = place(id, &top);
        // Searched in the row's text, not the message's, because layout positions count in the
        // row's text, where custom emoji are single characters.
        const int at = int(r->text.indexOf(within));
        QVERIFY(at >= 0);
        Events events(view);
        // Two fifths across the part: inside it, never at its end.
        const QTextLine line = r->layout->lineForTextPosition(at);
        // If the part runs from x 100 to 150, the click is at 120. Both ends are measured on the
        // line where the part begins, so the part must not wrap. Even for the single letter "Я"
        // the point is in its left half, nearest to the position before it.
        const double x = line.cursorToX(at) + 0.4 * (line.cursorToX(at + int(within.size())) - line.cursorToX(at));
        doubleClick(QPointF(r->bubble.x() + r->textPos.x() + x, top + r->textPos.y() + line.y() + line.height() / 2));
        QCOMPARE(view->textSelId, id);
        QCOMPARE(view->selectedPart(true), word);
        QVERIFY(!view->textSelDragging);
        QVERIFY(view->hasFocus());
        QVERIFY(events.lines.isEmpty());
        view->clearTextSel();
    }

    void doubleClickOutsideText()
    {
        QVERIFY(open(kDirect));
        Events events(view);
        // The bubble beside its time, away from the text: reply.
        auto besideText = [this](const QString &id) {
            double top = 0;
            const Item *r = place(id, &top);
            return QPointF(r->bubble.right() - 4, top + r->bubble.bottom() - 4);
        };
        doubleClick(besideText(QStringLiteral("d-7")));
        QCOMPARE(events.lines, QStringList{"reply d-7"});
        QVERIFY(view->textSelId.isEmpty());
        // A big emoji row has no text positions: reply too.
        events.lines.clear();
        double top = 0;
        const Item *big = place(QStringLiteral("d-4"), &top);
        QVERIFY(big->bigEmoji);
        doubleClick(QPointF(big->bubble.center().x(), top + big->bubble.center().y()));
        QCOMPARE(events.lines, QStringList{"reply d-4"});

        // In selection mode nothing happens.
        events.lines.clear();
        // Selecting d-6 switches selection mode on. Its own signal is then cleared from the lines,
        // so that only the double click's effects are compared.
        view->toggleSelected(shownMessage(QStringLiteral("d-6")));
        events.lines.clear();
        doubleClick(pointAtText(QStringLiteral("d-7"), 1));
        QVERIFY(view->textSelId.isEmpty());
        // Its presses toggle the row twice; no reply, no text selection.
        QCOMPARE(events.lines, (QStringList{"selection 2", "selection 1"}));
        view->clearSelection();

        // A local copy never gets a reply.
        events.lines.clear();
        // Without the echo the sent message is not confirmed by the service and stays a pending
        // local copy in the view, which is the state under test.
        live->echo = false;
        store->send(kDirect, QStringLiteral("ещё в пути"));
        settleBuilds();
        QString local;
        // Keeps the id of the last pending message, or an empty string if there is none, which the
        // check below catches.
        for (const Message &m : view->shown)
            local = m.pending ? m.id : local;
        QVERIFY(!local.isEmpty());
        doubleClick(besideText(local));
        QVERIFY(events.lines.isEmpty());
        // Nor a Ctrl+press selection.
        press(besideText(local), Qt::ControlModifier);
        QVERIFY(events.lines.isEmpty());
        QVERIFY(view->selectedIds.isEmpty());
        live->echo = true;
    }

    // ---------------------------------------------------------------- multi-selection

    void multiSelection()
    {
        QVERIFY(open(kGroup));
        Events events(view);
        const int builds = view->builds;
        // Ctrl+press toggles; entering selection mode lays the rows out again.
        double top = 0;
        const Item *r = place(QStringLiteral("g-5"), &top);
        const double left = r->bubble.x();
        press(QPointF(r->bubble.center().x(), top + r->bubble.center().y()), Qt::ControlModifier);
        QCOMPARE(view->selectedIds, QSet<QString>{"g-5"});
        QCOMPARE(events.lines, QStringList{"selection 1"});
        QVERIFY(view->builds > builds);
        r = place(QStringLiteral("g-5"), &top);
        // In selection mode other people's bubbles move 38 px to the right. This shift is why
        // entering and leaving the mode needs a new layout, while toggling further rows within it
        // does not.
        QCOMPARE(r->bubble.x(), left + 38);

        // In selection mode a plain press toggles too, and a press on a
        // region (the author's name) selects instead of acting.
        const int before = view->builds;
        press(pointOn(QStringLiteral("g-4"), 14));
        QCOMPARE(view->selectedIds, (QSet<QString>{"g-5", "g-4"}));
        QCOMPARE(view->builds, before); // no re-layout within the mode
        QCOMPARE(view->selected().size(), 2);
        // selected() follows the order of the chat, not that of the presses: g-4 comes first
        // although g-5 was selected before it.
        QCOMPARE(view->selected().first().id, QStringLiteral("g-4"));

        // Service messages and date labels: nothing.
        events.lines.clear();
        view->verticalScrollBar()->setValue(0);
        settleBuilds();
        int labels = 0;
        bool system = false;
        // Scans down the viewport in steps of 4 px, so a label gets several presses. An even
        // number of toggles would cancel out in selectedIds; the empty event list is what shows
        // that none happened.
        for (double y = 0; y < view->viewport()->height(); y += 4) {
            const Item *row = view->itemAt(QPointF(400, y), &top);
            if (!row || !row->separator || row->unread)
                continue;
            // Date labels and service messages are both separators. A label belongs to no message
            // and has a negative index, a service message has a real one; the unread line is
            // skipped. Both kinds must have been met, or the test would have checked nothing.
            labels += row->message < 0 ? 1 : 0;
            system = system || row->message >= 0;
            press(QPointF(400, y), Qt::ControlModifier);
        }
        QVERIFY(labels > 0 && system);
        QVERIFY(events.lines.isEmpty());
        QCOMPARE(view->selectedIds.size(), 2);

        // Hovering text in selection mode shows the arrow.
        move(pointAtText(QStringLiteral("g-5"), 2));
        QCOMPARE(shape(), Qt::ArrowCursor);

        // Leaving the mode lays the rows out again; others' rows move back.
        press(pointOn(QStringLiteral("g-4"), 14, 0));
        const int inMode = view->builds;
        r = place(QStringLiteral("g-5"), &top);
        press(QPointF(r->bubble.center().x(), top + r->bubble.center().y()));
        QCOMPARE(events.lines, (QStringList{"selection 1", "selection 0"}));
        QVERIFY(view->builds > inMode);
        r = place(QStringLiteral("g-5"), &top);
        QCOMPARE(r->bubble.x(), left);

        // clearSelection on an empty set says nothing.
        events.lines.clear();
        view->clearSelection();
        QVERIFY(events.lines.isEmpty());
    }

    void pictureInSelectionMode()
    {
        QVERIFY(open(kMedia));
        Events events(view);
        // Selecting another message first switches the mode on. The press on the picture must then
        // add its message to the selection and not open the image, so no openImage line may
        // appear.
        view->toggleSelected(shownMessage(QStringLiteral("m-pano")));
        press(pointOn(QStringLiteral("m-land"), 1));
        QCOMPARE(events.lines, (QStringList{"selection 1", "selection 2"}));
        QVERIFY(view->selectedIds.contains(QStringLiteral("m-land")));
        view->clearSelection();
    }

    void selectLast()
    {
        // Two messages: both selected, 2 said, one layout of the mode.
        QVERIFY(open(kEmpty));
        QCOMPARE(view->shown.size(), 2);
        Events events(view);
        const int builds = view->builds;
        // Asks for more messages than the chat has, so the count is limited to the two there are.
        // The two are reported together in one signal, not one by one.
        view->selectLast(3);
        QCOMPARE(view->selectedIds, (QSet<QString>{"two-1", "two-2"}));
        QCOMPARE(events.lines, QStringList{"selection 2"});
        QCOMPARE(view->builds, builds + 1);
        view->selectLast(0);
        QCOMPARE(events.lines.last(), QStringLiteral("selection 2"));
        view->clearSelection();
    }

    // ---------------------------------------------------------------- hover

    void hoverShapesAndKeys()
    {
        QVERIFY(open(kBlocks));
        const QString id = QStringLiteral("b-bot");
        // Two points on the same key, at 0.3 and 0.7 of its width: moving between them changes the
        // position but not the key under the pointer.
        const QPointF key = pointOn(id, 16, 0, 0.3);
        const QPointF sameKey = pointOn(id, 16, 0, 0.7);
        double top = 0;
        const Item *r = place(id, &top);
        const QRectF keyRect = hitsOf(*r, 16).first().rect.translated(0, top);
        const QPointF empty(view->viewport()->width() - 5, keyRect.center().y());
        // Starts from a known state with no key hovered. The empty point is at the key's height
        // near the right edge, so later moves between the two differ only in x.
        move(empty);
        QVERIFY(view->hoverKey.isEmpty());
        int paints = paintsNow();

        move(key);
        // The hover key joins the message id and the key's data, here "b-bot|0:0" for the first
        // key of the first row.
        QCOMPARE(view->hoverKey, id + QStringLiteral("|0:0"));
        QCOMPARE(shape(), Qt::PointingHandCursor);
        QCOMPARE(paintsNow(), paints + 1);
        paints = view->paints;
        move(sameKey);
        move(key);
        // Moves within one key must cause no paint. Moving off it costs exactly one again, as the
        // count below shows.
        QCOMPARE(paintsNow(), paints);
        move(empty);
        QVERIFY(view->hoverKey.isEmpty());
        QCOMPARE(shape(), Qt::ArrowCursor);
        QCOMPARE(paintsNow(), paints + 1);

        // Text: the I-beam; leaving the view empties the key.
        move(pointAtText(QStringLiteral("b-react-four"), 3));
        QCOMPARE(shape(), Qt::IBeamCursor);
        move(key);
        QVERIFY(!view->hoverKey.isEmpty());
        QEvent leave(QEvent::Leave);
        // The leave event goes to the view itself, unlike the mouse events, which go to its
        // viewport.
        QApplication::sendEvent(view, &leave);
        QVERIFY(view->hoverKey.isEmpty());
    }

    void movesOverTextPaintNothing()
    {
        QVERIFY(open(kLong));
        const QString id = QStringLiteral("l-395");
        const QPointF a = pointAtText(id, 2);
        const int paints = paintsNow();
        for (int i = 0; i < 100; ++i)
            move(a + QPointF(i % 50, 0));
        QCOMPARE(paintsNow(), paints);
    }

    // ---------------------------------------------------------------- pictures

    void screenshots_data() { addThemeRows(); }
    void screenshots()
    {
        QFETCH(QString, mode);
        Theme::get()->setMode(mode);
        // Text selections in an own and an other's row.
        QVERIFY(open(kDirect));
        view->scrollToBottom();
        settleBuilds();
        view->textSelId = QStringLiteral("d-8");
        view->textSelAnchor = 0;
        view->textSelCursor = 14;
        QVERIFY(!shot(view, QStringLiteral("selection-others-") + mode).isEmpty());
        view->textSelId = QStringLiteral("d-2");
        view->textSelAnchor = 2;
        view->textSelCursor = 10;
        // Writing the selection fields directly requests no update, so the view is repainted here
        // before the picture of the second selection is taken.
        view->viewport()->repaint();
        QVERIFY(!shot(view, QStringLiteral("selection-own-") + mode).isEmpty());
        view->clearTextSel();
        // Selection mode: bands and circles.
        QVERIFY(open(kGroup));
        view->toggleSelected(shownMessage(QStringLiteral("g-5")));
        view->toggleSelected(shownMessage(QStringLiteral("g-7")));
        view->scrollToBottom();
        QVERIFY(!shot(view, QStringLiteral("selection-mode-") + mode).isEmpty());
        view->clearSelection();
        // A multiple-choice poll with picks and the accent vote button.
        QVERIFY(open(kBlocks));
        // Shown as it was before the poll test voted.
        Resolver::get()->polls.insert(QStringLiteral("poll-multi"), multiPoll);
        ++view->lookupGen;
        view->rebuild(true);
        // Set after the build; ticks are held in the view and not in the poll, so they need no
        // request to the service.
        view->pollPicks[QStringLiteral("poll-multi")] = {0, 2};
        place(QStringLiteral("b-poll-multi"), nullptr);
        QVERIFY(!shot(view, QStringLiteral("poll-picks-") + mode).isEmpty());
        view->pollPicks.clear();
        // The other tests run in the light theme set by initTestCase(), so it is put back after
        // each row.
        Theme::get()->setMode(QStringLiteral("light"));
    }
};

// The class with Q_OBJECT is defined in this source file and not in a header, so the generated moc
// code is included after it, where the full definition is known.
TARV_GUI_TEST_MAIN(TestMessagePointer)
#include "test_messagepointer.moc"
