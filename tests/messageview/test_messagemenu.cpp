// The message's context menu against the test service (fixture
// messageview.json, with messages of this test added to the chat "Пусто"):
// which entries each kind of message gets, what each entry does (signals,
// the clipboard, the hub's pin calls and their echo, reading aloud, the
// selection), the strip of quick reactions with the remembered list, and the
// picker its plus cell opens. Screenshots of the menu in both themes.

#include "chat/MessageView.h"
#include "core/Hub.h"
#include "core/Store.h"
#include "look/Theme.h"
#include "media/Images.h"
#include "media/Speech.h"
#include "service/RoutesLive.h"
#include "stickers/EmojiPanel.h"
#include "support/BoundView.h"
#include "support/GuiFixture.h"
#include "support/Shot.h"
#include "support/ThemeRows.h"

#include "FixtureChats.h"
#include "PlaceRow.h"

#include <QApplication>
#include <QClipboard>
#include <QJsonArray>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QSettings>
#include <QWidgetAction>
#include <QtTest>

#include <functional>

namespace {

using namespace fixture;

// Message times are given as milliseconds before this fixed moment, so the age limits tested below
// come out the same on each run.
constexpr qint64 kNow = BoundView::kNow;
const QString kMe = BoundView::kMe;
const QString kChat = kEmpty; // the group "Пусто": the user and Анна
const QString kSquare = QStringLiteral("/demo/mv-square.png");
const QString kStrip = QStringLiteral("[strip]");
const QString kRecent = QStringLiteral("recentReactions");
// The route's pattern, with its placeholders left as they are. The test service takes it both for
// holding requests and for listing them.
const QString kSpeak = QStringLiteral("/api/chats/{chat}/messages/{id}/speak");

// The entries of a menu in order: texts, "-" for separators, kStrip for the
// quick reactions.
QStringList entriesOf(QMenu *menu)
{
    // The separator test comes before the cast, and the cast before the text, because neither a
    // separator nor the strip has a text to compare.
    QStringList out;
    for (QAction *a : menu->actions()) {
        if (a->isSeparator())
            out << QStringLiteral("-");
        else if (qobject_cast<QWidgetAction *>(a))
            out << kStrip;
        else
            out << a->text();
    }
    return out;
}

// The widget of the first QWidgetAction. Null when the menu has none, as for a local copy, so
// callers that open such menus must check.
QWidget *stripOf(QMenu *menu)
{
    for (QAction *a : menu->actions()) {
        if (auto *w = qobject_cast<QWidgetAction *>(a))
            return w->defaultWidget();
    }
    return nullptr;
}

// Chooses the entry as the keyboard would; false when there is none.
bool choose(QMenu *menu, const QString &text)
{
    for (QAction *a : menu->actions()) {
        if (a->text() != text)
            continue;
        // Return triggers the active action, so the entry has to be made active first. Sending the
        // event straight to the menu needs no keyboard focus.
        menu->setActiveAction(a);
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(menu, &enter);
        return true;
    }
    return false;
}

void mouse(QWidget *w, QEvent::Type type, const QPointF &p)
{
    // Follows Qt's convention: a move has no button of its own, and at a release the button has
    // already left the set of held ones.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
    QMouseEvent e(type, p, w->mapToGlobal(p), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// A click on the strip at x (cells are 38 px from x 6, 4 px from the top).
void clickStrip(QWidget *strip, double x)
{
    // The pointer arrives before it presses, as a real one would. The y of 23 is the middle of a
    // cell: 4 px of margin plus half of 38.
    mouse(strip, QEvent::MouseMove, QPointF(x, 23));
    mouse(strip, QEvent::MouseButtonPress, QPointF(x, 23));
    mouse(strip, QEvent::MouseButtonRelease, QPointF(x, 23));
}
// The centre of cell i. Cells 0 to 7 are reactions and cell 8 is the plus: 6 + 38 * 8 + 19 = 329,
// within 310 to 348.
double cellX(int i) { return 6 + 38 * i + 19; }

// Everything the view tells the pane, as lines.
class Events : public QObject {
public:
    // One line for each signal, in the order they came. A selection change adds a line but no
    // message, so this list can be longer than `messages`.
    QStringList lines;
    // Copies of the messages the signals carried, so a test can still compare them after the store
    // has changed.
    QList<Message> messages;

    explicit Events(MessageView *view)
    {
        // Builds one slot for each signal name. The slot keeps the bare pointer `what`, which
        // holds because the callers pass string literals.
        auto keep = [this](const char *what) {
            return [this, what](const Message &m) {
                lines << QLatin1String(what) + ' ' + m.id;
                messages << m;
            };
        };
        // `this` is the context of each connection, so they end with the Events object. A test can
        // make one on its stack while the view lives on.
        connect(view, &MessageView::reply, this, keep("reply"));
        connect(view, &MessageView::forward, this, keep("forward"));
        connect(view, &MessageView::edit, this, keep("edit"));
        connect(view, &MessageView::remove, this, keep("remove"));
        connect(view, &MessageView::quote, this, [this](const Message &m, const QString &part) {
            lines << "quote " + m.id + ' ' + part;
            messages << m;
        });
        connect(view, &MessageView::selectionChanged, this,
            [this](int n) { lines << QStringLiteral("selection %1").arg(n); });
    }
};

} // namespace

// One view, one store and one service serve all the tests, which run in the order they are
// declared. init() resets the chat, the selection, the remembered reactions and the hub's log, but
// not the messages. What a test does to those, such as reactions, pins or pushed messages, stays
// for the next one unless the test undoes it.
class TestMessageMenu : public QObject {
    Q_OBJECT

    BoundView bound;
    // Borrowed from `bound`, which owns the view. Set in initTestCase(), so nothing may use it
    // earlier.
    MessageView *view = nullptr;
    Store *store = nullptr;
    // The handle of the live hub routes. localCopy() replaces it after it has silenced SendMessage
    // for a while.
    std::shared_ptr<LiveControl> live;

    // Waits until no build of rows is pending, so that positions taken afterwards fit what the
    // view shows. A timeout ends this helper alone, though the test is then marked as failed.
    void settleBuilds() { QTRY_VERIFY(!view->buildTimer.isActive()); }

    // Scrolls the message's row to y 150 of the viewport; the centre of its
    // bubble in viewport pixels.
    QPoint bubbleOf(const QString &id)
    {
        // The bubble's rectangle is relative to its row, so the row's top has to be added to get
        // viewport pixels.
        double top = 0;
        const MessageView::Item *r = placeRow(*view, id, &top);
        // An unknown row gives the point (0, 0), which looks like a real place. open() therefore
        // also asks whether the test has already failed.
        return r ? r->bubble.translated(0, top).center().toPoint() : QPoint();
    }

    // Right-clicks the viewport point and runs `inside` with the menu while
    // it is open; an open menu left by `inside` is closed. False when no menu
    // opened.
    bool openAt(const QPoint &p, const std::function<void(QMenu *)> &inside)
    {
        // The menu is handled from a timer because sendEvent() below does not return while the
        // menu is open: the timer fires in the event loop that runs inside that call. `ran` can
        // therefore be read as soon as sendEvent() is back.
        bool ran = false;
        QTimer poll;
        poll.setInterval(5);
        connect(&poll, &QTimer::timeout, this, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (ran || !menu || !menu->isVisible())
                return;
            // Set before `inside` runs, because `inside` may process events itself and must not be
            // entered a second time.
            ran = true;
            poll.stop();
            // Choosing an entry may close or delete the menu, so it is looked at again through a
            // guarded pointer.
            const QPointer<QMenu> guard(menu);
            inside(menu);
            if (guard && guard->isVisible())
                guard->close();
        });
        // Has to start before the event is sent, since nothing after sendEvent() runs until the
        // menu has closed. The timer is local, so without a menu it ends with this call.
        poll.start();
        QContextMenuEvent e(QContextMenuEvent::Mouse, p, view->viewport()->mapToGlobal(p));
        QApplication::sendEvent(view->viewport(), &e);
        return ran;
    }
    bool open(const QString &id, const std::function<void(QMenu *)> &inside)
    {
        // Finding the bubble scrolls the list, so it comes first. After a failure there the point
        // means nothing and no click is sent.
        const QPoint p = bubbleOf(id);
        return !QTest::currentTestFailed() && openAt(p, inside);
    }
    QStringList entries(const QString &id)
    {
        QStringList out;
        // QVERIFY2 leaves its function with a plain return, which a function with a result can't
        // have, hence the lambda. On failure the list stays empty and the caller's comparison
        // fails too.
        [&] { QVERIFY2(open(id, [&](QMenu *m) { out = entriesOf(m); }), qPrintable(id)); }();
        return out;
    }
    void pick(const QString &id, const QString &entry)
    {
        // Two checks tell two failures apart: the first names the message whose menu did not open,
        // the second the entry that the menu lacks.
        bool found = false;
        QVERIFY2(open(id, [&](QMenu *m) { found = choose(m, entry); }), qPrintable(id));
        QVERIFY2(found, qPrintable(entry));
    }

    // Null when the chat has no such message, which the tests also use to see that a copy is gone.
    // The pointer is for use at once, before the list changes.
    const Message *stored(const QString &id) const
    {
        for (const Message &m : store->messages(kChat)) {
            if (m.id == id)
                return &m;
        }
        return nullptr;
    }
    // The newest message of the chat: the local copy just made.
    QString newest() const { return store->messages(kChat).isEmpty() ? QString() : store->messages(kChat).last().id; }

    // A local copy of the text that the service never got; failed when asked.
    QString localCopy(const QString &text, bool failed)
    {
        // This handler does nothing, so the call gets into the hub's log but no echo comes back
        // and the message stays a local copy.
        bound.hub->handle(QStringLiteral("SendMessage"), [](TestHub::Call &) {});
        // Counted beforehand, because the log may already hold sends of the same test.
        const qsizetype sends = bound.hub->invocations(QStringLiteral("SendMessage")).size();
        store->send(kChat, text);
        const QString id = newest();
        // The call must have reached the silent handler before the live routes return below.
        // Otherwise the live one could take it and echo the message.
        [&] { QTRY_COMPARE(bound.hub->invocations(QStringLiteral("SendMessage")).size(), sends + 1); }();
        if (failed) {
            // Moves the clock one second past the send timeout so that expireSends() gives up on
            // the copy, then puts it back. The ages of the other messages are counted from kNow.
            store->setClock([] { return kNow + Store::kSendTimeoutMs + 1000; });
            store->expireSends();
            store->setClock([] { return kNow; });
        }
        // Gives SendMessage its live handler back. Sending a failed copy again depends on this, as
        // it waits for the echo.
        live = addLiveRoutes(bound.service, *bound.hub);
        const Message *m = stored(id);
        [&] {
            // A missing message ends the lambda here, so the comparison below doesn't follow a
            // null pointer.
            QVERIFY(m && m->pending && m->text == text);
            QCOMPARE(m->failed, failed);
            }();
        return id;
    }

    // The hub calls of a target since the log was last cleared, as argument lists.
    QList<QJsonArray> calls(const QString &target) const
    {
        // init() clears the log, so a test that has made no calls yet starts from an empty list.
        QList<QJsonArray> out;
        for (const TestHub::Invocation &i : bound.hub->invocations(target))
            out << i.arguments;
        return out;
    }

    QString sentAtOf(const QString &id) const { return stored(id) ? stored(id)->sentAt : QString(); }

private slots:
    void initTestCase()
    {
        QVERIFY(bound.service.loadFixtures(QStringLiteral(TARV_SOURCE_DIR "/tests/service/fixtures/messageview.json")));
        // toArray() gives a copy, so the extended array has to be put back into the data before
        // the view starts and loads it.
        QJsonArray messages = bound.service.data().value(QStringLiteral("messages")).toArray();
        auto add = [&](const char *id, const QString &sender, const QString &content, qint64 at) {
            messages.append(BoundView::message(QString::fromLatin1(id), kChat, sender, content, at));
        };
        // 14401000 ms is four hours and one second, the next line exactly four hours. The pair
        // stands on both sides of the limit for editing, which still includes 14400 s.
        add("x-4h1", kMe, "Чуть больше четырёх часов", kNow - 14401000);
        add("x-4h", kMe, "Ровно четыре часа", kNow - 14400000);
        // The custom emoji in the middle becomes a single placeholder character in the message's
        // text. copyAndQuote() depends on that.
        add("x-anna", kAnna, "Текст Анны ![e](sticker-42) и эмодзи", kNow - 300000);
        add("x-sticker", kAnna, "![sticker](st-cat)", kNow - 200000);
        add("x-caption", kMe, "![image](" + kSquare + ")\nПодпись", kNow - 100000);
        bound.service.data().insert(QStringLiteral("messages"), messages);
        QVERIFY(bound.startSeeded(QSize(800, 900)));
        view = bound.view.get();
        store = Store::get();
        Theme::get()->setMode(QStringLiteral("light"));
        live = addLiveRoutes(bound.service, *bound.hub);
        QVERIFY(bound.goLive());
        // Loads the thread in advance, because a row of entries() switches the view to it with
        // setChat() alone.
        QVERIFY(BoundView::load(kThread));
        QVERIFY(bound.open(kChat));
        settleBuilds();
    }

    void init()
    {
        // The thread row of entries() leaves the view in another chat.
        if (view->chatKey != kChat)
            view->setChat(kChat);
        view->clearSelection();
        view->clearTextSel();
        // Without a remembered list the strip starts in its default order, which the tests that
        // click a cell by number count on.
        QSettings().remove(kRecent);
        bound.hub->clearLog();
    }

    void cleanup()
    {
        // Runs after failed tests too. It lets go of requests that a reading test held back, so
        // they don't hang over into the next test.
        bound.service.release();
        bound.service.clearFaults();
        Speech::get()->stop();
        // The picker doesn't exist until a plus cell has been clicked for the first time.
        if (view->reactionPicker)
            view->reactionPicker->hide();
    }

    // ---------------------------------------------------------------- entries

    void entries_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("id");      // "local" and "failed": a copy made now
        QTest::addColumn<QString>("special"); // "selection here", "selection there", "reading"
        QTest::addColumn<QStringList>("expected");
        // The order matters beyond the comparison: rows below replace index 4, the entry for
        // reading aloud, and cut off the first two, the strip and its separator.
        const QStringList head{
            kStrip, "-", "Ответить", "Копировать текст", "Озвучить", "Переслать", "Выбрать", "Закрепить"};
        const QStringList tail{"-", "Удалить"};
        QTest::newRow("own text of 14400 s") << kChat << "x-4h"
                                             << "" << head + QStringList{"Изменить"} + tail;
        QTest::newRow("own text of 14401 s") << kChat << "x-4h1"
                                             << "" << head + tail;
        QTest::newRow("own picture with caption") << kChat << "x-caption"
                                                  << "" << head + tail;
        QTest::newRow("another user's") << kChat << "x-anna"
                                        << "" << head + tail;
        QTest::newRow("sticker without text")
            << kChat << "x-sticker"
            << "" << QStringList{kStrip, "-", "Ответить", "Переслать", "Выбрать", "Закрепить", "-", "Удалить"};
        // A message the service doesn't have yet gets no strip and no entry that would need the
        // service, just copying.
        QTest::newRow("local copy") << kChat << "local"
                                    << "" << QStringList{"Копировать текст"};
        QTest::newRow("local copy, selection in it")
            << kChat << "local"
            << "selection here" << QStringList{"Копировать выделенное", "-", "Копировать текст"};
        QTest::newRow("failed copy") << kChat << "failed"
                                     << "" << QStringList{"Копировать текст", "Отправить ещё раз", "-", "Удалить"};
        // In a comment thread the entries for reading aloud and pinning are missing.
        QTest::newRow("comment thread") << kThread << "k-1"
                                        << ""
                                        << QStringList{kStrip, "-", "Ответить", "Копировать текст", "Переслать",
                                               "Выбрать", "-", "Удалить"};
        QStringList reading = head + tail;
        reading[4] = QStringLiteral("Остановить озвучку");
        QTest::newRow("read aloud") << kChat << "x-anna"
                                    << "reading" << reading;
        // The entries for the selection go between the strip and the rest. mid(2) drops the strip
        // and separator of `head`, which the new list already begins with.
        QTest::newRow("selection in this message")
            << kChat << "x-anna"
            << "selection here"
            << QStringList{kStrip, "-", "Копировать выделенное", "Цитировать", "-"} + head.mid(2) + tail;
        // A selection counts just for the message it lies in, so this menu is the ordinary one.
        QTest::newRow("selection in another message") << kChat << "x-anna"
                                                      << "selection there" << head + tail;
    }
    void entries()
    {
        QFETCH(QString, key);
        QFETCH(QString, id);
        QFETCH(QString, special);
        QFETCH(QStringList, expected);
        if (key != view->chatKey)
            view->setChat(key);
        // The ids "local" and "failed" stand for a copy that has no id until it is made, so the
        // real id replaces them here.
        if (id == QLatin1String("local") || id == QLatin1String("failed"))
            id = localCopy(QStringLiteral("Копия ") + id, id == QLatin1String("failed"));
        // The checks in localCopy() leave just their own lambdas, so a failure there has to be
        // caught here.
        QVERIFY(!QTest::currentTestFailed());
        settleBuilds();
        if (special.startsWith(QLatin1String("selection"))) {
            // Sets the selection directly instead of dragging: characters 0 to 3, either in the
            // message under test or in x-4h.
            view->textSelId = special == QLatin1String("selection here") ? id : QStringLiteral("x-4h");
            view->textSelAnchor = 0;
            view->textSelCursor = 3;
        }
        if (special == QLatin1String("reading")) {
            // Without an answer from the service the reading can't finish, so the message still
            // counts as being read when its menu opens.
            bound.service.hold("POST", kSpeak);
            Speech::get()->speak(kChat, id, sentAtOf(id));
            QCOMPARE(Speech::get()->speaking, id);
        }
        QCOMPARE(entries(id), expected);
    }

