// What the stories bar and the frame painting cost on the GUI thread: one
// paint of the bar at the same width with 10 and with 200 feed users (only
// the visible bubbles are painted, so the two should cost about the same),
// a rebuild of the bubbles over 250 and 500 chats of 200 members each (it
// walks every member, so it should double), one incoming message over the
// same chats (one chat changes, its people do not: it should cost the same
// at either size), and the overlay of a frame with ten strokes of 2,000
// points.
//
//   bench_storiesbar                 the figures
//   bench_storiesbar --callgrind N   N feed users, a few bar paints only, for
//                                    callgrind (see callgrind_paint.sh beside this file)

#include "core/Session.h"
#include "core/Store.h"
#include "stories/Stories.h"
#include "stories/StoriesBar.h"
#include "stories/StoryFrame.h"
#include "support/GuiFixture.h"

#include "best.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

const QString kMe = QStringLiteral("u-me");
constexpr int kPaints = 5; // bar paints counted under callgrind

// `count` feed users; user i is the same whatever the count, with i % 4 + 1
// publications of which the first is viewed, every fifth a VIP.
void fillFeed(int count)
{
    QList<story::StoryUser> users;
    for (int i = 0; i < count; ++i) {
        story::StoryUser u;
        u.userId = QStringLiteral("u-%1").arg(i);
        u.name = QStringLiteral("Пользователь номер %1").arg(i);
        u.isVip = i % 5 == 0;
        for (int j = 0; j <= i % 4; ++j) {
            story::Story s;
            s.id = QStringLiteral("s-%1-%2").arg(i).arg(j);
            s.batchId = QStringLiteral("b-%1-%2").arg(i).arg(j);
            s.isViewed = j == 0;
            u.stories.append(s);
        }
        users.append(u);
    }
    story::Feed::get()->users = users;
}

void fillChats(int chats, int members)
{
    QList<Chat> list;
    for (int c = 0; c < chats; ++c) {
        Chat chat;
        chat.id = QStringLiteral("c-%1").arg(c);
        for (int m = 0; m < members; ++m) {
            Person p;
            // The same 5,000 people in either size, as in an account whose
            // groups share members: only the number of members walked grows.
            const int person = (c * 37 + m) % 5000;
            p.id = QStringLiteral("u-%1").arg(person);
            // A ring belongs to the person: the same in every chat.
            if (person % 10 == 0)
                p.vipRingColors = QStringLiteral("FF0000,00FF00");
            chat.members.insert(p.id, p);
        }
        list.append(chat);
    }
    Store::get()->chats = list;
}

// The measured bar paints; kept out of line so callgrind can count them alone.
__attribute__((noinline)) void paintBar(StoriesBar &bar, QImage &into, int times)
{
    for (int i = 0; i < times; ++i)
        bar.render(&into);
}

QList<story::Item> strokes()
{
    QList<story::Item> items;
    for (int k = 0; k < 10; ++k) {
        story::Item it;
        it.kind = story::Item::Draw;
        it.color = QColor::fromHsv(k * 36, 200, 255);
        for (int i = 0; i < 2000; ++i)
            it.pts.append(QPointF(0.05 + i * 0.00045, 0.1 + k * 0.08 + 0.03 * std::sin(i * 0.05)));
        items.append(it);
    }
    return items;
}

} // namespace

int main(int argc, char **argv)
{
    GuiFixture::prepare();
    QApplication::setAttribute(Qt::AA_Use96Dpi, true);
    QApplication app(argc, argv);
    GuiFixture::setUp();
    Session::get()->userId = kMe;

    if (argc >= 3 && qstrcmp(argv[1], "--callgrind") == 0) {
        fillFeed(std::atoi(argv[2]));
        StoriesBar bar(nullptr);
        bar.resize(380, StoriesBar::kHeight);
        QImage image(bar.size(), QImage::Format_ARGB32_Premultiplied);
        // Warm the font, icon and gradient caches first, outside the count.
        bar.render(&image);
        bar.render(&image);
        paintBar(bar, image, kPaints);
        std::printf("%d feed users, %d bubbles, %d paints\n", int(story::Feed::get()->users.size()),
            int(bar.bubbles.size()), kPaints);
        return 0;
    }

    double paints[2] = {0, 0};
    int k = 0;
    for (const int users : {10, 200}) {
        fillFeed(users);
        StoriesBar bar(nullptr);
        bar.resize(380, StoriesBar::kHeight);
        QImage image(bar.size(), QImage::Format_ARGB32_Premultiplied);
        paints[k] = best(20, [&] { paintBar(bar, image, 1); });
        std::printf("bar paint, 380 px, %3d feed users: %.0f us\n", users, paints[k]);
        ++k;
    }
    std::printf("bar paint 200 / 10 users: %.2f (goal: near 1)\n", paints[1] / paints[0]);

    fillFeed(200);
    StoriesBar bar(nullptr);
    double rebuilds[2] = {0, 0};
    k = 0;
    for (const int chats : {250, 500}) {
        fillChats(chats, 200);
        rebuilds[k] = best(5, [&] { bar.rebuild(); });
        std::printf("rebuild, %d chats x 200 members, 200 feed users: %.0f us\n", chats, rebuilds[k]);
        ++k;
    }
    std::printf("rebuild 500 / 250 chats: %.2f (goal: about 2, linear in the members)\n", rebuilds[1] / rebuilds[0]);

    // As the store reports a message: the chat's last message changes, it
    // names the chat, then the list.
    Store *store = Store::get();
    double messages[2] = {0, 0};
    k = 0;
    for (const int chats : {250, 500}) {
        fillChats(chats, 200);
        bar.rebuild();
        int n = 0;
        messages[k] = best(20, [&] {
            Chat &c = store->chats[n++ % chats];
            c.lastMessage.text = QStringLiteral("сообщение %1").arg(n);
            emit store->chatChanged(c.id);
            emit store->chatsChanged();
        });
        std::printf("one incoming message, %d chats x 200 members: %.0f us\n", chats, messages[k]);
        ++k;
    }
    std::printf("message 500 / 250 chats: %.2f (goal: near 1)\n", messages[1] / messages[0]);

    const QList<story::Item> items = strokes();
    QImage frame(720, 1280, QImage::Format_ARGB32_Premultiplied);
    const double strokeUs = best(3, [&] {
        frame.fill(Qt::black);
        QPainter p(&frame);
        story::drawItems(p, QRectF(0, 0, 720, 1280), items, nullptr);
    });
    std::printf("drawItems, 10 strokes of 2,000 points into 720 x 1280: %.0f us\n", strokeUs);
    return 0;
}
