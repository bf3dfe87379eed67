// Fuzzes the quote line: parse_quote, strip_quote, build_quote_line, cut_safe.
#include "fuzz_check.h"
#include "text/quote.h"

#include <cstdint>

namespace {

// Codes 9 to 13 are tab, line feed, vertical tab, form feed and carriage return. Bytes of
// multi-byte characters fall outside the range whether char is signed or not.
bool is_space(char c) { return c == ' ' || (c >= 9 && c <= 13); }

bool trimmed(const std::string &s) { return s.empty() || (!is_space(s.front()) && !is_space(s.back())); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);

    // parse_quote
    const tarv::QuoteRef q = tarv::parse_quote(text);
    if (q.ok) {
        FUZZ_CHECK(fuzz::starts_with(text, "> @"));
        FUZZ_CHECK(q.author.find('\n') == std::string::npos);
        FUZZ_CHECK(q.author.find_first_of(":[") == std::string::npos);
        FUZZ_CHECK(q.id.find_first_of("]\n") == std::string::npos);
        FUZZ_CHECK(q.snippet.find('\n') == std::string::npos);
        FUZZ_CHECK(trimmed(q.author) && trimmed(q.snippet));
    } else {
        // A failed parse must not leave half-read fields behind.
        FUZZ_CHECK(q.author.empty() && q.id.empty() && q.snippet.empty());
    }

    // strip_quote: a suffix of the input that starts after a line feed, and
    // no longer begins with a well-formed quote line.
    const std::string body = tarv::strip_quote(text);
    FUZZ_CHECK(body.size() <= text.size());
    FUZZ_CHECK(fuzz::ends_with(text, body));
    if (!q.ok)
        FUZZ_CHECK(body == text);
    // Holds for stacked quotes as well: if the text after the first quote line starts with another
    // one, that has to go too.
    if (!body.empty())
        FUZZ_CHECK(!tarv::parse_quote(body).ok);
    if (body.size() < text.size() && !body.empty())
        FUZZ_CHECK(text[text.size() - body.size() - 1] == '\n');

    // cut_safe and count_code_points
    const int n = size ? static_cast<int>(data[0]) - 8 : 0;
    const std::string cut = tarv::cut_safe(text, n);
    FUZZ_CHECK(fuzz::starts_with(text, cut));
    FUZZ_CHECK(fuzz::whole_sequences(cut));
    FUZZ_CHECK(tarv::count_code_points(cut) <= (n < 0 ? 0 : n));
    // Only text made of whole sequences must come back unchanged, because a broken sequence at the
    // end may be dropped even within the limit.
    if (fuzz::whole_sequences(text) && tarv::count_code_points(text) <= n)
        FUZZ_CHECK(cut == text);

    // trim
    const std::string t = tarv::trim(text);
    FUZZ_CHECK(trimmed(t) && text.find(t) != std::string::npos);

    // build_quote_line from three pieces of the input and a length.
    if (size >= 3) {
        // After three control bytes come the author, the id and the quoted text. The bounds keep
        // both pieces inside the input: with size 10 and data[1] = 40, 40 % 32 = 8 is reduced to
        // 7, which leaves 0 bytes for the id.
        const std::size_t a = std::min<std::size_t>(data[1] % 32, size - 3);
        const std::size_t b = std::min<std::size_t>(data[2] % 16, size - 3 - a);
        const std::string author = text.substr(3, a);
        const std::string id = text.substr(3 + a, b);
        const std::string quoted = text.substr(3 + a + b);
        const int maxChars = static_cast<int>(data[0] % 128) - 4;
        const std::string line = tarv::build_quote_line(author, id, quoted, maxChars);
        FUZZ_CHECK(fuzz::starts_with(line, "> @" + author + "[id=" + id + "]: "));
        // Skips "> @" (3), the author, "[id=" (4), the id and "]: " (3): for author "Ann" and id
        // "7" the snippet starts at 3 + 3 + 4 + 1 + 3 = 14.
        const std::string snippet = line.substr(3 + author.size() + 4 + id.size() + 3);
        FUZZ_CHECK(!snippet.empty() && trimmed(snippet));
        FUZZ_CHECK(snippet.find_first_of("\t\n\v\f\r") == std::string::npos);
        FUZZ_CHECK(snippet.find("  ") == std::string::npos);
        // The snippet is never empty, so a limit below 1 still admits one code point.
        FUZZ_CHECK(tarv::count_code_points(snippet) <= (maxChars < 1 ? 1 : maxChars));
        // The line can be read back only if the author and id are free of the characters that end
        // them in the format.
        if (author.find_first_of(":[\n") == std::string::npos && id.find_first_of("]\n") == std::string::npos) {
            const tarv::QuoteRef r = tarv::parse_quote(line + "\n" + quoted);
            FUZZ_CHECK(r.ok);
            FUZZ_CHECK(r.author == tarv::trim(author));
            FUZZ_CHECK(r.id == id);
            FUZZ_CHECK(r.snippet == snippet);
            // Stripping removes the built line and then any quote lines the quoted text starts
            // with, just as stripping that text alone does.
            FUZZ_CHECK(tarv::strip_quote(line + "\n" + quoted) == tarv::strip_quote(quoted));
        }
    }
    return 0;
}
