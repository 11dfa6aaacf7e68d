#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "audio/deck/scratcher.h"
#include "audio/deck/sparestretcher.h"
#include "tests/audio/deck/bufferframesource.h"

// The time-stretcher a deck makes ahead on a worker for its next track.
namespace dj::audio {
namespace {

using test::BufferFrameSource;

// The spare for `rate` at the deck's own key, once the worker has made it;
// each round first asks for another rate and another key, which must not
// take it. Null when none comes within a minute.
std::unique_ptr<dsp::TimeStretcher> waitForSpare(SpareStretcher& spare, int rate) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (std::chrono::steady_clock::now() < deadline) {
    EXPECT_EQ(spare.take(rate == 44100 ? 48000 : 44100, 1.0), nullptr);
    EXPECT_EQ(spare.take(rate, 1.5), nullptr);
    if (auto made = spare.take(rate, 1.0)) return made;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return nullptr;
}

TEST(SpareStretcher, HandsOverAStretcherForTheRateOnceItIsMadeAndOnlyOnce) {
  SpareStretcher spare;
  EXPECT_EQ(spare.take(44100, 1.0), nullptr) << "nothing was prepared";

  spare.prepare(44100);
  std::unique_ptr<dsp::TimeStretcher> made = waitForSpare(spare, 44100);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->channels(), 2);
  EXPECT_EQ(made->blockFrames(), Scratcher::kBlockFrames);
  EXPECT_EQ(made->pitch(), 1.0);
  EXPECT_EQ(spare.take(44100, 1.0), nullptr) << "handed over twice";

  // Another rate: the next one is made for it.
  spare.prepare(48000);
  EXPECT_NE(waitForSpare(spare, 48000), nullptr);
  // Prepared and never taken: the worker is waited for when the deck goes.
  spare.prepare(44100);
}

// A scratcher playing with key lock at +8 % sounds the same with the
// stretcher made ahead as with one it made itself.
TEST(SpareStretcher, AScratcherPlaysTheSameWithItAsWithItsOwn) {
  constexpr int kRate = 44100;
  auto source = BufferFrameSource::generate(200000, [](int64_t i) {
    return 0.4f * float(std::sin(2.0 * M_PI * 440.0 * double(i) / kRate)) +
           0.1f * float(std::sin(2.0 * M_PI * 1234.5 * double(i) / kRate));
  });
  SpareStretcher spare;
  spare.prepare(kRate);
  std::unique_ptr<dsp::TimeStretcher> made = waitForSpare(spare, kRate);
  ASSERT_NE(made, nullptr);

  std::vector<float> played[2];
  for (int own = 0; own < 2; ++own) {
    Scratcher scratcher;
    scratcher.setSampleRate(kRate);
    ASSERT_TRUE(
        own ? scratcher.createStretcher(2, kRate)
            : scratcher.useStretcher(std::move(made), Scratcher::stretcherFactory(2, kRate)));
    scratcher.setRate(1.0);
    scratcher.setTempoRatio(1.08);
    source.seek(0);
    std::vector<float> buffer(2 * 512);
    for (int k = 0; k < 150; ++k) {
      ASSERT_EQ(scratcher.process(&source, buffer.data(), 512 * 8), 512 * 8);
      played[own].insert(played[own].end(), buffer.begin(), buffer.end());
    }
  }
  ASSERT_EQ(played[0].size(), played[1].size());
  double loudest = 0;
  for (size_t i = 0; i < played[0].size(); ++i) {
    ASSERT_NEAR(played[0][i], played[1][i], 1e-6) << "frame " << i / 2;
    loudest = std::max(loudest, double(std::fabs(played[0][i])));
  }
  EXPECT_GT(loudest, 0.3) << "the stretched tone is heard";
}

}  // namespace
}  // namespace dj::audio
