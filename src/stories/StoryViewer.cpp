#include "stories/StoryViewer.h"

StoryViewer::StoryViewer(QWidget *window)
    : QWidget(window)
{
    hide();
}

StoryViewer *StoryViewer::open(QWidget *parent, const QList<story::StoryUser> &users, const QString &userId,
    bool preview, const QString &storyId, bool openComments)
{
    QWidget *window = parent ? parent->window() : nullptr;
    if (!window)
        return nullptr;
    auto *viewer = window->findChild<StoryViewer *>(QString(), Qt::FindDirectChildrenOnly);
    if (!viewer)
        viewer = new StoryViewer(window);
    viewer->users = users;
    viewer->userId = userId;
    viewer->preview = preview;
    viewer->storyId = storyId;
    viewer->openComments = openComments;
    return viewer;
}

void StoryViewer::openOwn(QWidget *, const QString &, bool) { }
