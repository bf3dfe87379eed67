// The quote line, and the UTF-8 helpers the previews share.
#include "text/quote.h"

#include <cstddef>
#include <string_view>

namespace tarv {

namespace {

// Bytes of multi-byte UTF-8 characters never match: they are negative where char is signed and
// above 127 where it is not.
bool is_space(char c) { return c == ' ' || (c >= 9 && c <= 13); }

// Length announced by a lead byte; every other byte is one code point of one byte.
std::size_t seq_len(unsigned char c)
{
    // Each mask keeps the length bits plus the zero that ends them: 0xE2 & 0xF0 is 0xE0, so three
    // bytes. A stray continuation byte such as 0x80 matches no test and counts as one.
    if ((c & 0xE0) == 0xC0)
        return 2;
    if ((c & 0xF0) == 0xE0)
        return 3;
    if ((c & 0xF8) == 0xF0)
        return 4;
    return 1;
}

// The result points into the caller's characters, so they must outlive it. Text of blanks alone
// gives an empty view.
std::string_view trim_view(std::string_view s)
{
    std::size_t b = 0, e = s.size();
    while (b < e && is_space(s[b]))
        ++b;
    while (e > b && is_space(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

constexpr std::string_view quote_prefix = "> @";
constexpr std::string_view ellipsis = "\xE2\x80\xA6"; // U+2026

// Reads the quote line at the start of `content` (only its first line is looked at).
QuoteRef parse_view(std::string_view content)
{
    // Each early return hands back this untouched value, with ok false and the strings empty.
    QuoteRef r;
    if (content.substr(0, quote_prefix.size()) != quote_prefix)
        return r;
    std::string_view line = content.substr(0, content.find('\n'));
    // The search starts behind the three-byte prefix, and the first ':' or '[' ends the author. In
    // "> @ann[id=7]: hi" stop is 6, the id starts at 10, the colon is at 12 and the snippet is
    // "hi".
    const std::size_t stop = line.find_first_of(":[", 3);
    if (stop == std::string_view::npos)
        return r;
    // Stays empty for the form without an id, "> @ann: hi", which is accepted too.
    std::string_view id;
    std::size_t colon = stop;
    if (line[stop] == '[') {
        constexpr std::string_view idOpen = "[id=";
        if (line.substr(stop, idOpen.size()) != idOpen)
            return r;
        const std::size_t idBegin = stop + idOpen.size();
        const std::size_t close = line.find(']', idBegin);
        if (close == std::string_view::npos)
            return r;
        if (close + 1 >= line.size() || line[close + 1] != ':')
            return r;
        id = line.substr(idBegin, close - idBegin);
        colon = close + 1;
    }
    // May equal the line's length when nothing follows the colon; substr accepts that position and
    // yields an empty snippet.
    std::size_t snip = colon + 1;
    if (snip < line.size() && line[snip] == ' ')
        ++snip;
    r.ok = true;
    r.author = std::string(trim_view(line.substr(3, stop - 3)));
    r.id = std::string(id);
    r.snippet = std::string(trim_view(line.substr(snip)));
    return r;
}

} // namespace

int count_code_points(const std::string &text)
{
    // A sequence cut short by the end of the text counts as one code point.
    int n = 0;
    // A cut sequence at the end pushes i past the size, which ends the loop after it was counted.
    for (std::size_t i = 0; i < text.size(); i += seq_len(static_cast<unsigned char>(text[i])))
        ++n;
    return n;
}

std::string cut_safe(const std::string &text, int n)
{
    if (n < 1)
        return {};
    std::size_t pos = 0;
    for (int taken = 0; taken < n && pos < text.size(); ++taken) {
        const std::size_t len = seq_len(static_cast<unsigned char>(text[pos]));
        // Here a cut sequence is dropped, though count_code_points counts it: "a\xE2" counts 2,
        // yet cutting to 2 gives "a".
        if (len > text.size() - pos)
            break;
        pos += len;
    }
    return text.substr(0, pos);
}

std::string trim(const std::string &text) { return std::string(trim_view(text)); }

std::string build_quote_line(const std::string &author, const std::string &id, const std::string &text, int maxChars)
{
    std::string snippet;
    snippet.reserve(text.size());
    bool pendingBlank = false;
    for (char c : text) {
        if (is_space(c)) {
            // A run of blanks or line breaks becomes one blank, written only when another
            // character follows, so none leads or trails and the snippet stays on one line.
            pendingBlank = !snippet.empty();
            continue;
        }
        if (pendingBlank)
            snippet += ' ';
        pendingBlank = false;
        snippet += c;
    }
    if (snippet.empty())
        snippet = ellipsis;
    // One place is kept for the ellipsis: "abcdefg" with maxChars 5 becomes "abcd…". With 1 or 0
    // only the ellipsis is left.
    if (maxChars < count_code_points(snippet))
        snippet = cut_safe(snippet, maxChars - 1) + std::string(ellipsis);

    std::string out;
    out.reserve(3 + author.size() + 4 + id.size() + 3 + snippet.size());
    out += quote_prefix;
    out += author;
    out += "[id=";
    out += id;
    out += "]: ";
    out += snippet;
    return out;
}

QuoteRef parse_quote(const std::string &content) { return parse_view(content); }

std::string strip_quote(const std::string &content)
{
    std::string_view cur = content;
    if (cur.substr(0, quote_prefix.size()) != quote_prefix)
        return content;
    // Each pass drops one leading quote line, so "> @a: x\n> @b: y\nhello" gives "hello". A quote
    // with no line after it gives an empty string.
    for (;;) {
        if (!parse_view(cur).ok)
            return std::string(cur);
        const std::size_t nl = cur.find('\n');
        if (nl == std::string_view::npos)
            return {};
        cur.remove_prefix(nl + 1);
    }
}

} // namespace tarv
