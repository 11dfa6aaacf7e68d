#include "audio/effects/zpfilterresonancelp.h"

#include "platform/dsp/resonancelp.h"

namespace dj::audio {

namespace {

const ZPKitFilter::Record kTable[] = {
    {0, 20.0f, 2000.0f, 19980.0f, false, false},
    {1, 0.0f, 10.0f, 20.0f, false, true},
    {2, 20.0f, 2000.0f, 20000.0f, false, false},
    {3, 0.0f, 2.0f, 4.0f, false, false},
};

}  // namespace

ZPFilterResonanceLp::ZPFilterResonanceLp(float sampleRate, int channels)
    : ZPKitFilter(sampleRate, channels, kTable, &dsp::ResonanceLp::make) {
  // The starting state of every new filter (a clone's too, before its
  // source's settings arrive); a kit re-made for a new rate copies its
  // predecessor instead.
  setLfoType(dsp::Lfo::None);
  setPhaseCode(1);
  const float start[] = {5000.0f, 0.2f, 1000.0f, 3.0f};
  for (int i = 0; i < 4; ++i) setParam(i, start[i]);
  setNoiseAddition(true);
  setBypassed(false);
}

ZPFilterResonanceLp::~ZPFilterResonanceLp() = default;

ZPFilterBase* ZPFilterResonanceLp::clone() {
  auto* copy = new ZPFilterResonanceLp(sampleRate(), channelCount());
  copy->cloneFrom(*this);
  return copy;
}

}  // namespace dj::audio
