// Thread-local blocks of modules loaded at run time (Qt's plugins, Mesa's
// driver, GStreamer's elements) come from malloc. LeakSanitizer, when it
// tracks them itself, takes one that starts 16 bytes past a page boundary
// for an old glibc layout and reads the allocator's header in front of it
// as the block's bounds, then crashes scanning them at exit ("Tracer caught
// signal 11"). Here such a block is made on purpose and left to a living
// thread, holding the only pointer to a heap block: the program must end
// cleanly, with nothing reported lost.
#include <QtTest>

#include <cstdint>
#include <cstdlib>
#include <dlfcn.h>
#include <future>
#include <thread>
#include <unistd.h>

namespace {

using BlockFn = std::uintptr_t (*)();
using HoldFn = void (*)(void *);

constexpr std::uintptr_t kPage = 4096;
constexpr std::uintptr_t kMisreadOffset = 16;
constexpr int kTries = 5000;

} // namespace

class DynamicTlsTest : public QObject {
    Q_OBJECT

private slots:
    void blockAtMisreadOffsetEndsCleanly()
    {
        void *module = dlopen(TLSPROBE_PATH, RTLD_NOW);
        QVERIFY2(module, dlerror());
        const auto block = reinterpret_cast<BlockFn>(dlsym(module, "tlsprobeBlock"));
        const auto hold = reinterpret_cast<HoldFn>(dlsym(module, "tlsprobeHold"));
        QVERIFY(block && hold);

        // Each new thread gets a fresh block; the first that lands on the
        // offset keeps it (and the heap block it points to) until exit.
        for (int i = 0; i < kTries; ++i) {
            std::promise<bool> promise;
            std::future<bool> placed = promise.get_future();
            // The thread owns the promise: it may still be inside set_value
            // when the answer is read here.
            std::thread thread([block, hold, promise = std::move(promise)]() mutable {
                const bool there = block() % kPage == kMisreadOffset;
                if (there)
                    hold(std::malloc(24));
                promise.set_value(there);
                while (there)
                    pause();
            });
            if (placed.get()) {
                thread.detach();
                return;
            }
            thread.join();
        }
        QFAIL("no thread-local block landed 16 bytes past a page boundary");
    }
};

QTEST_GUILESS_MAIN(DynamicTlsTest)
#include "test_dynamictls.moc"
