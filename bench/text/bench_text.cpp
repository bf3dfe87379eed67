// Cost per call of the text library's readers on realistic message content.
#include "text/attach.h"
#include "text/preview.h"
#include "text/qr.h"

#include <chrono>
#include <cstdio>
#include <string>

namespace {

volatile std::size_t sink; // keeps the results alive

template <typename F>
void measure(const char *what, int calls, F &&f)
{
    for (int i = 0; i < calls / 10; ++i) // warm up
        sink = sink + f();
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i)
        sink = sink + f();
    const auto t1 = std::chrono::steady_clock::now();
    const double ns = std::chrono::duration<double, std::nano>(t1 - t0).count() / calls;
    std::printf("%-44s %10.0f ns/call  (%d calls)\n", what, ns, calls);
}

} // namespace

int main()
{
    // A reply with a caption, a photo, a file with an awkward name and a custom emoji.
    const std::string reply
        = "> @Мария[id=3f1c9a7e-55b2-4d0e-9c1b-0a2e7d4c8b11]: Пришли, пожалуйста, отчёт за квартал и фото\n"
          "Вот отчёт и фото со встречи ![e](sticker-8812) ![image](https://api.tarvelo.ru/media/ab/cd/photo.jpg)\n"
        + tarv::file_token("https://api.tarvelo.ru/files/9f/отчёт.pdf", "отчёт (2).pdf")
        + "\nЕсли что-то не так, напиши — поправлю до вечера.";
    // A long plain text (about 2 KB) with no tokens.
    std::string longText;
    while (longText.size() < 2000)
        longText += "Длинное сообщение без вложений, но с [квадратными] скобками и ! знаками. ";
    // A text full of false starts "![" that never form a token.
    std::string falseStarts;
    for (int i = 0; i < 200; ++i)
        falseStarts += "![a]x ![B](y) ";

    std::printf("reply: %zu bytes, long text: %zu bytes, false starts: %zu bytes\n", reply.size(), longText.size(),
        falseStarts.size());
    measure("message_preview(reply, 120)", 200000, [&] { return tarv::message_preview(reply, 120, true).size(); });
    measure("attachments(reply)", 200000, [&] { return tarv::attachments(reply).size(); });
    measure("plain_text(reply)", 200000, [&] { return tarv::plain_text(reply).size(); });
    measure(
        "message_preview(long text, 120)", 50000, [&] { return tarv::message_preview(longText, 120, true).size(); });
    measure("attachments(false starts)", 50000, [&] { return tarv::attachments(falseStarts).size(); });
    measure("qr_encode(\"qr:\" + 39 bytes)", 2000,
        [] { return tarv::qr_encode("qr:0123456789abcdefghijklmnopqrstuvwxyzA").modules.size(); });
    return 0;
}
