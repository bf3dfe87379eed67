#pragma once
// The scrolling list of one chat's or one comment thread's messages. It keeps
// a flat list of rows (`Row`, each with its record `Item` once laid out),
// lays the message rows out itself as they come near the viewport and finds
// rows by position or id without walking them. Painting and pointer handling
// read only the row records; they never lay out again.
//
// Builds asked for by the services (store changes, pictures, posters,
// lookups, speech, the theme) merge into one per event-loop turn; binding,
// focusMessage and selection changes build at once. A message row's layout is
// kept between builds until something it was laid out from changes.

#include "look/Emoji.h"
#include "model/Models.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class QJsonObject;
class EmojiPanel;
class QPainter;
class QTextLayout;
class ReactionEffects;

class MessageView : public QAbstractScrollArea {
    Q_OBJECT
public:
    // One clickable region of a row, in row coordinates.
    struct Hit {
        QRectF rect;
        int kind = 0;          // what it does, 0 to 20
        QString data;          // its argument
        Attachment attachment; // the attachment it acts on, when any
    };

    // One row: a centred label (day, service message, thread label, unread
    // marker), a closing gap, or a laid-out message. x is in viewport pixels,
    // y from the row's top; "bubble" fields are relative to the bubble's
    // top-left corner (whose top is the row's top).
    struct Item {
        bool separator = false;
        bool unread = false;
        int ghost = -1;
        QString label;
        int message = -1; // index into `shown`
        bool own = false;
        bool showName = false;
        bool showAvatar = false;
        bool runEnd = true;
        bool bare = false;
        bool bigEmoji = false;
        double reactionsMetaY = -1;
        double metaY = -1; // the time line's top when reactions follow its line; -1: at the bottom
        double commentsY = -1;
        int views = 0;
        QRectF stickerRect;
        QString stickerUrl;
        QString circleUrl;
        QString giftName;
        QList<QPair<int, QString>> customEmoji;
        QList<emoji::Spot> spots;
        double emojiSide = 0;
        QString pollId;
        QRectF pollRect;
        QRectF cardRect;
        QString cardUrl;
        double cardImageHeight = 0;
        double height = 0;
        QRectF bubble;
        std::shared_ptr<QTextLayout> layout;
        QPointF textPos;
        QString text;
        QList<QRectF> cells;
        int moreMedia = 0;
        bool mediaOnly = false;
        bool mediaTop = false;
        QList<Hit> hits;
        QString transcript;
        double ttsY = -1;
        QRectF transcriptRect;
        QString meta;
        bool metaInline = true;
    };

private:
    struct Stamp;

public:
    // One entry of the row list. Label and gap rows carry their record from
    // the start; a message row is laid out only once it comes near the
    // viewport, and until then holds an estimated height and no record, so a
    // long chat binds and sits in memory at the cost of the rows on screen.
    struct Row {
        std::shared_ptr<Item> item;   // null while the message row waits
        std::shared_ptr<Stamp> stamp; // what its record was laid out from
        double height = 0;            // the record's height, or the estimate
        int message = -1;             // index into `shown`
        int ghost = -1;
        bool separator = false;
        bool unread = false;
        bool own = false;
        bool showName = false;
        bool showAvatar = false;
        bool runEnd = true;
    };

    // The flags of a poll for the signed-in user.
    struct PollState {
        bool voted = false;       // "myVotes" is not empty
        bool closed = false;      // "isClosed"
        bool mine = false;        // "createdBy" is the user
        bool hidden = false;      // results held back until the author closes the poll
        bool showResults = false; // results instead of choosable options
        bool canVote = false;
        bool canRevote = false;
        bool canClose = false;
    };

    // Particles of a dissolving row and the gap it leaves (delete animations).
    struct Dust {
        QList<QPointF> positions;
        QList<quint32> colors;
        QList<QPointF> velocities;
        QList<double> delays;
        double size = 0;
        qint64 start = 0;
    };
    struct Ghost {
        QString id;
        double height = 0;
        qint64 start = 0;
    };

    // Times in ms; tests replace the view's clock (empty: the view's own timers).
    using Clock = std::function<qint64()>;

