#include "core/Api.h"

#include "BuildConfig.h"
#include "core/ApiReader.h"
#include "core/Session.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QHttpMultiPart>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMimeDatabase>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSet>
#include <QSysInfo>
#include <QUrl>

#include <tuple>
#include <utility>

namespace {

const QString kVersion = QStringLiteral(TARV_VERSION);
const QString kPrefix = QStringLiteral("/api");
// Marks a reply aborted for the length of its answer.
constexpr char kCutOff[] = "tarvelo.cutOff";

// TARV_API_BASE is for tests only: honoured for a plain loopback http origin
// and ignored in every other form.
QString loopbackOverride(const QString &raw)
{
    if (raw.isEmpty())
        return {};
    const QUrl url(raw, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("http") || !url.userInfo().isEmpty()
        || (!url.path().isEmpty() && url.path() != QLatin1String("/")) || url.hasQuery() || url.hasFragment())
        return {};
    const QString host = url.host();
    bool loop = host == QLatin1String("localhost");
    if (!loop) {
        const QHostAddress addr(host);
        loop = !addr.isNull() && addr.isLoopback();
    }
    if (!loop)
        return {};
    return url.toString(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment);
}

// Local files the client itself created or the user picked; only these may be
// resolved to file URLs, so a reference from the service never opens a local file.
QSet<QString> &localFiles()
{
    static QSet<QString> files;
    return files;
}

// A form part's body that is read through once. The network layer sends a
// request again on a new connection when the one it went out on closes
// before any answer (a kept-alive connection the service had just dropped,
// or a service that dropped it after taking the whole form); it can do that
// only by rewinding the body, so a body that refuses to rewind once it has
// been read makes such an upload fail instead of reaching the service twice.
template <typename Device>
class ReadOnce : public Device {
public:
    using Device::Device;
    bool reset() override { return !m_read && Device::reset(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        m_read = true;
        return Device::readData(data, maxSize);
    }

private:
    bool m_read = false;
};

} // namespace

// ---------------------------------------------------------------- Reply

Reply Reply::take(QNetworkReply *reply)
{
    Reply r;
    if (reply->property(kCutOff).toBool()) {
        r.netError = tooLong();
        reply->deleteLater();
        return r;
    }
    r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // An aborted reply is closed: there is nothing to read, and asking
    // would only log a warning.
    if (reply->isOpen())
        r.body = reply->readAll();
    if (r.status == 0)
        r.netError = reply->errorString();
    reply->deleteLater();
    return r;
}

QString Reply::tooLong() { return QStringLiteral("Ответ сервера слишком велик"); }

QJsonValue Reply::data() const
{
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (doc.isObject()) {
        const QJsonObject o = doc.object();
        const auto it = o.constFind(QLatin1String("data"));
        return it != o.constEnd() ? it.value() : QJsonValue(o);
    }
    if (doc.isArray())
        return doc.array();
    return QJsonValue();
}

QString Reply::error() const
{
    if (!netError.isEmpty())
        return netError == tooLong() ? netError : QStringLiteral("Нет связи с сервером");
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (doc.isObject()) {
        const QJsonObject o = doc.object();
        for (const char *key : {"error", "message", "title"}) {
            const QJsonValue v = o.value(QLatin1String(key));
            if (v.isString() && !v.toString().isEmpty())
                return v.toString();
        }
    }
    if (status == 401)
        return QStringLiteral("Нужно войти заново");
    if (status > 499)
        return QStringLiteral("Сервер не отвечает, попробуйте позже");
    return QStringLiteral("Не получилось (%1)").arg(status);
}

// ---------------------------------------------------------------- Api

Api::Api(QObject *parent)
    : QObject(parent)
{
}

Api::~Api() = default;

QNetworkAccessManager *Api::net()
{
    if (!m_net) {
        m_net = new QNetworkAccessManager(this);
        m_net->setTransferTimeout(kTransferTimeoutMs);
    }
    return m_net;
}

Api *Api::get()
{
    static Api *instance = [] {
        auto *api = new Api(); // deliberately leaked: outlives QApplication
        // The manager's network thread would outlive the application too, and
        // a reply still open at exit would then deliver its events into an
        // application already gone. Its replies end with it while the
        // application stands, and so does the reader's thread; both are made
        // again if asked.
        qAddPostRoutine([] {
            delete instance->m_net;
            instance->m_net = nullptr;
            delete instance->m_reader;
            instance->m_reader = nullptr;
        });
        return api;
    }();
    return instance;
}

QString Api::base()
{
    // Read again when the variable changes, which only tests do. The picture
    // loader's thread asks too (judging where an answer came from).
    // Every avatar drawn asks, twenty times a second while rings turn: the
    // variable is compared as it is stored, and decoded only when it changed.
    static QMutex guard;
    const QMutexLocker lock(&guard);
    static QByteArray lastEnv;
    static QString value;
    static bool ready = false;
    QByteArray env = qgetenv("TARV_API_BASE");
    if (!ready || env != lastEnv) {
        ready = true;
        lastEnv = std::move(env);
        value = loopbackOverride(QString::fromLocal8Bit(lastEnv).trimmed());
        if (value.isEmpty()) {
            value = QStringLiteral(TARV_SERVICE_ORIGIN);
            while (value.endsWith(QLatin1Char('/')))
                value.chop(1);
        }
    }
    return value;
}

QString Api::userAgent()
{
    return QStringLiteral("Tarvelo/%1 (%2; %3)")
        .arg(kVersion, QSysInfo::prettyProductName(), QSysInfo::machineHostName());
}

QString Api::userAgentFor(const QUrl &url)
{
    // An origin is scheme, host and port; the hub's ws/wss stand for the
    // service's http/https.
    const auto origin = [](const QUrl &u) {
        QString scheme = u.scheme().toLower();
        if (scheme == QLatin1String("ws"))
            scheme = QStringLiteral("http");
        else if (scheme == QLatin1String("wss"))
            scheme = QStringLiteral("https");
        int const port = u.port(scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1);
        return std::make_tuple(scheme, u.host().toLower(), port);
    };
    const bool own = url.isValid() && !url.host().isEmpty() && origin(url) == origin(QUrl(base()));
    return own ? userAgent() : QStringLiteral("Tarvelo/") + kVersion;
}

QString Api::seg(const QString &text)
{
    // "." and ".." are left alone by percent-encoding and then resolved as dot
    // segments, which would move the request to the parent route; no real id
    // looks like that, so they go out as a harmless literal that matches nothing.
    if (text == QLatin1String(".") || text == QLatin1String(".."))
        return QString(text).replace(QLatin1Char('.'), QLatin1String("%252E"));
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

void Api::markLocal(const QString &file)
{
    if (!file.isEmpty())
        localFiles().insert(QFileInfo(file).absoluteFilePath());
}

QString Api::media(const QString &ref)
{
    const bool local = !ref.isEmpty() && QFileInfo(ref).isAbsolute()
        && localFiles().contains(QFileInfo(ref).absoluteFilePath()) && QFileInfo::exists(ref);
    if (local)
        return QUrl::fromLocalFile(ref).toString();
    if (ref.startsWith(QLatin1Char('/')))
        return base() + ref;
    return ref;
}

void Api::limitAnswer(QNetworkReply *reply)
{
    // The network layer stops taking the answer off the connection once
    // this much waits unread, however long the GUI thread is busy. It hands
    // the answer over in pieces (up to 128 KiB) and holds back a piece that
    // would pass the room: a mebibyte past the bound lets a longer answer
    // show that it is longer, where the exact bound would stall it.
    reply->setReadBufferSize(kAnswerLimit + (1 << 20));
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply] {
        bool stated = false;
        const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&stated);
        if (stated)
            cutIfLong(reply, length);
    });
    connect(reply, &QNetworkReply::readyRead, reply, [reply] { cutIfLong(reply, reply->bytesAvailable()); });
}

