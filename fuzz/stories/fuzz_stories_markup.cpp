// Arbitrary bytes as a story's overlay text: reading never crashes, and what
// was read survives being written and read again: the same number of items
// of the same kinds, the same effect and fit.
#include "../text/fuzz_check.h"

#include "stories/StoryMarkup.h"

#include <cstddef>
#include <cstdint>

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
    return 0;
}