    static constexpr double kTopMargin = 12;
    static constexpr int kFocusRounds = 30; // older pages asked for one focus target
    static constexpr int kHighlightMs = 1600;
    static constexpr int kFarScreens = 4; // text layouts beyond this many screens may be dropped
    static constexpr int kUnreadWaitMs = 2000;
    static constexpr int kUnreadFadeMs = 400;
    static constexpr int kUnreadGoneMs = 620;
    static constexpr int kSettleMs = 320;
    static constexpr int kDustMs = 1100;    // a dust's life
    static constexpr int kGapWaitMs = 600;  // a gap stays open this long after its dissolve
    static constexpr int kGapCloseMs = 220; // and then closes over this long

    // ---- state (read by painting and pointer handling; changed here)
    bool greetingShown = false;
    QString textSelId;
    int textSelAnchor = -1;
    int textSelCursor = -1;
    bool textSelDragging = false;
    QString chatKey;
    bool isComments = false;
    QString threadChatId;
    QList<Row> items;
    double contentHeight = 0;
    bool multiAuthor = false;
    bool isChannel = false;
    EmojiPanel *reactionPicker = nullptr; // made on the first use of the strip's plus cell
    QString reactionTarget;
    QString focusTarget;
    int focusRounds = 0;
    QString highlightId;
    ReactionEffects *effects = nullptr;
    QList<Dust> dusts;
    QList<Ghost> ghosts;
    QList<Message> shown;
    QElapsedTimer animClock;
    QTimer animTimer;
    QSet<QString> hiddenIds;
    qint64 unreadFadeStart = -1;
    bool unreadArmed = false;
    QSet<QString> burstKeys;
    QElapsedTimer scrollClock;
    QString hoverKey;
    QMap<QString, QSet<int>> pollPicks;
    int unreadAtBind = 0;
    bool unreadPending = false;
    QString unreadFirstId;
    QString lastSeenId;
    int newBelow = 0;
    int bottomInset = 0;
    QSet<QString> selectedIds;

    // ---- bookkeeping of the kept layouts and the lookups without walks
    QTimer buildTimer;         // zero-interval single shot: the merged build of this turn
    QTimer highlightTimer;     // single shot: ends the focus highlight
    QTimer unreadTimer;        // single shot: the armed unread marker starts fading
    QTimer settleTimer;        // single shot: one repaint after scrolling stops
    QList<int> movingRows;     // rows that can shrink: closing gaps and the unread marker
    double builtHeight = 0;    // contentHeight as built, before rows shrink
    QList<double> tops;        // content y of each row as built (12 for the first)
    QHash<QString, int> rowOf; // message id -> index of its message row
    quint64 lookupGen = 0;     // bumped by every resolver result
    quint64 styleGen = 0;      // bumped by every theme change
    quint64 speechGen = 0;     // bumped by every change of the speech service
    // Counters for tests and the benchmark.
    int builds = 0;    // row builds
    int layouts = 0;   // message rows laid out anew
    int reshapes = 0;  // dropped text layouts shaped again
    int paints = 0;    // paint passes
    int rowsDrawn = 0; // rows drawn by all paint passes

    explicit MessageView(QWidget *parent = nullptr);
    ~MessageView() override;

    // ---- operations of the conversation pane
    void setChat(const QString &key);
    void focusMessage(const QString &id);
    void scrollToBottom();
    void setBottomInset(int px);
    QPoint bubbleCenterGlobal(const QString &id) const;
    const Chat *currentChat() const;
    // The multi-selection and the delete preview, as the pane drives them
    // (MessageViewSelect.cpp).
    void clearSelection();
    QList<Message> selected() const;
    void selectLast(int n);
    // Adds the message to the selection, or takes it out when it is in; the
    // first and the last one change the row layout (selection mode).
    void toggleSelected(const Message &m);
    void dissolvePreview(int n);

