// Cost of the stories data on the GUI thread: reading a large feed reply
// (100 users with 10 frames each, music on every third frame) from its bytes,
// sorting an archive of 300 frames, and reading and writing a busy overlay
// (20 texts and stickers and 10 strokes of 400 points each).
#include "stories/Stories.h"
#include "stories/StoryMarkup.h"

#include "best.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

namespace {

// Builds one story frame as a JSON object. The ids come from user and i, so no two frames in the
// feed share an id.
QJsonObject frame(int user, int i)
{
    // Integer division puts frames 0 to 2 in batch 0 and leaves frame 9 alone in batch 3. The
    // minute falls as i grows, from 59 at frame 0 to 14 at frame 9, so frames are appended newest
    // first and every user repeats the same ten times.
    QJsonObject f{{"id", QStringLiteral("s-%1-%2").arg(user).arg(i)}, {"userId", QStringLiteral("u-%1").arg(user)},
        {"mediaUrl", QStringLiteral("/media/%1-%2.jpg").arg(user).arg(i)},
        {"batchId", QStringLiteral("b-%1-%2").arg(user).arg(i / 3)}, {"duration", 7}, {"likesCount", i},
        {"createdAt", QStringLiteral("2026-12-01T10:%1:00Z").arg(59 - i * 5 % 60, 2, 10, QLatin1Char('0'))},
        {"expiresAt", "2026-12-02T10:00:00Z"}, {"overlaysJson", R"({"items":[],"v":1})"}};
    // With ten frames this holds for 0, 3, 6 and 9, the first frame of each batch. The 600
    // envelope bytes become 800 base64 characters.
    if (i % 3 == 0) {
        f.insert("music",
            QJsonObject{{"artist", "Исполнитель"}, {"title", "Песня"}, {"audioUrl", "/m/a.mp3"},
                {"envelopeB64", QString::fromLatin1(QByteArray(600, 'x').toBase64())}});
    }
    return f;
}

QByteArray feedReply()
{
    QJsonArray users;
    for (int u = 0; u < 100; ++u) {
        QJsonArray frames;
        for (int i = 0; i < 10; ++i)
            frames.append(frame(u, i));
        users.append(QJsonObject{{"userId", QStringLiteral("u-%1").arg(u)}, {"id", QStringLiteral("u-%1").arg(u)},
            {"displayName", QStringLiteral("Пользователь %1").arg(u)}, {"username", QStringLiteral("user%1").arg(u)},
            {"stories", frames}});
    }
    return QJsonDocument(users).toJson(QJsonDocument::Compact);
}

story::Markup busyMarkup()
{
    story::Markup m;
    m.effect = {story::Effect::Glow, 0.7, true};
    // Even i gives a sticker and odd i a text, ten of each. Both text and url are filled in
    // whatever the kind.
    for (int i = 0; i < 20; ++i) {
        story::Item it;
        it.kind = i % 2 ? story::Item::Text : story::Item::Sticker;
        it.x = i / 20.0;
        it.y = 1 - i / 20.0;
        it.text = QStringLiteral("Надпись номер %1").arg(i);
        it.url = QStringLiteral("/stickers/%1.webp").arg(i);
        m.items.append(it);
    }
    for (int k = 0; k < 10; ++k) {
        story::Item it;
        it.kind = story::Item::Draw;
        // Points stay inside 0 to 1: x ends at 0.1 + 399 * 0.002 = 0.898, and y peaks at 0.826 in
        // the last stroke. The i % 7 term keeps the line from being straight.
        for (int i = 0; i < 400; ++i)
            it.pts.append(QPointF(0.1 + i * 0.002, 0.1 + k * 0.08 + (i % 7) * 0.001));
        m.items.append(it);
    }
    return m;
}

} // namespace

int main()
{
    const QByteArray feed = feedReply();
    const QHash<QString, QString> names{{QStringLiteral("u-7"), QStringLiteral("Сохранённое имя")}};
    int users = 0;
    // Parsing the JSON is inside the timed call, unlike the archive below, which is timed from a
    // ready array.
    const double feedUs
        = best(20, [&] { users += int(story::readUsers(QJsonDocument::fromJson(feed).array(), names).size()); });
    std::printf("feed reply, %d KiB, 100 users x 10 frames: %.0f us to read (bytes to users)\n",
        int(feed.size() / 1024), feedUs);

    QJsonArray archive;
    for (int u = 0; u < 30; ++u) {
        for (int i = 0; i < 10; ++i)
            archive.append(frame(u, i));
    }
    int frames = 0;
    const double archiveUs = best(20, [&] { frames += int(story::readArchive(archive).size()); });
    std::printf("archive of 300 frames: %.0f us to read and sort\n", archiveUs);

    const story::Markup m = busyMarkup();
    QString written;
    // Must run before the read, which parses the text left here by the last round.
    const double writeUs = best(50, [&] { written = story::toJson(m); });
    int items = 0;
    const double readUs = best(50, [&] { items += int(story::parse(written).items.size()); });
    std::printf("overlay of 30 items (4000 stroke points, %d KiB written): write %.0f us, read %.0f us\n",
        int(written.toUtf8().size() / 1024), writeUs, readUs);
    // The totals add up over all rounds; a reader that returned nothing makes the run fail.
    return users > 0 && frames > 0 && items > 0 ? 0 : 1;
}
