#pragma once
// The strip near the bottom of the side panel, under the chat list: a thin
// line and the product logo, light or dark with the theme.

#include <QPixmap>
#include <QRect>
#include <QSize>
#include <QWidget>

class LogoBar : public QWidget {
    Q_OBJECT
public:
    explicit LogoBar(QWidget *parent);

    // The process-wide logo pictures, loaded on first use and kept until the
    // process ends. Tests may replace them.
    static QPixmap &logo(bool dark);

    // Where a picture of `picture` size goes in a bar of `bar` size: 30 px
    // high with its proportions, squeezed to the bar's width less 32 px
    // when that is narrower.
    static QRect logoRect(QSize bar, QSize picture);

protected:
    void paintEvent(QPaintEvent *event) override;
};
