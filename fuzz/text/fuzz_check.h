/*
 * Gives the fuzzers a check that prints the broken condition and aborts, which the fuzzing engine
 * reports as a crash, and byte-string helpers for testing prefixes, suffixes and whole UTF-8
 * sequences.
 */
#pragma once
// Invariant checks shared by the text fuzzers.
#include <cstdio>
#include <cstdlib>
#include <string>

#define FUZZ_CHECK(cond)                                                                                               \
    do {                                                                                                               \
        if (!(cond)) {                                                                                                 \
            std::fprintf(stderr, "invariant failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__);                         \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (0)

namespace fuzz {

// The length a UTF-8 lead byte announces: 0xE2 gives 3. ASCII, stray continuation bytes and
// invalid leads give 1, so a walk by this length moves on at every step.
inline std::size_t seq_len(unsigned char c)
{
    if ((c & 0xE0) == 0xC0)
        return 2;
    if ((c & 0xF0) == 0xE0)
        return 3;
    if ((c & 0xF8) == 0xF0)
        return 4;
    return 1;
}

// True when walking s by lead bytes lands exactly on its end (no sequence
// is cut short).
inline bool whole_sequences(const std::string &s)
{
    std::size_t i = 0;
    while (i < s.size())
        i += seq_len(static_cast<unsigned char>(s[i]));
    // A sequence cut short overshoots the end: "\xE2\x80" takes i from 0 to 3, past the size of 2.
    return i == s.size();
}

inline bool starts_with(const std::string &s, const std::string &p) { return s.compare(0, p.size(), p) == 0; }
inline bool ends_with(const std::string &s, const std::string &p)
{
    return s.size() >= p.size() && s.compare(s.size() - p.size(), p.size(), p) == 0;
}

} // namespace fuzz
