// The message view against the test service (fixture messageview.json): row
// kinds and run flags, the unread marker, following new messages, older pages,
// focusing far back, the lookups, the layout of text rows, kept layouts that
// equal fresh ones, and a picture of the rows' geometry.

#include "chat/MessageView.h"
#include "core/Store.h"
#include "look/Theme.h"
#include "media/Images.h"
#include "support/BoundView.h"
#include "support/GuiFixture.h"
#include "support/Shot.h"

#include "FixtureChats.h"
#include "LaidRows.h"
#include "PaintLog.h"
#include "RowText.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <QtTest>

namespace {

using namespace fixture;

using Item = MessageView::Item;

// The rows of a view in one line each: "day:…", "marker", "service:…",
// "thread:…", "gap", or the message id.
QStringList kinds(const MessageView &v)
{
    QStringList out;
    for (const MessageView::Row &r : v.items) {
        if (r.unread)
            out << QStringLiteral("marker");
        else if (r.ghost >= 0)
            out << QStringLiteral("gap");
        else if (r.separator && r.message >= 0)
            out << QStringLiteral("service:") + r.item->label;
        else if (r.separator)
            out << QStringLiteral("label:") + r.item->label;
        else
            out << v.shown.at(r.message).id;
    }
    return out;
}

Message textMessage(const QString &text, const QString &sender = QStringLiteral("u-anna"))
{
    Message m;
    m.id = QStringLiteral("t-1");
    m.senderId = sender;
    m.senderUsername = sender.mid(2);
    m.text = text;
    m.content = text;
    m.time = QDateTime(QDate(2026, 12, 12), QTime(14, 5));
    return m;
}

// The viewport width whose text width (plain rows, one author) is T.
double widthFor(double T) { return (T + 24) / 0.78 + 32; }

} // namespace

class TestMessageView : public QObject {
    Q_OBJECT

    BoundView bound;
    MessageView *view = nullptr;
    Store *store = nullptr;

    // The service's data and the store as the fixture has them; the view
    // unbound at its usual size.
    void fresh()
    {
        QVERIFY(bound.service.loadFixtures(QStringLiteral(TARV_SOURCE_DIR "/tests/service/fixtures/messageview.json")));
        bound.service.clearFaults();
        view->setChat(QString());
        view->selectedIds.clear();
        view->resize(800, 600);
        QVERIFY(bound.reloadChats());
        bound.service.clearLog();
    }

    // Waits until the merged build of the current turn has run.
    void settleBuilds() { QTRY_VERIFY(!view->buildTimer.isActive()); }

    // Lays a message out as a row of the bound view with the given flags.
    Item lay(const Message &m, double width, bool own = false, bool showName = false)
    {
        Item row;
        row.message = 0;
        row.own = own;
        row.showName = showName;
        view->layoutItem(row, m, width);
        return row;
    }

    // The row of a message after binding the view to the key; null (and a
    // failure) when there is none.
    const Item *rowIn(const QString &key, const QString &id)
    {
        if (!bound.open(key))
            return nullptr;
        const Item *row = view->itemFor(id);
        [&] { QVERIFY2(row, qPrintable(id)); }();
        return row;
    }