    void noMenuOutsideBubbles()
    {
        // Beside a bubble, and on the day label at the top of the list.
        const QPoint p = bubbleOf(QStringLiteral("x-anna"));
        // 20 px from the right edge, at the height of the bubble's centre: on the message's row
        // but beside the bubble.
        QVERIFY(!openAt(QPoint(view->viewport()->width() - 20, p.y()), [](QMenu *) {}));
        // The day label is the first row, so the list has to be at its top.
        view->verticalScrollBar()->setValue(0);
        settleBuilds();
        double top = 0;
        const MessageView::Item *label
            = view->itemAt(QPointF(view->viewport()->width() / 2.0, view->firstRowY() + 4), &top);
        // Makes sure that the row found is a label. Otherwise the check below could pass for
        // another reason.
        QVERIFY(label && label->separator);
        QVERIFY(!openAt(QPoint(view->viewport()->width() / 2, int(top + label->height / 2)), [](QMenu *) {}));
    }

    // ---------------------------------------------------------------- actions

    void signalsCarryCopies_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("expected");
        QTest::newRow("reply") << "x-anna"
                               << "Ответить"
                               << "reply x-anna";
        QTest::newRow("forward") << "x-anna"
                                 << "Переслать"
                                 << "forward x-anna";
        QTest::newRow("edit") << "x-4h"
                              << "Изменить"
                              << "edit x-4h";
        QTest::newRow("delete") << "x-caption"
                                << "Удалить"
                                << "remove x-caption";
        // Selecting is the one entry here that reports a count and carries no message.
        QTest::newRow("select") << "x-sticker"
                                << "Выбрать"
                                << "selection 1";
    }
    void signalsCarryCopies()
    {
        // The message changes in the store while the menu is open; the entry
        // still acts on the message as it was when the menu opened.
        QFETCH(QString, id);
        QFETCH(QString, entry);
        QFETCH(QString, expected);
        Events events(view);
        // A copy by value, since the loop below changes the text of the stored message itself.
        const Message before = *stored(id);
        bool found = false;
        QVERIFY(open(id, [&](QMenu *menu) {
            for (Message &m : store->messageLists[kChat]) {
                if (m.id == id)
                    m.text = QStringLiteral("изменено");
            }
            // Rebuilds the rows under the open menu, so an entry that went by the row or the store
            // would deliver the changed text.
            view->rebuild(false);
            found = choose(menu, entry);
        }));
        QVERIFY(found);
        // The whole list is compared, so a second signal would fail as well as a wrong one.
        QCOMPARE(events.lines, QStringList{expected});
        if (entry == QStringLiteral("Выбрать")) {
            QCOMPARE(view->selectedIds, QSet<QString>{id});
        } else {
            QCOMPARE(events.messages.size(), 1);
            QCOMPARE(events.messages.first().text, before.text);
            QCOMPARE(events.messages.first().sentAt, before.sentAt);
        }
        // The store's copy back as the service has it.
        for (Message &m : store->messageLists[kChat]) {
            // The other tests use the same messages, so the old text goes back and the rows are
            // built from it again.
            if (m.id == id)
                m.text = before.text;
        }
        view->rebuild(false);
    }

    void copyAndQuote()
    {
        // The whole text of Анна's message is selected: copying it and its
        // text leave the custom emoji out, quoting keeps its placeholder.
        Events events(view);
        const Message m = *stored(QStringLiteral("x-anna"));
        QCOMPARE(m.emojiIds.size(), 1);
        // Two spaces in a row: the emoji stood between them and left nothing behind.
        const QString plain = QStringLiteral("Текст Анны  и эмодзи");
        QCOMPARE(m.plainCopy(), plain);
        QClipboard *clipboard = QGuiApplication::clipboard();
        // Emptied before each copy, so that the text of an earlier one can't pass for the result.
        clipboard->clear();
        pick(m.id, QStringLiteral("Копировать текст"));
        QCOMPARE(clipboard->text(), plain);

        auto selectAll = [&] {
            view->textSelId = m.id;
            view->textSelAnchor = 0;
            // Counted in the message's own text, where the placeholder takes one character, and
            // not in the shorter plain text.
            view->textSelCursor = int(m.text.size());
        };
        selectAll();
        clipboard->clear();
        pick(m.id, QStringLiteral("Копировать выделенное"));
        QCOMPARE(clipboard->text(), plain);
        QCOMPARE(view->textSelId, m.id); // copying keeps the selection

        pick(m.id, QStringLiteral("Цитировать"));
        QCOMPARE(events.lines, QStringList{"quote x-anna " + m.text});
        QVERIFY(m.text.contains(QChar(0xE000)));
        // Unlike copying, quoting uses the selection up.
        QVERIFY(view->textSelId.isEmpty());
    }

    void readAloudAndStop()
    {
        Speech *speech = Speech::get();
        // Holds the answer back, so the reading is still going on when the second menu opens and
        // offers to stop it.
        bound.service.hold("POST", kSpeak);
        pick(QStringLiteral("x-anna"), QStringLiteral("Озвучить"));
        QCOMPARE(speech->speaking, QStringLiteral("x-anna"));
        // `speaking` is set at once, but the request takes its way through the event loop, so it
        // is waited for.
        QTRY_COMPARE(bound.service.held(), 1);
        const QList<TestService::Request> asked = bound.service.requests("POST", kSpeak);
        QVERIFY(!asked.isEmpty());
        QVERIFY(asked.last().path.contains("/chats/c-long-empty/messages/x-anna/speak"));
        pick(QStringLiteral("x-anna"), QStringLiteral("Остановить озвучку"));
        QVERIFY(speech->speaking.isEmpty());
        QCOMPARE(bound.service.requests("POST", kSpeak).size(), asked.size()); // stopping asks nothing
    }

    void pinFollowsTheChat()
    {
        const QString id = QStringLiteral("x-anna");
        const QString sentAt = sentAtOf(id);
        QSignalSpy changed(store, &Store::chatChanged);
        pick(id, QStringLiteral("Закрепить"));
        QTRY_COMPARE(calls(QStringLiteral("PinMessage")).size(), 1);
        // Pinning sends the message's time along with its id. Unpinning, further down, sends the
        // chat and the id alone.
        QCOMPARE(calls(QStringLiteral("PinMessage")).first(), (QJsonArray{kChat, id, sentAt}));
        // The pin shows up in the store after the hub's echo, so the call alone is not enough to
        // go on.
        QTRY_VERIFY(store->chat(kChat) && !store->chat(kChat)->pins.isEmpty());
        QCOMPARE(store->chat(kChat)->pins.first().messageId, id);
        // The entry is chosen for each message: the pinned one offers unpinning while another in
        // the same chat still offers pinning.
        QVERIFY(entries(id).contains(QStringLiteral("Открепить")));
        QVERIFY(entries(QStringLiteral("x-4h")).contains(QStringLiteral("Закрепить")));

        pick(id, QStringLiteral("Открепить"));
        QTRY_COMPARE(calls(QStringLiteral("UnpinOne")).size(), 1);
        QCOMPARE(calls(QStringLiteral("UnpinOne")).first(), (QJsonArray{kChat, id}));
        // The echo reloads the chat list, which no longer holds the pin.
        QTRY_VERIFY(store->chat(kChat) && store->chat(kChat)->pins.isEmpty());
        QVERIFY(entries(id).contains(QStringLiteral("Закрепить")));
    }

    void pinWithoutHub()
    {
        QSignalSpy problems(store, &Store::problem);
        Hub::get()->stop();
        // The entry must be chosen once the hub counts as offline, so the test waits for that
        // first.
        QTRY_VERIFY(!Hub::get()->live);
        pick(QStringLiteral("x-anna"), QStringLiteral("Закрепить"));
        // Checked without waiting: the problem is reported while the entry is being carried out.
        QCOMPARE(problems.size(), 1);
        QCOMPARE(problems.first().first().toString(), QStringLiteral("Нет связи"));
        QVERIFY(calls(QStringLiteral("PinMessage")).isEmpty());
        // Connects again, as the following tests need the hub.
        QVERIFY(bound.goLive());
    }

    void failedCopyGoesAgainOrAway()
    {
        const QString dropped = localCopy(QStringLiteral("Уберу"), true);
        pick(dropped, QStringLiteral("Удалить"));
        // A failed copy exists in the store alone, so it is gone at once with no call to wait for.
        QVERIFY(!stored(dropped));

        const QString again = localCopy(QStringLiteral("Ещё раз"), true);
        // Counted after localCopy(), which has made a send of its own. The next one is the repeat.
        const qsizetype sends = calls(QStringLiteral("SendMessage")).size();
        pick(again, QStringLiteral("Отправить ещё раз"));
        // Waits up to 10 seconds, longer than the usual 5 of QTRY_COMPARE.
        QTRY_COMPARE_WITH_TIMEOUT(calls(QStringLiteral("SendMessage")).size(), sends + 1, 10000);
        QCOMPARE(calls(QStringLiteral("SendMessage")).last().at(0).toObject().value("content").toString(),
            QStringLiteral("Ещё раз"));
        // The echo replaces the copy with the service's message.
        QTRY_VERIFY(!stored(again));
        QCOMPARE(store->messages(kChat).last().text, QStringLiteral("Ещё раз"));
    }

    // ---------------------------------------------------------------- strip

    void stripGeometry()
    {
        // 354 × 46; the plus cell spans x 310 to 348, the last reaction ends at 310.
        QSize size;
        QVERIFY(open(QStringLiteral("x-anna"), [&](QMenu *menu) {
            QWidget *strip = stripOf(menu);
            QVERIFY(strip);
            // Taken while the menu is open, as the strip may not outlive it.
            size = strip->size();
            // Half a pixel inside the left edge of the plus cell. The clicks below take its right
            // edge at 347.5 and, at 309.5, the end of the last reaction.
            clickStrip(strip, 310.5);
        }));
        // Nine cells of 38 px with 6 px on either side make 354. One cell with 4 px above and
        // below makes 46.
        QCOMPARE(size, QSize(354, 46));
        QVERIFY(view->reactionPicker && view->reactionPicker->isVisible());
        // Hidden between the clicks, so that each check sees the picker open anew.
        view->reactionPicker->hide();
        QVERIFY(open(QStringLiteral("x-anna"), [&](QMenu *menu) { clickStrip(stripOf(menu), 347.5); }));
        QVERIFY(view->reactionPicker->isVisible());
        view->reactionPicker->hide();
        QVERIFY(open(QStringLiteral("x-anna"), [&](QMenu *menu) { clickStrip(stripOf(menu), 309.5); }));
        QVERIFY(!view->reactionPicker->isVisible());
        QTRY_COMPARE(calls(QStringLiteral("AddReaction")).size(), 1);
        QCOMPARE(calls(QStringLiteral("AddReaction")).first().at(3).toString(), QStringLiteral("👏"));
        // Nothing outside the cells.
        QVERIFY(open(QStringLiteral("x-anna"), [&](QMenu *menu) {
            // x 350 lies in the right margin, past the plus cell. The click chooses nothing and
            // the menu stays open until openAt() closes it.
            clickStrip(stripOf(menu), 350);
            QVERIFY(menu->isVisible());
        }));
    }

    void stripOrder()
    {
        // With only 🔥 remembered, each cell reacts with its reaction.
        const QStringList expected{"🔥", "👍", "\u2764\uFE0F", "😂", "😮", "😢", "🙏", "👏"};
        QStringList got;
        for (int i = 0; i < expected.size(); ++i) {
            // Set again for each cell, because a click puts its reaction at the front of the list.
            // After 👍 the strip would otherwise begin with 👍, 🔥 and the later cells would shift.
            QSettings().setValue(kRecent, QStringList{"🔥"});
            QVERIFY(open(QStringLiteral("x-4h1"), [&](QMenu *menu) { clickStrip(stripOf(menu), cellX(i)); }));
            // Each click adds one call, so waiting for i + 1 makes sure that last() below belongs
            // to this cell.
            QTRY_COMPARE(calls(QStringLiteral("AddReaction")).size(), i + 1);
            got << calls(QStringLiteral("AddReaction")).last().at(3).toString();
        }
        QCOMPARE(got, expected);
    }

    void remembering_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<int>("cell");
        QTest::addColumn<QStringList>("after");
        // With nothing remembered the cells follow the default order, where cell 2 is 😂.
        QTest::newRow("nothing yet") << QStringList{} << 2 << QStringList{"😂"};
        // Cell 1 holds the second remembered reaction. It moves to the front without a duplicate,
        // and the others keep their order.
        QTest::newRow("moved to the front") << QStringList{"🔥", "👏", "😂"} << 1 << QStringList{"👏", "🔥", "😂"};
        // The five remembered reactions fill cells 0 to 4, so cell 5 is the first default not
        // among them, 👍. The list holds five at most, so 😢 at its end falls out.
        QTest::newRow("sixth drops the oldest")
            << QStringList{"🔥", "👏", "😂", "😮", "😢"} << 5 << QStringList{"👍", "🔥", "👏", "😂", "😮"};
    }
    void remembering()
    {
        QFETCH(QStringList, before);
        QFETCH(int, cell);
        QFETCH(QStringList, after);
        QSettings().setValue(kRecent, before);
        bool closed = false;
        QVERIFY(open(QStringLiteral("x-sticker"), [&](QMenu *menu) {
            clickStrip(stripOf(menu), cellX(cell));
            // Has to be read in here: openAt() closes the menu afterwards in any case.
            closed = !menu->isVisible();
        }));
        QVERIFY(closed);
        QCOMPARE(QSettings().value(kRecent).toStringList(), after);
        QTRY_COMPARE(calls(QStringLiteral("AddReaction")).size(), 1);
        // Picked again, the reaction goes away.
        const QString value = after.first();
        // Whether a click adds or removes depends on the user's own reaction, so the echo must be
        // in the store before the second click.
        QTRY_VERIFY(std::any_of(stored("x-sticker")->reactions.cbegin(), stored("x-sticker")->reactions.cend(),
            [&](const Reaction &r) { return r.emoji == value && r.mine; }));
        settleBuilds();
        // Cell 0 is the reaction just picked, since remembering it moved it to the front.
        QVERIFY(open(QStringLiteral("x-sticker"), [&](QMenu *menu) { clickStrip(stripOf(menu), cellX(0)); }));
        QTRY_COMPARE(calls(QStringLiteral("RemoveReaction")).size(), 1);
        QCOMPARE(calls(QStringLiteral("RemoveReaction")).first().at(3).toString(), value);
        // Waits for the removal to arrive, so the next row starts with a message without
        // reactions.
        QTRY_VERIFY(stored("x-sticker")->reactions.isEmpty());
    }

    void pickerReactsToItsMessage()
    {
        // The picker opens at the right click, moved in as far as the
        // screen's edge needs; what it gives reacts to the message of that
        // menu, even after a new message arrived.
        const QPoint p = bubbleOf(QStringLiteral("x-4h"));
        const QPoint global = view->viewport()->mapToGlobal(p);
        // Uses openAt() and not open(), because the picker's position is compared with this very
        // point.
        QVERIFY(openAt(p, [&](QMenu *menu) { clickStrip(stripOf(menu), cellX(8)); }));
        EmojiPanel *picker = view->reactionPicker;
        QVERIFY(picker && picker->isVisible());
        // QRect's right() is one less than x plus width, hence the + 1 below. On an area 1920 px
        // wide from 0, a picker of 400 px gets at most x 1919 + 1 - 400 = 1520.
        const QRect area = picker->screen()->availableGeometry();
        QCOMPARE(picker->pos(), QPoint(qMin(global.x(), area.right() + 1 - picker->width()),
                                    qMin(global.y(), area.bottom() + 1 - picker->height())));
        QCOMPARE(view->reactionTarget, QStringLiteral("x-4h"));

        // The new message arrives between opening the picker and choosing from it. A picker that
        // went by the row's position or the newest message would now react to the wrong one.
        QVERIFY(bound.push(
            QStringLiteral("ReceiveMessage"), BoundView::message("x-new", kChat, kAnna, "Новое", kNow - 1000)));
        QTRY_VERIFY(stored(QStringLiteral("x-new")));
        settleBuilds();
        // Emits the picker's signal directly, so the test doesn't depend on where the panel draws
        // its emoji.
        emit picker->reaction(QStringLiteral("🤝"));
        QTRY_COMPARE(calls(QStringLiteral("AddReaction")).size(), 1);
        QCOMPARE(calls(QStringLiteral("AddReaction")).first().at(0).toString(), kChat);
        QCOMPARE(calls(QStringLiteral("AddReaction")).first().at(1).toString(), QStringLiteral("x-4h"));
        QCOMPARE(calls(QStringLiteral("AddReaction")).first().at(3).toString(), QStringLiteral("🤝"));
        QCOMPARE(QSettings().value(kRecent).toStringList(), QStringList{"🤝"});
        picker->hide();

        // The same picker serves the next menu.
        QVERIFY(open(QStringLiteral("x-anna"), [&](QMenu *menu) { clickStrip(stripOf(menu), cellX(8)); }));
        // The panel is kept and used again. Just its target changes with the menu.
        QCOMPARE(view->reactionPicker, picker);
        QCOMPARE(view->reactionTarget, QStringLiteral("x-anna"));
    }

    // ---------------------------------------------------------------- looks

    void screenshots_data() { addThemeRows(); }
    void screenshots()
    {
        // The menu over the view, the strip's third cell hovered.
        QFETCH(QString, mode);
        Theme::get()->setMode(mode);
        settleBuilds();
        // Not sent yet but not failed either, which gives the short menu without a strip.
        const QString local = localCopy(QStringLiteral("Ещё не отправлено"), false);
        settleBuilds();
        const QList<QPair<QString, QString>> cases{
            {QStringLiteral("own"), QStringLiteral("x-4h")},
            {QStringLiteral("other"), QStringLiteral("x-anna")},
            {QStringLiteral("local"), local},
        };
        for (const auto &[name, id] : cases) {
            QImage picture;
            QVERIFY(open(id, [&](QMenu *menu) {
                // The local copy's menu has no strip, so there is nothing to hover.
                if (QWidget *strip = stripOf(menu)) {
                    mouse(strip, QEvent::MouseMove, QPointF(cellX(2), 23));
                    // Paints at once, so the hovered cell is in the picture taken next.
                    strip->repaint();
                }
                picture = view->grab().toImage();
                QPainter painter(&picture);
                // The menu is a window of its own and not part of the view's picture, so it is
                // drawn in at the place it has over the view.
                painter.drawPixmap(view->mapFromGlobal(menu->pos()), menu->grab());
            }));
            QVERIFY(!shot(picture, QStringLiteral("menu-%1-%2").arg(name, mode)).isEmpty());
        }
        // Take the copy away again.
        store->dropLocal(kChat, local);
        Theme::get()->setMode(QStringLiteral("light"));
    }
};

TARV_GUI_TEST_MAIN(TestMessageMenu)
#include "test_messagemenu.moc"
