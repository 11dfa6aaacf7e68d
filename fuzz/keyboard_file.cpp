// A keyboard shortcut file, as imported or found in the data folder: read
// into a list; a file that reads is written and read again, and must give
// the same list, every field of every binding.

#include <QFile>
#include <cstdio>
#include <cstdlib>

#include "app/keyboardfile.h"
#include "fuzz/fuzzhome.h"

namespace {

bool same(const dj::keyboard_binding& a, const dj::keyboard_binding& b) {
  const dj::control_value& x = a.value;
  const dj::control_value& y = b.value;
  // Two NaNs count as the same number, since only a NaN differs from itself. With plain equality,
  // a NaN that survived the file would be reported as a change.
  const auto sameNumber = [](double p, double q) { return p == q || (p != p && q != q); };
  return a.action == b.action && a.channel == b.channel && a.key == b.key && x.kind == y.kind &&
         sameNumber(x.value, y.value) && sameNumber(x.value2, y.value2) &&
         x.temporary == y.temporary && x.valid == y.valid && x.pressed == y.pressed &&
         x.text == y.text && sameNumber(x.range_min, y.range_min) &&
         sameNumber(x.range_max, y.range_max) && x.payload == y.payload;
}

void check(bool ok, const char* what, qsizetype index) {
  if (ok) return;
  std::fprintf(stderr, "%s (binding %lld)\n", what, static_cast<long long>(index));
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString home = dj::fuzz::startApplication();
  const QString path = dj::fuzz::writeInput("keyboard/input.xml", data, size);
  if (path.isEmpty()) return 0;

  QList<dj::keyboard_binding> read;
  if (!dj::readKeyboardFile(path, read)) {
    // The list was empty before the call, so a single entry here means the reader added bindings
    // before it failed.
    check(read.isEmpty(), "a file that does not read changed the list", 0);
    return 0;
  }
  check(read.size() <= dj::kMaxKeyboardFileMaps, "more bindings than the limit", read.size());

  const QString written = home + "/keyboard/written.xml";
  // Written from the parsed list, not from the input bytes, so layout or unknown content in the
  // input plays no part in the comparison.
  check(dj::writeKeyboardFile(written, read), "the list could not be written", 0);
  QList<dj::keyboard_binding> again;
  check(dj::readKeyboardFile(written, again), "the written file does not read", 0);
  // The lengths must agree before the loop, which uses the positions of the first list to index
  // the second. On failure the number printed is the new length, not a position.
  check(again.size() == read.size(), "the written file has another length", again.size());
  for (qsizetype i = 0; i < read.size(); ++i)
    check(same(read[i], again[i]), "a binding changed on its way through the file", i);
  return 0;
}
