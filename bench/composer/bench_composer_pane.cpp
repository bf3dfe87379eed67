// One keystroke into the composer of the main window as a user has it: the
// demo's chats in the side panel with the stories bar above them and the
// chat open in the pane, against the local test service. The key runs the
// editor's emoji conversion, the suggestion query (on the text change and
// on the cursor move), the send button's look, the draft handed to the
// store (which reports the chat list changed: the chat list and the stories
// bar hear it) and the typing notice, and the paint that shows the letter.
//
// Drafts, each typed into in its middle:
//   letter   the demo-shaped draft: 10,000 characters with 1,000 emoji in
//            short paragraphs, beginning with a letter
//   emoji    the same beginning with an emoji
//   digit    the same beginning with a digit
//   paragraph  10,000 characters with 1,000 emoji in one paragraph
// Prints milliseconds per keystroke (the median of the keystrokes typed),
// from the key press until the window has painted and the events the key
// left behind are handled, and how often the stories bar and the chat list
// painted during the keys (goal: never, the open chat's row being the
// highlighted one, which shows no draft); then loading the demo-shaped
// draft into the editor (showDraft).
//
//   bench_composer_pane              the four drafts
//   bench_composer_pane NAME...      those drafts alone
//   bench_composer_pane --sweep      also drafts of 1,000, 10,000 and 50,000
//                                    characters with 0, 100 and 1,000 emoji,
//                                    typed into at the end and in the middle
//
// Under callgrind (bench/composer/callgrind.sh) only the keystrokes are
// collected, one dump per draft and place, and the script prints
// instructions per keystroke beside the goals.

#include "DraftText.h"
#include "chat/ChatPane.h"
#include "chat/InputBox.h"
#include "chat/MessageView.h"
#include "chat/Pulse.h"
#include "core/Hub.h"
#include "core/Store.h"
#include "look/Emoji.h"
#include "look/Paint.h"
#include "look/ScrollThumb.h"
#include "media/Images.h"
#include "service/TestHub.h"
#include "service/TestService.h"
#include "shell/ChatList.h"
#include "shell/MainWindow.h"
#include "stories/StoriesBar.h"
#include "support/DemoFixtures.h"
#include "support/GuiFixture.h"
#include "support/ServiceLogin.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cstdio>
#include <memory>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define TARV_CALLGRIND 1
#endif

namespace {

const QString kMe = QStringLiteral("u-me");
constexpr int kKeys = 15;

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// Counts the paints of the widgets it watches.
struct Paints : QObject {
    int count = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        count += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
};

struct Typed {
    QList<double> ms;
    int bar = 0;  // paints of the stories bar during the keys
    int list = 0; // paints of the chat list's rows during the keys
};

// Out of line so that a profile names the keystrokes alone.
__attribute__((noinline)) Typed measuredKeys(MainWindow &window, const char *label)
{
    ChatPane &pane = *window.chatPane;
    Typed out;
    Paints paints;
    Paints bar;
    Paints list;
    pane.input->viewport()->installEventFilter(&paints);
    window.storiesBar->installEventFilter(&bar);
    window.chatList->viewport()->installEventFilter(&list);
    // The turning rings of the avatars repaint their boxes on every tick of
    // their clock, keys or not: held during the keys, so that the paints
    // counted are the keys' own.
    paint::ringTicker()->blockSignals(true);
#ifdef TARV_CALLGRIND
    // The send button's rings draw their frames on a clock too; slowed down
    // by valgrind a keystroke lasts many of them, so they are left out of
    // the count (timed runs include them).
    const bool pulse = RUNNING_ON_VALGRIND && pane.pulse->clock.isActive();
    if (pulse)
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
        out.ms.append(clock.nsecsElapsed() / 1e6);
    }
#ifdef TARV_CALLGRIND
    CALLGRIND_STOP_INSTRUMENTATION;
    CALLGRIND_DUMP_STATS_AT(label);
    if (pulse)
        pane.pulse->clock.start();
#else
    Q_UNUSED(label);
#endif
    paint::ringTicker()->blockSignals(false);
    pane.input->viewport()->removeEventFilter(&paints);
    window.storiesBar->removeEventFilter(&bar);
    window.chatList->viewport()->removeEventFilter(&list);
    out.bar = bar.count;
    out.list = list.count;
    return out;
}

