#pragma once
// The pack catalogue sheet: a modal card over the window in which the user
// browses the service's sticker or custom-emoji packs, looks at one pack,
// adds it to the panel or removes it, and buys a locked pack with coins.
// One hand-painted body holds both pages: the catalogue (a row per pack)
// and the pack page (the items in a grid above one large action button).
// Whatever cannot be done here (getting VIP, topping up coins) is handed to
// the settings window, and the sheet closes.

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>

#include "look/ModalCard.h"
#include "stickers/StickerPack.h"

struct Reply;

class PackWindow : public ModalCard {
    Q_OBJECT
public:
    class Body;

    // The catalogue of custom-emoji (emoji true) or sticker packs over the
    // top-level window of `from`; sends the list request.
    static PackWindow *showCatalog(QWidget *from, bool emoji);
    // One pack's page over the top-level window of `from`, without a way
    // back to the catalogue (which is not fetched).
    static PackWindow *showPack(QWidget *from, const StickerPack &pack);

    // "12 стикеров", "1 смайлик": the count with the word of the pack's kind.
    static QString plural(int n, bool emoji);
    // The pack's second line: the count, " · VIP", the price while it is
    // for sale and not owned, and the author.
    static QString countLine(const StickerPack &pack);

    PackWindow(QWidget *parent, bool emoji);
    ~PackWindow() override;

    Body *page = nullptr;

signals:
    // After every successful list reply: the user's packs may have changed.
    void changed();
};

// Both pages, painted by hand. Plain widget: its state is public for the
// sheet's tests.
class PackWindow::Body : public QWidget {
public:
    // A button's text and whether it is drawn as the primary action.
    struct Label {
        QString text;
        bool primary = false;
    };

    static constexpr int kHeader = 54;  // header height, separator below
    static constexpr int kRow = 64;     // catalogue row height
    static constexpr int kBottom = 76;  // the pack page's bottom bar
    static constexpr int kNoteMs = 2000;

    Body(PackWindow *owner, bool emoji);

    PackWindow *owner;
    bool emojiMode;
    QList<StickerPack> packs; // the catalogue, packs without items left out
    StickerPack pack;         // the pack page's pack
    bool packPage = false;
    bool fromCatalog = false; // the pack page was reached from the catalogue
    bool loaded = false;      // a list reply arrived, good or bad
    QString busyId;           // the pack whose add, remove or buy is in flight
    QString noteText;
    int coins = -1; // the balance; -1 until fetched
    double scroll = 0;
    QPointF pointerPos{-1, -1};

    // The button of a pack: short for catalogue rows, full on the pack page.
    Label label(const StickerPack &p, bool full) const;
    // The one action of a pack's button.
    void act(const StickerPack &p);
    // Asks for the list of this sheet's kind.
    void reload();
    // Asks for the balance; a failure changes nothing.
    void loadCoins();
    // Shows text at the bottom for kNoteMs; a newer note outlives an older
    // note's timer.
    void note(const QString &text);
    // The user counts as VIP while the own profile carries VIP ring colours.
    static bool hasVip();

    // Geometry, in the body's coordinates.
    QRectF listArea() const;
    double contentHeight() const;
    double maxScroll() const;
    QRectF rowRect(int i) const;
    QRectF rowButton(int i) const;
    QRectF bottomButton() const;
    QRectF closeRect() const;
    QRectF backRect() const;
    int columns() const;
    int cell() const;
    QRectF itemRect(int i) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void paintHeader(QPainter &p);
    void paintCatalog(QPainter &p);
    void paintPackPage(QPainter &p);
    void paintNote(QPainter &p);
    void showPage(const StickerPack &p);
    // Closes the sheet and opens the settings window on page n.
    void handOver(int page);
    void listReply(const Reply &reply);
};
