// On the user's own stories: the viewers list painted over the card (who
// has seen the frame, when, and who liked it) and the own-story menu with
// adding a story and deleting the frame or its whole publication.

#include "stories/StoryViewer.h"

#include "core/Api.h"
#include "core/Store.h"
#include "look/Emoji.h"
#include "look/Icons.h"
#include "look/Paint.h"
#include "look/PaintBadges.h"
#include "look/Theme.h"
#include "stories/StoryComposer.h"
#include "stories/StoryText.h"

#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QTimer>

namespace {

// Shows who has seen one of the user's own stories and lets the user add a story or delete one.
// openViewers resets the list state and requests the viewers, and drawViewers paints from that
// state on each repaint, with viewerRows applying the likes filter. Deletion runs from ownMenu
// through removeCurrent to the feed and ends in removed, which repairs the viewer's own user and
// frame lists. Playback is paused before the list or the menu appears. The menu and the
// confirmation dialog run their own event loops, so state read before them is checked again
// afterwards.
const QColor kHeartRed(255, 59, 48);
constexpr double kRowHeight = 52;

// The number of frames of the user's publication with that key.
int framesOf(const story::StoryUser &user, const QString &key)
{
    // Frames belong to one publication when their keys are equal, so three frames keyed A, B, B
    // give 2 for B and 1 for A.
    return int(std::count_if(
        user.stories.cbegin(), user.stories.cend(), [&](const story::Story &s) { return s.key() == key; }));
}

} // namespace

void StoryViewer::openViewers()
{
    const story::Story *s = current();
    if (!s)
        return;
    pause();
    viewersOpen = true;
    // The state is reset before the request goes out, so the repaint at the end of this method
    // shows the loading title with no rows of a previously opened frame.
    viewersLoading = true;
    viewers.clear();
    viewersScroll = 0;
    viewersToggle = false;
    Api::get()->authorized(QStringLiteral("GET"), QStringLiteral("/stories/%1/viewers").arg(Api::seg(s->id)),
        guarded(this, [this](const Reply &r) {
            // Cleared for a failed reply too, so the title leaves its loading form either way;
            // rows are added only when the reply is ok.
            viewersLoading = false;
            if (r.ok()) {
                for (const QJsonValue &v : r.data().toArray()) {
                    const QJsonObject o = v.toObject();
                    Viewer row;
                    row.name = story::authorName(o);
                    row.avatarUrl = o.value(QStringLiteral("avatarUrl")).toString();
                    row.userId = o.value(QStringLiteral("userId")).toString();
                    row.viewedAt = parseIso(o.value(QStringLiteral("viewedAt")).toString());
                    row.person = Person::parse(o);
                    row.liked = o.value(QStringLiteral("liked")).toBool();
                    viewers.append(row);
                }
            }
            update();
        }));
    update();
}

QList<StoryViewer::Viewer> StoryViewer::viewerRows() const
{
    // The toggle picks between the full list and the liked rows. Both come back as a copy in the
    // order of the reply, and viewers itself stays complete, so switching back needs no new
    // request.
    if (!viewersToggle)
        return viewers;
    QList<Viewer> out;
    std::copy_if(viewers.cbegin(), viewers.cend(), std::back_inserter(out), [](const Viewer &v) { return v.liked; });
    return out;
}

