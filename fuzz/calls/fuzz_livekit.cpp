// Arbitrary bytes as a LiveKit server message: the reader and the parser must
// never crash, hang or read outside the data, however the lengths, wire types
// and varints are forged, at any depth.
#include "../text/fuzz_check.h"

#include "calls/LiveKit.h"

#include <cstddef>
#include <cstdint>

namespace {

// Deep enough for every message the client reads (a track inside a
// participant inside a join inside the response), bounded against a forged
// chain of nested lengths.
constexpr int kMaxDepth = 8;

void walk(const QByteArray &level, int depth)
{
    const QList<livekit::Field> fields = livekit::read(level);
    qsizetype inside = 0;
    for (const livekit::Field &f : fields) {
        FUZZ_CHECK(f.delimited || f.data.isEmpty());
        FUZZ_CHECK(!f.delimited || f.value == 0);
        inside += f.data.size();
        if (f.delimited && depth < kMaxDepth)
            walk(f.data, depth + 1);
    }
    // Every field's bytes come from distinct parts of the level.
    FUZZ_CHECK(inside <= level.size());
}

void candidate(const QString &text)
{
    QString c, mid;
    int line = 0;
    if (!livekit::parseCandidate(text, c, mid, line))
        return;
    FUZZ_CHECK(!c.isEmpty());
    // What the codec reads, it writes back to the same three values.
    QString c2, mid2;
    int line2 = -1;
    FUZZ_CHECK(livekit::parseCandidate(livekit::candidateInit(c, mid, line), c2, mid2, line2));
    FUZZ_CHECK(c2 == c && mid2 == mid && line2 == line);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    walk(bytes, 0);

    const livekit::Response r = livekit::parse(bytes);
    if (r.kind == livekit::Response::Trickle)
        candidate(r.candidate);
    // The same bytes as candidate text straight from the wire.
    candidate(QString::fromUtf8(bytes));
    return 0;
}
