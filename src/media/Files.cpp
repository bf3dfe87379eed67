#include "media/Files.h"

#include "core/Api.h"
#include "look/Prefs.h"
#include "media/MediaEngine.h"

#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>

#include <utility>

namespace {

const QString kKey = QStringLiteral("downloadDir");
const QString kFailed = QStringLiteral("Файл не скачался");
// What a file is called when neither its name nor its URL gives a usable one.
const QString kFallbackName = QStringLiteral("файл");
// Enough for any real folder; a bound so a folder that refuses every name
// cannot keep the loop going.
const int kMaxCandidates = 100000;
// What a download may hold before the disk takes it.
constexpr qint64 kReadBuffer = 512 * 1024;

using Sink = std::function<void(const QString &)>;

Sink &problemSink()
{
    static Sink f;
    return f;
}

Sink &noticeSink()
{
    static Sink f;
    return f;
}

void problem(const QString &text)
{
    if (problemSink())
        problemSink()(text);
    else
        qWarning().noquote() << "files:" << text;
}

void notice(const QString &text)
{
    if (noticeSink())
        noticeSink()(text);
    else
        qInfo().noquote() << "files:" << text;
}

// The file system takes names of up to 255 bytes, and a save is written
// first under the name followed by QSaveFile's ".XXXXXX": a name longer than
// this cannot be saved at all.
constexpr qsizetype kMaxNameBytes = 255 - 7;
// An extension longer than this is not one worth keeping whole.
constexpr qsizetype kMaxSuffixBytes = 16;

qsizetype utf8Size(const QString &s) { return s.toUtf8().size(); }

// Cuts text to at most `bytes` bytes of UTF-8 without splitting a character;
// one pass, however long the text from outside is.
QString cutTo(const QString &text, qsizetype bytes)
{
    qsizetype used = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        const bool pair = QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        const qsizetype size = pair ? 4 : c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
        if (used + size > bytes)
            return text.left(i);
        used += size;
        if (pair)
            ++i;
    }
    return text;
}

// Control characters, line and paragraph separators, format characters
// (the bidi ones among them make "a\u202Etxt.exe" read as "aexe.txt"; tag
// and musical format characters hide text outside the first plane), and
// the halves of a broken surrogate pair, which no file system name can
// hold. The joiners stay, emoji and some scripts need them.
bool invisible(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    case QChar::Other_Surrogate:
        return true;
    case QChar::Other_Format:
        return c != 0x200C && c != 0x200D;
    default:
        return false;
    }
}

// base + tail + suffix, the base cut so that the whole fits the limit; the
// suffix (with its dot) is kept whole when it is short, else cut with the rest.
QString fit(const QString &base, const QString &tail, const QString &suffix)
{
    const QString whole = base + tail + suffix;
    if (utf8Size(whole) <= kMaxNameBytes)
        return whole;
    if (suffix.isEmpty() || utf8Size(suffix) > kMaxSuffixBytes + 1)
        return cutTo(whole, kMaxNameBytes);
    return cutTo(base, kMaxNameBytes - utf8Size(tail + suffix)).trimmed() + tail + suffix;
}

// A name as base and ".suffix" (the suffix empty when there is none).
std::pair<QString, QString> split(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return {name, QString()};
    return {name.left(dot), name.mid(dot)};
}

// The n-th candidate for a name: the name itself, then "base (k).suffix"
// with k counting from first, cut like the name so that each can be saved.
QString candidate(const QString &dir, const QString &name, int n, int first)
{
    if (n == 0)
        return dir + QLatin1Char('/') + name;
    const auto [base, suffix] = split(name);
    return dir + QLatin1Char('/') + fit(base, QStringLiteral(" (%1)").arg(first + n - 1), suffix);
}

} // namespace

namespace files {

QString folder()
{
    const QString stored = QSettings().value(kKey).toString();
    if (!stored.isEmpty())
        return stored;
    return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation) + QStringLiteral("/Тарвело");
}

bool setFolder(const QString &dir) { return prefs::save(kKey, dir.isEmpty() ? QVariant() : QVariant(dir)); }

QString reserve(const QString &dir, const QString &name, int first)
{
    for (int n = 0; n < kMaxCandidates; ++n) {
        const QString path = candidate(dir, name, n, first);
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return path;
        const QFileInfo info(path);
        if (!info.exists() && !info.isSymLink())
            return {}; // not taken, just impossible to create
    }
    return {};
}

