/*
 * Plays messages read aloud by the service and keeps the transcripts of voice messages. For
 * reading, speak() ends whatever ran before, requests the audio, and play() writes it to a
 * temporary file for a player that is reused; stop() is the common way out for a tap, the end of
 * the audio, a file error and quitting. Transcripts arrive in two ways, from batched lookups that
 * askKnown() collects per chat and from single requests made by tap(), and both fill the same
 * hash. Views read the public state directly and are told to look again by changed().
 */
#include "media/Speech.h"

#include "core/Api.h"
#include "media/MediaEngine.h"
#include "media/MediaEnginePlayer.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryFile>
#include <QUrl>

#include <algorithm>

namespace {

// Both times pass through the engine's interval() before a timer gets them.
const int kBatchMs = 60;
const int kFailureMs = 4000;
const QString kSpeakFailed = QStringLiteral("Не удалось озвучить");
const QString kTranscribeFailed = QStringLiteral("Не удалось расшифровать");

// A path segment or query value: everything but letters, digits and "-._~"
// percent-encoded.
QString enc(const QString &text) { return Api::seg(text); }

// The text for a failed answer: the service's own, else the REST client's.
// A successful status that still brought nothing usable has no better text
// than the fallback; "Не получилось (200)" would only puzzle the user.
QString failureText(const Reply &r, const QString &fallback)
{
    // With status 200 the text "Не получилось (200)" gives the fallback, while "Не получилось
    // (500)" on a failed reply is returned as it is.
    const QString e = r.error();
    if (e.isEmpty() || (r.ok() && e == QStringLiteral("Не получилось (%1)").arg(r.status)))
        return fallback;
    return e;
}

} // namespace

Speech::Speech(MediaEngine *e, QObject *parent)
    : QObject(parent)
    , engine(e ? e : MediaEngine::get())
{
    batch.setSingleShot(true);
    batch.setInterval(engine->interval(kBatchMs));
    connect(&batch, &QTimer::timeout, this, &Speech::sendBatch);
}

Speech::~Speech()
{
    delete file; // removes the audio from disk
    file = nullptr;
}

Speech *Speech::get()
{
    static Speech *instance = [] {
        // The quit hook is set only if the application object exists at the first call.
        auto *s = new Speech(); // deliberately leaked: outlives QApplication
        // The temporary audio must not outlive the process.
        if (auto *app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, s, &Speech::stop);
        return s;
    }();
    return instance;
}

// ---------------------------------------------------------------- read-aloud

void Speech::speak(const QString &chatId, const QString &messageId, const QString &sentAt)
{
    // Also works while the audio is still loading. The check for empty keeps an empty id from
    // matching the idle state.
    if (!speaking.isEmpty() && messageId == speaking) {
        stop();
        return;
    }
    stop();
    speaking = messageId;
    loading = true;
    // From 0, the stop() above makes this 1 and the new request is 2. Stopping again makes it 3,
    // so the answer to request 2 is dropped.
    const quint64 mine = ++request;
    emit changed();

    const QString path = QStringLiteral("/chats/%1/messages/%2/speak?sentAt=%3&format=m4a")
                             .arg(enc(chatId), enc(messageId), enc(sentAt));
    Api::get()->authorized(QStringLiteral("POST"), path, QJsonObject(), guarded(this, [this, mine](const Reply &r) {
        if (mine != request || speaking.isEmpty())
            return; // stopped, or another request took over
        loading = false;
        QByteArray const &body = r.body;
        // The first byte decides before the status does, so a JSON report sent with status 200
        // never reaches the player.
        if (!body.isEmpty() && body.at(0) == '{') {
            // A JSON answer is an error report, whatever its status.
            QJsonValue const error = QJsonDocument::fromJson(body).object().value(QStringLiteral("error"));
            if (error.isString() && !error.toString().isEmpty())
                fail(error.toString());
            else
                fail(failureText(r, kSpeakFailed));
            return;
        }
        if (body.isEmpty() || !r.ok()) {
            fail(failureText(r, kSpeakFailed));
            return;
        }
        play(body);
    }));
}

// Expects `loading` to be cleared by the caller. There is no playback to end, since speak()
// stopped it before asking.
void Speech::fail(const QString &text)
{
    speaking.clear();
    emit changed();
    emit problem(text);
}

void Speech::play(const QByteArray &audio)
{
    delete file;
    file = new QTemporaryFile(QDir::tempPath() + QStringLiteral("/tarv-speech-XXXXXX.m4a"), this);
    // The player opens the file by name, so bytes still in the write buffer would be missing for
    // it; hence the flush. On failure stop() also removes the partial file.
    if (!file->open() || file->write(audio) != audio.size() || !file->flush()) {
        stop();
        emit problem(kSpeakFailed);
        return;
    }
    // Created once and kept, so the signals are connected a single time however many messages are
    // read.
    if (!player) {
        player = engine->createPlayer(true, this);
        connect(player, &MediaEnginePlayer::mediaStatusChanged, this, [this](MediaPlayback::MediaStatus s) {
            if (s == MediaPlayback::EndOfMedia || s == MediaPlayback::InvalidMedia)
                stop();
        });
        connect(player, &MediaEnginePlayer::positionChanged, this, &Speech::progress);
        connect(player, &MediaEnginePlayer::durationChanged, this, &Speech::progress);
        connect(player, &MediaEnginePlayer::playbackStateChanged, this, &Speech::progress);
    }
    // `file` has to live as long as the player reads from it; deleting it removes the audio from
    // disk.
    player->setSource(QUrl::fromLocalFile(file->fileName()));
    player->play();
    emit changed();
}

