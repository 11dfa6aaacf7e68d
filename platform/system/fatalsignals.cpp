#include "platform/system/fatalsignals.h"

#include <unistd.h>

#include <algorithm>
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

// One thread's signal stack; switched off and freed when the thread ends.
class SignalStack {
 public:
  SignalStack() {
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;
    const long minimum = sysconf(_SC_SIGSTKSZ);
    const std::size_t size = std::max<std::size_t>(64 * 1024, minimum > 0 ? minimum : 0);
    m_memory = static_cast<char*>(std::malloc(size));
    if (!m_memory) return;
    stack_t stack{};
    stack.ss_sp = m_memory;
    stack.ss_size = size;
    if (sigaltstack(&stack, nullptr) != 0) {
      std::free(m_memory);
      m_memory = nullptr;
    }
  }
  ~SignalStack() {
    if (!m_memory) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    std::free(m_memory);
  }
  SignalStack(const SignalStack&) = delete;
  SignalStack& operator=(const SignalStack&) = delete;

 private:
  char* m_memory = nullptr;
};

}  // namespace

void add_signal_stack() { thread_local SignalStack stack; }

void set_fatal_signal_filter(FatalSignalFilter filter) {
  // A stack overflow leaves no stack to run the handler on: give it its own.
  add_signal_stack();
  g_filter = filter;
  struct sigaction action {};
  action.sa_sigaction = onFatalSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) sigaction(signal, &action, nullptr);
  ignore_file_size_signal();
}

void ignore_file_size_signal() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, nullptr);
}

}  // namespace dj::platform
