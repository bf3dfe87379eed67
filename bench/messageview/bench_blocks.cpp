// Polls and read-aloud in the message view: a 5,000-message chat holds 100
// polls; a vote arriving over the hub ("PollUpdated") lays out only the poll
// rows again, and reading a message aloud (start and stop) only its row.

#include "bench_blocks.h"

#include "chat/MessageView.h"
#include "core/Store.h"
#include "media/Resolver.h"
#include "media/Speech.h"
#include "service/TestHub.h"
#include "service/TestService.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include <cstdio>

namespace {

const QString kMe = QStringLiteral("u-me");
const QString kChat = QStringLiteral("poll-chat");
// Message 0's time. Message i is 300 s older per step, so message 3 falls at 10:45, the time
// passed to speak() below.
const QDateTime kNewest(QDate(2026, 12, 12), QTime(11, 0), Qt::UTC);
constexpr int kMessages = 5000;
constexpr int kEvery = 50; // one poll every 50 messages: 100 polls

// With votes above 0 the first option takes 100 percent, so poll(7, 1) differs from the seeded
// poll(7, 0) in both its total and that percentage.
QJsonObject poll(int k, int votes)
{
    QJsonArray options;
    for (int i = 0; i < 4; ++i)
        options.append(QJsonObject{{"index", i}, {"text", QStringLiteral("Вариант %1").arg(i + 1)},
            {"percentage", i == 0 && votes > 0 ? 100 : 0}});
    return {{"id", QStringLiteral("bp-%1").arg(k)}, {"question", QStringLiteral("Вопрос номер %1?").arg(k)},
        {"options", options}, {"myVotes", QJsonArray()}, {"totalVotes", votes}, {"createdBy", "u-anna"}};
}

// Zero-padded to five digits: message 3 is "poll-chat-00003".
QString messageId(int i) { return QStringLiteral("%1-%2").arg(kChat).arg(i, 5, 10, QLatin1Char('0')); }

// i counts back from the newest. Multiples of kEvery carry a poll instead of text: message 350
// shows bp-7, the one voted on below.
Message message(int i)
{
    QJsonObject m;
    m.insert("id", messageId(i));
    m.insert("chatId", kChat);
    m.insert("senderId", i % 3 == 0 ? kMe : QStringLiteral("u-anna"));
    m.insert("senderUsername", i % 3 == 0 ? QStringLiteral("me") : QStringLiteral("anna"));
    m.insert("content", i % kEvery == 0 ? QStringLiteral("![poll](bp-%1)").arg(i / kEvery)
                                        : QStringLiteral("Сообщение %1").arg(i));
    m.insert("sentAt", kNewest.addSecs(-300LL * i).toString(Qt::ISODateWithMs));
    return Message::parse(m, kMe);
}

// Events run first, so that a build they schedule is already on the timer when the wait looks at
// it. False when the timer is still active after a minute.
bool settle(MessageView &view)
{
    QCoreApplication::processEvents();
    return QTest::qWaitFor([&] { return !view.buildTimer.isActive(); }, 60000);
}

} // namespace

// Needs a signed-in store and a live hub, which main's Bench::start() has waited for. Without the
// hub the vote never lands and the wait for it runs its full 10 s.
void blockFigures(TestService &service, TestHub &hub)
{
    QJsonObject polls;
    Resolver *resolver = Resolver::get();
    // The resolver gets the same polls as the service, all with 0 votes, so a total of 1 can only
    // come from the push.
    for (int k = 0; k < kMessages / kEvery; ++k) {
        polls.insert(QStringLiteral("bp-%1").arg(k), poll(k, 0));
        resolver->polls.insert(QStringLiteral("bp-%1").arg(k), poll(k, 0));
    }
    service.data().insert(QStringLiteral("polls"), polls);
    QList<Message> list;
    for (int i = kMessages - 1; i >= 0; --i)
        list.append(message(i));
    Store::get()->messageLists.insert(kChat, list);
    Store::get()->noOlder.insert(kChat);

    MessageView view;
    view.resize(800, 900);
    view.show();
    view.setChat(kChat);
    settle(view);
    int pollRows = 0;
    // Lay out every row before the baseline is read; otherwise first-time layouts could be counted
    // as caused by the vote.
    view.layoutAll();
    for (const MessageView::Row &row : std::as_const(view.items))
        pollRows += row.item->pollId.isEmpty() ? 0 : 1;

    // A vote by someone else arrives over the hub.
    int layouts = view.layouts;
    QElapsedTimer t;
    t.start();
    hub.push(QStringLiteral("PollUpdated"), {poll(7, 1)});
    const bool arrived = QTest::qWaitFor(
        [&] { return resolver->polls.value(QStringLiteral("bp-7")).value(QLatin1String("totalVotes")).toInt() == 1; },
        10000);
    // The resolver holding the vote does not mean the view has rebuilt, so the layouts are read
    // only after this second wait.
    const bool built = settle(view);
    std::printf("polls: a vote arriving in a %d-message chat with %d poll rows: %d rows laid out again, %.2f ms%s\n",
        kMessages, pollRows, view.layouts - layouts, t.nsecsElapsed() / 1e6,
        arrived && built ? " (goal: the poll rows only)" : " (the vote did not arrive)");

    // Reading a message aloud, and stopping.
    Speech *speech = Speech::get();
    // Held until release() below, so that the service's answer does not mix into the start and
    // stop figures.
    service.hold("POST", QStringLiteral("/api/chats/*/messages/*/speak"));
    layouts = view.layouts;
    t.restart();
    // The time must equal message 3's sentAt; change it together with kNewest or the 300 s
    // spacing.
    speech->speak(kChat, messageId(3), QStringLiteral("2026-12-12T10:45:00.000Z"));
    settle(view);
    const int started = view.layouts - layouts;
    const double startMs = t.nsecsElapsed() / 1e6;
    // A new baseline, so that the stop's layouts are counted apart from the start's.
    layouts = view.layouts;
    t.restart();
    speech->stop();
    settle(view);
    std::printf("read-aloud: start %d row(s) laid out again in %.2f ms, stop %d in %.2f ms (goal 1 each)\n", started,
        startMs, view.layouts - layouts, t.nsecsElapsed() / 1e6);
    service.release();
    service.clearFaults();
    // The store is shared by the whole process, and other figures run after this one; drop the
    // 5,000 messages.
    Store::get()->messageLists.remove(kChat);
}