    // ---- used by the view's other parts
    void rebuild(bool keep);
    // Lays out every row still waiting (tests and the row dump need them all),
    // keeping the row at the viewport's top where it is.
    void layoutAll();
    // Asks for a build with keep set at the end of this event-loop turn.
    void rebuildSoon();
    double heightOf(const Row &row) const;
    const Item *itemAt(const QPointF &p, double *top = nullptr) const;
    const Message *messageAt(const QPointF &p) const;
    const Item *itemFor(const QString &id, double *top = nullptr) const;
    QRectF jumpButton() const;
    bool atBottom() const;
    void updateRange();
    // Fills a message row whose kind and run flags are set.
    void layoutItem(Item &item, const Message &m, double width);
    // Paints one row whose top is at viewport y.
    void drawItem(QPainter &p, const Item &row, double y);
    // The animation timer's step: dust, closing gaps, the marker's fade.
    void tickAnimations();
    // Turns the rows on screen of the messages with these ids into dust and
    // leaves a closing gap under the nearest surviving message above each
    // (MessageViewDust.cpp). Runs while the old rows are still in place.
    void dissolve(const QSet<QString> &ids);
    // The particles of a row painted alone into image, whose top is at
    // viewport y; a dust without particles when no pixel is opaque enough.
    static Dust sample(const QImage &image, double y, qint64 start);
    // Paints one dust as it stands at time t on the view's clock.
    static void drawDust(QPainter &p, const Dust &dust, qint64 t);
    // The unread marker's opacity now: 1 before its fade, 0 once faded.
    double markerOpacity() const;

    // ---- pointer and keys (MessageViewPointer.cpp, MessageViewPress.cpp)
    // The text position under viewport point p in the row (whose top is at
    // viewport y top), or -1. With clamp, points above the text give its
    // start, below it its end, beside a line that end of the line.
    int cursorAt(const Item &row, double top, const QPointF &p, bool clamp) const;
    void clearTextSel();
    // The selected text; without raw, custom-emoji placeholders dropped.
    QString selectedPart(bool raw) const;

    // The viewport y of the first row (rows shorter than the viewport sit
    // against its bottom).
    double firstRowY() const;
    // Milliseconds on the view's clock, and since the scroll value last changed.
    qint64 now() const;
    qint64 sinceScroll() const;
    void setClock(Clock clock);

    // The label over a day's messages ("Сегодня", "Вчера", "5 марта",
    // "5 марта 2023"); empty for an invalid date.
    static QString dayLabel(const QDate &day, const QDate &today);
    // Whether a text is one to three emoji (blank clusters skipped).
    static bool emojiOnly(const QString &text);
    // The time line: marks, view count and "HH:mm".
    static QString metaText(const Message &m, bool withViews);
    // A view count as the time line shows it: "999", "1,0K", "12,3K".
    static QString viewsText(int count);
    // Links of a text as (start, length) ranges.
    static QList<QPair<int, int>> links(const QString &text);
    // Whether an own row draws its times, links and quote bar in white: the
    // outgoing bubble colour is dark (HSL lightness 149 or less) or carries
    // light text.
    static bool whiteInk(bool own);
    // A duration or position "m:ss"; minutes are not capped at 59.
    static QString clock(qint64 ms);
    // The picture URL of a custom-emoji reaction ("![e](id)"); empty for others.
    static QString reactionImage(const QString &value);
    // The icon after an own row's time: "clock" while sending, "info" once
    // sending failed, "check" when delivered, "checks" when read; empty
    // for others' rows and with ticks turned off.
    static QString tickIcon(const Message &m, bool own, bool ticks);
    // The pill of a label row in a viewport of width w, with its top at y,
    // and the label as drawn in it (elided to 0.8 w).
    static QRectF labelPill(const QString &label, double w, double y, QString *shown);

    // ---- polls, link cards, reactions
    // The poll flags of a poll object for the user of id me.
    static PollState pollState(const QJsonObject &poll, const QString &me);
    // The scale a reaction chip is drawn at while its burst runs; no value
    // while none runs.
    std::optional<double> burstFor(const Message &m, const Reaction &r, const QRectF &chip);
    // The keys of bursts played on this installation are read from the
    // settings once per process; this drops the copy in memory, so the next
    // burst reads them again as a new process would (tests).
    static void forgetSeenBursts();
    // How often the played keys were written to the settings (tests and the
    // benchmark: once per event-loop turn at most).
    static int seenBurstWrites();

