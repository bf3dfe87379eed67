#pragma once
// One-line previews of message content and attachment labels.
#include <string>

namespace tarv {

std::string attachment_label(const std::string &content, bool russian);
std::string message_preview(const std::string &content, int maxChars, bool russian);

} // namespace tarv
