#include "app/crashfilter.h"

namespace dj {

// No crash report is written yet.
long crash_filter(int, siginfo_t*, void*) { return 0; }

}  // namespace dj
