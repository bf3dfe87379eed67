#pragma once
// The sheet that picks when a message goes out: a card over the blurred
// window with three wheels (day, hour, minute), a silent toggle and a pill
// that names the moment. The pill hands the moment and the silent flag to
// the caller's callback; Escape or a press outside the card calls nothing.

#include <QDateTime>
#include <QImage>
#include <QRectF>
#include <QWidget>

#include <functional>

class ScheduleSheet : public QWidget {
public:
    using Callback = std::function<void(const QDateTime &moment, bool silent)>;
    enum Wheel { Day = 0, Hour = 1, Minute = 2 };

    // Covers the top-level window of parent; the sheet lives on by itself.
    static void open(QWidget *parent, Callback callback);

    explicit ScheduleSheet(QWidget *window);
    ~ScheduleSheet() override;

    // The card, centred in the sheet.
    QRectF panel() const;
    // The area of one wheel inside the card.
    QRectF column(int index) const;
    // The whole value a wheel stands at: days clamped to 0..365, hours and
    // minutes wrapped.
    int value(int index) const;
    // The chosen moment in local time; now when that lies in the past. A
    // wall time the clocks skip is moved on by the length of the skip.
    QDateTime moment() const;
    // Rounds a wheel to its nearest value; today is never earlier than now.
    void settle(int index);
    // The pill's text for the current wheels.
    QString pillText() const;
    // The text a wheel shows at value i (i may lie outside the range).
    QString wheelText(int index, int i) const;

    // Where the sheet reads the local time; an empty function restores the
    // system clock. For tests.
    static void setClock(std::function<QDateTime()> now);
    static QDateTime now();

    Callback callback;
    QImage backdrop;
    double position[3] = {0, 0, 0};
    bool silent = false;
    int dragged = -1;
    double lastY = 0;
    QRectF toggleRect;
    QRectF pillRect;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // The toggle and the pill: placed here so a press before the first
    // paint finds them too.
    void placeButtons();
};
