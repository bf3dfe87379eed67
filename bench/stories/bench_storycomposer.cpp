// What the story composer costs on the GUI thread with 20 frames of
// 12-megapixel photos: adding them (each then decoded once on the thread
// pool, shrunk on decode, waited for) and one whole paint of the composer
// with the pictures in, with and without a live effect.
//
//   bench_storycomposer              the figures

#include "stories/StoryComposer.h"
#include "support/GuiFixture.h"

#include "best.h"

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>

int main(int argc, char *argv[])
{
    // The limits request goes to a closed loopback port, never to the service.
    qputenv("TARV_API_BASE", "http://127.0.0.1:9");
    GuiFixture::prepare();
    QApplication app(argc, argv);
    GuiFixture::setUp();

    QTemporaryDir dir;
    QImage photo(4000, 3000, QImage::Format_RGB32);
    {
        QPainter p(&photo);
        QLinearGradient g(0, 0, 4000, 3000);
        g.setColorAt(0, QColor(30, 90, 160));
        g.setColorAt(1, QColor(220, 140, 40));
        p.fillRect(photo.rect(), g);
    }
    QStringList paths;
    for (int i = 0; i < 20; ++i) {
        const QString path = dir.filePath(QStringLiteral("p%1.jpg").arg(i));
        if (!photo.save(path, "JPEG", 85))
            return 1;
        paths << path;
    }

    QWidget window;
    window.resize(1600, 1000);
    window.show();
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    StoryComposer *c = StoryComposer::openWith(&window, paths);
    const double addMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    // The photos decode on the thread pool: the paint is timed on what the
    // user then sees, every frame with its picture.
    while (c->decoding > 0 && Clock::now() - start < std::chrono::seconds(120))
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    const double decodedMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (c->decoding > 0) {
        std::printf("composer: %d photos still decoding after 120 s\n", c->decoding);
        return 1;
    }

    QImage canvas(window.size(), QImage::Format_ARGB32_Premultiplied);
    const auto paintOnce = [&] {
        QPainter p(&canvas);
        c->render(&p);
    };
    const double still = best(10, paintOnce);
    c->effectBox->setCurrentIndex(1);
    const double moving = best(10, paintOnce);
    std::printf("composer, 20 frames of 12 MP photos: adding %.0f ms on the GUI thread (%.1f ms a photo), all decoded "
                "on the pool after %.0f ms, to %dx%d\n",
        addMs, addMs / 20, decodedMs, c->frames.at(0).image.width(), c->frames.at(0).image.height());
    std::printf("composer paint, 1600x1000: %.2f ms still, %.2f ms with an effect\n", still / 1000, moving / 1000);
    c->close();
    return 0;
}
