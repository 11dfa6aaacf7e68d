#include "audio/effects/zpfilterbitcrush.h"

#include "platform/dsp/bitcrush.h"

namespace dj::audio {

namespace {

const ZPKitFilter::Record kTable[] = {
    {0, 1.0f, 8.0f, 16.0f, false, false},    // bit depth
    {1, 1.0f, 5.0f, 10.0f, false, false},    // downsample factor
    {2, -96.0f, 48.0f, 0.0f, false, false},  // clipping threshold, dB
    {3, 0.0f, 1.0f, 1.0f, false, false},     // overflow
};

}  // namespace

ZPFilterBitCrush::ZPFilterBitCrush(float sampleRate, int channels)
    : ZPKitFilter(sampleRate, channels, kTable, &dsp::BitCrush::make) {}

ZPFilterBitCrush::~ZPFilterBitCrush() = default;

ZPFilterBase* ZPFilterBitCrush::clone() {
  auto* copy = new ZPFilterBitCrush(sampleRate(), channelCount());
  copy->cloneFrom(*this);
  return copy;
}

void ZPFilterBitCrush::receiveParam4Changed(bool checked) {
  if (checked != (getParam(dsp::BitCrush::Overflow) != 0.0f))
    setParam(dsp::BitCrush::Overflow, checked ? 1.0f : 0.0f);
}

}  // namespace dj::audio
