#pragma once
// Internals of the QR encoder, exposed for the tests and fuzzers.
#include "text/qr.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tarv::qr_detail {

constexpr int kSize = 29;          // version 3
constexpr int kDataCodewords = 44; // level M, one block
constexpr int kEccCodewords = 26;
constexpr int kCapacity = 42; // input bytes

// The 44 data codewords (mode, count, bytes, terminator, pads); empty when
// the input is longer than 42 bytes.
std::vector<std::uint8_t> data_codewords(const std::string &data);
// The 70 codewords as placed: 44 data codewords, then 26 error-correction ones.
std::vector<std::uint8_t> codewords(const std::string &data);
// The 15 format bits for level M and the mask (already XORed with 0x5412).
int format_bits(int mask);
// The symbol with one given mask (0..7) applied and its format information
// written; size 0 when the input was refused.
QrCode encode_with_mask(const std::string &data, int mask);
// The program's mask score: runs, 2×2 blocks and balance (no finder term).
int score(const QrCode &code);
// True for the modules of function patterns (finders, separators, timing,
// alignment, format areas, dark module) of version 3.
bool is_function_module(int row, int col);

} // namespace tarv::qr_detail
