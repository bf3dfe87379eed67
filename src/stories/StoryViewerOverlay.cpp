// Comment bubbles over the viewer's card: the latest comments of the shown
// publication, live ones rising into place, the hub's comment events, and
// their painting.

#include "stories/StoryViewer.h"

#include "core/Api.h"
#include "core/Hub.h"
#include "look/Theme.h"
#include "stories/StoryText.h"

#include <QDateTime>
#include <QPainter>
#include <QTextDocument>
#include <QTimer>

namespace {

// Both the loading and the live path keep to this number; the oldest bubble gives way.
constexpr int kMaxBubbles = 5;
constexpr double kRiseMs = 320;
constexpr double kRisePx = 14;

} // namespace

// Calling this again for the same publication does nothing, so the bubbles are kept while its key
// stays the same. A new key empties the list and the hit areas before anything is requested, so
// old bubbles can't show over the new story.
void StoryViewer::askOverlay(const story::Story &story)
{
    const QString key = story.key();
    if (key == bubbleKey)
        return;
    bubbleKey = key;
    bubbles.clear();
    expandedBubble.clear();
    bubbleAreas.clear();
    if (preview)
        return;
    // Someone else's expired story gets no request, while an own one still does. A story without a
    // valid expiry time counts as not expired.
    if (!story.isOwn && story.expiresAt.isValid() && story.expiresAt <= QDateTime::currentDateTimeUtc())
        return;
    Api::get()->authorized(QStringLiteral("GET"), QStringLiteral("/stories/%1/comments").arg(Api::seg(story.id)),
        guarded(this, [this, key](const Reply &r) {
            // The viewer may have moved on while the request ran; a reply for another key is
            // dropped.
            if (!r.ok() || bubbleKey != key)
                return;
            const QJsonArray all = r.data().toArray();
            // Only the tail of the list is taken: of 12 comments, indexes 7 to 11. With fewer than
            // five the start would be negative, hence the floor of zero.
            for (qsizetype i = qMax<qsizetype>(0, all.size() - kMaxBubbles); i < all.size(); ++i)
                addBubble(key, all.at(i).toObject(), false);
        }));
}

void StoryViewer::addBubble(const QString &key, const QJsonObject &comment, bool live)
{
    const QString id = comment.value(QStringLiteral("id")).toString();
    if (key != bubbleKey || id.isEmpty())
        return;
    // The same comment can come both in the reply and as a hub event. Leaving here also keeps a
    // repeated event from raising the count below twice.
    for (const Bubble &b : std::as_const(bubbles)) {
        if (b.id == id)
            return;
    }
    Bubble b;
    b.id = id;
    b.name = story::authorName(comment);
    b.text = comment.value(QStringLiteral("text")).toString();
    // Zero marks a bubble that is shown in place at once, without rising.
    b.bornMs = live ? QDateTime::currentMSecsSinceEpoch() : 0;
    bubbles.append(b);
    while (bubbles.size() > kMaxBubbles)
        bubbles.removeFirst();
    // Only a live comment is news to the count; loaded ones leave it as it is.
    if (live) {
        for (story::StoryUser &u : users) {
            for (story::Story &s : u.stories) {
                if (s.key() == key)
                    ++s.commentsCount;
            }
        }
    }
    update();
}

void StoryViewer::onHubEvent(const QString &target, const QJsonArray &arguments)
{
    // An event without arguments gives an empty object here, hence an empty key, and is ignored.
    const QJsonObject payload = arguments.at(0).toObject();
    const QString key = payload.value(QStringLiteral("storyKey")).toString();
    if (key.isEmpty() || key != bubbleKey)
        return;
    if (target == QLatin1String("StoryCommentAdded")) {
        addBubble(key, payload.value(QStringLiteral("comment")).toObject(), true);
    } else if (target == QLatin1String("StoryCommentDeleted")) {
        const QString id = payload.value(QStringLiteral("commentId")).toString();
        bubbles.removeIf([&](const Bubble &b) { return b.id == id; });
        update();
    }
}

