#pragma once

#include <QWidget>

// Stands where the conversation pane goes until the window makes it: it
// paints what the pane shows with no chat open, at no cost of its own.
class PaneBlank : public QWidget {
    Q_OBJECT
public:
    explicit PaneBlank(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
