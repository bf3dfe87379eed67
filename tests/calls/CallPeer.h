// The other party of a call, and the order of what a call did: shared by the
// call controller tests.
#pragma once

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTest>

#include "CallTestKit.h"
#include "calls/CallEngine.h"
#include "calls/Calls.h"
#include "core/Hub.h"
#include "service/TestHub.h"

namespace calltest {

// Another user on the hub through the reference SignalR client (npm
// @microsoft/signalr under node, peer.cjs), which shares no code with the
// client's own hub connection.
class Peer : public QObject {
public:
    QList<QPair<QString, QJsonArray>> events; // call events pushed to it, oldest first
    QString error;

    bool open(const QString &script, const QString &origin, const QString &token)
    {
        const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
        if (node.isEmpty()) {
            error = QStringLiteral("node is not installed");
            return false;
        }
        connect(&m_proc, &QProcess::readyReadStandardOutput, this, [this] { read(); });
        m_proc.setProgram(node);
        m_proc.setArguments({script, origin, token});
        m_proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_proc.start();
        if (!QTest::qWaitFor([this] { return m_ready || m_proc.state() == QProcess::NotRunning; }, 20000) ||
            !m_ready) {
            error = QStringLiteral("the reference client did not connect");
            return false;
        }
        return true;
    }

    ~Peer() override
    {
        m_proc.closeWriteChannel();
        if (!m_proc.waitForFinished(3000))
            m_proc.kill();
        m_proc.waitForFinished(3000);
    }

    // Sends one invocation and waits until it is on the wire.
    bool send(const QString &target, const QJsonArray &args)
    {
        const int before = m_sent;
        const QJsonObject line{{QStringLiteral("send"), target}, {QStringLiteral("args"), args}};
        m_proc.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
        return QTest::qWaitFor([this, before] { return m_sent > before; }, 10000);
    }

    // Waits for the next event of that target, takes it off the list and
    // answers its payload; an empty object when none came.
    QJsonObject take(const QString &target, int timeoutMs = 10000)
    {
        QJsonObject found;
        (void)QTest::qWaitFor(
            [&] {
            for (qsizetype i = 0; i < events.size(); ++i) {
                if (events.at(i).first == target) {
                    found = events.at(i).second.at(0).toObject();
                    found.insert(QStringLiteral("_seen"), true);
                    events.removeAt(i);
                    return true;
                }
            }
            return false;
            },
            timeoutMs);
        return found;
    }

    int count(const QString &target) const
    {
        int n = 0;
        for (const auto &e : events)
            n += e.first == target;
        return n;
    }

private:
    void read()
    {
        for (const QJsonObject &o : jsonLines(m_buffer, m_proc.readAllStandardOutput())) {
            if (o.value(QStringLiteral("ready")).toBool())
                m_ready = true;
            else if (o.contains(QStringLiteral("sent")))
                ++m_sent;
            else if (o.contains(QStringLiteral("event")))
                events.append({o.value(QStringLiteral("event")).toString(), o.value(QStringLiteral("args")).toArray()});
        }
    }

    QProcess m_proc;
    QByteArray m_buffer;
    bool m_ready = false;
    int m_sent = 0;
};

// One ordered list of what happened around the controller: "out:TARGET"
// (the hub got the client's invocation), "in:TARGET" (the client got the
// event), "module:LINE" (the call module's trace), "engine:KIND FIELDS"
// (a module event), "state:N" (the controller changed state).
class Timeline : public QObject {
public:
    QStringList entries;

    // Made before the controller exists, so that each event is written
    // down before the controller acts on it.
    Timeline(TestHub *hub, const QString &tracePath)
        : m_trace(tracePath)
    {
        connect(Hub::get(), &Hub::event, this, [this](const QString &target) { add(QStringLiteral("in:") + target); });
        connect(hub, &TestHub::invoked, this,
            [this, hub](int i) { add(QStringLiteral("out:") + hub->invocations().at(i).target); });
        connect(CallEngine::get(), &CallEngine::event, this, [this](const QString &kind, const QStringList &fields) {
            add(QStringLiteral("engine:") + kind + QLatin1Char(' ') + fields.mid(0, 2).join(QLatin1Char(' ')));
        });
    }

    void watch(Calls *calls)
    {
        m_state = calls->state;
        connect(calls, &Calls::changed, this, [this, calls] {
            if (calls->state != m_state) {
                m_state = calls->state;
                add(QStringLiteral("state:%1").arg(int(m_state)));
            }
        });
    }

    // Forgets everything so far.
    void reset()
    {
        pull();
        entries.clear();
    }

    void add(const QString &entry)
    {
        // The module writes its trace as each call is made, on this thread,
        // so what it holds now came before the entry.
        pull();
        entries.append(entry);
    }

    // The module lines so far, in order.
    QStringList module()
    {
        pull();
        QStringList out;
        for (const QString &e : entries) {
            if (e.startsWith(QLatin1String("module:")))
                out.append(e.mid(7));
        }
        return out;
    }

    // Whether the entries hold these, in this order (each a prefix of its
    // entry), possibly with others between; `why` names the first one missing.
    bool inOrder(const QStringList &expected, QString *why)
    {
        pull();
        qsizetype at = 0;
        for (const QString &want : expected) {
            while (at < entries.size() && !entries.at(at).startsWith(want))
                ++at;
            if (at == entries.size()) {
                *why = QStringLiteral("missing or out of order: %1\n  %2").arg(want, entries.join(QStringLiteral("\n  ")));
                return false;
            }
            ++at;
        }
        return true;
    }

private:
    void pull()
    {
        QFile f(m_trace);
        if (!f.open(QIODevice::ReadOnly))
            return;
        f.seek(m_offset);
        while (!f.atEnd()) {
            const QByteArray line = f.readLine();
            if (!line.endsWith('\n'))
                break;
            m_offset += line.size();
            entries.append(QStringLiteral("module:") + QString::fromUtf8(line.chopped(1)));
        }
    }

    QString m_trace;
    qint64 m_offset = 0;
    Calls::State m_state = Calls::Idle;
};

} // namespace calltest