// Waits until what the window animates on its own after a chat opened has
// ended: the unread marker's fade in the message view and the scroll thumbs'
// fading, which repaint what lies under them, keys or not.
bool settle(MainWindow &window)
{
    const MessageView *view = window.chatPane->view;
    const QList<ScrollThumb *> thumbs = window.findChildren<ScrollThumb *>();
    return QTest::qWaitFor(
        [&] {
        return !view->unreadTimer.isActive() && !view->animTimer.isActive() && !view->settleTimer.isActive()
            && std::none_of(thumbs.cbegin(), thumbs.cend(),
                [](const ScrollThumb *t) { return t->hideTimer.isActive() || t->fadeTimer.isActive(); });
        },
        20000);
}

struct Draft {
    QString name;
    QString text;
    bool middle = true;
    int length = 0; // for the sweep's rows
    int emoji = 0;
};

QList<Draft> goalDrafts()
{
    const QString shaped = draftText(10000, 1000);
    QString paragraph = shaped;
    paragraph.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // The same length, an emoji or a digit in place of the first letters.
    const QString emoji = benchEmoji().first();
    return {
        {QStringLiteral("letter"), shaped},
        {QStringLiteral("emoji"), emoji + shaped.mid(emoji.size())},
        {QStringLiteral("digit"), QStringLiteral("1") + shaped.mid(1)},
        {QStringLiteral("paragraph"), paragraph},
    };
}

