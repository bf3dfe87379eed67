// What the message view costs with many loaded messages: binding, one
// incoming message, bursts of picture/poster/lookup/speech signals, 1,000
// "ReceiveMessage" events pushed by the test hub, the lookups per call, the
// view's heap per loaded message beside the messages' own text, and whether
// binding chats over and over retains memory.
//
//   bench_messageview          figures for 50, 500 and 5,000 messages
//   bench_messageview N        figures for N messages
//
// Message i (counted back from the newest) is the same whatever the total,
// so the rows at the bottom of two runs with different totals are the same.

#include "bench_pictures.h"
#include "chat/MessageView.h"
#include "core/Hub.h"
#include "core/Store.h"
#include "media/Images.h"
#include "media/Posters.h"
#include "media/Resolver.h"
#include "media/Speech.h"
#include "service/TestHub.h"
#include "service/TestService.h"
#include "support/GuiFixture.h"
#include "support/ServiceLogin.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTest>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>

namespace {

const QString kMe = QStringLiteral("u-me");
const QString kChat = QStringLiteral("b-chat");
const QStringList kSenders{QStringLiteral("u-anna"), QStringLiteral("u-boris"), kMe};
const QDateTime kNewest(QDate(2026, 12, 12), QTime(11, 0), Qt::UTC);

QJsonObject person(const QString &id, const QString &name)
{
    return {{"id", id}, {"displayName", name}, {"username", id.mid(2)}};
}

QJsonArray members() { return {person(kMe, "Я"), person("u-anna", "Анна Петрова"), person("u-boris", "Борис")}; }

// Message i counted back from the newest: a mix of short and long texts,
// links, emoji, quotes, forwards and custom emoji.
QJsonObject messageJson(const QString &chat, int i)
{
    const QString sender = kSenders.at((i / 3) % 3);
    QString content;
    QJsonObject m;
    switch (i % 10) {
    case 0:
        content = QStringLiteral("Короткое %1").arg(i);
        break;
    case 1:
        content = QStringLiteral("Длинное сообщение номер %1, в котором достаточно слов, чтобы оно переносилось на "
                                 "несколько строк в пузыре, как это обычно бывает в живой переписке.")
                      .arg(i);
        break;
    case 2:
        content = QStringLiteral("Смотри https://example.org/page/%1 и скажи, что думаешь").arg(i);
        break;
    case 3:
        content = QStringLiteral("😀👍");
        break;
    case 4:
        content = QStringLiteral("> @anna[id=m-%1]: что было раньше\nответ на %1").arg(i + 1);
        break;
    case 5:
        content = QStringLiteral("Переслано %1").arg(i);
        m.insert("forwardedName", "Борис");
        break;
    case 6:
        content = QStringLiteral("Стикер ![e](sticker-%1) в тексте").arg(i % 7);
        break;
    case 7:
        content = QStringLiteral("Строка один\nстрока два\nстрока три %1").arg(i);
        break;
    case 8:
        content = QStringLiteral("ок");
        break;
    default:
        content = QStringLiteral("Сообщение %1 🙂").arg(i);
        break;
    }
    m.insert("id", QStringLiteral("%1-%2").arg(chat).arg(i, 5, 10, QLatin1Char('0')));
    m.insert("chatId", chat);
    m.insert("senderId", sender);
    m.insert("senderUsername", sender.mid(2));
    m.insert("content", content);
    m.insert("sentAt", kNewest.addSecs(-420LL * i).toString(Qt::ISODateWithMs));
    return m;
}

// The store's list of a chat with count messages, oldest first.
void fill(const QString &chat, int count)
{
    Store *store = Store::get();
    QList<Message> list;
    list.reserve(count);
    for (int i = count - 1; i >= 0; --i)
        list.append(Message::parse(messageJson(chat, i), kMe));
    store->messageLists.insert(chat, list);
    store->noOlder.insert(chat);
}

size_t heap()
{
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd; // small blocks and mmapped big ones
}

// UTF-16 bytes of what the messages carry: text, names, URLs.
double payload(const QList<Message> &list)
{
    qint64 units = 0;
    for (const Message &m : list) {
        units += m.text.size() + m.senderUsername.size() + m.forwardedName.size() + m.quoteText.size();
        for (const Attachment &a : m.attachments)
            units += a.url.size();
    }
    return double(units * 2);
}

void waitUntil(const std::function<bool()> &fact, int ms = 60000)
{
    if (!QTest::qWaitFor(fact, ms))
        std::printf("  (gave up waiting after %d ms)\n", ms);
}

struct Bench {
    TestService service;
    TestHub *hub = nullptr;

