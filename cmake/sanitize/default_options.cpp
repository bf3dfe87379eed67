// Built into every program of the sanitizer build (see tarv_sanitize_defaults
// in cmake/Tarvelo.cmake), so a test run by hand, by ctest or as a child of
// another test gets the same settings; ASAN_OPTIONS still adds to them.
//
// intercept_tls_get_addr=0: the thread-local blocks of modules loaded at run
// time (Qt's plugins, Mesa's driver, GStreamer's elements) come from malloc
// with this glibc. Tracking them itself, the sanitizer runtime takes any such
// block that starts 16 bytes past a page boundary for an old glibc layout and
// reads the allocator's header in front of it as the block's bounds; at exit
// LeakSanitizer scans that made-up range and crashes ("Tracer caught signal
// 11"), in whichever program the block happened to land there. The blocks
// themselves are allocations of the dynamic linker, which LeakSanitizer
// treats as reachable and scans anyway, so nothing they point to is reported
// lost without the tracking (test_dynamictls checks both).
extern "C" const char *__asan_default_options() { return "intercept_tls_get_addr=0"; }
