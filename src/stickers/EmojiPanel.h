#pragma once
// The emoji, custom-emoji and sticker picker: a self-painted widget with one
// child, the search field. It opens as the composer's popup (two tabs; a
// sticker press sends the sticker), as a reaction popup (one tab; any pick
// is a reaction) or embedded in another view as a reaction picker. The
// content (sections of cells, recent lists, packs, search) is built in
// EmojiPanelContent.cpp, the layout and painting in EmojiPanelPaint.cpp,
// the input in EmojiPanelInput.cpp.

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

#include "stickers/StickerPack.h"

class QLineEdit;
class QTimer;

class EmojiPanel : public QWidget {
    Q_OBJECT
public:
    // One clickable cell: a more cell (`more` > 0), an emoji cell (`text`)
    // or an image cell (custom emoji or sticker: `id` and `url`).
    struct Cell {
        QRectF rect; // content coordinates, set by the layout
        QString text;
        QString id;
        QString url;
        bool locked = false;
        int pack = -1; // index in the current tab's pack list
        int more = 0;  // hidden items of a closed pack
    };

    // One titled block of cells.
    struct Section {
        QString title;   // empty: no header
        QString icon;    // bar icon: an emoji, or "clock" for the recent section
        QString iconUrl; // bar icon image of a pack section
        double y = 0;    // top in content coordinates, set by the layout
        QList<Cell> cells;
        bool recent = false;
        int pack = -1;
        bool offer = false;   // a pack not in the user's panel
        bool heading = false; // a text row without cells
        bool expandable = false;
    };

    static constexpr const char *kRecentEmojiKey = "recentEmoji";
    static constexpr const char *kRecentStickerKey = "recentStickers";
    static constexpr const char *kOpenPacksKey = "openPacks";
    static constexpr int kRecentEmojiMax = 27;
    static constexpr int kRecentStickerMax = 15;
    static constexpr int kWidth = 376;
    static constexpr int kHeight = 480;
    static constexpr int kNoteMs = 2000;

    explicit EmojiPanel(QWidget *parent);
    ~EmojiPanel() override;

    // ---- entry points
    // The composer's popup, its bottom edge on the global anchor; a picked
    // sticker goes to chatId (an empty id only closes the popup).
    void popup(const QPoint &anchor, const QString &chatId);
    // The reaction popup with its top-left corner at the global point.
    void popupReaction(const QPoint &global);
    // An ordinary child of its parent that picks reactions; the caller
    // sizes and places it.
    void embedForReaction();

    // ---- content (EmojiPanelContent.cpp)
    // The catalogue sections of a text in the format of ":/emoji.txt".
    static QList<Section> parseCatalog(const QString &text);
    void buildSections();
    QList<Section> searchSections(bool stickers) const;
    std::optional<StickerPack> packOf(int index) const;
    void loadPacks();
    void addPack(int index);
    void togglePack(int index);
    void remember(const Cell &cell);
    QString headerLabel(const Section &section) const;

    // ---- layout and painting (EmojiPanelPaint.cpp)
    void layoutAll();
    void scrollTo(double y);
    int currentSection() const;
    QList<int> barSections() const;
    void followBar();
    int cols() const { return tab == 0 ? 9 : 5; }
    const QList<Section> &sections() const { return tab == 0 ? emojiSections : stickerSections; }
    double viewportHeight() const { return height() - 142.0; }
    double visibleBarWidth() const { return width() - 16.0 - (reactionMode ? 0 : 40); }
    QRectF tabRect(int i) const;
    QRectF headerButtonRect(const Section &section) const;
    QRectF barItemRect(int j) const;
    QRectF plusRect() const;

    // ---- content state
    QList<Section> catalog;
    QList<StickerPack> emojiPacks;
    QList<StickerPack> stickerPacks;
    QSet<QString> openPacks;
    QList<Section> emojiSections;
    QList<Section> stickerSections;
    bool packsLoaded = false;
    QString busyPack;
    QString query;

    // ---- view state
    int tab = 0;
    QString chatId;
    double scroll = 0;
    double contentHeight = 0;
    double barScroll = 0;
    QPointF hover{-1, -1};
    QString toast;
    bool reactionMode = false;
    QLineEdit *search = nullptr;

signals:
    void emoji(const QString &text);
    void customEmoji(const QString &id, const QString &url);
    void reaction(const QString &value);
    void customPicked(const QString &id, const QString &url);
    void sent();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // Sections of one tab without a query (EmojiPanelContent.cpp).
    QList<Section> tabSections(bool stickers) const;
    // Drops the packs of a previous account (EmojiPanelContent.cpp).
    void followAccount();
    // Shows a note at the bottom for kNoteMs.
    void note(const QString &text);
    void restyleSearch();
    void searchChanged(const QString &text);
    // Input helpers (EmojiPanelInput.cpp).
    void pressCell(const Section &section, const Cell &cell);
    void openCatalog();
    void openPack(int index);
    // Painting helpers (EmojiPanelPaint.cpp).
    void paintSections(QPainter &p);
    void paintHeader(QPainter &p, const Section &section, double top);
    void paintBar(QPainter &p);

    QTimer *m_noteTimer = nullptr;
    quint64 m_generation = 0; // the store generation the pack lists belong to
};
