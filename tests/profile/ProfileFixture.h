#pragma once
// The profile tests' world: the test service seeded from profile.json, the
// client signed in as u-me with the chat list and saved names loaded, and
// three small photos on the service for u-boris.

#include <QColor>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include "core/Store.h"
#include "service/TestService.h"
#include "support/Encoded.h"
#include "support/ServiceLogin.h"

namespace profile {

inline const QString kMe = QStringLiteral("u-me");

// Starts the service, signs in and loads the store from the fixture file
// (under tests/profile/). False on any failure.
[[nodiscard]] inline bool start(TestService &service, const char *fixtures = "profile.json")
{
    if (!ServiceLogin::startSignedIn(service, kMe))
        return false;
    QString problem;
    if (!service.loadFixtures(QStringLiteral(TARV_SOURCE_DIR "/tests/profile/") + QLatin1String(fixtures), &problem)) {
        qWarning() << problem;
        return false;
    }
    const QList<QColor> fills{QColor("#d9534f"), QColor("#5cb85c"), QColor("#428bca")};
    for (int i = 0; i < fills.size(); ++i) {
        QImage photo(160, 200, QImage::Format_RGB32);
        photo.fill(fills.at(i));
        service.putFile(QStringLiteral("/media/p%1.png").arg(i + 1), encoded(photo), "image/png");
    }
    Store *store = Store::get();
    store->loadContactNames();
    store->loadChats();
    ServiceLogin::settle();
    const bool seeded = QLatin1String(fixtures) != QLatin1String("profile.json")
        || (store->chat(QStringLiteral("g-team")) && !store->contactNames.isEmpty());
    return store->chatsState() == Store::ChatsState::Loaded && !store->chats.isEmpty() && seeded;
}

} // namespace profile
