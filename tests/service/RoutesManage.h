#pragma once
// Changes an owner or administrator makes to a group or channel
// (RoutesManage.cpp). The caller's role and rights come from the caller's
// entry in the chat's "members" ("role", "adminPermissions") and else from
// the chat's own "myRole" and "myAdminPermissions"; an owner holds every
// right. A caller who is not in the chat gets 404, one without the right 403
// with a Russian "error" text.
//
//   PUT    /api/chats/{id}                     right 1: "name" (required, not
//                                              blank), "description",
//                                              "avatarUrl", and "isPublic" or
//                                              "allowComments" when sent
//   PUT    /api/chats/{id}/link                right 1: "link" into
//                                              "publicLink"; empty clears it;
//                                              latin letters, digits, "_",
//                                              at most 32; 409 when another
//                                              chat has it
//   DELETE /api/chats/{id}/invite              right 16: a new "inviteLink"
//                                              (GET is in RoutesProfile.cpp)
//   PUT    /api/chats/{id}/protected           right 1: "enabled" into
//                                              "protectedContent"
//   PUT    /api/chats/{id}/auto-delete         right 1: "seconds" (>= 0) into
//                                              "autoDeleteSeconds"
//   PUT    /api/chats/{id}/member-permissions  right 1, groups only:
//                                              "memberPermissions",
//                                              "slowModeSeconds" (>= 0)
//   POST   /api/chats/{id}/topics/enabled      right 1, groups only:
//                                              "enabled" into "hasTopics"
//   POST   /api/chats/{id}/topics              right 1, groups only: "name"
//                                              (not blank), "icon"; adds to
//                                              "topics" {groupId: [...]} and
//                                              answers the topic (201)
//   PATCH  /api/chats/{id}/topics/{topic}      right 1: "name" (not blank)
//   DELETE /api/chats/{id}/topics/{topic}      right 1; the general topic
//                                              (the group's id) stays (400)
//   PUT    /api/chats/{id}/members/{user}/role right 64: "userId" (as in the
//                                              path), "role" "Admin" or
//                                              "Member"; the owner stays (403)
//   PUT    /api/chats/{id}/members/{user}/permissions
//                                              right 64, an admin's
//                                              "adminPermissions"; one who is
//                                              not the owner changes only the
//                                              bits they hold (403)
//   GET    /api/chats/{id}/bans                right 128: [{"user", "bannedAt"}]
//                                              from "bans" {chatId: [{"userId",
//                                              "bannedAt"}]}, in the order held
//   DELETE /api/chats/{id}/bans/{user}         right 128; 404 when not banned
//   POST   /api/chats/{id}/members             right 16, or none in a group
//                                              whose memberPermissions hold
//                                              128: "userId" joins as a
//                                              "Member"; 404 for an unknown
//                                              user, 409 when already in
//                                              the chat

class TestService;

void addManageRoutes(TestService &service);
