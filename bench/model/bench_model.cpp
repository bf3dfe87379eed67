// Cost of reading messages: one realistic page (a reply with three
// attachments and five custom emoji per message), the first call of the
// process (which builds the regular expressions) against the steady state.
#include "model/Models.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <chrono>
#include <cstdio>

namespace {

using Clock = std::chrono::steady_clock;

// Counts on the steady clock, so a change of the system time during a run cannot bend a figure.
// The result is a double so that the callers' divisions by rounds and messages keep their
// fractions.
double nsSince(Clock::time_point start)
{
    return double(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
}

// The index decides what differs between messages: the id, the sender (odd ones come from u2, even
// ones from me) and the minute of sentAt. The reactions are the same in both kinds, so a plain
// message still pays for reading two of them.
QJsonObject message(int i, bool rich)
{
    QString content;
    if (rich) {
        // One arg() call fills all four %1 places, since QString::arg replaces every occurrence of
        // the lowest marker. The quote, the three attachments and the five emoji must stay in step
        // with the check in main, which expects exactly these numbers; the custom emoji among the
        // reactions is not part of this text.
        content = QStringLiteral("> @Анна Петрова[id=m%1]: а что насчёт завтрашней встречи?\n"
                                 "Смотри ![e](5012) вот план ![image](/media/p%1.jpg) и ещё "
                                 "![file](https://cdn.tarvelo.ru/f/%1.pdf|план встречи.pdf) "
                                 "![e](5013)![e](5014) голосом: ![voice](/media/v%1.m4a) "
                                 "до завтра ![e](5015) ![e](5016)")
                      .arg(i);
    } else {
        content = QStringLiteral("Обычное сообщение номер %1 без вложений и смайликов").arg(i);
    }
    return QJsonObject{
        {"id", QStringLiteral("m%1").arg(i)},
        {"chatId", "c1"},
        {"senderId", i % 2 ? "u2" : "me"},
        {"senderUsername", i % 2 ? "anna" : "me"},
        {"content", content},
        {"sentAt", QStringLiteral("2024-03-05T10:%1:30.1234567").arg(i % 60, 2, 10, QLatin1Char('0'))},
        {"isRead", true},
        {"reactions",
            QJsonArray{QJsonObject{{"emoji", "👍"}, {"userIds", QJsonArray{"u2", "me", "u3"}}},
                QJsonObject{{"emoji", "![e](5017)"}, {"userIds", QJsonArray{"u3"}}}}},
    };
}

QList<QJsonObject> page(bool rich)
{
    QList<QJsonObject> out;
    for (int i = 0; i < 50; ++i)
        out.append(message(i, rich));
    return out;
}

// Parses the page `rounds` times, five times over; returns the best
// nanoseconds per message (the machine may be busy with other work).
double perMessage(const QList<QJsonObject> &messages, int rounds)
{
    const QString me = QStringLiteral("me");
    // Collects something from each parse, so that the compiler cannot drop the work as unused.
    qsizetype sink = 0;
    double best = 0;
    for (int run = 0; run < 5; ++run) {
        const auto start = Clock::now();
        for (int r = 0; r < rounds; ++r)
            for (const QJsonObject &o : messages)
                sink += Message::parse(o, me).text.size();
        // With 200 rounds over a page of 50 messages, one run is divided by 10,000 parses.
        const double ns = nsSince(start) / double(rounds * messages.size());
        // The first run has to set the value, because no time would ever be below the initial 0.
        if (run == 0 || ns < best)
            best = ns;
    }
    // Reading the sum makes it count as used; at worst an empty line is printed.
    if (sink == 42)
        std::puts("");
    return best;
}

// Same scheme as perMessage for a single string: five runs, the fastest one counts. The conversion
// to epoch milliseconds is inside the timed loop and so part of the figure.
double parseIsoNs(const QString &text, int rounds)
{
    qint64 sink = 0;
    double best = 0;
    for (int run = 0; run < 5; ++run) {
        const auto start = Clock::now();
        for (int r = 0; r < rounds; ++r)
            sink += parseIso(text).toMSecsSinceEpoch();
        const double ns = nsSince(start) / rounds;
        if (run == 0 || ns < best)
            best = ns;
    }
    if (sink == 42)
        std::puts("");
    return best;
}

} // namespace

int main()
{
    // Both pages are built before any clock starts, so making the JSON is in none of the figures.
    const QList<QJsonObject> rich = page(true);
    const QList<QJsonObject> plain = page(false);

    // The very first parse of the process pays for building the expressions.
    const auto firstStart = Clock::now();
    const Message first = Message::parse(rich.first(), QStringLiteral("me"));
    const double firstNs = nsSince(firstStart);
    const auto secondStart = Clock::now();
    const Message second = Message::parse(rich.at(1), QStringLiteral("me"));
    const double secondNs = nsSince(secondStart);
    // If the parser no longer recognised the quote, the attachments or the emoji, the figures
    // would describe less work than their labels say, so the bench stops with exit code 1. The
    // check follows both single timings and adds nothing to them.
    if (first.emojiIds.size() != 5 || first.attachments.size() != 3 || first.quoteAuthor.isEmpty()) {
        std::fprintf(stderr, "unexpected parse result: %lld emoji, %lld attachments\n",
            qlonglong(first.emojiIds.size()), qlonglong(first.attachments.size()));
        return 1;
    }

    // Five runs of 20 rounds over 50 messages: 5,000 parses whose result is thrown away.
    perMessage(rich, 20); // warm-up
    const int rounds = 200;
    const double richNs = perMessage(rich, rounds);
    const double plainNs = perMessage(plain, rounds);

    std::printf("Message::parse, page of %lld messages, best of 5 x %d rounds\n", qlonglong(rich.size()), rounds);
    std::printf("  first call of the process:   %10.1f us\n", firstNs / 1000.0);
    std::printf("  second call:                 %10.1f us\n", secondNs / 1000.0);
    std::printf(
        "  steady state, rich message:  %10.2f us/message (quote, 3 attachments, 5 custom emoji)\n", richNs / 1000.0);
    std::printf("  steady state, plain message: %10.2f us/message\n", plainNs / 1000.0);
    std::printf("parseIso (best of 5)\n");
    std::printf("  no designator, 7 digits:     %10.2f us\n",
        parseIsoNs(QStringLiteral("2024-03-05T10:20:30.1234567"), 20000) / 1000.0);
    std::printf("  with Z:                      %10.2f us\n",
        parseIsoNs(QStringLiteral("2024-03-05T10:20:30.123Z"), 20000) / 1000.0);
    std::printf("  with +03:00:                 %10.2f us\n",
        parseIsoNs(QStringLiteral("2024-03-05T13:20:30+03:00"), 20000) / 1000.0);
    return 0;
}
