// The demo's people and bots answering. See DemoScript.h.

#include "DemoScript.h"

#include "Ledger.h"
#include "RoutesLive.h"
#include "TestHub.h"
#include "TestService.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QSet>
#include <QTime>
#include <QTimer>
#include <QUuid>

namespace {

QJsonObject script(const TestService &s) { return s.data().value(QStringLiteral("demoScript")).toObject(); }

int timing(const TestService &s, const char *key, int fallback)
{
    const QJsonValue v = script(s).value(QLatin1String(key));
    return v.isDouble() && v.toInt() >= 0 ? v.toInt() : fallback;
}

// The other member of a direct chat between two people; empty otherwise.
QString peerOf(const TestService &s, const QString &chatId, const QString &sender)
{
    const ledger::Place p = ledger::place(s, chatId);
    if (!p.groupId.isEmpty() || p.chat.value(QStringLiteral("type")).toString() != QLatin1String("Direct"))
        return {};
    const QStringList ids = ledger::memberIds(s, chatId);
    if (ids.size() != 2 || !ids.contains(sender))
        return {};
    return ids.at(0) == sender ? ids.at(1) : ids.at(0);
}

QJsonObject message(const TestService &s, const QString &chatId, const QString &sender, const QString &content)
{
    return QJsonObject{{QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
        {QStringLiteral("chatId"), chatId}, {QStringLiteral("senderId"), sender},
        {QStringLiteral("senderUsername"), s.user(sender).value(QStringLiteral("username"))},
        {QStringLiteral("content"), content}, {QStringLiteral("sentAt"), ledger::stamp()}};
}

// Posts and announces a message as the service does for one sent.
void say(TestService &s, QJsonObject msg)
{
    msg = ledger::post(s, msg);
    ledger::announce(s, msg.value(QStringLiteral("chatId")).toString(), QStringLiteral("ReceiveMessage"), {msg});
}

struct Script {
    QPointer<TestService> service;
    QHash<QString, int> nextLine; // per person: the line they say next
    QSet<QString> busy;           // chats whose person is answering already

    void person(const QString &chatId, const QString &peer, const QString &readId)
    {
        TestService *s = service;
        const QJsonArray lines = script(*s).value(QStringLiteral("people")).toObject().value(peer).toArray();
        if (lines.isEmpty() || busy.contains(chatId))
            return;
        busy.insert(chatId);
        const QJsonObject typing{{QStringLiteral("chatId"), chatId}, {QStringLiteral("userId"), peer}};
        const QPointer<TestService> alive(s);
        QTimer::singleShot(timing(*s, "readMs", 900), s, [alive, chatId, peer, readId] {
            if (alive)
                ledger::read(*alive, chatId, peer, readId);
        });
        QTimer::singleShot(timing(*s, "typeMs", 1500), s, [alive, chatId, peer, typing] {
            if (alive)
                ledger::announce(*alive, chatId, QStringLiteral("TypingStarted"), {typing}, peer);
        });
        QTimer::singleShot(timing(*s, "answerMs", 4500), s, [this, alive, chatId, peer, lines, typing] {
            if (!alive)
                return;
            busy.remove(chatId);
            const int k = nextLine.value(peer) % int(lines.size());
            nextLine.insert(peer, k + 1);
            ledger::announce(*alive, chatId, QStringLiteral("TypingStopped"), {typing}, peer);
            say(*alive, message(*alive, chatId, peer, lines.at(k).toString()));
        });
    }

    void bot(const QString &chatId, const QString &botId, const QString &text, const QString &readId)
    {
        TestService *s = service;
        const QJsonObject b = script(*s).value(QStringLiteral("bots")).toObject().value(botId).toObject();
        const QJsonObject answers = b.value(QStringLiteral("answers")).toObject();
        QString key = text.trimmed();
        if (key.startsWith(QLatin1Char('/')))
            key = key.section(QLatin1Char(' '), 0, 0).section(QLatin1Char('@'), 0, 0);
        const QJsonValue answer = answers.contains(key) ? answers.value(key) : answers.value(QStringLiteral("*"));
        if (!answer.isString())
            return;
        QJsonObject msg = message(*s, chatId, botId, answer.toString());
        const QJsonArray keyboard = b.value(QStringLiteral("keyboard")).toArray();
        if (!keyboard.isEmpty())
            msg.insert(QStringLiteral("replyMarkup"), QJsonObject{{QStringLiteral("keyboard"), keyboard}});
        const QPointer<TestService> alive(s);
        QTimer::singleShot(timing(*s, "readMs", 900), s, [alive, msg, chatId, botId, readId] {
            if (!alive)
                return;
            ledger::read(*alive, chatId, botId, readId);
            say(*alive, msg);
        });
    }
};

} // namespace

void addDemoScript(TestService &service, TestHub &hub, const std::shared_ptr<LiveControl> &live)
{
    auto run = std::make_shared<Script>();
    run->service = &service;
    TestService *s = &service;
    live->afterSend = [run, s](const QJsonObject &msg) {
        const QString chatId = msg.value(QStringLiteral("chatId")).toString();
        const QString sender = msg.value(QStringLiteral("senderId")).toString();
        const QString peer = peerOf(*s, chatId, sender);
        if (peer.isEmpty())
            return;
        if (s->user(peer).value(QStringLiteral("isBot")).toBool())
            run->bot(chatId, peer, msg.value(QStringLiteral("content")).toString(),
                msg.value(QStringLiteral("id")).toString());
        else if (!s->user(sender).value(QStringLiteral("isBot")).toBool())
            run->person(chatId, peer, msg.value(QStringLiteral("id")).toString());
    };
    // [chatId, messageId, data]: the bot's inline key rewrites its message.
    hub.handle(QStringLiteral("SendCallbackQuery"), [s](TestHub::Call &call) {
        const QJsonArray a = call.invocation.arguments;
        const QString chatId = a.at(0).toString();
        const QString id = a.at(1).toString();
        const QString data = a.at(2).toString();
        QJsonObject edited;
        ledger::withMessage(*s, chatId, id, [&](QJsonObject &m) {
            const QJsonValue text = script(*s)
                                        .value(QStringLiteral("bots"))
                                        .toObject()
                                        .value(m.value(QStringLiteral("senderId")).toString())
                                        .toObject()
                                        .value(QStringLiteral("callbacks"))
                                        .toObject()
                                        .value(data);
            if (!text.isString())
                return;
            // "%1" in the text stands for the time of the press: a refresh shows.
            QString content = text.toString();
            if (content.contains(QLatin1String("%1")))
                content = content.arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")));
            m.insert(QStringLiteral("content"), content);
            m.insert(QStringLiteral("isEdited"), true);
            edited = m;
        });
        if (edited.isEmpty()) {
            call.error = QStringLiteral("no answer for this key");
            return;
        }
        ledger::announce(*s, chatId, QStringLiteral("MessageEdited"), {edited});
    });
}
