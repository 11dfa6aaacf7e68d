// A process that installs the real crash reporter and then dies the way its
// first argument names: "null" dereferences a null pointer, "overflow"
// recurses without end on a thread that added its signal stack.
#include <QCoreApplication>
#include <cstdio>
#include <cstring>
#include <thread>

#include "app/crashfilter.h"
#include "app/folders.h"
#include "platform/system/fatalsignals.h"

extern "C" {

__attribute__((noipa)) void crashByNullPointer(volatile int* where) { *where = 42; }

// Endless on purpose: the stack overflows.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winfinite-recursion"
__attribute__((noipa)) int recurseWithoutEnd(int depth) {
  volatile char frame[512];
  frame[depth % 512] = static_cast<char>(depth);
  return recurseWithoutEnd(depth + 1) + frame[(depth + 1) % 512];
}
#pragma GCC diagnostic pop
}

int main(int argc, char** argv) {
  dj::platform::set_fatal_signal_filter(&dj::crash_filter);
  QCoreApplication app(argc, argv);
  if (!dj::open_crash_report(dj::data_folder())) {
    std::fputs("no pending report\n", stderr);
    return 2;
  }
  const char* how = argc > 1 ? argv[1] : "";
  if (std::strcmp(how, "null") == 0) crashByNullPointer(nullptr);
  if (std::strcmp(how, "overflow") == 0) {
    std::thread worker([] {
      dj::platform::add_signal_stack();
      recurseWithoutEnd(0);
    });
    worker.join();
  }
  dj::close_crash_report();
  return 0;
}
