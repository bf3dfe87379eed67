#pragma once
// The bar at the top of the side panel: the user's own avatar, the name (or
// the connection state) and three painted buttons for music, stories and the
// main menu. Every press on it is reported as a request; the main window
// decides what happens. A press anywhere but on a button asks for the
// settings.

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>

class SideTop : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 56;
    static constexpr int kTickMs = 33;          // animation frame of the music button
    static constexpr int kPulsePeriodMs = 4000; // an idle pulse starts every 4 s
    static constexpr int kPulseMs = 900;        // the idle ring lasts this long
    static constexpr int kPulseTailMs = 960;    // repaints go on this long, to wipe the ring
    static constexpr int kPlayPulseMs = 1200;   // ring period while music plays

    explicit SideTop(QWidget *parent);
    ~SideTop() override;

    QSize sizeHint() const override;

    // How a name is drawn in a text area `width` pixels wide: one line at a
    // pixel size from 17 down to 12, else two lines at 11 to 14 px.
    struct Fit {
        int pixelSize = 17;
        QString first;
        QString second;
        bool twoLines = false;
    };
    static Fit fit(const QString &name, int width);

    // The line the bar shows: the connection state, the product name while
    // the profile has no display name, else the display name.
    static QString line();

    // Geometry in local coordinates (R = width - 1, H = height).
    QRect musicSquare() const; // what an animation frame repaints
    QRect musicPressArea() const;
    QRect storiesPressArea() const;
    QRect musicTipArea() const;
    QRect storiesTipArea() const;
    int menuLeft() const; // presses at or right of it open the menu

    // The wall clock the animation runs on, in ms since the epoch. Tests
    // replace it; an empty function restores the real one.
    static void setClock(std::function<qint64()> msSinceEpoch);
    static qint64 now();

    // One animation frame: repaints the music button while it moves, then
    // schedules the next frame. Run by `timer`; tests call it directly.
    void tick();

    // Drives the music button. It runs at kTickMs only while the button
    // moves (music plays, or the idle pulse is on) and sleeps until the next
    // pulse otherwise; it stops while nobody can see the bar (hidden, or its
    // window minimised) until the bar is shown or painted again.
    QTimer timer;

signals:
    void menuAsked(QPoint at);
    void musicAsked(QPoint at);
    void storiesAsked(QPoint at);
    void settingsAsked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Whether anybody can see the bar: shown, in a window that is neither
    // minimised nor otherwise off the screen.
    bool seen() const;
    // Starts, re-times or stops the timer for what the button does now.
    void arm();
    // Paints the part of the bar in `part`, each layer only where it meets it.
    void paintPart(QPainter &p, const QRect &part, qint64 t, bool playing) const;
    void paintText(QPainter &p, int A) const;
    void paintMusic(QPainter &p, qint64 t, bool playing) const;
    void paintStories(QPainter &p) const;
    void paintMenu(QPainter &p) const;
};
