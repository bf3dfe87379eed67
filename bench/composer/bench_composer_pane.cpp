// One keystroke through the whole composer of a signed-in conversation pane:
// the editor's emoji conversion, the suggestion query (on the text change
// and on the cursor move), the send button's look, the draft handed to the
// store and the typing notice, and the editor's paint that shows the letter.
// Drafts of 1,000, 10,000 and 50,000 characters with 0, 100 and 1,000 emoji,
// typed into at the end and in the middle (where the text after the key is
// laid out anew); then loading the 10,000-character draft with 1,000 emoji
// into the editor (showDraft). Prints milliseconds per keystroke (the median
// of the keystrokes typed at each place), from the key press into the shown
// editor until the window has painted and the events the key left behind
// are handled. With two arguments, LENGTH and EMOJI, only that draft is
// typed into.
//
// Under callgrind (bench/composer/callgrind.sh) only the keystrokes are
// collected, one dump per draft and place, and the script prints
// instructions per keystroke.

#include "DraftText.h"
#include "chat/ChatPane.h"
#include "chat/InputBox.h"
#include "chat/Pulse.h"
#include "core/Store.h"
#include "look/Emoji.h"
#include "service/TestService.h"
#include "support/GuiFixture.h"
#include "support/ServiceLogin.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define TARV_CALLGRIND 1
#endif

namespace {

const QString kMe = QStringLiteral("u-me");
const QString kChat = QStringLiteral("bench");
constexpr int kKeys = 15;

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

} // namespace

// Counts the paints of the widget it watches.
struct Paints : QObject {
    int count = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        count += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
};

// Out of line so that a profile names the keystrokes alone.
__attribute__((noinline)) QList<double> measuredKeys(ChatPane &pane, const char *label)
{
    QList<double> ms;
    Paints paints;
    pane.input->viewport()->installEventFilter(&paints);
#ifdef TARV_CALLGRIND
    // The rings' frames come every 33 ms whether keys are typed or not;
    // slowed down by valgrind a keystroke lasts several frames, so they
    // are left out of the count (timed runs include them).
    const bool rings = RUNNING_ON_VALGRIND && pane.pulse->clock.isActive();
    if (rings)
        pane.pulse->clock.stop();
    CALLGRIND_ZERO_STATS;
    CALLGRIND_START_INSTRUMENTATION;
#endif
    for (int i = 0; i < kKeys; ++i) {
        QElapsedTimer clock;
        clock.start();
        const int before = paints.count;
        QTest::keyClick(pane.input, Qt::Key_A, Qt::NoModifier);
        // The paint that shows the letter, and whatever else the key left
        // for this turn of the event loop.
        for (int turn = 0; paints.count == before && turn < 1000; ++turn)
            QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        ms.append(clock.nsecsElapsed() / 1e6);
    }
    pane.input->viewport()->removeEventFilter(&paints);
#ifdef TARV_CALLGRIND
    CALLGRIND_STOP_INSTRUMENTATION;
    CALLGRIND_DUMP_STATS_AT(label);
    if (rings)
        pane.pulse->clock.start();
#else
    Q_UNUSED(label);
#endif
    return ms;
}

int main(int argc, char **argv)
{
    GuiFixture::prepare();
    QApplication::setAttribute(Qt::AA_Use96Dpi, true);
    QApplication app(argc, argv);
    GuiFixture::setUp();

    TestService service;
    const QJsonArray users{QJsonObject{{"id", kMe}, {"displayName", "Я"}, {"username", "me"}}};
    service.seed({{"users", users},
        {"chats", QJsonArray{QJsonObject{{"id", kChat}, {"type", "Group"}, {"name", "Черновики"}, {"members", users}}}},
        {"messages", QJsonArray()}});
    if (!ServiceLogin::startSignedIn(service, kMe)) {
        std::printf("the test service did not start\n");
        return 1;
    }
    Store *store = Store::get();
    store->loadChats();
    if (!QTest::qWaitFor([&] { return store->chat(kChat) != nullptr; }, 10000)) {
        std::printf("the chat list did not load\n");
        return 1;
    }

    QWidget window;
    window.resize(1000, 800);
    ChatPane pane(&window);
    pane.resize(1000, 800);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        std::printf("the window was not shown\n");
        return 1;
    }
    pane.open(kChat);
    QTest::qWait(0);

    // The emoji keyword index behind the suggestions is built once per
    // session, on the first look-up: not a keystroke's work.
    emoji::find(QStringLiteral("кот"), 1);

    // "bench_composer_pane LENGTH EMOJI" types into that one draft alone.
    QList<int> lengths{1000, 10000, 50000};
    QList<int> counts{0, 100, 1000};
    if (argc >= 3) {
        lengths = {std::max(1, std::atoi(argv[1]))};
        counts = {std::max(0, std::atoi(argv[2]))};
    }
    std::printf("one keystroke into a draft, whole pane path, paint included (median of %d):\n", kKeys);
    struct Place {
        const char *name;
        bool middle;
    };
    const Place places[] = {{"end", false}, {"middle", true}};
    QHash<QString, double> goalMs;
    for (int length : std::as_const(lengths)) {
        for (int count : std::as_const(counts)) {
            for (const Place &place : places) {
                store->setDraft(kChat, draftText(length, count));
                pane.showDraft();
                pane.input->setFocus();
                QTextCursor at = pane.input->textCursor();
                at.setPosition(place.middle ? pane.input->document()->characterCount() / 2
                                            : pane.input->document()->characterCount() - 1);
                pane.input->setTextCursor(at);
                // One key first, outside the count, as a typist's keys come
                // one after another.
                QTest::keyClick(pane.input, Qt::Key_A, Qt::NoModifier);
                QTest::qWait(0);
                const QByteArray label
                    = QStringLiteral("keys-%1-%2-%3").arg(length).arg(count).arg(QLatin1String(place.name)).toLatin1();
                const double ms = median(measuredKeys(pane, label.constData()));
                if (length == 10000 && count == 1000)
                    goalMs.insert(QLatin1String(place.name), ms);
                std::printf("  %6d characters, %4d emoji, %-6s: %8.3f ms\n", length, count, place.name, ms);
            }
        }
    }
    for (const Place &place : places) {
        if (!goalMs.contains(QLatin1String(place.name)))
            continue;
        const double ms = goalMs.value(QLatin1String(place.name));
        std::printf("10,000 characters with 1,000 emoji, key at the %s: %.2f ms per keystroke, paint included "
                    "(goal < 5 ms: %s)\n",
            place.name, ms, ms < 5.0 ? "met" : "MISSED");
    }

    const QString draft = draftText(10000, 1000);
    QList<double> loads;
    for (int i = 0; i < 5; ++i) {
        store->setDraft(kChat, i % 2 ? draft : QString());
        pane.input->clear();
        store->setDraft(kChat, draft);
        QElapsedTimer clock;
        clock.start();
        pane.showDraft();
        loads.append(clock.nsecsElapsed() / 1e6);
    }
    std::printf("showDraft of the %d-character draft with 1000 emoji: %.2f ms\n", int(draft.size()), median(loads));
    const bool same = pane.input->markup() == draft;
    std::printf("the editor gives the draft back: %s\n", same ? "yes" : "NO");
    store->setDraft(kChat, QString());
    store->flushDrafts();
    return same ? 0 : 1;
}
