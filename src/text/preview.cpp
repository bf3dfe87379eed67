// One-line previews of message content and attachment labels.
#include "text/preview.h"

#include "text/attach.h"
#include "text/quote.h"

#include <array>
#include <cstddef>
#include <string_view>

namespace tarv {

namespace {

// U+1F464 BUST IN SILHOUETTE and a blank: the first bytes of a contact card.
const std::string &head()
{
    static const std::string h = "\xF0\x9F\x91\xA4 ";
    return h;
}

// The five accepted profile-link prefixes, derived once from the service
// origin: the API host is the origin's host, the product domain that host
// without its first label, the web host "www." + the product domain.
const std::array<std::string, 5> &profile_prefixes()
{
    static const std::array<std::string, 5> prefixes = [] {
        std::string_view origin = service_origin;
        const std::size_t scheme = origin.find("://");
        std::string_view host = scheme == std::string_view::npos ? origin : origin.substr(scheme + 3);
        host = host.substr(0, host.find_first_of("/:?#"));
        const std::size_t dot = host.find('.');
        const std::string apiHost(host);
        const std::string domain(dot == std::string_view::npos ? host : host.substr(dot + 1));
        const std::string webHost = "www." + domain;
        return std::array<std::string, 5>{
            "https://" + apiHost + "/u/",
            "https://" + domain + "/u/",
            "https://" + webHost + "/u/",
            "http://" + apiHost + "/u/",
            "http://" + domain + "/u/",
        };
    }();
    return prefixes;
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

bool contact_card(const std::string &text, std::string &name)
{
    const std::string &h = head();
    if (!starts_with(text, h))
        return false;
    const std::size_t nl = text.find('\n');
    if (nl == std::string::npos)
        return false;
    std::string_view link(text);
    link.remove_prefix(nl + 1);
    while (!link.empty() && (link.back() == '\n' || link.back() == '\r' || link.back() == ' '))
        link.remove_suffix(1);
    if (link.find_first_of(" \n") != std::string_view::npos)
        return false;
    bool linked = false;
    for (const std::string &p : profile_prefixes()) {
        if (link.size() > p.size() && starts_with(link, p)) {
            linked = true;
            break;
        }
    }
    if (!linked || nl <= h.size())
        return false;
    name.assign(text, h.size(), nl - h.size());
    return true;
}

// Collapses runs of tab, line feed, carriage return and blank into one blank
// between other bytes; runs at either end vanish.
std::string collapse(const std::string &s)
{
    std::string out;
    out.reserve(s.size());
    bool pending = false;
    for (char c : s) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            pending = !out.empty();
            continue;
        }
        if (pending)
            out += ' ';
        pending = false;
        out += c;
    }
    return out;
}

struct Label {
    const char *search;
    const char *search2;
    const char *ru;
    const char *en;
};

constexpr Label labels[] = {
    {"![gift](", nullptr, "\xF0\x9F\x8E\x81 Подарок", "\xF0\x9F\x8E\x81 Gift"},
    {"![sticker](", nullptr, "\xF0\x9F\x8E\xAD Стикер", "\xF0\x9F\x8E\xAD Sticker"},
    {"![poll](", nullptr, "\xF0\x9F\x93\x8A Опрос", "\xF0\x9F\x93\x8A Poll"},
    {"![videocircle](", nullptr, "\xF0\x9F\x8E\xA5 Видеосообщение", "\xF0\x9F\x8E\xA5 Video message"},
    {"![voice](", nullptr, "\xF0\x9F\x8E\xA4 Голосовое", "\xF0\x9F\x8E\xA4 Voice message"},
    {"![file](", "![file:", "\xF0\x9F\x93\x8E Файл", "\xF0\x9F\x93\x8E File"},
    {"![image](", nullptr, "\xF0\x9F\x93\xB7 Фото", "\xF0\x9F\x93\xB7 Photo"},
    {"![e](", nullptr, "\xF0\x9F\x99\x82 Смайлик", "\xF0\x9F\x99\x82 Emoji"},
};

} // namespace

std::string attachment_label(const std::string &content, bool russian)
{
    for (const Label &l : labels) {
        if (content.find(l.search) != std::string::npos || (l.search2 && content.find(l.search2) != std::string::npos))
            return russian ? l.ru : l.en;
    }
    return {};
}

std::string message_preview(const std::string &content, int maxChars, bool russian)
{
    // 1. Body: without its leading quote lines, unless nothing else is left.
    std::string body;
    if (parse_quote(content).ok) {
        body = strip_quote(content);
        if (body.empty())
            body = content;
    } else {
        body = content;
    }

    std::string preview;
    std::string name;
    if (contact_card(body, name)) {
        // 4. A shared contact.
        preview = head() + (russian ? "Контакт: " : "Contact: ") + name;
    } else {
        // 2., 3., 5. The text, or the label when the message is mainly an attachment.
        std::string text = collapse(plain_text(body));
        std::string label = attachment_label(body, russian);
        const bool photoOrEmoji
            = body.find("![image](") != std::string::npos || body.find("![e](") != std::string::npos;
        preview = !label.empty() && (!photoOrEmoji || text.empty()) ? std::move(label) : std::move(text);
    }

    // 6. Nothing to show.
    if (preview.empty())
        return russian ? "\xF0\x9F\x92\xAC Сообщение" : "\xF0\x9F\x92\xAC Message";

    // 7. The cut keeps maxChars code points and adds "…".
    if (maxChars < count_code_points(preview))
        return cut_safe(preview, maxChars) + "\xE2\x80\xA6";
    return preview;
}

} // namespace tarv
