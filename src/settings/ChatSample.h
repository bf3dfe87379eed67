#pragma once

// The theme page's preview: three chat bubbles over the chosen wallpaper,
// drawn with the theme's text size, bubble radius and bubble colours, so a
// change shows at once.

#include <QList>
#include <QRectF>
#include <QString>
#include <QWidget>

namespace settings {

class ChatSample : public QWidget {
    Q_OBJECT
public:
    // One bubble as laid out for a given width.
    struct Bubble {
        bool outgoing = false;
        QRectF rect;
        QString text; // whole; drawn elided to what the bubble leaves it
        QString time;
    };

    explicit ChatSample(QWidget *parent);

    // The three bubbles for a preview `width` pixels wide at the theme's
    // text size: each as wide as its text needs, never more than 0.78 of
    // the width.
    static QList<Bubble> layout(double width);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace settings
