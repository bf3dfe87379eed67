#pragma once
// Opening people and chats on the test service, and the story events its hub
// pushes:
//   GET  /api/users/@{name}   the user with that user name (any letter case);
//                             other ids under /api/users/ as before
//   POST /api/chats/direct    {"targetUserId"}: the direct chat of the caller
//                             and that user, made when missing
//   POST /api/chats/{id}/join the caller becomes a member of a public chat
// Direct chats made here get the ids "d-" followed by the two user ids.

#include <QString>

class TestHub;

// The two story events as the service sends them; each returns how many
// connections got it.
int pushStoryComment(TestHub &hub, const QString &toUserId, const QString &storyId, const QString &fromUserId,
    const QString &displayName, const QString &username, const QString &avatarUrl, const QString &text);
int pushStoryNotice(TestHub &hub, const QString &toUserId, const QString &authorId, const QString &name,
    const QString &avatarUrl, const QString &text);