    bool start(int chats)
    {
        QJsonArray list{QJsonObject{{"id", kChat}, {"type", "Group"}, {"name", "Бенч"}, {"members", members()}}};
        for (int k = 0; k < chats; ++k)
            list.append(QJsonObject{{"id", QStringLiteral("b-%1").arg(k)}, {"type", k % 2 ? "Group" : "Direct"},
                {"name", QStringLiteral("Чат %1").arg(k)}, {"members", members()}});
        service.seed({{"users", members()}, {"chats", list}, {"messages", QJsonArray()}});
        if (!ServiceLogin::startSignedIn(service, kMe))
            return false;
        hub = new TestHub(&service);
        bool loaded = false;
        QObject::connect(Store::get(), &Store::chatsChanged, [&loaded] { loaded = true; });
        Store::get()->loadChats();
        waitUntil([&] { return loaded; });
        Hub::get()->start();
        waitUntil([] { return Hub::get()->live; });
        return loaded && Hub::get()->live;
    }
};

void settle(MessageView &view)
{
    QCoreApplication::processEvents();
    waitUntil([&] { return !view.buildTimer.isActive(); });
}

// The view's heap after binding a chat of count messages (the list already in
// the store), in bytes.
double bindingHeap(int count)
{
    const QString chat = QStringLiteral("h-%1").arg(count);
    fill(chat, count);
    MessageView view;
    view.resize(800, 900);
    view.show();
    settle(view);
    const size_t before = heap();
    view.setChat(chat);
    settle(view);
    const size_t after = heap();
    Store::get()->messageLists.remove(chat);
    return double(after) - double(before);
}

void run(Bench &bench, int count)
{
    Store *store = Store::get();
    fill(kChat, count);
    MessageView view;
    view.resize(800, 900);
    view.show();
    settle(view);

    QElapsedTimer t;
    t.start();
    view.setChat(kChat);
    const double bindMs = t.nsecsElapsed() / 1e6;
    std::printf("%5d messages  binding %8.2f ms (%d layouts)\n", count, bindMs, view.layouts);

    // One row build with nothing changed (every row kept).
    t.restart();
    view.rebuild(true);
    std::printf("      one build, all rows kept: %6.2f ms\n", t.nsecsElapsed() / 1e6);

    // One incoming message.
    int layouts = view.layouts;
    int builds = view.builds;
    QJsonObject incoming = messageJson(kChat, 1);
    incoming.insert("id", "b-new");
    incoming.insert("sentAt", kNewest.addSecs(60).toString(Qt::ISODateWithMs));
    t.restart();
    bench.hub->push(QStringLiteral("ReceiveMessage"), {incoming});
    waitUntil([&] { return view.itemFor(QStringLiteral("b-new")) != nullptr; });
    std::printf("      one incoming message: %6.2f ms to its row, %d build(s), %d layout(s)\n", t.nsecsElapsed() / 1e6,
        view.builds - builds, view.layouts - layouts);

    // 50 each of the lookup signals within a second, spread and in one turn.
    layouts = view.layouts;
    builds = view.builds;
    int emitted = 0;
    QTimer spread;
    spread.setInterval(5);
    QObject::connect(&spread, &QTimer::timeout, [&] {
        switch (emitted % 4) {
        case 0:
            emit Images::get()->ready(QStringLiteral("https://example.org/p%1.png").arg(emitted));
            break;
        case 1:
            emit Posters::get()->ready();
            break;
        case 2:
            emit Resolver::get()->resolved();
            break;
        default:
            emit Speech::get()->changed();
            break;
        }
        if (++emitted == 200)
            spread.stop();
    });
    t.restart();
    spread.start();
    waitUntil([&] { return emitted == 200; });
    settle(view);
    std::printf("      200 lookup signals over %4lld ms: %d builds, %d layouts\n", t.elapsed(), view.builds - builds,
        view.layouts - layouts);
    builds = view.builds;
    for (int k = 0; k < 50; ++k) {
        emit Images::get()->ready(QStringLiteral("https://example.org/q%1.png").arg(k));
        emit Posters::get()->ready();
        emit Resolver::get()->resolved();
        emit Speech::get()->changed();
    }
    settle(view);
    std::printf("      200 lookup signals in one turn: %d build(s)\n", view.builds - builds);

    // 1,000 messages pushed by the hub in a burst.
    const qsizetype had = store->messages(kChat).size();
    layouts = view.layouts;
    builds = view.builds;
    t.restart();
    for (int k = 0; k < 1000; ++k) {
        QJsonObject m = messageJson(kChat, k);
        m.insert("id", QStringLiteral("burst-%1").arg(k));
        m.insert("sentAt", kNewest.addSecs(120 + k).toString(Qt::ISODateWithMs));
        bench.hub->push(QStringLiteral("ReceiveMessage"), {m});
    }
    waitUntil([&] { return store->messages(kChat).size() >= had + 1000; });
    settle(view);
    std::printf("      1000 ReceiveMessage burst: %6.1f ms, %d builds, %d layouts\n", t.nsecsElapsed() / 1e6,
        view.builds - builds, view.layouts - layouts);

    // Lookups per call.
    QRandomGenerator rng(7);
    const int h = view.viewport()->height();
    const int calls = 200000;
    QList<QPointF> points;
    QStringList ids;
    for (int k = 0; k < 1000; ++k) {
        points.append(QPointF(rng.bounded(800), rng.bounded(h)));
        ids.append(view.shown.at(rng.bounded(int(view.shown.size()))).id);
    }
    quintptr sink = 0;
    t.restart();
    for (int k = 0; k < calls; ++k)
        sink += quintptr(view.itemAt(points.at(k % 1000)));
    const double atNs = t.nsecsElapsed() / double(calls);
    t.restart();
    for (int k = 0; k < calls; ++k)
        sink += quintptr(view.itemFor(ids.at(k % 1000)));
    const double forNs = t.nsecsElapsed() / double(calls);
    t.restart();
    for (int k = 0; k < calls; ++k)
        sink += quintptr(view.messageAt(points.at(k % 1000)));
    const double msgNs = t.nsecsElapsed() / double(calls);
    std::printf("      per call: itemAt %6.1f ns, itemFor %6.1f ns, messageAt %6.1f ns%s\n", atNs, forNs, msgNs,
        sink == 1 ? " " : "");
    store->messageLists.remove(kChat);
}

} // namespace

