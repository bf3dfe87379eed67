#pragma once
// A test service that lives and answers on a thread of its own, for tests
// and benchmarks that keep the GUI thread busy, or watch it, while the
// client's requests are answered.

#include "TestService.h"

#include <QObject>
#include <QString>
#include <QThread>

#include <functional>

class ThreadedService {
public:
    // Starts the thread and the service on it; origin() is empty when the
    // service could not listen.
    ThreadedService();
    // Deletes the service on its thread, then stops the thread.
    ~ThreadedService();
    ThreadedService(const ThreadedService &) = delete;
    ThreadedService &operator=(const ThreadedService &) = delete;

    // Runs f with the service on its thread; returns once f has run.
    void run(const std::function<void(TestService &)> &f);
    QString origin() const { return m_origin; }

private:
    QThread m_thread;
    QObject m_anchor; // lives on m_thread: where the calls run
    TestService *m_service = nullptr;
    QString m_origin;
};
