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

// The first n code points of text, never splitting a UTF-8 sequence.
std::string cut_safe(const std::string &text, int n);
// Number of code points, counted by UTF-8 lead bytes.
int count_code_points(const std::string &text);
// Trims bytes 9..13 and blanks at both ends.
std::string trim(const std::string &text);

std::string build_quote_line(const std::string &author, const std::string &id,
                             const std::string &text, int maxChars);
QuoteRef parse_quote(const std::string &content);
std::string strip_quote(const std::string &content);

} // namespace tarv