bool Api::cutIfLong(QNetworkReply *reply, qint64 held)
{
    if (reply->property(kCutOff).toBool())
        return true;
    if (held <= kAnswerLimit)
        return false;
    // Marked first: aborting finishes the reply at once, and whoever reads
    // it then must know why.
    reply->setProperty(kCutOff, true);
    reply->abort();
    return true;
}

QNetworkRequest Api::request(const QString &path, const QString &token) const
{
    QNetworkRequest req(QUrl(base() + kPrefix + path, QUrl::TolerantMode));
    req.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // The token, the device id and a body (a refresh token, a sign-in code)
    // go to the service alone: a redirect to another origin fails the call.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    req.setRawHeader("User-Agent", userAgentFor(req.url()).toUtf8());
    req.setRawHeader("Accept", "application/json");
    if (!token.isEmpty())
        req.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    req.setRawHeader("X-Device-Id", Session::get()->device.toUtf8());
    return req;
}

QNetworkReply *Api::start(const QString &method, const QString &path, const QJsonObject &body, const QString &token)
{
    QNetworkRequest req = request(path, token);
    const bool bodiless = method == QLatin1String("GET") || (method == QLatin1String("DELETE") && body.isEmpty());
    QNetworkReply *reply = nullptr;
    if (bodiless) {
        reply = net()->sendCustomRequest(req, method.toUtf8());
    } else {
        req.setRawHeader("Content-Type", "application/json; charset=utf-8");
        reply = net()->sendCustomRequest(req, method.toUtf8(), QJsonDocument(body).toJson(QJsonDocument::Compact));
    }
    limitAnswer(reply);
    return reply;
}

