// Debian's Qt is not built with ThreadSanitizer: QThread::wait() synchronises
// through Qt's own futex-based mutex, which the sanitizer cannot see, so the
// teardown of a finished QThread looks like a race on its wait condition.
// Only that is dropped (a wider pattern would also hide every race of a
// thread that QThread::start created, which is what these tests look for).
//
// A thread that may not lower its own nice level asks RealtimeKit over
// D-Bus (as a normal user). Qt hands the call to its own D-Bus thread,
// which the asking thread starts, through a posted event and a GLib
// wake-up: the allocation and the wake-up's descriptor cross inside Qt and
// GLib, unseen. Races reached from that call are dropped; it touches no
// state of ours but an atomic.
extern "C" const char* __tsan_default_suppressions() {
  return "race:QWaitCondition::~QWaitCondition\n"
         "race:dj::platform::ThreadScheduler::throughRealtimeKit\n";
}
