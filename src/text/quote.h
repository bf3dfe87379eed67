#pragma once
// The quote line that makes a message a reply: "> @author[id=ID]: snippet".
#include <string>

namespace tarv {

struct QuoteRef {
    bool ok = false;
    std::string author;
    std::string id;
    std::string snippet;
};

// The first n code points of text, never splitting a UTF-8 sequence: a
// sequence whose announced length runs past the end is not taken (so the
// result never ends in an incomplete sequence); n < 1 gives "".
std::string cut_safe(const std::string &text, int n);
// Number of code points, counted by UTF-8 lead bytes (110xxxxx: 2 bytes,
// 1110xxxx: 3, 11110xxx: 4, any other byte: 1; no validation). A sequence
// cut short by the end of the text counts as one.
int count_code_points(const std::string &text);
// Trims bytes 9..13 and blanks at both ends.
std::string trim(const std::string &text);

std::string build_quote_line(const std::string &author, const std::string &id, const std::string &text, int maxChars);
QuoteRef parse_quote(const std::string &content);
std::string strip_quote(const std::string &content);

} // namespace tarv