    // ---- media, files, voice, stickers
    // A "file" attachment whose name or URL names a video; it joins the media.
    static bool isVideo(const Attachment &a);
    // Width over height of the attachment's picture (a video's poster),
    // clamped to 0.25 to 4; the fallback while there is none yet (asking
    // starts the download or the poster), and then *missing is set.
    static double aspectOf(const Attachment &a, double fallback, bool *missing = nullptr);
    // The cells of an album of two to ten media with these ratios in a grid
    // of width g, starting at top.
    static QList<QRectF> albumCells(const QList<double> &ratios, double g, double top);
    // The Russian label of attachments no block is laid out for, shown
    // before the text; empty when every attachment has its block.
    static QString otherAttachments(const Message &m);
    // Heights of the n bars of a voice message's waveform: the same for one
    // URL every time, 5 to 19 px.
    static QList<int> waveHeights(const QString &url, int n);

signals:
    void reply(Message m);
    void openFile(Attachment a);
    void openImage(QString url);
    void openImages(QStringList urls, int index);
    void openVideo(Attachment a);
    void edit(Message m);
    void remove(Message m);
    void forward(Message m);
    void openProfile(QString userId);
    void selectionChanged(int count);
    void openComments(QString postId);
    void quote(Message m, QString part);
    void botKey(Message m, BotButton key);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void leaveEvent(QEvent *event) override;
    // The message's menu headed by the quick reactions (MessageViewMenu.cpp).
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    // What a kept message row was laid out from.
    struct Stamp {
        quint64 context = 0;   // width, theme, selection mode and settings in force
        quint64 lookups = 0;   // lookupGen, when the row waited for a lookup
        bool waits = false;    // the row showed a poll or a placeholder for a missing lookup
        quint64 speech = 0;    // speechGen, when the row showed a transcript's state
        bool hears = false;    // the row showed the state of a transcript
        bool speaking = false; // the row was laid out with the read-aloud bar
        QString name;          // the author name shown
        QStringList images;    // pictures it showed placeholders for (full URLs)
        QStringList posters;   // posters it showed placeholders for
        quint64 posterGen = 0;
    };
    quint64 contextGen = 0; // bumped when width, theme, selection mode or readTicks change
    double builtWidth = -1;
    bool builtSelecting = false;
    quint64 builtStyle = 0;
    bool readTicks = true;    // the "readTicks" setting, read once per build
    bool vip = false;         // the own profile's VIP, read once per build
    bool layoutWaits = false; // set by layoutItem when it used a placeholder or a poll
    bool layoutHears = false; // set by layoutItem when it showed a transcript's state
    // Pictures and posters the row being laid out showed placeholders for.
    QStringList layoutImages;
    QStringList layoutPosters;
    // Every picture (full URL) and poster some row waits for, as built; a
    // picture nobody waits for builds nothing.
    QSet<QString> waitedImages;
    QSet<QString> waitedPosters;
    QSet<QString> arrivedImages; // waited pictures that arrived since the last build
    quint64 posterGen = 0;       // bumped by every poster that arrives while rows wait
    Clock m_clock;
    qint64 m_scrolledAt = 0;
    QString reactionKey; // the list reactionTarget belongs to
    // Reacts to reactionTarget with a value chosen in the picker.
    void pickedReaction(const QString &value);

    // The author name of a message row as the header shows it.
    QString authorName(const Message &m) const;
    bool bottomOnBuild = false; // the next build starts at the bottom (binding)
    bool settling = false;      // layoutNear is moving rows; scrolling must not re-enter it
    bool nearQueued = false;    // a paint met a waiting row and asked for layoutNear
    double estChar = 0;         // average advance of the text font, for estimates
    double estLine = 0;         // its line height

