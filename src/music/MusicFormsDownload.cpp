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
// Room under the system's 255-byte limit for " (n)" and the hidden
// temporary name the file is written under before it is complete.
constexpr qsizetype kMaxNameBytes = 200;
// An extension longer than this is not one worth keeping whole.
constexpr qsizetype kMaxSuffixBytes = 16;

void toast(const QString &text) { emit Store::get()->problem(text); }

qsizetype utf8Size(const QString &s) { return s.toUtf8().size(); }

// Cuts text to at most `bytes` bytes of UTF-8 without splitting a character.
QString cutTo(QString text, qsizetype bytes)
{
    while (!text.isEmpty() && utf8Size(text) > bytes) {
        text.chop(1);
        if (!text.isEmpty() && text.back().isHighSurrogate())
            text.chop(1);
    }
    return text;
}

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
    QString name;
    name.reserve(fromService.size());
    for (const QChar c : fromService) {
        const QChar::Category kind = c.category();
        if (kind == QChar::Other_Control || kind == QChar::Other_Format)
            continue; // control characters, and bidi marks that disguise the extension
        name.append(c == QLatin1Char('/') || c == QLatin1Char('\\') ? QLatin1Char('_') : c);
    }
    name = name.trimmed();
    // A leading dot would hide the file, and "." or ".." name no file at all.
    while (name.startsWith(QLatin1Char('.')))
        name.remove(0, 1);
    name = name.trimmed();
    if (name.isEmpty())
        return kFallbackName;
    if (utf8Size(name) > kMaxNameBytes) {
        const QFileInfo info(name);
        const QString suffix = info.suffix();
        if (!suffix.isEmpty() && utf8Size(suffix) <= kMaxSuffixBytes) {
            const QString base = name.left(name.size() - suffix.size() - 1);
            name = cutTo(base, kMaxNameBytes - utf8Size(suffix) - 1).trimmed() + QLatin1Char('.') + suffix;
        } else {
            name = cutTo(name, kMaxNameBytes).trimmed();
        }
    }
    return name;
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
