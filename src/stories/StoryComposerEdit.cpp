// Editing the current frame's items on the canvas: selecting, dragging,
// resizing and turning texts and stickers, writing texts in the editor laid
// over the card, drawing strokes, removing items and the palette colour.
// Positions and sizes are fractions of the card, so they survive a resize.

#include "stories/StoryComposer.h"

#include "look/Theme.h"
#include "media/Images.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QTextOption>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// The first palette colour and the composer's starting one; a new text
// written while it is chosen is white, so texts stay white and strokes red
// until the user picks another colour.
constexpr QRgb kStartColour = qRgb(0xFF, 0x3B, 0x30);

// Text sizes are fractions of the card's height, sticker sizes below are fractions of its width,
// so the two ranges cannot be compared directly.
constexpr double kNewTextSize = 0.06;
constexpr double kMinTextSize = 0.02;
constexpr double kMaxTextSize = 0.2;
constexpr double kMinStickerSize = 0.05;
constexpr double kMaxStickerSize = 1.5;
// Factor for one wheel step: three steps up take a text from 0.06 to about 0.08.
constexpr double kWheelGrowth = 1.1;
constexpr double kWheelTurn = 0.1; // radians per wheel step
constexpr double kStrokeWidth = 0.012;
constexpr double kTextBoxWidth = 0.8; // of the card width
constexpr double kLineHeight = 1.4;   // of the text size
constexpr int kMinEditorPixels = 14;

// The pointer as a point of the card, each coordinate within 0..1.
QPointF onCard(const QPointF &p, const QRectF &card)
{
    // On a card starting at x = 100 and 360 wide, a pointer at 280 gives 0.5 and one at 40 gives
    // 0, so a stroke drawn past the edge runs along it.
    return {std::clamp((p.x() - card.x()) / card.width(), 0.0, 1.0),
        std::clamp((p.y() - card.y()) / card.height(), 0.0, 1.0)};
}

// Rejects -1 and indices past the end, so callers can pass selected or editIndex without checking
// them first.
bool isText(const QList<story::Item> &items, int i)
{
    return i >= 0 && i < items.size() && items.at(i).kind == story::Item::Text;
}

} // namespace

// The aligned rectangle is rounded outwards, so pixels the card covers only partly are repainted
// too.
void StoryComposer::updateCard() { update(card().toAlignedRect()); }

// Walks the list from its end, because later items lie over earlier ones. The box tested is worked
// out from the item's kind and size in widget pixels, the same units as the point.
int StoryComposer::hitItem(const QPointF &point) const
{
    const Frame *f = frame();
    if (!f)
        return -1;
    const QRectF c = card();
    for (int i = int(f->items.size()) - 1; i >= 0; --i) {
        const story::Item &it = f->items.at(i);
        double w = 0;
        double h = 0;
        if (it.kind == story::Item::Text) {
            w = kTextBoxWidth * c.width();
            // One line more than there are newlines: two lines at size 0.06 on a card 640 high
            // give 2 * 640 * 0.06 * 1.4, about 108 pixels.
            h = double(it.text.count(QLatin1Char('\n')) + 1) * c.height() * it.s * kLineHeight;
        } else if (it.kind == story::Item::Sticker) {
            w = c.width() * it.s;
            // Square until the picture is in; then as tall as it is.
            const QImage picture = it.url.isEmpty() ? QImage() : Images::get()->image(it.url);
            // A 200 by 100 picture shown 90 wide is 45 high. The lower bound of 1 keeps the
            // division away from zero.
            h = picture.isNull() ? w : w * picture.height() / std::max(picture.width(), 1);
        } else {
            continue; // strokes are never picked up
        }
        // An item's x and y mark its centre, not its corner.
        const QPointF centre(c.x() + it.x * c.width(), c.y() + it.y * c.height());
        if (QRectF(centre.x() - w / 2, centre.y() - h / 2, w, h).contains(point))
            return i;
    }
    return -1;
}

// Starts either a stroke or a drag, which mouseMoveEvent then continues for as long as pressed is
// set. A press that hits no item clears the selection and leaves pressed unset, so the moves after
// it do nothing.
void StoryComposer::pressCard(const QPointF &p, Qt::MouseButton button)
{
    Frame *f = frame();
    if (!f || button != Qt::LeftButton)
        return;
    const QRectF c = card();
    if (drawing) {
        story::Item stroke;
        stroke.kind = story::Item::Draw;
        stroke.color = color;
        stroke.w = kStrokeWidth;
        // The stroke enters the list with its first point already in it; later points go to the
        // last item of the list.
        stroke.pts.append(onCard(p, c));
        f->items.append(stroke);
        pressed = true;
    } else {
        selected = hitItem(p);
        if (selected >= 0) {
            pressed = true;
            // The press point and the item's position at that moment are both kept, so the item
            // moves by the pointer's offset and does not jump to centre itself under the pointer.
            pressPos = p;
            const story::Item &it = f->items.at(selected);
            itemStart = QPointF(it.x, it.y);
        }
    }
    updateCard();
}

