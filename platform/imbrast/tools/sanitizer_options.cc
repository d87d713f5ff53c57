// The sanitizer build's defaults for imbrast-sim, read by the runtime before main.
#if defined(__SANITIZE_ADDRESS__)
// The runtime records each dynamic TLS block of a library loaded at run time, and takes one that starts
// 16 bytes past a page boundary for a block of glibc before 2.25: it reads the allocator's header in
// front of it as the block's bounds, and the leak check at exit then crashes scanning them ("Tracer
// caught signal 11", a few runs in a thousand). It never scans the blocks of the glibc here (it records
// them with no size), so the leak check loses nothing without the records.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
  return "intercept_tls_get_addr=0";
}
#endif
