// The message view's blocks after the media against the test service
// (fixture messageview.json, chats "c-blocks", "ch-talk" and "ch-quiet"): the
// poll flags and the poll block, the link card, the read-aloud bar, the
// reaction chips and the comments line, laid out and painted (recorded by
// PaintLog); which rows a resolver result or a speech change lays out again;
// screenshots in both themes and with a dark outgoing colour. Read-aloud
// playback comes from the scripted media engine.

#include "chat/MessageView.h"
#include "core/Store.h"
#include "look/PaintBadges.h"
#include "look/Theme.h"
#include "media/Images.h"
#include "media/MediaEngine.h"
#include "media/Resolver.h"
#include "media/Speech.h"
#include "support/BoundView.h"
#include "support/GuiFixture.h"
#include "support/ScriptedEngine.h"
#include "support/ScriptedPlayer.h"
#include "support/Shot.h"
#include "support/ThemeRows.h"

#include "FixtureChats.h"
#include "LaidRows.h"
#include "PaintLog.h"

#include <QFile>
#include <QFontMetricsF>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QScrollBar>
#include <QtTest>

namespace {

using namespace fixture;

using Item = MessageView::Item;
using Hit = MessageView::Hit;

// Tests look this address up in the resolver and put it into message texts, so the same string has
// to match the link used by the fixture's rows.
const QString kCard = QStringLiteral("https://example.org/article");
// The sizes matter to the card tests: a picture's ratio decides the height its card reserves, up
// to 200 px.
const QString kCardPicture = QStringLiteral("/demo/mv-card.png");   // 480 x 320
const QString kPanoPicture = QStringLiteral("/demo/mv-pano.png");   // 800 x 200
const QString kSquarePicture = QStringLiteral("/demo/mv-square.png"); // 300 x 300


// QJsonDocument gives an empty object for text that does not parse or is no object, so a typo in a
// literal shows up as a poll with default values, not as a parse error.
QJsonObject json(const char *text) { return QJsonDocument::fromJson(QByteArray(text)).object(); }

// Builds a message through the same Message::parse a service message takes, with a fixed chat,
// time and user. It is not added to the view, so painting it needs recordWith().
Message message(const QString &id, const QString &content, const QString &sender = kAnna)
{
    return Message::parse(BoundView::message(id, kBlocks, sender, content, BoundView::kNow), BoundView::kMe);
}

// The colour comes in by value, so a theme colour passed here keeps its own alpha. QColor compares
// alpha too, which lets the tests tell a translucent accent plate from a solid accent fill.
QColor withAlpha(QColor c, int alpha)
{
    c.setAlpha(alpha);
    return c;
}

// Russian plural classes of 0 to 1000 as Node's Intl.PluralRules("ru")
// selects them ("o" one, "f" few, "m" many), written by
//   node -e 'const r=new Intl.PluralRules("ru");let s="";
//            for(let n=0;n<=1000;n++)s+={one:"o",few:"f",many:"m"}[r.select(n)];console.log(s)'
QString nodePlurals()
{
    // A file that cannot be opened gives an empty string, which plurals() catches by requiring
    // 1001 letters before it indexes any of them.
    QFile f(QStringLiteral(TARV_SOURCE_DIR "/tests/messageview/ru-plurals.txt"));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    // console.log ends its output with a newline. Trimming it leaves one letter per number, so the
    // letter at index n is the class of n.
    return QString::fromLatin1(f.readAll()).trimmed();
}

} // namespace

// One view, store and test service serve the whole class, and the resolver's cache lives on
// between tests. Most checks follow one pattern: put data into the resolver, lay a message out
// with lay() or fetch a fixture row with row(), compare its rectangles, then paint it into a
// PaintLog and look for shapes and texts at those rectangles. Tests that switch chat, theme mode
// or bubble colour put them back at their end, because init() does not.
class TestMessageBlocks : public QObject {
    Q_OBJECT

    ScriptedEngine *engine = nullptr;
    // Owns the view. The raw pointers below are borrowed and set once in initTestCase().
    BoundView bound;
    MessageView *view = nullptr;
    Store *store = nullptr;

    // The default of 800 matches the width init() gives the view. The result is a value of its
    // own, so it outlives later rebuilds, unlike the pointer from row().
    Item lay(const Message &m, double width = 800, bool own = false) { return layAlone(*view, m, width, own); }

    // The row of a message, laid out (rows far from the viewport wait).
    const Item *row(const QString &id)
    {
        // The pointer returned below leads into the view's own rows, and a build replaces those.
        // Call row() again after waiting, settling or rebuilding instead of keeping an earlier
        // result.
        view->layoutAll();
        const Item *r = view->itemFor(id);
        // QVERIFY2 leaves its function with a bare return, which does not compile in a function
        // that returns a value, so it sits in a lambda. A missing row is recorded as a failure and
        // null still goes back to the caller.
        [&] { QVERIFY2(r, qPrintable(id)); }();
        return r;
    }

    // An active buildTimer means that a rebuild is scheduled but has not run. Tests wait here
    // before they read view->layouts, so that a leftover build does not count as the effect of the
    // next step.
    void settleBuilds() { QTRY_VERIFY(!view->buildTimer.isActive()); }

    // Paints one row of the bound view alone, recorded.
    std::unique_ptr<PaintLog> record(const Item &r)
    {
        // The canvas is as wide as the viewport and 40 px taller than the row. With the row drawn
        // at 0, recorded shapes share the coordinates of the row's hit regions, and the tests
        // compare the two without an offset.
        auto log = std::make_unique<PaintLog>(QSize(view->viewport()->width(), int(r.height) + 40));
        QPainter p(log.get());
        view->drawItem(p, r, 0);
        return log;
    }

    // Lays out a message alone as the bound view's only shown message and
    // paints it, recorded.
    std::unique_ptr<PaintLog> paintAlone(const Message &m, Item *laid = nullptr, bool own = false)
    {
        // Uses the viewport's width and not lay()'s default, since record() makes its canvas that
        // wide.
        const Item r = lay(m, view->viewport()->width(), own);
        if (laid)
            *laid = r;
        // The one-entry list puts m at index 0, where the row's message index has to find it.
        return recordWith({m}, r);
    }

    // Paints a row of messages the view does not show: they stand in for
    // the view's own while it paints.
    std::unique_ptr<PaintLog> recordWith(const QList<Message> &messages, const Item &r)
    {
        // Painting reads a message through the row's index into view->shown, so the list is
        // swapped for the time of one drawItem and put back right after. No check stands between
        // the two assignments that could leave early and keep the borrowed list in place.
        const QList<Message> own = view->shown;
        view->shown = messages;
        auto log = record(r);
        view->shown = own;
        return log;
    }

    // Writes straight into the resolver's cache, so no request is needed. An entry with the same
    // id is replaced, and neither init() nor cleanup() removes it. Rows already laid out do not
    // change; the tests lay the message out after this call.
    void usePoll(const QString &id, const QJsonObject &poll) { Resolver::get()->polls.insert(id, poll); }

    // Binds the chat of blocks afresh and waits until every poll, preview
    // and card picture its rows asked for has come, and the rows that waited
    // for them are laid out again.
    void openBlocksSettled()
    {
        [&] {
            QVERIFY(bound.open(kBlocks));
            Resolver *resolver = Resolver::get();
            // Waiting runs the builds, which replace the rows.
            QStringList polls;
            // The ids are gathered in full before the first wait, because the row references of
            // this loop would not survive it.
            for (const Item &r : laidRows(*view)) {
                // poll-pending is the poll that stays without data, which pollHeights() uses as
                // its loading block. Waiting for it would run into the timeout.
                if (!r.pollId.isEmpty() && r.pollId != QStringLiteral("poll-pending"))
                    polls << r.pollId;
            }
            // An empty object means that the poll has not come yet.
            for (const QString &id : std::as_const(polls))
                QTRY_VERIFY_WITH_TIMEOUT(!resolver->poll(id).isEmpty(), 10000);
            // The test is contains() and not a check of the card, because a link without a preview
            // also gets an entry, one with nothing to show.
            for (const QString &url : {kCard, QStringLiteral("https://example.org/nothing"),
                     QStringLiteral("https://example.org/title"), QStringLiteral("https://example.org/site")})
                QTRY_VERIFY_WITH_TIMEOUT(resolver->links.contains(url), 10000);
            QTRY_VERIFY_WITH_TIMEOUT(!Images::get()->image(kCardPicture).isNull(), 10000);
            // A scheduled build is let through first, so that the rebuild below is the last one
            // and callers can count layouts from a quiet state.
            settleBuilds();
            ++view->lookupGen; // as a late resolver result would
            view->rebuild(true);
        }();
    }

