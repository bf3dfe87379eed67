// A program that never ends: its main thread waits for a worker that waits
// for a signal nobody sends. The watchdog of tests/isolated must name both.

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

std::mutex lock;
std::condition_variable never;

} // namespace

// Not inlined, not static: the backtrace names it.
__attribute__((noinline)) void tarvWaitForNothing()
{
    std::unique_lock<std::mutex> held(lock);
    never.wait(held, [] { return false; });
}

int main()
{
    std::thread worker(tarvWaitForNothing);
    worker.join();
    return 0;
}
