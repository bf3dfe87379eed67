// Pieces for top-level windows: a painted title bar for a window drawn
// without the system frame, and the frame hooks plus the helper that sizes
// and centres a dialog on another widget's window.
#pragma once

#include <QRect>
#include <QSize>
#include <QWidget>

// A 30 px title bar with minimise, maximise/restore and close buttons at its
// right end. The main window keeps the system frame here, so it builds one
// and hides it.
class TitleBar : public QWidget {
    Q_OBJECT
public:
    // Index of the button under the pointer (0 minimise, 1 maximise or
    // restore, 2 close); -1 for none.
    int hovered = -1;

    explicit TitleBar(QWidget *parent = nullptr);

    // Button index as a rectangle: the three fill the last 138 px.
    QRect button(int index) const;
    // Whether the point lies on one of the buttons (for a platform frame's
    // hit testing).
    bool onButton(const QPoint &point) const;

    QSize sizeHint() const override;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    int buttonAt(const QPoint &point) const;
};

namespace frame {

// Platform set-up for frameless windows; nothing to do on this platform.
void install();
// Lets the platform frame handle a native window message; false when not
// handled, which is always the case here.
bool nativeEvent(QWidget *window, TitleBar *bar, void *message, qintptr *result);
// Re-applies the platform frame to a window; nothing to do here.
void refresh(QWidget *window);
// Sizes dialog to the given fractions of the anchor's window, limited to
// minimum .. max(maximum, minimum), and centres it on that window. Without an
// anchor (or its window) the dialog only takes the minimum size.
void fitToWindow(
    QWidget *dialog, QWidget *anchor, double widthFraction, double heightFraction, QSize minimum, QSize maximum);

} // namespace frame
