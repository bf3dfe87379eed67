// Fuzzes message_preview and attachment_label.
#include "fuzz_check.h"
#include "text/preview.h"
#include "text/quote.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    // The first byte carries both options: 0x31 is 49, so maxChars is 24 - 8 = 16, and its low bit
    // selects Russian.
    const int maxChars = static_cast<int>(data[0] >> 1) - 8; // -8 .. 119
    const bool russian = (data[0] & 1) != 0;
    const std::string content(reinterpret_cast<const char *>(data + 1), size - 1);

    static const std::string placeholders[] = {"💬 Сообщение", "💬 Message"};
    static const std::string ellipsis = "\xE2\x80\xA6";

    const std::string p = tarv::message_preview(content, maxChars, russian);
    FUZZ_CHECK(!p.empty());
    FUZZ_CHECK(p.find('\n') == std::string::npos);
    // The placeholder is exempt from the limit, since it may be longer: "💬 Message" has 9 code
    // points even when maxChars is 0.
    const bool placeholder = p == placeholders[russian ? 0 : 1];
    // A negative maxChars counts as 0, and the one added is for the ellipsis: 10 allows 11 code
    // points.
    const int limit = (maxChars < 0 ? 0 : maxChars) + 1;
    bool cut = false;
    if (!placeholder) {
        // Never longer than maxChars + 1 code points; when cut, whole
        // sequences followed by "…".
        FUZZ_CHECK(tarv::count_code_points(p) <= limit);
        // Text that fits has at most maxChars code points, so reaching the limit itself means that
        // an ellipsis was added.
        cut = tarv::count_code_points(p) == limit;
        if (cut) {
            FUZZ_CHECK(fuzz::ends_with(p, ellipsis));
            FUZZ_CHECK(fuzz::whole_sequences(p.substr(0, p.size() - ellipsis.size())));
        }
    }
    // The cut only shortens: without a limit the preview is the same text, whole.
    const std::string wide = tarv::message_preview(content, 1 << 20, russian);
    // For a placeholder cut stays false, so the wide preview must be the same placeholder.
    if (cut)
        FUZZ_CHECK(fuzz::starts_with(wide, p.substr(0, p.size() - ellipsis.size())));
    else
        FUZZ_CHECK(wide == p);

    static const std::string labels[] = {
        "",
        "🎁 Подарок",
        "🎁 Gift",
        "🎭 Стикер",
        "🎭 Sticker",
        "📊 Опрос",
        "📊 Poll",
        "🎥 Видеосообщение",
        "🎥 Video message",
        "🎤 Голосовое",
        "🎤 Voice message",
        "📎 Файл",
        "📎 File",
        "📷 Фото",
        "📷 Photo",
        "🙂 Смайлик",
        "🙂 Emoji",
    };
    const std::string label = tarv::attachment_label(content, russian);
    bool known = false;
    for (const std::string &l : labels)
        known = known || l == label;
    FUZZ_CHECK(known);
    FUZZ_CHECK(label.empty() || content.find("![") != std::string::npos);
    // The language may change the wording of a label but not whether there is one.
    FUZZ_CHECK(tarv::attachment_label(content, !russian).empty() == label.empty());
    return 0;
}
