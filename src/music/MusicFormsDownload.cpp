// Downloading a track: the quality menu, the service's answer naming the
// file, and the file itself streamed into the music folder.

#include "music/MusicDownload.h"
#include "music/MusicForms.h"

#include "core/Api.h"
#include "core/Session.h"
#include "core/Store.h"
#include "look/Icons.h"
#include "look/Theme.h"
#include "media/Files.h"
#include "music/Music.h"

#include <QCursor>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStandardPaths>
#include <QUrl>


namespace {

const QString kFetchFailed = QStringLiteral("Не удалось скачать");
const QString kSaveFailed = QStringLiteral("Не удалось сохранить файл");
const QString kFallbackName = QStringLiteral("track.mp3");
void toast(const QString &text) { emit Store::get()->problem(text); }

// The same scheme, host and port.
bool sameOrigin(const QUrl &a, const QUrl &b)
{
    const auto port = [](const QUrl &u) { return u.port(u.scheme() == QLatin1String("https") ? 443 : 80); };
    return a.scheme() == b.scheme() && !a.host().isEmpty() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
        && port(a) == port(b);
}

// The file's address: a path on the service, or an absolute one over https
// (plain http only on the loopback origin tests point the client at). Never
// a local file or a resource, so the service cannot make the client copy
// one into the user's folder. Invalid when not allowed.
QUrl fileUrl(const QString &ref)
{
    const QUrl base(Api::base());
    if (ref.startsWith(QLatin1Char('/'))) {
        const QUrl url(Api::base() + ref, QUrl::StrictMode);
        return url.isValid() && sameOrigin(url, base) ? url : QUrl();
    }
    const QUrl url(ref, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return {};
    if (url.scheme() == QLatin1String("https"))
        return url;
    if (url.scheme() == QLatin1String("http") && base.scheme() == QLatin1String("http") && sameOrigin(url, base))
        return url;
    return {};
}

// Fetches what the service's answer names.
void fetchFile(const QString &ref, const QString &fileName)
{
    const QUrl url = fileUrl(ref);
    if (!url.isValid()) {
        toast(kFetchFailed);
        return;
    }
    const QString dir = musicui::musicFolder();
    // A file already there keeps its name; the new one is "name (1).mp3".
    const QString path
        = dir.isEmpty() || !QDir().mkpath(dir) ? QString() : files::reserve(dir, musicui::trackFileName(fileName), 1);
    if (path.isEmpty()) {
        toast(kSaveFailed);
        return;
    }

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // The token may ride along: it must never be carried to another origin.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    request.setHeader(QNetworkRequest::UserAgentHeader, Api::userAgentFor(url));
    // Only a path on the service gets the token, never a host it names.
    if (ref.startsWith(QLatin1Char('/')))
        request.setRawHeader("Authorization", "Bearer " + Session::get()->access.toUtf8());
    files::stream(Api::get()->net()->get(request), path, [path](files::Saved saved) {
        if (saved != files::Saved::Done) {
            toast(saved == files::Saved::FetchFailed ? kFetchFailed : kSaveFailed);
            return;
        }
        toast(QStringLiteral("Трек сохранён в «Музыка/Тарвело»"));
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
    });
}

} // namespace

namespace musicui {

QString musicFolder()
{
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    return music.isEmpty() ? QString() : music + QStringLiteral("/Тарвело");
}

QString trackFileName(const QString &fromService)
{
    const QString name = files::cleanName(fromService);
    return name.isEmpty() ? kFallbackName : name;
}

void fetchTrack(const QString &trackId, const QString &quality)
{
    toast(QStringLiteral("Готовлю файл…"));
    const quint64 gen = music::Account::get()->generation();
    Api::get()->authorized(QStringLiteral("GET"),
        QStringLiteral("/music/tracks/%1/download?quality=%2").arg(Api::seg(trackId), Api::seg(quality)),
        [gen](const Reply &r) {
        // Asked for an account that is no longer the active one: its file
        // must not be fetched with the new account's token.
        if (gen != music::Account::get()->generation())
            return;
        if (!r.ok()) {
            const QString error = r.error();
            toast(error.isEmpty() ? kFetchFailed : error);
            return;
        }
        const QJsonObject data = r.data().toObject();
        const QJsonValue url = data.value(QLatin1String("url"));
        const QJsonValue fileName = data.value(QLatin1String("fileName"));
        if (!url.isString() || url.toString().isEmpty()) {
            toast(kFetchFailed);
            return;
        }
        fetchFile(url.toString(), fileName.isString() ? fileName.toString() : QString());
    });
}

void download(QWidget *parent, const music::Song &song)
{
    const Theme *theme = Theme::get();
    const QIcon icon = icons::icon(QStringLiteral("download"), theme->secondaryText);
    const QString suffix = song.kbps > 0 ? QStringLiteral(" — %1 кбит/с").arg(song.kbps) : QString();
    const QString id = song.id;

    // The menu runs a loop of its own, during which its parent may close and
    // take the menu along: nothing is touched once it is gone.
    const QPointer<QMenu> menu = new QMenu(parent);
    QAction *low = menu->addAction(icon, QStringLiteral("Обычное качество — MP3, 128 кбит/с"));
    QAction *high = menu->addAction(icon, QStringLiteral("Высокое качество") + suffix);
    menu->addSeparator();
    menu->addAction(QStringLiteral("Скачивание — с VIP. Файл ляжет в «Музыка/Тарвело»."))->setEnabled(false);
    QAction *chosen = menu->exec(QCursor::pos());
    if (!menu)
        return;
    const QString quality = chosen == low ? QStringLiteral("low") : chosen == high ? QStringLiteral("high") : QString();
    delete menu.data();
    if (!quality.isEmpty())
        fetchTrack(id, quality);
}

} // namespace musicui
