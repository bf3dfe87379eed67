#pragma once
// Connects the client under test to the in-process test service: its REST
// and hub calls go to the service's loopback port, and the process-wide
// session holds tokens the service issued; settle() waits for the client's
// replies. Header-only, so that tests which are not GUI tests use it without
// linking tarv_test_support.

#include "core/Api.h"
#include "core/Session.h"
#include "service/TestService.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QString>
#include <QTest>

class ServiceLogin {
public:
    // Sends the client's calls to the running service.
    static void pointAt(const TestService &service) { qputenv("TARV_API_BASE", service.origin().toUtf8()); }

    // Starts the service and sends the client's calls to it. False when the
    // service did not start.
    [[nodiscard]] static bool start(TestService &service)
    {
        if (!service.start())
            return false;
        pointAt(service);
        return true;
    }

    // Signs the client in as `user` with fresh tokens of the service.
    static TestService::Tokens signIn(TestService &service, const QString &user)
    {
        TestService::Tokens const t = service.issueTokens(user);
        Session::get()->save(t.access, t.refresh, user);
        return t;
    }

    // Waits until every REST reply the client started has been delivered.
    static void settle()
    {
        QTRY_VERIFY_WITH_TIMEOUT(
            Api::get()->net()->findChildren<QNetworkReply *>().isEmpty() && Api::get()->readsInFlight() == 0, 10000);
    }

    // Keeps the session file in the test's folders, starts the service,
    // points the client at it and signs in as `user`. False when the service
    // did not start.
    [[nodiscard]] static bool startSignedIn(TestService &service, const QString &user)
    {
        QStandardPaths::setTestModeEnabled(true);
        if (!start(service))
            return false;
        signIn(service, user);
        return true;
    }
};
