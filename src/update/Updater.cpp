#include "update/Updater.h"

#include "BuildConfig.h"
#include "core/Api.h"
#include "update/UpdatePlatform.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include <cmath>
#include <utility>

namespace {

const QString kVersion = QStringLiteral(TARV_VERSION);
constexpr int kPeriodMs = 6 * 60 * 60 * 1000;
const QString kManifestPath = QStringLiteral("/downloads/desktop/linux.json");
const QString kManifestOption = QStringLiteral("--update-manifest=");
// A manifest is a few hundred bytes of JSON; one this large is not one, and
// reading it on would only fill memory.
constexpr qint64 kLargestManifest = 1024 * 1024;
const char *const kTooLarge = "tarvManifestTooLarge";

int kind() { return UpdatePlatform::get().kind(); }

// The dotted numbers of a version; anything that is not one reads as 0.
QList<int> parts(const QString &version)
{
    QString text = version.trimmed();
    text = text.section(QLatin1Char('-'), 0, 0);
    text = text.section(QLatin1Char('+'), 0, 0);
    text = text.section(QLatin1Char(' '), 0, 0);
    QList<int> numbers;
    for (const QString &piece : text.split(QLatin1Char('.'))) {
        bool digits = !piece.isEmpty();
        for (QChar c : piece)
            digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        bool ok = false;
        const int n = digits ? piece.toInt(&ok) : 0;
        numbers.append(ok ? n : 0);
    }
    return numbers;
}

bool isLoopbackHost(const QString &host)
{
    if (host == QLatin1String("localhost"))
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// Code is fetched only over https, or over http from the loopback origin the
// tests point the client at.
bool fetchable(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    const QUrl base(Api::base());
    return scheme == QLatin1String("http") && base.scheme() == QLatin1String("http") && isLoopbackHost(url.host())
        && url.host().compare(base.host(), Qt::CaseInsensitive) == 0 && url.port(80) == base.port(80);
}

// The offered version ends up in file names and in a program argument.
bool plainVersion(const QString &version)
{
    static const QRegularExpression form(QStringLiteral("^[0-9]+(\\.[0-9]+){0,3}([-+][0-9A-Za-z.]+)?$"));
    return form.match(version).hasMatch();
}

bool isDigest(const QString &hex)
{
    static const QRegularExpression form(QStringLiteral("^[0-9a-f]{64}$"));
    return form.match(hex).hasMatch();
}

// The offer a manifest makes to this kind of installation; empty when the
// manifest is incomplete or names a package the updater must not fetch.
Updater::Offer readManifest(const QByteArray &body)
{
    const QJsonObject manifest = QJsonDocument::fromJson(body).object();
    Updater::Offer fresh;
    fresh.version = manifest.value(QStringLiteral("version")).toString();
    fresh.notes = manifest.value(QStringLiteral("notes")).toString();
    fresh.required = manifest.value(QStringLiteral("required")).toBool();
    const int k = kind();
    if (k != 2) {
        const QJsonObject package
            = manifest.value(k == 0 ? QStringLiteral("appimage") : QStringLiteral("deb")).toObject();
        fresh.url = package.value(QStringLiteral("url")).toString();
        if (fresh.url.startsWith(QLatin1Char('/')))
            fresh.url.prepend(Api::base());
        fresh.sha256 = package.value(QStringLiteral("sha256")).toString().toLower();
        // Truncated to whole bytes; a number beyond any file size reads as none.
        const double size = std::trunc(package.value(QStringLiteral("size")).toDouble());
        fresh.size = size >= 1 && size < 1e15 ? qint64(size) : 0;
    }
    const bool usable = plainVersion(fresh.version) && fetchable(QUrl(fresh.url, QUrl::StrictMode))
        && isDigest(fresh.sha256) && fresh.size > 0;
    return usable ? fresh : Updater::Offer();
}

// Where the manifest is read from: the "--update-manifest=" file or URL, or
// the service.
QUrl manifestAddress()
{
    for (const QString &arg : QCoreApplication::arguments()) {
        if (!arg.startsWith(kManifestOption))
            continue;
        const QString text = arg.mid(kManifestOption.size());
        const QFileInfo file(text);
        if (!text.isEmpty() && file.isFile())
            return QUrl::fromLocalFile(file.absoluteFilePath());
        return QUrl(text, QUrl::StrictMode);
    }
    return QUrl(Api::base() + kManifestPath);
}

} // namespace

Updater *Updater::get()
{
    static Updater *updater = [] {
        auto *u = new Updater;
        u->setParent(QCoreApplication::instance());
        return u;
    }();
    return updater;
}

Updater::Updater()
    : timer(new QTimer(this))
    , pool(new QThreadPool(this))
{
    timer->setInterval(kPeriodMs);
    connect(timer, &QTimer::timeout, this, [this] { check(false); });
    timer->start();
    pool->setMaxThreadCount(1);
}

Updater::~Updater()
{
    // A verification still reading must not report to a vanished updater.
    stopping = true;
    pool->waitForDone();
}

QString Updater::current() { return kVersion; }

int Updater::compare(const QString &a, const QString &b)
{
    const QList<int> x = parts(a);
    const QList<int> y = parts(b);
    for (qsizetype i = 0; i < qMax(x.size(), y.size()); ++i) {
        const int p = x.value(i, 0);
        const int q = y.value(i, 0);
        if (p != q)
            return p < q ? -1 : 1;
    }
    return 0;
}

void Updater::check(bool interactive_)
{
    // A running check is not started again; a user who asks while a silent
    // one runs gets its outcome as if it had been theirs.
    if (state == Checking) {
        interactive = interactive || interactive_;
        return;
    }
    if (state == Downloading || state == Ready) {
        if (interactive_)
            emit changed();
        return;
    }
    interactive = interactive_;
    error.clear();
    setState(Checking);

    const QUrl address = manifestAddress();
    if (!address.isLocalFile() && !fetchable(address)) {
        // Answered through the event loop like any reply, so a caller that
        // starts listening after check() still hears the end.
        QTimer::singleShot(0, this, [this] { conclude(true, Offer()); });
        return;
    }
    QNetworkRequest request(address);
    request.setRawHeader("User-Agent", Api::userAgentFor(address).toUtf8());
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    QNetworkReply *reply = Api::get()->net()->get(request);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 got, qint64 announced) {
        if (got <= kLargestManifest && announced <= kLargestManifest)
            return;
        reply->setProperty(kTooLarge, true);
        reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { manifestArrived(reply); });
}

