#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "app/appsettings.h"
#include "tests/support/boundedwait.h"

using dj::app_settings;

// The GUI thread replaces text, map and list members while the engine,
// recorder and controller threads read them. Readers must never see a torn
// record: every snapshot carries one writer generation throughout.
TEST(AppSettingsThreads, ReadersSeeWholeSnapshotsWhileAWriterReplacesThem) {
  auto publish = [](int generation) {
    app_settings::update([generation](dj::published_settings& s) {
      const QString tag = QString::number(generation);
      s.output_latency = generation;
      s.record_options.directory = "/records/" + tag;
      s.record_options.filename = "mix" + tag + ".wav";
      s.browser_options.genres["Rock"] = tag;
      s.mixer_options.curveA.resize(generation % 5);
      s.general_options.songEndAlert = generation;
    });
  };
  publish(0);
  const float fpsBefore = app_settings::published()->target_fps;
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::atomic<long> reads{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        const app_settings::Snapshot s = app_settings::published();
        const int generation = s->output_latency;
        const QString tag = QString::number(generation);
        if (s->record_options.directory != "/records/" + tag ||
            s->record_options.filename != "mix" + tag + ".wav" ||
            s->browser_options.genres.value("Rock") != tag ||
            s->mixer_options.curveA.size() != generation % 5 ||
            s->general_options.songEndAlert != generation)
          ++torn;
        ++reads;
      }
    });
  }
  // The writers start once a reader runs, so the two overlap however the
  // threads are scheduled (on a busy machine the writes can be over before
  // a reader ran).
  EXPECT_TRUE(dj::test::waitUntil([&] { return reads.load() > 0; }));
  // A second writer changes another member; no update may be lost.
  std::thread touch([] {
    for (int i = 0; i < 500; ++i)
      app_settings::update([](dj::published_settings& s) { s.target_fps += 1; });
  });
  for (int generation = 1; generation <= 3000; ++generation) publish(generation);
  touch.join();
  stop = true;
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(app_settings::published()->output_latency, 3000);
  EXPECT_EQ(app_settings::published()->target_fps, fpsBefore + 500.0f);
}
