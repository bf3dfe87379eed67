#pragma once
// GETs whose answers are read away from the GUI thread. A network manager on
// a thread of its own sends them, and a 2xx body goes through the caller's
// reading right there, as soon as it has arrived, while the GUI thread may
// still be busy (building the window at start). Only the outcome comes back.
// A caller with replies of its own kind (the picture loader) sends them on
// the same thread and manager through run() and hands its outcome back with
// land().

#include "core/Api.h"

#include <QNetworkRequest>
#include <QObject>
#include <QThread>

#include <atomic>
#include <functional>

class QNetworkAccessManager;

class ApiReader : public QObject {
    Q_OBJECT
public:
    explicit ApiReader(QObject *parent = nullptr);
    // Stops the thread; answers still on their way are dropped unheard.
    ~ApiReader() override;

    // Sends request as a GET from the reader's thread; read runs there on a
    // 2xx body, and landed gets the reply and what read made of it (null
    // when it did not run) on the thread this object lives in.
    void get(const QNetworkRequest &request, Api::ReadAny read, Api::LandedAny landed);
    // Requests sent whose landed has not run yet.
    int inFlight() const { return m_inFlight.load(); }

    // Runs job on the reader's thread with its manager (made at the first
    // job). Replies and connections made there end with the reader.
    void run(std::function<void(QNetworkAccessManager *)> job);
    // Has f run on the thread this object lives in; may be called from any
    // thread while the reader lives. Dropped unrun when the reader goes first.
    void land(std::function<void()> f);
    // The object that lives on the reader's thread: the context for
    // connections and continuations that must run there.
    QObject *worker() const { return m_worker; }

private:
    QThread m_thread;
    QObject *m_worker = nullptr;         // lives on m_thread
    QNetworkAccessManager *m_net = nullptr; // made and used on m_thread only
    std::atomic<int> m_inFlight{0};
};