QList<Draft> sweepDrafts()
{
    QList<Draft> out;
    for (int length : {1000, 10000, 50000}) {
        for (int count : {0, 100, 1000}) {
            for (bool middle : {false, true}) {
                out.append({QStringLiteral("sweep-%1-%2-%3").arg(length).arg(count).arg(middle ? "middle" : "end"),
                    draftText(length, count), middle, length, count});
            }
        }
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    GuiFixture::prepare();
    QApplication::setAttribute(Qt::AA_Use96Dpi, true);
    QApplication app(argc, argv);
    GuiFixture::setUp();

    QStringList only = app.arguments().mid(1);
    const bool sweep = only.removeAll(QStringLiteral("--sweep")) > 0;

    QTemporaryDir dir;
    const QString fixtures = demoFixtures(dir);
    TestService service;
    QString problem;
    if (fixtures.isEmpty() || !service.loadFixtures(fixtures, &problem)) {
        std::printf("the demo data could not be made: %s\n", qPrintable(problem));
        return 1;
    }
    if (!ServiceLogin::startSignedIn(service, kMe)) {
        std::printf("the test service did not start\n");
        return 1;
    }
    TestHub hub(&service);

    MainWindow window;
    window.resize(1280, 800);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        std::printf("the window was not shown\n");
        return 1;
    }
    Store *store = Store::get();
    if (!QTest::qWaitFor([&] { return Hub::get()->live && !window.chatList->rows.isEmpty(); }, 20000)
        || !QTest::qWaitFor([&] { return window.storiesBar->bubbles.size() > 1; }, 20000)) {
        std::printf("the demo's chats or stories did not load\n");
        return 1;
    }
    // The chat at the top of the list, opened as a click on its row does.
    const QString chat = window.chatList->rows.at(0).id;
    window.openChat(chat);
    if (!QTest::qWaitFor([&] { return !store->messages(chat).isEmpty(); }, 20000)) {
        std::printf("the chat did not open\n");
        return 1;
    }
    // The pictures on screen, as a client that has been open for a while
    // has them.
    QStringList urls{store->profile.avatarUrl};
    for (int i = 0; i < window.chatList->rows.size(); ++i) {
        if (const Chat *c = window.chatList->chatAt(i))
            urls.append(c->shownAvatar());
    }
    for (const StoriesBar::Bubble &b : std::as_const(window.storiesBar->bubbles))
        urls.append(b.avatarUrl);
    if (!holdPictures(urls))
        std::printf("  (not every avatar picture arrived)\n");
    ServiceLogin::settle();

    // The emoji keyword index behind the suggestions is built once per
    // session, on the first look-up: not a keystroke's work.
    emoji::find(QStringLiteral("кот"), 1);

    ChatPane &pane = *window.chatPane;
    QList<Draft> drafts = goalDrafts();
    if (!only.isEmpty())
        drafts.removeIf([&only](const Draft &d) { return !only.contains(d.name); });
    if (sweep)
        drafts += sweepDrafts();
    std::printf("one keystroke into a draft in the shown main window (demo data: %lld chats, %lld story bubbles; "
                "chat \"%s\" open), paint included (median of %d):\n",
        qlonglong(store->chats.size()), qlonglong(window.storiesBar->bubbles.size()),
        qPrintable(store->chat(chat)->title(kMe)), kKeys);
    bool quiet = true;
    for (const Draft &draft : std::as_const(drafts)) {
        store->setDraft(chat, draft.text);
        pane.showDraft();
        pane.input->setFocus();
        QTextCursor at = pane.input->textCursor();
        const int count = pane.input->document()->characterCount();
        at.setPosition(draft.middle ? count / 2 : count - 1);
        pane.input->setTextCursor(at);
        // One key first, outside the count, as a typist's keys come one
        // after another.
        QTest::keyClick(pane.input, Qt::Key_A, Qt::NoModifier);
        QTest::qWait(0);
        if (!settle(window))
            std::printf("  (the window did not settle)\n");
        const QByteArray label = QStringLiteral("keys-%1").arg(draft.name).toLatin1();
        const Typed typed = measuredKeys(window, label.constData());
        const bool none = typed.bar == 0 && typed.list == 0;
        quiet = quiet && none;
        const double ms = median(typed.ms);
        // A key in the demo-shaped draft (not the one paragraph) within 5 ms.
        bool shaped = draft.name == QLatin1String("letter") || draft.name == QLatin1String("emoji")
            || draft.name == QLatin1String("digit");
#ifdef TARV_CALLGRIND
        shaped = shaped && !RUNNING_ON_VALGRIND; // valgrind's times say nothing
#endif
        const QString timeGoal
            = shaped ? QStringLiteral(" (goal < 5 ms: %1)").arg(ms < 5 ? "met" : "MISSED") : QString();
        std::printf("  %-24s %8.3f ms%s; the stories bar painted %d times, the chat list %d times (goal 0: %s)\n",
            qPrintable(draft.name), ms, qPrintable(timeGoal), typed.bar, typed.list, none ? "met" : "MISSED");
    }
    std::printf("the stories bar and the chat list during keys: %s\n", quiet ? "no paint (goal: met)" : "MISSED");

    const QString draft = draftText(10000, 1000);
    QList<double> loads;
    for (int i = 0; i < 5; ++i) {
        store->setDraft(chat, i % 2 ? draft : QString());
        pane.input->clear();
        store->setDraft(chat, draft);
        QElapsedTimer clock;
        clock.start();
        pane.showDraft();
        loads.append(clock.nsecsElapsed() / 1e6);
    }
    std::printf("showDraft of the %d-character draft with 1000 emoji: %.2f ms\n", int(draft.size()), median(loads));
    const bool same = pane.input->markup() == draft;
    std::printf("the editor gives the draft back: %s\n", same ? "yes" : "NO");
    store->setDraft(chat, QString());
    store->flushDrafts();
    ServiceLogin::settle();
    return same ? 0 : 1;
}
