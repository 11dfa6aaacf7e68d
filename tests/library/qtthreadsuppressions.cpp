// Debian's Qt is not built with ThreadSanitizer, so two hand-overs that Qt
// orders through its own futex-based mutex are out of the sanitizer's sight:
// QThread::wait() (the teardown of a finished QThread looks like a race on
// its wait condition), and a queued call, whose event is made in the sending
// thread and read by the receiving one after Qt's event queue passed it
// over (Qt's slot-call glue reads the event's slot object, and
// sendPostedEvents deletes the event). Only these are dropped: the glue by
// its top frame alone, so a race inside a queued slot's own code (such as
// the restart slot these tests drive) stays visible.
extern "C" const char* __tsan_default_suppressions() {
  return "race:QWaitCondition::~QWaitCondition\n"
         "race_top:qobjectdefs_impl.h\n"
         "race:QCoreApplicationPrivate::sendPostedEvents\n";
}
