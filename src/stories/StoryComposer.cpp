#include "stories/StoryComposer.h"

StoryComposer::StoryComposer(QWidget *window)
    : QWidget(window)
{
    hide();
}

StoryComposer *StoryComposer::of(QWidget *parent)
{
    QWidget *window = parent ? parent->window() : nullptr;
    if (!window)
        return nullptr;
    auto *composer = window->findChild<StoryComposer *>(QString(), Qt::FindDirectChildrenOnly);
    return composer ? composer : new StoryComposer(window);
}

StoryComposer *StoryComposer::open(QWidget *parent)
{
    StoryComposer *composer = of(parent);
    if (composer)
        composer->files.clear();
    return composer;
}

StoryComposer *StoryComposer::openWith(QWidget *parent, const QStringList &paths)
{
    StoryComposer *composer = of(parent);
    if (composer)
        composer->files = paths;
    return composer;
}