    // Counts rows, not distinct polls. This is how much view->layouts should grow when a resolver
    // result lays each poll row out once more.
    int pollRows() const
    {
        int polls = 0;
        for (const Item &r : laidRows(*view))
            polls += r.pollId.isEmpty() ? 0 : 1;
        return polls;
    }

private slots:
    void initTestCase()
    {
        // Installed before the fixture starts, so that nothing brought up by start() can have
        // picked another engine.
        engine = new ScriptedEngine; // the media services keep it to the end
        MediaEngine::install(engine);
        QVERIFY(bound.start(QStringLiteral("messageview.json"), QSize(800, 900)));
        view = bound.view.get();
        store = Store::get();
        // Light is the mode the tests expect to start in; those that change it set it back.
        Theme::get()->setMode(QStringLiteral("light"));
        QVERIFY(bound.open(kBlocks));
    }

    // Qt Test runs this before each test function and before each of its data rows. It undoes the
    // 760 x 1000 size of screenshots() and the picks and hover key that tests set by hand, but
    // leaves the chat, the theme and the resolver's cache alone.
    void init()
    {
        view->resize(800, 900);
        view->pollPicks.clear();
        view->hoverKey.clear();
    }

    // Runs after a failed test too, so a request held by a test that stopped halfway does not stay
    // held in the next one.
    void cleanup()
    {
        bound.service.release();
        bound.service.clearFaults();
    }

    // ---------------------------------------------------------------- polls

    void pollStates_data()
    {
        // Flags in order: voted, closed, mine, hidden, showResults, canVote,
        // canRevote, canClose.
        QTest::addColumn<QString>("poll");
        // Read the digits by position: 00000100 has only the sixth set, so the user can vote and
        // nothing else applies.
        QTest::addColumn<QString>("flags");
        QTest::newRow("defaults") << "{}" << "00000100";
        QTest::newRow("no votes yet") << R"({"myVotes": []})" << "00000100";
        // A value of the wrong type counts as no vote, so the poll stays open for voting.
        QTest::newRow("votes that are no array") << R"({"myVotes": 1})" << "00000100";
        // 10001010 is voted, showResults and canRevote: a vote reveals the results and closes the
        // options until the user changes the vote.
        QTest::newRow("voted: revote allowed by default") << R"({"myVotes": [1]})" << "10001010";
        QTest::newRow("voted, revote off") << R"({"myVotes": [1], "allowRevote": false})" << "10001000";
        // In a quiz the vote is final even where allowRevote is true, because changing it after
        // seeing the results would defeat the quiz.
        QTest::newRow("voted in a quiz") << R"({"myVotes": [1], "isQuiz": true, "allowRevote": true})" << "10001000";
        // Closing shows the results to people who did not vote and takes the vote away.
        QTest::newRow("closed") << R"({"isClosed": true})" << "01001000";
        QTest::newRow("voted and closed") << R"({"myVotes": [0], "isClosed": true})" << "11001000";
        // The creator of an open poll can vote and close it, but owning it does not show the
        // results before a vote: the fifth digit is 0.
        QTest::newRow("mine, open") << R"({"createdBy": "u-me"})" << "00100101";
        QTest::newRow("mine, closed") << R"({"createdBy": "u-me", "isClosed": true})" << "01101000";
        QTest::newRow("someone else's") << R"({"createdBy": "u-anna"})" << "00000100";
        QTest::newRow("creator that is no string") << R"({"createdBy": 7})" << "00000100";
        QTest::newRow("hidden, not voted") << R"({"hideResults": true})" << "00010100";
        // The vote does not open the results here: 10010010 is voted, hidden and canRevote, with
        // showResults at 0.
        QTest::newRow("hidden, voted") << R"({"hideResults": true, "myVotes": [0]})" << "10010010";
        // For the creator hideResults has no effect: the hidden digit is 0, and showResults,
        // canRevote and canClose are set.
        QTest::newRow("hidden, but mine") << R"({"hideResults": true, "createdBy": "u-me", "myVotes": [0]})"
                                          << "10101011";
        // Closing ends the hiding as well, so the fourth digit goes back to 0 and the fifth to 1.
        QTest::newRow("hidden, but closed") << R"({"hideResults": true, "isClosed": true, "myVotes": [0]})"
                                            << "11001000";
    }
    void pollStates()
    {
        QFETCH(QString, poll);
        QFETCH(QString, flags);
        const MessageView::PollState s = MessageView::pollState(json(poll.toUtf8().constData()), BoundView::kMe);
        // A bool prints as 0 or 1, and joining the eight digits makes one comparison show the
        // whole state when it fails.
        const QString got = QStringList{QString::number(s.voted), QString::number(s.closed), QString::number(s.mine),
            QString::number(s.hidden), QString::number(s.showResults), QString::number(s.canVote),
            QString::number(s.canRevote), QString::number(s.canClose)}
                                .join(QString());
        QCOMPARE(got, flags);
    }

    void pollRegions_data()
    {
        QTest::addColumn<QString>("poll");
        QTest::addColumn<int>("options"); // regions of kind 10
        QTest::addColumn<int>("vote");    // 11
        QTest::addColumn<int>("revote");  // 12
        QTest::addColumn<int>("close");   // 13
        // The options carry no "index", so the data of their regions has to come from their
        // position.
        const char *three = R"("options": [{"text": "a"}, {"text": "b"}, {"text": "c"}])";
        // The rest follows a comma and must not be empty: a trailing comma is invalid JSON, and
        // json() would turn the whole poll into an empty object.
        auto poll = [three](const char *rest) { return QStringLiteral("{%1, %2}").arg(QLatin1String(three), QLatin1String(rest)); };
        QTest::newRow("single, can vote") << poll(R"("createdBy": "u-anna")") << 3 << 0 << 0 << 0;
        // With several answers allowed, clicking an option only picks it, so a separate vote
        // button (11) appears.
        QTest::newRow("multiple, can vote") << poll(R"("isMultiple": true)") << 3 << 1 << 0 << 0;
        // After a vote the option regions and the vote button go, and the change-vote region takes
        // their place.
        QTest::newRow("multiple, voted") << poll(R"("isMultiple": true, "myVotes": [1])") << 0 << 0 << 1 << 0;
        QTest::newRow("mine, open") << poll(R"("createdBy": "u-me")") << 3 << 0 << 0 << 1;
        QTest::newRow("mine, voted") << poll(R"("createdBy": "u-me", "myVotes": [0])") << 0 << 0 << 1 << 1;
        QTest::newRow("mine, closed") << poll(R"("createdBy": "u-me", "myVotes": [0], "isClosed": true)") << 0 << 0 << 0
                                      << 0;
        // A quiz that is voted and not the user's own has no region left: no options, no change of
        // vote, no closing.
        QTest::newRow("quiz, voted") << poll(R"("isQuiz": true, "myVotes": [0])") << 0 << 0 << 0 << 0;
    }
    void pollRegions()
    {
        QFETCH(QString, poll);
        QFETCH(int, options);
        QFETCH(int, vote);
        QFETCH(int, revote);
        QFETCH(int, close);
        usePoll(QStringLiteral("t-regions"), json(poll.toUtf8().constData()));
        const Item r = lay(message(QStringLiteral("x"), QStringLiteral("![poll](t-regions)")));
        QCOMPARE(r.pollId, QStringLiteral("t-regions"));
        const QList<Hit> opts = hitsOf(r, 10);
        QCOMPARE(opts.size(), options);
        QCOMPARE(hitsOf(r, 11).size(), vote);
        QCOMPARE(hitsOf(r, 12).size(), revote);
        QCOMPARE(hitsOf(r, 13).size(), close);
        // pollRect is measured from the bubble's left edge while hits lie in row coordinates, so
        // it is shifted by the bubble's x before they are compared. The vertical positions already
        // agree.
        const QRectF P = r.pollRect.translated(r.bubble.x(), 0);
        QCOMPARE(P.width(), 340.0);
        for (qsizetype i = 0; i < opts.size(); ++i) {
            QCOMPARE(opts.at(i).data, QString::number(i)); // the index defaults to the position
            // Options are 38 px high at a pitch of 40, which leaves 2 px between them. The third
            // one starts 80 below the first.
            QCOMPARE(opts.at(i).rect, QRectF(P.x(), opts.first().rect.y() + 40 * i, 340, 38));
            QCOMPARE(opts.at(i).attachment.kind, QStringLiteral("poll"));
        }
        // The button starts 4 px after the last option's 40 px slot, hence 44 from that option's
        // top.
        if (vote)
            QCOMPARE(hitsOf(r, 11).first().rect, QRectF(P.x(), opts.last().rect.y() + 44, 340, 34));
        // The action line ends at the block's right edge, the change-vote
        // button 14 px left of "Завершить"; the block ends 20 below it.
        const QFontMetricsF fm(Theme::get()->font(12, 600));
        if (close) {
            const QRectF c = hitsOf(r, 13).first().rect;
            QCOMPARE(c.right(), P.right());
            QCOMPARE(c.width(), fm.horizontalAdvance(QStringLiteral("Завершить")) + 4);
            QCOMPARE(c.bottom() + 2, P.bottom());
        }
        if (revote) {
            const QRectF c = hitsOf(r, 12).first().rect;
            QCOMPARE(c.width(), fm.horizontalAdvance(QStringLiteral("Изменить голос")) + 4);
            // Without the closing button the change-vote button moves to the block's right edge;
            // with it, it keeps 14 px of distance.
            QCOMPARE(c.right(), close ? hitsOf(r, 13).first().rect.left() - 14 : P.right());
        }
    }

