// What opening a chat in the conversation pane costs when the store already
// holds its messages: from ChatPane::open until the message view's first
// paint, for 50, 500 and 5,000 loaded messages, and a switch between two such
// chats. The service's message route is held, so no reply changes the list
// while it is measured.
//
//   bench_pane                   figures for 50, 500 and 5,000 messages
//   bench_pane --callgrind N K   K opens of an N-message chat (alternating with
//                                a second one) for callgrind; see callgrind.sh
//
// Then what an idle window costs: the process's wake-ups (context switches
// of all its threads) and the GUI thread's timer events over 60 s, with the
// window hidden (as in the tray) while the composer holds text, and shown
// with an empty composer. The rings around the send button would tick every
// 33 ms in both if their clock never stopped.
//
//   bench_pane --wakeups S       only these, over S seconds each

#include "chat/ChatPane.h"
#include "chat/InputBox.h"
#include "chat/MessageView.h"
#include "core/Store.h"
#include "service/TestService.h"
#include "support/GuiFixture.h"
#include "support/ServiceLogin.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

const QString kMe = QStringLiteral("u-me");

QJsonObject person(const QString &id, const QString &name)
{
    return {{"id", id}, {"displayName", name}, {"username", id.mid(2)}};
}

QJsonArray members() { return {person(kMe, "Я"), person("u-anna", "Анна Петрова"), person("u-boris", "Борис")}; }

void fill(const QString &chat, int count)
{
    static const QDateTime newest(QDate(2026, 12, 12), QTime(11, 0), Qt::UTC);
    QList<Message> list;
    list.reserve(count);
    for (int i = count - 1; i >= 0; --i) {
        const QString sender = members().at(i % 3).toObject().value("id").toString();
        list.append(Message::parse(
            {{"id", QStringLiteral("%1-%2").arg(chat).arg(i)}, {"chatId", chat}, {"senderId", sender},
                {"senderUsername", sender.mid(2)},
                {"content", i % 4 ? QStringLiteral("Сообщение %1 🙂").arg(i)
                                  : QStringLiteral("Длинное сообщение %1, которое переносится на несколько строк "
                                                   "в пузыре, как это бывает в живой переписке.")
                                        .arg(i)},
                {"sentAt", newest.addSecs(-420LL * i).toString(Qt::ISODateWithMs)}},
            kMe));
    }
    Store::get()->messageLists.insert(chat, list);
    Store::get()->noOlder.insert(chat);
}

// Opens the chat and waits for the view's first paint after it.
void openAndPaint(ChatPane &pane, const QString &chat)
{
    const int before = pane.view->paints;
    pane.open(chat);
    if (!QTest::qWaitFor([&] { return pane.view->paints > before; }, 10000))
        std::printf("  (no paint of %s within 10 s)\n", qPrintable(chat));
}

// Context switches of every thread of the process so far.
long long switches()
{
    long long sum = 0;
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &task : tasks) {
        QFile f(QStringLiteral("/proc/self/task/%1/status").arg(task));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : f.readAll().split('\n'))
            if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
                sum += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
    }
    return sum;
}

// Counts the timer events the GUI thread handles.
struct TimerCount : QObject {
    long long timers = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Timer)
            ++timers;
        return false;
    }
};

void idle(const char *what, int seconds)
{
    TimerCount count;
    qApp->installEventFilter(&count);
    const long long before = switches();
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < seconds * 1000LL)
        QTest::qWait(200); // the bench's own wake-ups: 5 a second, reported below
    const long long woke = switches() - before;
    qApp->removeEventFilter(&count);
    std::printf("%s: %lld wake-ups in %d s (%.1f/s), %lld timer events (%.1f/s); this loop's own 200 ms "
                "waits account for about %d of each\n",
        what, woke, seconds, double(woke) / seconds, count.timers, double(count.timers) / seconds, 5 * seconds);
}

void wakeups(QWidget &window, ChatPane &pane, const QString &chat, int seconds)
{
    pane.open(chat);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        std::printf("  (the window was not shown)\n");
    pane.input->setMarkup(QStringLiteral("черновик"));
    window.hide();
    idle("hidden window, text in the composer", seconds);
    pane.input->clear();
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        std::printf("  (the window was not shown)\n");
    idle("shown window, empty composer", seconds);
}

} // namespace

