// The peer-to-peer server list of one-to-one calls. Hosts and the relay's
// account are settings whose defaults are fixed at build time; they are
// only read here, and never shown, logged or written back.

#include <QSettings>

#include "calls/CallEngine.h"
#include "BuildConfig.h"

namespace {

// A stored value, or the default when it is absent or could not stand in a
// server line (empty, or holding a space or "|", which separate its parts).
QString setting(const QSettings &settings, const char *key, const char *fallback)
{
    const QString value = settings.value(QLatin1String(key)).toString().trimmed();
    if (value.isEmpty() || value.contains(QLatin1Char(' ')) || value.contains(QLatin1Char('|')))
        return QString::fromUtf8(fallback);
    return value;
}

} // namespace

QList<QString> CallEngine::p2pServers()
{
    const QSettings settings;
    const QString relay = setting(settings, "calls/relayHost", TARV_RELAY_HOST);
    return {
        QStringLiteral("stun:%1:19302").arg(setting(settings, "calls/stunHost1", TARV_STUN_HOST_1)),
        QStringLiteral("stun:%1:19302").arg(setting(settings, "calls/stunHost2", TARV_STUN_HOST_2)),
        QStringLiteral("turn:%1:3478?transport=udp turn:%1:3478?transport=tcp|%2|%3")
            .arg(relay, setting(settings, "calls/relayUser", TARV_RELAY_USER),
                setting(settings, "calls/relayCredential", TARV_RELAY_CREDENTIAL)),
    };
}