void Speech::stop()
{
    // Raised even when nothing is being read.
    ++request; // whatever is on its way is stale now
    if (player) {
        player->stop();
        // The player lets go of the file before it is deleted, as some platforms refuse to remove
        // an open file.
        player->setSource(QUrl());
    }
    delete file;
    file = nullptr;
    loading = false;
    // Stopping while idle stays silent, so speak() can call this every time.
    if (!speaking.isEmpty()) {
        speaking.clear();
        emit changed();
    }
}

void Speech::togglePause()
{
    // The player outlives each message, so its existence alone does not mean there is something to
    // pause or resume.
    if (!player || loading || speaking.isEmpty())
        return;
    if (player->playbackState() == MediaPlayback::PlayingState)
        player->pause();
    else
        player->play();
}

void Speech::seek(double fraction)
{
    // A duration of 0 means the length is not known yet, and a fraction of it would jump to the
    // start. With 8000 ms, 0.25 gives 2000 and 1.7 is clamped to 8000.
    if (!player || player->duration() <= 0)
        return;
    const double f = std::clamp(fraction, 0.0, 1.0);
    player->setPosition(static_cast<qint64>(static_cast<double>(player->duration()) * f));
}

bool Speech::playing() const { return player && player->playbackState() == MediaPlayback::PlayingState; }

qint64 Speech::position() const { return player ? player->position() : 0; }

qint64 Speech::duration() const { return player ? player->duration() : 0; }

// ---------------------------------------------------------------- transcripts

void Speech::askKnown(const QString &chatId, const QString &voiceUrl)
{
    // Cheap enough for every paint: a URL is queued once, and stays marked even if the service
    // knows no transcript for it.
    if (voiceUrl.isEmpty() || asked.contains(voiceUrl) || transcripts.contains(voiceUrl))
        return;
    asked.insert(voiceUrl);
    queued[chatId].append(voiceUrl);
    // Starting a running timer restarts it, so the batch leaves only after a pause in the asking.
    batch.start();
}

void Speech::sendBatch()
{
    // The queue is emptied before sending, so URLs asked from now on go into the next batch.
    const QHash<QString, QStringList> lists = std::exchange(queued, {});
    for (auto it = lists.cbegin(); it != lists.cend(); ++it) {
        const QStringList urls = it.value();
        const QJsonObject body{{QStringLiteral("urls"), QJsonArray::fromStringList(urls)}};
        Api::get()->authorized(QStringLiteral("POST"), QStringLiteral("/chats/%1/transcripts").arg(enc(it.key())), body,
            guarded(this, [this, urls](const Reply &r) {
                // Lifting the marks lets a later askKnown() try these URLs again.
                if (!r.ok()) {
                    for (QString const &u : urls)
                        asked.remove(u);
                    return;
                }
                QJsonObject const known = r.data().toObject();
                // One changed() covers the whole reply. From {"a": "hi", "b": ""} only "a" is
                // stored.
                bool stored = false;
                for (auto k = known.constBegin(); k != known.constEnd(); ++k) {
                    if (k.value().isString() && !k.value().toString().isEmpty()) {
                        transcripts.insert(k.key(), k.value().toString());
                        stored = true;
                    }
                }
                if (stored)
                    emit changed();
            }));
    }
}

void Speech::tap(const QString &chatId, const QString &messageId, const QString &sentAt, const QString &voiceUrl)
{
    if (transcripts.contains(voiceUrl)) {
        // remove() returns true if the transcript was folded, which unfolds it; otherwise it is
        // folded now.
        if (!hidden.remove(voiceUrl))
            hidden.insert(voiceUrl);
        emit changed();
        return;
    }
    if (busy.contains(voiceUrl))
        return;
    busy.insert(voiceUrl);
    failures.remove(voiceUrl);
    // Disarms the timer of an earlier failure: a missing entry reads as 0, and serials start at 1.
    failureSerial.remove(voiceUrl);
    emit changed();

    const QString path
        = QStringLiteral("/chats/%1/messages/%2/transcribe?sentAt=%3").arg(enc(chatId), enc(messageId), enc(sentAt));
    Api::get()->authorized(QStringLiteral("POST"), path, QJsonObject(), guarded(this, [this, voiceUrl](const Reply &r) {
        // Done for success and failure alike, or further taps would be ignored for good.
        busy.remove(voiceUrl);
        QJsonValue const t = r.data().toObject().value(QStringLiteral("text"));
        QString const text = t.isString() ? t.toString() : QString();
        if (!r.ok() || text.isEmpty()) {
            QString const error = failureText(r, kTranscribeFailed);
            failures.insert(voiceUrl, error);
            quint64 const serial = ++failureCount;
            failureSerial.insert(voiceUrl, serial);
            // If failure 1 is followed by another tap that fails as 2, the first timer finds 2 and
            // leaves the newer text alone.
            QTimer::singleShot(engine->interval(kFailureMs), this, [this, voiceUrl, serial] {
                if (failureSerial.value(voiceUrl) != serial)
                    return; // tapped again since; that outcome has its own timer
                failureSerial.remove(voiceUrl);
                if (failures.remove(voiceUrl))
                    emit changed();
            });
        } else {
            transcripts.insert(voiceUrl, text);
            // A batch may have delivered this transcript in the meantime and the user folded it;
            // the answer to the tap shows it again.
            hidden.remove(voiceUrl);
        }
        emit changed();
    }));
}
