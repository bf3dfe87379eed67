// Arbitrary bytes as a stories feed or archive reply: the readers never
// crash, keep only frames with media and in-range durations, and the
// publication runs and ring segments always describe the frames they came from.
#include "../text/fuzz_check.h"

#include "stories/Stories.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cstddef>
#include <cstdint>

namespace {

// Both ends of the range are allowed: durations of 2 and 60 pass.
void checkFrame(const story::Story &s)
{
    FUZZ_CHECK(s.duration >= 2 && s.duration <= 60);
    (void)s.live();
}

// Checks that the runs split the user's stories into consecutive groups with equal keys, and that
// each ring segment tells whether its run still holds an unviewed story.
void checkUser(const story::StoryUser &u)
{
    const QList<story::Run> runs = story::batches(u);
    const QList<bool> segs = story::segments(u);
    FUZZ_CHECK(segs.size() == runs.size());
    int next = 0;
    bool anyUnviewed = false;
    for (qsizetype r = 0; r < runs.size(); ++r) {
        const story::Run run = runs.at(r);
        // Runs are half-open and leave no gap: five stories may give {0, 2} and {2, 5}, where the
        // second starts at the first one's end. An empty run fails.
        FUZZ_CHECK(run.first == next && run.second > run.first);
        bool unviewed = false;
        for (int i = run.first; i < run.second; ++i) {
            FUZZ_CHECK(u.stories.at(i).key() == u.stories.at(run.first).key());
            unviewed = unviewed || !u.stories.at(i).isViewed;
        }
        // Neighbouring runs must differ in key; otherwise they should have been one run.
        if (run.second < u.stories.size())
            FUZZ_CHECK(u.stories.at(run.second).key() != u.stories.at(run.first).key());
        FUZZ_CHECK(segs.at(r) == unviewed);
        anyUnviewed = anyUnviewed || unviewed;
        next = run.second;
    }
    // The last run ends at the last story. With no stories there are no runs, and 0 == 0 holds.
    FUZZ_CHECK(next == u.stories.size());
    FUZZ_CHECK(u.unviewed() == anyUnviewed);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    // Input that is not valid JSON becomes an empty object, so the readers are run on that as
    // well.
    const QJsonValue value = doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
    if (doc.isObject())
        checkFrame(story::parseStory(doc.object()));

    const QHash<QString, QString> names{{QStringLiteral("u-1"), QStringLiteral("Сохранённое имя")}};
    for (const story::StoryUser &u : story::readUsers(value, names)) {
        FUZZ_CHECK(!u.stories.isEmpty());
        for (const story::Story &s : u.stories) {
            FUZZ_CHECK(!s.mediaUrl.isEmpty());
            checkFrame(s);
        }
        checkUser(u);
    }

    // The archive is a bare list, so it is wrapped in a user to go through the same run checks.
    // Unlike a user from the feed, it may be empty.
    story::StoryUser archive;
    archive.stories = story::readArchive(value);
    for (const story::Story &s : archive.stories) {
        FUZZ_CHECK(!s.mediaUrl.isEmpty());
        checkFrame(s);
    }
    checkUser(archive);
    return 0;
}
