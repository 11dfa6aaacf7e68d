// Debian's Qt is not built with ThreadSanitizer: QThread::wait() synchronises
// through Qt's own futex-based mutex, which the sanitizer cannot see, so the
// teardown of a finished QThread looks like a race on its wait condition.
// Only that is dropped (a wider pattern would also hide every race of a
// thread that QThread::start created, which is what these tests look for).
//
// A thread that may not lower its own nice level asks RealtimeKit over
// D-Bus (as a normal user): Qt starts its D-Bus thread, which registers
// types, makes objects and wakes threads inside Qt and GLib, handing them
// over through Qt's own locks, out of the sanitizer's sight; at exit the
// main thread deletes them. Accesses that Qt's and GLib's own code makes
// (through the sanitizer's malloc, memcmp, write... interceptors) are not
// checked: our code is, wherever it touches the same memory.
extern "C" const char* __tsan_default_suppressions() {
  return "race:QWaitCondition::~QWaitCondition\n";
}

extern "C" const char* __tsan_default_options() { return "ignore_noninstrumented_modules=1"; }
