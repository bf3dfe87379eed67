#pragma once
// Looks up what message content only names: polls by id, link previews by
// URL, gifts and stickers by id. Views ask on every paint; the getters never
// block and ask the service at most once per key, answering with an empty
// value until the reply is in, then `resolved` tells the views to redraw.
// Polls are also kept current by the hub's "PollUpdated" and changed by the
// poll actions.

#include "media/LinkCard.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

struct Reply;

class Resolver : public QObject {
    Q_OBJECT
public:
    static Resolver *get();

    // The cached poll, or an empty object while it is unknown.
    QJsonObject poll(const QString &id);
    // The cached preview, or an empty card while unknown or when the service
    // had nothing to show.
    LinkCard link(const QString &url);
    // The gift's picture URL, or empty; its label is then in giftLabels.
    QString gift(const QString &id);
    // The sticker's picture URL, or empty; a value that already is a URL
    // ("http..." or "/...") comes back as it is.
    QString sticker(const QString &idOrUrl);

    // Poll actions: each sends its request every time and stores the poll
    // the service answers with; nothing changes before the answer.
    void refetchPoll(const QString &id);
    void vote(const QString &id, const QList<int> &indexes);
    void closePoll(const QString &id);

    // For an account switch: forgets the polls (their "myVotes" belong to the
    // account that asked) and drops poll answers still on their way.
    // Stickers, gifts and link previews are the same for every account.
    void clear();

    // Whether an id taken from message content or the hub may name a path
    // segment: not empty, not "." or "..", at most 200 characters, no
    // control characters or blanks. Valid ids are still percent-encoded.
    static bool validId(const QString &id);

    // Read directly by the views while painting; changed only here.
    QHash<QString, QString> stickers;   // sticker id -> picture URL
    QHash<QString, QString> gifts;      // gift id -> picture URL
    QHash<QString, QString> giftLabels; // gift id -> "Подарок · name" or "Подарок"
    QHash<QString, LinkCard> links;     // URL as given -> preview
    QHash<QString, QJsonObject> polls;  // poll id -> poll object
    QSet<QString> asked;                // "p:", "l:", "g:", "s:" + id or URL

signals:
    void resolved();

private:
    Resolver();
    ~Resolver() override;

    void onHub(const QString &target, const QJsonArray &arguments);
    void pollUpdated(QJsonObject payload);
    // Sends a poll request and stores the answer, unless the account changed
    // in between or the answer is not a poll.
    void askPoll(const QString &method, const QString &path, const QJsonObject &body, const QString &id);
    void storePoll(const Reply &reply, const QString &id, quint64 generation);

    quint64 m_generation = 0;
};
