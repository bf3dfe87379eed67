// The message view under the pointer and the keyboard: presses, the text
// selection by dragging or double-clicking and its copying, hover feedback on
// bot keys and the pointer shape. What a press on a region does is in
// MessageViewPress.cpp.

#include "chat/MessageView.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <cmath>

namespace {

// Turns mouse and key events into positions within a row and acts on them. The handlers get a row
// and its top from itemAt or itemFor, shift the row's hit rectangles by that top, and map the
// point into the row's text with cursorAt. A text selection is a message id in textSelId and two
// offsets into that row's text: a press starts it, a move extends it, a release ends the drag or
// drops an empty selection, and a double click sets a whole word. While selectedIds holds
// messages, presses on rows toggle messages and no text selection starts.
bool isLabel(const MessageView::Item &row) { return row.separator || row.unread || row.message < 0; }

// The text position under viewport point p in the row's text (whose layout
// is drawn at origin), between characters or on the character under it.
int positionAt(const QTextLayout &layout, const QPointF &origin, const QPointF &p, bool clamp,
    QTextLine::CursorPosition mode)
{
    const double y = p.y() - origin.y();
    const double x = p.x() - origin.x();
    const int count = layout.lineCount();
    if (count == 0)
        return -1;
    // With clamp, a drag above the text reaches back to its start; without it the same point fails
    // the check in the loop and gives -1.
    if (clamp && y < 0)
        return 0;
    for (int i = 0; i < count; ++i) {
        const QTextLine line = layout.lineAt(i);
        if (line.y() + line.height() <= y)
            continue;
        // A gap above the line is a miss, and so is the blank space right of a short line, since
        // the width is that of the text itself; 2 units of slack on both sides keep the edge
        // characters easy to hit.
        if (!clamp && (line.y() > y || x < -2 || x > line.naturalTextWidth() + 2))
            return -1;
        return line.xToCursor(std::max(x, 0.0), mode);
    }
    if (!clamp)
        return -1;
    // Below the last line a clamped point means the end of the text: a last line starting at 12
    // with 5 characters gives 17, one past its last character.
    const QTextLine last = layout.lineAt(count - 1);
    return last.textStart() + last.textLength();
}

QPointF textOrigin(const MessageView::Item &row, double top)
{
    // The x offset counts from the bubble's left edge, the y offset from the row's top.
    return QPointF(row.bubble.x() + row.textPos.x(), top + row.textPos.y());
}

} // namespace

int MessageView::cursorAt(const Item &row, double top, const QPointF &p, bool clamp) const
{
    // These rows have no selectable text; callers take a negative result as "not on text".
    if (!row.layout || row.bigEmoji || row.message < 0)
        return -1;
    return positionAt(*row.layout, textOrigin(row, top), p, clamp, QTextLine::CursorBetweenCharacters);
}

void MessageView::clearTextSel()
{
    if (textSelId.isEmpty())
        return;
    textSelId.clear();
    textSelAnchor = -1;
    textSelCursor = -1;
    textSelDragging = false;
    viewport()->update();
}

QString MessageView::selectedPart(bool raw) const
{
    if (textSelId.isEmpty() || textSelAnchor == textSelCursor)
        return QString();
    const Item *row = itemFor(textSelId);
    if (!row)
        return QString();
    // A drag to the left leaves the cursor before the anchor, so the cut starts at the smaller
    // offset: anchor 9 and cursor 4 give 5 characters from 4.
    const QString cut = row->text.mid(std::min(textSelAnchor, textSelCursor), std::abs(textSelCursor - textSelAnchor));
    if (raw)
        return cut;
    // Custom emoji stand in the text as private-use characters, one per id.
    const qsizetype ids = row->message < shown.size() ? shown.at(row->message).emojiIds.size() : 0;
    QString out;
    out.reserve(cut.size());
    for (const QChar c : cut) {
        // With two ids, U+E000 and U+E001 are dropped while U+E002 stays, as it stands for no
        // emoji of this message.
        if (c.unicode() >= 0xE000 && c.unicode() < 0xE000 + ids)
            continue;
        out.append(c);
    }
    return out;
}

void MessageView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPointF point = event->position();
    // Tested before the rows, so a press on the button does not also reach the row under it.
    if (!atBottom() && jumpButton().contains(point)) {
        newBelow = 0;
        scrollToBottom();
        return;
    }
    double top = 0;
    const Item *row = itemAt(point, &top);
    if (!row)
        return;
    const bool valid = row->message >= 0 && row->message < shown.size();

    // Ctrl starts selecting whole messages, and once one is selected a plain press toggles too.
    // The branch returns in every case, so links and other regions do not act meanwhile.
    if ((event->modifiers() & Qt::ControlModifier) || !selectedIds.isEmpty()) {
        if (!isLabel(*row) && valid) {
            const Message &m = shown.at(row->message);
            if (!m.pending && !m.isSystem)
                toggleSelected(Message(m));
        }
        return;
    }

    clearTextSel();
    bool onLink = false;
    for (const Hit &h : row->hits)
        onLink = onLink || (h.kind == 0 && h.rect.translated(0, top).contains(point));
    // Text goes before the regions, except for those of kind 0, which may lie within it and would
    // otherwise start a selection instead of being pressed.
    if (!onLink && valid) {
        const int p = cursorAt(*row, top, point, false);
        if (p >= 0) {
            textSelId = shown.at(row->message).id;
            textSelAnchor = p;
            textSelCursor = p;
            textSelDragging = true;
            return;
        }
    }
    for (const Hit &h : row->hits) {
        const QRectF rect = h.rect.translated(0, top);
        // The first region in the row's list that contains the point wins; the range matches the
        // kinds pressHit has cases for.
        if (h.kind >= 0 && h.kind <= 20 && rect.contains(point)) {
            // The action may build the rows again: it gets copies.
            pressHit(Hit(h), rect, Item(*row), point);
            return;
        }
    }
}

