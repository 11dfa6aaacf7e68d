#include "tests/platform/sound/graphtestbase.h"

#include <cmath>
#include <numbers>

#include "platform/sound/soundlinked.h"

namespace dj::test {

void GraphTest::SetUp() {
  ASSERT_TRUE(dj::snd::bindLinkedModules());
  openNullDevice(48000, 2);
}

void GraphTest::TearDown() { dj::snd::unbindModules(); }

void GraphTest::openNullDevice(uint32_t rate, uint32_t channels) {
  if (core().setDevice(SND_DEVICE_NULL)) {
    ASSERT_TRUE(core().free());
  }
  ASSERT_TRUE(core().setConfig(SND_CONFIG_NULL_CHANNELS, channels));
  ASSERT_TRUE(core().init(SND_DEVICE_NULL, rate, 0));
}

uint32_t Generator::proc(uint32_t, void* buffer, uint32_t length, void* user) {
  auto& g = *static_cast<Generator*>(user);
  auto* out = static_cast<float*>(buffer);
  uint64_t frames = length / (4 * g.channels);
  bool end = false;
  if (g.frame + frames >= g.endAt) {
    frames = g.endAt - g.frame;
    end = true;
  }
  for (uint64_t f = 0; f < frames; ++f)
    for (uint32_t c = 0; c < g.channels; ++c) out[f * g.channels + c] = g.fn(g.frame + f, c, g);
  g.frame += frames;
  return uint32_t(frames * 4 * g.channels) | (end ? SND_STREAMPROC_END : 0u);
}

float constantPerChannel(uint64_t, uint32_t channel, const Generator& g) {
  return g.value * float(channel + 1);
}

float sine(uint64_t frame, uint32_t, const Generator& g) {
  return float(0.5 * std::sin(2.0 * std::numbers::pi * g.frequency * double(frame) / g.rate));
}

float ramp(uint64_t frame, uint32_t, const Generator&) { return float(frame + 1); }

void Capture::proc(uint32_t, uint32_t, float* buffer, uint32_t length, void* user) {
  auto& c = *static_cast<Capture*>(user);
  const size_t at = c.size.load();
  const size_t n = std::min<size_t>(length / 4, c.data.size() - at);
  std::copy_n(buffer, n, c.data.begin() + ptrdiff_t(at));
  c.size.store(at + n);
}

}  // namespace dj::test