void stream(QNetworkReply *reply, const QString &path, std::function<void(Saved)> done)
{
    // Without a bound the network thread reads the socket as fast as it can
    // and keeps whatever the disk has not taken yet: a whole file in memory.
    reply->setReadBufferSize(kReadBuffer);
    // The bytes go to a hidden temporary file that replaces the reserved
    // empty one only when everything arrived and was written.
    auto *out = new QSaveFile(path, reply);
    out->setDirectWriteFallback(false);
    if (!out->open(QIODevice::WriteOnly)) {
        reply->abort();
        reply->deleteLater();
        QFile::remove(path);
        done(Saved::WriteFailed);
        return;
    }

    auto writeOk = std::make_shared<bool>(true);
    auto drain = [reply, out, writeOk] {
        QByteArray const bytes = reply->readAll();
        if (*writeOk && !bytes.isEmpty() && out->write(bytes) != bytes.size())
            *writeOk = false;
    };
    QObject::connect(reply, &QIODevice::readyRead, reply, [reply, drain, writeOk] {
        drain();
        if (!*writeOk)
            reply->abort(); // no use fetching what cannot be stored
    });
    QObject::connect(reply, &QNetworkReply::finished, reply,
        [reply, out, path, drain, writeOk, done = std::move(done)] {
        drain();
        reply->deleteLater();
        if (!*writeOk || reply->error() != QNetworkReply::NoError) {
            out->cancelWriting();
            QFile::remove(path);
            done(*writeOk ? Saved::FetchFailed : Saved::WriteFailed);
            return;
        }
        if (!out->commit()) {
            QFile::remove(path);
            done(Saved::WriteFailed);
            return;
        }
        done(Saved::Done);
    });
}

QString cleanName(const QString &fromOutside)
{
    QString name = fromOutside;
    const qsizetype cut = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    if (cut >= 0)
        name = name.mid(cut + 1);
    QString out;
    out.reserve(name.size());
    static const QString refused = QStringLiteral(":*?\"<>|");
    // By code point: a character outside the first plane is a pair of
    // units, each of which alone says nothing of what it is.
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        const bool pair = c.isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate();
        const char32_t code = pair ? QChar::surrogateToUcs4(c, name.at(i + 1)) : c.unicode();
        if (!invisible(code)) {
            if (pair)
                out.append(QStringView(name).sliced(i, 2));
            else
                out.append(refused.contains(c) ? QLatin1Char('_') : c);
        }
        if (pair)
            ++i;
    }
    // A leading dot would hide the file; "." and ".." name no file at all.
    qsizetype start = 0;
    while (start < out.size() && (out.at(start) == QLatin1Char('.') || out.at(start).isSpace()))
        ++start;
    out = out.mid(start).trimmed();
    if (out.isEmpty())
        return {};
    const auto [base, suffix] = split(out);
    return fit(base, QString(), suffix);
}

QString safeName(const Attachment &attachment)
{
    QString name = cleanName(attachment.name);
    if (name.isEmpty())
        name = cleanName(QFileInfo(QUrl(attachment.url).path(QUrl::FullyDecoded)).fileName());
    return name.isEmpty() ? kFallbackName : name;
}

void setProblemSink(std::function<void(const QString &)> f) { problemSink() = std::move(f); }

void setNoticeSink(std::function<void(const QString &)> f) { noticeSink() = std::move(f); }

void save(const Attachment &attachment)
{
    const QString dir = folder();
    QDir().mkpath(dir);

    const QString raw = attachment.url.startsWith(QLatin1Char('/')) ? Api::base() + attachment.url : attachment.url;
    const QUrl url(raw);
    // Only the service, https hosts and files the client made itself.
    if (raw.isEmpty() || !MediaEngine::allowed(url.toString(QUrl::FullyEncoded))) {
        problem(kFailed);
        return;
    }

    const QString path = reserve(dir, safeName(attachment));
    if (path.isEmpty()) {
        problem(kFailed);
        return;
    }

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, Api::userAgentFor(url));
    stream(Api::get()->net()->get(request), path, [path](Saved saved) {
        if (saved != Saved::Done) {
            problem(kFailed);
            return;
        }
        // Without a file manager the file would seem to have gone nowhere.
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath())))
            notice(QStringLiteral("Файл сохранён: %1").arg(QDir::toNativeSeparators(path)));
    });
}

} // namespace files
