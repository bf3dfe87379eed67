// The fake media server (tests/service/livekit/fake-sfu.cjs under node) as a
// test sees it: started on a free loopback port, scripted through its stdin,
// its decoded log read line by line as it happens.
#pragma once

#include "CallTestKit.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTest>

namespace calltest {

class FakeSfu {
public:
    QList<QJsonObject> events; // every line after the port: {"in"|"out"|"conn"|"control": ...}
    QString error;
    int port = 0;

    bool open(const QString &script)
    {
        const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
        if (node.isEmpty()) {
            error = QStringLiteral("node is not installed");
            return false;
        }
        QObject::connect(&m_proc, &QProcess::readyReadStandardOutput, &m_proc, [this] { read(); });
        m_proc.setProgram(node);
        m_proc.setArguments({script});
        m_proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_proc.start();
        if (!QTest::qWaitFor([this] { return port > 0 || m_proc.state() == QProcess::NotRunning; }, 20000) ||
            port <= 0) {
            error = QStringLiteral("the fake media server did not start");
            return false;
        }
        return true;
    }

    ~FakeSfu()
    {
        m_proc.closeWriteChannel(); // its end of stdin ends it
        if (!m_proc.waitForFinished(3000))
            m_proc.kill();
        m_proc.waitForFinished(3000);
    }

    QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(port); }

    // Sends one control line and waits until the server has carried it out.
    bool control(const QJsonObject &c)
    {
        const int before = count(QStringLiteral("control"));
        m_proc.write(QJsonDocument(c).toJson(QJsonDocument::Compact) + '\n');
        return QTest::qWaitFor([&] { return count(QStringLiteral("control")) > before; }, 10000);
    }

    // The entries of one direction ("in", "out", "conn"), each the inner object.
    QList<QJsonObject> of(const QString &side) const
    {
        QList<QJsonObject> out;
        for (const QJsonObject &e : events) {
            if (e.contains(side))
                out.append(e.value(side).toObject());
        }
        return out;
    }

    // The inner objects of one direction with that kind.
    QList<QJsonObject> kinds(const QString &side, const QString &kind) const
    {
        QList<QJsonObject> out;
        for (const QJsonObject &e : of(side)) {
            if (e.value(QStringLiteral("kind")).toString() == kind)
                out.append(e);
        }
        return out;
    }

    // The log as "side:kind" words in order, e.g. "in:addTrack".
    QStringList words() const
    {
        QStringList out;
        for (const QJsonObject &e : events) {
            for (const char *side : {"in", "out", "conn"}) {
                if (e.contains(QLatin1String(side)))
                    out.append(QLatin1String(side) + QLatin1Char(':') +
                        e.value(QLatin1String(side)).toObject().value(QStringLiteral("kind")).toString());
            }
        }
        return out;
    }

    int count(const QString &side) const
    {
        int n = 0;
        for (const QJsonObject &e : events)
            n += e.contains(side);
        return n;
    }

private:
    void read()
    {
        for (const QJsonObject &o : jsonLines(m_buffer, m_proc.readAllStandardOutput())) {
            if (o.contains(QStringLiteral("port")))
                port = o.value(QStringLiteral("port")).toInt();
            else
                events.append(o);
        }
    }

    QProcess m_proc;
    QByteArray m_buffer;
};

} // namespace calltest
