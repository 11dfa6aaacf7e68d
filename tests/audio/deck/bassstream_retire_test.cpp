// A night of loads onto one deck: what each replaced track leaves behind.
// Its playback (the decode ring, the scratcher and its time-stretcher) goes
// once no render reads it: after fifty loads the deck holds no more than
// its own track's, whether the renders were slow or one stalled past the
// wait that frees the stream (its playbacks then go once it has returned).

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "audio/deck/basscircularbuffer.h"
#include "tests/audio/deck/deckfixture.h"
#include "tests/audio/deck/wavfixture.h"
#include "tests/support/boundedwait.h"
#include "tests/support/heapinuse.h"
#include "tests/support/testenv.h"

namespace dj::audio {
namespace {

constexpr int kWarmUp = 10;
constexpr int kLoads = 50;
// What a playback's decode ring holds once it has decoded its blocks.
constexpr int64_t kRingBytes =
    BassCircularBuffer::kBlockCount * BassCircularBuffer::kBlockFrames * 2 * int64_t(sizeof(float));

// A render that takes its time (a busy machine, a profiler): the hook
// spins a few milliseconds in every render of the output.
void slowHook(uint32_t, uint32_t, float*, uint32_t, void*) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(3);
  while (std::chrono::steady_clock::now() < until) {
  }
}

class RetiredPlaybackTest : public DeckTest {
 protected:
  void SetUp() override {
    stalledHooks = true;
    DeckTest::SetUp();
  }
  void TearDown() override {
    stopRenders();
    DeckTest::TearDown();
  }
  // The deck's own track has settled: its ring has decoded its blocks and
  // its waveform scan has ended, so that what it holds is the same from one
  // track to the next.
  bool trackSettled(BassStream& d) {
    const auto scanned = [&] {
      emitted.clear();
      d.sendAllProperties();
      for (const Emitted& e : emitted)
        if (e.id == AUDIO_LENGTH) return e.value.value<AUDIOLength>().complete;
      return false;
    };
    const bool settled =
        d.ring() && test::waitUntil([&] { return d.ring()->isSettled() && scanned(); },
                                    std::chrono::seconds(30));
    forgetEmitted();
    return settled;
  }
  // The fixture keeps what the deck sends (each track's waveform among it).
  void forgetEmitted() {
    emitted.clear();
    emitted.shrink_to_fit();
  }
  void startRenders() {
    m_stop.store(false);
    m_renderer = std::thread([this] {
      std::vector<float> block(2 * 256);
      while (!m_stop.load()) {
        core().nullDeviceRender(block.data(), 256);
        std::this_thread::yield();
      }
    });
  }
  void stopRenders() {
    m_stop.store(true);
    if (m_renderer.joinable()) m_renderer.join();
  }

 private:
  std::atomic<bool> m_stop{false};
  std::thread m_renderer;
};

TEST_F(RetiredPlaybackTest, FiftyLoadsLeaveNoMoreThanTheDecksOwnPlayback) {
  const QString paths[2] = {test::homeDir() + "/a.wav", test::homeDir() + "/b.wav"};
  for (const QString& path : paths)
    ASSERT_TRUE(test::writeFloatWav(path, test::makeSound(44100, 2, 44100 * 20, noise)));
  enum Renders { kSlowed, kOneStalled };
  for (const Renders c : {kSlowed, kOneStalled}) {
    SCOPED_TRACE(c == kSlowed ? "slowed renders" : "a render stalled in the deck stream");
    BassStream& d = makeDeck(48000);
    ASSERT_NE(core().channelSetDSP(output->stream(), &slowHook, nullptr, 100), 0u);
    const auto load = [&](int n) {
      ASSERT_TRUE(d.OpenStream(paths[n % 2], AUDIOTrackInfo()));
      ASSERT_TRUE(d.play());
      QCoreApplication::processEvents();
      forgetEmitted();
    };
    // What is made once (the pads' sounds, the threads' first buffers)
    // is made by the first loads.
    startRenders();
    for (int n = 0; n < kWarmUp; ++n) load(n);
    stopRenders();
    d.waitForTeardown();
    ASSERT_TRUE(trackSettled(d));
    const int64_t warm = test::heapInUse();

    const auto loads = [&] {
      for (int n = 0; n < kLoads; ++n) load(n);
    };
    if (c == kSlowed) {
      startRenders();
      loads();
      stopRenders();
    } else {
      // Every load's wait for the renders gives up on the stalled one.
      test::StalledHooks::armStream(d.deckStream());
      EXPECT_TRUE(test::StalledHooks::tearDownUnder(
          [] {
            std::vector<float> block(2 * 256);
            core().nullDeviceRender(block.data(), 256);
          },
          loads));
    }
    // What the engine's tick does: a wait for the renders, after which
    // what was kept for a stalled one goes.
    core().graphDrain();
    d.waitForTeardown();
    ASSERT_TRUE(trackSettled(d));
    QCoreApplication::processEvents();
    forgetEmitted();
    // The deck's own track (its scan, its ring's prefetch) may differ by up
    // to a ring's blocks between the two readings; fifty playbacks kept
    // would hold at least fifty.
    EXPECT_LT(test::heapInUse() - warm, 2 * kRingBytes) << "after " << kLoads << " loads";
    deck.reset();
  }
}

}  // namespace
}  // namespace dj::audio
