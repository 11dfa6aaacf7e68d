// A sequencer row loaded again while a render stalled inside one of its
// voices (a hung device thread) goes on: the stalled render and the new
// sound's voices never write the same play position.

#include <gtest/gtest.h>

#include <QDir>
#include <memory>
#include <vector>

#include "audio/deck/bassarrangersample.h"
#include "audio/deck/basssample3.h"
#include "tests/audio/deck/wavfixture.h"
#include "tests/platform/sound/graphtestbase.h"
#include "tests/support/testenv.h"

namespace dj::audio {
namespace {

class RowThreadsTest : public test::GraphTest {
 protected:
  void SetUp() override {
    stalledHooks = true;
    GraphTest::SetUp();
  }
  static QString writeWav(const QString& name, int64_t frames) {
    const QString path = QDir(test::homeDir()).filePath(name);
    EXPECT_TRUE(test::writeFloatWav(path, test::makeSound(48000, 2, frames, [](int64_t f, int c) {
                                      return float((f * 7 + c) % 200) / 400.0f;
                                    })));
    return path;
  }
  static uint32_t makeMixer() {
    return mix().mixerStreamCreate(48000, 2,
                                   SND_STREAM_DECODE | SND_SAMPLE_FLOAT | SND_MIXER_NONSTOP);
  }
  static void renderBlock(uint32_t mixer) {
    std::vector<float> block(2 * 256);
    core().channelGetData(mixer, block.data(), uint32_t(block.size() * sizeof(float)));
  }
};

// The race checker sees the stalled render's writes and the new voice's
// as unordered: with one voice object for both loads it reports them.
TEST_F(RowThreadsTest, ASoundLoadedPastARenderStalledInAVoiceGetsVoicesOfItsOwn) {
  const QString first = writeWav("first.wav", 12000);
  const QString next = writeWav("next.wav", 9000);
  const uint32_t stalledMixer = makeMixer();
  const uint32_t nextMixer = makeMixer();
  ASSERT_TRUE(stalledMixer && nextMixer);
  auto row = std::make_unique<BassArrangerSample>(1, stalledMixer);
  ASSERT_TRUE(row->open(first));
  AUDIOArrangerSampleConfig pattern;
  pattern.steps[0] = true;
  row->setPattern(pattern);
  row->play(0, BassSample3::now());

  const auto reload = [&] {
    row->unload();
    // A mixer of its own: the stalled render is still inside the first.
    row->replugToNewMixer(nextMixer);
    ASSERT_TRUE(row->open(next));
    row->play(0, BassSample3::now());
    renderBlock(nextMixer);
    test::StalledHooks::releaseUnordered();
  };
  test::StalledHooks::armStream(row->voiceStream(0));
  EXPECT_TRUE(test::StalledHooks::tearDownUnder([&] { renderBlock(stalledMixer); }, reload));
  EXPECT_EQ(row->voicesBusy(), 1);
  for (int i = 0; i < 60 && row->voicesBusy() > 0; ++i) renderBlock(nextMixer);
  EXPECT_EQ(row->voicesBusy(), 0);

  row.reset();
  core().streamFree(nextMixer);
  core().streamFree(stalledMixer);
}

}  // namespace
}  // namespace dj::audio
