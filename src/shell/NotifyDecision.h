#pragma once
// What a new message or a story event turns into: nothing, a read mark for
// the conversation in front of the user, or a tray balloon with its seven
// parts. Pure functions of their arguments, so the main window only gathers
// the window state and the settings and acts on the outcome.

#include <QHash>
#include <QJsonArray>
#include <QString>

#include "model/Models.h"

struct NotifyDecision {
    enum class Outcome { Nothing, MarkRead, Balloon };

    // The window state and the settings, read by the caller at the moment
    // of use.
    struct Context {
        bool windowActive = false;
        QString shownKey; // the conversation key the pane shows; empty when none
        QString myId;
        QString myUsername;
        bool notifyOn = true;   // "notify"
        bool mentionsOn = true; // "notifyMentions"
        bool previewOn = true;  // "notifyPreview"
    };

    Outcome outcome = Outcome::Nothing;
    // The arguments of MainWindow::notify, in its order.
    QString target;
    QString title;
    QString text;
    QString avatarUrl;
    QString name;
    QString colorKey;
    QString ring;

    // Balloon texts longer than this many UTF-16 units are cut.
    static constexpr int kTextLimit = 200;

    // A new message of another user in chat (the store's copy whose last
    // message is this one).
    static NotifyDecision forMessage(const Chat &chat, const Message &message, const Context &context);
    // The hub event "StoryCommentAdded" (its arguments): a balloon, or
    // nothing without comments on, without a sender or for one's own comment.
    static NotifyDecision forStoryComment(
        const QJsonArray &arguments, const QString &myId, const QHash<QString, QString> &contactNames, bool commentsOn);
    // The hub event "StoryNotice" (its arguments): always a balloon.
    static NotifyDecision forStoryNotice(const QJsonArray &arguments);

    // Whether text names the user: "@" and the user name anywhere, in any
    // letter case. Never for an empty user name.
    static bool mentions(const QString &text, const QString &username);
    // The first `limit` UTF-16 units of text at most, ending on a grapheme
    // boundary so no surrogate pair or combined character is split.
    static QString cut(const QString &text, int limit = kTextLimit);
};
