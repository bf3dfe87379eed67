// The message-content text format (attachment tokens).
#include "text/attach.h"

#include "BuildConfig.h"

#include <cstddef>

namespace tarv {

// Both constants derive from the build-time configuration; nothing else in the
// program writes the service's address down a second time.
const char *const service_origin = TARV_SERVICE_ORIGIN;
const char *const old_host = "https://" TARV_DEV_HOST "/";

static_assert(sizeof("https://" TARV_DEV_HOST "/") - 1 == 25,
    "old_host must be \"https://\" + a 16-byte host + \"/\" (25 bytes); fix TARV_DEV_HOST");

namespace {

constexpr std::size_t old_host_len = sizeof("https://" TARV_DEV_HOST "/") - 1;

bool is_kind_byte(char c) { return c >= 'a' && c <= 'z'; }

// Finds the next token at or after `from`. On success fills the five
// out-parameters (url raw, not rewritten) and returns true; otherwise leaves
// them untouched and returns false. A failed candidate resumes the search
// just behind its "![", so the whole scan stays linear in the text.
bool next_token(const std::string &t, std::size_t from, std::size_t &start, std::size_t &end, std::string &kind,
    std::string &name, std::string &url)
{
    const std::size_t n = t.size();
    std::size_t p = from;
    for (;;) {
        const std::size_t bang = t.find("![", p);
        if (bang == std::string::npos)
            return false;
        const std::size_t k = bang + 2;
        p = k;
        if (k >= n)
            continue;
        std::size_t i = k;
        while (i < n && is_kind_byte(t[i]))
            ++i;
        if (i == k || i >= n)
            continue;
        const std::size_t kindEnd = i;
        std::size_t nameBegin = 0, nameEnd = 0;
        if (t[i] == ':') {
            const std::size_t close = t.find(']', i + 1);
            if (close == std::string::npos)
                continue;
            nameBegin = i + 1;
            nameEnd = close;
            i = close;
        } else if (t[i] != ']') {
            continue;
        }
        if (i + 1 >= n || t[i + 1] != '(')
            continue;
        const std::size_t paren = t.find(')', i + 2);
        if (paren == std::string::npos)
            continue;
        start = bang;
        end = paren + 1;
        kind.assign(t, k, kindEnd - k);
        name.assign(t, nameBegin, nameEnd - nameBegin);
        url.assign(t, i + 2, paren - (i + 2));
        return true;
    }
}

void trim_in_place(std::string &s)
{
    auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    std::size_t b = 0, e = s.size();
    while (b < e && ws(s[b]))
        ++b;
    while (e > b && ws(s[e - 1]))
        --e;
    s.erase(e);
    s.erase(0, b);
}

// Appends s with every byte of `from` written as its %XX escape.
void append_escaped(std::string &out, const std::string &s, const char *bytes)
{
    static const char hex[] = "0123456789ABCDEF";
    for (char c : s) {
        bool esc = false;
        for (const char *b = bytes; *b; ++b)
            if (c == *b)
                esc = true;
        if (esc) {
            out += '%';
            out += hex[(static_cast<unsigned char>(c) >> 4) & 0xF];
            out += hex[static_cast<unsigned char>(c) & 0xF];
        } else {
            out += c;
        }
    }
}

} // namespace

std::vector<Attachment> attachments(const std::string &text)
{
    std::vector<Attachment> out;
    std::size_t pos = 0, start = 0, end = 0;
    std::string kind, name, url;
    while (next_token(text, pos, start, end, kind, name, url)) {
        Attachment a;
        a.kind = kind;
        // "Has a name" is judged by the scanner's name, which is empty both when
        // absent and for an empty ":" name ("![file:](a|b)" splits at "|").
        if (kind == "file" && name.empty()) {
            const std::size_t bar = url.find('|');
            if (bar != std::string::npos) {
                a.url = fix_url(url.substr(0, bar));
                a.name = url.substr(bar + 1);
            } else {
                a.url = fix_url(url);
            }
        } else {
            a.url = fix_url(url);
            a.name = name;
        }
        out.push_back(std::move(a));
        pos = end;
    }
    return out;
}

std::string plain_text(const std::string &text)
{
    std::string out;
    std::size_t pos = 0, start = 0, end = 0;
    std::string kind, name, url;
    while (next_token(text, pos, start, end, kind, name, url)) {
        out.append(text, pos, start - pos);
        pos = end;
    }
    out.append(text, pos, std::string::npos);
    trim_in_place(out);
    return out;
}

std::string fix_url(const std::string &url)
{
    if (url.size() >= old_host_len && url.compare(0, old_host_len, old_host) == 0)
        return std::string(service_origin) + "/" + url.substr(old_host_len);
    return url;
}

std::string make_token(const std::string &kind, const std::string &url)
{
    std::string out = "![" + kind + "](";
    append_escaped(out, url, ")");
    out += ')';
    return out;
}

std::string file_token(const std::string &url, const std::string &name)
{
    // Control characters (a line feed, a tab, ...) would read back, but a
    // file name is shown on one line and conventions strip them from names.
    std::string clean;
    clean.reserve(name.size());
    bool hasParen = false, hasBracket = false;
    for (char c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F)
            continue;
        hasParen |= c == ')';
        hasBracket |= c == ']';
        clean += c;
    }
    std::string out;
    if (hasParen && !hasBracket) {
        // "![file:name](url)": the name ends at the first "]", so ")" is safe
        // there, and the whole url is taken (a "|" in it needs no escape).
        out = "![file:" + clean + "](";
        append_escaped(out, url, ")");
        out += ')';
        return out;
    }
    // "![file](url|name)": the url ends at the first "|", so a "|" in it is
    // escaped too; the name may hold "|" and "]" but no ")".
    out = "![file](";
    append_escaped(out, url, ")|");
    out += '|';
    for (char c : clean) {
        if (c == ')')
            out += "\xEF\xBC\x89"; // U+FF09 FULLWIDTH RIGHT PARENTHESIS
        else
            out += c;
    }
    out += ')';
    return out;
}

} // namespace tarv
