// Pictures in the message view: what 50 pictures arriving within a second
// cost in a 5,000-message chat that holds 500 of them (row builds, and
// layouts only for the rows that show them), and one paint of a screen of
// pictures (a ten-cell album and two single photos of 1600 x 1200).
//
// bench/messageview/callgrind_pictures.sh counts the instructions of that
// paint with callgrind (the bench run with --callgrind-paint N).

#include "bench_pictures.h"
#include "BenchPhoto.h"

#include "chat/MessageView.h"
#include "core/Store.h"
#include "media/Images.h"
#include "service/TestService.h"
#include "support/Encoded.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonObject>
#include <QPainter>
#include <QTest>
#include <QTimer>

#include <cstdio>

namespace {

const QString kMe = QStringLiteral("u-me");
const QDateTime kNewest(QDate(2026, 12, 12), QTime(11, 0), Qt::UTC);

Message pictureMessage(const QString &chat, int i, const QString &content)
{
    QJsonObject m;
    m.insert("id", QStringLiteral("%1-%2").arg(chat).arg(i, 5, 10, QLatin1Char('0')));
    m.insert("chatId", chat);
    m.insert("senderId", i % 3 == 0 ? kMe : QStringLiteral("u-anna"));
    m.insert("senderUsername", i % 3 == 0 ? QStringLiteral("me") : QStringLiteral("anna"));
    m.insert("content", content);
    m.insert("sentAt", kNewest.addSecs(-300LL * i).toString(Qt::ISODateWithMs));
    return Message::parse(m, kMe);
}

void settle(MessageView &view)
{
    QCoreApplication::processEvents();
    if (!QTest::qWaitFor([&] { return !view.buildTimer.isActive(); }, 60000))
        std::printf("  (the view kept building for a minute)\n");
}


// The view on a chat of a ten-cell album and two single photos, every
// picture loaded; false when they did not load.
bool screenOfPictures(TestService &service, MessageView &view)
{
    const QString chat = QStringLiteral("q-chat");
    QStringList urls;
    for (int k = 0; k < 12; ++k) {
        const QString path = QStringLiteral("/media/bench/big-%1.png").arg(k);
        service.putFile(path, encoded(k % 3 == 1 ? photo(1200, 1600, k) : photo(1600, 1200, k)), "image/png");
        urls << path;
    }
    QString album;
    for (int k = 0; k < 10; ++k)
        album += QStringLiteral("![image](%1)").arg(urls.at(k));
    QList<Message> list{pictureMessage(chat, 2, album), pictureMessage(chat, 1, "![image](" + urls.at(10) + ")"),
        pictureMessage(chat, 0, "![image](" + urls.at(11) + ")")};
    Store::get()->messageLists.insert(chat, list);
    Store::get()->noOlder.insert(chat);
    view.resize(800, 1300);
    view.show();
    view.setChat(chat);
    for (const QString &url : std::as_const(urls))
        Images::get()->image(url);
    const bool loaded = QTest::qWaitFor(
        [&] {
            for (const QString &url : std::as_const(urls)) {
                if (!Images::get()->holds(url))
                    return false;
            }
            return true;
        },
        60000);
    settle(view);
    view.scrollToBottom();
    return loaded;
}

} // namespace

// The measured paints; callgrind collects inside this function only.
void paintScreenOfPictures(MessageView &view, int rounds)
{
    for (int k = 0; k < rounds; ++k)
        view.viewport()->repaint();
}

int pictureCallgrind(TestService &service, int rounds)
{
    MessageView view;
    if (!screenOfPictures(service, view))
        return 1;
    QElapsedTimer t;
    t.start();
    paintScreenOfPictures(view, rounds);
    std::printf("%d paints, %.2f ms each\n", rounds, t.nsecsElapsed() / 1e6 / rounds);
    return 0;
}

void pictureFigures(TestService &service)
{
    // 50 pictures arriving within a second in 5,000 messages holding 500.
    {
        const QString chat = QStringLiteral("p-chat");
        QList<Message> list;
        list.reserve(5000);
        for (int i = 4999; i >= 0; --i) {
            const QString content = i % 10 == 0 ? QStringLiteral("![image](/media/bench/p%1.png)\nснимок %1").arg(i)
                                                : QStringLiteral("сообщение %1").arg(i);
            list.append(pictureMessage(chat, i, content));
        }
        Store::get()->messageLists.insert(chat, list);
        Store::get()->noOlder.insert(chat);
        MessageView view;
        view.resize(800, 900);
        view.show();
        view.setChat(chat);
        settle(view);
        const int builds = view.builds;
        const int layouts = view.layouts;
        int arrived = 0;
        QTimer spread;
        spread.setInterval(20);
        QObject::connect(&spread, &QTimer::timeout, [&] {
            emit Images::get()->ready(QStringLiteral("/media/bench/p%1.png").arg(arrived * 70 % 5000));
            if (++arrived == 50)
                spread.stop();
        });
        QElapsedTimer t;
        t.start();
        spread.start();
        if (!QTest::qWaitFor([&] { return arrived == 50; }, 60000))
            std::printf("  (the pictures did not all arrive within a minute)\n");
        settle(view);
        std::printf("pictures: 50 arriving over %lld ms in 5000 messages holding 500: %d builds, %d layouts "
                    "(rows showing them: 50)\n",
            t.elapsed(), view.builds - builds, view.layouts - layouts);
        Store::get()->messageLists.remove(chat);
    }

    // One paint of a screen of pictures.
    {
        MessageView view;
        if (!screenOfPictures(service, view)) {
            std::printf("pictures: the big pictures did not load\n");
            return;
        }
        paintScreenOfPictures(view, 3); // warm: glyphs, caches
        const int rounds = 50;
        QElapsedTimer t;
        t.start();
        paintScreenOfPictures(view, rounds);
        std::printf("pictures: one paint of a ten-cell album and two photos (1600x1200 sources): %.2f ms\n",
            t.nsecsElapsed() / 1e6 / rounds);
    }
}
