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
