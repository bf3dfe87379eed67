// The selection of whole messages, as the conversation pane drives it: the
// Escape key and the selection bar end a selection, and a test hook selects
// the newest messages.

#include "chat/MessageView.h"

void MessageView::clearSelection()
{
    if (selectedIds.isEmpty())
        return;
    selectedIds.clear();
    rebuild(true);
    viewport()->update();
    emit selectionChanged(0);
}

void MessageView::toggleSelected(const Message &m)
{
    const bool was = !selectedIds.isEmpty();
    if (!selectedIds.remove(m.id))
        selectedIds.insert(m.id);
    // Selection mode moves others' rows aside for the circles.
    if (was != !selectedIds.isEmpty())
        rebuild(true);
    viewport()->update();
    emit selectionChanged(int(selectedIds.size()));
}

QList<Message> MessageView::selected() const
{
    QList<Message> out;
    for (const Message &m : shown) {
        if (selectedIds.contains(m.id))
            out.append(m);
    }
    return out;
}

void MessageView::selectLast(int n)
{
    for (qsizetype i = qMax<qsizetype>(0, shown.size() - qMax(n, 0)); i < shown.size(); ++i)
        selectedIds.insert(shown.at(i).id);
    rebuild(true);
    viewport()->update();
    emit selectionChanged(int(selectedIds.size()));
}
