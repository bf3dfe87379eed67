#pragma once
// A gate a reader thread waits at until another thread opens it, or until
// a deadline passes. Opening is for good: later waits pass at once.

#include <condition_variable>
#include <mutex>

class ReadGate {
public:
    // Any thread.
    void open();
    bool isOpen() const;
    // Blocks until the gate is open or ms have passed; true when it opened.
    bool wait(int ms);

private:
    mutable std::mutex m_lock;
    std::condition_variable m_opened;
    bool m_open = false;
};