    // A message row's height guessed from its message, cheaply: the height
    // of a row that has not been laid out.
    double estimate(const Row &row, const Message &m, double width) const;
    // Lays out waiting row i; returns by how much its height changed.
    double layoutRow(int i);
    // Lays out the waiting rows in [first, last), moves the rows after them
    // and keeps the view: at the bottom when it was there, else row anchor
    // (or the row at the viewport's top) where it stood on screen.
    bool layoutRows(int first, int last, int anchor);
    // Lays out the waiting rows within a screen of the viewport.
    void layoutNear(int anchor = -1);
    // The row's text layout shaped again (after keepNearLayouts dropped it).
    void reshape(Item &item);
    // Shapes the dropped text layouts of rows near the viewport again and,
    // with dropFar, drops those of rows far from it. A row with text and
    // without a layout is one whose layout was dropped.
    void keepNearLayouts(bool dropFar);
    // The focus step of a row build.
    void seekFocus(const QList<Message> &list);
    // Index of the row containing content y (rows as built), -1 when none.
    int rowIndexAt(double contentY) const;
    // Whether some row is shrinking (gaps closing, the marker collapsing).
    bool shrinking() const;
    // contentHeight with the shrinking rows at their height now.
    void measureMoving();
    // The viewport y of row i's top, shrinking rows at their current height.
    double rowTop(int i) const;
    // The first row whose bottom lies below viewport y; items.size() when none.
    int firstEndingBelow(double y) const;
    // Arms the unread marker seen on screen (see paintEvent).
    void armUnread();
    // Whether a kept row waits for a picture or poster that has arrived.
    bool pictureArrived(const Stamp &stamp) const;
    // The attachment blocks of a row's layout; each starts at y, moves it
    // down and widens the content width c.
    void layoutMedia(Item &row, const Message &m, double limit, double &y, double &c);
    void layoutFiles(Item &row, const Message &m, double textWidth, double &y, double &c);
    void layoutVoice(Item &row, const Message &m, double textWidth, double &y, double &c);
    void layoutSticker(Item &row, const Message &m, double &y, double &c);
    // Widens the media to a bubble of width bw wider than they are; moves
    // what lies below them down and returns by how much.
    static double widenMedia(Item &row, double bw);
    // The blocks after the media: the poll, the card of the first link, the
    // read-aloud bar, the reaction chips and the comments line. T is the
    // text width, M the room of the time line.
    void layoutPoll(Item &row, const Message &m, double T, double &y, double &c);
    void layoutCard(Item &row, const QString &url, double T, double &y, double &c);
    void layoutReadAloud(Item &row, const Message &m, double &y, double &c);
    void layoutReactions(Item &row, const Message &m, double T, double M, bool timeHere, double &y, double &c);
    void layoutComments(Item &row, const Message &m, double &b, double &c);
    // The steps of a message row, with the inks of the row.
    struct Inks {
        QColor text;   // message text
        QColor fill;   // bubble
        QColor meta;   // time line, forward line
        QColor accent; // quote bar and author, links
        bool white = false;
    };
    Inks inksOf(bool own) const;
    void drawLabel(QPainter &p, const Item &row, double y) const;
    void drawBubble(QPainter &p, const Item &row, const Message &m, double y, const Inks &ink) const;
    void drawHeader(QPainter &p, const Item &row, const Message &m, double y, const Inks &ink) const;
    void drawText(QPainter &p, const Item &row, const Message &m, double y, const Inks &ink) const;
    void drawTime(QPainter &p, const Item &row, const Message &m, double y, const Inks &ink) const;
    void drawEdge(QPainter &p, const Item &row, double y) const;
    void drawCircle(QPainter &p, const Item &row, double y) const;
    void drawSticker(QPainter &p, const Item &row, double y, const Inks &ink) const;
    void drawVoice(QPainter &p, const Item &row, double y, const Inks &ink) const;
    void drawCells(QPainter &p, const Item &row, const Message &m, double y) const;
    void drawFiles(QPainter &p, const Item &row, double y, const Inks &ink) const;
    void drawKeys(QPainter &p, const Item &row, const Message &m, double y) const;
    void drawPoll(QPainter &p, const Item &row, double y, const Inks &ink) const;
    void drawReadAloud(QPainter &p, const Item &row, double y, const Inks &ink) const;
    void drawCard(QPainter &p, const Item &row, double y, const Inks &ink) const;
    void drawReactions(QPainter &p, const Item &row, const Message &m, double y, const Inks &ink);
    void drawComments(QPainter &p, const Item &row, const Message &m, double y, const Inks &ink) const;
    // Part of a picture scaled to a size in device pixels, kept for later
    // paints: scaling a large photo on every paint would cost more than all
    // the rest of a screen. The scaling runs away from the GUI thread; until
    // the copy is there the part itself is returned, to be drawn scaled by
    // the painter; target (where it is drawn on the viewport) is painted
    // again when the copy comes.
    QImage scaledPicture(const QImage &picture, const QRectF &source, const QSize &size, const QRectF &target) const;
    mutable QHash<QString, QImage> scaledPictures;
    // The wallpaper as last drawn for the viewport, and what it was drawn
    // for (its key, size and pixel ratio): a paint copies the part it repaints.
    QPixmap wallpaperPixmap;
    QString wallpaperFor;
    mutable QSet<QString> scaling; // keys of scaledPictures on their way
    mutable qint64 scaledBytes = 0;
    void drawJumpButton(QPainter &p);
    // What a left press on a region does; the point is in viewport pixels,
    // the region's rectangle in them too.
    void pressHit(const Hit &hit, const QRectF &rect, const Item &row, const QPointF &point);
    void pickPollOption(const Hit &hit);
};
