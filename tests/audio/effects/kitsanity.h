#pragma once

#include <functional>
#include <memory>

#include "platform/dsp/effectkit.h"

namespace dj::test {

// Makes a kit of one kind, configured as the test wants it, for a rate and
// a channel count.
using KitMaker = std::function<std::unique_ptr<dj::dsp::EffectKit>(float rate, int channels)>;

// What every kit must survive (gtest expectations): 2 s of full-scale noise
// and then 20 s of silence at 48 kHz, in 512- and in 1-frame blocks, give
// finite output and never a subnormal number (on x86-64 the MXCSR
// denormal flag stays clear through the silence); bypassed, the output is
// the input bit for bit; 1 and 4 channels stay finite.
void expectKitSanity(const KitMaker& make);

}  // namespace dj::test