void Updater::manifestArrived(QNetworkReply *reply)
{
    reply->deleteLater();
    // An oversized manifest was reached, and is no use.
    if (reply->property(kTooLarge).toBool() || reply->bytesAvailable() > kLargestManifest) {
        conclude(true, Offer());
        return;
    }
    const bool reached = reply->error() == QNetworkReply::NoError;
    const QByteArray body = reply->readAll();
    conclude(reached, reached ? readManifest(body) : Offer());
}

void Updater::conclude(bool reached, const Offer &fresh)
{
    const bool queued = std::exchange(downloadAfterCheck, false);
    if (reached && !fresh.version.isEmpty()) {
        if (compare(fresh.version, current()) <= 0) {
            offer = Offer();
            setState(Idle);
            if (interactive)
                emit upToDate();
            return;
        }
        offer = fresh;
        const QString package = zipPath();
        if (!QFileInfo::exists(package)) {
            setState(Available);
            if (queued)
                download();
            return;
        }
        // A package left by an earlier run is ready only once it proved to
        // be the offered one; anything else is fetched again.
        verify(package, [this, package, queued](bool matches) {
            if (!matches) {
                QFile::remove(package);
                setState(Available);
                if (queued)
                    download();
                return;
            }
            rememberGood(package);
            received = total = QFileInfo(package).size();
            setState(Ready);
        });
        return;
    }
    // A failed silent check keeps what it had: the offer stays on show, and
    // a download asked for meanwhile fetches it.
    if (!interactive) {
        setState(Idle);
        if (queued)
            download();
        return;
    }
    fail(reached ? QStringLiteral("Не удалось проверить обновления")
                 : QStringLiteral("Не удалось проверить: нет связи с сервером"));
}

void Updater::later()
{
    // Put off: a download asked for during a check no longer follows it.
    downloadAfterCheck = false;
    QSettings settings;
    settings.setValue(QStringLiteral("updateLater"),
        offer.version + QLatin1Char('|')
            + QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
    settings.sync();
}

void Updater::setState(State value)
{
    state = value;
    emit changed();
}

void Updater::fail(const QString &text, bool duringInstall)
{
    if (file.isOpen())
        file.close();
    error = text;
    installError = duringInstall;
    setState(Failed);
}

QString Updater::dir()
{
    const QString folder
        = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/update");
    QDir().mkpath(folder);
    return folder;
}

QString Updater::zipPath() const
{
    static const char *const extensions[] = {".AppImage", ".deb", ".bin"};
    return dir() + QStringLiteral("/Tarvelo-") + offer.version + QLatin1String(extensions[kind()]);
}

QString Updater::partPath() const { return zipPath() + QStringLiteral(".part"); }
