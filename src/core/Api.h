#pragma once
// REST client of the whole program: one network manager, signed requests,
// a single-flight token refresh shared by every waiting call, uploads and
// media references.

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

class ApiReader;
class QNetworkAccessManager;
class QNetworkRequest;
class QUrl;
class QNetworkReply;

// The outcome of one REST call, handed to callbacks by const reference.
struct Reply {
    int status = 0;   // HTTP status, 0 when no answer arrived
    QByteArray body;  // the response body, whatever the status
    QString netError; // set only when status is 0

    bool ok() const { return netError.isEmpty() && status >= 200 && status <= 299; }
    // The "data" member of an object body, the whole object without one, an
    // array as is, null for anything else.
    QJsonValue data() const;
    // The text to show the user for a failed call.
    QString error() const;

    // The outcome of a finished reply, which is scheduled for deletion. A
    // reply cut off for its length (Api::limitAnswer) fails with the
    // netError tooLong(), whatever its status.
    static Reply take(QNetworkReply *reply);
    // The error of an answer longer than Api::kAnswerLimit; error() shows
    // it as it is.
    static QString tooLong();
};

// One part of a multipart form: a text value, or a file streamed from disk.
struct FormPart {
    QString name;
    QByteArray value;  // a text part's bytes
    QString file;      // a file part's local path; empty for a text part
    QString fileName;  // the name sent for the file (empty: the file's own name)
    QByteArray type;   // the file's type (empty: what the MIME database reads)

    static FormPart text(const QString &name, const QString &value) { return {name, value.toUtf8(), {}, {}, {}}; }
};

class Api : public QObject {
    Q_OBJECT
public:
    using Callback = std::function<void(const Reply &)>;
    using Progress = std::function<void(qint64 sent, qint64 total)>;
    // How one GET's answer is read on the reader's thread: arrived (may be
    // empty) sees the body so far after each piece of a 2xx answer, with the
    // length the answer stated (-1: none); read gets the whole body.
    struct BodyRead {
        std::function<void(const QByteArray &body, qint64 expected)> arrived;
        std::function<std::shared_ptr<void>(const QByteArray &body)> read;
    };
    // authorizedRead's reading, made anew for each GET sent, and its landing,
    // with the read value's type erased.
    using ReadAny = std::function<BodyRead()>;
    using LandedAny = std::function<void(const Reply &, const std::shared_ptr<void> &)>;

    static constexpr int kTransferTimeoutMs = 30000;
    // The most an answer to a REST call may hold. The longest real one, the
    // chat list of an account with 5,000 chats, is 2.5 MB: this leaves room
    // for more than twenty times that, and an answer that does not end
    // costs about this much memory, not all it sends. Downloads of files
    // and tracks are not REST calls and keep bounds of their own.
    static constexpr qint64 kAnswerLimit = qint64(64) << 20;

    static Api *get();

    // The service origin (scheme and host, no trailing slash). Tests may point
    // it at a loopback address with TARV_API_BASE; nothing else replaces it.
    static QString base();
    static QString userAgent();
    // The user agent for a request to url: the full one (with the system and
    // host name) only for the service's own origin, REST, hub and media
    // alike; any other host gets the program name and version alone.
    static QString userAgentFor(const QUrl &url);
    // A media reference as a URL: "/..." is on the service, a file registered
    // with markLocal is a file URL, anything else is returned as it is.
    static QString media(const QString &ref);
    // One id or name as a single percent-encoded path segment ("/" and "?"
    // included), so outside text never changes the shape of a path.
    static QString seg(const QString &text);
    // Holds reply's answer to kAnswerLimit as it arrives: a stated length
    // beyond it, or more unread bytes than it, aborts the reply, and
    // Reply::take fails it with Reply::tooLong(). Every REST request gets it
    // as it is sent.
    static void limitAnswer(QNetworkReply *reply);
    // Aborts reply as too long when `held` bytes of its answer (read or not)
    // pass kAnswerLimit; true when it did or had done so before.
    static bool cutIfLong(QNetworkReply *reply, qint64 held);
    // Registers a local file the client itself made or the user picked (a
    // pending upload, a preview): only such files resolve to file URLs.
    static void markLocal(const QString &file);

    // The one network manager of the process; plain downloads and the image
    // loader's disk cache use it too. Made at its first use: making it loads
    // the TLS backend, which a start need not wait for.
    QNetworkAccessManager *net();

