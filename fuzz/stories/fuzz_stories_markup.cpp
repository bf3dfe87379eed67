// Arbitrary bytes as a story's overlay text: reading never crashes, and what
// was read survives being written and read again: the same number of items
// of the same kinds, the same effect and fit. What was read is then painted
// into a small frame, with the first item as the one being edited, so sizes
// and positions from a hostile overlay are shown not to overflow, hang or
// allocate without bound when drawn.
#include "../text/fuzz_check.h"

#include "look/Theme.h"
#include "stories/StoryFrame.h"
#include "stories/StoryMarkup.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QStandardPaths>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void paint(story::Markup m)
{
    // Sticker pictures would be fetched over the network; painting without
    // them takes the path of a sticker still loading.
    for (story::Item &it : m.items)
        it.url.clear();
    static const QImage media = [] {
        QImage image(6, 4, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        return image;
    }();
    QImage frame(90, 160, QImage::Format_ARGB32_Premultiplied);
    frame.fill(Qt::black);
    QPainter p(&frame);
    const QRectF rect(0, 0, 90, 160);
    const double a = story::amplitude(m.effect, 1234, QByteArray("\x10\x80\xff", 3), 40);
    FUZZ_CHECK(a >= 0 && a <= m.effect.intensity);
    story::drawMedia(p, rect, media, m.fit, story::mediaTransform(m.effect.type, a, 1.234, rect));
    story::drawLayer(p, m.effect.type, a, 1.234, rect);
    story::drawItems(p, story::coverBox(rect), m.items, m.items.isEmpty() ? nullptr : &m.items.first());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QStandardPaths::setTestModeEnabled(true);
    // Never destroyed: a static application would be torn down by exit()
    // after Qt's own thread storage, and crash on the way out.
    new QApplication(*argc, *argv);
    // The embedded fonts, as the program has them.
    Theme::get();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const story::Markup m = story::parse(text);
    FUZZ_CHECK(m.effect.intensity >= 0 && m.effect.intensity <= 1);

    const story::Markup back = story::parse(story::toJson(m));
    FUZZ_CHECK(back.fit == m.fit);
    FUZZ_CHECK(back.effect.type == m.effect.type);
    FUZZ_CHECK(back.effect.beat == m.effect.beat);
    FUZZ_CHECK(back.items.size() == m.items.size());
    for (qsizetype i = 0; i < m.items.size(); ++i) {
        const story::Item &a = m.items.at(i);
        const story::Item &b = back.items.at(i);
        FUZZ_CHECK(a.kind == b.kind);
        FUZZ_CHECK(b.pts.size() <= a.pts.size());
        FUZZ_CHECK(a.kind != story::Item::Draw || !b.pts.isEmpty());
    }
    paint(m);
    return 0;
}
