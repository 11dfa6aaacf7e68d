// A small LV2 plug-in for the host's tests: stereo, its left channel scaled
// by "level" (logarithmic 0.01..100), "steps" (integer 0..4) added to its
// right channel, and every sample NaN while "poison" (a toggle) is on.
// Its instantiation can be held by a test (ORVATO_TEST_PROBE_GATE).

#include <fcntl.h>
#include <lv2/core/lv2.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>

namespace {

enum Port : uint32_t { InL, InR, OutL, OutR, Level, Steps, Poison };

struct Probe {
  const float* in[2] = {};
  float* out[2] = {};
  const float* level = nullptr;
  const float* steps = nullptr;
  const float* poison = nullptr;
};

LV2_Handle instantiate(const LV2_Descriptor*, double, const char*, const LV2_Feature* const*) {
  // A test holds the host inside instantiation: it names a FIFO, and the
  // probe waits for a byte from it (the test's open for writing returns
  // once the probe is here).
  if (const char* gate = std::getenv("ORVATO_TEST_PROBE_GATE")) {
    const int fd = ::open(gate, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      char byte = 0;
      (void)!::read(fd, &byte, 1);
      ::close(fd);
    }
  }
  return new (std::nothrow) Probe;
}

void connect(LV2_Handle h, uint32_t port, void* data) {
  auto* p = static_cast<Probe*>(h);
  switch (port) {
    case InL:
      p->in[0] = static_cast<const float*>(data);
      break;
    case InR:
      p->in[1] = static_cast<const float*>(data);
      break;
    case OutL:
      p->out[0] = static_cast<float*>(data);
      break;
    case OutR:
      p->out[1] = static_cast<float*>(data);
      break;
    case Level:
      p->level = static_cast<const float*>(data);
      break;
    case Steps:
      p->steps = static_cast<const float*>(data);
      break;
    case Poison:
      p->poison = static_cast<const float*>(data);
      break;
    default:
      break;
  }
}

void run(LV2_Handle h, uint32_t frames) {
  auto* p = static_cast<Probe*>(h);
  const bool poison = *p->poison > 0.5f;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (uint32_t i = 0; i < frames; ++i) {
    p->out[0][i] = poison ? nan : p->in[0][i] * *p->level;
    p->out[1][i] = poison ? nan : p->in[1][i] + *p->steps;
  }
}

void cleanup(LV2_Handle h) { delete static_cast<Probe*>(h); }

const LV2_Descriptor kDescriptor = {
    "urn:orvato:test:probe", instantiate, connect, nullptr, run, nullptr, cleanup, nullptr};

}  // namespace

// LV2_SYMBOL_EXPORT carries the extern "C".
LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
  return index == 0 ? &kDescriptor : nullptr;
}
