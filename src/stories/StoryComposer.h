#pragma once
// The story editor: a child widget over the whole top-level window with a
// dark backdrop, a 9:16 canvas showing the current frame, a strip of frame
// thumbnails under it and a side panel with every setting of the frame and
// of the whole story. It deletes itself when closed.
//
// StoryComposer.cpp builds the window and its side panel and keeps the panel
// in step with the data (refreshPanel); StoryComposerFrames.cpp reads frames
// from local files and handles the strip; StoryComposerPaint.cpp paints.

#include "stories/StoryMarkup.h"

#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class Switch;
struct FormPart;
struct Reply;

class StoryComposer : public QWidget {
    Q_OBJECT
public:
    // One frame of the story.
    struct Frame {
        QString path;         // the local file; publishing sends it as it is
        bool video = false;   // by the file's MIME type
        qint64 durationMs = 0; // a video's length once its first picture is in; 0 for photos
        QImage image;         // what the canvas shows; null while a video loads or when undecodable
        QList<story::Item> items;
        story::EffectSetup effect;
        bool fit = false;     // the whole picture in its own proportions
        QImage thumbnail;     // image shrunk once for the strip, so the strip never scales a photo
    };

    // The music of the whole story; an empty id means none.
    struct Track {
        QString id;
        QString title;
        QString artist;
        QString audioUrl;
        int durationMs = 0;
    };

    ~StoryComposer() override;

    // Opens a composer over the widget's window and asks for photos and videos.
    static StoryComposer *open(QWidget *parent);
    // The same with these local files instead of the file dialog.
    static StoryComposer *openWith(QWidget *parent, const QStringList &paths);

    // "M:SS": whole minutes, seconds padded to two digits.
    static QString clockText(int ms);
    // The line under the strip: the frame count with its Russian word and the
    // story's total length.
    static QString summaryText(int frames, int totalMs);
    // The side panel's style text with the theme's colours; the pickers'
    // sheets share it.
    static QString sideSheet();

    Frame *frame();
    const Frame *frame() const;
    int lengthMs(const Frame &f) const;
    int totalMs() const;

    // Brings the side panel up to date with the data; writes nothing back.
    void refreshPanel();

    // Geometry shared by painting and input.
    QRectF card() const;
    QRectF thumb(int index) const;
    QRectF thumbClose(int index) const;
    QRectF plusTile() const;

    // Frames.
    void addFiles();
    void addPaths(const QStringList &paths);
    void loadFrame(int index);
    // Reads a photo on the thread pool; its frames get the picture when it is in.
    void decodeLater(const QString &path);
    int decoding = 0; // photos still being read

    // Entered from the side panel; the canvas items, the pickers, the
    // preview and publishing are built on these.
    void addText();
    void pickSticker();
    void pickMusic();
    void pickPeople();
    void preview();
    void publish();
    // Sends the first frame as frame index + 1 of count, its music starting
    // offsetMs into the story (StoryComposerPublish.cpp).
    void publishNext(int index, int count, int offsetMs);

    // The box (in pixels, portrait) a photo must still cover once decoded:
    // the largest canvas the screen can hold.
    static QSize decodeBox();
    // The picture of a photo file, turned by its EXIF orientation and shrunk
    // on decode to what the canvas can show; null when it cannot be read.
    // box: decodeBox(), asked for on the GUI thread.
    static QImage decodePhoto(const QString &path, QSize box = decodeBox());

    // Editing the items of the current frame (StoryComposerEdit.cpp).
    // The topmost text or sticker under the point; -1 for none.
    int hitItem(const QPointF &point) const;
    // Opens the editor over the canvas for the text at index, -1 for a new one.
    void beginText(int index);
    // Closes the editor; with keep, stores the trimmed text (empty removes it).
    void commitText(bool keep);
    bool editingText() const;
    void styleTextEditor();
    // A palette colour: for the next stroke and text, and the selected or
    // edited text at once.
    void applyColor(const QColor &c);

    QPlainTextEdit *editor = nullptr;
    QPushButton *doneButton = nullptr;
    int editIndex = -1;
    QList<Frame> frames;
    int current = -1;
    QString batchId;
    int selected = -1;
    bool drawing = false;
    QColor color = QColor(0xFF, 0x3B, 0x30);
    bool pressed = false;
    QPointF pressPos;
    QPointF itemStart;
    QElapsedTimer clock;
    QTimer tick;
    int photoSeconds = 5;
    int maxPhotoSeconds = 15;
    int maxVideoSeconds = 30;
    int captionLimit = 200;
    int audience = 0;
    QSet<QString> people;
    bool allowDownload = true;
    Track track;
    int musicStartMs = 0;
    bool publishing = false;

    QWidget *side = nullptr;
    QLineEdit *captionEdit = nullptr;
    QLabel *trackLabel = nullptr;
    QPushButton *trackButton = nullptr;
    QPushButton *dropTrackButton = nullptr;
    QSlider *startSlider = nullptr;
    QLabel *startLabel = nullptr;
    QSlider *secondsSlider = nullptr;
    QLabel *secondsLabel = nullptr;
    QComboBox *audienceBox = nullptr;
    QPushButton *peopleButton = nullptr;
    Switch *allowSwitch = nullptr;
    Switch *fitSwitch = nullptr;
    QComboBox *effectBox = nullptr;
    QSlider *intensitySlider = nullptr;
    Switch *beatSwitch = nullptr;
    QPushButton *drawButton = nullptr;
    QWidget *palette = nullptr;
    QPushButton *previewButton = nullptr;
    QPushButton *publishButton = nullptr;
    QLabel *status = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    explicit StoryComposer(QWidget *window);
    static StoryComposer *make(QWidget *parent);

    void buildPanel();
    void restyle();
    void onLimits(const Reply &reply);
    void placeSide();
    void updateTick();
    // A video's length that came after its first picture.
    void setLength(const QString &path, qint64 durationMs);
    void setImage(const QString &path, const QImage &image, qint64 durationMs);
    // Gives the picture to the frames of the path (of that kind) still without one.
    void placePicture(const QString &path, bool video, const QImage &image, const QImage &thumbnail, qint64 durationMs);
    void removeFrame(int index);

    // Publishing (StoryComposerPublish.cpp).
    QList<FormPart> formOf(const Frame &f, int offsetMs) const;
    void published(const Reply &reply, int index, int count, int nextOffset);

    // Canvas editing (StoryComposerEdit.cpp).
    void pressCard(const QPointF &p, Qt::MouseButton button);
    bool editorKey(QKeyEvent *event);
    void placeEditor();
    void styleDoneButton();
    QColor newTextColor() const;
    story::Item *editedText();
    void updateCard();

    QPushButton *closeButton = nullptr;
    // The current frame's picture shrunk once to the canvas, so a paint (33
    // times a second under an effect) never scales a full photo.
    const QImage &canvasPicture(const Frame &f, const QRectF &card);
    QImage canvasCache;
    qint64 canvasKey = 0;
    QSize canvasBox;
    bool canvasFit = false;
    // The row holding beatSwitch, shown with it.
    QWidget *beatRow = nullptr;
    // The summary line's text and the frame count and length it was made
    // for, so a paint does not rebuild it.
    QString summaryCache;
    int summaryFrames = -1;
    int summaryMs = -1;
};
