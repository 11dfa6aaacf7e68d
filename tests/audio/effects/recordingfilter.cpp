/*
 * Supplies a filter over the gain kit that counts each parameter or bypass value set on it, then
 * leaves the real work to ZPKitFilter.
 */
#include "tests/audio/effects/recordingfilter.h"

namespace dj::test {

namespace {
const dj::audio::ZPKitFilter::Record kTable[] = {
    {0, 0.0f, 1.0f, 2.0f, false, false},
    {1, 0.0f, 0.0f, 0.0f, false, false},
    {2, 0.0f, 500.0f, 1000.0f, true, false},
};
}  // namespace

RecordingFilter::RecordingFilter(float sampleRate, int channels)
    : ZPKitFilter(sampleRate, channels, kTable, &GainTestKit::make) {}

dj::audio::ZPFilterBase* RecordingFilter::clone() {
  auto* copy = new RecordingFilter(sampleRate(), channelCount());
  copy->cloneFrom(*this);
  return copy;
}

// Counted before the base class judges the value, so a value refused as out of range counts too.
int RecordingFilter::setParam(int index, float value) noexcept {
  valuesSet.fetch_add(1, std::memory_order_relaxed);
  return ZPKitFilter::setParam(index, value);
}

int RecordingFilter::setBypassed(bool bypassed) {
  valuesSet.fetch_add(1, std::memory_order_relaxed);
  return ZPKitFilter::setBypassed(bypassed);
}

}  // namespace dj::test
