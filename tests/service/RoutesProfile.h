#pragma once
// What the profile sheet asks about a person or a chat beyond the chat list:
// gifts, story notification muting, invite links and reports.

class TestService;

void addProfileRoutes(TestService &service);
