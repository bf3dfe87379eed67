// The thin strip above an open chat that announces a group call or a live
// broadcast running in it, with how many take part or watch and a pill
// ("Войти" or "Смотреть"); a left press anywhere asks the pane to join.
// It merges three sources: the hub's call events for the chat, the
// service's status routes (polled while something runs, and for a grace
// period after a "started" event the status has not caught up with), and
// the user's own group session, inside which it stays hidden. One bar per
// pane, rebound to each chat the pane shows.
#pragma once

#include <QJsonArray>
#include <QString>
#include <QTimer>
#include <QWidget>

struct Reply;

class CallBar : public QWidget {
    Q_OBJECT
public:
    explicit CallBar(QWidget *parent);

    void setChat(const QString &id);
    // Asks the service what runs in the chat now.
    void refresh();
    // Shows the bar in one form, unless the user is inside this chat's session.
    void show(bool live, int count);
    using QWidget::show;
    // The label's text for the current form and count.
    QString text() const;

    QSize sizeHint() const override;

    QString chatId;
    bool live = false;
    int count = 0;
    qint64 startedAt = 0; // ms since the epoch of the last "started" event for the chat; 0 = none
    QTimer poll;
    int generation = 0;
    // Runs every interval of the bar this many times faster; tests use it to
    // see minutes of polling in seconds.
    double timeScale = 1;

signals:
    void joinAsked(bool live);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    int scaled(int ms) const;
    void later(int ms);
    void onHub(const QString &target, const QJsonArray &arguments);
    void onLive(const Reply &reply, int g, const QString &id);
    void onCall(const Reply &reply, int g, const QString &id);
    bool inside() const;

    int m_binding = 0; // one per setChat: a delayed refresh of an earlier binding does nothing
};
