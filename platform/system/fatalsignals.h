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
void set_fatal_signal_filter(FatalSignalFilter filter);

}  // namespace dj::platform
