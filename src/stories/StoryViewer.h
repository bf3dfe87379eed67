// Stand-in until the story viewer is built.
#pragma once

// One hidden viewer per window that only remembers what it was asked to open.

#include <QList>
#include <QString>
#include <QWidget>

#include "stories/Stories.h"

class StoryViewer : public QWidget {
    Q_OBJECT
public:
    static StoryViewer *open(QWidget *parent, const QList<story::StoryUser> &users, const QString &userId, bool preview,
        const QString &storyId, bool openComments);
    // Would load the own archive and open the viewer at that story.
    static void openOwn(QWidget *parent, const QString &storyId, bool openComments);

    QList<story::StoryUser> users;
    QString userId;
    QString storyId;
    bool preview = false;
    bool openComments = false;

private:
    explicit StoryViewer(QWidget *window);
};
