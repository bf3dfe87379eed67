#pragma once
// The timing loop of the stories benchmarks.

#include <algorithm>
#include <chrono>
#include <functional>

// The best of five runs of `rounds` calls, in microseconds per call (the
// machine may be busy with other work).
inline double best(int rounds, const std::function<void()> &f)
{
    using Clock = std::chrono::steady_clock;
    double out = 1e300;
    for (int k = 0; k < 5; ++k) {
        const auto start = Clock::now();
        for (int i = 0; i < rounds; ++i)
            f();
        out = std::min(out, std::chrono::duration<double, std::micro>(Clock::now() - start).count() / rounds);
    }
    return out;
}
