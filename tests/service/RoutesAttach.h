#pragma once
// Polls created from the attachment sheet (RoutesAttach.cpp); installed by
// the service itself.

class TestService;

void addAttachRoutes(TestService &service);
