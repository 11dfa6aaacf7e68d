// A pad's operations from the engine thread while the mixing thread renders
// its mixer: the flags, the position and the mixer membership cross threads
// without a race.

#include <gtest/gtest.h>

#include <QDir>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "audio/deck/basssample3.h"
#include "tests/audio/deck/wavfixture.h"
#include "tests/platform/sound/graphtestbase.h"
#include "tests/support/testenv.h"

namespace dj::audio {
namespace {

class PadThreadsTest : public test::GraphTest {};

TEST_F(PadThreadsTest, PlayStopRestartAndUnplugWhileTheMixerRenders) {
  const QString path = QDir(test::homeDir()).filePath("loop.wav");
  ASSERT_TRUE(test::writeFloatWav(path, test::makeSound(44100, 2, 22050, [](int64_t f, int c) {
                                    return 0.3f * float(std::sin(0.01 * double(f) + c));
                                  })));
  const uint32_t mixer =
      mix().mixerStreamCreate(44100, 2, SND_STREAM_DECODE | SND_SAMPLE_FLOAT | SND_MIXER_NONSTOP);
  ASSERT_NE(mixer, 0u);
  auto pad = std::make_unique<BassSample3>(1, 1);
  pad->plugToMixer(mixer);
  ASSERT_TRUE(pad->open(path));
  AUDIOBPMResults deck;
  deck.bpm = 100.0;  // half a second is not whole beats: the loop is stretched
  pad->setBeatInfo(deck);

  std::atomic<bool> done{false};
  std::atomic<long> blocks{0};
  std::thread mixing([&] {
    std::vector<float> block(512 * 2);
    while (!done.load()) {
      core().channelGetData(mixer, block.data(), uint32_t(block.size() * 4));
      blocks.fetch_add(1);
    }
  });
  for (int i = 0; i < 200; ++i) {
    pad->setLoop(i % 3 != 0);
    pad->play();
    pad->receiveBeatFromTrack(i % 8 == 0 ? -1 : 4 * i, BassSample3::now());
    std::this_thread::yield();
    (void)pad->position();
    if (i % 4 == 1) pad->restart();
    if (i % 5 == 2) pad->setTempoFactor(1.0f + float(i % 7) / 10.0f);
    if (i % 6 == 3) pad->stop();
    if (i % 10 == 5) {
      pad->unplugFromMixer();
      pad->plugToMixer(mixer);
    }
  }
  // A turn stretched by the worker crosses to the mixing thread while it
  // renders, and the one it replaces back.
  pad->setLoop(true);
  pad->receiveBeatFromTrack(-1, BassSample3::now());  // no grid: it starts at once
  pad->play();
  for (const float factor : {1.3f, 0.7f}) {
    const long long taken = pad->stretchedCycles();
    pad->setTempoFactor(factor);
    while (pad->stretchedCycles() == taken) std::this_thread::yield();
  }
  const long before = blocks.load();
  while (blocks.load() < before + 10) std::this_thread::yield();
  done.store(true);
  mixing.join();
  pad.reset();
  core().streamFree(mixer);
}

}  // namespace
}  // namespace dj::audio
