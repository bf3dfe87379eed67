#pragma once
// Scrolling a message's row to a known place of the viewport. Header-only.

#include "chat/MessageView.h"

#include <QScrollBar>
#include <QTest>

// Lays every row out and scrolls the message's row to y 150 of the
// viewport; its record, and its top in *top. Null (the test failed) when the
// view shows no such message.
inline const MessageView::Item *placeRow(MessageView &view, const QString &id, double *top)
{
    const MessageView::Item *r = nullptr;
    [&] {
        QTRY_VERIFY(!view.buildTimer.isActive());
        view.layoutAll();
        double y = 0;
        QVERIFY2(view.itemFor(id, &y), qPrintable(id));
        QScrollBar *bar = view.verticalScrollBar();
        bar->setValue(bar->value() + int(y) - 150);
        QTRY_VERIFY(!view.buildTimer.isActive());
        r = view.itemFor(id, top);
        QVERIFY(r);
    }();
    return r;
}