void StoryComposer::mouseMoveEvent(QMouseEvent *event)
{
    Frame *f = frame();
    if (!pressed || !f)
        return;
    const QRectF c = card();
    const QPointF p = event->position();
    if (!drawing) {
        // The selected item can be removed from the keyboard while the button is still down.
        if (selected < 0 || selected >= f->items.size())
            return;
        story::Item &it = f->items[selected];
        // Computed from the start of the drag, not from the last move, so clamping at an edge
        // loses nothing when the pointer comes back. On a card 360 wide, 36 pixels to the right
        // take x from 0.5 to 0.6.
        it.x = std::clamp((p.x() - pressPos.x()) / c.width() + itemStart.x(), 0.0, 1.0);
        it.y = std::clamp((p.y() - pressPos.y()) / c.height() + itemStart.y(), 0.0, 1.0);
    } else {
        // Every position is kept; the overlay writer thins the stroke.
        if (f->items.isEmpty() || f->items.last().kind != story::Item::Draw)
            return;
        f->items.last().pts.append(onCard(p, c));
    }
    updateCard();
}

// Nothing is left to store here: each move has already written into the item.
void StoryComposer::mouseReleaseEvent(QMouseEvent *) { pressed = false; }

void StoryComposer::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The first press of the double click has selected already; only a text
    // opens for writing.
    const Frame *f = frame();
    if (!f || editingText())
        return;
    const int i = hitItem(event->position());
    if (isText(f->items, i))
        beginText(i);
}

void StoryComposer::wheelEvent(QWheelEvent *event)
{
    Frame *f = frame();
    if (!f || selected < 0 || selected >= f->items.size()) {
        // Without a selected item the event is passed on to the parent.
        event->ignore();
        return;
    }
    const bool turn = event->modifiers() & Qt::ShiftModifier;
    int delta = event->angleDelta().y();
    // Some systems turn a vertical wheel into a horizontal one under Shift.
    if (turn && delta == 0)
        delta = event->angleDelta().x();
    // Qt reports 120 units per wheel notch; finer devices send less, so a delta of 60 is half a
    // step.
    const double steps = delta / 120.0;
    story::Item &it = f->items[selected];
    if (turn) {
        // The angle is in radians and is not wrapped, so it grows past a full turn.
        it.r += steps * kWheelTurn;
    } else {
        const bool text = it.kind == story::Item::Text;
        // A power makes equal steps up and down cancel out, and fractional steps add up to whole
        // ones, as long as neither limit is reached.
        it.s = std::clamp(it.s * std::pow(kWheelGrowth, steps), text ? kMinTextSize : kMinStickerSize,
            text ? kMaxTextSize : kMaxStickerSize);
    }
    event->accept();
    updateCard();
}

void StoryComposer::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    Frame *f = frame();
    if (f && (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) && selected >= 0
        && selected < f->items.size()) {
        f->items.removeAt(selected);
        // The index would now point at the item that followed, or past the end.
        selected = -1;
        updateCard();
        return;
    }
    // The keypad flag is dropped so that the exact comparison below still holds; Ctrl+Shift+Z does
    // not match.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (f && event->key() == Qt::Key_Z && mods == Qt::ControlModifier) {
        // Only strokes are taken back; texts and stickers go with Delete.
        for (int i = int(f->items.size()) - 1; i >= 0; --i) {
            if (f->items.at(i).kind == story::Item::Draw) {
                f->items.removeAt(i);
                break;
            }
        }
        // Removing a stroke shifts the items after it, so a kept index could name another item.
        selected = -1;
        updateCard();
        return;
    }
    QWidget::keyPressEvent(event);
}

void StoryComposer::addText()
{
    if (frame())
        beginText(-1);
}

// The editor is null until the first text is written, and hidden between texts. Visibility is
// asked relative to the composer, so the answer does not change when the composer itself is
// hidden.
bool StoryComposer::editingText() const { return editor && editor->isVisibleTo(this); }

QColor StoryComposer::newTextColor() const
{
    return color.rgba() == kStartColour ? QColor(Qt::white) : color;
}

// Null for a new text as well as for an index that no longer names a text. The pointer leads into
// the frame's list, so it must not be used after an item is added or removed.
story::Item *StoryComposer::editedText()
{
    Frame *f = frame();
    return f && isText(f->items, editIndex) ? &f->items[editIndex] : nullptr;
}

void StoryComposer::placeEditor()
{
    const QRectF c = card();
    // Both widgets must exist already. On a card 360 by 640 the editor is 320 wide and about 282
    // high, centred in the card.
    editor->setGeometry(QRectF(c.x() + 20, c.y() + 0.28 * c.height(), c.width() - 40, 0.44 * c.height()).toRect());
    doneButton->setGeometry(QRectF(c.x() + c.width() - 104, c.y() + 14, 90, 34).toRect());
}

