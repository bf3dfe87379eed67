// Cost per call of the paint-path image lookup and of drawing one avatar.
// Pictures come from the local test service so the numbers include the real
// loader and decoder, not a stand-in.

#include "TestService.h"
#include "core/Api.h"
#include "look/Paint.h"
#include "look/Prefs.h"
#include "look/Theme.h"
#include "media/Images.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QSettings>
#include <QStandardPaths>

#include <chrono>
#include <cstdio>

namespace {

// Results are written here because a volatile store can't be optimised away, which keeps the
// compiler from dropping a measured lookup whose value nobody reads.
volatile qint64 sink;

// Gives the mean cost of one call: f runs untimed for a tenth of the count, then the timed total
// is divided by calls. With 200000 calls, 20000 warm-up runs come first. The loop itself is inside
// the timing, so it is part of very small results.
template <typename F>
void measure(const char *what, int calls, F &&f)
{
    // Integer division, so fewer than 10 calls get no warm-up.
    for (int i = 0; i < calls / 10; ++i)
        f();
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i)
        f();
    const auto t1 = std::chrono::steady_clock::now();
    const double ns = std::chrono::duration<double, std::nano>(t1 - t0).count() / calls;
    std::printf("%-52s %10.0f ns/call  (%d calls)\n", what, ns, calls);
}

// Asks for the picture once, then runs the event loop until it is held or 10 seconds pass. The
// return value is a last check of holds(), so a picture that arrives on the final pass still
// counts.
bool waitFor(Images *images, const QString &key)
{
    QElapsedTimer t;
    t.start();
    images->image(key);
    // The 20 ms is an upper bound, not a wait: with nothing pending, processEvents returns at once
    // and the loop polls again.
    while (!images->holds(key) && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return images->holds(key);
}

} // namespace

int main(int argc, char **argv)
{
    // Qt picks its platform plugin in the QApplication constructor, so this has to be set before
    // it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    // A default-constructed QSettings finds its storage by these two names, and the settings rows
    // below rely on that.
    QCoreApplication::setOrganizationName(QStringLiteral("Tarvelo"));
    QCoreApplication::setApplicationName(QStringLiteral("tarvelo-bench-images"));
    prefs::setFlag("animations", true);

    TestService service;
    if (!service.start())
        return 1;
    // The origin is taken only after start() has succeeded, and exported before the first picture
    // is requested.
    qputenv("TARV_API_BASE", service.origin().toUtf8());

    QImage photo(640, 480, QImage::Format_RGB32);
    photo.fill(QColor(90, 140, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    photo.save(&buffer, "JPEG", 85);
    const QString rel = QStringLiteral("/media/avatar.jpg");
    service.putFile(rel, bytes, "image/jpeg");

    Images *images = Images::get();
    Theme::get();
    if (!waitFor(images, rel)) {
        std::fprintf(stderr, "picture did not load\n");
        return 1;
    }
    // A few hundred other pictures held, as after scrolling a long chat list.
    for (int i = 0; i < 300; ++i) {
        // The fillers share one JPEG but have separate paths, so each is a separate key.
        const QString path = QStringLiteral("/media/filler%1.jpg").arg(i);
        service.putFile(path, bytes, "image/jpeg");
        images->image(path);
    }
    // All 300 were requested before this first wait, so their loads can progress together while
    // the event loop runs for any one of them.
    for (int i = 0; i < 300; ++i)
        waitFor(images, QStringLiteral("/media/filler%1.jpg").arg(i));
    const QString fullUrl = Images::full(rel);

    std::printf("stills held: %lld bytes; avatar picture %dx%d format %d\n",
        static_cast<long long>(images->stillBytes()), images->image(rel).width(), images->image(rel).height(),
        int(images->image(rel).format()));
    measure("Images::image hit, relative key", 200000, [&] { sink = images->image(rel).width(); });
    measure("Images::image hit, full URL", 200000, [&] { sink = images->image(fullUrl).width(); });
    measure("Images::image of a refused URL", 200000,
        [&] { sink = images->image(QStringLiteral("http://example.com/refused.png")).width(); });

    QImage target(200, 200, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::transparent);
    QPainter p(&target);
    const QRectF rect(50, 50, 52, 52);
    const QString name = QStringLiteral("Иван Петров");
    const QString key = QStringLiteral("6650a3f1c2b9e4d7a8f01234");
    // Passed as the picture it selects the initials row, and passed as the last argument it means
    // no ring.
    const QString none;
    const QString ring = QStringLiteral("default");
    const QString missing = QStringLiteral("/media/none-%1.jpg");

    measure("paint::avatar 52 px picture, no ring", 20000, [&] { paint::avatar(p, rect, rel, name, key, none); });
    measure("paint::avatar 52 px initials, no ring", 20000, [&] { paint::avatar(p, rect, none, name, key, none); });
    measure(
        "paint::avatar 52 px picture, ring + sparkles", 20000, [&] { paint::avatar(p, rect, rel, name, key, ring); });
    // What every ringed avatar paid before the preference was kept in memory.
    measure("  the same plus one settings read per avatar", 20000, [&] {
        // QSettings is constructed on every call, so its set-up is part of the cost.
        sink = QSettings().value(QStringLiteral("animations"), true).toBool();
        paint::avatar(p, rect, rel, name, key, ring);
    });
    measure("  the settings read alone", 20000,
        [&] { sink = QSettings().value(QStringLiteral("animations"), true).toBool(); });
    measure("  the cached preference alone", 200000, [&] { sink = prefs::cachedFlag("animations", true); });
    // Off for the two still-ring rows only; it is turned on again before the 100 px row, which
    // measures sparkles.
    prefs::setFlag("animations", false);
    measure("paint::avatar 52 px picture, still ring", 20000, [&] { paint::avatar(p, rect, rel, name, key, ring); });
    measure("  the same plus one settings read per avatar", 20000, [&] {
        sink = QSettings().value(QStringLiteral("animations"), true).toBool();
        paint::avatar(p, rect, rel, name, key, ring);
    });
    prefs::setFlag("animations", true);
    const QRectF big(10, 10, 100, 100);
    measure(
        "paint::avatar 100 px picture, ring + sparkles", 10000, [&] { paint::avatar(p, big, rel, name, key, ring); });
    p.end();
    paint::takeRingDrawn(&target);
    return 0;
}
