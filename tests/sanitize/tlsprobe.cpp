// A module with a thread-local block of its own, loaded by test_dynamictls
// at run time, so each thread's block is allocated on first use as a
// plugin's is.
#include <cstdint>

namespace {

thread_local void *slots[2];

} // namespace

extern "C" std::uintptr_t tlsprobeBlock() { return reinterpret_cast<std::uintptr_t>(&slots[0]); }

extern "C" void tlsprobeHold(void *p) { slots[0] = p; }
