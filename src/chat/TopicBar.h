#pragma once
// The row of topic chips over a forum group's messages. The pane binds it to
// the group and tells it which topic is shown; a chip press reports the topic
// id. Until its chips are built it stays hidden and only keeps what it was
// given.

#include <QString>
#include <QWidget>

class TopicBar : public QWidget {
    Q_OBJECT
public:
    explicit TopicBar(QWidget *parent);

    // The group whose topics are offered; empty: none.
    void setGroup(const QString &groupId);
    // The topic (or the group's own id for its general topic) shown now.
    void setCurrent(const QString &topicId);
    // Reads the group's topics again.
    void refresh();

    QString group;
    QString current;

signals:
    void picked(const QString &chatId);
};
