#pragma once
// What the full-window image and video viewers share: the dark veil, the
// "Загружаем…" line, the save and close buttons at the top right and the
// round translucent buttons, and following the window they cover.

#include <QColor>
#include <QList>
#include <QRect>
#include <QRectF>
#include <QSize>

class QEvent;
class QObject;
class QPainter;
class QWidget;

namespace viewerchrome {

// The buttons at the top right of a viewer of the given size.
QRect saveButton(QSize size);
QRect closeButton(QSize size);

// The whole viewer in black at the given alpha.
void veil(QPainter &painter, const QRect &rect, int alpha);
// "Загружаем…" centred in rect.
void loading(QPainter &painter, const QRect &rect);
// The translucent white fill of a button, brighter while hovered.
QColor buttonFill(bool hovered);
// The pill with the download icon and "Сохранить", its content centred.
void paintSave(QPainter &painter, const QRect &rect, bool hovered);
// A round button with the close icon.
void paintClose(QPainter &painter, const QRect &rect, bool hovered);

// Makes the viewer a full-window overlay of window: a child covering it,
// deleted when closed, with strong focus and mouse tracking, watching the
// window for resizes.
void cover(QWidget *viewer, QWidget *window);
// Called from the viewer's event filter: takes the window's full rectangle
// whenever the window is resized.
void follow(QWidget *viewer, QObject *watched, QEvent *event);
// Shows, raises and focuses a freshly made viewer.
void present(QWidget *viewer);
// Moves the hover from button `hovered` to `over` (1-based places in
// buttons, 0 for none): both buttons repaint, and the cursor becomes the
// pointing hand over a button and the arrow elsewhere.
void hover(QWidget *viewer, int &hovered, int over, const QList<QRect> &buttons);
// The pointer left the viewer: nothing hovered, the cursor reset.
void unhover(QWidget *viewer, int &hovered, const QList<QRect> &buttons);

} // namespace viewerchrome
