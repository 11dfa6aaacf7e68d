#pragma once

// DJ_NONBLOCKING marks a function that runs on an audio thread: a device
// callback, a mixer or splitter render, a DSP hook, a stream procedure, or
// anything they call that must never lock, wait, allocate, free, log, emit a
// signal or touch a file. Under clang it is `[[clang::nonblocking]]`, which the
// RealtimeSanitizer tree checks at run time (every lock, allocation or
// blocking system call inside a marked function fails the test); under g++ it
// expands to nothing.
//
// It goes where a function attribute may stand: before the declaration, or
// after a lambda's parameter list.
#if defined(__clang__) && defined(__has_cpp_attribute)
#if __has_cpp_attribute(clang::nonblocking)
#define DJ_NONBLOCKING [[clang::nonblocking]]
#endif
#endif
#ifndef DJ_NONBLOCKING
#define DJ_NONBLOCKING
#endif