    void send(const QString &method, const QString &path, const QJsonObject &body, Callback callback);
    void authorized(const QString &method, const QString &path, const QJsonObject &body, Callback callback);
    void authorized(const QString &method, const QString &path, Callback callback);
    // An authorized GET whose 2xx body also goes through read on a thread of
    // its own, as soon as it has arrived, so that a long answer is read while
    // the GUI thread is busy (building the window at start). done gets the
    // reply and what read made of it (T() when read did not run) on the GUI
    // thread. A 401 is refreshed and repeated as authorized() does. read
    // must not touch GUI-thread state.
    template <typename T>
    void authorizedRead(const QString &path, std::function<T(const QByteArray &)> read,
        std::function<void(const Reply &, T)> done)
    {
        readErased(
            path,
            [read = std::move(read)] {
            return BodyRead{{}, [read](const QByteArray &body) -> std::shared_ptr<void> {
                return std::make_shared<T>(read(body));
            }};
            },
            landedAs<T>(std::move(done)));
    }
    // authorizedRead whose reading begins while the body arrives: make gives
    // a reader R for each GET sent (a repeat after a refresh gets a fresh
    // one); its arrived(body so far, stated length or -1) runs after each
    // piece of a 2xx answer, and its finish(body) makes what done gets.
    template <typename R, typename T = decltype(std::declval<R &>().finish(QByteArray()))>
    void authorizedStream(const QString &path, std::function<std::shared_ptr<R>()> make,
        std::function<void(const Reply &, std::type_identity_t<T>)> done)
    {
        readErased(
            path,
            [make = std::move(make)] {
            std::shared_ptr<R> reader = make();
            return BodyRead{[reader](const QByteArray &body, qint64 expected) { reader->arrived(body, expected); },
                [reader](const QByteArray &body) -> std::shared_ptr<void> {
                return std::make_shared<T>(reader->finish(body));
                }};
            },
            landedAs<T>(std::move(done)));
    }
    // authorizedRead's requests whose done has not run yet.
    int readsInFlight() const;
    // Posts one file as a multipart form (field name, safe file name, its
    // MIME type, the body streamed from disk) with the User-Agent and the
    // bearer token alone: no device id, and no refresh or repeat on a 401.
    // The callback gets the whole answer once, while context lives; at once
    // with a network error when the file cannot be opened.
    void postFile(const QString &path, const QString &file, const QString &field, QObject *context,
        Callback callback);
    // postFile with the part's file name and type given (empty: the file's
    // own name, and its type as the MIME database reads it). The request in
    // flight, so that its sender may abort it (the callback then gets the
    // abort); null when the callback already ran.
    QNetworkReply *postFile(const QString &path, const QString &file, const QString &field, const QString &fileName,
        const QByteArray &type, QObject *context, Callback callback);
    // The one multipart sender: the parts in order (text parts without a
    // type, files streamed from disk), the User-Agent and the bearer token
    // alone, same-origin redirects only, the manager's transfer timeout.
    // Sent once: a connection dropped under it fails it rather than let the
    // network layer send it again. progress hears the upload's bytes,
    // callback the whole answer once,
    // both while context lives; the reply is released when it finishes
    // whoever is gone. Null without calling back when a file cannot be
    // opened.
    QNetworkReply *postForm(const QString &path, const QList<FormPart> &parts, QObject *context, Callback callback,
        Progress progress = {});
    // postFile with the stored file's "url" (or "data.url") handed back;
    // empty on any failure.
    void upload(const QString &path, const QString &file, const QString &field, std::function<void(QString)> callback);
    // A multipart parameter value: a quote, a backslash and every control
    // character (CR and LF above all) become "_"; the rest stays.
    static QString formSafe(const QString &value);
    // Single-flight token refresh of the active account. The waiter is tied
    // to the account active now: it hears true only when that account's
    // tokens were renewed and it is still the active one.
    void refresh(std::function<void(bool)> waiter);
    QNetworkReply *start(const QString &method, const QString &path, const QJsonObject &body, const QString &token);

    bool refreshing() const { return m_refreshing; }
    int waiting() const { return int(m_waiters.size()); }

signals:
    void signedOut();
    void renewed();

private:
    explicit Api(QObject *parent = nullptr);
    ~Api() override;

    struct Waiter {
        QString account; // the refresh token active when the waiter queued
        std::function<void(bool)> done;
    };

    // Hands the first answer of an authorized call to callback, or, for a
    // 401 of the account still active, refreshes and sends it again through
    // send with the new token.
    using Sender = std::function<void(const QString &token, Callback)>;
    void settle(const Reply &first, const QString &sentWith, const Sender &send, const Callback &callback);
    void readErased(const QString &path, ReadAny read, LandedAny done);
    template <typename T>
    static LandedAny landedAs(std::function<void(const Reply &, T)> done)
    {
        return [done = std::move(done)](const Reply &r, const std::shared_ptr<void> &value) {
            done(r, value ? std::move(*std::static_pointer_cast<T>(value)) : T());
        };
    }
    QNetworkRequest request(const QString &path, const QString &token) const;
    void startRefresh();
    void refreshDone(const Reply &reply, const QString &sent);
    void serveWaiters(const QString &account, bool ok);

    QNetworkAccessManager *m_net = nullptr;
    ApiReader *m_reader = nullptr; // made at the first authorizedRead
    bool m_refreshing = false;
    QList<Waiter> m_waiters;
};

// A callback that runs f only while owner still exists, so a reply that
// arrives after its widget closed does nothing.
template <typename F>
std::function<void(const Reply &)> guarded(QObject *owner, F &&f)
{
    return [p = QPointer<QObject>(owner), fn = std::decay_t<F>(std::forward<F>(f))](const Reply &r) mutable {
        if (p)
            fn(r);
    };
}
