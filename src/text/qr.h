#pragma once
// A fixed-size QR encoder: version 3, level M, one byte-mode segment.
#include <string>
#include <vector>

namespace tarv {

struct QrCode {
    int size = 0;              // 29, or 0 when the input was refused
    std::vector<bool> modules; // row by row; true = dark
};

QrCode qr_encode(const std::string &data);

} // namespace tarv
