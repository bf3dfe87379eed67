// The window of a one-to-one call: the peer's video or avatar, the status
// line, the own preview in a corner and the round buttons of the call's
// state, or the compact strip it shrinks to. A pure view of Calls and of the
// engine's frames; it keeps only view state.
#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QTimer>
#include <QWidget>

class QPainter;

// Per-application playback volume of the call audio. Not available on this
// platform: it reports unsupported, so the sound button never shows.
namespace appvolume {
bool supported();
float level();
bool muted();
void setLevel(float level);
void setMuted(bool muted);
} // namespace appvolume

class CallWindow : public QWidget {
    Q_OBJECT
public:
    struct Button {
        QString id;
        QString label;
        QRectF rect;
        bool danger = false;
        bool positive = false;
        bool on = false;
    };

    // Wires the controller's requests to show and its end of a call; makes
    // sure the controller exists, so incoming calls are heard from then on.
    static void install();
    // The one window, or null before the first show request.
    static CallWindow *instance();

    void setCompact(bool on);
    QString status() const;
    QList<Button> buttons() const;
    void press(const QString &id);
    void devicesMenu();
    void soundMenu();
    void paintCompact(QPainter &p);

    bool soundMuted = false;
    // Run only while the window is shown: a hidden window wakes nobody.
    QTimer pollTimer;
    bool compact = false;
    QRect savedGeometry;
    QPoint pressPos;
    QPoint dragOffset;
    bool dragging = false;
    QString hover;
    QElapsedTimer clock;
    QTimer frameTimer;

    // The index setAudioDevices takes for a device id; one that is not a
    // number counts as the first device.
    static int deviceIndex(const QString &id);
    // The duration line of a call that has run `seconds`.
    static QString duration(qint64 seconds);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    CallWindow();
    void startDrag(const QPoint &global);
    void paintFull(QPainter &p);
    void paintButton(QPainter &p, const Button &b);
};