void StoryViewer::drawViewers(QPainter &p, const QRectF &c)
{
    if (!viewersOpen)
        return;
    const Theme *theme = Theme::get();
    p.fillRect(c, QColor(0, 0, 0, 100));
    // The panel takes the lower 62% of the card: a card 800 high gets a panel 496 high that starts
    // 304 below its top edge.
    const double ph = 0.62 * c.height();
    const double top = c.y() + c.height() - ph;
    p.setPen(Qt::NoPen);
    p.setBrush(theme->panel);
    // The extra 20 of height pushes the lower rounded corners (radius 16) below the card's bottom
    // edge, so only the upper ones fall inside the card.
    p.drawRoundedRect(QRectF(c.x(), top, c.width(), ph + 20), 16, 16);

    p.setPen(theme->text);
    p.setFont(theme->font(15, 600));
    p.drawText(QRectF(c.x() + 18, top + 10, c.width() - 36, 30), Qt::AlignLeft | Qt::AlignVCenter,
        viewersLoading ? QStringLiteral("Просмотры…") : QStringLiteral("Просмотры: %1").arg(viewers.size()));

    // Counted over the full list rather than viewerRows(), so the number on the chip does not
    // change when the filter is switched on.
    const auto likers = std::count_if(viewers.cbegin(), viewers.cend(), [](const Viewer &v) { return v.liked; });
    // Reset on each paint, so that without likes no rectangle of an earlier chip is left behind.
    toggleRect = QRectF();
    if (likers > 0) {
        const QFont chipFont = theme->font(13, 600);
        const QString label = QStringLiteral("♥ ") + QString::number(likers);
        const double w = QFontMetricsF(chipFont).horizontalAdvance(label) + 22;
        toggleRect = QRectF(c.x() + c.width() - 18 - w, top + 12, w, 26);
        QColor fill = kHeartRed;
        // With the filter off the chip is a faint red with red text; with it on, solid red with
        // white text.
        if (!viewersToggle)
            fill.setAlpha(34);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(toggleRect, 13, 13);
        p.setPen(viewersToggle ? QColor(Qt::white) : kHeartRed);
        p.setFont(chipFont);
        p.drawText(toggleRect, Qt::AlignCenter, label);
    }

    p.save();
    // Scrolled rows must not run over the title and chip, so painting is limited to the area below
    // them. Intersecting keeps a clip the painter already has, and the restore at the end lifts
    // this one.
    p.setClipRect(QRectF(c.x(), top + 46, c.width(), ph - 46), Qt::IntersectClip);
    const QFont nameFont = theme->font(14, 600);
    const QFont timeFont = theme->font(12, 400);
    const QFont heartFont = theme->font(16, 400);
    const QFontMetricsF nameMetrics(nameFont);
    // Row i starts at top + 50 + 52 * i - viewersScroll; with a scroll of 104 the third row (i =
    // 2) stands where the first one was.
    double y = top + 50 - viewersScroll;
    for (const Viewer &row : viewerRows()) {
        // Rows wholly outside the visible strip are not painted, but y still advances for them
        // below, otherwise the later rows would move up.
        if (y + kRowHeight >= top + 46 && y <= c.bottom()) {
            paint::avatar(p, QRectF(c.x() + 16, y + 6, 40, 40), row.avatarUrl, row.name, row.userId, QString());
            // The 80 covers the left offset of 66 and a right margin of 14, and the 44 keeps the
            // heart column free. On a card 400 wide the name gets 276 and ends by x = 342, while
            // the heart's box starts at 356.
            const QString name = nameMetrics.elidedText(row.name, Qt::ElideRight, c.width() - 80 - 44);
            p.setPen(theme->text);
            p.setFont(nameFont);
            p.drawText(QRectF(c.x() + 66, y + 6, c.width() - 80, 20), Qt::AlignLeft | Qt::AlignVCenter,
                emoji::isolated(name));
            // The badges start right after the shortened name, hence the width of the elided text
            // and not of row.name.
            paint::badges(p, c.x() + 66 + nameMetrics.horizontalAdvance(name), QRectF(c.x() + 66, y + 6, 0, 20),
                row.person);
            p.setPen(theme->muted);
            p.setFont(timeFont);
            p.drawText(QRectF(c.x() + 66, y + 26, c.width() - 80, 18), Qt::AlignLeft | Qt::AlignVCenter,
                row.viewedAt.isValid() ? story::ago(row.viewedAt) : QString());
            if (row.liked) {
                p.setPen(kHeartRed);
                p.setFont(heartFont);
                p.drawText(QRectF(c.x() + c.width() - 44, y + 6, 28, 40), Qt::AlignCenter, QStringLiteral("♥"));
            }
        }
        y += kRowHeight;
    }
    // Tests the full list and waits for the reply, so the empty notice does not flash up during
    // loading.
    if (!viewersLoading && viewers.isEmpty()) {
        p.setPen(theme->muted);
        p.setFont(theme->font(14, 400));
        p.drawText(QRectF(c.x(), top + 60, c.width(), 40), Qt::AlignCenter, QStringLiteral("Пока никто не посмотрел"));
    }
    p.restore();
}