// Kept out of line so that callgrind can collect inside it alone.
__attribute__((noinline)) void measuredOpens(ChatPane &pane, const QString &a, const QString &b, int times)
{
    for (int i = 0; i < times; ++i)
        openAndPaint(pane, i % 2 ? b : a);
}

int main(int argc, char **argv)
{
    GuiFixture::prepare();
    QApplication::setAttribute(Qt::AA_Use96Dpi, true);
    QApplication app(argc, argv);
    GuiFixture::setUp();

    const bool callgrind = argc >= 4 && qstrcmp(argv[1], "--callgrind") == 0;
    QList<int> counts{50, 500, 5000};
    if (callgrind)
        counts = {std::max(1, std::atoi(argv[2]))};
    const int times = callgrind ? std::max(1, std::atoi(argv[3])) : 20;

    TestService service;
    QJsonArray chats;
    for (int n : counts) {
        for (const char *side : {"a", "b"})
            chats.append(QJsonObject{{"id", QStringLiteral("p%1-%2").arg(n).arg(side)}, {"type", "Group"},
                {"name", QStringLiteral("Чат %1").arg(n)}, {"members", members()}});
    }
    service.seed({{"users", members()}, {"chats", chats}, {"messages", QJsonArray()}});
    if (!ServiceLogin::startSignedIn(service, kMe)) {
        std::printf("the test service did not start\n");
        return 1;
    }
    service.hold("GET", QStringLiteral("/api/chats/{id}/messages"));
    bool loaded = false;
    QObject::connect(Store::get(), &Store::chatsChanged, [&loaded] { loaded = true; });
    Store::get()->loadChats();
    if (!QTest::qWaitFor([&] { return loaded; }, 10000)) {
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

    const int wakeArg = app.arguments().indexOf(QStringLiteral("--wakeups"));
    if (wakeArg > 0) {
        wakeups(window, pane, QStringLiteral("p50-a"), std::max(1, app.arguments().value(wakeArg + 1).toInt()));
        service.release();
        return 0;
    }

    double first = 0;
    for (int n : counts) {
        const QString a = QStringLiteral("p%1-a").arg(n);
        const QString b = QStringLiteral("p%1-b").arg(n);
        fill(a, n);
        fill(b, n);
        // Warm: fonts, emoji images and the layouts' caches of the first open.
        openAndPaint(pane, a);
        openAndPaint(pane, b);
        pane.open(QString());
        QTest::qWait(0);
        if (callgrind) {
            measuredOpens(pane, a, b, times);
            std::printf("%d messages: %d opens measured\n", n, times);
            continue;
        }
        QElapsedTimer clock;
        double openMs = 0;
        for (int i = 0; i < times; ++i) {
            pane.open(QString());
            QTest::qWait(0);
            clock.start();
            openAndPaint(pane, a);
            openMs += clock.nsecsElapsed() / 1e6;
        }
        openMs /= times;
        clock.start();
        measuredOpens(pane, a, b, times);
        const double switchMs = clock.nsecsElapsed() / 1e6 / times;
        // The message view's own share: binding it alone until its paint.
        double viewMs = 0;
        for (int i = 0; i < times; ++i) {
            const int before = pane.view->paints;
            clock.start();
            pane.view->setChat(i % 2 ? b : a);
            if (!QTest::qWaitFor([&] { return pane.view->paints > before; }, 10000))
                std::printf("  (no paint within 10 s)\n");
            viewMs += clock.nsecsElapsed() / 1e6;
        }
        viewMs /= times;
        if (first == 0)
            first = openMs;
        std::printf("%5d messages: open until first paint %7.2f ms (%.2fx the first), switch %7.2f ms, "
                    "of which the message view binding alone %7.2f ms\n",
            n, openMs, openMs / first, switchMs, viewMs);
    }
    if (!callgrind)
        wakeups(window, pane, QStringLiteral("p%1-a").arg(counts.first()), 60);
    service.release();
    return 0;
}
