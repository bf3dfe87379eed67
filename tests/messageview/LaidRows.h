#pragma once
// Message rows laid out alone, and their regions by kind. Header-only.

#include "chat/MessageView.h"

#include <functional>

// The regions of a kind, in order.
inline QList<MessageView::Hit> hitsOf(const MessageView::Item &r, int kind)
{
    QList<MessageView::Hit> out;
    for (const MessageView::Hit &h : r.hits) {
        if (h.kind == kind)
            out << h;
    }
    return out;
}

// The row of one message laid out by the view as its first message, in a
// viewport of that width.
inline MessageView::Item layAlone(MessageView &view, const Message &m, double width, bool own = false)
{
    MessageView::Item row;
    row.message = 0;
    row.own = own;
    view.layoutItem(row, m, width);
    return row;
}

// Every row record of a view, the rows still waiting laid out first; the
// references are the view's own records.
inline QList<std::reference_wrapper<const MessageView::Item>> laidRows(MessageView &view)
{
    view.layoutAll();
    QList<std::reference_wrapper<const MessageView::Item>> out;
    out.reserve(view.items.size());
    for (const MessageView::Row &r : std::as_const(view.items))
        out.append(std::cref(*r.item));
    return out;
}
