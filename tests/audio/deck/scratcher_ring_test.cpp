#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "audio/deck/basscircularbuffer.h"
#include "audio/deck/ringframesource.h"
#include "audio/deck/scratcher.h"
#include "platform/sound/soundlinked.h"
#include "tests/audio/deck/wavfixture.h"
#include "tests/support/testenv.h"

// The deck's own road: a file, its decode ring, the scratcher.
namespace dj::audio {
namespace {

constexpr int kRate = 44100;

float sample(int64_t frame, int channel) {
  return 0.4f * float(std::sin(0.031 * double(frame) + channel)) +
         0.1f * float(std::sin(0.0007 * double(frame * frame % 100003)));
}

// Waits until the ring's decoder has nothing left to do, as an offline
// render does before each call.
bool settle(const BassCircularBuffer& ring) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!ring.isSettled()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Asks for `frames` frames in mixer-sized calls, the decoder settled before
// each.
std::vector<float> render(Scratcher& scratcher, BassCircularBuffer& ring, FrameSource& source,
                          int frames) {
  std::vector<float> out;
  std::vector<float> buffer(2 * 512);
  while (int(out.size() / 2) < frames) {
    EXPECT_TRUE(settle(ring));
    const int bytes = scratcher.process(&source, buffer.data(), 512 * 8);
    EXPECT_EQ(bytes, 512 * 8);
    out.insert(out.end(), buffer.begin(), buffer.begin() + bytes / 4);
  }
  out.resize(size_t(frames) * 2);
  return out;
}

// The sound modules are bound for the case and unbound after it, for the
// cases after it to bind.
class ScratcherRing : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(snd::bindLinkedModules()); }
  void TearDown() override { snd::unbindModules(); }
};

TEST_F(ScratcherRing, PlaysAFileThroughTheDecodeRing) {
  const int64_t frames = 3 * 65536 + 1234;
  const test::Sound sound = test::makeSound(kRate, 2, frames, sample);
  const QString path = test::homeDir() + "/ring.wav";
  ASSERT_TRUE(test::writeFloatWav(path, sound));

  BassCircularBuffer ring(path);
  ASSERT_NE(ring.handle(), 0u);
  RingFrameSource<BassCircularBuffer> source(ring);
  Scratcher scratcher;
  scratcher.setSampleRate(ring.sampleRate());
  ASSERT_TRUE(scratcher.createStretcher(2, ring.sampleRate()));
  ring.setPrefetchSize(scratcher.largestInputBlock());
  scratcher.setRate(1.0);

  // At ratio 1 the file's frames come out as they are, across blocks; a
  // seek far ahead goes on from there once its fade is over.
  const int first = 150000;
  const std::vector<float> out = render(scratcher, ring, source, first);
  for (int i = 0; i < first; ++i) {
    ASSERT_NEAR(out[size_t(2 * i)], sound.samples[size_t(2 * i)], 1e-6) << i;
    ASSERT_NEAR(out[size_t(2 * i + 1)], sound.samples[size_t(2 * i + 1)], 1e-6) << i;
  }
  // The decoder is sent there first, so the call that takes the seek up
  // finds the frames decoded.
  scratcher.seek(190000);
  ASSERT_TRUE(ring.seek(190000));
  const std::vector<float> after = render(scratcher, ring, source, 3000);
  for (int i = Scratcher::kFadeFrames; i < 3000; ++i)
    ASSERT_NEAR(after[size_t(2 * i)], sound.samples[size_t(2 * (190000 + i))], 1e-6) << i;
  EXPECT_EQ(scratcher.starvations(), 0);
}

}  // namespace
}  // namespace dj::audio
