#pragma once
// A long chat list read while it arrives. The array's text is cut between
// its top-level elements as the bytes come in, and each run of whole
// elements is parsed on the thread pool at once, so that by the last byte
// most of the list has been read: the transfer and the reading overlap
// instead of following each other. That starts only once the transfer has
// lasted a while; a list that arrives at once is cut and read at its end. The outcome is exactly what
// chatsparse::parse makes of the whole body, which it falls back to for
// anything it does not take apart itself (a short body, an envelope, a
// fault).

#include "core/ChatsParse.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <functional>
#include <memory>

class ReadGate;

class ChatsStream {
public:
    // parts: how many runs are read at once. A body shorter than fromBytes
    // is read whole, on the calling thread. runBytes: about the length of
    // text one run holds (tests make both small to cut at every element).
    // afterMs: how long after the first bytes the reading starts, if the
    // body has not all come by then.
    ChatsStream(const QString &myId, int parts, qsizetype runBytes = chatsparse::kRunBytes,
        qsizetype fromBytes = chatsparse::kParallelBytes, int afterMs = chatsparse::kStreamAfterMs);
    // Waits for the runs being read, and drops what they made.
    ~ChatsStream();
    ChatsStream(const ChatsStream &) = delete;
    ChatsStream &operator=(const ChatsStream &) = delete;

    // The body so far: each call sees the previous one's bytes unchanged and
    // in place, with more after them; the runs are read where they lie, so
    // the bytes must stay there until finish, or until the stream is gone.
    // expected is the length the answer stated (-1 when none): a long one
    // is read in runs from its first bytes on.
    void arrived(const QByteArray &body, qint64 expected);
    // A first screen. As soon as the first count elements of a long list
    // (one read in parts at all) have arrived, they are read at once, on the
    // calling thread, and their chats (those with a usable id) handed to
    // show there. The rest is read only once rest opens, or holdMs after
    // that at the latest, in arrived or in finish, which waits for it: the
    // window and the first screen are drawn before the rest takes the
    // processor. Set before the first arrived.
    void showFirst(qsizetype count, std::function<void(QList<Chat>)> show, std::shared_ptr<ReadGate> rest, int holdMs);
    // The whole body, after the last arrived (or without any).
    chatsparse::Parsed finish(const QByteArray &body);
    // Whether finish took the runs read meanwhile, rather than reading the
    // body whole.
    bool readInRuns() const { return m_inRuns; }
    // Whether the body has been looked at before finish.
    bool started() const { return m_pos > 0; }

private:
    struct Runs;

    void scan(const QByteArray &body);
    void cut(const QByteArray &body, qsizetype end);
    // Whether the rest still waits for the first screen to be drawn.
    bool holding();

    QString m_myId;
    int m_parts;
    qsizetype m_runBytes;
    qsizetype m_fromBytes;
    int m_afterMs;
    QElapsedTimer m_since; // the first bytes
    std::shared_ptr<Runs> m_runs; // shared with the pool's readers

    // Where the scan stands: the text is taken apart only while it looks
    // like one array whose strings and brackets balance.
    qsizetype m_pos = 0;
    qsizetype m_runStart = -1; // of the run being gathered; -1 before the '['
    qsizetype m_elements = 1;  // in the run being gathered
    qsizetype m_close = -1;    // of the array's closing ']'
    int m_depth = 0;           // inside the array's elements
    bool m_inString = false;
    bool m_off = false; // not taken apart here: finish reads it whole
    bool m_inRuns = false;
    bool m_paused = false; // the scan stopped after the first screen

    // The first screen, while wanted; then the rest held behind the gate.
    qsizetype m_firstCount = 0;
    std::function<void(QList<Chat>)> m_show;
    std::shared_ptr<ReadGate> m_rest;
    int m_holdMs = 0;
    QElapsedTimer m_shownAt;
};
