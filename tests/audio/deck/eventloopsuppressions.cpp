// Debian's Qt and GLib are not built with ThreadSanitizer. Besides the
// QThread::wait() teardown (see qtthreadsuppressions.cpp), a thread that runs
// an event loop is woken through GLib's eventfd, whose write from another
// thread synchronises inside GLib, out of the sanitizer's sight. Only races
// with a GLib frame on their stack are dropped, and Qt's own accesses are
// not checked (see qtthreadsuppressions.cpp).
extern "C" const char* __tsan_default_suppressions() {
  return "race:QWaitCondition::~QWaitCondition\n"
         "race:libglib-2.0.so\n";
}

extern "C" const char* __tsan_default_options() { return "ignore_noninstrumented_modules=1"; }
