// Debian's Qt is not built with ThreadSanitizer, so two hand-overs that Qt
// orders through its own futex-based mutex are out of the sanitizer's sight:
// QThread::wait() (the teardown of a finished QThread, the store's or the
// library's save thread, looks like a race on its wait condition), and the
// event of a queued call, made inside QMetaMethod::invoke on the store's
// thread and deleted by the GUI thread's event loop. Only these are dropped:
// the store's results cross under a standard mutex, so a race on them or in
// the slots the call reaches stays visible.
extern "C" const char* __tsan_default_suppressions() {
  return "race:QWaitCondition::~QWaitCondition\n"
         "race:QMetaMethod::invoke\n";
}
