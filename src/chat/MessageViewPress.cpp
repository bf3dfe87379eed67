// What a left press on a row's region does: links, pictures, files, voice,
// reactions, quotes, polls, profiles, comments, bot keys and speech. Every
// press acts on the message as the rows were last built from it.

#include "chat/MessageView.h"

#include "core/Store.h"
#include "look/WebLink.h"
#include "media/Player.h"
#include "media/Resolver.h"
#include "media/Speech.h"

#include <QJsonObject>
#include <QMessageBox>
#include <QPointer>
#include <QUrl>

#include <algorithm>

namespace {

// A decimal number of a region's data; 0 when unreadable.
int number(QStringView text)
{
    bool ok = false;
    const int n = text.toInt(&ok);
    return ok ? n : 0;
}

// Clamped, so a point outside the region gives an end of the range: 30 of 120 is 0.25, and -5 is
// 0.
double fraction(double d, double width) { return std::clamp(d / width, 0.0, 1.0); }

} // namespace

void MessageView::pressHit(const Hit &hit, const QRectF &rect, const Item &row, const QPointF &point)
{
    // Null for a row without a message in the list; the cases that use m check it first. It points
    // into shown, which a rebuild replaces, so it must not be used after something that may
    // rebuild.
    const Message *m = row.message >= 0 && row.message < shown.size() ? &shown.at(row.message) : nullptr;
    switch (hit.kind) {
    case 0:
    case 8:
        weblink::open(QUrl(hit.data, QUrl::TolerantMode));
        break;
    case 1: {
        if (!m) {
            emit openImage(hit.data);
            break;
        }
        QStringList urls;
        int index = 0;
        for (const Attachment &a : m->attachments) {
            if (a.kind != u"image")
                continue;
            // The index counts images, not attachments: for image A, a file and image B, a press
            // on B gives 1. If the pressed url is not among them it stays 0.
            if (a.url == hit.data)
                index = int(urls.size());
            urls.append(a.url);
        }
        if (urls.size() >= 2)
            emit openImages(urls, index);
        else
            emit openImage(hit.data);
        break;
    }
    case 2:
        emit openVideo(hit.attachment);
        break;
    case 3:
        emit openFile(hit.attachment);
        break;
    case 4:
        if (m)
            Store::get()->react(chatKey, m->id, hit.data);
        break;
    case 5:
    case 7:
        Player::get()->toggle(hit.data);
        break;
    case 6:
        // rect was already moved to viewport coordinates by the caller, so the difference is the
        // distance into the region.
        Player::get()->seek(hit.data, fraction(point.x() - rect.left(), rect.width()));
        break;
    case 9:
        focusMessage(hit.data);
        break;
    case 10:
        pickPollOption(hit);
        break;
    case 11: {
        // No entry means no option was touched since the last vote was sent, and the press does
        // nothing.
        const auto found = pollPicks.constFind(hit.data);
        if (found == pollPicks.cend())
            break;
        // Copied before the erase, which ends the iterator's validity. The entry goes even when
        // the set is empty, but then no vote is sent.
        const QSet<int> picks = *found;
        pollPicks.erase(found);
        viewport()->update();
        if (!picks.isEmpty())
            Resolver::get()->vote(hit.data, QList<int>(picks.cbegin(), picks.cend()));
        break;
    }
    case 12:
        Resolver::get()->vote(hit.data, {});
        break;
    case 13: {
        // The question's loop may outlive the view; the poll id is a copy.
        const QString poll = hit.data;
        const QPointer<MessageView> alive(this);
        const auto answer = QMessageBox::question(this, QStringLiteral("Завершить опрос?"),
            QStringLiteral("Голосовать больше будет нельзя, итоги увидят все."), QMessageBox::Yes | QMessageBox::No);
        if (alive && answer == QMessageBox::Yes)
            Resolver::get()->closePoll(poll);
        break;
    }
    case 14:
        emit openProfile(hit.data);
        break;
    case 15:
        emit openComments(hit.data);
        break;
    case 16: {
        // Data the layout did not write (no two numbers) presses no key.
        const QList<QStringView> parts = QStringView(hit.data).split(QLatin1Char(':'));
        bool rowOk = false;
        bool columnOk = false;
        const int r = parts.size() == 2 ? parts.at(0).toInt(&rowOk) : -1;
        const int c = parts.size() == 2 ? parts.at(1).toInt(&columnOk) : -1;
        // Column c is checked against row r itself, as keyboard rows may differ in length: "1:2"
        // needs a second row with at least three buttons.
        if (!m || !rowOk || !columnOk || r < 0 || r >= m->inlineKeyboard.size() || c < 0
            || c >= m->inlineKeyboard.at(r).size())
            break;
        emit botKey(Message(*m), BotButton(m->inlineKeyboard.at(r).at(c)));
        break;
    }
    case 17:
        if (m)
            Speech::get()->tap(chatKey, m->id, m->sentAt, hit.data);
        break;
    case 18:
        Speech::get()->togglePause();
        break;
    case 19: {
        const double d = point.x() - rect.left();
        const double track = rect.width() - 70;
        // The track is the region's width less 70: in a region 270 wide, a press 50 from the left
        // gives 50 / 200 = 0.25. The test keeps the divisor from being zero or negative.
        Speech::get()->seek(track > 1 ? d / track : d);
        break;
    }
    case 20:
        Speech::get()->stop();
        break;
    default:
        break;
    }
}

void MessageView::pickPollOption(const Hit &hit)
{
    // For an option the data holds its index, so the poll id travels in the attachment's url; in
    // the other poll cases the data is the id itself.
    const QString id = hit.attachment.url;
    const int index = number(hit.data);
    if (Resolver::get()->poll(id).value(QStringLiteral("isMultiple")).toBool()) {
        // Picks gather here, the first one creating the set, and are sent by a press on a region
        // of kind 11. remove() tells whether the option was picked, so a second press takes it
        // back. A single-choice poll skips this and votes at once.
        QSet<int> &picks = pollPicks[id];
        if (!picks.remove(index))
            picks.insert(index);
        viewport()->update();
        return;
    }
    Resolver::get()->vote(id, {index});
}
