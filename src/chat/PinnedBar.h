#pragma once
// The strip under the chat header that shows the open chat's pinned
// messages, one at a time. A click jumps to the pin shown and steps to the
// next one, wrapping round; a column of segments at the left tells how many
// there are and which one is shown. Hidden while nothing is pinned.

#include <QList>
#include <QRectF>
#include <QString>
#include <QWidget>

class PinnedBar : public QWidget {
    Q_OBJECT
public:
    explicit PinnedBar(QWidget *parent);

    // Binds the bar to a chat id, topic id or comment-thread key and shows
    // its first pin.
    void setChat(const QString &key);
    // Reads the bound chat's pins again: visible exactly while there are
    // some, and back to the first when the shown one is gone.
    void refresh();
    QSize sizeHint() const override { return {400, 48}; }

    // The segment column of n pins with the one at index bright, for a bar
    // of that height: one rectangle per segment drawn, in order, and in
    // *first the pin of the first one. When every segment would be thinner
    // than two pixels only the run around index that fits is drawn.
    static QList<QRectF> segments(int n, int index, double height, int *first = nullptr);
    // The title line: "Закреплённое сообщение" for one pin, else the place.
    static QString title(int index, int n);
    // The preview line of a pin's content: attachments by their Russian
    // labels, line breaks as spaces.
    static QString previewLine(const QString &content);

    QString key;
    int index = 0;

signals:
    void go(const QString &messageId);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};
