#pragma once
// Message view rows as text, so that two rows compare in one line and a
// difference shows where it is. Header-only.

#include "chat/MessageView.h"

#include <QStringList>
#include <QTextLayout>

inline QString rect(const QRectF &r)
{
    return QStringLiteral("(%1,%2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Every field of a row as text.
inline QString describe(const MessageView::Item &r)
{
    QStringList f;
    f << QStringLiteral("sep=%1 unread=%2 ghost=%3 label=%4 msg=%5")
             .arg(r.separator)
             .arg(r.unread)
             .arg(r.ghost)
             .arg(r.label)
             .arg(r.message);
    f << QStringLiteral("own=%1 name=%2 avatar=%3 runEnd=%4 bare=%5 big=%6")
             .arg(r.own)
             .arg(r.showName)
             .arg(r.showAvatar)
             .arg(r.runEnd)
             .arg(r.bare)
             .arg(r.bigEmoji);
    f << QStringLiteral("rmy=%1 cy=%2 views=%3 sticker=%4 %5 %6 %7")
             .arg(r.reactionsMetaY)
             .arg(r.commentsY)
             .arg(r.views)
             .arg(rect(r.stickerRect), r.stickerUrl, r.circleUrl, r.giftName);
    for (const auto &c : r.customEmoji)
        f << QStringLiteral("custom %1 %2").arg(c.first).arg(c.second);
    for (const auto &s : r.spots)
        f << QStringLiteral("spot %1 %2").arg(s.pos).arg(s.text);
    f << QStringLiteral("side=%1 poll=%2 %3 card=%4 %5 %6")
             .arg(r.emojiSide)
             .arg(r.pollId, rect(r.pollRect), rect(r.cardRect), r.cardUrl)
             .arg(r.cardImageHeight);
    f << QStringLiteral("height=%1 bubble=%2 textPos=%3,%4 text=%5")
             .arg(r.height)
             .arg(rect(r.bubble))
             .arg(r.textPos.x())
             .arg(r.textPos.y())
             .arg(r.text);
    if (r.layout) {
        for (int i = 0; i < r.layout->lineCount(); ++i) {
            const QTextLine l = r.layout->lineAt(i);
            f << QStringLiteral("line %1 %2 %3 %4")
                     .arg(l.textStart())
                     .arg(l.textLength())
                     .arg(l.y())
                     .arg(l.naturalTextWidth());
        }
    }
    for (const QRectF &c : r.cells)
        f << QStringLiteral("cell ") + rect(c);
    f << QStringLiteral("more=%1 mediaOnly=%2 mediaTop=%3").arg(r.moreMedia).arg(r.mediaOnly).arg(r.mediaTop);
    for (const MessageView::Hit &h : r.hits)
        f << QStringLiteral("hit %1 %2 %3").arg(h.kind).arg(rect(h.rect), h.data);
    f << QStringLiteral("transcript=%1 tts=%2 %3 meta=%4 inline=%5 metaY=%6")
             .arg(r.transcript)
             .arg(r.ttsY)
             .arg(rect(r.transcriptRect), r.meta)
             .arg(r.metaInline)
             .arg(r.metaY);
    return f.join(QLatin1Char('\n'));
}

// The first row of a view with kept layouts that differs from the row of a
// view bound afresh to the same key, both rows described; empty when every
// row is the same.
inline QString firstDifference(MessageView &kept, MessageView &fresh)
{
    // Rows far from the viewport wait to be laid out; both views lay them out.
    kept.layoutAll();
    fresh.layoutAll();
    if (kept.items.size() != fresh.items.size())
        return QStringLiteral("%1 rows kept, %2 made").arg(kept.items.size()).arg(fresh.items.size());
    for (qsizetype i = 0; i < kept.items.size(); ++i) {
        MessageView::Item a = *kept.items.at(i).item;
        MessageView::Item b = *fresh.items.at(i).item;
        // A far row may hold its text unshaped; the rest must match.
        if (!a.layout || !b.layout)
            a.layout = b.layout = nullptr;
        const QString x = describe(a);
        const QString y = describe(b);
        if (x != y)
            return QStringLiteral("row %1\nkept:\n%2\nfresh:\n%3").arg(i).arg(x, y);
    }
    return QString();
}
