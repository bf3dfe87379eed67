#pragma once
// The round-video recorder: a dark veil over the whole window with the
// default camera's mirrored picture cropped into a large circle, a progress
// ring and the running time, recording camera and microphone into an MPEG-4
// file for at most a minute. "Отправить" (Return, Enter) keeps the clip and
// announces it with `recorded`; "Отмена" (Escape) throws it away. A missing
// or failing camera or encoder is announced once with `failed`. The
// recorder closes and deletes itself in every case; a clip not announced is
// deleted with its private folder.

#include <QImage>
#include <QRectF>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <memory>

class MediaEngineCamera;
class QTemporaryDir;

class CircleRecorder : public QWidget {
    Q_OBJECT
public:
    // The longest clip: the recording stops and keeps the clip then.
    static constexpr int kLongestMs = 60000;

    // Opens the recorder over the parent's top-level window.
    static CircleRecorder *open(QWidget *parent);

    explicit CircleRecorder(QWidget *window);
    ~CircleRecorder() override;

    // Ends the recording, keeping the clip when asked and longer than
    // 999 ms. Only the first call counts.
    void stop(bool keep);

    QRectF circle() const;
    QRectF cancelButton() const;
    QRectF sendButton() const;

    // The running time above the circle: "●  m:ss".
    QString timeText() const;
    // The last frame as shown: mirrored, null before the first.
    const QImage &frame() const { return m_frame; }
    bool stopping() const { return m_stopping; }

signals:
    void recorded(const QString &path);
    void failed(const QString &why);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void start();
    // The recorder reached its stopped state.
    void stopped();
    // Announces the failure from the event loop and closes; the clip goes.
    void fail(const QString &why);
    // Ends everything before closing: no more signals, the camera off, the
    // clip deleted unless it is kept.
    void wrapUp(bool kept);
    QRectF ring() const;
    QRect timeBox() const;

    MediaEngineCamera *m_camera = nullptr; // with the microphone, recorder and sink; absent without a camera
    QImage m_frame;
    QTimer m_cap;
    std::unique_ptr<QTemporaryDir> m_folder; // private, holds the clip
    QString m_path;
    bool m_keep = false;
    bool m_stopping = false;
    bool m_done = false; // closing: nothing more is announced
};
