#include "core/Session.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>
#include <QUuid>

#include <cctype>

#include <fcntl.h>
#include <unistd.h>

// Why a sign-in was dropped, for whoever debugs it: silent unless asked for
// with QT_LOGGING_RULES="tarvelo.session.debug=true".
Q_LOGGING_CATEGORY(lcSession, "tarvelo.session", QtWarningMsg)

namespace {

const QByteArray kDevice = QByteArrayLiteral("device");
const QByteArray kKeys = QByteArrayLiteral("keys");
const QByteArray kParked = QByteArrayLiteral("parked");

// Values written as QSettings writes them in INI files, so that it (and any
// reader of its format) reads them back unchanged.
QByteArray iniBytes(const QByteArray &base64)
{
    const QByteArray value = "@ByteArray(" + base64 + ')';
    return base64.contains('=') ? '"' + value + '"' : value;
}

QByteArray iniString(const QString &raw)
{
    // A leading "@" marks a typed value ("@ByteArray(...)"); a text that
    // begins with one has it doubled, as QSettings writes it.
    const QString text = raw.startsWith(QLatin1Char('@')) ? QLatin1Char('@') + raw : raw;
    bool plain = !text.isEmpty() && !text.startsWith(QLatin1Char('@'));
    for (const QChar c : text) {
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != QLatin1Char('-') && c != QLatin1Char('_')
            && c != QLatin1Char('.'))
            plain = false;
    }
    if (plain)
        return text.toLatin1();
    // Anything else goes quoted with every character escaped: never ambiguous.
    QByteArray out = "\"";
    for (const QChar c : text)
        out += "\\x" + QByteArray::number(c.unicode(), 16).rightJustified(4, '0');
    return out + '"';
}

// One value of an INI line as QSettings reads it: quoted parts with their
// escapes, a bare rest trimmed, and "@ByteArray(...)" or "@String(...)"
// unwrapped.
QByteArray iniValue(QByteArrayView raw)
{
    QString text;
    QByteArray bytes; // plain bytes since the last escape, UTF-8
    const auto flush = [&] {
        text += QString::fromUtf8(bytes);
        bytes.clear();
    };
    bool quoted = false;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        if (!quoted && (c == ';' || c == '#'))
            break;
        if (c != '\\' || i + 1 == raw.size()) {
            bytes += c;
            continue;
        }
        flush();
        const char e = raw[++i];
        if (e == 'x') {
            uint code = 0;
            while (i + 1 < raw.size() && std::isxdigit(uchar(raw[i + 1])))
                code = (code << 4 | QByteArray(1, raw[++i]).toUInt(nullptr, 16)) & 0xffff;
            text += QChar(char16_t(code));
        } else {
            static const QByteArray from = "abfnrtv", to = "\a\b\f\n\r\t\v";
            const qsizetype k = from.indexOf(e);
            text += QChar::fromLatin1(k >= 0 ? to.at(k) : e);
        }
    }
    flush();
    if (!raw.contains('"'))
        text = text.trimmed();
    for (const QString &wrap : {QStringLiteral("@ByteArray("), QStringLiteral("@String(")}) {
        if (text.startsWith(wrap) && text.endsWith(QLatin1Char(')')))
            return text.mid(wrap.size(), text.size() - wrap.size() - 1).toUtf8();
    }
    if (text.startsWith(QLatin1String("@@")))
        text.remove(0, 1); // a text that began with "@"
    return text.toUtf8();
}

// The file read straight from disk. QSettings keeps what it read of a file
// for the life of the process and re-reads only when the size or the
// (coarse) modification time changed, so a second read soon after a write of
// the same length could see the previous session.
QHash<QByteArray, QByteArray> readIni(const QString &path)
{
    QHash<QByteArray, QByteArray> out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return out;
    QByteArray content = file.readAll();
    if (content.startsWith("\xEF\xBB\xBF")) // a byte-order mark some editors put first
        content.remove(0, 3);
    bool general = true;
    for (const QByteArray &line : std::as_const(content).split('\n')) {
        const QByteArray t = line.trimmed();
        if (t.startsWith('[')) {
            general = t == "[General]" || t == "[%General]";
            continue;
        }
        const qsizetype eq = t.indexOf('=');
        if (!general || eq <= 0)
            continue;
        out.insert(t.left(eq).trimmed(), iniValue(QByteArrayView(t).sliced(eq + 1)));
    }
    return out;
}

