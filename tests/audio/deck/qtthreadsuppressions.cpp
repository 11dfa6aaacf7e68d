// Debian's Qt is not built with ThreadSanitizer: QThread::wait() synchronises
// through Qt's own futex-based mutex, which the sanitizer cannot see, so the
// teardown of a finished QThread looks like a race on its wait condition.
// Only that is dropped (a wider pattern would also hide every race of a
// thread that QThread::start created, which is what these tests look for).
extern "C" const char* __tsan_default_suppressions() {
  return "race:QWaitCondition::~QWaitCondition\n";
}
