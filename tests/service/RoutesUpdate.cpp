// The desktop update manifest, outside "/api" and without a token, answered
// from the data member "updateManifest": an object or an array is served as
// JSON, a string as it stands (a body that is not JSON), and without the
// member the manifest is not found (404). Tests change it with seed() or
// "POST /control/seed".

#include "RoutesUpdate.h"

#include "TestService.h"

#include <QJsonValue>

void addUpdateRoutes(TestService &service)
{
    service.route(
        "GET", QStringLiteral("/downloads/desktop/linux.json"),
        [](const TestService::Call &c) {
        const QJsonValue manifest = c.service->data().value(QStringLiteral("updateManifest"));
        if (manifest.isString()) {
            TestService::Response r;
            r.contentType = "text/plain; charset=utf-8";
            r.body = manifest.toString().toUtf8();
            return r;
        }
        if (manifest.isObject() || manifest.isArray())
            return TestService::Response::json(manifest);
        return TestService::Response::error(404, QStringLiteral("not found"));
        },
        TestService::Auth::None);
}
