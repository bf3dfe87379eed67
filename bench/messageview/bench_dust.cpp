// What deleted rows dissolving costs: sampling the tallest row there is (a
// ten-cell album of loaded photos with text, in a viewport 1400 px wide) into
// its dust, and painting a frame with ten dusts of 6000 particles each, in
// time and in heap allocations per frame (every call of malloc in this
// program is counted). callgrind_dust.sh counts the instructions of both.
//
//   bench_dust                  figures
//   bench_dust --callgrind K    K samplings and K frames, for callgrind

#include "BenchPhoto.h"
#include "chat/MessageView.h"
#include "core/Store.h"
#include "media/Images.h"
#include "service/TestService.h"
#include "support/Encoded.h"
#include "support/GuiFixture.h"
#include "support/ServiceLogin.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QPainter>
#include <QTest>

#include <atomic>
#include <cstdio>
#include <cstdlib>

// Every heap allocation of the program goes through these.
extern "C" void *__libc_malloc(size_t size);
extern "C" void *__libc_calloc(size_t n, size_t size);
extern "C" void *__libc_realloc(void *p, size_t size);
static std::atomic<long> g_allocations{0};
extern "C" void *malloc(size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
extern "C" void *calloc(size_t n, size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(n, size);
}
extern "C" void *realloc(void *p, size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, size);
}

// The measured steps; callgrind collects inside these functions only.
[[gnu::noinline]] void sampleTallest(MessageView &view, const QString &id)
{
    view.dissolve({id});
}
[[gnu::noinline]] void paintDustFrame(QPainter &p, const QList<MessageView::Dust> &dusts, qint64 t)
{
    for (const MessageView::Dust &d : dusts)
        MessageView::drawDust(p, d, t);
}

namespace {

const QString kMe = QStringLiteral("u-me");
const QString kChat = QStringLiteral("dust-chat");
const QString kAlbum = QStringLiteral("dust-album");

bool waitUntil(const std::function<bool()> &done) { return QTest::qWaitFor(done, 60000); }

// A signed-in store with one chat whose only message is a ten-cell album of
// loaded photos with two lines of text, bound in a 1400 px wide view.
bool setUp(TestService &service, MessageView &view)
{
    const QJsonArray users{QJsonObject{{"id", kMe}, {"username", "me"}, {"displayName", "Я"}},
        QJsonObject{{"id", "u-anna"}, {"username", "anna"}, {"displayName", "Анна"}}};
    service.seed({{"users", users},
        {"chats", QJsonArray{QJsonObject{{"id", kChat}, {"type", "Direct"}, {"members", users}}}},
        {"messages", QJsonArray()}});
    if (!ServiceLogin::startSignedIn(service, kMe))
        return false;
    QString content;
    QStringList urls;
    for (int k = 0; k < 10; ++k) {
        const QString path = QStringLiteral("/media/bench/dust-%1.png").arg(k);
        service.putFile(path, encoded(k % 3 == 1 ? photo(1200, 1600, k) : photo(1600, 1200, k)), "image/png");
        urls << path;
        content += QStringLiteral("![image](%1)").arg(path);
    }
    content += QStringLiteral("\nФотографии с поездки: горы, озеро и старый город. Смотрите все десять!");
    const QJsonObject m{{"id", kAlbum}, {"chatId", kChat}, {"senderId", "u-anna"}, {"senderUsername", "anna"},
        {"content", content}, {"sentAt", "2026-12-12T11:00:00.000Z"}};
    Store::get()->messageLists.insert(kChat, {Message::parse(m, kMe)});
    Store::get()->noOlder.insert(kChat);
    for (const QString &url : std::as_const(urls))
        Images::get()->image(url);
    const bool loaded = waitUntil([&] {
        return std::all_of(urls.cbegin(), urls.cend(), [](const QString &u) { return Images::get()->holds(u); });
    });
    view.resize(1400, 2000);
    view.show();
    view.setChat(kChat);
    waitUntil([&] { return !view.buildTimer.isActive(); });
    view.layoutAll();
    view.scrollToBottom();
    return loaded && view.itemFor(kAlbum);
}

// Ten dusts of 6000 particles (a solid 1200 x 125 row samples at step 5 to
// exactly that) over a 1400 x 900 screen.
QList<MessageView::Dust> tenDusts()
{
    QImage solid(1200, 125, QImage::Format_ARGB32_Premultiplied);
    solid.fill(QColor(90, 140, 220));
    QList<MessageView::Dust> out;
    for (int k = 0; k < 10; ++k)
        out.append(MessageView::sample(solid, 80.0 * k, 0));
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    GuiFixture::prepare();
    QApplication::setAttribute(Qt::AA_Use96Dpi, true);
    QApplication app(argc, argv);
    GuiFixture::setUp();

    TestService service;
    MessageView view;
    if (!setUp(service, view)) {
        std::printf("dust: the album did not load\n");
        return 1;
    }
    const MessageView::Item *album = view.itemFor(kAlbum);
    const QList<MessageView::Dust> dusts = tenDusts();
    QImage screen(1400, 900, QImage::Format_ARGB32_Premultiplied);
    screen.fill(Qt::white);
    QPainter p(&screen);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);

    const int rounds = argc >= 3 && qstrcmp(argv[1], "--callgrind") == 0 ? std::max(1, std::atoi(argv[2])) : 20;
    // Warm: glyphs, scaled pictures.
    sampleTallest(view, kAlbum);
    paintDustFrame(p, dusts, 300);
    view.dusts.clear();
    view.ghosts.clear();

    QElapsedTimer t;
    t.start();
    for (int k = 0; k < rounds; ++k) {
        sampleTallest(view, kAlbum);
        view.dusts.clear();
        view.ghosts.clear();
    }
    const double sampleMs = t.nsecsElapsed() / 1e6 / rounds;
    sampleTallest(view, kAlbum);
    const qsizetype sampled = view.dusts.isEmpty() ? 0 : view.dusts.first().positions.size();
    const double step = view.dusts.isEmpty() ? 0 : view.dusts.first().size;

    int particles = 0;
    for (const MessageView::Dust &d : dusts)
        particles += int(d.positions.size());
    t.restart();
    long allocations = 0;
    for (int k = 0; k < rounds; ++k) {
        const long before = g_allocations.load();
        paintDustFrame(p, dusts, 100 + k * 20);
        allocations = std::max(allocations, g_allocations.load() - before);
    }
    const double frameMs = t.nsecsElapsed() / 1e6 / rounds;
    p.end();

    if (argc >= 3 && qstrcmp(argv[1], "--callgrind") == 0) {
        std::printf("%d samplings and %d frames\n", rounds, rounds);
        return 0;
    }
    std::printf("dust: sampling the tallest row (ten-cell album with text, %.0f x %.0f px, 1400 px wide): %.2f ms, "
                "%lld particles at step %.0f (goal <= 6000)\n",
        view.viewport()->width() * 1.0, album->height, sampleMs, qlonglong(sampled), step);
    std::printf("dust: one frame of %d dusts, %d particles: %.2f ms, at most %ld heap allocations per frame "
                "(goal: none per particle; callgrind_dust.sh counts instructions)\n",
        int(dusts.size()), particles, frameMs, allocations);
    return 0;
}