    // A view of the same size bound afresh to the same key.
    void compareWithFresh(const char *step)
    {
        settleBuilds();
        // Messages from others raised the chat's unread count meanwhile; the
        // kept view took its count when it was bound.
        if (Chat *chat = store->find(view->chatKey))
            chat->unreadCount = view->unreadAtBind;
        MessageView other;
        other.resize(view->size());
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        other.setChat(view->chatKey);
        if (!view->selectedIds.isEmpty()) {
            other.selectedIds = view->selectedIds;
            other.rebuild(true);
        }
        other.verticalScrollBar()->setValue(view->verticalScrollBar()->value());
        QVERIFY2(!view->items.isEmpty(), step);
        const QString difference = firstDifference(*view, other);
        QVERIFY2(difference.isEmpty(), qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(step), difference)));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(bound.start(QStringLiteral("messageview.json")));
        view = bound.view.get();
        store = Store::get();
        QVERIFY(bound.goLive());
    }

    void init() { fresh(); }

    // ---------------------------------------------------------------- rows

    void rowKinds()
    {
        QVERIFY(bound.open(kGroup));
        QCOMPARE(kinds(*view),
            (QStringList{"label:10 декабря", "g-1", "g-2", "g-3", "label:Вчера", "g-4", "g-5", "g-6", "g-7",
                "label:Сегодня", "service:Борис сменил название группы", "g-9", "g-10", "g-11"}));
        // Separators carry no message but service rows, no hits and no gap.
        for (const Item &r : laidRows(*view)) {
            QCOMPARE(r.ghost, -1);
            if (r.separator) {
                QVERIFY(r.hits.isEmpty());
                QVERIFY(!r.layout);
                QCOMPARE(r.height, r.unread ? 36.0 : 40.0);
            }
        }
        QVERIFY(bound.open(kThread));
        QCOMPARE(kinds(*view), (QStringList{"label:Сегодня", "p-2", "label:Комментарии", "k-1", "k-2", "k-3"}));
        QVERIFY(view->multiAuthor);
        QVERIFY(!view->isChannel);
    }

    void runFlags_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("flags"); // own, name, avatar, run end as 0/1
        QTest::newRow("first of three") << kGroup << "g-1"
                                        << "0100";
        QTest::newRow("middle of three") << kGroup << "g-2"
                                         << "0000";
        QTest::newRow("last of three") << kGroup << "g-3"
                                       << "0011";
        QTest::newRow("next day, same author") << kGroup << "g-4"
                                               << "0111";
        QTest::newRow("own first") << kGroup << "g-6"
                                   << "1000";
        QTest::newRow("own last") << kGroup << "g-7"
                                  << "1001";
        QTest::newRow("after a service message") << kGroup << "g-9"
                                                 << "0111";
        QTest::newRow("run after another author") << kGroup << "g-10"
                                                  << "0100";
        QTest::newRow("direct: no names") << kDirect << "d-1"
                                          << "0001";
        QTest::newRow("direct: own") << kDirect << "d-2"
                                     << "1001";
        QTest::newRow("channel: own post is not own") << kChannel << "p-1"
                                                      << "0000";
        QTest::newRow("channel: last post") << kChannel << "p-3"
                                            << "0001";
        QTest::newRow("thread root") << kThread << "p-2"
                                     << "0101";
        QTest::newRow("thread comment first") << kThread << "k-1"
                                              << "0100";
        QTest::newRow("thread comment last") << kThread << "k-2"
                                             << "0011";
        QTest::newRow("thread own comment") << kThread << "k-3"
                                            << "1001";
    }

    void runFlags()
    {
        QFETCH(QString, key);
        QFETCH(QString, id);
        QFETCH(QString, flags);
        const Item *row = rowIn(key, id);
        QVERIFY(row);
        const QString got = QStringLiteral("%1%2%3%4")
                                .arg(int(row->own))
                                .arg(int(row->showName))
                                .arg(int(row->showAvatar))
                                .arg(int(row->runEnd));
        QCOMPARE(got, flags);
        // The name line and avatar are regions in a group; never in a direct chat.
        const int authors = int(hitsOf(*row, 14).size());
        QCOMPARE(authors, view->multiAuthor && !row->own ? int(row->showName) + int(row->showAvatar) : 0);
    }

    void unreadMarker_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("unread");
        QTest::addColumn<QString>("above");
        QTest::newRow("3 over others/own/others/others/own") << kDirect << 3 << "d-6";
        QTest::newRow("more than the others' messages") << kDirect << 100 << "d-1";
        QTest::newRow("service messages not counted") << kGroup << 3 << "g-9";
        QTest::newRow("none") << kDirect << 0 << "";
        QTest::newRow("none in a thread") << kThread << 5 << "";
    }

    void unreadMarker()
    {
        QFETCH(QString, key);
        QFETCH(int, unread);
        QFETCH(QString, above);
        if (Chat *chat = store->find(key))
            chat->unreadCount = unread;
        QVERIFY(bound.open(key));
        QCOMPARE(view->unreadFirstId, above);
        const QStringList rows = kinds(*view);
        QCOMPARE(rows.count(QStringLiteral("marker")), above.isEmpty() ? 0 : 1);
        if (!above.isEmpty()) {
            QCOMPARE(rows.at(rows.indexOf(QStringLiteral("marker")) + 1), above);
            // The jump to the marker was made, then binding went to the bottom.
            QCOMPARE(view->highlightId, above);
            QCOMPARE(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
        }
    }

    void dayLabels_data()
    {
        QTest::addColumn<QDate>("day");
        QTest::addColumn<QString>("label");
        QTest::newRow("today") << QDate(2026, 12, 12) << "Сегодня";
        QTest::newRow("yesterday") << QDate(2026, 12, 11) << "Вчера";
        QTest::newRow("this year") << QDate(2026, 3, 5) << "5 марта";
        QTest::newRow("another year") << QDate(2023, 3, 5) << "5 марта 2023";
        QTest::newRow("new year's eve from january") << QDate(2025, 12, 31) << "31 декабря 2025";
        QTest::newRow("invalid") << QDate() << "";
    }

    void dayLabels()
    {
        QFETCH(QDate, day);
        QFETCH(QString, label);
        QCOMPARE(MessageView::dayLabel(day, QDate(2026, 12, 12)), label);
    }

    // "Сегодня" reads the store's clock; a time that is no date stays in the
    // day before and gets no label of its own.
    void dayLabelsFollowTheStoreClock()
    {
        store->setClock([] { return BoundView::kNow + 24 * 3600 * 1000; });
        QVERIFY(bound.open(kGroup));
        QVERIFY(kinds(*view).contains(QStringLiteral("label:Вчера")));
        QVERIFY(!kinds(*view).contains(QStringLiteral("label:Сегодня")));
        store->setClock([] { return BoundView::kNow; });

        QList<Message> &list = store->messageLists[kGroup];
        list[5].time = QDateTime(); // g-6, between g-5 and g-7 of the 11th
        list[3].time = QDateTime(); // g-4, the first of the 11th
        view->setChat(kGroup);
        QCOMPARE(kinds(*view).mid(0, 10),
            (QStringList{
                "label:10 декабря", "g-1", "g-2", "g-3", "g-4", "label:Вчера", "g-5", "g-6", "g-7", "label:Сегодня"}));
        // g-4 joins the day before: the run of g-1 to g-3 goes on.
        QVERIFY(!view->itemFor(QStringLiteral("g-3"))->runEnd);
        QVERIFY(!view->itemFor(QStringLiteral("g-4"))->showName);
    }

    // ---------------------------------------------------------------- scrolling against the service

    void newMessagesAwayAndAtBottom()
    {
        QVERIFY(bound.open(kLong));
        QScrollBar *bar = view->verticalScrollBar();
        QVERIFY(bar->maximum() > 1000);
        bar->setValue(bar->maximum() - 500);
        double before = 0;
        const QString anchor = QStringLiteral("l-380");
        QVERIFY(view->itemFor(anchor, &before));

        QVERIFY(bound.push(
            QStringLiteral("ReceiveMessage"), BoundView::message("n-1", kLong, kAnna, "новое", BoundView::kNow)));
        settleBuilds();
        QVERIFY(view->itemFor(QStringLiteral("n-1")));
        double after = 0;
        view->itemFor(anchor, &after);
        QCOMPARE(after, before);
        QCOMPARE(view->newBelow, 1);

        QVERIFY(bound.push(QStringLiteral("ReceiveMessage"),
            BoundView::message("n-2", kLong, BoundView::kMe, "моё", BoundView::kNow + 1000)));
        settleBuilds();
        QVERIFY(view->itemFor(QStringLiteral("n-2")));
        view->itemFor(anchor, &after);
        QCOMPARE(after, before);
        QCOMPARE(view->newBelow, 1);

        // Two store changes merged into one build still count two messages.
        const int builds = view->builds;
        store->upsertMessage(kLong,
            Message::parse(BoundView::message("n-3", kLong, kAnna, "a", BoundView::kNow + 2000), BoundView::kMe),
            false);
        store->upsertMessage(kLong,
            Message::parse(BoundView::message("n-4", kLong, kAnna, "b", BoundView::kNow + 3000), BoundView::kMe),
            false);
        settleBuilds();
        QCOMPARE(view->builds, builds + 1);
        QCOMPARE(view->newBelow, 3);

        // Within 40 px of the bottom the view follows.
        bar->setValue(bar->maximum() - 30);
        QVERIFY(bound.push(
            QStringLiteral("ReceiveMessage"), BoundView::message("n-5", kLong, kAnna, "ещё", BoundView::kNow + 4000)));
        settleBuilds();
        QVERIFY(view->itemFor(QStringLiteral("n-5")));
        QCOMPARE(bar->value(), bar->maximum());
        // Back at the bottom, the next paint clears the count.
        view->viewport()->repaint();
        QCOMPARE(view->newBelow, 0);
    }

    void olderPageKeepsRowsInPlace()
    {
        QVERIFY(bound.open(kLong));
        QCOMPARE(view->shown.size(), 50);
        bound.service.clearLog();
        QScrollBar *bar = view->verticalScrollBar();
        // One page in flight at a time, however often the top is reached.
        bound.service.hold("GET", QStringLiteral("/api/chats/c-long/messages"));
        bar->setValue(150);
        bar->setValue(100);
        bar->setValue(0);
        QTRY_COMPARE(bound.service.held(), 1);
        double before = 0;
        const Item *row = view->itemAt(QPointF(400, 300), &before);
        QVERIFY(row && row->message >= 0);
        const QString id = view->shown.at(row->message).id;
        bound.service.release();
        QTRY_COMPARE(view->shown.size(), 100);
        settleBuilds();
        double after = 0;
        QVERIFY(view->itemFor(id, &after));
        QCOMPARE(after, before + 0); // same place on screen
        ServiceLogin::settle();
        const QList<TestService::Request> pages
            = bound.service.requests("GET", QStringLiteral("/api/chats/c-long/messages"));
        QCOMPARE(pages.size(), 1);
        QCOMPARE(pages.at(0).queryValue(QStringLiteral("limit")), QStringLiteral("50"));
        QVERIFY(!pages.at(0).queryValue(QStringLiteral("before")).isEmpty());
    }

    void focusFarBack_data()
    {
        QTest::addColumn<bool>("picturesArriving");
        QTest::newRow("quiet") << false;
        QTest::newRow("Images::ready every 20 ms") << true;
    }

    void focusFarBack()
    {
        QFETCH(bool, picturesArriving);
        QVERIFY(bound.open(kLong));
        bound.service.clearLog();
        // Pages take their time, so that many builds come while one is in flight.
        bound.service.delay("GET", QStringLiteral("/api/chats/c-long/messages"), 300);
        QTimer pictures;
        pictures.setInterval(20);
        connect(&pictures, &QTimer::timeout, this,
            [] { emit Images::get()->ready(QStringLiteral("https://example.org/none.png")); });
        if (picturesArriving)
            pictures.start();

        const QString target = QStringLiteral("l-279"); // 120 before the newest
        view->focusMessage(target);
        QTRY_COMPARE_WITH_TIMEOUT(view->highlightId, target, 15000);
        // The highlight lasts its time from when it was lit (the wall clock
        // of a loaded machine would say less about it than the timer).
        QVERIFY(view->highlightTimer.isActive());
        QCOMPARE(view->highlightTimer.interval(), MessageView::kHighlightMs);
        QVERIFY(view->highlightTimer.isSingleShot());
        QSignalSpy ended(&view->highlightTimer, &QTimer::timeout);
        const int pages = int(bound.service.requests("GET", QStringLiteral("/api/chats/c-long/messages")).size());
        QVERIFY2(pages >= 2 && pages <= 30, qPrintable(QString::number(pages)));
        double top = 0;
        QVERIFY(view->itemFor(target, &top));
        QVERIFY2(std::abs(top - view->viewport()->height() / 3.0) < 1, qPrintable(QString::number(top)));
        QTRY_VERIFY_WITH_TIMEOUT(view->highlightId.isEmpty(), 5000);
        QCOMPARE(ended.count(), 1); // the timer ended it, no build before it
        pictures.stop();
        bound.service.clearFaults();
        ServiceLogin::settle();
    }

    void focusGivesUpAtTheStart()
    {
        QVERIFY(bound.open(kLong));
        view->focusMessage(QStringLiteral("no-such-message"));
        QTRY_VERIFY_WITH_TIMEOUT(view->focusTarget.isEmpty(), 20000);
        QVERIFY(store->noOlder.contains(kLong));
        QCOMPARE(view->shown.size(), 400);
        QVERIFY(view->highlightId.isEmpty());
        QVERIFY(view->focusRounds <= MessageView::kFocusRounds);
    }

    // Opens the long chat with all its 400 messages loaded.
    void openLongWhole()
    {
        QVERIFY(bound.open(kLong));
        while (!store->noOlder.contains(kLong)) {
            const int had = int(store->messages(kLong).size());
            store->loadOlder(kLong);
            QTRY_VERIFY_WITH_TIMEOUT(store->messages(kLong).size() > had || store->noOlder.contains(kLong), 10000);
            ServiceLogin::settle();
        }
        settleBuilds();
        QCOMPARE(view->shown.size(), 400);
    }

    // Rows are laid out as they come near the viewport; a row already on
    // screen never moves while the rows above it take their real heights.
    void rowsAreLaidOutAsTheyComeNear()
    {
        openLongWhole();
        view->setChat(kLong); // bound afresh with the 400 in the store
        const double h = view->viewport()->height();
        int waiting = 0;
        for (const MessageView::Row &r : std::as_const(view->items))
            waiting += r.item ? 0 : 1;
        QVERIFY2(waiting > 300, qPrintable(QString::number(waiting)));
        QScrollBar *bar = view->verticalScrollBar();
        QCOMPARE(bar->value(), bar->maximum());
        int steps = 0;
        while (bar->value() > 0) {
            // Every row on screen is laid out, and the row at a third of
            // the height moves by exactly the step.
            for (double y = std::max(0.0, view->firstRowY()); y < h - 20; y += 20)
                QVERIFY2(view->itemAt(QPointF(10, y)), qPrintable(QStringLiteral("%1 at %2").arg(y).arg(bar->value())));
            double before = 0;
            const Item *row = view->itemAt(QPointF(10, h / 3), &before);
            QVERIFY(row);
            const QString id = row->message >= 0 ? view->shown.at(row->message).id : QString();
            const int step = std::min(bar->value(), 150);
            bar->setValue(bar->value() - step);
            if (!row->separator) {
                double after = 0;
                QVERIFY(view->itemFor(id, &after));
                QCOMPARE(after, before + step);
            }
            ++steps;
            QVERIFY(steps < 1000);
        }
        QVERIFY(view->itemFor(QStringLiteral("l-000")));
        // Laid out bit by bit, the rows equal those of a view laid out whole.
        MessageView other;
        other.resize(view->size());
        other.show();
        other.setChat(kLong);
        const QString difference = firstDifference(*view, other);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }

    void farTextsAreShapedAgain()
    {
        openLongWhole();
        const QString first = QStringLiteral("l-000");
        // Far above the viewport the row waits unlaid; coming near lays it out.
        QVERIFY(!view->itemFor(first));
        QVERIFY(view->itemFor(QStringLiteral("l-399"))->layout);
        int layouts = view->layouts;
        QScrollBar *bar = view->verticalScrollBar();
        bar->setValue(0);
        QVERIFY(view->itemFor(first));
        QVERIFY(view->layouts > layouts);
        // Back at the bottom, a build drops its text layout but keeps the
        // record; at the top again the text alone is shaped again.
        view->scrollToBottom();
        view->rebuild(true);
        const Item *row = view->itemFor(first);
        QVERIFY(row);
        QVERIFY(!row->text.isEmpty());
        QVERIFY(!row->layout);
        const int reshapes = view->reshapes;
        layouts = view->layouts;
        bar->setValue(0);
        row = view->itemFor(first);
        QVERIFY(row->layout);
        QVERIFY(view->reshapes > reshapes);
        QCOMPARE(view->layouts, layouts);
        Item fresh;
        fresh.message = row->message;
        fresh.own = row->own;
        fresh.showName = row->showName;
        fresh.showAvatar = row->showAvatar;
        fresh.runEnd = row->runEnd;
        view->layoutItem(fresh, view->shown.at(row->message), view->viewport()->width());
        QCOMPARE(describe(*row), describe(fresh));
    }

    void lookups()
    {
        QVERIFY(bound.open(kLong));
        const QPoint fallback
            = view->viewport()->mapToGlobal(QPoint(view->viewport()->width() / 2, view->viewport()->height() - 80));
        QCOMPARE(view->bubbleCenterGlobal(QStringLiteral("unknown")), fallback);
        QCOMPARE(view->bubbleCenterGlobal(QStringLiteral("l-350")), fallback); // far above the viewport
        double top = 0;
        const Item *last = view->itemFor(QStringLiteral("l-399"), &top);
        QVERIFY(last);
        const QPointF c = last->bubble.center() + QPointF(0, top);
        QCOMPARE(view->bubbleCenterGlobal(QStringLiteral("l-399")), view->viewport()->mapToGlobal(c.toPoint()));
        // messageAt finds the message through the rows' own list.
        const Message *m = view->messageAt(c);
        QVERIFY(m);
        QCOMPARE(m->id, QStringLiteral("l-399"));
        QVERIFY(!view->messageAt(QPointF(2, c.y()))); // beside the bubble
        // Until the merged build runs, the store's list and the rows differ:
        // the row still answers with its own message.
        store->upsertMessage(
            kLong, Message::parse(BoundView::message("early", kLong, kAnna, "раньше всех", 0), BoundView::kMe), false);
        QVERIFY(view->buildTimer.isActive());
        QCOMPARE(view->messageAt(c)->id, QStringLiteral("l-399"));
        settleBuilds();
        const Item *again = view->itemFor(QStringLiteral("l-399"), &top);
        QCOMPARE(view->messageAt(again->bubble.center() + QPointF(0, top))->id, QStringLiteral("l-399"));
        // Every row is found where the walk over the rows finds it.
        view->layoutAll();
        double y = view->firstRowY();
        for (const MessageView::Row &row : view->items) {
            double at = -1;
            const Item *found = view->itemAt(QPointF(10, y + row.height / 2), &at);
            QCOMPARE(found, row.item.get());
            QCOMPARE(at, y);
            y += view->heightOf(row);
        }
    }

    void itemAtOnShortContent()
    {
        view->resize(800, 1400);
        QVERIFY(bound.open(kDirect));
        const double h = view->viewport()->height();
        QVERIFY(view->contentHeight < h);
        const double y0 = view->firstRowY();
        QCOMPARE(y0, 12 + h - view->contentHeight);
        double top = -1;
        QCOMPARE(view->itemAt(QPointF(100, y0 + 1), &top), view->items.first().item.get());
        QCOMPARE(top, y0);
        QVERIFY(!view->itemAt(QPointF(100, y0 - 2)));
        QVERIFY(!view->itemAt(QPointF(100, h - 1))); // the bottom space
    }

    // ---------------------------------------------------------------- layout numbers

    void bubbleLimits()
    {
        // A text without spaces fills its lines to within one letter.
        const QString letters = QStringLiteral("ш").repeated(400);
        const double letter = QFontMetricsF(Theme::get()->font(15, 400)).horizontalAdvance(QStringLiteral("ш"));
        auto fills = [&](const Item &row, double B) {
            double const T = B - 24;
            QVERIFY(std::abs(row.layout->lineAt(0).width() - T) < 0.02);
            QVERIFY2(row.bubble.width() <= std::ceil(B) && row.bubble.width() > B - letter - 1,
                qPrintable(QString::number(row.bubble.width())));
        };
        QVERIFY(bound.open(kDirect));
        const Item wide = lay(textMessage(letters), 3000);
        fills(wide, 560);
        QCOMPARE(wide.layout->lineAt(0).width(), 536.0);
        QCOMPARE(lay(textMessage(letters), 6000).bubble, wide.bubble);
        QCOMPARE(wide.bubble.left(), 14.0);
        fills(lay(textMessage(letters), 300), (300 - 32) * 0.78);
        fills(lay(textMessage(letters), 120), (120 - 32) * 0.78); // no lower bound
        const Item ownRow = lay(textMessage(letters), 3000, true);
        QCOMPARE(ownRow.bubble.right(), 3000.0 - 14);

        QVERIFY(bound.open(kGroup));
        fills(lay(textMessage(letters), 300), (300 - 56 - 16) * 0.78);
        QCOMPARE(lay(textMessage(letters), 3000).bubble.left(), 52.0);

        QVERIFY(bound.open(kChannel));
        const Item post = lay(textMessage(letters), 3000);
        fills(post, 620);
        QCOMPARE(post.layout->lineAt(0).width(), 596.0);
        fills(lay(textMessage(letters), 500), (500 - 32) * 0.86);

        // Never narrower than 64.
        Message dot = textMessage(QStringLiteral("."));
        dot.time = QDateTime();
        QVERIFY(bound.open(kDirect));
        QCOMPARE(lay(dot, 800).bubble.width(), 64.0);
    }

    void timeLineInline()
    {
        QVERIFY(bound.open(kDirect));
        const Message m = textMessage(QStringLiteral("привет всем"));
        Item roomy = lay(m, 800);
        QVERIFY(roomy.metaInline);
        QCOMPARE(roomy.layout->lineCount(), 1);
        const double text = roomy.layout->lineAt(0).naturalTextWidth();
        const double M = QFontMetricsF(Theme::get()->font(12, 400)).horizontalAdvance(roomy.meta) + 10;
        // Room for the text but not for the time after it: the time goes under.
        Item tight = lay(m, widthFor(text + M / 2));
        QCOMPARE(tight.layout->lineCount(), 1);
        QVERIFY(!tight.metaInline);
        QCOMPARE(tight.height - roomy.height, 18.0);
        // Own rows reserve 20 more for the ticks.
        Item own = lay(m, widthFor(text + M + 5), true);
        QVERIFY(!own.metaInline);
        QVERIFY(lay(m, widthFor(text + M + 5)).metaInline);
    }

    // An emoji ending a text that is a little wider than a line: its picture
    // stays in the bubble, and the time line is placed as for a text ending
    // in letters at least as wide, glued to the word before as the emoji's
    // placeholder is (twin).
    void emojiEndings_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("twin"); // empty: no twin breaks the same way
        QTest::addColumn<QStringList>("custom");
        QTest::addColumn<bool>("own");
        const QString glue(QChar(0x00A0));
        QTest::newRow("weather bot")
            << QStringLiteral("Прогноз из приложения — Казань:\nсегодня −8°, завтра −12°, послезавтра −10° "
                              "❄️")
            << QStringLiteral("Прогноз из приложения — Казань:\nсегодня −8°, завтра −12°, послезавтра −10°") + glue
                + QStringLiteral("ЖЖЖ")
            << QStringList() << false;
        QTest::newRow("one unit, own") << QStringLiteral("Сегодня всё было просто замечательно, спасибо ❤")
                                       << QStringLiteral("Сегодня всё было просто замечательно, спасибо") + glue
                + QStringLiteral("ЖЖЖ") << QStringList()
                                       << true;
        QTest::newRow("glued to its word")
            << QStringLiteral("Спасибо, у нас всё получилось отлично👍")
            << QStringLiteral("Спасибо, у нас всё получилось отличноЖЖЖ") << QStringList() << false;
        QTest::newRow("custom emoji") << QStringLiteral("Смотрите, какой стикер мне прислали ")
                + QChar(0xE000) << QStringLiteral("Смотрите, какой стикер мне прислали") + glue + QStringLiteral("ЖЖЖ")
                                      << QStringList{QStringLiteral("sticker-42")} << false;
        // Two emoji may part between them, as two letters of a word may not.
        QTest::newRow("two at the end") << QStringLiteral("Поздравляем с праздником 🎉🎉") << QString() << QStringList()
                                        << false;
    }

    void emojiEndings()
    {
        QFETCH(QString, text);
        QFETCH(QString, twin);
        QFETCH(QStringList, custom);
        QFETCH(bool, own);
        QVERIFY(bound.open(kDirect));
        const QFontMetricsF small(Theme::get()->font(12, 400));
        auto message = [&](const QString &t) {
            Message m = textMessage(t);
            m.emojiIds = custom;
            return m;
        };
        // The whole text at the widest: its last line ends with the emoji.
        const Item wide = lay(message(text), 3000, own);
        const double whole = wide.layout->lineAt(wide.layout->lineCount() - 1).naturalTextWidth();
        int twins = 0;
        for (double T = whole - 24; T < whole; T += 0.5) {
            const QString at = QStringLiteral("text width %1").arg(T);
            const Message m = message(text);
            const Item row = lay(m, widthFor(T), own);
            const QRectF area = row.bubble.adjusted(12, 0, -12, 0);
            const QList<Message> kept = view->shown;
            view->shown = {m};
            PaintLog log(QSize(int(widthFor(T)) + 40, int(row.height) + 40));
            {
                QPainter p(&log);
                view->drawItem(p, row, 0);
            }
            view->shown = kept;

            // Every emoji picture inside the bubble's text area.
            QList<QRectF> squares;
            for (const PaintLog::Picture &pic : std::as_const(log.pictures)) {
                if (std::abs(pic.target.width() - row.emojiSide) < 0.01)
                    squares << pic.target;
            }
            QCOMPARE(squares.size(), row.spots.size());
            // Custom emoji draw once their picture is loaded; their square is
            // centred over the placeholder the same way.
            for (const auto &[pos, id] : row.customEmoji) {
                for (int i = 0; i < row.layout->lineCount(); ++i) {
                    const QTextLine line = row.layout->lineAt(i);
                    if (pos < line.textStart() || pos >= line.textStart() + line.textLength())
                        continue;
                    const double a = line.cursorToX(pos), b = line.cursorToX(pos + 1);
                    const QPointF o = row.bubble.topLeft() + row.textPos;
                    const double s = row.emojiSide;
                    squares << QRectF(o.x() + a + (b - a - s) / 2, o.y() + line.y() + (line.height() - s) / 2, s, s);
                    QVERIFY2(b - a >= s, qPrintable(at)); // the whole placeholder on its line
                }
            }
            QCOMPARE(squares.size(), row.spots.size() + row.customEmoji.size());
            for (const QRectF &sq : std::as_const(squares)) {
                QVERIFY2(sq.left() >= area.left() - 0.01 && sq.right() <= area.right() + 0.01,
                    qPrintable(QStringLiteral("%1: emoji %2 out of %3").arg(at, rect(sq), rect(area))));
                QVERIFY2(sq.top() >= area.top() && sq.bottom() <= area.bottom(), qPrintable(at));
            }

            // The time line over no emoji, inside the bubble.
            QList<PaintLog::Text> times;
            for (const PaintLog::Text &t : std::as_const(log.texts)) {
                if (t.text == row.meta)
                    times << t;
            }
            QCOMPARE(times.size(), 1);
            const QRectF time(times.first().at.x(), times.first().at.y() - small.ascent(),
                small.horizontalAdvance(row.meta), small.height());
            QVERIFY2(time.right() <= area.right() + 0.01, qPrintable(at));
            for (const QRectF &sq : std::as_const(squares))
                QVERIFY2(!time.intersects(sq),
                    qPrintable(QStringLiteral("%1: time %2 over emoji %3").arg(at, rect(time), rect(sq))));

            if (twin.isEmpty())
                continue;
            const Item letters = lay(message(twin), widthFor(T), own);
            QCOMPARE(row.layout->lineCount(), letters.layout->lineCount());
            QVERIFY2(row.metaInline == letters.metaInline, qPrintable(at));
            QVERIFY2(row.height == letters.height, qPrintable(at));
            QVERIFY2(row.bubble == letters.bubble,
                qPrintable(QStringLiteral("%1: %2 against %3").arg(at, rect(row.bubble), rect(letters.bubble))));
            ++twins;
        }
        QVERIFY(twin.isEmpty() || twins == 48);
    }

    void keyboard()
    {
        QVERIFY(bound.open(kGroup));
        Message m = textMessage(QStringLiteral("Погода"));
        const double plain = lay(m, 800).height;
        m.inlineKeyboard = {{BotButton{"Москва", "msk", {}, {}}, BotButton{"Питер", "spb", {}, {}}},
            {BotButton{"Обновить", "upd", {}, {}}}};
        const Item keys = lay(m, 800);
        QCOMPARE(keys.height - plain, 88.0);
        const QList<MessageView::Hit> hits = hitsOf(keys, 16);
        QCOMPARE(hits.size(), 3);
        QCOMPARE(hits.at(0).data, QStringLiteral("0:0"));
        QCOMPARE(hits.at(1).data, QStringLiteral("0:1"));
        QCOMPARE(hits.at(2).data, QStringLiteral("1:0"));
        QCOMPARE(hits.at(0).rect, QRectF(52, keys.bubble.bottom() + 6, 167, 38)); // (340 - 6) / 2
        QCOMPARE(hits.at(2).rect, QRectF(52, keys.bubble.bottom() + 50, 340, 38));
        m.inlineKeyboard = QList<QList<BotButton>>{QList<BotButton>()};
        const Item empty = lay(m, 800);
        QCOMPARE(empty.height - plain, 44.0);
        QVERIFY(hitsOf(empty, 16).isEmpty());
    }

    void timeLines_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("meta");
        QTest::addColumn<int>("views");
        QTest::newRow("999 views") << kChannel << "p-1" << QStringLiteral("\u2003999  08:00") << 999;
        QTest::newRow("1000 views") << kChannel << "p-2" << QStringLiteral("\u20031,0K  08:30") << 1000;
        QTest::newRow("12345 views") << kChannel << "p-3" << QStringLiteral("\u200312,3K  09:00") << 12345;
        QTest::newRow("root of a thread") << kThread << "p-2" << QStringLiteral("\u20031,0K  08:30") << 1000;
        QTest::newRow("edited auto-reply") << kDirect << "d-5" << QStringLiteral("автоответ изм. 14:05") << 0;
        QTest::newRow("plain") << kDirect << "d-1" << QStringLiteral("09:00") << 0;
    }

    void timeLines()
    {
        QFETCH(QString, key);
        QFETCH(QString, id);
        QFETCH(QString, meta);
        QFETCH(int, views);
        const Item *row = rowIn(key, id);
        QVERIFY(row);
        QCOMPARE(row->meta, meta);
        QCOMPARE(row->views, views);
        QCOMPARE(MessageView::viewsText(1500), QStringLiteral("1,5K"));
    }

    void selectionModeMovesOthersRows()
    {
        for (const QString &key : {kDirect, kGroup}) {
            QVERIFY(bound.open(key));
            QHash<QString, QRectF> before;
            for (const Message &m : view->shown) {
                if (const Item *row = view->itemFor(m.id))
                    before.insert(m.id, row->bubble);
            }
            view->selectedIds = {view->shown.first().id};
            view->rebuild(true);
            for (auto it = before.cbegin(); it != before.cend(); ++it) {
                const Item *row = view->itemFor(it.key());
                QCOMPARE(row->bubble.left() - it->left(), row->own ? 0.0 : 38.0);
                for (const MessageView::Hit &h : hitsOf(*row, 14)) {
                    if (h.rect.width() == 34) // the avatar region
                        QCOMPARE(h.rect.left(), 48.0);
                }
            }
            view->selectedIds.clear();
            view->rebuild(true);
            for (auto it = before.cbegin(); it != before.cend(); ++it)
                QCOMPARE(view->itemFor(it.key())->bubble, *it);
        }
    }

    // ---------------------------------------------------------------- text tables

    void emojiOnly_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("only");
        QTest::newRow("one") << QStringLiteral("😀") << true;
        QTest::newRow("two") << QStringLiteral("😀😎") << true;
        QTest::newRow("three") << QStringLiteral("😀😎🎉") << true;
        QTest::newRow("spaced") << QStringLiteral(" 😀  😎\u00a0🎉 ") << true;
        QTest::newRow("four") << QStringLiteral("😀😎🎉👍") << false;
        QTest::newRow("emoji and a letter") << QStringLiteral("😀a") << false;
        QTest::newRow("custom emoji alone") << QString(QChar(0xE000)) << true;
        QTest::newRow("flag after two emoji") << QStringLiteral("👍👍🇷🇺") << true;
        QTest::newRow("two flags after two emoji") << QStringLiteral("👍👍🇷🇺🇷🇺") << false;
        QTest::newRow("family") << QStringLiteral("👨\u200d👩\u200d👧\u200d👦👨\u200d👩\u200d👧\u200d👦") << true;
        QTest::newRow("keycap starts with a digit") << QStringLiteral("1\ufe0f\u20e3") << false;
        QTest::newRow("heart with selector") << QStringLiteral("❤\ufe0f") << true;
        QTest::newRow("blank") << QStringLiteral("  ") << false;
    }

    void emojiOnly()
    {
        QFETCH(QString, text);
        QFETCH(bool, only);
        QCOMPARE(MessageView::emojiOnly(text), only);
        QVERIFY(bound.open(kDirect));
        Message m = textMessage(text);
        m.emojiIds = {QStringLiteral("sticker-1")};
        const Item row = lay(m, 800);
        QCOMPARE(row.bigEmoji, only);
        QCOMPARE(row.bare, only);
        if (only)
            QVERIFY(!row.metaInline);
        // A quote or forward is never big.
        m.forwardedName = QStringLiteral("Борис");
        QVERIFY(!lay(m, 800).bigEmoji);
    }

    void links_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("found");
        QTest::newRow("closing parenthesis and full stop")
            << QStringLiteral("(см. https://a.io/x).") << QStringList{"https://a.io/x"};
        QTest::newRow("comma") << QStringLiteral("https://a.io/x, и всё") << QStringList{"https://a.io/x"};
        QTest::newRow("quotes") << QStringLiteral("\"https://a.io/q\" и 'http://b.io/'")
                                << QStringList{"https://a.io/q", "http://b.io/"};
        QTest::newRow("angle brackets") << QStringLiteral("<https://a.io/b>") << QStringList{"https://a.io/b"};
        QTest::newRow("no-break space") << QStringLiteral("https://a.io/c\u00a0дальше")
                                        << QStringList{"https://a.io/c"};
        QTest::newRow("thin space") << QStringLiteral("https://a.io/d\u2009x") << QStringList{"https://a.io/d"};
        QTest::newRow("brackets inside") << QStringLiteral("https://example.org/a_(b).")
                                         << QStringList{"https://example.org/a_(b"};
        QTest::newRow("two") << QStringLiteral("http://x.y и https://z.w/?q=1!")
                             << QStringList{"http://x.y", "https://z.w/?q=1"};
        QTest::newRow("other schemes") << QStringLiteral("ftp://a.io mailto:x@y.z") << QStringList{};
    }

    void links()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, found);
        QStringList got;
        for (const auto &l : MessageView::links(text))
            got << text.mid(l.first, l.second);
        QCOMPARE(got, found);
        // Each link is one region on its line, with its text.
        QVERIFY(bound.open(kDirect));
        const Item row = lay(textMessage(text), 800);
        QStringList regions;
        for (const MessageView::Hit &h : hitsOf(row, 0))
            regions << h.data;
        QCOMPARE(regions, found);
    }

    void linkOverTwoLines()
    {
        QVERIFY(bound.open(kDirect));
        // Room for the link's start or its end, not for both.
        const QString head = QStringLiteral("https://example.org/");
        const QString tail = QStringLiteral("abcdefghij").repeated(5);
        const QString link = head + tail;
        const QFontMetricsF fm(Theme::get()->font(15, 400));
        const double T = std::max(fm.horizontalAdvance(head), fm.horizontalAdvance(tail)) + 5;
        QVERIFY(T < fm.horizontalAdvance(link));
        const Item row = lay(textMessage(link), widthFor(T));
        QCOMPARE(row.layout->lineCount(), 2);
        const QList<MessageView::Hit> hits = hitsOf(row, 0);
        QCOMPARE(hits.size(), 2);
        QCOMPARE(hits.at(0).data, link);
        QCOMPARE(hits.at(1).data, link);
        QCOMPARE(hits.at(1).rect.top(), hits.at(0).rect.bottom());
        QCOMPARE(hits.at(0).rect.left(), row.bubble.left() + 12);
        QCOMPARE(row.text, link);
    }

    void customEmojiAndQuote()
    {
        QVERIFY(bound.open(kGroup));
        const Item *row = view->itemFor(QStringLiteral("g-10"));
        QCOMPARE(row->customEmoji.size(), 1);
        QCOMPARE(row->customEmoji.at(0).second, QStringLiteral("sticker-42"));
        QCOMPARE(row->text.at(row->customEmoji.at(0).first), QChar(0xE000));
        QVERIFY(view->itemFor(QStringLiteral("g-11"))->bigEmoji);

        QVERIFY(bound.open(kDirect));
        const Item *quoted = view->itemFor(QStringLiteral("d-2"));
        const QList<MessageView::Hit> q = hitsOf(*quoted, 9);
        QCOMPARE(q.size(), 1);
        QCOMPARE(q.at(0).data, QStringLiteral("d-1"));
        QCOMPARE(q.at(0).rect.top(), 8.0);
        QVERIFY(quoted->bubble.contains(q.at(0).rect));
        QCOMPARE(q.at(0).rect.left(), quoted->bubble.left() + 12);
        QCOMPARE(quoted->textPos.y(), 54.0);
        QCOMPARE(quoted->hits.first().kind, 9);                            // the quote comes first
        QCOMPARE(view->itemFor(QStringLiteral("d-3"))->textPos.y(), 28.0); // under the forward line
    }

    // ---------------------------------------------------------------- kept layouts

    void keptRowsEqualFreshOnes()
    {
        QVERIFY(bound.open(kGroup));
        int layouts = view->layouts;
        QVERIFY(bound.push(
            QStringLiteral("ReceiveMessage"), BoundView::message("g-12", kGroup, "u-boris", "и ещё", BoundView::kNow)));
        settleBuilds();
        // The new row, and g-11 which no longer ends the run.
        QCOMPARE(view->layouts - layouts, 2);
        compareWithFresh("new message");

        QJsonObject edited = BoundView::message("g-5", kGroup, "u-boris", "Борис исправил", BoundView::kNow - 86400000);
        edited.insert("isEdited", true);
        layouts = view->layouts;
        QVERIFY(bound.push(QStringLiteral("MessageEdited"), edited));
        settleBuilds();
        QCOMPARE(view->layouts - layouts, 1);
        compareWithFresh("edit");

        QVERIFY(bound.push(QStringLiteral("MessageReacted"),
            {{"chatId", kGroup}, {"messageId", "g-2"},
                {"reactions", QJsonArray{QJsonObject{{"emoji", "👍"}, {"userIds", QJsonArray{"u-me"}}}}}}));
        compareWithFresh("reaction");

        QVERIFY(bound.push(QStringLiteral("MessageDeleted"), {{"chatId", kGroup}, {"messageId", "g-3"}}));
        compareWithFresh("deletion");

        view->resize(640, 500);
        compareWithFresh("resize");

        Theme::get()->setDark(!Theme::get()->dark);
        compareWithFresh("theme");
        Theme::get()->setDark(!Theme::get()->dark);

        view->selectedIds = {QStringLiteral("g-1")};
        view->rebuild(true);
        compareWithFresh("selection on");
        view->selectedIds.clear();
        view->rebuild(true);
        compareWithFresh("selection off");

        // Pictures nobody waits for lay nothing out again.
        layouts = view->layouts;
        emit Images::get()->ready(QStringLiteral("https://example.org/x.png"));
        settleBuilds();
        QCOMPARE(view->layouts, layouts);
    }

    // ---------------------------------------------------------------- geometry picture

    void geometryPicture()
    {
        const QColor kindColor[] = {Qt::magenta, Qt::darkGreen, Qt::darkCyan, Qt::darkYellow, Qt::darkMagenta};
        for (const QString &key : {kDirect, kGroup, kThread}) {
            QVERIFY(bound.open(key));
            const double w = view->viewport()->width();
            QImage image(int(w), int(view->contentHeight), QImage::Format_ARGB32_Premultiplied);
            image.fill(QColor(0xF4, 0xF4, 0xF0));
            QPainter p(&image);
            p.setFont(Theme::get()->font(11, 400));
            double y = MessageView::kTopMargin;
            for (const Item &row : laidRows(*view)) {
                if (row.separator) {
                    p.fillRect(QRectF(0, y, w, row.height), row.unread ? QColor(255, 220, 200) : QColor(225, 225, 235));
                    p.setPen(Qt::black);
                    p.drawText(QRectF(0, y, w, row.height), Qt::AlignCenter, row.label);
                } else {
                    const QRectF bubble = row.bubble.translated(0, y);
                    p.fillRect(bubble, row.own ? QColor(200, 230, 200) : QColor(255, 255, 255));
                    p.setPen(QPen(row.own ? Qt::darkGreen : Qt::darkBlue, 1));
                    p.drawRect(bubble);
                    const QPointF origin = QPointF(row.bubble.left(), y) + row.textPos;
                    if (row.layout)
                        row.layout->draw(&p, origin);
                    p.setPen(QPen(Qt::red, 1));
                    p.drawLine(origin + QPointF(-4, 0), origin + QPointF(4, 0));
                    p.drawLine(origin + QPointF(0, -4), origin + QPointF(0, 4));
                    p.setPen(Qt::gray);
                    p.drawText(QRectF(bubble.left(), bubble.bottom() - 14, bubble.width() - 4, 14),
                        Qt::AlignRight | Qt::AlignVCenter, row.meta);
                    for (const MessageView::Hit &h : row.hits) {
                        QColor c = h.kind == 0 ? kindColor[0]
                            : h.kind == 9      ? kindColor[3]
                            : h.kind == 14     ? kindColor[2]
                                               : kindColor[4];
                        p.setPen(QPen(c, 1, Qt::DashLine));
                        p.drawRect(h.rect.translated(0, y));
                    }
                    p.setPen(QPen(Qt::lightGray, 1, Qt::DotLine));
                    p.drawLine(QPointF(0, y + row.height), QPointF(w, y + row.height));
                }
                y += row.height;
            }
            p.end();
            QVERIFY(!shot(image, QStringLiteral("geometry-") + QString(key).replace(QLatin1Char(':'), QLatin1Char('-')))
                         .isEmpty());
        }
    }
};

TARV_GUI_TEST_MAIN(TestMessageView)
#include "test_messageview.moc"