// The active account's three values as stored under "keys": joined by line
// feeds, or, when one of them holds a line feed itself, as a JSON array on
// one line. A joined value with a line feed of its own would read back as
// the start of the next one: another account. The array has no line feed,
// so a reader that knows only the joined form starts signed out.
QByteArray joinKeys(const QStringList &values)
{
    for (const QString &v : values) {
        if (v.contains(QLatin1Char('\n')))
            return QJsonDocument(QJsonArray::fromStringList(values)).toJson(QJsonDocument::Compact);
    }
    return values.join(QLatin1Char('\n')).toUtf8();
}

// The three values, or none when the text holds no account.
QStringList splitKeys(const QByteArray &keys)
{
    if (!keys.contains('\n')) {
        const QJsonArray list = QJsonDocument::fromJson(keys).array();
        QStringList out;
        for (const QJsonValue &v : list) {
            if (!v.isString())
                return {};
            out << v.toString();
        }
        return out.size() == 3 ? out : QStringList();
    }
    const QList<QByteArray> parts = keys.split('\n');
    if (parts.size() < 3)
        return {};
    return {QString::fromUtf8(parts.at(0)), QString::fromUtf8(parts.at(1)), QString::fromUtf8(parts.at(2))};
}

QString str(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    return v.isString() ? v.toString() : QString();
}

} // namespace

Session *Session::get()
{
    static Session *instance = new Session(); // lives until the process ends
    return instance;
}

QString Session::standardPath()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(dir);
    return dir + QStringLiteral("/session.ini");
}

Session::Session(const QString &file)
    : m_path(file.isEmpty() ? standardPath() : file)
{
    load();
}

void Session::secure() const
{
    const QFileInfo info(m_path);
    const QString dir = info.absolutePath();
    QDir().mkpath(dir);
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Create the file owner-only from the start (no window under the umask),
    // or tighten one that already exists. write() replaces it through a
    // save file that takes these permissions.
    const QByteArray native = QFile::encodeName(info.absoluteFilePath());
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0)
        ::close(fd);
    QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner);
}

void Session::load()
{
    secure();
    const QHash<QByteArray, QByteArray> s = readIni(m_path);

    device = QString::fromUtf8(s.value(kDevice));
    const bool made = device.isEmpty();
    if (made)
        device = QUuid::createUuid().toString(QUuid::WithoutBraces);

    parked.clear();
    const QJsonArray list = QJsonDocument::fromJson(QByteArray::fromBase64(s.value(kParked))).array();
    for (const QJsonValue &v : list) {
        const QJsonObject o = v.toObject();
        Parked p;
        p.userId = str(o, QStringLiteral("userId"));
        p.access = str(o, QStringLiteral("access"));
        p.refresh = str(o, QStringLiteral("refresh"));
        p.name = str(o, QStringLiteral("name"));
        p.avatar = str(o, QStringLiteral("avatar"));
        p.phone = str(o, QStringLiteral("phone"));
        p.vip = o.value(QStringLiteral("vip")).toBool(false);
        if (!p.refresh.isEmpty())
            parked.append(p);
    }

    access.clear();
    refresh.clear();
    userId.clear();
    const QStringList keys = splitKeys(QByteArray::fromBase64(s.value(kKeys)));
    if (keys.size() == 3) {
        access = keys.at(0);
        refresh = keys.at(1);
        userId = keys.at(2);
    }
    if (made)
        write();
}

