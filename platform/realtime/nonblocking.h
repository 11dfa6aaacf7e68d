#pragma once

// DJ_NONBLOCKING marks a function that runs on an audio thread: a device
// callback, a mixer or splitter render, a DSP hook, a stream procedure, or
// anything they call that must never lock, wait, allocate, free, log, emit a
// signal or touch a file. Under clang it is `[[clang::nonblocking]]`, which the
// RealtimeSanitizer tree checks at run time (every lock, allocation or
// blocking system call inside a marked function fails the test); under g++ it
// expands to nothing.
//
// It belongs to the function's type, so it stands after the parameter list
// (and any const or noexcept), before override or the body:
//   void process(float* frames, int count) noexcept DJ_NONBLOCKING override;
//   auto proc = [](void* user) DJ_NONBLOCKING { ... };
#if defined(__clang__) && defined(__has_cpp_attribute)
#if __has_cpp_attribute(clang::nonblocking)
#define DJ_NONBLOCKING [[clang::nonblocking]]
#endif
#endif
#ifndef DJ_NONBLOCKING
#define DJ_NONBLOCKING
#endif

// DJ_AUDIO_THREAD_LOCAL marks a thread_local that an audio thread touches.
// It must be trivially destructible (a destructor is registered, with an
// allocation, on each thread's first use) and uses the initial-exec model:
// the sound modules are loaded with dlopen, and a loaded module's
// default-model thread-locals are allocated on each thread's first access,
// which for an audio thread is inside its first callback. Initial-exec puts
// them in the static TLS block every thread gets when it is made.
//   thread_local int t_lastError DJ_AUDIO_THREAD_LOCAL = 0;
#define DJ_AUDIO_THREAD_LOCAL __attribute__((tls_model("initial-exec")))
