#include "audio/effects/zpfilteragc.h"

#include "audio/effects/agckit.h"

namespace dj::audio {

namespace {

const ZPKitFilter::Record kTable[] = {
    {0, -96.0f, 0.0f, 96.0f, false, false},       // input gain, dB
    {1, -96.0f, 0.0f, 96.0f, false, false},       // threshold, dB
    {2, -96.0f, 0.0f, 96.0f, false, false},       // target level, dB
    {3, 0.0f, 5000.0f, 9999.0f, false, false},    // attack, ms
    {4, 0.0f, 45000.0f, 90000.0f, false, false},  // release, ms
};

AgcKit* agcOf(dsp::EffectKit& kit) { return static_cast<AgcKit*>(&kit); }

}  // namespace

ZPFilterAGC::ZPFilterAGC(float sampleRate, int channels)
    : ZPKitFilter(sampleRate, channels, kTable, &AgcKit::make) {}

ZPFilterAGC::~ZPFilterAGC() = default;

ZPFilterBase* ZPFilterAGC::clone() {
  auto* copy = new ZPFilterAGC(sampleRate(), channelCount());
  copy->cloneFrom(*this);
  return copy;
}

int ZPFilterAGC::setBypassed(bool bypassed) {
  withKit([bypassed](dsp::EffectKit& kit) {
    agcOf(kit)->setOutputDropped(bypassed);
    return int(dsp::kKitOk);
  });
  setStatus(dsp::kKitOk);
  return dsp::kKitOk;
}

bool ZPFilterAGC::isBypassed() {
  return withKit([](dsp::EffectKit& kit) { return int(agcOf(kit)->isOutputDropped()); }) == 1;
}

double ZPFilterAGC::currentGain() {
  double gain = 1.0;
  withKit([&gain](dsp::EffectKit& kit) {
    gain = agcOf(kit)->processor().currentGain();
    return int(dsp::kKitOk);
  });
  return gain;
}

void ZPFilterAGC::receiveParam5Changed(float v, float mn, float mx, int i) {
  ZPKitFilter::receiveParam4Changed(v, mn, mx, i);
}
void ZPFilterAGC::receiveParam6Changed(float v, float mn, float mx, int i) {
  ZPKitFilter::receiveParam5Changed(v, mn, mx, i);
}
void ZPFilterAGC::receiveParam5MappingChanged(int knob) { setMapping(knob, 4); }
void ZPFilterAGC::receiveParam6MappingChanged(int knob) { setMapping(knob, 5); }

}  // namespace dj::audio
