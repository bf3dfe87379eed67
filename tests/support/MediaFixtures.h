#pragma once
// Real media for the smoke tests, made at test time with Debian's ffmpeg,
// and a private PulseAudio server with a null speaker and a null microphone.

#include <QProcess>
#include <QString>
#include <QStringList>

class MediaFixtures {
public:
    // Runs ffmpeg with the arguments, writing OUT into dir; returns the
    // path, or an empty string with the reason in error.
    static QString make(const QString &dir, const QString &out, const QStringList &args, QString *error);

    // Starts pulseaudio on a socket in dir (0700) and points PULSE_SERVER at
    // it; false with the reason in error when it could not be had.
    bool startPulse(const QString &dir, QString *error);
    // The number of playback streams the server holds, -1 when unknown.
    int sinkInputs() const;
    ~MediaFixtures();

private:
    QProcess m_pulse;
    QString m_socket;
};
