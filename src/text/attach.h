#pragma once
// Reading and writing the message-content text format: attachment tokens
// "![kind:name](url)" and custom-emoji tokens "![e](id)".
#include <string>
#include <vector>

namespace tarv {

struct Attachment {
    std::string kind;
    std::string url;
    std::string name;
};

// "https://" + the development host + "/": links that older messages carry.
extern const char *const old_host;
// The service origin without a trailing "/", fixed at build time.
extern const char *const service_origin;

// Every token of the text, in order.
std::vector<Attachment> attachments(const std::string &text);
// The text with every token removed, trimmed of blanks, tabs, CR and LF.
std::string plain_text(const std::string &text);
// Rewrites a link on the development host to the service origin.
std::string fix_url(const std::string &url);

// Writers. They never produce a token that the reader splits differently
// from what was meant: a ")" in a URL is written as "%29", and a file name
// that holds ")" moves to the ":" name form (or, if it also holds "]", has
// its ")" replaced by a full-width bracket).
//
// make_token(kind, url): "![kind](url)". kind must be one or more of "a".."z"
// (the program's own constants: image, voice, videocircle, e, ...).
//
// file_token(url, name): the composer's "![file](url|name)"; a "|" in the url
// is written as "%7C" there (the reader splits at the first "|"), while the
// name may hold "|" and "]". A name with ")" and no "]" is written as
// "![file:name](url)" (url escaped for ")" only); a name with both has each
// ")" replaced by U+FF09 "）" in the pipe form. Control characters (bytes
// below 0x20 and 0x7F, e.g. a line feed) are removed from the name: a file
// name is shown on one line. attachments() of the result gives back the url
// (with ")" and "|" as %29 / %7C, which name the same resource) and the name
// as described.
std::string make_token(const std::string &kind, const std::string &url);
std::string file_token(const std::string &url, const std::string &name);

} // namespace tarv
