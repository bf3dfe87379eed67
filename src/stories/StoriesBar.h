// Stand-in until the stories bar is built.
#pragma once

// An empty hidden strip.

#include <QString>
#include <QWidget>

class StoriesBar : public QWidget {
    Q_OBJECT
public:
    explicit StoriesBar(QWidget *parent);

signals:
    void openUser(const QString &userId);
    void compose();
};
