#include "stories/Stories.h"

#include <QCoreApplication>

namespace story {

Feed *Feed::get()
{
    static Feed *feed = [] {
        auto *f = new Feed;
        f->setParent(QCoreApplication::instance());
        return f;
    }();
    return feed;
}

void Feed::load() { }

StoryUser *Feed::user(const QString &userId)
{
    for (StoryUser &u : users) {
        if (u.userId == userId)
            return &u;
    }
    return nullptr;
}

} // namespace story
