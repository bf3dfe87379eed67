// Reading a long chat list reply: the JSON and the chats, whole on one
// thread, and cut into parts read on the thread pool, for 5,000 chats of
// the start-up benchmark's kind (two of three direct, the rest groups of
// three, each with a last message).
//
//   bench_chatsparse [chats] [fresh]
//
// "fresh" times one pass per way in this process only, as a program that
// has just started meets it (memory not yet touched); without it every way
// is repeated and the best of five printed.

#include "core/ChatsParse.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <cstdio>
#include <functional>

namespace {

QByteArray listBody(int count)
{
    QJsonArray chats;
    const QJsonObject me{{"id", "u-me"}, {"displayName", "Я Тестов"}, {"username", "me"}};
    for (int i = 0; i < count; ++i) {
        QJsonArray members{me};
        QString type = QStringLiteral("Direct");
        QString name;
        if (i % 3) {
            members.append(QJsonObject{{"id", QStringLiteral("u-%1").arg(i)},
                {"displayName", QStringLiteral("Собеседник %1").arg(i)}, {"username", QStringLiteral("user%1").arg(i)},
                {"isOnline", i % 5 == 0}});
        } else {
            type = QStringLiteral("Group");
            name = QStringLiteral("Группа номер %1").arg(i);
            for (int k = 0; k < 2; ++k) {
                members.append(QJsonObject{{"id", QStringLiteral("u-%1-%2").arg(i).arg(k)},
                    {"displayName", QStringLiteral("Участник %1").arg(k)},
                    {"username", QStringLiteral("m%1%2").arg(i).arg(k)}});
            }
        }
        const QString id = QStringLiteral("c-%1").arg(i);
        chats.append(QJsonObject{{"id", id}, {"type", type}, {"name", name}, {"members", members},
            {"createdAt", "2026-11-01T12:00:00.000Z"}, {"unreadCount", i % 4},
            {"lastMessage",
                QJsonObject{{"id", id + "-m"}, {"chatId", id}, {"senderId", "u-me"}, {"senderUsername", "me"},
                    {"content", QStringLiteral("сообщение номер %1").arg(i)}, {"sentAt", "2026-12-01T12:00:00.000Z"}}}});
    }
    return QJsonDocument(chats).toJson(QJsonDocument::Compact);
}

double timeOnce(const std::function<void()> &f)
{
    QElapsedTimer t;
    t.start();
    f();
    return t.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 5000;
    const bool fresh = argc > 2 && QByteArray(argv[2]) == "fresh";
    const QByteArray body = listBody(count);
    const QString me = QStringLiteral("u-me");
    std::printf("bench_chatsparse: %d chats, %.2f MB, %d cores\n", count, body.size() / 1e6, QThread::idealThreadCount());
    const int repeats = fresh ? 1 : 5;
    const auto best = [repeats](const std::function<void()> &f) {
        double b = 1e9;
        for (int i = 0; i < repeats; ++i)
            b = std::min(b, timeOnce(f));
        return b;
    };
    qsizetype n = 0;
    const double json = best([&] { n = QJsonDocument::fromJson(body).array().size(); });
    const double whole = best([&] { n = chatsparse::chats(QJsonDocument::fromJson(body).array(), me).size(); });
    std::printf("whole, one thread: JSON %.1f ms, JSON and chats %.1f ms (%lld chats)\n", json, whole, qlonglong(n));
    for (int parts : {1, 2, 4, 8}) {
        const double ms = best([&] { n = chatsparse::parse(body, me, parts).chats.size(); });
        std::printf("in %d parts on the pool: %.1f ms (%lld chats)\n", parts, ms, qlonglong(n));
    }
    return 0;
}
