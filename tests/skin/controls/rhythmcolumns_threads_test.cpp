// The waveform is drawn while the analysis thread is still filling it: the
// view's copy shares the arrays, the writer stores entry by entry and the
// reader loads them. ThreadSanitizer reports any access that is not paired.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "skin/controls/rhythmcolumns.h"

namespace {

TEST(RhythmColumnsThreads, ReadingWhileTheAnalysisWritesIsRaceFree) {
  const int entries = 20000;
  const dj::AUDIOLength analysis = dj::AUDIOLength::withWindows(entries);
  const dj::AUDIOLength view = analysis;  // shares the arrays, as a state value does
  std::atomic<bool> done{false};
  std::atomic<bool> reading{false};
  std::thread writer([&] {
    // Starts once the reader runs, so the two overlap however they are
    // scheduled.
    while (!reading.load()) std::this_thread::yield();
    for (int round = 0; round < 3; ++round) {
      for (int i = 0; i < entries; ++i) {
        analysis.storePeak(i, float(i % 100) / 100.0f);
        analysis.storeColour(i, 0xFF000000u | std::uint32_t(i));
      }
      analysis.clearArrays();  // a new analysis of the same track
    }
    done = true;
  });
  std::vector<dj::view::RhythmColumn> out(400);
  long long frames = 0;
  double position = 0.0;
  do {
    reading = true;
    const auto scale = dj::view::RhythmScale::at(position, 1.0, 1.5, int(out.size()));
    ASSERT_TRUE(dj::view::RhythmColumns(view, scale, 40, {}, nullptr, out));
    for (const auto& c : out) ASSERT_TRUE(c.top >= 0 && c.top < 40);
    position = position > 190 ? 0.0 : position + 0.37;
    ++frames;
  } while (!done.load());
  writer.join();
  EXPECT_GT(frames, 0);
}

}  // namespace
