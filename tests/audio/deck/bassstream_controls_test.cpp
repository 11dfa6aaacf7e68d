// The deck's controls: volume path, gain ramp, repeating seek, scratch
// control, and the file probe.

#include <gtest/gtest.h>

#include <QFileInfo>
#include <cmath>
#include <vector>

#include "app/appsettings.h"
#include "app/enginetimer.h"
#include "audio/deck/scratcher.h"
#include "platform/sound/soundlinked.h"
#include "tests/audio/deck/deckfixture.h"
#include "tests/audio/deck/wavfixture.h"
#include "tests/support/testenv.h"

namespace dj::audio {
namespace {

// A seven-frame ramp from 0 to 0.06, the same in each channel: faint, but not silence.
float quiet(int64_t frame, int) { return 0.01f * float(frame % 7); }

// Writes a mono file lasting frames / rate seconds, so 10 * 8000 frames at 8000 Hz make 10 s. A
// failed write is recorded but the path is still returned, so callers assert on opening it.
QString writeTrack(const QString& name, int rate, int64_t frames) {
  const QString path = test::homeDir() + "/" + name;
  EXPECT_TRUE(test::writeFloatWav(path, test::makeSound(rate, 1, frames, quiet)));
  return path;
}

TEST(DeckGainRamp, SmallChangesApplyAtOnceAndLargeOnesRampOverOneHundredSamples) {
  BassStream::GainRamp ramp;
  ramp.target = 1.0005f;
  // The input is all ones, so each output sample is the gain that was applied to it.
  std::vector<float> block(8, 1.0f);
  BassStream::rampGain(ramp, block.data(), 8);
  for (float v : block) EXPECT_FLOAT_EQ(v, 1.0005f);

  // From 1.0 to 0.5 in steps of 0.005, split over two blocks: the second
  // block starts a new ramp from where the first one stopped.
  ramp.current = 1.0f;
  ramp.target = 0.5f;
  std::vector<float> first(60, 1.0f);
  BassStream::rampGain(ramp, first.data(), 60);
  // The first sample already carries one step, hence i + 1. After 60 steps the gain is 1.0 - 60 *
  // 0.005 = 0.7.
  for (int i = 0; i < 60; ++i)
    EXPECT_NEAR(first[size_t(i)], 1.0f - 0.005f * float(i + 1), 1e-5) << i;
  EXPECT_NEAR(ramp.current, 0.7f, 1e-5);
  std::vector<float> second(120, 1.0f);
  BassStream::rampGain(ramp, second.data(), 120);
  // The step is worked out afresh from 0.7: (0.5 - 0.7) / 100 = -0.002. Had the old step of 0.005
  // been kept, the target would be reached after 40 samples instead of 100.
  for (int i = 0; i < 100; ++i)
    EXPECT_NEAR(second[size_t(i)], 0.7f - 0.002f * float(i + 1), 1e-5) << i;
  for (int i = 100; i < 120; ++i) EXPECT_FLOAT_EQ(second[size_t(i)], 0.5f) << i;
  EXPECT_FLOAT_EQ(ramp.current, 0.5f);
}

TEST_F(DeckTest, GainIsClampedAndSetsTheRampTarget) {
  BassStream& d = makeDeck(48000);
  const struct {
    float db, stored;
  } cases[] = {
      {0.0f, 0.0f}, {-6.0f, -6.0f}, {20.0f, BassStream::kGainMax}, {-40.0f, BassStream::kGainMin}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.db);
    emitted.clear();
    EXPECT_TRUE(d.setGain(c.db));
    EXPECT_FLOAT_EQ(d.getGain(), c.stored);
    // The target is linear and comes from the clamped value: -6 dB gives 10^(-6/20), about 0.501.
    EXPECT_FLOAT_EQ(d.gainTarget(), std::pow(10.0f, c.stored / 20.0f));
    ASSERT_EQ(of(31).size(), 1u);
    // Message 31 carries the gain as stored, not as asked for, so a listener shows the clamped
    // value.
    EXPECT_DOUBLE_EQ(of(31)[0].value.value<AudioProp>().value, double(c.stored));
  }
}

TEST_F(DeckTest, TheMainOutputLevelIsVolumeTimesFadeTimesFactor) {
  BassStream& d = makeDeck(48000);
  ASSERT_TRUE(d.setVolume(100.0f));
  ASSERT_TRUE(d.applyFade(0.5f));
  ASSERT_TRUE(d.applyVolumeFactor(1.0f));
  // Volume is in percent, the other two are plain factors: 100 * 0.5 * 1.0 = 50. Each factor is
  // put back to 1 after its check so that the next one is seen alone.
  EXPECT_EQ(d.getOutputVolume(), 50);

  // The fade is kept as given but applied within 0..1.
  ASSERT_TRUE(d.applyFade(1.7f));
  EXPECT_FLOAT_EQ(d.getFade(), 1.7f);
  EXPECT_EQ(d.getOutputVolume(), 100);
  ASSERT_TRUE(d.applyFade(1.0f));

  ASSERT_TRUE(d.applyVolumeFactor(0.25f));
  EXPECT_FLOAT_EQ(d.getVolumeFactor(), 0.25f);
  EXPECT_EQ(d.getOutputVolume(), 25);
  ASSERT_TRUE(d.applyVolumeFactor(1.0f));

  emitted.clear();
  // The volume is already 100 and 150 is clamped to 100, yet one message 16 is still sent, with
  // the clamped value.
  ASSERT_TRUE(d.setVolume(150.0f));
  EXPECT_FLOAT_EQ(d.getVolume(), 100.0f);
  ASSERT_EQ(of(16).size(), 1u);
  EXPECT_DOUBLE_EQ(of(16)[0].value.value<AudioProp>().value, 100.0);
  ASSERT_TRUE(d.setVolume(40.0f));
  EXPECT_EQ(d.getOutputVolume(), 40);

  // Without splitters the fade is stored and nothing else happens.
  d.suspendForOutputClose();
  // False here means that the fade did not reach the output, not that the value was dropped.
  EXPECT_FALSE(d.applyFade(0.3f));
  EXPECT_FLOAT_EQ(d.getFade(), 0.3f);
}

TEST_F(DeckTest, AnEmptyDeckRefusesTheTransport) {
  BassStream& d = makeDeck(48000);
  emitted.clear();
  EXPECT_FALSE(d.play());
  EXPECT_FALSE(d.pause());
  EXPECT_FALSE(d.stop());
  EXPECT_FALSE(d.restart());
  // Unlike the calls around it, this one reports success without a track, so its result does not
  // tell whether one is loaded. The position still reads 0.
  EXPECT_TRUE(d.setBytesPosition(1000));
  EXPECT_FALSE(d.setPositionSeconds(1.0));
  EXPECT_EQ(d.getPosition(), 0.0);
  d.scratchTo(100, true);
  EXPECT_FALSE(d.isScratching());
  EXPECT_TRUE(emitted.empty());
}

// Timers on a clock of the test's own.
class DeckTimerTest : public DeckTest {
 protected:
  // The clock exists before a test body makes its deck, and TearDown releases it only after the
  // base class has cleaned up. Keep that nesting for anything that uses timers.
  void SetUp() override {
    DeckTest::SetUp();
    clock = std::make_unique<common::ManualTimerClock>();
  }
  void TearDown() override {
    DeckTest::TearDown();
    clock.reset();
  }
  void advance(double seconds) { clock->advanceTo(clock->now() + seconds); }
  std::unique_ptr<common::ManualTimerClock> clock;
};

TEST_F(DeckTimerTest, ARepeatingSeekBackHoldsAtTheStart) {
  BassStream& d = makeDeck(8000);
  ASSERT_TRUE(d.OpenStream(writeTrack("seek.wav", 8000, 10 * 8000), AUDIOTrackInfo()));
  ASSERT_TRUE(d.setPositionSeconds(1.0));
  d.startSeek(-0.375);
  // The first step is taken at once, without waiting for the timer: 1.0 - 0.375 = 0.625. Each of
  // the next two advances of 0.2 s brings another step; the second would land on -0.125 and is
  // held at 0.
  EXPECT_DOUBLE_EQ(d.getPosition(), 0.625);
  advance(0.2);
  EXPECT_DOUBLE_EQ(d.getPosition(), 0.25);
  advance(0.2);
  EXPECT_DOUBLE_EQ(d.getPosition(), 0.0);
  advance(0.4);
  EXPECT_DOUBLE_EQ(d.getPosition(), 0.0);
  // Reaching the start does not end the seek; it runs until stopSeek.
  EXPECT_TRUE(d.isSeeking());
  d.stopSeek();
  EXPECT_FALSE(d.isSeeking());
  advance(0.4);
  EXPECT_DOUBLE_EQ(d.getPosition(), 0.0);
}

TEST_F(DeckTimerTest, ARepeatingSeekForwardStopsAtTheEndOfTheTrack) {
  BassStream& d = makeDeck(8000);
  ASSERT_TRUE(d.OpenStream(writeTrack("seek.wav", 8000, 10 * 8000), AUDIOTrackInfo()));
  ASSERT_TRUE(d.play());
  ASSERT_TRUE(d.setPositionSeconds(9.0));
  d.startSeek(0.5);
  EXPECT_DOUBLE_EQ(d.getPosition(), 9.5);
  advance(0.2);
  EXPECT_DOUBLE_EQ(d.getPosition(), 10.0);  // exactly at the length: still a seek
  EXPECT_TRUE(d.isPlaying());
  emitted.clear();
  advance(0.2);
  EXPECT_FALSE(d.isPlaying());
  // The next step would go to 10.5, past the end, so the deck stops and returns to the top. The
  // whole list is compared: an extra message or another order fails.
  EXPECT_EQ(ids(), (std::vector<int>{12, 13}));
  EXPECT_DOUBLE_EQ(d.getPosition(), 0.0);
  // Held longer, it does not start over from the top.
  EXPECT_FALSE(d.isSeeking());
  advance(1.0);
  EXPECT_DOUBLE_EQ(d.getPosition(), 0.0);
  d.stopSeek();
}

TEST_F(DeckTimerTest, ScratchingFollowsTheWheelWithinTheTrack) {
  app_settings::update([](published_settings& s) { s.general_options.scratchSensitivity = 50; });
  BassStream& d = makeDeck(8000);
  ASSERT_TRUE(d.OpenStream(writeTrack("scratch.wav", 8000, 10 * 8000), AUDIOTrackInfo()));
  ASSERT_TRUE(d.setPositionSeconds(2.0));
  // The scratcher learns of the new position only by rendering, so the start is read from it
  // afterwards instead of being taken as 2.0.
  render(2048);  // the seek is taken up
  const double start = d.scratcher()->getPositionSeconds();

  d.scratchTo(5000);  // the first touch moves nothing
  EXPECT_TRUE(d.isScratching());
  EXPECT_TRUE(d.scratcher()->isScratching());
  EXPECT_DOUBLE_EQ(d.scratcher()->scratchTarget(), start);
  // The argument is a movement, not a wheel position: the full 20/11 s is added although the first
  // touch gave 5000. Half a turn back then leaves 20/11 - 10/11 = 10/11 s.
  d.scratchTo(kStepMax);  // a whole turn of the scale is 20/11 s
  EXPECT_NEAR(d.scratcher()->scratchTarget(), start + 20.0 / 11.0, 1e-9);
  d.scratchTo(-kStepMax / 2);
  EXPECT_NEAR(d.scratcher()->scratchTarget(), start + 10.0 / 11.0, 1e-9);

  // Ten turns are about 18 s, more than the track holds either way. The target stops 0.01 s short
  // of the end going forward, and at exactly 0 going back.
  for (int i = 0; i < 10; ++i) d.scratchTo(kStepMax);
  EXPECT_NEAR(d.scratcher()->scratchTarget(), 10.0 - 0.01, 1e-9);
  for (int i = 0; i < 10; ++i) d.scratchTo(-kStepMax);
  EXPECT_DOUBLE_EQ(d.scratcher()->scratchTarget(), 0.0);

  d.scratchStop();
  EXPECT_FALSE(d.isScratching());
  EXPECT_FALSE(d.scratcher()->isScratching());
  app_settings::update([](published_settings& s) { s.general_options.scratchSensitivity = 0; });
}

TEST_F(DeckTimerTest, ATouchWheelLeftAloneEndsTheScratch) {
  BassStream& d = makeDeck(8000);
  ASSERT_TRUE(d.OpenStream(writeTrack("touch.wav", 8000, 10 * 8000), AUDIOTrackInfo()));
  d.scratchTo(0, true);
  advance(0.15);
  d.scratchTo(100, true);  // touched again: the time-out starts over
  advance(0.15);
  // This is 0.3 s after the first touch but only 0.15 s after the second. At 0.21 s after the
  // second the scratch is over, so the time-out lies between the two.
  EXPECT_TRUE(d.isScratching());
  advance(0.06);
  EXPECT_FALSE(d.isScratching());
  EXPECT_FALSE(d.scratcher()->isScratching());

  // A jog wheel holds the scratch until it is let go.
  d.scratchTo(0, false);
  advance(1.0);
  EXPECT_TRUE(d.isScratching());
  d.scratchStop();
}

TEST_F(DeckTest, TheFileProbeReadsLengthBitRateAndRate) {
  makeDeck(48000);
  const QString path = test::homeDir() + "/probe.wav";
  ASSERT_TRUE(test::writeFloatWav(path, test::makeSound(22050, 2, 2 * 22050, quiet)));
  AudioMediaInfo info;
  EXPECT_EQ(probeFileInfo(path, info), "");
  EXPECT_DOUBLE_EQ(info.lengthSeconds, 2.0);
  // One kbit/s is 125 bytes a second, and adding 0.5 before the cast rounds to the nearest whole
  // number. The samples alone are 352800 bytes over 2 s, or 1411.2; the file size also counts the
  // header.
  EXPECT_EQ(info.bitrate, double(int(double(QFileInfo(path).size()) / (2.0 * 125.0) + 0.5)));
  EXPECT_FLOAT_EQ(info.sampleRate, 22050.0f);

  AudioMediaInfo untouched;
  // Marker values: a probe that fails must leave what the caller had in place.
  untouched.bitrate = 7.0;
  untouched.lengthSeconds = 3.0;
  EXPECT_EQ(probeFileInfo(test::homeDir() + "/nothing.wav", untouched), "it cannot be opened");
  EXPECT_EQ(untouched.bitrate, 7.0);
  EXPECT_EQ(untouched.lengthSeconds, 3.0);
}

// The sound layer with a decoder that finds no length in any file.
snd_core_entry_fn g_realCore = nullptr;
// Hands out the real function table with one entry replaced. The copy is static because the caller
// keeps using the pointer after the return, and the real entry sits in a global because a plain
// function pointer can't carry it along.
const snd_core_api* zeroLengthCore(uint32_t abi) {
  static snd_core_api copy;
  const snd_core_api* real = g_realCore(abi);
  if (!real) return nullptr;
  copy = *real;
  copy.channelGetLength = [](uint32_t, uint32_t) { return uint64_t(0); };
  return &copy;
}

// A file of no length gives no sound: no deck plays it, and nothing is
// divided by its length.
TEST(DeckFileProbe, AFileWithoutLengthIsRefused) {
  snd::ModuleEntries entries = snd::linkedModuleEntries();
  // The real entry must be saved before it is overwritten and before binding, since zeroLengthCore
  // calls it.
  g_realCore = entries.core;
  entries.core = &zeroLengthCore;
  ASSERT_TRUE(snd::bindModules(entries, nullptr, nullptr));
  const QString path = test::homeDir() + "/nolength.wav";
  ASSERT_TRUE(test::writeFloatWav(path, test::makeSound(44100, 2, 44100, quiet)));
  AudioMediaInfo info;
  info.bitrate = 7.0;
  EXPECT_EQ(probeFileInfo(path, info), "the decoder gets no sound from it");
  EXPECT_EQ(info.lengthSeconds, 0.0);
  // The 7.0 is still there, so no bit rate was worked out from the zero length.
  EXPECT_EQ(info.bitrate, 7.0);
  EXPECT_FLOAT_EQ(info.sampleRate, 0.0f);
  // Drops the altered table so that later tests don't run on it.
  snd::unbindModules();
}

}  // namespace
}  // namespace dj::audio
