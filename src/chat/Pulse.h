#pragma once
// Rings that draw attention to the send button while there is something to
// send. It follows its anchor and asks the pane's predicate whether to show;
// until the rings are drawn it covers nothing and paints nothing.

#include <QPointer>
#include <QWidget>

#include <functional>

class Pulse : public QWidget {
    Q_OBJECT
public:
    Pulse(QWidget *parent, QWidget *anchor, std::function<bool()> shown);

    QPointer<QWidget> anchor;
    std::function<bool()> shown;
};