    void pollHeights()
    {
        // The long question further down is a fixture poll, which has to be fetched and laid out
        // in full before its regions can be measured.
        openBlocksSettled();
        // Each call overwrites the same cached poll and lays a new message out, so two heights
        // differ by nothing but the JSON passed in.
        auto height = [this](const char *poll) {
            usePoll(QStringLiteral("t-height"), json(poll));
            return lay(message(QStringLiteral("x"), QStringLiteral("![poll](t-height)"))).pollRect.height();
        };
        const char *open = R"({"question": "Q", "options": [{"text": "a"}, {"text": "b"}], "myVotes": [0]})";
        const char *hidden
            = R"({"question": "Q", "options": [{"text": "a"}, {"text": "b"}], "myVotes": [0], "hideResults": true})";
        const char *mineHidden = R"({"question": "Q", "options": [{"text": "a"}, {"text": "b"}], "myVotes": [0],
            "hideResults": true, "createdBy": "u-me"})";
        const char *hiddenNotVoted = R"({"question": "Q", "options": [{"text": "a"}, {"text": "b"}], "hideResults": true})";
        const char *notVoted = R"({"question": "Q", "options": [{"text": "a"}, {"text": "b"}]})";
        const char *multiple = R"({"question": "Q", "options": [{"text": "a"}, {"text": "b"}], "isMultiple": true})";
        // The 18 px are the line saying that the results open later. The creator, who sees the
        // results, has no such line, and neither has somebody who has not voted yet.
        QCOMPARE(height(hidden), height(open) + 18);
        QCOMPARE(height(mineHidden), height(open));
        QCOMPARE(height(hiddenNotVoted), height(notVoted));
        // The vote button's share: 4 px of gap, 34 px of button and 4 px below make 42.
        QCOMPARE(height(multiple), height(notVoted) + 42);
        // One line of question, the kind line, two options and the count.
        const double line = QFontMetricsF(Theme::get()->font(15, 600)).height();
        // Two options take 2 x 40 = 80 px, so everything besides the question line adds up to 122.
        QCOMPARE(height(open), line + 22 + 80 + 20);

        // Ten lines of question take three.
        const Item *tall = row(QStringLiteral("b-poll-long"));
        QVERIFY(tall);
        const QList<Hit> opts = hitsOf(*tall, 10);
        QCOMPARE(opts.size(), 2);
        // The question is cut at three lines, so the first option starts below 3 lines and the 22
        // px kind line, however long the text is. Both tops count from the same origin, so no
        // shift is needed.
        QCOMPARE(opts.first().rect.top() - tall->pollRect.top(), 3 * line + 22);

        // Not fetched yet: a 44 px block without regions.
        const Item loading = lay(message(QStringLiteral("x"), QStringLiteral("![poll](poll-pending)")));
        QCOMPARE(loading.pollRect.height(), 44.0);
        // 10 to 13 are the poll's regions: option, vote, change vote and close. Other kinds may be
        // present.
        for (const Hit &h : loading.hits)
            QVERIFY2(h.kind < 10 || h.kind > 13, qPrintable(QString::number(h.kind)));
    }

    // The poll arrives after the row was laid out: the row alone is laid
    // out again, in full.
    void pollArrives()
    {
        openBlocksSettled();
        // Both the stored poll and the note that it was asked for must go. With the note left in
        // place the resolver would take the request as already made.
        Resolver::get()->polls.remove(QStringLiteral("poll-single"));
        Resolver::get()->asked.remove(QStringLiteral("p:poll-single"));
        // The hold has to be in place before setChat(), which starts the lookups, or the answer
        // could arrive before the loading state is checked.
        bound.service.hold("GET", QStringLiteral("/api/chats/polls/poll-single"));
        view->setChat(kBlocks);
        view->layoutAll(); // the poll row may be far from the viewport, where rows wait
        QTRY_COMPARE(bound.service.held(), 1);
        QCOMPARE(row(QStringLiteral("b-poll-single"))->pollRect.height(), 44.0);
        QVERIFY(hitsOf(*row(QStringLiteral("b-poll-single")), 10).isEmpty());
        const auto log = record(*row(QStringLiteral("b-poll-single")));
        QVERIFY2(log->lines().join('|').contains(QStringLiteral("Опрос загружается…")), qPrintable(log->lines().join('|')));
        // Builds still waiting from opening the chat are run before the counter is read.
        settleBuilds();
        const int before = view->layouts;
        bound.service.release();
        // row() is evaluated anew at each try, because the build that brings the options also
        // replaces the row.
        QTRY_COMPARE(hitsOf(*row(QStringLiteral("b-poll-single")), 10).size(), 3);
        settleBuilds();
        QVERIFY(row(QStringLiteral("b-poll-single"))->pollRect.height() > 44);
        // Only rows with a poll were laid out again.
        QCOMPARE(view->layouts - before, pollRows());
    }

    // A vote, as the hub reports it, lays out only the poll rows again.
    void voteReLaysOutOnlyPolls()
    {
        openBlocksSettled();
        const int polls = pollRows();
        // Pins the fixture's number of poll rows, so that the comparison below cannot pass with
        // zero rows on both sides.
        QCOMPARE(polls, 9);
        const int before = view->layouts;
        // The spy exists before the vote is sent, so a quick answer is not missed.
        QSignalSpy resolved(Resolver::get(), &Resolver::resolved);
        // Nothing here takes the vote back. pollArrives(), which needs this poll unvoted with
        // three options, is declared earlier, and Qt Test runs the slots in the order of their
        // declaration.
        Resolver::get()->vote(QStringLiteral("poll-single"), {1});
        QVERIFY(resolved.wait(10000));
        settleBuilds();
        QCOMPARE(view->layouts - before, polls);
        const Item *voted = row(QStringLiteral("b-poll-single"));
        QVERIFY(hitsOf(*voted, 10).isEmpty());
        QCOMPARE(hitsOf(*voted, 12).size(), 1); // revote allowed by default
    }

    void pollPainting()
    {
        // Results: the row's own voice shows 100 % filling w - 44, 0 % a stub.
        Item r;
        // The three shares cover a full bar, an empty one and a half that has to be rounded for
        // the label but not for the bar.
        usePoll(QStringLiteral("t-paint"), json(R"({"question": "Во сколько?", "options": [
            {"text": "В девять", "percentage": 100}, {"text": "В десять", "percentage": 0},
            {"text": "В полдень", "percentage": 33.5}], "myVotes": [0], "totalVotes": 21})"));
        auto log = paintAlone(message(QStringLiteral("x"), QStringLiteral("![poll](t-paint)")), &r);
        const QRectF P = r.pollRect.translated(r.bubble.x(), 0);
        const QColor accent = Theme::get()->accent;
        QList<double> fills;
        for (const PaintLog::Shape &s : log->filled(accent)) {
            // Other shapes may be filled with the accent too; the height of 5 px picks out the
            // bars.
            if (std::abs(s.bounds.height() - 5) < 0.01)
                fills << s.bounds.width();
        }
        QCOMPARE(fills.size(), 3);
        // With a block of 340 px the full bar is 296 px. 0 % still draws 5 px, as wide as the bar
        // is high, and 33.5 % gives 296 x 0.335 = 99.16 px.
        QCOMPARE(fills.at(0), P.width() - 44);
        QCOMPARE(fills.at(1), 5.0);
        QCOMPARE(fills.at(2), (P.width() - 44) * 0.335);
        // The pale tracks behind the bars, one for each option.
        QCOMPARE(log->filled(withAlpha(accent, 40)).size(), 3);
        const QString lines = log->lines().join('|');
        QVERIFY2(lines.contains(QStringLiteral("100%")) && lines.contains(QStringLiteral("0%"))
                && lines.contains(QStringLiteral("34%")) && lines.contains(QStringLiteral("21 голос")),
            qPrintable(lines));
        // The tick follows the user's own vote, option 0, and not the share of the votes.
        QVERIFY2(lines.contains(QStringLiteral("В девять  ✓")) && !lines.contains(QStringLiteral("В десять  ✓")),
            qPrintable(lines));
        QVERIFY2(lines.contains(QStringLiteral("Анонимный опрос")), qPrintable(lines)); // no "isAnonymous"

        // Shares the service gets wrong stay inside the block: the bar and
        // its label are clamped to 0–100.
        usePoll(QStringLiteral("t-wild"), json(R"({"question": "?", "options": [
            {"text": "a", "percentage": 400}, {"text": "b", "percentage": -50}, {"text": "c", "percentage": "x"}],
            "myVotes": [0], "totalVotes": 3})"));
        // P from the first poll still serves below, because both blocks are 340 px wide.
        log = paintAlone(message(QStringLiteral("x"), QStringLiteral("![poll](t-wild)")), &r);
        fills.clear();
        for (const PaintLog::Shape &s : log->filled(accent)) {
            if (std::abs(s.bounds.height() - 5) < 0.01)
                fills << s.bounds.width();
        }
        // 400 is cut to 100 and fills the track. -50 and the text "x" both count as 0 and draw the
        // 5 px stub.
        QCOMPARE(fills, (QList<double>{P.width() - 44, 5.0, 5.0}));
        const QString wild = log->lines().join('|');
        QVERIFY2(wild.contains(QStringLiteral("100%")) && !wild.contains(QStringLiteral("400%"))
                && !wild.contains(QStringLiteral("-50%")),
            qPrintable(wild));

        // A closed quiz, the right answer picked: both marks; the kind line.
        log = paintAlone(message(QStringLiteral("x"), QStringLiteral("![poll](poll-quiz)")), &r);
        QCOMPARE(r.pollId, QStringLiteral("poll-quiz"));
        // This poll comes from the fixture and is not put in here, so it must already be in the
        // cache. Otherwise the loading block would be painted.
        QVERIFY(!Resolver::get()->poll(QStringLiteral("poll-quiz")).isEmpty());
        // Halves round away from zero; the right answer, which the user
        // picked, has both marks (the second one drawn as the emoji's picture).
        const QString quiz = log->lines().join('|');
        QVERIFY2(quiz.contains(QStringLiteral("13%")) && quiz.contains(QStringLiteral("63%")), qPrintable(quiz));
        // The separator directly after the second name shows that this option has no mark at all.
        QVERIFY2(quiz.contains(QStringLiteral("Канберра  ✓  ")) && quiz.contains(QStringLiteral("25%Сидней|")),
            qPrintable(quiz));
        // One picture means that a single option carries the emoji mark; its left edge has to lie
        // to the right of the tick.
        QCOMPARE(log->pictures.size(), 1);
        QVERIFY(log->pictures.first().target.left() > r.bubble.x() + 12 + 44
                + QFontMetricsF(Theme::get()->font(14, 400)).horizontalAdvance(QStringLiteral("Канберра  ✓")));
        QVERIFY2(log->lines().join('|').contains(QStringLiteral("Викторина · завершён")), qPrintable(quiz));
        QVERIFY2(quiz.contains(QStringLiteral("104 голоса")), qPrintable(quiz));
        // "Викторина" whatever its anonymity.
        usePoll(QStringLiteral("t-quiz"), json(R"({"isQuiz": true, "isAnonymous": true, "options": []})"));
        log = paintAlone(message(QStringLiteral("x"), QStringLiteral("![poll](t-quiz)")));
        QVERIFY(log->lines().join('|').contains(QStringLiteral("Викторина")));
        // hideResults changes the end of the kind line even when nobody has voted, and isAnonymous
        // being false removes the anonymous wording.
        usePoll(QStringLiteral("t-named"), json(R"({"isAnonymous": false, "hideResults": true, "options": []})"));
        log = paintAlone(message(QStringLiteral("x"), QStringLiteral("![poll](t-named)")));
        QVERIFY(log->lines().join('|').contains(QStringLiteral("Опрос · итоги после завершения")));

        // Hidden results for a voter: the options with the pick ticked, the note.
        log = paintAlone(message(QStringLiteral("x"), QStringLiteral("![poll](poll-hidden)")), &r);
        QVERIFY(log->lines().join('|').contains(QStringLiteral("Итоги откроются, когда автор завершит опрос")));
        // A percent sign anywhere would give the hidden results away.
        QVERIFY(!log->lines().join('|').contains(QStringLiteral("%")));
        QCOMPARE(log->filled(accent).size(), 1); // the one ticked radio button
    }

    void pollPicksAndVoteButton()
    {
        Item r;
        const Message m = message(QStringLiteral("x"), QStringLiteral("![poll](poll-multi)"));
        // Painted from the cache, as the quiz above: without the data there would be no vote
        // button to take the first hit from.
        QVERIFY(!Resolver::get()->poll(QStringLiteral("poll-multi")).isEmpty());
        const QColor accent = Theme::get()->accent;
        auto log = paintAlone(m, &r);
        const QRectF button = hitsOf(r, 11).first().rect;
        // Finds the button's plate by its exact bounds. Without a match the colour is invalid and
        // the comparison fails.
        auto plate = [&](const PaintLog &l) {
            for (const PaintLog::Shape &s : l.shapes) {
                if (s.bounds == button)
                    return s.brush;
            }
            return QColor();
        };
        // With nothing picked the button is a faint grey, though its region exists.
        QCOMPARE(plate(*log), QColor(0, 0, 0, 20));
        // Check boxes, not radio buttons; none ticked.
        int boxes = 0;
        // A box without a brush is an outline, so a filled, ticked box is not counted here.
        for (const PaintLog::Shape &s : log->shapes)
            boxes += s.bounds.size() == QSizeF(20, 20) && !s.brush.isValid() ? 1 : 0;
        QCOMPARE(boxes, 3);
        // Picks not yet sent are kept in the view by poll id, as option indices. They affect
        // painting and leave the button's rectangle where it was.
        view->pollPicks[QStringLiteral("poll-multi")] = {0, 2};
        log = paintAlone(m, &r);
        QCOMPARE(plate(*log), accent);
        int ticked = 0;
        // The button is filled with the accent as well now. Its 340 px keep it out of the count,
        // and the ticked boxes are under 22 px wide.
        for (const PaintLog::Shape &s : log->filled(accent))
            ticked += s.bounds.width() < 22 ? 1 : 0;
        QCOMPARE(ticked, 2);
    }

    // ---------------------------------------------------------------- link cards

    void cards_data()
    {
        QTest::addColumn<QString>("card"); // site|title|description|image
        // head is the height of the texts. It adds up from 8 px of base, 18 for the site, 20 for
        // the title and 36 for the description: all of them give 82, site and title 46.
        QTest::addColumn<double>("head");
        QTest::addColumn<double>("picture");
        // What the card needs beside its texts: 4 px without a picture, the picture's height plus
        // 10 with one.
        QTest::addColumn<double>("taken");
        QTest::newRow("site and title") << "Сайт|Заголовок||" << 46.0 << 0.0 << 4.0;
        QTest::newRow("title") << "|Заголовок||" << 28.0 << 0.0 << 4.0;
        QTest::newRow("site and description") << "Сайт||Описание|" << 62.0 << 0.0 << 4.0;
        QTest::newRow("description") << "||Описание|" << 44.0 << 0.0 << 4.0;
        // While a picture is loading, 120 px are kept free for it.
        QTest::newRow("all, picture loading") << "Сайт|Заголовок|Описание|/demo/mv-never.png" << 82.0 << 120.0 << 130.0;
        // A 480 x 320 picture would be more than 240 px high at the card's width, so the limit of
        // 200 applies.
        QTest::newRow("picture taller than 200") << "||Описание|" + kCardPicture << 44.0 << 200.0 << 210.0;
        // A ratio of 4 to 1 stays under the limit: 92 px is a quarter of 368, the card's 380 less
        // 12.
        QTest::newRow("wide picture") << "|Заголовок||" + kPanoPicture << 28.0 << 92.0 << 102.0;
    }
    void cards()
    {
        QFETCH(QString, card);
        QFETCH(double, head);
        QFETCH(double, picture);
        QFETCH(double, taken);
        const QStringList f = card.split(QLatin1Char('|'));
        const QString url = QStringLiteral("https://example.org/t-card");
        Resolver::get()->links.insert(url, LinkCard{f.at(0), f.at(1), f.at(2), f.at(3)});
        // Until the picture has come the layout uses the 120 px placeholder, so the real height
        // can be checked only after this wait. The "never" picture is left out because its case
        // tests the placeholder.
        if (!f.at(3).isEmpty() && !f.at(3).contains(QLatin1String("never")))
            QTRY_VERIFY(!Images::get()->image(f.at(3)).isNull());
        const Message m = message(QStringLiteral("x"), QStringLiteral("Смотри ") + url);
        // The same kind of message without a link, as the base that the card's extra height is
        // measured from.
        const Item without = lay(message(QStringLiteral("x"), QStringLiteral("Смотри и так")));
        const Item r = lay(m);
        QCOMPARE(r.cardUrl, url);
        QCOMPARE(r.cardImageHeight, picture);
        QCOMPARE(r.cardRect.width(), 380.0);
        QCOMPARE(r.cardRect.height(), head + taken);
        QCOMPARE(r.cardRect.top(), r.textPos.y() + r.layout->boundingRect().height() + 6);
        QCOMPARE(hitsOf(r, 8).size(), 1);
        // Like the poll block, the card is kept relative to the bubble and its region is not.
        QCOMPARE(hitsOf(r, 8).first().rect, r.cardRect.translated(r.bubble.x(), 0));
        QVERIFY(!r.metaInline);
        // The card, its 8 px and the time line's own line.
        QCOMPARE(r.height, without.height + taken + head + 8 + 18);

        // Painted: plate, stripe, the texts present and the picture in its frame.
        const auto log = recordWith({m}, r);
        // The row was laid out without being in the view, so m has to stand in for the shown
        // messages.
        const QRectF L = r.cardRect.translated(r.bubble.x(), 0);
        QCOMPARE(log->filled(withAlpha(Theme::get()->accent, 26)).first().bounds, L);
        for (const QString &text : {f.at(0), f.at(1)}) {
            if (!text.isEmpty())
                QVERIFY2(log->strings().contains(text), qPrintable(log->strings().join('|')));
        }
        if (picture > 0 && !f.at(3).contains(QLatin1String("never"))) {
            QCOMPARE(log->pictures.size(), 1);
            const QRectF I = log->pictures.first().target;
            QCOMPARE(I.width(), L.width() - 18);
            QCOMPARE(I.height(), picture);
            // For the wide picture this is 6 + 28 - 8 + 4 + 92 = 122 px below the card's top. The
            // card is 130 px high, so 8 px remain under the picture.
            QCOMPARE(I.bottom(), L.top() + 6 + head - 8 + 4 + picture);
        }
    }

    void noCards()
    {
        // An answer without content and one with nothing but a site name are both too little for a
        // card. In the third text a photo comes before the link, and then no card is made either.
        Resolver::get()->links.insert(QStringLiteral("https://example.org/empty"), LinkCard{});
        Resolver::get()->links.insert(QStringLiteral("https://example.org/only-site"), LinkCard{QStringLiteral("Сайт"), {}, {}, {}});
        for (const QString &content : {QStringLiteral("https://example.org/empty"),
                 QStringLiteral("https://example.org/only-site"), QStringLiteral("![image](/demo/mv-square.png)\n") + kCard}) {
            const Item r = lay(message(QStringLiteral("x"), content));
            QVERIFY2(r.cardRect.isNull() && hitsOf(r, 8).isEmpty(), qPrintable(content));
        }
        // In the chat: the photo with a link and the link without preview.
        QTRY_VERIFY(Resolver::get()->links.contains(QStringLiteral("https://example.org/nothing")));
        settleBuilds();
        QVERIFY(row(QStringLiteral("b-nocard"))->cardRect.isNull());
        QVERIFY(row(QStringLiteral("b-card-photo"))->cardRect.isNull());
        // The counterpart of the two rows above: a plain link with a preview does get its card.
        QVERIFY(!row(QStringLiteral("b-card"))->cardRect.isNull());
    }

    // ---------------------------------------------------------------- reactions

    void reactionChips()
    {
        settleBuilds();
        // Four reactions of one user: chips of 58 px, 6 apart.
        const Item *four = row(QStringLiteral("b-react-four"));
        QVERIFY(four);
        const QList<Hit> chips = hitsOf(*four, 4);
        QCOMPARE(chips.size(), 4);
        // 58 px of chip and 6 of gap make the step of 64. The first chip starts at the bubble's
        // inner margin of 12.
        for (qsizetype i = 0; i < chips.size(); ++i)
            QCOMPARE(chips.at(i).rect, QRectF(four->bubble.x() + 12 + 64 * i, chips.first().rect.y(), 58, 26));
        // Four or more users: the count instead of avatars.
        const Item *others = row(QStringLiteral("b-react-others"));
        const QList<Hit> mixed = hitsOf(*others, 4);
        QCOMPARE(mixed.size(), 4);
        // Each further avatar widens the chip by 10 px: 58 for one user, 68 for two, 78 for three.
        QCOMPARE(mixed.at(1).rect.width(), 68.0);
        QCOMPARE(mixed.at(2).rect.width(), 78.0);
        // With the avatars gone the width depends on the number's text plus a fixed 40 px.
        QCOMPARE(mixed.at(3).rect.width(), QFontMetricsF(Theme::get()->font(13, 400)).horizontalAdvance("4") + 40);

        // Chips wrap past T + 12: a narrow view.
        const Message many = message(QStringLiteral("x"), QStringLiteral("Много"));
        Message m = many;
        // One user for each emoji keeps all chips at 58 px, which makes the wrapping below
        // predictable.
        for (const char *e : {"😀", "😃", "😄", "😁", "😆", "😅", "🤣", "😂"})
            m.reactions.append(Reaction{QString::fromUtf8(e), 1, false, {kAnna}});
        const double width = 360; // a group: B = (360 - 56 - 16) * 0.78, T = B - 24
        // (360 - 72) x 0.78 - 24 = 200.64, so chips may reach 212.64. Their right edges would be
        // 70, 134, 198 and 262, so three fit in a row and eight chips take three rows.
        const double T = (width - 72) * 0.78 - 24;
        const Item r = lay(m, width);
        const QList<Hit> wrapped = hitsOf(r, 4);
        QCOMPARE(wrapped.size(), 8);
        double rowTop = wrapped.first().rect.top();
        int rows = 1;
        for (qsizetype i = 0; i < wrapped.size(); ++i) {
            const QRectF c = wrapped.at(i).rect.translated(-r.bubble.x(), 0);
            QVERIFY2(c.right() <= T + 12, qPrintable(QString::number(c.right())));
            if (c.top() != rowTop) {
                QCOMPARE(c.top(), rowTop + 30);
                QCOMPARE(c.left(), 12.0);
                // A new row is allowed only where the chip would not have fitted behind the one
                // before it, so breaking too early fails as well.
                QVERIFY(wrapped.at(i - 1).rect.right() - r.bubble.x() + 6 + c.width() > T + 12);
                rowTop = c.top();
                ++rows;
            }
        }
        QCOMPARE(rows, 3);
    }

    void reactionTimeLine()
    {
        // An emoji-only text: the time ends the last chip row when it fits,
        // else gets a row of its own, 30 lower; the row grows by that row.
        Message m = message(QStringLiteral("x"), QStringLiteral("🎉"));
        // Here T is 153.84 and the limit 165.84, so a row holds two chips, ending at 70 and 134.
        const double width = 300;
        const double T = (width - 72) * 0.78 - 24;
        int own = 0;
        int ends = 0;
        // One more reaction in each round makes the last row alternate between one chip and two.
        // After the 12 px of spacing one chip leaves 83.84 px for the time and two leave 19.84,
        // which brings up both cases.
        for (int i = 0; i < 8; ++i) {
            m.reactions.append(Reaction{QString::number(i), 1, false, {kAnna}});
            const Item r = lay(m, width);
            const double M = QFontMetricsF(Theme::get()->font(12, 400)).horizontalAdvance(r.meta) + 10;
            const QRectF last = hitsOf(r, 4).last().rect.translated(-r.bubble.x(), 0);
            const bool fits = last.right() + 6 + 6 + M <= T + 12;
            QCOMPARE(r.reactionsMetaY, last.top() + (fits ? 0 : 30));
            // The bubble ends 38 px below the time's row: 30 for that row and 8 of margin.
            QCOMPARE(r.bubble.height(), r.reactionsMetaY + 30 + 8);
            (fits ? ends : own) += 1;
        }
        // Both branches must have come up, or the formula above was tested on one side only.
        QVERIFY(own > 0 && ends > 0);
        // A text that is not emoji-only keeps its time line where its text
        // left it, at the end of its last line or on its own line under it
        // (after a card), never over the chips.
        Message text = message(QStringLiteral("x"), QStringLiteral("текст"));
        text.reactions = m.reactions.mid(0, 1);
        // -1 says that the time does not belong to the chip rows.
        QCOMPARE(lay(text).reactionsMetaY, -1.0);
        settleBuilds();
        for (const QString &id : {QStringLiteral("b-react-others"), QStringLiteral("b-react-own")}) {
            const Item *r = row(id);
            QVERIFY(r->metaInline);
            QCOMPARE(r->metaY, r->textPos.y() + r->layout->boundingRect().height() - 16);
            const auto log = record(*r);
            const double chipsTop = hitsOf(*r, 4).first().rect.top();
            // Guards the loop: if the time were not painted at all, the check inside it would not
            // run.
            bool drawn = false;
            for (const PaintLog::Text &t : log->texts) {
                if (t.text == r->meta) {
                    QVERIFY2(t.at.y() < chipsTop, qPrintable(QStringLiteral("%1: %2 below %3").arg(id).arg(t.at.y()).arg(chipsTop)));
                    drawn = true;
                }
            }
            QVERIFY(drawn);
        }
        Message carded = message(QStringLiteral("x"), QStringLiteral("Смотри ") + kCard);
        carded.reactions = text.reactions;
        const Item c = lay(carded);
        QVERIFY(!c.metaInline);
        // The 18 px time line starts 2 px below the card, and metaY lies 16 above that line's end,
        // so 4 px below the card.
        QCOMPARE(c.metaY, c.cardRect.bottom() + 2 + 18 - 16);
    }

    void reactionPainting_data() { addThemeRows(); }
    void reactionPainting()
    {
        QFETCH(QString, mode);
        Theme *theme = Theme::get();
        theme->setMode(mode);
        view->rebuild(false);
        const Item *others = row(QStringLiteral("b-react-others"));
        // The row stores an index into the shown messages. This one belongs to the view, so
        // record() works without swapping the list.
        const Message &m = view->shown.at(others->message);
        const auto log = record(*others);
        const QList<Hit> chips = hitsOf(*others, 4);
        // A default Shape comes back when nothing matches, and the colour checks then fail instead
        // of reading a wrong shape.
        auto shapeAt = [&](const QRectF &r) {
            for (const PaintLog::Shape &s : log->shapes) {
                if (s.bounds == r)
                    return s;
            }
            return PaintLog::Shape();
        };
        // The user's own reaction on another's row: accent chip and outline.
        const PaintLog::Shape mine = shapeAt(chips.at(2).rect.adjusted(0.5, 0.5, -0.5, -0.5));
        QCOMPARE(mine.brush, withAlpha(theme->accent, 56));
        QCOMPARE(mine.pen, theme->accent);
        const PaintLog::Shape plain = shapeAt(chips.at(0).rect.adjusted(0.5, 0.5, -0.5, -0.5));
        QCOMPARE(plain.brush, theme->dark ? QColor(0x26, 0x33, 0x40) : QColor(Qt::white));
        QCOMPARE(plain.pen, theme->dark ? QColor(255, 255, 255, 18) : QColor(0, 0, 0, 22));
        // Two users: two avatars, the first on top (drawn last), no number.
        const QRectF K = chips.at(1).rect;
        QList<double> rings;
        for (const PaintLog::Shape &s : log->shapes) {
            if (K.contains(s.bounds) && std::abs(s.bounds.width() - 19) < 0.01 && !s.brush.isValid())
                rings << s.bounds.x();
        }
        // Shapes are recorded in painting order. The right avatar's ring, 40.5 px from the chip's
        // edge, comes before the left one at 30.5, so the left one lies on top.
        QCOMPARE(rings, (QList<double>{K.x() + 8 + 23 + 10 - 0.5, K.x() + 8 + 23 - 0.5}));
        // Four users: the number.
        QVERIFY(log->strings().contains(QStringLiteral("4")));
        QVERIFY(!log->strings().contains(QStringLiteral("2")));
        // Confirms that the "4" found above matches the fixture's count.
        QCOMPARE(m.reactions.at(3).count, 4);
        theme->setMode(QStringLiteral("light"));
    }

    void ownReactionWithWhiteInk()
    {
        Theme *theme = Theme::get();
        const QColor before = theme->bubbleOut;
        // Dark enough for whiteInk() to choose white text on outgoing bubbles. That switches the
        // user's own chips from the accent to translucent white.
        theme->bubbleOut = QColor(20, 40, 90);
        QVERIFY(MessageView::whiteInk(true));
        // Rows are rebuilt after the colour has changed, and again once it is restored, so that
        // later tests do not meet rows made for the dark bubble.
        view->rebuild(false);
        const Item *own = row(QStringLiteral("b-react-own"));
        QVERIFY(own->own);
        const auto log = record(*own);
        const QRectF K = hitsOf(*own, 4).first().rect.adjusted(0.5, 0.5, -0.5, -0.5);
        bool found = false;
        for (const PaintLog::Shape &s : log->shapes) {
            if (s.bounds == K) {
                QCOMPARE(s.brush, QColor(255, 255, 255, 90));
                QCOMPARE(s.pen, QColor(255, 255, 255, 150));
                found = true;
            }
        }
        QVERIFY(found);
        theme->bubbleOut = before;
        view->rebuild(false);
    }

    // ---------------------------------------------------------------- bot keys

    void botKeys()
    {
        settleBuilds();
        const Item *bot = row(QStringLiteral("b-bot"));
        QVERIFY(bot);
        const QList<Hit> keys = hitsOf(*bot, 16);
        QCOMPARE(keys.size(), 3);
        // An invalid colour means that no shape has exactly these bounds. The last check of this
        // test relies on it.
        auto plateOf = [&](const PaintLog &log, const QRectF &r) {
            for (const PaintLog::Shape &s : log.shapes) {
                if (s.bounds == r)
                    return s.brush;
            }
            return QColor();
        };
        const Theme *theme = Theme::get();
        auto log = record(*bot);
        // At rest a key is the incoming bubble's colour, slightly darker and partly transparent;
        // under the pointer it becomes darker and more opaque.
        QColor rest = theme->bubbleIn.darker(104);
        rest.setAlpha(205);
        QCOMPARE(plateOf(*log, keys.at(0).rect), rest);
        // The link key and the web-app key show the "open" mark; the plain key not.
        int marks = 0;
        for (const PaintLog::Picture &pic : log->pictures) {
            for (const Hit &k : keys) {
                // The mark is 11 px square in the key's top right corner, 4 px from both edges.
                if (pic.target == QRectF(k.rect.right() - 15, k.rect.y() + 4, 11, 11))
                    ++marks;
            }
        }
        QCOMPARE(marks, 2);
        // The hover key joins the message id and the data of a key's region, so "0:1" names the
        // second key, keys.at(1).
        view->hoverKey = QStringLiteral("b-bot|0:1");
        log = record(*bot);
        QColor hover = theme->bubbleIn.darker(112);
        hover.setAlpha(240);
        QCOMPARE(plateOf(*log, keys.at(1).rect), hover);
        QCOMPARE(plateOf(*log, keys.at(0).rect), rest);
        // A key region past the keyboard is skipped.
        Item broken = *bot;
        broken.hits.append(Hit{QRectF(0, 0, 50, 38), 16, QStringLiteral("5:0"), Attachment()});
        broken.hits.append(Hit{QRectF(0, 0, 50, 38), 16, QStringLiteral("0:9"), Attachment()});
        log = record(broken);
        // Both positions lie outside the keyboard, and neither may paint a plate or read past the
        // end of the keys.
        QVERIFY(plateOf(*log, QRectF(0, 0, 50, 38)) == QColor());
    }

    // ---------------------------------------------------------------- comments line

    void commentsLine()
    {
        QVERIFY(bound.open(kTalk));
        settleBuilds();
        const Item *post = row(QStringLiteral("t-2"));
        QVERIFY(post);
        QVERIFY(post->commentsY >= 0);
        // The line forms the last 42 px of the bubble, and its region spans the full bubble width.
        QCOMPARE(post->commentsY + 42, post->bubble.height());
        const QList<Hit> line = hitsOf(*post, 15);
        QCOMPARE(line.size(), 1);
        QCOMPARE(line.first().rect, QRectF(post->bubble.x(), post->commentsY, post->bubble.width(), 42));
        // A local copy still being sent has none.
        Message pending = view->shown.at(post->message);
        // The post itself stays as it is: the flag is set on a copy, and lay() shows that the same
        // message loses its line.
        pending.pending = true;
        QCOMPARE(lay(pending).commentsY, -1.0);

        // Five commenters: three avatars, the text 58 px right of the first.
        auto log = record(*post);
        const double lx = post->bubble.x() + 12;
        // The middle of the 42 px line; a 22 px avatar therefore reaches from 11 above it to 11
        // below.
        const double my = post->commentsY + 21;
        QList<double> avatars;
        // Each avatar is its kept circle, copied in (in bands of rows, top
        // to bottom, that together cover its 22 px).
        QMap<double, double> reached; // x -> how far down the bands reach
        for (const PaintLog::Picture &p : log->pictures) {
            if (p.target.width() != 22)
                continue;
            const double x = p.target.x();
            // A band starting at the avatar's top edge opens a new avatar. A later band counts
            // only if it starts where the previous one ended, so a gap would leave reached short
            // of the bottom edge.
            if (std::abs(p.target.top() - (my - 11)) < 0.01) {
                avatars << x;
                reached[x] = p.target.bottom();
            } else if (reached.contains(x) && std::abs(p.target.top() - reached[x]) < 0.01) {
                reached[x] = p.target.bottom();
            }
        }
        // The rightmost avatar is painted first and the leftmost last, on top. At a step of 14 px
        // they end at 28 + 22 = 50, which leaves 8 px before the text at 58.
        QCOMPARE(avatars, (QList<double>{lx + 28, lx + 14, lx}));
        for (double x : std::as_const(avatars))
            QCOMPARE(reached[x], my + 11);
        bool text = false;
        for (const PaintLog::Text &t : log->texts) {
            // Matches without the ending, so that a wrong plural form reaches the exact comparison
            // below and is shown there.
            if (t.text.startsWith(QStringLiteral("5 комментари"))) {
                QCOMPARE(t.at.x(), lx + 58);
                QCOMPARE(t.text, QStringLiteral("5 комментариев"));
                text = true;
            }
        }
        QVERIFY(text);

        // Nobody yet: "Комментировать" after the outline icon.
        const Item *quiet = row(QStringLiteral("t-1"));
        log = record(*quiet);
        QVERIFY(log->strings().contains(QStringLiteral("Комментировать")));
        bool icon = false;
        for (const PaintLog::Shape &s : log->shapes)
            icon = icon || (s.bounds.size() == QSizeF(18, 14) && s.pen.isValid() && !s.brush.isValid());
        QVERIFY(icon);

        // A channel without comments and a group have none.
        QVERIFY(bound.open(kQuiet));
        QCOMPARE(row(QStringLiteral("q-1"))->commentsY, -1.0);
        QVERIFY(hitsOf(*row(QStringLiteral("q-1")), 15).isEmpty());
        QVERIFY(bound.open(kBlocks));
        QCOMPARE(row(QStringLiteral("b-card"))->commentsY, -1.0);
    }

    // Vote counts and comment counts take the forms Node's Intl.PluralRules
    // gives, from 0 to 1000.
    void plurals()
    {
        const QString node = nodePlurals();
        // The loop below indexes the string by n up to 1000, so its length has to be right before
        // that.
        QCOMPARE(node.size(), 1001);
        QVERIFY(bound.open(kTalk));
        settleBuilds();
        // Copies of the row and its message, because the loop changes the message index and the
        // counts while the view's own data must stay as it is.
        Item post = *row(QStringLiteral("t-2"));
        Message m = view->shown.at(post.message);
        usePoll(QStringLiteral("t-count"), json(R"({"options": []})"));
        // Laid out once, before the count is known. The count is read while painting, so one
        // layout serves all 1001 numbers.
        Item poll = lay(message(QStringLiteral("y"), QStringLiteral("![poll](t-count)")));
        const QString form[] = {QStringLiteral("o"), QStringLiteral("f"), QStringLiteral("m")};
        for (int n = 0; n <= 1000; ++n) {
            const QString want = node.at(n);
            m.commentCount = n;
            m.commenters.clear();
            const QList<Message> both{m, message(QStringLiteral("y"), QStringLiteral("![poll](t-count)"))};
            // Both rows are painted from the list of two messages, and the index picks the
            // message: 0 is the post, 1 the poll.
            post.message = 0;
            auto log = recordWith(both, post);
            // Zero belongs to "m", but a post without comments shows the invitation instead. The
            // poll below does say 0 with the "m" form. Otherwise 1 and 21 take "o", 2 takes "f", 5
            // and 11 take "m".
            const QString comments = n == 0 ? QStringLiteral("Комментировать")
                : want == form[0]           ? QStringLiteral("%1 комментарий").arg(n)
                : want == form[1]           ? QStringLiteral("%1 комментария").arg(n)
                                            : QStringLiteral("%1 комментариев").arg(n);
            QVERIFY2(log->strings().contains(comments), qPrintable(QStringLiteral("%1: %2").arg(n).arg(log->strings().join('|'))));

            QJsonObject counted = json(R"({"options": []})");
            counted.insert(QStringLiteral("totalVotes"), n);
            usePoll(QStringLiteral("t-count"), counted);
            poll.message = 1;
            log = recordWith(both, poll);
            const QString votes = QStringLiteral("%1 %2").arg(n).arg(want == form[0] ? QStringLiteral("голос")
                    : want == form[1]                                                ? QStringLiteral("голоса")
                                                                                     : QStringLiteral("голосов"));
            QVERIFY2(log->strings().contains(votes), qPrintable(QStringLiteral("%1: %2").arg(n).arg(log->strings().join('|'))));
        }
        QVERIFY(bound.open(kBlocks));
    }

    // ---------------------------------------------------------------- read-aloud

    void readAloud()
    {
        // Outstanding lookups would lay rows out as well and spoil the count of one below.
        openBlocksSettled();
        const QString id = QStringLiteral("b-react-four");
        const double plain = row(id)->height;
        // A copy, because starting the speech rebuilds the row and its old geometry is compared
        // afterwards.
        const Item before = *row(id);
        Speech *speech = Speech::get();
        // Holding the request keeps the speech in its loading state until release(), long enough
        // to check the bar and its dots.
        bound.service.hold("POST", QStringLiteral("/api/chats/*/messages/*/speak"));
        const int layouts = view->layouts;
        speech->speak(kBlocks, id, QStringLiteral("2026-12-12T08:22:00.000Z"));
        QTRY_COMPARE(bound.service.held(), 1);
        settleBuilds();
        // Only the row read aloud was laid out again.
        QCOMPARE(view->layouts - layouts, 1);
        const Item *r = row(id);
        QVERIFY(r->ttsY >= 0);
        // With reactions the bar takes 34 and the chips follow it.
        QVERIFY(before.metaInline);
        QCOMPARE(r->ttsY, before.textPos.y() + before.layout->boundingRect().height() + 4);
        // 4 px above the bar and 34 for the bar make the row 38 px taller.
        QCOMPARE(r->height, plain + 4 + 34);
        QCOMPARE(hitsOf(*r, 18).first().rect, QRectF(r->bubble.x() + 12, r->ttsY, 30, 30));
        // The width of the bar is not stored in the row, so it is worked back from the track's
        // region, which is 70 px narrower.
        const double bw = hitsOf(*r, 19).first().rect.width() + 70;
        QCOMPARE(hitsOf(*r, 20).first().rect, QRectF(r->bubble.x() + bw - 12, r->ttsY + 3, 24, 24));
        QVERIFY(bw >= 240);

        // Loading: three dots and "Озвучиваю…".
        auto log = record(*r);
        QVERIFY2(log->strings().contains(QStringLiteral("Озвучиваю…")), qPrintable(log->strings().join('|')));
        const QPointF c = hitsOf(*r, 18).first().rect.center();
        QList<QRectF> dots;
        for (const PaintLog::Shape &s : log->filled(Qt::white)) {
            if (s.bounds.size() == QSizeF(4, 4))
                dots << s.bounds;
        }
        // Dots of 4 px with gaps of 2 span 16 px, centred on the button.
        QCOMPARE(dots, (QList<QRectF>{QRectF(c.x() - 8, c.y() - 2, 4, 4), QRectF(c.x() - 2, c.y() - 2, 4, 4),
                           QRectF(c.x() + 4, c.y() - 2, 4, 4)}));

        // Playing at 0:03 of 0:12: two bars and the times.
        bound.service.release();
        QTRY_VERIFY(!speech->loading && speech->playing());
        ScriptedPlayer *player = nullptr;
        for (const auto &p : engine->players) {
            // Entries can be null, and other players may exist. The speech one is found by the
            // local file it plays.
            if (p && p->source().isLocalFile() && p->source().toLocalFile().contains(QLatin1String("tarv-speech")))
                player = p;
        }
        QVERIFY(player);
        // Times are in milliseconds: a length of 12 s, then 3 s played, which gives the label
        // checked below.
        player->load(12000);
        player->advance(3000);
        // Fetched again, since the change from loading to playing may have replaced the row.
        r = row(id);
        log = record(*r);
        QVERIFY2(log->strings().contains(QStringLiteral("0:03 / 0:12")), qPrintable(log->strings().join('|')));
        QList<QRectF> bars;
        for (const PaintLog::Shape &s : log->filled(Qt::white)) {
            if (s.bounds.size() == QSizeF(3.5, 12))
                bars << s.bounds;
        }
        QCOMPARE(bars, (QList<QRectF>{QRectF(c.x() - 5, c.y() - 6, 3.5, 12), QRectF(c.x() + 1.5, c.y() - 6, 3.5, 12)}));
        // The track and a quarter of it filled.
        const QRectF H = hitsOf(*r, 19).first().rect;
        const QColor accent = Theme::get()->accent;
        const double a = QFontMetricsF(Theme::get()->font(12, 400)).horizontalAdvance(QStringLiteral("0:03 / 0:12")) + 10;
        // The region covers the track and the time label, so the track is what remains after the
        // label's width and 10 px.
        QCOMPARE(log->filled(withAlpha(accent, 70)).first().bounds, QRectF(H.x(), H.center().y() - 1.5, H.width() - a, 3));

        // A narrow bar keeps its 20 px track.
        Item narrow = *r;
        for (Hit &h : narrow.hits) {
            // 40 px less the label and its 10 px leaves under 20, so the minimum width applies.
            // The change is made in a copy of the row.
            if (h.kind == 19)
                h.rect.setWidth(40);
        }
        log = record(narrow);
        QCOMPARE(log->filled(withAlpha(accent, 70)).first().bounds.width(), 20.0);

        // Stopping lays the row out again, alone, without the bar.
        const int again = view->layouts;
        speech->stop();
        settleBuilds();
        QCOMPARE(view->layouts - again, 1);
        QCOMPARE(row(id)->ttsY, -1.0);
        // The full height coming back shows that neither the bar nor its 4 px gap is left behind.
        QCOMPARE(row(id)->height, plain);
    }

    void readAloudWithoutReactions()
    {
        Speech *speech = Speech::get();
        // No release until the end, so the speech stays in its loading state while the row is
        // measured.
        bound.service.hold("POST", QStringLiteral("/api/chats/*/messages/*/speak"));
        // A card puts the time line on a line of its own; the bar takes its
        // 18 px back, and 52 for itself and the time line.
        const QString id = QStringLiteral("b-card");
        const Item before = *row(id);
        QVERIFY(!before.metaInline && !before.cardRect.isNull());
        speech->speak(kBlocks, id, QStringLiteral("2026-12-12T08:10:00.000Z"));
        settleBuilds();
        const Item *r = row(id);
        QCOMPARE(r->ttsY, before.cardRect.bottom() + 6);
        // -18 + 4 + 52 = 38, the same growth as for a row with reactions, though it is made up
        // differently.
        QCOMPARE(r->height, before.height - 18 + 4 + 52);
        // Stopped while the request is still held, so the test ends before any playback.
        speech->stop();
        bound.service.release();
        settleBuilds();
    }

    // ---------------------------------------------------------------- pictures

    void screenshots_data()
    {
        addThemeRows();
        // Two settings in one word: the beginning picks the theme and the ending asks for the dark
        // outgoing colour. The word does not begin with "dark", so the theme stays light.
        QTest::newRow("dark outgoing") << QStringLiteral("light-darkout");
    }
    void screenshots()
    {
        QFETCH(QString, mode);
        Theme *theme = Theme::get();
        const QColor before = theme->bubbleOut;
        theme->setMode(mode.startsWith(QLatin1String("dark")) ? QStringLiteral("dark") : QStringLiteral("light"));
        if (mode.endsWith(QLatin1String("darkout")))
            theme->bubbleOut = QColor(28, 52, 40);
        view->resize(760, 1000);
        // Opened after the theme and the colour are set, so that the rows are built with them.
        QVERIFY(bound.open(kBlocks));
        // A picture arriving between two shots would change the card's height and move the rows
        // below it.
        QTRY_VERIFY(!Images::get()->image(kCardPicture).isNull());
        settleBuilds();
        view->pollPicks[QStringLiteral("poll-multi")] = {1};
        view->hoverKey = QStringLiteral("b-bot|0:0");
        QScrollBar *bar = view->verticalScrollBar();
        // Screens from the top down to the bot's keys at the bottom, the
        // first key hovered.
        for (int page = 0; page < 5; ++page) {
            // Steps of 900 px in a view of 1000 let neighbouring shots overlap. The last page goes
            // to the very end, wherever that is, and a shorter chat stops at its maximum.
            bar->setValue(page == 4 ? bar->maximum() : std::min(bar->maximum(), page * 900));
            QVERIFY(!shot(view, QStringLiteral("blocks-%1-%2").arg(mode).arg(page)).isEmpty());
        }
        QVERIFY(bound.open(kTalk));
        settleBuilds();
        QVERIFY(!shot(view, QStringLiteral("talk-") + mode).isEmpty());
        // Restored before the chat is opened again, so that its rows are built with the usual
        // colours.
        theme->bubbleOut = before;
        theme->setMode(QStringLiteral("light"));
        view->hoverKey.clear();
        QVERIFY(bound.open(kBlocks));
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the moc output is included after it;
// without that its meta-object would be undefined at link time.
TARV_GUI_TEST_MAIN(TestMessageBlocks)
#include "test_messageblocks.moc"