int main(int argc, char **argv)
{
    GuiFixture::prepare();
    QApplication::setAttribute(Qt::AA_Use96Dpi, true);
    QApplication app(argc, argv);
    GuiFixture::setUp();

    QList<int> counts{50, 500, 5000};
    if (argc >= 2 && std::atoi(argv[1]) > 0)
        counts = {std::atoi(argv[1])};

    Bench bench;
    if (!bench.start(20)) {
        std::printf("the test service or its hub did not start\n");
        return 1;
    }
    if (argc >= 3 && QByteArrayView(argv[1]) == "--callgrind-paint")
        return pictureCallgrind(bench.service, std::atoi(argv[2]));
    for (int count : counts)
        run(bench, count);

    // Heap per loaded message beside the messages' own text.
    const int most = std::max(counts.last(), 5000);
    const double small = bindingHeap(50);
    const double large = bindingHeap(most);
    fill(kChat, most);
    const double perMessage = (large - small) / (most - 50);
    const double text = payload(Store::get()->messages(kChat)) / most;
    std::printf("row record %zu bytes\n", sizeof(MessageView::Item));
    std::printf("heap: %.0f bytes per loaded message (%d minus 50), payload %.0f bytes: %.2fx (goal <= 2x)\n",
        perMessage, most, text, perMessage / text);
    Store::get()->messageLists.remove(kChat);

    // Binding 20 chats ten times over.
    for (int k = 0; k < 20; ++k)
        fill(QStringLiteral("b-%1").arg(k), 100);
    MessageView view;
    view.resize(800, 900);
    view.show();
    settle(view);
    size_t afterFirst = 0;
    QList<long long> rounds;
    const int rounds_ = qEnvironmentVariableIntValue("ROUNDS") > 0 ? qEnvironmentVariableIntValue("ROUNDS") : 10;
    for (int round = 0; round < rounds_; ++round) {
        for (int k = 0; k < 20; ++k) {
            view.setChat(QStringLiteral("b-%1").arg(k));
            settle(view);
        }
        view.setChat(QString());
        settle(view);
        if (round == 0)
            afterFirst = heap();
        rounds.append(static_cast<long long>(heap()) - static_cast<long long>(afterFirst));
    }
    std::printf("binding 20 chats ten times: heap after each round minus after the first:");
    for (long long r : rounds)
        std::printf(" %+lld", r);
    std::printf(" bytes\n");
    pictureFigures(bench.service);
    Hub::get()->stop();
    return 0;
}
