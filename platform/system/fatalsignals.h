#pragma once

#include <csignal>

namespace dj::platform {

// Called on an alternate stack when the process receives a fatal signal;
// may only do async-signal-safe work. Its answer is ignored: the signal's
// default action ends the process afterwards.
using FatalSignalFilter = long (*)(int signal, siginfo_t* info, void* context);

// Installs filter for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT. After the
// filter has run, the signal is raised again with its default action, so
// the process dies as it would have (core dump included).
//
// SIGXFSZ is ignored from then on (ignore_file_size_signal).
void set_fatal_signal_filter(FatalSignalFilter filter);

// Ignores SIGXFSZ: a write past the file-size limit then fails with EFBIG,
// which the writer reports as for a full disk, where the signal's default
// action would end the process without a word. The program and every tool
// make this call first thing.
void ignore_file_size_signal();

// Gives the calling thread a signal stack of its own, so that a stack
// overflow on it still reaches the filter. Every thread the program starts
// calls it first thing in its run; the stack goes with the thread. A thread
// that already has one keeps it.
void add_signal_stack();

}  // namespace dj::platform
