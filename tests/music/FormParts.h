#pragma once
// Readers of the multipart forms the test service received, shared by the
// music form tests, and the service's state put back between tests.

#include <QCryptographicHash>
#include <QStringList>

#include "service/TestService.h"
#include "support/ServiceLogin.h"

using Parts = QList<TestService::Upload>;

inline QByteArray sha(const QByteArray &bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256); }

// The text part's value; "<none>" when there is no such text part.
inline QString partText(const Parts &parts, const QString &name)
{
    for (const auto &p : parts) {
        if (p.field == name && p.fileName.isEmpty())
            return QString::fromUtf8(p.bytes);
    }
    return QStringLiteral("<none>");
}

// Every part's field name, in the order sent.
inline QStringList fieldNames(const Parts &parts)
{
    QStringList out;
    for (const auto &p : parts)
        out << p.field;
    return out;
}

// The file parts as "field=file name", in the order sent.
inline QStringList fileParts(const Parts &parts)
{
    QStringList out;
    for (const auto &p : parts) {
        if (!p.fileName.isEmpty())
            out << p.field + '=' + p.fileName;
    }
    return out;
}

// No faults, nothing held, every reply delivered, an empty log.
inline void resetService(TestService &service)
{
    service.clearFaults();
    service.release();
    ServiceLogin::settle();
    service.clearLog();
}