void Api::send(const QString &method, const QString &path, const QJsonObject &body, Callback callback)
{
    QNetworkReply *reply = start(method, path, body, QString());
    connect(
        reply, &QNetworkReply::finished, this, [reply, callback = std::move(callback)] { callback(Reply::take(reply)); });
}

void Api::authorized(const QString &method, const QString &path, Callback callback)
{
    authorized(method, path, QJsonObject(), std::move(callback));
}

void Api::authorized(const QString &method, const QString &path, const QJsonObject &body, Callback callback)
{
    const Sender send = [this, method, path, body](const QString &token, Callback done) {
        QNetworkReply *reply = start(method, path, body, token);
        connect(reply, &QNetworkReply::finished, this, [reply, done = std::move(done)] { done(Reply::take(reply)); });
    };
    const QString sentWith = Session::get()->access;
    send(sentWith, [this, sentWith, send, callback = std::move(callback)](const Reply &first) {
        settle(first, sentWith, send, callback);
    });
}

void Api::settle(const Reply &first, const QString &sentWith, const Sender &send, const Callback &callback)
{
    // The call belongs to the account whose token it carries. When another
    // account is active by the time its 401 arrives, refreshing or repeating
    // it would spend that account's refresh token and send the call again as
    // someone else: the caller gets the 401 as it is.
    if (first.status != 401 || Session::get()->access != sentWith) {
        callback(first);
        return;
    }
    refresh([send, callback, first](bool renewed) {
        if (!renewed) {
            callback(first);
            return;
        }
        send(Session::get()->access, callback);
    });
}

void Api::readErased(const QString &path, ReadAny read, LandedAny done)
{
    if (!m_reader)
        m_reader = new ApiReader(this);
    // What read made of the answer that reaches the caller: the first one,
    // or the repeat after a refresh.
    auto value = std::make_shared<std::shared_ptr<void>>();
    const Sender send = [this, path, read = std::move(read), value](const QString &token, Callback landed) {
        m_reader->get(request(path, token), read,
            [value, landed = std::move(landed)](const Reply &r, const std::shared_ptr<void> &v) {
            *value = v;
            landed(r);
            });
    };
    const QString sentWith = Session::get()->access;
    send(sentWith, [this, sentWith, send, value, done = std::move(done)](const Reply &first) {
        settle(first, sentWith, send, [value, done](const Reply &r) { done(r, std::exchange(*value, {})); });
    });
}

int Api::readsInFlight() const
{
    return m_reader ? m_reader->inFlight() : 0;
}

void Api::refresh(std::function<void(bool)> waiter)
{
    m_waiters.append(Waiter{Session::get()->refresh, std::move(waiter)});
    if (!m_refreshing)
        startRefresh();
}

void Api::startRefresh()
{
    const QString sent = Session::get()->refresh;
    // Waiters of accounts that are no longer active cannot be renewed, and
    // without a refresh token nobody can.
    QList<std::function<void(bool)>> refused;
    for (qsizetype i = 0; i < m_waiters.size();) {
        if (sent.isEmpty() || m_waiters.at(i).account != sent)
            refused.append(m_waiters.takeAt(i).done);
        else
            ++i;
    }
    if (!m_waiters.isEmpty()) {
        m_refreshing = true;
        send(QStringLiteral("POST"), QStringLiteral("/auth/refresh"),
            QJsonObject{{QStringLiteral("refreshToken"), sent}},
            [this, sent](const Reply &r) { refreshDone(r, sent); });
    }
    for (const auto &w : refused)
        w(false);
}

void Api::refreshDone(const Reply &r, const QString &sent)
{
    Session *session = Session::get();
    // The account changed while the refresh was out (switch, add, resume): its
    // outcome belongs to an account that is no longer active, so neither store
    // its tokens over the new account's nor sign the new account out.
    const QJsonObject o = r.data().toObject();
    const QString newAccess = o.value(QLatin1String("accessToken")).toString();
    if (session->refresh != sent) {
        // The service has used up the refresh token that was sent; when that
        // account is parked, its entry takes the new pair so it can be resumed.
        const QString newRefresh = o.value(QLatin1String("refreshToken")).toString();
        if (!newAccess.isEmpty() && !newRefresh.isEmpty()) {
            bool changed = false;
            for (Session::Parked &p : session->parked) {
                if (p.refresh == sent) {
                    p.access = newAccess;
                    p.refresh = newRefresh;
                    changed = true;
                }
            }
            if (changed)
                session->saveParked();
        }
        serveWaiters(sent, false);
        return;
    }
    if (!newAccess.isEmpty()) {
        QString newRefresh = o.value(QLatin1String("refreshToken")).toString();
        if (newRefresh.isEmpty())
            newRefresh = sent;
        const QString user = o.value(QLatin1String("user")).toObject().value(QLatin1String("id")).toString();
        session->save(newAccess, newRefresh, user);
        emit renewed();
        serveWaiters(sent, true);
        return;
    }
    if (r.netError.isEmpty() && (r.status == 400 || r.status == 401 || r.status == 403)) {
        session->clear(QStringLiteral("продление отклонено"));
        emit signedOut();
    }
    serveWaiters(sent, false);
}

