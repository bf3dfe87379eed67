// Stand-in until the music section is built.
#pragma once

// An empty page.

#include <QString>
#include <QWidget>

class MusicView : public QWidget {
    Q_OBJECT
public:
    explicit MusicView(QWidget *parent);

    void openComposer(const QString &userId);
    void showHome();

signals:
    void closed();
    void writeTo(const QString &userId);
};
