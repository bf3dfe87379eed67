// Fuzzes the token scanner (through attachments and plain_text) and the writers.
#include "fuzz_check.h"
#include "text/attach.h"

#include <cstdint>

namespace {

// The escaping expected of the writers: ")" would end the token early, and "|" matters only in the
// form that uses it as a separator, which bar selects.
std::string escape(const std::string &s, bool bar)
{
    std::string out;
    for (char c : s) {
        if (c == ')')
            out += "%29";
        else if (bar && c == '|')
            out += "%7C";
        else
            out += c;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);

    const auto list = tarv::attachments(text);
    for (const tarv::Attachment &a : list) {
        FUZZ_CHECK(!a.kind.empty());
        for (char c : a.kind)
            FUZZ_CHECK(c >= 'a' && c <= 'z');
        FUZZ_CHECK(tarv::fix_url(a.url) == a.url); // already rewritten, and idempotent
        if (a.kind != "file")
            FUZZ_CHECK(a.url.find(')') == std::string::npos);
    }
    const std::string plain = tarv::plain_text(text);
    FUZZ_CHECK(plain.size() <= text.size());
    if (!plain.empty()) {
        for (char c : {plain.front(), plain.back()})
            FUZZ_CHECK(c != ' ' && c != '\t' && c != '\n' && c != '\r');
    }
    if (list.empty()) {
        // No token: plain text is the input, trimmed.
        FUZZ_CHECK(text.find(plain) != std::string::npos);
    }

    // Writers: split the input into a url and a name at its first byte's value.
    if (size >= 1) {
        // The first byte is the length of the url, limited to what follows it: with size 10 and a
        // first byte of 3, the url is bytes 1 to 3 and the name bytes 4 to 9.
        const std::size_t cut = std::min<std::size_t>(data[0], size - 1);
        const std::string url = text.substr(1, cut);
        const std::string name = text.substr(1 + cut);

        std::string clean;
        bool paren = false, bracket = false;
        for (char c : name) {
            const unsigned char u = static_cast<unsigned char>(c);
            // Control characters are expected to vanish from the name, so they are left out of the
            // comparison.
            if (u < 0x20 || u == 0x7F)
                continue;
            paren |= c == ')';
            bracket |= c == ']';
            clean += c;
        }
        // A name with ")" but no "]" is expected to keep its parentheses, as "a(1).pdf" does. With
        // a "]" as well, the other form is expected, where ")" is replaced.
        const bool colonForm = paren && !bracket;
        std::string expectName;
        for (char c : clean)
            expectName += (c == ')' && !colonForm) ? std::string("\xEF\xBC\x89") : std::string(1, c);

        const std::string token = tarv::file_token(url, name);
        const auto back = tarv::attachments(token);
        FUZZ_CHECK(back.size() == 1);
        FUZZ_CHECK(back[0].kind == "file");
        FUZZ_CHECK(back[0].name == expectName);
        // The reader passes the url through fix_url, so the expected value must go through it too;
        // "|" is escaped only outside the colon form.
        FUZZ_CHECK(back[0].url == tarv::fix_url(escape(url, !colonForm)));
        FUZZ_CHECK(tarv::plain_text(token).empty());
        // The token is read the same with text around it.
        const auto framed = tarv::attachments("x" + token + ")y");
        // The ")" right after the token must not be drawn into its url or name.
        FUZZ_CHECK(framed.size() == 1 && framed[0].name == expectName && framed[0].url == back[0].url);

        const std::string image = tarv::make_token("image", url);
        const auto img = tarv::attachments(image);
        // An image token has no name and no "|" separator, so only ")" is escaped.
        FUZZ_CHECK(img.size() == 1 && img[0].kind == "image" && img[0].url == tarv::fix_url(escape(url, false)));
        FUZZ_CHECK(img[0].name.empty());
    }
    return 0;
}