// Stacks the bubbles upwards from the newest, each one placed on top of the one before. The hit
// areas are rebuilt on each paint, since mouseReleaseEvent tests against them.
void StoryViewer::drawOverlay(QPainter &p, const QRectF &c, const story::Story &s)
{
    bubbleAreas.clear();
    if (bubbles.isEmpty() || s.key() != bubbleKey)
        return;
    // Leaves room for the caption and, on an own story, for the views pill: without a caption the
    // stack ends 70 pixels above the card's bottom, and the pill's top is at 52.
    double bottom = c.y() + c.height() - (s.text.isEmpty() ? 24 : 70);
    if (s.isOwn)
        bottom -= 46;
    // Bubbles start 12 pixels in, so the widest ends 74 before the card's right edge, clear of the
    // heart and comment boxes that begin at 56.
    const double maxW = c.width() - 86;
    const double textW = maxW - 24;
    const QFont nameFont = Theme::get()->font(13, 600);
    const QFont textFont = Theme::get()->font(13, 400);
    const QFontMetricsF nameMetrics(nameFont);
    const double textLine = QFontMetricsF(textFont).height();
    const QColor nameColor = Theme::get()->accent.lighter(130);
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    bool again = false;

    for (qsizetype i = bubbles.size() - 1; i >= 0; --i) {
        const Bubble &b = bubbles.at(i);
        double progress = 1;
        if (b.bornMs != 0) {
            const double t = (nowMs - b.bornMs) / kRiseMs;
            if (t < 1)
                again = true;
            // Fast at first, then slowing: after 160 of 320 ms, t is 0.5 and progress 1 - 0.125 =
            // 0.875, so the bubble is 1.75 pixels below its place. A clock set back gives a
            // negative t, held at 0.
            progress = t < 0 ? 0 : (t > 1 ? 1 : 1 - (1 - t) * (1 - t) * (1 - t));
        }
        // Outside text: its direction stays inside the label.
        const QString label = b.name + QStringLiteral("  ");
        const double nameW = nameMetrics.horizontalAdvance(label);
        const bool expanded = b.id == expandedBubble;

        QTextDocument doc;
        doc.setDefaultFont(textFont);
        doc.setDocumentMargin(0);
        doc.setDefaultStyleSheet(QStringLiteral("body{color:white;}"));
        // A folded bubble has one line, so line breaks and runs of spaces become single spaces; an
        // expanded one keeps the text as written.
        const QString source
            = expanded || b.text.contains(QLatin1String("![e")) ? b.text : b.text.simplified();
        doc.setHtml(QStringLiteral("<body>") + story::emojiHtml(source, 16) + QStringLiteral("</body>"));

        double contentH = 0;
        double contentW = 0;
        if (expanded) {
            doc.setTextWidth(textW);
            contentH = nameMetrics.height() + doc.size().height() + 2;
            contentW = textW;
        } else {
            // Without a text width nothing wraps, and idealWidth is the length of the whole line.
            // It is capped so that name and text together fill at most textW.
            doc.setTextWidth(-1);
            contentH = textLine + 2;
            contentW = nameW + qMin(textW - nameW, doc.idealWidth());
        }
        const double bh = contentH + 12;
        const double bw = qMin(contentW + 24, maxW);
        const double x = c.x() + 12;
        const double y = bottom - bh + (1 - progress) * kRisePx;

        // Opacity and translation would otherwise carry over to the next bubble.
        p.save();
        p.setOpacity(progress);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 140));
        p.drawRoundedRect(QRectF(x, y, bw, bh), 14, 14);
        p.setPen(nameColor);
        p.setFont(nameFont);
        p.drawText(QRectF(x + 12, y + 6, nameW, textLine), Qt::AlignLeft | Qt::AlignVCenter,
            QChar(0x2068) + b.name + QChar(0x2069) + QStringLiteral("  "));
        p.setPen(Qt::white);
        p.setFont(textFont);
        if (expanded) {
            const double lead = nameMetrics.height() + 2;
            p.translate(x + 12, y + 6 + lead);
            doc.drawContents(&p, QRectF(0, 0, textW, bh - 12 - lead));
        } else {
            p.translate(x + 12 + nameW, y + 6);
            const double room = textW - nameW;
            // Text that is too long is clipped 14 pixels early, and the ellipsis takes the space
            // freed.
            if (doc.idealWidth() <= room) {
                doc.drawContents(&p, QRectF(0, 0, room, bh - 12));
            } else {
                doc.drawContents(&p, QRectF(0, 0, room - 14, bh - 12));
                p.drawText(QRectF(room - 14, 0, 14, bh - 12), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("…"));
            }
        }
        p.restore();
        bubbleAreas.append({b.id, QRectF(x, y, bw, bh)});
        // Taken from the moving position, so the older bubbles above glide along with a rising
        // one.
        bottom = y - 6;
    }
    // Asks for the next frame itself, so the rise doesn't depend on other repaints; it ends once
    // no bubble is still rising.
    if (again)
        QTimer::singleShot(16, this, qOverload<>(&QWidget::update));
}
