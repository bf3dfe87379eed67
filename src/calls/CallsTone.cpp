// The four call tones, synthesised once into WAV files in the application's
// data folder and played from there.

#include "calls/Calls.h"
#include "media/MediaEngine.h"
#include "media/MediaEngineSound.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int kRate = 22050;
constexpr int kHeader = 44;
// How long the exit waits for a tone that is still loading.
constexpr int kLoadLimitMs = 5000;

struct Segment {
    double hz = 0; // 0: silence
    int samples = 0;
    double amplitude = 0;
};

std::vector<Segment> recipe(const QString &name)
{
    if (name == QLatin1String("ringback"))
        return {{425, 22050, 0.35}, {0, 88200, 0}};
    if (name == QLatin1String("ring")) {
        const Segment lo{660, 3969, 0.45}, hi{880, 3969, 0.45};
        return {lo, hi, lo, hi, {0, 5512, 0}, lo, hi, lo, hi, {0, 39690, 0}};
    }
    if (name == QLatin1String("connect"))
        return {{880, 2646, 0.3}, {1320, 2646, 0.3}};
    // "end", and whatever else is asked for.
    const Segment beep{480, 5512, 0.3}, gap{0, 1764, 0};
    return {beep, gap, beep, gap, beep};
}

qint64 sampleCount(const std::vector<Segment> &segments)
{
    qint64 n = 0;
    for (const Segment &s : segments)
        n += s.samples;
    return n;
}

// A sine with a 10 ms linear fade at each end, so no segment starts or stops with a click.
void synthesise(const Segment &s, QByteArray &out)
{
    constexpr double kFade = kRate / 100.0;
    for (int i = 0; i < s.samples; ++i) {
        qint16 v = 0;
        if (s.hz > 0) {
            const double envelope = std::min({1.0, i / kFade, (s.samples - i) / kFade});
            v = qint16(std::sin(2 * M_PI * s.hz * i / kRate) * s.amplitude * envelope * 32767);
        }
        char bytes[2];
        qToLittleEndian(v, bytes);
        out.append(bytes, 2);
    }
}

QByteArray wav(const std::vector<Segment> &segments)
{
    const quint32 dataBytes = quint32(2 * sampleCount(segments));
    QByteArray out;
    out.reserve(kHeader + int(dataBytes));
    const auto u32 = [&out](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        out.append(b, 4);
    };
    const auto u16 = [&out](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        out.append(b, 2);
    };
    out.append("RIFF");
    u32(36 + dataBytes);
    out.append("WAVEfmt ");
    u32(16);
    u16(1); // PCM
    u16(1); // mono
    u32(kRate);
    u32(kRate * 2);
    u16(2);
    u16(16);
    out.append("data");
    u32(dataBytes);
    for (const Segment &s : segments)
        synthesise(s, out);
    return out;
}

// The tone's cached file, made when missing or not of its full size (a
// write cut short must not stay broken); empty when it cannot be written.
QString toneFile(const QString &name)
{
    const QString folder
        = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/tones");
    if (!QDir().mkpath(folder))
        return QString();
    const QString path = folder + QLatin1Char('/') + name + QStringLiteral("-1.wav");
    const std::vector<Segment> segments = recipe(name);
    const QFileInfo info(path);
    if (info.isFile() && info.size() == kHeader + 2 * sampleCount(segments))
        return path;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    const QByteArray bytes = wav(segments);
    if (file.write(bytes) != bytes.size() || !file.commit())
        return QString();
    return path;
}

} // namespace

void Calls::tone(const QString &name)
{
    if (!sound)
        sound = MediaEngine::get()->createSound(this);
    if (sound)
        sound->stop();
    emit toned(name);
    if (name.isEmpty() || !sound)
        return;
    const QString path = toneFile(name);
    if (path.isEmpty())
        return;
    const bool loops = name == QLatin1String("ring") || name == QLatin1String("ringback");
    sound->setSource(QUrl::fromLocalFile(path));
    sound->setLoopCount(loops ? int(MediaEngineSound::Infinite) : 1);
    sound->setVolume(name == QLatin1String("ring") ? 0.9f : 0.6f);
    sound->play();
}

void Calls::quietForExit()
{
    if (!sound)
        return;
    sound->stop();
    if (sound->status() != MediaEngineSound::Loading)
        return;
    // The load ends in ready or error; the limit only keeps a stuck back end
    // from holding the exit.
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(sound, &MediaEngineSound::statusChanged, &loop, [this, &loop] {
        if (sound->status() != MediaEngineSound::Loading)
            loop.quit();
    });
    limit.start(kLoadLimitMs);
    loop.exec();
}
