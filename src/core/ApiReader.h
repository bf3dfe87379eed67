#pragma once
// GETs whose answers are read away from the GUI thread. A network manager on
// a thread of its own sends them, and a 2xx body goes through the caller's
// reading right there, as soon as it has arrived, while the GUI thread may
// still be busy (building the window at start). Only the outcome comes back.

#include "core/Api.h"

#include <QNetworkRequest>
#include <QObject>
#include <QThread>

#include <atomic>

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

private:
    QThread m_thread;
    QObject *m_worker = nullptr;         // lives on m_thread
    QNetworkAccessManager *m_net = nullptr; // made and used on m_thread only
    std::atomic<int> m_inFlight{0};
};
