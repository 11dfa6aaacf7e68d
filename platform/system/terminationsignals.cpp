/*
 * Carries termination signals from a handler, where hardly any call is allowed, into the Qt event
 * loop. The handler writes the signal's number to a pipe, the notifier wakes, and readPipe emits
 * it. Pipe and flag are global because a handler receives no object.
 */
#include "platform/system/terminationsignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <csignal>

namespace dj::platform {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

int g_pipe[2] = {-1, -1};
std::atomic<bool> g_received{false};

void onTerminationSignal(int signal) {
  if (g_received.exchange(true)) {
    // The close path is already under way: this one ends the process.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
    // The signal is blocked while its handler runs, so the raised one takes its default action on
    // return.
    return;
  }
  // The interrupted code may be about to read errno.
  const int savedErrno = errno;
  const unsigned char byte = static_cast<unsigned char>(signal);
  while (::write(g_pipe[1], &byte, 1) < 0 && errno == EINTR) {
  }
  errno = savedErrno;
}

}  // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
  // Non-blocking, so that readPipe's loop ends on an empty pipe and the handler never hangs on a
  // full one.
  if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    g_pipe[0] = g_pipe[1] = -1;
    return;
  }
  g_received.store(false);
  m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
  connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readPipe);

  // Installed last, as the handler needs the pipe.
  struct sigaction action {};
  action.sa_handler = onTerminationSignal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int signal : kSignals) {
    // A signal the starter chose to ignore (nohup) stays ignored.
    struct sigaction previous {};
    if (sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
}

TerminationSignals::~TerminationSignals() {
  if (!m_notifier) return;
  for (int signal : kSignals) {
    struct sigaction current {};
    // Signals left ignored, or since taken by another handler, are not touched.
    if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == onTerminationSignal)
      ::signal(signal, SIG_DFL);
  }
  delete m_notifier;
  ::close(g_pipe[0]);
  ::close(g_pipe[1]);
  g_pipe[0] = g_pipe[1] = -1;
}

void TerminationSignals::readPipe() {
  unsigned char byte = 0;
  while (::read(g_pipe[0], &byte, 1) == 1) emit received(byte);
}

}  // namespace dj::platform
