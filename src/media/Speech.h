#pragma once
// Server speech about messages: the service reads a message aloud as an M4A
// file, played here with pause, seek and stop, and transcribes voice
// messages, on a tap or looked up in batches for the ones on screen.

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

class MediaEngine;
class MediaEnginePlayer;
class QTemporaryFile;

class Speech : public QObject {
    Q_OBJECT
public:
    // Tests make their own on a scripted engine; the program uses get().
    explicit Speech(MediaEngine *engine = nullptr, QObject *parent = nullptr);
    ~Speech() override;

    static Speech *get();

    // Reads the message aloud; the same message again stops it.
    void speak(const QString &chatId, const QString &messageId, const QString &sentAt);
    void stop();
    void togglePause();
    // Jumps to the fraction of the audio, clamped to 0 to 1.
    void seek(double fraction);
    bool playing() const;
    qint64 position() const;
    qint64 duration() const;

    // Shows or folds a known transcript, or asks the service for it.
    void tap(const QString &chatId, const QString &messageId, const QString &sentAt, const QString &voiceUrl);
    // Queues the URL for the next batch lookup of known transcripts.
    void askKnown(const QString &chatId, const QString &voiceUrl);

    // Read by the message view while painting.
    QHash<QString, QString> transcripts; // voice URL -> transcript
    QHash<QString, QString> failures;    // voice URL -> error text, shown for a while
    QSet<QString> busy;                  // tapped, not yet answered
    QSet<QString> hidden;                // folded away by the user
    QString speaking;                    // message being read aloud
    bool loading = false;                // its audio is on its way

signals:
    void changed();
    void progress();
    void problem(const QString &text);

private:
    void sendBatch();
    void play(const QByteArray &audio);
    void fail(const QString &text);

    MediaEngine *engine = nullptr;
    QSet<QString> asked;
    QHash<QString, QStringList> queued; // chat id -> URLs in the order asked
    QTimer batch;
    MediaEnginePlayer *player = nullptr;
    QTemporaryFile *file = nullptr;
    // Counts read-aloud requests, so an answer meant for an earlier request of
    // the same message is never played for a later one.
    quint64 request = 0;
    // Counts failures per URL, so the clearing timer of an earlier failure
    // never cuts a later one short.
    QHash<QString, quint64> failureSerial;
    quint64 failureCount = 0;
};
