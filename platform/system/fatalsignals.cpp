#include "platform/system/fatalsignals.h"

#include <cstdlib>
#include <initializer_list>

namespace dj::platform {

namespace {

volatile FatalSignalFilter g_filter = nullptr;

void onFatalSignal(int signal, siginfo_t* info, void* context) {
  if (FatalSignalFilter filter = g_filter) filter(signal, info, context);
  // SA_RESETHAND restored the default action; the signal is delivered again
  // once the handler returns.
  raise(signal);
}

}  // namespace

void set_fatal_signal_filter(FatalSignalFilter filter) {
  // A stack overflow leaves no stack to run the handler on: give it its own.
  static char* alternateStack = nullptr;
  if (!alternateStack) {
    const std::size_t size = 64 * 1024;
    alternateStack = static_cast<char*>(std::malloc(size));
    if (alternateStack) {
      stack_t stack{};
      stack.ss_sp = alternateStack;
      stack.ss_size = size;
      sigaltstack(&stack, nullptr);
    }
  }
  g_filter = filter;
  struct sigaction action {};
  action.sa_sigaction = onFatalSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) sigaction(signal, &action, nullptr);
}

}  // namespace dj::platform
