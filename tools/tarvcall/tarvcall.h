// The C interface of the call module, as the client loads it at run time.
// Strings are NUL-terminated UTF-8, bool is one byte, int is 32-bit.
#pragma once

#include <cstdint>

#if defined(__GNUC__)
#define TARVCALL_EXPORT extern "C" __attribute__((visibility("default")))
#else
#define TARVCALL_EXPORT extern "C"
#endif

// One event as text: the kind on the first line, then its fields, one per
// line, the last taking the rest. The text is valid during the call only.
using tarv_call_event_fn = void (*)(void *context, const char *text);
// One picture in 32-bit 0xffRRGGBB pixels, `stride` bytes per line, valid
// during the call only. "local" is the own camera or screen.
using tarv_call_frame_fn = void (*)(void *context, const char *tag, const unsigned char *pixels, int width,
    int height, int stride);

TARVCALL_EXPORT int tarv_call_start(const char *const *servers, int count, bool video, int peerConnections,
    tarv_call_event_fn onEvent, tarv_call_frame_fn onFrame, void *context);
TARVCALL_EXPORT void tarv_call_stop();
TARVCALL_EXPORT void tarv_call_create_offer(int pc);
TARVCALL_EXPORT void tarv_call_create_answer(int pc);
TARVCALL_EXPORT void tarv_call_set_remote(int pc, const char *type, const char *sdp);
TARVCALL_EXPORT void tarv_call_add_ice(int pc, const char *mid, int mline, const char *candidate);
TARVCALL_EXPORT void tarv_call_mute(bool muted);
TARVCALL_EXPORT int tarv_call_add_video();
TARVCALL_EXPORT int tarv_call_devices(char *buffer, int capacity);
TARVCALL_EXPORT void tarv_call_audio_devices(int microphone, int speaker);
TARVCALL_EXPORT int tarv_call_camera(bool on, const char *device, int width, int height, int fps);
TARVCALL_EXPORT void tarv_call_video_limit(int maxHeight, int height, int kbps);
TARVCALL_EXPORT int tarv_call_screen(bool on, int fps, int kbps);
TARVCALL_EXPORT int tarv_call_screen_sources(char *buffer, int capacity);
#if !defined(TARVCALL_WITHOUT_SCREEN_SOURCE)
TARVCALL_EXPORT void tarv_call_screen_source(bool window, std::int64_t id);
#endif