void StoryViewer::ownMenu()
{
    const story::Story *s = current();
    if (!s)
        return;
    pause();
    const int n = framesOf(users.at(userIndex), s->key());
    const QColor tint = Theme::get()->secondaryText;
    QMenu menu(this);
    QAction *add = menu.addAction(icons::icon(QStringLiteral("plus"), tint), QStringLiteral("Добавить в историю"));
    // Stays null when the publication has a single frame. The final comparison with the chosen
    // action is then false, and that frame is deleted on its own.
    QAction *whole = nullptr;
    if (n > 1) {
        menu.addAction(icons::icon(QStringLiteral("delete"), tint), QStringLiteral("Удалить этот кадр"));
        whole = menu.addAction(
            icons::icon(QStringLiteral("delete"), tint), QStringLiteral("Удалить историю целиком (%1)").arg(n));
    } else {
        menu.addAction(icons::icon(QStringLiteral("delete"), tint), QStringLiteral("Удалить историю"));
    }
    const QRectF t = trashBox();
    const QPointer<StoryViewer> self(this);
    // Taken before the menu opens, to be compared once its loop has ended.
    const quint64 generation = story::Feed::get()->generation();
    QAction *chosen = menu.exec(mapToGlobal(QPoint(qRound(t.left()), qRound(t.bottom()))));
    // The menu ran its own loop: the viewer may have closed, or the account changed.
    if (!self || !isVisible() || story::Feed::get()->generation() != generation)
        return;
    // A menu dismissed without a choice returns null, so the playback paused above goes on.
    if (!chosen) {
        resume();
    } else if (chosen == add) {
        // Fetched before close(), because the timer below needs the parent window and not this
        // viewer. As the timer's context object it also cancels the call if the window is
        // destroyed first.
        QWidget *window = parentWidget();
        close();
        // The composer starts with a file dialog, whose loop would delete this
        // closed viewer under the running handler: open it once this returns.
        QTimer::singleShot(0, window, [window] { StoryComposer::open(window); });
    } else {
        removeCurrent(chosen == whole);
    }
}

void StoryViewer::removeCurrent(bool whole)
{
    const story::Story *s = current();
    if (!s)
        return;
    // The frame and the user id are copied by value: the dialog runs an event loop and the
    // deletion finishes later still, and by then s may no longer point at this frame.
    const story::Story deleted = *s;
    const QString userId = users.at(userIndex).userId;
    const int n = framesOf(users.at(userIndex), deleted.key());
    QString text;
    if (whole)
        text = QStringLiteral("Удалится вся история — кадров в ней: %1. Вернуть не получится.").arg(n);
    else if (n < 2)
        text = QStringLiteral("Удалить эту историю? Вернуть не получится.");
    else
        text = QStringLiteral("Удалить этот кадр? Вернуть не получится.");
    const QPointer<StoryViewer> self(this);
    const quint64 generation = story::Feed::get()->generation();
    const auto answer = QMessageBox::question(
        this, QStringLiteral("Удалить историю"), text, QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
    if (!self || !isVisible() || story::Feed::get()->generation() != generation)
        return;
    // Any answer but Yes leaves the story alone and resumes playback.
    if (answer != QMessageBox::Yes) {
        resume();
        return;
    }
    // The callback holds a guarded pointer and its own copies, so a result that arrives after the
    // viewer is gone is dropped.
    story::Feed::get()->remove(deleted, whole, [self, userId, deleted, whole](bool ok) {
        if (self)
            self->removed(userId, deleted, whole, ok);
    });
}

void StoryViewer::removed(const QString &userId, const story::Story &deleted, bool whole, bool ok)
{
    if (!ok) {
        emit Store::get()->problem(QStringLiteral("Не удалось удалить историю"));
        resume();
        return;
    }
    // The result belongs to the user it was asked for, wherever the viewer is now.
    int u = -1;
    for (int i = 0; i < users.size(); ++i) {
        if (users.at(i).userId == userId)
            u = i;
    }
    // The user has left the list in the meantime, so there is nothing here to repair.
    if (u < 0)
        return;
    QList<story::Story> &stories = users[u].stories;
    int first = -1;
    // Runs from the end so that a removal does not shift the frames still to be checked. It leaves
    // first at the lowest removed index: deleting publication B from A, B, B, C removes 2, then 1,
    // and first is 1.
    for (int i = int(stories.size()) - 1; i >= 0; --i) {
        const bool match = whole ? stories.at(i).key() == deleted.key() : stories.at(i).id == deleted.id;
        if (match) {
            stories.removeAt(i);
            first = i;
        }
    }
    const bool shown = u == userIndex;
    // The frame that moved into the gap is shown, C at index 1 in the example above. If the last
    // frames went, the index is clamped: removing index 2 of three shows index 1.
    if (!stories.isEmpty()) {
        if (shown)
            show(u, qMin(qMax(first, 0), int(stories.size()) - 1));
        else
            update();
        return;
    }
    // A user without frames has nothing to show, so the entry goes as well, and userIndex must
    // then be brought in line with the shorter list.
    users.removeAt(u);
    if (users.isEmpty()) {
        close();
        return;
    }
    if (shown) {
        // The next user has slid into the same index. If the removed one was last, the index falls
        // back to the new last: index 2 of three users becomes 1.
        show(qMin(userIndex, int(users.size()) - 1), 0);
    } else {
        // Another user shown: keep showing it where it now stands.
        if (u < userIndex)
            --userIndex;
        update();
    }
}
