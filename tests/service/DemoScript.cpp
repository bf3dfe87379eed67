// The demo's people and bots answering. See DemoScript.h.

#include "DemoScript.h"

#include "Ledger.h"
#include "RoutesLive.h"
#include "TestHub.h"
#include "TestService.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QSet>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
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

    // What the bot's mini app sent picks the bot's answer in the chat.
    void app(const QString &chatId, const QString &botId, const QString &data)
    {
        TestService *s = service;
        const QJsonObject answers = script(*s)
                                        .value(QStringLiteral("bots"))
                                        .toObject()
                                        .value(botId)
                                        .toObject()
                                        .value(QStringLiteral("appData"))
                                        .toObject();
        const QJsonValue answer = answers.contains(data) ? answers.value(data) : answers.value(QStringLiteral("*"));
        if (!answer.isString())
            return;
        // The data is the user's own: shown, never read as a pattern.
        QString content = answer.toString();
        content.replace(QLatin1String("%1"), data.left(200));
        const QJsonObject msg = message(*s, chatId, botId, content);
        const QPointer<TestService> alive(s);
        QTimer::singleShot(timing(*s, "readMs", 900), s, [alive, msg] {
            if (alive)
                say(*alive, msg);
        });
    }
};

// Applies f to every string of v, however deep.
QJsonValue mapStrings(const QJsonValue &v, const std::function<QString(const QString &)> &f)
{
    if (v.isString())
        return f(v.toString());
    if (v.isArray()) {
        QJsonArray a = v.toArray();
        for (qsizetype i = 0; i < a.size(); ++i)
            a.replace(i, mapStrings(a.at(i), f));
        return a;
    }
    if (v.isObject()) {
        QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it)
            it.value() = mapStrings(it.value(), f);
        return o;
    }
    return v;
}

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
    // The bot's mini app: its page, and what it sends back.
    service.route(
        "GET", QStringLiteral("/demo-app/{file}"),
        [](const TestService::Call &c) {
        if (c.args.value(0) != QLatin1String("weather.html"))
            return TestService::Response::error(404);
        QFile f(QStringLiteral(TARV_WEBAPP_DIR "/weather.html"));
        if (!f.open(QIODevice::ReadOnly))
            return TestService::Response::error(404);
        TestService::Response r;
        r.body = f.readAll();
        r.contentType = "text/html; charset=utf-8";
        return r;
        },
        TestService::Auth::None);
    service.route("POST", QStringLiteral("/api/webapps/data"), [run](const TestService::Call &c) {
        const QJsonObject body = c.request.json();
        const QString botId = body.value(QStringLiteral("botId")).toString();
        const QString chatId = body.value(QStringLiteral("chatId")).toString();
        const QJsonValue data = body.value(QStringLiteral("data"));
        if (botId.isEmpty() || chatId.isEmpty() || !data.isString())
            return TestService::Response::error(400, QStringLiteral("botId, chatId and data needed"));
        if (!ledger::visible(*c.service, chatId, c.userId) || !ledger::memberIds(*c.service, chatId).contains(botId))
            return TestService::Response::error(404, QStringLiteral("chat not found"));
        run->app(chatId, botId, data.toString());
        return TestService::Response::json(QJsonObject{{QStringLiteral("ok"), true}});
    });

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

quint16 listenDemoApp(TestService &service, const QString &certDir, QString *problem)
{
    QFile cert(certDir + QStringLiteral("/server.crt"));
    QFile key(certDir + QStringLiteral("/server.key"));
    if (!cert.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly)) {
        *problem = QStringLiteral("no server.crt and server.key in ") + certDir;
        return 0;
    }
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(QSslCertificate(&cert));
    tls.setPrivateKey(QSslKey(&key, QSsl::Rsa));
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    if (tls.localCertificate().isNull() || tls.privateKey().isNull()) {
        *problem = QStringLiteral("unreadable certificate or key in ") + certDir;
        return 0;
    }
    const quint16 port = service.listenTls(tls);
    if (port == 0) {
        *problem = QStringLiteral("cannot listen with TLS on 127.0.0.1");
        return 0;
    }
    const QString origin = service.tlsOrigin();
    const QString markup = QStringLiteral("replyMarkup");
    const auto point = [&](QJsonObject &m) {
        if (m.contains(markup))
            m.insert(markup, mapStrings(m.value(markup), [&](const QString &t) {
                return t.startsWith(QLatin1String("{tls}")) ? origin + t.mid(5) : t;
            }));
    };
    QJsonArray messages = service.data().value(QStringLiteral("messages")).toArray();
    for (qsizetype i = 0; i < messages.size(); ++i) {
        QJsonObject m = messages.at(i).toObject();
        point(m);
        messages.replace(i, m);
    }
    service.data().insert(QStringLiteral("messages"), messages);
    // The chats' copies of their last messages too.
    QJsonArray chats = service.data().value(QStringLiteral("chats")).toArray();
    for (qsizetype i = 0; i < chats.size(); ++i) {
        QJsonObject c = chats.at(i).toObject();
        QJsonObject last = c.value(QStringLiteral("lastMessage")).toObject();
        if (last.isEmpty())
            continue;
        point(last);
        c.insert(QStringLiteral("lastMessage"), last);
        chats.replace(i, c);
    }
    service.data().insert(QStringLiteral("chats"), chats);
    return port;
}
