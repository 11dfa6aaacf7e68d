/*
 * Drives kits built by the caller's function through noise, silence, bypass and other channel
 * counts, and reports failures as gtest expectations. Each stage builds a fresh kit, so no state
 * carries from one to the next; within a stage noise comes before silence, so the decaying tail
 * gets examined. run() processes planar buffers in place and stops at the first bad sample, while
 * the bypass stage compares two separate buffers.
 */
#include "tests/audio/effects/kitsanity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace dj::test {

namespace {

constexpr float kRate = 48000.0f;

unsigned readDenormalFlag() {
#if defined(__x86_64__)
  // The bit is sticky: it stays set until clearDenormalFlag() writes it back to zero.
  return _mm_getcsr() & 0x2u;  // DE: an operand was subnormal
#else
  return 0;
#endif
}

void clearDenormalFlag() {
#if defined(__x86_64__)
  _mm_setcsr(_mm_getcsr() & ~0x2u);
#endif
}

struct Planar {
  Planar(int channels, int frames)
      : data(size_t(channels) * size_t(frames)), pointers(size_t(channels)) {
    // Channel c starts at c * frames, so with 512 frames channel 1 starts at sample 512.
    for (int c = 0; c < channels; ++c)
      pointers[size_t(c)] = data.data() + size_t(c) * size_t(frames);
  }
  std::vector<float> data;
  std::vector<float*> pointers;
};

// Runs `seconds` of noise (or silence) through the kit; returns false at
// the first bad sample.
bool run(dj::dsp::EffectKit& kit, int block, double seconds, bool noise, std::mt19937& random,
         std::string* what) {
  const int channels = kit.channels();
  Planar buffer(channels, block);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  const long total = long(seconds * kRate);
  // Whole blocks only, so the length is rounded up: 1 s in blocks of 512 takes 94 blocks, 48128
  // frames.
  for (long done = 0; done < total; done += block) {
    for (float& s : buffer.data) s = noise ? dist(random) : 0.0f;
    kit.process(buffer.pointers.data(), buffer.pointers.data(), block);
    for (float s : buffer.data) {
      if (!std::isfinite(s)) {
        *what = "non-finite sample at frame " + std::to_string(done);
        return false;
      }
      if (std::fpclassify(s) == FP_SUBNORMAL) {
        *what = "subnormal sample at frame " + std::to_string(done);
        return false;
      }
    }
  }
  return true;
}

}  // namespace

void expectKitSanity(const KitMaker& make) {
  for (int block : {512, 1}) {
    SCOPED_TRACE("block " + std::to_string(block));
    std::unique_ptr<dj::dsp::EffectKit> kit = make(kRate, 2);
    ASSERT_TRUE(kit);
    std::mt19937 random(7);
    std::string what;
    EXPECT_TRUE(run(*kit, block, 2.0, true, random, &what)) << what;
    // The noise may have set the flag; clearing it here makes the check below cover only the
    // silence.
    clearDenormalFlag();
    EXPECT_TRUE(run(*kit, block, 20.0, false, random, &what)) << what;
    EXPECT_EQ(readDenormalFlag(), 0u) << "a subnormal operand during the silence";
  }

  {
    SCOPED_TRACE("bypass");
    std::unique_ptr<dj::dsp::EffectKit> kit = make(kRate, 2);
    ASSERT_TRUE(kit);
    ASSERT_EQ(kit->setBypass(true), dj::dsp::kKitOk);
    std::mt19937 random(11);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    Planar in(2, 512), out(2, 512);
    for (int round = 0; round < 20; ++round) {
      for (float& s : in.data) s = dist(random);
      kit->process(in.pointers.data(), out.pointers.data(), 512);
      // Comparing bytes also tells -0 from +0, which a float comparison would not.
      ASSERT_EQ(std::memcmp(in.data.data(), out.data.data(), in.data.size() * sizeof(float)), 0);
    }
  }

  for (int channels : {1, 4}) {
    SCOPED_TRACE("channels " + std::to_string(channels));
    std::unique_ptr<dj::dsp::EffectKit> kit = make(kRate, channels);
    ASSERT_TRUE(kit);
    EXPECT_EQ(kit->channels(), channels);
    std::mt19937 random(3);
    std::string what;
    EXPECT_TRUE(run(*kit, 512, 1.0, true, random, &what)) << what;
    EXPECT_TRUE(run(*kit, 512, 2.0, false, random, &what)) << what;
  }
}

}  // namespace dj::test
