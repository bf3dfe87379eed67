#pragma once
// One picture, or one out of a list, over the whole main window: a dark
// veil, the picture fitted into the window, save and close buttons, side
// buttons and a counter for a list, and a hint line. The wheel zooms from
// 1x to 8x about the centre, a drag pans a zoomed picture, the arrow keys
// page, Escape, the close button or a click on the veil close it.
// Pictures of the service and https pictures come from the shared image
// loader; a file the client registered itself (a pending attachment) is
// decoded here, off the GUI thread and no larger than the screen.

#include <QHash>
#include <QImage>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

class ImageViewer : public QWidget {
    Q_OBJECT
public:
    // Opens the viewer over the parent's top-level window at the index,
    // clamped into the list; nothing for an empty list. Returns the viewer
    // (null when nothing opened); it deletes itself when closed.
    static ImageViewer *show(QWidget *parent, const QStringList &urls, int index);
    static ImageViewer *show(QWidget *parent, const QString &url);

    ImageViewer(QWidget *window, const QStringList &urls, int index);
    ~ImageViewer() override;

    // Pages by delta; a target outside the list is ignored. Resets zoom and pan.
    void step(int delta);

    QRect saveButton() const;
    QRect closeButton() const;
    QRect prevButton() const;
    QRect nextButton() const;
    // 1 save, 2 close, 3 previous, 4 next (the side ones only where shown), else 0.
    int buttonAt(QPointF point) const;
    // Where the current picture is drawn; empty while it is not loaded.
    QRectF imageRect() const;

    int index() const { return m_index; }
    QString currentUrl() const { return m_url; }
    double zoom() const { return m_zoom; }
    QPointF pan() const { return m_pan; }
    int hovered() const { return m_hovered; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // The current picture: from the image loader, or decoded here for a
    // registered local file; null while loading or when it cannot be had.
    QImage picture() const;
    // Starts decoding the current URL when it names a registered local file.
    void loadLocal();
    bool several() const { return m_urls.size() > 1; }
    void paintSide(QPainter &painter, const QRect &rect, bool next) const;
    void drawPicture(QPainter &painter, const QImage &image);
    QRectF rectFor(const QImage &image) const;
    // The buttons in the order of their hover numbers.
    QList<QRect> buttons() const;

    QStringList m_urls;
    int m_index = 0;
    QString m_url;
    double m_zoom = 1.0;
    QPointF m_pan;
    QPointF m_last;
    bool m_dragging = false;
    bool m_moved = false;
    int m_hovered = 0;

    QHash<QString, QImage> m_local; // decoded registered files, by URL
    QSet<QString> m_decoding;
    QImage m_scaled; // the unzoomed picture at its drawn size
    qint64 m_scaledKey = 0;
};