void Session::setActive(const QString &newAccess, const QString &newRefresh, const QString &newUserId)
{
    access = newAccess;
    refresh = newRefresh;
    if (!newUserId.isEmpty())
        userId = newUserId;
}

void Session::save(const QString &newAccess, const QString &newRefresh, const QString &newUserId)
{
    setActive(newAccess, newRefresh, newUserId);
    write();
}

void Session::signOut(const QString &reason)
{
    qCDebug(lcSession) << "sign-in dropped:" << reason;
    access.clear();
    refresh.clear();
    userId.clear();
}

void Session::clear(const QString &reason)
{
    signOut(reason);
    write();
}

void Session::saveParked() { write(); }

bool Session::write()
{
    QByteArray text = "[General]\n";
    text += "device=" + iniString(device) + '\n';
    if (!access.isEmpty() || !refresh.isEmpty() || !userId.isEmpty()) {
        text += "keys=" + iniBytes(joinKeys({access, refresh, userId}).toBase64()) + '\n';
    }
    if (!parked.isEmpty()) {
        QJsonArray list;
        for (const Parked &p : std::as_const(parked)) {
            list.append(QJsonObject{
                {QStringLiteral("userId"), p.userId},
                {QStringLiteral("access"), p.access},
                {QStringLiteral("refresh"), p.refresh},
                {QStringLiteral("name"), p.name},
                {QStringLiteral("avatar"), p.avatar},
                {QStringLiteral("phone"), p.phone},
                {QStringLiteral("vip"), p.vip},
            });
        }
        text += "parked=" + iniBytes(QJsonDocument(list).toJson(QJsonDocument::Compact).toBase64()) + '\n';
    }

    // The whole session in one step: the new file replaces the old one only
    // once it is complete, so a crash or a full disk leaves the previous
    // session rather than half of each. secure() made the file 0600, which
    // the save file takes from its first byte.
    secure();
    QSaveFile file(m_path);
    file.setDirectWriteFallback(false);
    bool ok = file.open(QIODevice::WriteOnly);
    if (ok) {
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner); // before the first byte
        // The save file buffers what is written; an error while its buffer
        // goes out (a full disk) shows only in flush, and commit would put
        // the cut-off file in place.
        ok = file.write(text) == text.size() && file.flush() && file.commit();
    }
    if (!ok)
        qWarning() << "session not written:" << file.errorString();
    return ok;
}

bool Session::activate(const QString &id, const QString &name, const QString &avatar, const QString &phone, bool vip)
{
    if (parked.isEmpty())
        return false;
    qsizetype found = -1;
    for (qsizetype i = 0; i < parked.size(); ++i) {
        if (parked.at(i).userId == id)
            found = i;
    }
    if (found < 0)
        return false;
    const Parked chosen = parked.takeAt(found);
    if (!access.isEmpty() && !refresh.isEmpty() && userId != id)
        parked.insert(0, Parked{userId, access, refresh, name, avatar, phone, vip});
    setActive(chosen.access, chosen.refresh, chosen.userId);
    write();
    return true;
}

bool Session::resumeNext()
{
    if (parked.isEmpty())
        return false;
    const Parked next = parked.takeFirst();
    setActive(next.access, next.refresh, next.userId);
    write();
    return true;
}

void Session::forget(const QString &id)
{
    if (dropParked(id))
        write();
}

bool Session::dropParked(const QString &id)
{
    return parked.removeIf([&](const Parked &p) { return p.userId == id; }) > 0;
}

void Session::park(const QString &name, const QString &avatar, const QString &phone, bool vip)
{
    if (access.isEmpty() || refresh.isEmpty())
        return;
    dropParked(userId);
    parked.insert(0, Parked{userId, access, refresh, name, avatar, phone, vip});
    signOut(QStringLiteral("отложен ради нового аккаунта"));
    write();
}

int Session::limit(bool vip) const
{
    if (vip)
        return 5;
    for (const Parked &p : parked) {
        if (p.vip)
            return 5;
    }
    return 2;
}
