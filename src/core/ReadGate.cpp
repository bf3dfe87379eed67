/*
 * A flag under a mutex, with a condition variable that wakes the waiting threads once it is set.
 */
#include "core/ReadGate.h"

#include <algorithm>
#include <chrono>

void ReadGate::open()
{
    {
        std::lock_guard l(m_lock);
        m_open = true;
    }
    m_opened.notify_all();
}

bool ReadGate::isOpen() const
{
    std::lock_guard l(m_lock);
    return m_open;
}

bool ReadGate::wait(int ms)
{
    std::unique_lock l(m_lock);
    // A negative ms counts as zero.
    return m_opened.wait_for(l, std::chrono::milliseconds(std::max(0, ms)), [this] { return m_open; });
}
