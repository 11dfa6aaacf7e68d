// Debian's Qt is not built with ThreadSanitizer, so two hand-overs that Qt
// orders through its own futex-based mutex are out of the sanitizer's sight:
// QThread::wait() (the teardown of a finished QThread looks like a race on
// its wait condition), and a queued call, whose event is made in the sending
// thread and read by the receiving one after Qt's event queue passed it
// over (the slot runs under QObject::event, the event is deleted by
// sendPostedEvents). Only these are dropped; races between the worker's own
// code and the test's direct calls stay visible.
extern "C" const char* __tsan_default_suppressions() {
  return "race:QWaitCondition::~QWaitCondition\n"
         "race:QObject::event\n"
         "race:QCoreApplicationPrivate::sendPostedEvents\n";
}