void StoryComposer::styleDoneButton()
{
    // The sheet holds the colours as plain text, so it is built again each time a text is opened
    // to follow the theme. The radius of 17 is half the height set in placeEditor, which rounds
    // the ends fully.
    const QColor accent = Theme::get()->accent;
    doneButton->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 17px; "
                       "font-size: 14px; font-weight: 600; }QPushButton:hover { background: %2; }")
            .arg(accent.name(), accent.lighter(110).name()));
}

void StoryComposer::beginText(int index)
{
    if (!frame())
        return;
    // Starting another text keeps what is being written.
    if (editingText())
        commitText(true);
    // Built on first use, then only hidden and shown again.
    if (!editor) {
        editor = new QPlainTextEdit(this);
        editor->setFrameShape(QFrame::NoFrame);
        editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        editor->viewport()->setAutoFillBackground(false);
        editor->installEventFilter(this);
        QTextOption option = editor->document()->defaultTextOption();
        option.setAlignment(Qt::AlignHCenter);
        option.setWrapMode(QTextOption::WordWrap);
        editor->document()->setDefaultTextOption(option);
        doneButton = new QPushButton(QStringLiteral("Готово"), this);
        doneButton->setCursor(Qt::PointingHandCursor);
        connect(doneButton, &QPushButton::clicked, this, [this] { commitText(true); });
    }
    Frame *f = frame();
    // Set before the styling below, which finds the text's colour and size through editedText. An
    // index that names no text starts a new one.
    editIndex = isText(f->items, index) ? index : -1;
    drawButton->setChecked(false);
    placeEditor();
    styleDoneButton();
    styleTextEditor();
    const story::Item *it = editedText();
    editor->setPlainText(it ? it->text : QString());
    editor->show();
    editor->raise();
    doneButton->show();
    doneButton->raise();
    editor->setFocus(Qt::OtherFocusReason);
    // Setting the text leaves the cursor at the start.
    editor->moveCursor(QTextCursor::End);
    updateCard();
}

void StoryComposer::styleTextEditor()
{
    if (!editor)
        return;
    const story::Item *it = editedText();
    const QColor colour = it ? it->color : newTextColor();
    const double size = it ? it->s : kNewTextSize;
    // On a card 640 high, 0.06 gives 38 pixels; the smallest text, 0.02, would give 13 and is
    // raised to 14. Only the editor has this floor, the stored size stays as it is.
    const int pixels = std::max(int(std::lround(size * card().height())), kMinEditorPixels);
    editor->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; border: none; color: %1; "
                                         "font-size: %2px; font-weight: 600; }")
                              .arg(colour.name())
                              .arg(pixels));
}

// True means the key has been dealt with; false leaves it to the editor.
bool StoryComposer::editorKey(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        commitText(false);
        return true;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && (event->modifiers() & Qt::ControlModifier)) {
        commitText(true);
        return true;
    }
    return false; // a plain Enter is a new line
}

// Without keep, a new text is dropped and an existing one keeps its old wording. Calling it while
// no text is open does nothing.
void StoryComposer::commitText(bool keep)
{
    if (!editingText())
        return;
    // A text of nothing but blanks counts as empty; line breaks inside the text stay.
    const QString text = editor->toPlainText().trimmed();
    editor->hide();
    doneButton->hide();
    Frame *f = frame();
    if (keep && f) {
        if (story::Item *it = editedText()) {
            if (text.isEmpty()) {
                f->items.removeAt(editIndex);
                selected = -1;
            } else {
                it->text = text;
                selected = editIndex;
            }
        } else if (!text.isEmpty()) {
            story::Item it;
            it.kind = story::Item::Text;
            // The same size and colour the editor showed while the text was being written.
            it.s = kNewTextSize;
            it.w = kStrokeWidth;
            it.text = text;
            it.color = newTextColor();
            f->items.append(it);
            selected = int(f->items.size()) - 1;
        }
    }
    // Reset only now, since editedText and the branches above depend on it.
    editIndex = -1;
    // Brings the keys back to the composer, so Delete and Ctrl+Z act on the canvas again.
    setFocus(Qt::OtherFocusReason);
    updateCard();
}

void StoryComposer::applyColor(const QColor &c)
{
    color = c;
    if (editingText()) {
        // Kept even when the editing is then cancelled.
        if (story::Item *it = editedText())
            it->color = c;
        // The editor takes its colour from its style sheet, so changing the item alone would not
        // show while writing.
        styleTextEditor();
        editor->setFocus(Qt::OtherFocusReason);
    }
    Frame *f = frame();
    // Only a text is recoloured; a selected sticker is left alone.
    if (f && isText(f->items, selected))
        f->items[selected].color = c;
    updateCard();
}
