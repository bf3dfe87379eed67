#pragma once
// One video attachment over the whole main window: the frames painted
// between a top bar (file name, save and close buttons) and a bottom bar
// (play or pause, seek bar, time). The attachment's poster shows until the
// first frame arrives. Playback starts at once, after the shared inline
// player was stopped so that two sounds never overlap; at the end the video
// pauses and rewinds to the start. Space, the play button or a click on the
// picture toggle playback, the seek bar and Left and Right (5 s) seek.

#include "model/Models.h"

#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>

class MediaEnginePlayer;

// A running time as "m:ss", or "h:mm:ss" from one hour on; below a second "0:00".
QString clockOf(qint64 ms);

class VideoViewer : public QWidget {
    Q_OBJECT
public:
    // Opens the viewer over the parent's top-level window; it deletes itself
    // when closed.
    static VideoViewer *show(QWidget *parent, const Attachment &attachment);

    VideoViewer(QWidget *window, const Attachment &attachment);
    ~VideoViewer() override;

    void toggle();
    // Seeks to the fraction of the seek bar that x lies at; nothing while the
    // duration is unknown.
    void seekTo(int x);

    QRect saveButton() const;
    QRect closeButton() const;
    QRect playButton() const;
    QRect seekBar() const;
    // The frame fitted between the bars (enlarged when small); empty without one.
    QRect frameRect() const;

    // The file name as drawn in the top bar: shortened in the middle to its box.
    QString shownName() const;
    QRect nameBox() const;

    bool playing() const;
    bool seeking() const { return m_seeking; }
    int hovered() const { return m_hovered; }
    const QImage &frame() const { return m_frame; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void paintControls(QPainter &painter);
    // The buttons in the order of their hover numbers.
    QList<QRect> buttons() const;

    Attachment m_attachment;
    MediaEnginePlayer *m_player = nullptr; // with its audio output and video sink
    QImage m_frame;
    bool m_seeking = false;
    int m_hovered = 0;
};
