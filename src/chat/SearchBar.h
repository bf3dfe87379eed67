#pragma once
// The in-chat search strip under the header: a query field and steps through
// the hits. The pane starts it for the open conversation; the service is
// asked 350 ms after the last keystroke, a hit is reported as a message id
// and closing gives the focus back to the composer. Query and hits outlive
// hiding; starting it for another conversation begins afresh.

#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

class SearchBar : public QWidget {
    Q_OBJECT
public:
    explicit SearchBar(QWidget *parent);

    // Starts a search in the chat id or comment-thread key: shows the bar
    // and selects the query, which another key clears first.
    void begin(const QString &chatId);
    // Asks the service for the trimmed query (two characters at least).
    void search();
    // Moves through the hits, clamped at both ends: +1 towards the end of
    // the service's list, -1 back.
    void step(int delta);
    // The request a search of query in chatId sends.
    static QString requestPath(const QString &chatId, const QString &query);
    QSize sizeHint() const override { return {400, 48}; }

    QString chatId;
    QLineEdit *query = nullptr;
    QLabel *count = nullptr;
    QPushButton *earlier = nullptr;
    QPushButton *later = nullptr;
    QTimer debounce;
    QStringList hits;
    int current = -1;

signals:
    void go(const QString &messageId);
    void closed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void restyle();
    void close();
    QPushButton *closeButton = nullptr;
};
