#pragma once
// The bar at the top of the side panel: the user's own avatar, the name (or
// the connection state) and three painted buttons for music, stories and the
// main menu. Every press on it is reported as a request; the main window
// decides what happens. A press anywhere but on a button asks for the
// settings.

#include <QHash>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QRgb>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>

#include "look/Paint.h"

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
    // moves (music plays, or the idle pulse is on), sleeps until the next
    // pulse otherwise, and stops while the bar is hidden. While avatar rings
    // turn somewhere, the shared ring ticker brings the idle pulse's frames
    // instead, so that both animations wake the process once.
    QTimer timer;

    // The spacing of the idle pulse's frames: kTickMs on the own timer, the
    // ring ticker's interval while that drives them.
    int pulseStepMs() const { return stepMs; }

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

private:
    // What the kept pictures of the bar were drawn for.
    struct Look {
        int width = 0;
        int height = 0;
        double dpr = 0;
        QRgb text = 0;
        QRgb ground = 0;
        QString shown;
        bool operator==(const Look &) const = default;
    };
    Look look(double dpr) const;

    // Starts, re-times or stops the timer for what the button does now.
    void arm();
    // Whether the ring ticker drives the idle pulse now.
    static bool ridesRingTicker();
    // On a tick of the ring ticker: the own ring's box and the pulse's frame.
    void ringTick();
    void setStep(int ms);
    // Paints what lies in `dirty`, layer by layer.
    void paintLayers(QPainter &p, const QRegion &dirty, qint64 t, bool playing, bool fill) const;
    void paintText(QPainter &p, int A) const;
    void paintMusic(QPainter &p, qint64 t, bool playing) const;
    void paintStories(QPainter &p) const;
    void paintMenu(QPainter &p) const;
    // Whether the music button's square holds nothing but the name line's
    // end, the button and the stories button's edge.
    bool squareAlone() const;
    // The music button's square as the idle pulse shows it at time t, whole,
    // in the format it is copied to.
    const QImage &pulseFrame(qint64 t, double dpr, QImage::Format format) const;

    int stepMs = kTickMs;
    // A repaint of many small pieces is painted here first.
    paint::RegionScratch scratch;
    // The name line, laid out once on the bar's background.
    mutable Look lineLook;
    mutable QImage lineImage;
    // One picture of the whole square per step of the idle pulse.
    mutable Look framesLook;
    mutable QHash<int, QImage> frames;
};
