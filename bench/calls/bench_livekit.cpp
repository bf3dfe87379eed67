// Cost of reading the largest LiveKit message a group call receives: the join
// of a full room, 200 other participants of three tracks each, with the fields
// a server sends that the client skips.
#include "calls/LiveKit.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

using Clock = std::chrono::steady_clock;
using livekit::Writer;

// The steady clock never steps back, and the double result lets callers divide by a round count
// without losing fractions.
double nsSince(Clock::time_point start)
{
    return double(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
}

// Builds one track entry as nested bytes for participantInfo. Track 0 is the audio one, 1 and 2
// are video; t indexes sources, so it must stay within 0 to 2.
QByteArray trackInfo(int p, int t)
{
    static const int sources[] = {2, 1, 3}; // microphone, camera, screen
    Writer w;
    w.string(1, QStringLiteral("TR_%1_%2").arg(p).arg(t)).integer(2, t == 0 ? 0 : 1);
    w.string(3, t == 0 ? QStringLiteral("microphone") : QStringLiteral("camera")).integer(4, t == 0 && p % 3 == 0);
    w.integer(5, t == 0 ? 0 : 1280).integer(6, t == 0 ? 0 : 720).integer(7, 1).integer(9, sources[t]);
    // Audio skips this loop. For video each step doubles the values by shifting: 320x180, 640x360,
    // then 1280x720, so the last layer matches the full size written above.
    for (int q = 0; t != 0 && q < 3; ++q)
        w.bytes(10, Writer().integer(1, q).integer(2, 320 << q).integer(3, 180 << q).integer(4, 150000 << q).data);
    w.string(11, t == 0 ? QStringLiteral("audio/opus") : QStringLiteral("video/VP8")).string(12, QString::number(t));
    return w.data;
}

QByteArray participantInfo(int p)
{
    Writer w;
    // The number is padded to eight digits (p = 7 gives PA_00000007), so this field has the same
    // length for each participant.
    w.string(1, QStringLiteral("PA_%1").arg(p, 8, 10, QLatin1Char('0'))).string(2, QStringLiteral("user-%1").arg(p));
    w.integer(3, 2);
    for (int t = 0; t < 3; ++t)
        w.bytes(4, trackInfo(p, t));
    w.string(5, QStringLiteral("{\"role\":\"member\"}")).integer(6, 1700000000 + p);
    w.string(9, QStringLiteral("Участник номер %1").arg(p)).integer(10, 3).string(12, QStringLiteral("eu-central"));
    w.integer(17, 1700000000000 + p);
    return w.data;
}

// Participant 0 goes alone into field 2 and 1 to others repeat field 3, which is why main expects
// exactly others entries in the parsed list.
QByteArray join(int others)
{
    Writer j;
    j.bytes(1, Writer().string(1, QStringLiteral("RM_room")).string(2, QStringLiteral("group-42")).data);
    j.bytes(2, participantInfo(0));
    for (int p = 1; p <= others; ++p)
        j.bytes(3, participantInfo(p));
    j.string(4, QStringLiteral("1.8.4"));
    for (int s = 0; s < 2; ++s)
        j.bytes(5, Writer()
                       .string(1, QStringLiteral("turn:turn%1.example:3478?transport=udp").arg(s))
                       .string(1, QStringLiteral("turns:turn%1.example:443").arg(s))
                       .string(2, QStringLiteral("user"))
                       .string(3, QStringLiteral("secret"))
                       .data);
    j.integer(10, 15).integer(11, 5);
    return Writer().bytes(1, j.data).data;
}

} // namespace

int main()
{
    const int others = 200;
    const QByteArray message = join(others);
    // One untimed parse first: if the message were not understood, the loops below would time an
    // early exit instead of a full read.
    const livekit::Response check = livekit::parse(message);
    if (check.kind != livekit::Response::Join || check.participants.size() != others
        || check.participants.last().tracks.size() != 3 || check.iceServers.size() != 2) {
        std::fprintf(stderr, "unexpected parse result: kind %d, %lld participants\n", int(check.kind),
                     qlonglong(check.participants.size()));
        return 1;
    }

    const int rounds = 50;
    // Summing a result from each parse keeps the optimizer from dropping the calls as unused.
    qsizetype sink = 0;
    double best = 0;
    // Each run averages 50 parses, and the lowest average is kept because interruptions by other
    // processes only add time.
    for (int run = 0; run < 5; ++run) {
        const auto start = Clock::now();
        for (int r = 0; r < rounds; ++r)
            sink += livekit::parse(message).participants.size();
        const double ns = nsSince(start) / rounds;
        if (run == 0 || ns < best)
            best = ns;
    }
    // The sum is 5 x 50 x 200 = 50000, so nothing is printed; the test merely makes the sum count
    // as used.
    if (sink == 42)
        std::puts("");

    std::printf("livekit::parse, JoinResponse of %d participants x 3 tracks (%lld bytes), best of 5 x %d rounds\n",
                others, qlonglong(message.size()), rounds);
    std::printf("  per message:     %10.1f us\n", best / 1000.0);
    std::printf("  per participant: %10.2f us\n", best / 1000.0 / others);

    // A hostile update listing a million participants is refused within a
    // frame, not read whole.
    Writer huge;
    // Four bytes encoded, six with the tag and length added in the loop, so the whole list is
    // about 6 MB.
    const QByteArray tiny = Writer().string(1, QStringLiteral("PA")).data;
    for (int p = 0; p < 1000000; ++p)
        huge.bytes(1, tiny);
    const QByteArray hostile = Writer().bytes(5, huge.data).data;
    // The slowest single parse counts here, without averaging, since the goal is an upper bound.
    // Exceeding it only shows in the printed figure; the exit code changes only when the message
    // is accepted.
    double worst = 0;
    for (int run = 0; run < 5; ++run) {
        const auto start = Clock::now();
        if (livekit::parse(hostile).kind != livekit::Response::Other) {
            std::fprintf(stderr, "a million participants were taken\n");
            return 1;
        }
        worst = std::max(worst, nsSince(start));
    }
    std::printf("livekit::parse, ParticipantUpdate of a million participants (%lld bytes), worst of 5\n",
        qlonglong(hostile.size()));
    std::printf("  refused in:      %10.1f us   (goal: under one frame, 16000 us)\n", worst / 1000.0);
    return 0;
}
