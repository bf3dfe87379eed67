#include "music/ComposerPage.h"

#include <QJsonObject>

namespace music {

namespace {

QString text(const QJsonObject &o, const char *key) { return o.value(QLatin1String(key)).toString(); }

} // namespace

ComposerPage ComposerPage::parse(const QString &id, const QJsonValue &value)
{
    const QJsonObject o = value.toObject();
    ComposerPage p;
    p.id = id;
    p.name = text(o, "name");
    p.avatarUrl = text(o, "avatarUrl");
    p.about = text(o, "about");
    p.links = text(o, "links");
    p.tracks = o.value(QLatin1String("tracks")).toInt(0);
    // Read as a track's play count is: the fraction dropped, held at the
    // ends of the 64-bit range.
    p.plays = Song::parse(QJsonObject{{QStringLiteral("plays"), o.value(QLatin1String("plays"))}}).plays;
    p.songs = music::songs(o.value(QLatin1String("songs")));
    return p;
}

} // namespace music
