// Stand-in until the stories feed is built.
#pragma once

// The feed never loads, so its user list stays empty; the records hold only
// what callers pass around today.

#include <QList>
#include <QObject>
#include <QString>

#include "model/Models.h"

namespace story {

// One story frame.
struct Story {
    QString id;
    QString userId;
};

// One user with stories.
struct StoryUser {
    QString userId;
    QString name;
    QString avatarUrl;
    bool isVip = false;
    Person person;
    QList<Story> stories;
};

class Feed : public QObject {
    Q_OBJECT
public:
    static Feed *get();

    // Would reload the users from the service.
    void load();
    // The user with that id, or null.
    StoryUser *user(const QString &userId);

    QList<StoryUser> users;

signals:
    void changed();

private:
    Feed() = default;
};

} // namespace story