void Api::serveWaiters(const QString &account, bool ok)
{
    // Every waiter of that account is taken out before any runs, so one that
    // meets a 401 again starts a fresh refresh instead of joining this one.
    m_refreshing = false;
    QList<std::function<void(bool)>> served;
    for (qsizetype i = 0; i < m_waiters.size();) {
        if (m_waiters.at(i).account == account)
            served.append(m_waiters.takeAt(i).done);
        else
            ++i;
    }
    // Calls of the account that became active meanwhile get a refresh of their own.
    if (!m_waiters.isEmpty())
        startRefresh();
    const Session *session = Session::get();
    const QString renewedAs = session->refresh;
    for (const auto &w : served) {
        // A waiter that ran before may have switched the account.
        w(ok && session->refresh == renewedAs);
    }
}

QString Api::formSafe(const QString &value)
{
    // A quote would end the parameter, a backslash starts an escape to some
    // readers, and a line break would start a header of its own.
    QString out = value;
    for (QChar &c : out) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            c = QLatin1Char('_');
    }
    return out;
}

void Api::postFile(const QString &path, const QString &file, const QString &field, QObject *context,
    Callback callback)
{
    postFile(path, file, field, QString(), QByteArray(), context, std::move(callback));
}

QNetworkReply *Api::postFile(const QString &path, const QString &file, const QString &field, const QString &fileName,
    const QByteArray &type, QObject *context, Callback callback)
{
    QNetworkReply *reply = postForm(path, {FormPart{field, {}, file, fileName, type}}, context, callback);
    if (!reply) {
        Reply failed;
        failed.netError = QStringLiteral("Файл недоступен");
        callback(failed);
    }
    return reply;
}

QNetworkReply *Api::postForm(const QString &path, const QList<FormPart> &parts, QObject *context, Callback callback,
    Progress progress)
{
    auto *form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    for (const FormPart &p : parts) {
        QHttpPart part;
        if (p.file.isEmpty()) {
            part.setRawHeader("Content-Disposition",
                QStringLiteral("form-data; name=\"%1\"").arg(formSafe(p.name)).toUtf8());
            auto *value = new ReadOnce<QBuffer>(form);
            value->setData(p.value);
            value->open(QIODevice::ReadOnly);
            part.setBodyDevice(value);
            form->append(part);
            continue;
        }
        auto *source = new ReadOnce<QFile>(p.file, form);
        if (!source->open(QIODevice::ReadOnly)) {
            delete form;
            return nullptr;
        }
        part.setRawHeader("Content-Type",
            p.type.isEmpty() ? QMimeDatabase().mimeTypeForFile(p.file).name().toUtf8() : p.type);
        part.setRawHeader("Content-Disposition",
            QStringLiteral("form-data; name=\"%1\"; filename=\"%2\"")
                .arg(formSafe(p.name), formSafe(p.fileName.isEmpty() ? QFileInfo(p.file).fileName() : p.fileName))
                .toUtf8());
        part.setBodyDevice(source);
        form->append(part);
    }

    QNetworkRequest req(QUrl(base() + kPrefix + path, QUrl::TolerantMode));
    req.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // The request carries the bearer token: never to another origin.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    req.setRawHeader("User-Agent", userAgentFor(req.url()).toUtf8());
    req.setRawHeader("Authorization", "Bearer " + Session::get()->access.toUtf8());
    QNetworkReply *reply = net()->post(req, form);
    form->setParent(reply);
    limitAnswer(reply);
    QObject *owner = context ? context : this;
    if (progress)
        connect(reply, &QNetworkReply::uploadProgress, owner, std::move(progress));
    connect(reply, &QNetworkReply::finished, owner,
        [reply, callback = std::move(callback)] { callback(Reply::take(reply)); });
    if (context) // a reply whose context went is still cleaned up
        connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    return reply;
}

void Api::upload(const QString &path, const QString &file, const QString &field, std::function<void(QString)> callback)
{
    postFile(path, file, field, nullptr, [callback = std::move(callback)](const Reply &r) {
        if (!r.ok()) {
            callback(QString());
            return;
        }
        const QJsonObject o = QJsonDocument::fromJson(r.body).object();
        QString url = o.value(QLatin1String("url")).toString();
        if (url.isEmpty())
            url = o.value(QLatin1String("data")).toObject().value(QLatin1String("url")).toString();
        callback(url);
    });
}
