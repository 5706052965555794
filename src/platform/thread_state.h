#pragma once
// Per-thread variables of the library. The library is loaded with dlopen; its few bytes of
// per-thread state are placed in every thread's static TLS block when it is loaded (the
// initial-exec model) instead of in a block the dynamic linker allocates when a thread
// first touches them: reaching them is then a plain load from the thread pointer, with no
// call into the dynamic linker on the request path and no allocation at a thread's first
// use. Windows has no such choice to make.
#if defined(_WIN32)
#define QUIVEX_THREAD_LOCAL thread_local
#else
#define QUIVEX_THREAD_LOCAL thread_local __attribute__((tls_model("initial-exec")))
#endif
