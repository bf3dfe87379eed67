// Stand-in until the story composer is built.
#pragma once

// One hidden composer per window that only remembers the files it was given;
// it asks for none itself.

#include <QStringList>
#include <QWidget>

class StoryComposer : public QWidget {
    Q_OBJECT
public:
    static StoryComposer *open(QWidget *parent);
    static StoryComposer *openWith(QWidget *parent, const QStringList &files);

    QStringList files;

private:
    explicit StoryComposer(QWidget *window);
    static StoryComposer *of(QWidget *parent);
};
