#pragma once

#include <csignal>

namespace dj {

// The crash reporter: runs when the process dies of a fatal signal, before
// the default handling. Always answers 0: the default handling follows.
long crash_filter(int signal, siginfo_t* info, void* context);

}  // namespace dj
