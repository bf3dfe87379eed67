#pragma once

// What every settings page is assembled from: the hand-painted row, the
// rounded card that groups rows, captions, hints, paragraphs, switch rows,
// the choice list under a row, the scroll wrapper of a page column, and a few
// texts the pages share. Internal to the settings card.

#include <QColor>
#include <QFrame>
#include <QJsonObject>
#include <QList>
#include <QMessageBox>
#include <QPair>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <functional>

class QImage;
class QLabel;
class QLayout;
class QPainter;
class QRectF;
class QScrollArea;
class QVBoxLayout;

namespace settings {

// One row of a settings card: an icon (or tile, avatar, VIP emblem, emoji),
// a title with an optional subtitle, and at the right end a value with a
// chevron, a trailing icon or an end button. Pages set the fields right
// after construction; a page that changes a field of a visible row calls
// update().
class Row : public QFrame {
    Q_OBJECT
public:
    std::function<void()> onClick; // left click; empty: no hover plate
    QString ring;                  // ring colours; without `avatar` selects the VIP emblem
    QString emoji;                 // emoji or "![e](id)" in the icon place or the emblem
    QString trailIcon;             // icon at the right end
    QColor trailColor{0x27, 0xAE, 0x60};
    QString value;   // accent text before the chevron
    QString endText; // caption of the red end button
    std::function<void()> onEnd;
    QColor tile; // 40 px rounded tile behind the icon; invalid: none
    QString badge; // emoji or custom emoji filling the icon place; wins over emoji and icon
    bool avatar = false; // a 36 px avatar in the icon column
    QString avatarUrl;
    QString avatarName;
    QString avatarKey;
    QString icon;
    QString title;
    QString subtitle; // non-empty: 58 px high, else 48
    bool danger = false;
    bool chevron = true;

    Row(const QString &icon, const QString &title, const QString &subtitle, QWidget *parent, bool danger = false,
        bool chevron = true);

    // Display-only from now on: no click, no plate, the arrow cursor.
    void setPassive();

    // The end button's rectangle; empty without an end button.
    QRectF endButton() const;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QPointF pointer{-1, -1}; // last pointer position seen, for the end button's plate

    void paintIcon(QPainter &p, const QRectF &box, double m);
    double endWidth() const;
};

// The root page's photo gallery: the own profile photos one at a time under
// the name, badges, user name and phone, with page bars for several photos
// and two round buttons (new photo, close). The edges flip, the middle opens
// the photo, the right button offers the photo actions. Every callback may
// be empty; an empty one makes its action do nothing.
class Banner : public QWidget {
    Q_OBJECT
public:
    std::function<void(int)> onOpen; // open the shown photo (its index)
    std::function<void()> onAdd;     // choose and upload a new photo
    std::function<void()> onClose;   // close the settings card
    std::function<void(const QString &)> onMakeMain;
    std::function<void(const QString &)> onDelete;
    QString phone;
    QStringList photos; // URLs in display order; the first is the main photo
    int index = 0;      // the shown photo
    int overlap = 0;    // bottom strip covered by the account card

    explicit Banner(QWidget *parent);

    QRect addButton() const;
    QRect closeButton() const;
    // The width of one page bar for a banner w pixels wide with n photos;
    // below 2 px (very many photos) no bars are drawn at all.
    static double barWidth(int w, int n);
    // The tooltip for a pointer at p.
    QString tipAt(QPoint p) const;
    // How many scaled pictures were made so far; a repaint of the same photo
    // at the same size makes none.
    int scaledCount() const { return m_scaled; }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    // The photo cut to cover the widget, as drawn, kept per picture and size
    // for the last few photos shown, so repaints and flips back draw a ready
    // pixmap instead of scaling the source again.
    struct Cover {
        qint64 key = 0;
        QSize size;
        QPixmap pixmap;
    };
    QList<Cover> m_covers; // most recent first
    int m_scaled = 0;

    QPixmap cover(const QImage &image, QSize size, qreal dpr);
    QString shownUrl() const;
};

// The root page's header: the photo gallery with the account card laid over
// its lower edge. The gallery's height follows the width.
class Hero : public QWidget {
    Q_OBJECT
public:
    QWidget *banner = nullptr;
    QFrame *card = nullptr;

    Hero(QWidget *page, QWidget *gallery, QFrame *accountCard);

    // The gallery's height for a header w pixels wide.
    static int galleryHeight(int w);

protected:
    void resizeEvent(QResizeEvent *event) override;
};

// Emoji or custom-emoji token ("![e](" id ")") fitted into the rectangle;
// a custom emoji whose picture has not arrived draws nothing.
void drawBadge(QPainter &p, const QRectF &rect, const QString &text);

// A frame named "card" with a vertical layout for rows, handed out in
// `layout`; the caller adds the frame to the page.
QFrame *cardFrame(QWidget *parent, QVBoxLayout *&layout);
// Upper-case section caption.
QLabel *caps(const QString &text, QWidget *parent);
// Grey word-wrapped hint.
QLabel *hint(const QString &text, QWidget *parent);
// Selectable word-wrapped paragraph.
QLabel *paragraph(const QString &text, QWidget *parent);
// A frameless scroll area holding the widget, with the overlay thumb.
QScrollArea *scrolled(QWidget *widget);
// Title, optional hint and a switch at the right; every change of the switch
// goes to `changed` with the new state.
QWidget *toggleRow(QWidget *parent, const QString &title, const QString &subtitle, bool checked,
    std::function<void(bool)> changed);
// A switch row bound to a boolean preference (default `fallback`): each
// change is stored through prefs::save; a change the file did not take puts
// the switch back. `after` runs only for a stored change.
QWidget *prefRow(QWidget *parent, const char *key, const QString &title, const QString &subtitle, bool fallback,
    std::function<void(bool)> after = {});

// The choice list under the row: one checkable entry per (label, value),
// the current value checked. Runs modally; `chosen` gets (value, label) of
// the entry picked and is not called when the list closes without a choice.
void pickFrom(Row *row, const QList<QPair<QString, QVariant>> &choices, const QVariant &current,
    std::function<void(const QVariant &, const QString &)> chosen);

// A modal box over the card with the text shown as written (server texts
// reach it). On the heap, so that a card closed meanwhile takes the box with
// it instead of leaving it on a stack frame; a box gone that way answers
// `fallback`.
int showBox(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
    QMessageBox::StandardButtons buttons = QMessageBox::Ok, QMessageBox::StandardButton fallback = QMessageBox::Ok);

// Takes every item out of the layout and deletes it with its widget; items
// that are layouts are emptied the same way first.
void clearLayout(QLayout *layout);

// A byte count for people: whole kilobytes below a megabyte, megabytes with
// one decimal below a gigabyte, gigabytes with two; always a decimal point.
QString humanSize(qint64 bytes);
// The Russian plural form of the count (sign ignored).
QString plural(qint64 count, const char *one, const char *few, const char *many);
// The end date of an active VIP tier ("d MMMM yyyy", Russian), else empty.
QString vipUntil(const QJsonObject &profile);
// A duration in seconds as the VIP perks name it: "45 с", "1 мин 30 с",
// "2 минуты".
QString seconds(qint64 s);
// A duration in hours: "сутки", "21 час", "36 часов", "2 суток".
QString hoursText(qint64 h);
// The operating system's name: the distribution's on Linux.
QString systemName();
// The same from a product type and pretty product name, for tests.
QString systemName(const QString &productType, const QString &prettyName);

} // namespace settings
