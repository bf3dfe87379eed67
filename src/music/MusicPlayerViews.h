// Stand-in until the mini player is built.
#pragma once

// Nothing plays, so the bar stays hidden.

#include <QString>
#include <QWidget>

class MiniPlayer : public QWidget {
    Q_OBJECT
public:
    explicit MiniPlayer(QWidget *parent);

signals:
    void openComposer(const QString &userId);
};
