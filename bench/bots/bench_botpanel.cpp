// What the bot panel's reply keyboard costs in a chat with 5,000 loaded
// messages: one BotPanel::refreshKeys when the newest bot message decides
// (the usual case) and when only the oldest one carries keyboard data (the
// whole list is walked); then a burst of 100 incoming messages through the
// store's hub handling that change no keyboard, counting the grid rebuilds
// it causes (the goal is none) and its time.

#include "bots/BotPanel.h"
#include "core/Session.h"
#include "core/Store.h"
#include "support/GuiFixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QGridLayout>
#include <QJsonArray>
#include <QJsonObject>

#include <cstdio>

namespace {

const QString kMe = QStringLiteral("u-me");
const QString kBot = QStringLiteral("u-bot");
const QString kChat = QStringLiteral("g-bench");
const QDateTime kStart(QDate(2026, 12, 1), QTime(9, 0), Qt::UTC);

QJsonObject messageJson(int i, bool withKeys)
{
    const QString sender = i % 2 ? kMe : kBot;
    QJsonObject m{{"id", QStringLiteral("m-%1").arg(i)}, {"chatId", kChat}, {"senderId", sender},
        {"senderUsername", sender.mid(2)}, {"content", QStringLiteral("Сообщение %1").arg(i)},
        {"sentAt", kStart.addSecs(i).toString(Qt::ISODateWithMs)}};
    if (withKeys) {
        m.insert("replyMarkup",
            QJsonObject{{"keyboard", QJsonArray{QJsonArray{"Сегодня", "Завтра"}, QJsonArray{"Неделя", "Месяц", "Год"}}}});
    }
    return m;
}

// Counts the keys made in the keyboard's container.
class KeyCounter : public QObject {
public:
    int made = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::ChildAdded)
            ++made;
        return false;
    }
};

double refreshMicros(BotPanel &panel, int rounds)
{
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < rounds; ++i)
        panel.refreshKeys();
    return double(timer.nsecsElapsed()) / 1000.0 / rounds;
}

} // namespace

int main(int argc, char *argv[])
{
    GuiFixture::prepare();
    QApplication app(argc, argv);
    GuiFixture::setUp();
    Session::get()->save(QStringLiteral("a"), QStringLiteral("r"), kMe);

    Store *store = Store::get();
    const QJsonArray members{QJsonObject{{"id", kMe}, {"displayName", "Я"}},
        QJsonObject{{"id", kBot}, {"displayName", "Бот"}, {"isBot", true}}};
    store->chats.append(Chat::parse(
        {{"id", kChat}, {"type", "Group"}, {"name", "Замеры"}, {"members", members}, {"createdAt", kStart.toString(Qt::ISODate)}},
        kMe));

    QWidget window;
    QWidget host(&window);
    BotPanel panel(&window, &host);
    constexpr int kLoaded = 5000;
    constexpr int kRounds = 2000;

    const auto load = [&](int keysAt) {
        QList<Message> list;
        list.reserve(kLoaded);
        for (int i = 0; i < kLoaded; ++i)
            list.append(Message::parse(messageJson(i, i == keysAt), kMe));
        store->messageLists.insert(kChat, list);
        panel.setChat(kChat);
    };

    load(kLoaded - 2); // the newest bot message
    std::printf("refreshKeys, %d messages, newest bot message decides: %.2f us\n", kLoaded, refreshMicros(panel, kRounds));
    load(0);
    std::printf("refreshKeys, %d messages, only the oldest carries keys: %.2f us\n", kLoaded, refreshMicros(panel, kRounds));

    load(kLoaded - 2);
    KeyCounter counter;
    panel.keysBox->installEventFilter(&counter);
    int rebuilds = 0;
    int seen = 0;
    // Connected after the panel's own handler, so it runs after each refresh.
    QObject::connect(store, &Store::messagesChanged, &panel, [&](const QString &key) {
        if (key != kChat)
            return;
        if (counter.made != seen)
            ++rebuilds;
        seen = counter.made;
    });
    QElapsedTimer timer;
    timer.start();
    constexpr int kBurst = 100;
    for (int i = 0; i < kBurst; ++i)
        store->onEvent(QStringLiteral("ReceiveMessage"), QJsonArray{messageJson(kLoaded + i, false)});
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    std::printf("burst of %d incoming messages without keyboards: %d grid rebuilds (goal 0), %d keys made, "
                "%lld messages held, %.2f ms\n",
        kBurst, rebuilds, counter.made, qint64(store->messages(kChat).size()), ms);
    return 0;
}
