// The chat list's global search: the filter follows every keystroke at once,
// and a pause of kSearchDelayMs after the last change that leaves at least
// two characters asks the service for people, chats and messages. Each
// reply replaces its own list; a reply of an older search, or of another
// account, is dropped.

#include "shell/ChatList.h"

#include "core/Api.h"
#include "core/Store.h"
#include "text/preview.h"

#include <QJsonArray>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QUrl>

namespace {

constexpr int kPreviewChars = 160;

// One query value: its UTF-8 with everything but letters, digits and "-._~"
// percent-encoded, so "&", "#", "+" and "/" stay inside the value.
QString queryValue(const QString &text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); }

} // namespace

ChatList::Found ChatList::Found::parse(const QJsonObject &o)
{
    Found f;
    f.messageId = str(o, "messageId");
    f.chatId = str(o, "chatId");
    f.chatName = str(o, "chatName");
    f.chatAvatarUrl = str(o, "chatAvatarUrl");
    f.senderId = str(o, "senderId");
    f.preview = QString::fromStdString(tarv::message_preview(str(o, "content").toStdString(), kPreviewChars, true));
    f.sentAt = str(o, "sentAt");
    f.time = parseIso(f.sentAt);
    return f;
}

void ChatList::setFilter(const QString &text)
{
    const QString before = filter;
    filter = text.trimmed();
    if (filter.size() < 2) {
        // Replies still under way belong to a text that is gone.
        ++searchSeq;
        messageHits.clear();
        foundUsers.clear();
        foundChats.clear();
        searchTimer.stop();
    } else {
        searchTimer.start();
    }
    // The place in the whole list is kept for when the search ends.
    QScrollBar *bar = verticalScrollBar();
    if (before.isEmpty() && !filter.isEmpty())
        m_scrollBeforeSearch = bar->value();
    rebuild();
    // New results start at their top; the end of the search goes back to
    // where the user was.
    if (filter != before && !filter.isEmpty())
        bar->setValue(0);
    else if (filter.isEmpty() && !before.isEmpty())
        bar->setValue(m_scrollBeforeSearch);
}

bool ChatList::searchCurrent(int seq, quint64 generation) const
{
    return seq == searchSeq && generation == Store::get()->generation();
}

void ChatList::renewSearch()
{
    m_searchGeneration = Store::get()->generation();
    ++searchSeq;
    messageHits.clear();
    foundUsers.clear();
    foundChats.clear();
    if (filter.size() >= 2)
        searchTimer.start();
}

void ChatList::search()
{
    const int seq = ++searchSeq;
    if (filter.size() < 2) {
        messageHits.clear();
        foundUsers.clear();
        foundChats.clear();
        rebuild();
        return;
    }
    // People and chats are found by name: one leading at sign is the user
    // name's mark, not part of it. Messages are searched for the text as typed.
    const QString name = filter.startsWith(QLatin1Char('@')) ? filter.mid(1) : filter;
    const quint64 generation = Store::get()->generation();
    Api *api = Api::get();

    api->authorized(QStringLiteral("GET"), QStringLiteral("/users/search?q=") + queryValue(name), QJsonObject(),
        guarded(this, [this, seq, generation](const Reply &reply) {
            if (!searchCurrent(seq, generation))
                return;
            QList<Person> people;
            const QJsonArray items = reply.data().toObject().value(QStringLiteral("items")).toArray();
            people.reserve(items.size());
            for (const QJsonValue &v : items)
                people.append(Person::parse(v.toObject()));
            foundUsers = people;
            rebuild();
        }));

    api->authorized(QStringLiteral("GET"), QStringLiteral("/chats/search?q=") + queryValue(name), QJsonObject(),
        guarded(this, [this, seq, generation](const Reply &reply) {
            if (!searchCurrent(seq, generation))
                return;
            const QString me = Store::get()->me();
            QList<Chat> chats;
            const QJsonArray items = reply.data().toArray();
            chats.reserve(items.size());
            for (const QJsonValue &v : items)
                chats.append(Chat::parse(v.toObject(), me));
            foundChats = chats;
            rebuild();
        }));

    api->authorized(QStringLiteral("GET"), QStringLiteral("/search/messages?q=") + queryValue(filter), QJsonObject(),
        guarded(this, [this, seq, generation](const Reply &reply) {
            if (!searchCurrent(seq, generation))
                return;
            QList<Found> hits;
            const QJsonArray items = reply.data().toArray();
            hits.reserve(items.size());
            for (const QJsonValue &v : items)
                hits.append(Found::parse(v.toObject()));
            messageHits = hits;
            rebuild();
        }));
}

QString ChatList::newFolderName(const QString &typed)
{
    const QString name = typed.trimmed();
    if (name.size() <= kFolderNameMax)
        return name;
    // Cut at the last character boundary at or before the limit: half an
    // emoji (a lone surrogate) is not text and the service would refuse or
    // mangle it.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
    finder.setPosition(kFolderNameMax);
    qsizetype end = kFolderNameMax;
    if (!finder.isAtBoundary()) {
        const qsizetype previous = finder.toPreviousBoundary();
        end = previous < 0 ? 0 : previous;
    }
    // A single character longer than the limit (a letter under a heap of
    // accents) is cut between its code points rather than dropped whole.
    if (end <= 0)
        end = kFolderNameMax;
    if (name.at(end - 1).isHighSurrogate())
        --end;
    return name.left(end);
}
