/*
 * Stresses one scratcher from two threads: a mixing thread calls process() without pause while the
 * test thread makes 2000 control calls, ten kinds in rotation. The source, scratcher and loop
 * record are shared by reference, so the mixing thread is joined before they go out of scope.
 * After the churn the deck is set playing forwards near the end of the source, and the test waits
 * for a report to be delivered.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "audio/deck/ibeatnotify.h"
#include "audio/deck/looprecord.h"
#include "audio/deck/scratcher.h"
#include "audio/records/deckrecords.h"
#include "tests/audio/deck/bufferframesource.h"
#include "tests/audio/deck/fakestretcher.h"

namespace dj::audio {
namespace {

struct CountingReceiver : IBeatNotify {
  void beat(long long, double) override { ++beats; }
  int beats = 0;
};

// The mixing thread renders while the engine thread drives the deck: every
// value crosses through atomics, try-locks or the report queue.
TEST(ScratcherThreads, EngineCallsWhileTheMixingThreadRenders) {
  auto source =
      test::BufferFrameSource::generate(400000, [](int64_t i) { return float(i % 100) / 100.0f; });
  Scratcher scratcher;
  scratcher.setSampleRate(44100);
  ASSERT_TRUE(scratcher.useStretcher(
      std::make_unique<test::FakeStretcher>(std::make_shared<test::FakeStretcher::Log>())));
  CountingReceiver receiver;
  scratcher.setBeatReceiver(&receiver);
  scratcher.addMarker(Scratcher::kEndOfTrack, 0);
  scratcher.setRate(1.0);
  LoopRecord loop;

  std::atomic<bool> stop{false};
  std::thread mixing([&] {
    // Room for 512 stereo float frames at 8 bytes each, matching the 512 * 8 bytes asked of
    // process().
    std::vector<float> buffer(2 * 512);
    while (!stop.load()) scratcher.process(&source, buffer.data(), 512 * 8);
  });

  int delivered = 0;
  for (int i = 0; i < 2000; ++i) {
    switch (i % 10) {
      case 0:
        // The product passes the source's length and wraps: i = 410 gives 400570, so frame 570.
        scratcher.seek((i * 977) % 400000);
        break;
      case 1:
        scratcher.setTempoRatio(i % 20 ? 1.08 : 1.0);
        break;
      case 2: {
        // The scratcher is handed this same record's address again and again, so an edit can meet
        // a render; the lock keeps start, end and wrap changing together.
        std::lock_guard lock(loop.lock);
        loop.start = 1000 + i;
        loop.end = 5000 + i;
        loop.wrap = i % 4 == 0;
        break;
      }
      case 3:
        i % 20 ? scratcher.setLoop(&loop) : scratcher.clearLoop();
        break;
      case 4:
        scratcher.removeMarker(scratcher.addMarker(Scratcher::kEndWarning, i * 100));
        break;
      case 5: {
        AUDIOBPMResults results;
        results.beats.push_back(AUDIOBeatInfo{0.01 * (i % 7), 100.0f + i % 50, 0.0f});
        scratcher.setBeatInfo(results, 44100);
        break;
      }
      case 6:
        scratcher.setReverse(i % 40 == 6);
        break;
      case 7:
        // Of the i ending in 7, one in three starts a scratch (7, 37, 67) and the others stop it,
        // so stops also arrive when none is running.
        if (i % 30 == 7) {
          scratcher.startScratch();
          scratcher.setScratchTarget(1.0 + i * 0.001);
        } else {
          scratcher.stopScratch();
        }
        break;
      case 8:
        scratcher.setRate(i % 50 == 8 ? 0.0 : 1.0);
        break;
      default:
        break;
    }
    EXPECT_GE(scratcher.getPositionFrames(), 0);
    delivered += scratcher.deliverReports();
    std::this_thread::yield();
  }
  // Then play to the end: the end marker's report must come through.
  scratcher.stopScratch();
  scratcher.setReverse(false);
  scratcher.clearLoop();
  scratcher.setRate(1.0);
  // Leaves 1000 of the 400000 frames, about two renders of 512.
  scratcher.seek(399000);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Reports counted during the loop must not satisfy the final check.
  delivered = 0;
  while (delivered == 0 && std::chrono::steady_clock::now() < deadline) {
    delivered += scratcher.deliverReports();
    std::this_thread::yield();
  }
  stop = true;
  mixing.join();
  EXPECT_GT(delivered, 0);
}

}  // namespace
}  // namespace dj::audio