void MessageView::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF point = event->position();
    if (textSelDragging && (event->buttons() & Qt::LeftButton)) {
        viewport()->setCursor(Qt::IBeamCursor);
        double top = 0;
        // The row is looked up by the selection's id, not by the pointer, so a drag over other
        // rows stays within the message it began in.
        if (const Item *row = itemFor(textSelId, &top)) {
            const int p = cursorAt(*row, top, point, true);
            if (p >= 0 && p != textSelCursor) {
                textSelCursor = p;
                viewport()->update();
            }
        }
        return;
    }

    double top = 0;
    const Item *row = itemAt(point, &top);
    bool onHit = false;
    QString key;
    if (row) {
        const bool valid = row->message >= 0 && row->message < shown.size();
        for (const Hit &h : row->hits) {
            if (!h.rect.translated(0, top).contains(point))
                continue;
            onHit = true;
            // The key joins message id and region data, so equal buttons of two messages differ:
            // id "m1" with data "0:2" gives "m1|0:2".
            if (h.kind == 16 && valid && key.isEmpty())
                key = shown.at(row->message).id + QLatin1Char('|') + h.data;
        }
    }
    // Moves come in quick succession; repainting just on a change of key keeps them cheap.
    if (key != hoverKey) {
        hoverKey = key;
        viewport()->update();
    }
    Qt::CursorShape shape = Qt::ArrowCursor;
    if (onHit)
        shape = Qt::PointingHandCursor;
    else if (row && selectedIds.isEmpty() && cursorAt(*row, top, point, false) >= 0)
        shape = Qt::IBeamCursor;
    if (viewport()->cursor().shape() != shape)
        viewport()->setCursor(shape);
}

void MessageView::mouseReleaseEvent(QMouseEvent *)
{
    if (!textSelDragging)
        return;
    textSelDragging = false;
    // A press without a drag leaves both ends equal and selects nothing. A real selection takes
    // the focus so that the copy and Escape keys arrive in keyPressEvent.
    if (textSelAnchor == textSelCursor)
        clearTextSel();
    else
        setFocus();
}

void MessageView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (!selectedIds.isEmpty())
        return;
    const QPointF point = event->position();
    double top = 0;
    const Item *row = itemAt(point, &top);
    const int p = row ? cursorAt(*row, top, point, false) : -1;
    if (p >= 0 && row->message < shown.size()) {
        // The word is the one of the character under the pointer: a
        // position between characters would take the word before a click
        // on the right half of its last letter, or the space before an
        // emoji or a punctuation mark.
        const int c = std::max(0, positionAt(*row->layout, textOrigin(*row, top), point, false,
                                      QTextLine::CursorOnCharacter));
        QTextBoundaryFinder words(QTextBoundaryFinder::Word, row->text);
        words.setPosition(c);
        qsizetype start = c;
        // On a boundary c already starts the word, and stepping back would take the one before. In
        // "hello world", c = 7 steps back to 6, while c = 6 stays.
        if (!words.isAtBoundary())
            start = std::max<qsizetype>(0, words.toPreviousBoundary());
        // The step back moved the finder, so it is set to c again before looking for the end; -1
        // from it means no boundary follows.
        words.setPosition(c);
        qsizetype end = words.toNextBoundary();
        if (end < 0)
            end = row->text.size();
        if (end > start) {
            textSelId = shown.at(row->message).id;
            textSelAnchor = int(start);
            textSelCursor = int(end);
            // The release that follows a double click must find no drag, and later moves must not
            // change the word.
            textSelDragging = false;
            setFocus();
            viewport()->update();
            return;
        }
    }
    // Reached when no word was found under the pointer, as on the empty part of a bubble.
    if (const Message *m = messageAt(point); m && !m->pending)
        emit reply(Message(*m));
}

void MessageView::keyPressEvent(QKeyEvent *event)
{
    // Without a text selection both keys go on to the base class.
    if (!textSelId.isEmpty()) {
        if (event->matches(QKeySequence::Copy)) {
            QGuiApplication::clipboard()->setText(selectedPart(false));
            return;
        }
        if (event->key() == Qt::Key_Escape) {
            clearTextSel();
            return;
        }
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void MessageView::leaveEvent(QEvent *event)
{
    // Moves stop once the pointer is outside, so the hovered key has to be dropped here or it
    // would stay lit.
    if (!hoverKey.isEmpty()) {
        hoverKey.clear();
        viewport()->update();
    }
    QAbstractScrollArea::leaveEvent(event);
}
