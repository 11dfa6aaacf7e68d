/*
 * Each test drives a fresh deck through its setters, then checks the ratios it reads back and the
 * messages the deck sent. Pitch goes to the sample rate ratio while key lock is off and to the
 * tempo ratio while it is on, and the rate sent combines both. The key ratio is separate and
 * follows the shift only while key shift is enabled. Glides and timed bends move only when the
 * test advances the clock, so each tick can be checked on its own. Message counts matter as much
 * as values, because a repeated request must not be reported twice.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "audio/deck/bassstream.h"
#include "audio/deck/scratcher.h"
#include "audio/records/enginerecords.h"
#include "tests/audio/deck/tempotestdeck.h"

// Pitch slider, key lock and key shift on a loaded deck and their effect on
// the scratcher's ratios.
namespace dj::audio {
namespace {

using test::TempoTestDeck;

// Returns -1 when no rate was sent, a value no case expects, so a missing message fails the
// comparison instead of crashing on an empty list.
double lastRate(const TempoTestDeck& t) {
  const auto rates = t.sent(AUDIO_TEMPO_RATE);
  return rates.isEmpty() ? -1.0 : rates.last().toDouble();
}

TEST(DeckPitch, PitchAndKeyLockSetTheRatios) {
  struct Step {
    enum { Pitch, KeyLock } what;
    // A percentage for Pitch; for KeyLock, any value but 0 switches it on.
    double value;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    bool accepted;  // the last pitch step
    // The rate sent is the product of the two ratios. Key lock switched on at +10 % holds 1.1 in
    // the sample rate, and the rest of the slider's travel is spread over the tempo: +20 % is 10
    // of the 90 points left, so 1 + 10/90 * (2/1.1 - 1) = 1.0909, and 1.1 * 1.0909 = 1.2.
    // Downwards there are 110 points to -100 %, so -50 % gives 1 - 60/110 = 0.4545 and a rate of
    // 0.5. When either ratio is 0, the rate expected is 1/32766 instead of 0.
    double sampleRateRatio, tempoRatio, rateSent;
  } cases[] = {
      {"key lock off, +8 %: faster and higher",
       {{Step::KeyLock, 0}, {Step::Pitch, 8}},
       true,
       1.08,
       1.0,
       1.08},
      {"key lock on, +8 %: faster, same pitch", {{Step::Pitch, 8}}, true, 1.0, 1.08, 1.08},
      {"key lock on at +10 %, then +20 %",
       {{Step::KeyLock, 0}, {Step::Pitch, 10}, {Step::KeyLock, 1}, {Step::Pitch, 20}},
       true,
       1.1,
       1.0 + 10.0 / 90.0 * (2.0 / 1.1 - 1.0),
       1.2},
      {"key lock on at +10 %, then -50 %",
       {{Step::KeyLock, 0}, {Step::Pitch, 10}, {Step::KeyLock, 1}, {Step::Pitch, -50}},
       true,
       1.1,
       1.0 - 60.0 / 110.0,
       0.5},
      {"key lock on, the range's ends", {{Step::Pitch, 100}}, true, 1.0, 2.0, 2.0},
      {"pitch 0", {{Step::Pitch, 0}}, true, 1.0, 1.0, 1.0},
      {"stopped by the sample rate",
       {{Step::KeyLock, 0}, {Step::Pitch, -100}},
       true,
       0.0,
       1.0,
       1.0 / 32766.0},
      {"stopped by the tempo", {{Step::Pitch, -100}}, true, 1.0, 0.0, 1.0 / 32766.0},
      {"key lock on over a stopped sample rate keeps a usable tempo",
       {{Step::KeyLock, 0}, {Step::Pitch, -100}, {Step::KeyLock, 1}, {Step::Pitch, -100}},
       true,
       0.0,
       1.0,
       1.0 / 32766.0},
      {"key lock off, beyond the range: refused",
       {{Step::KeyLock, 0}, {Step::Pitch, 8}, {Step::Pitch, 120}},
       false,
       1.08,
       1.0,
       1.08},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new deck for each case starts with key lock on, which is why cases without a KeyLock step
    // expect the change in the tempo ratio.
    TempoTestDeck t(1.0);
    BassStream& deck = t.deck();
    bool accepted = false;
    for (const Step& s : c.steps) {
      if (s.what == Step::Pitch) accepted = deck.setPitch(float(s.value));
      if (s.what == Step::KeyLock) deck.setKeyLock(s.value != 0);
    }
    EXPECT_EQ(accepted, c.accepted);
    EXPECT_NEAR(deck.sampleRateRatio(), c.sampleRateRatio, 1e-4);
    EXPECT_NEAR(deck.tempoRatio(), c.tempoRatio, 1e-6);
    // Spreading the travel divides by the held sample rate ratio, which is 0 once the deck was
    // stopped with key lock off; the result must still be a finite tempo.
    EXPECT_TRUE(std::isfinite(deck.tempoRatio()));
    EXPECT_NEAR(lastRate(t), c.rateSent, 1e-4);
    // The pitch parameter follows even a refused pitch, and is reported.
    const auto pitches = t.sent(AUDIO_PITCH);
    ASSERT_FALSE(pitches.isEmpty());
    // Relies on every case ending with a Pitch step, as steps.back() is taken as the last pitch
    // asked for.
    EXPECT_DOUBLE_EQ(pitches.last().value<AudioProp>().value, c.steps.back().value);
  }
}

TEST(DeckPitch, PitchChangesTheReadings) {
  TempoTestDeck t(2.0);
  BassStream& deck = t.deck();
  deck.setKeyLock(false);
  ASSERT_TRUE(deck.setPitch(25.0f));
  // 44100 * 1.25 = 55125: with key lock off the pitch shows in the output rate.
  EXPECT_EQ(deck.getOutputRate(), 55125);
  EXPECT_NEAR(deck.getPitchPercent(), 25.0, 1e-9);
  EXPECT_NEAR(deck.getTempoPercent(), 25.0, 1e-6);
  EXPECT_NEAR(deck.getCurrentBpm(), 90.0 * 1.25, 1e-3);
  // Key lock keeps what plays; the readings then speak of speed.
  deck.setKeyLock(true);
  EXPECT_EQ(t.sent(AUDIO_KEY_LOCK).last().toBool(), true);
  EXPECT_NEAR(deck.getPitchPercent(), 25.0, 1e-3);
  EXPECT_NEAR(deck.getCurrentBpm(), 90.0 * 1.25, 1e-3);
}

TEST(DeckPitch, ResetGoesBackToTheRecordedRate) {
  // A recorded rate of 48000 resets to 48000 / 44100 = 1.0884, not to 1; an unknown rate of 0
  // falls back to 1.
  struct Case {
    float recorded;
    double ratio;
  } cases[] = {{44100.0f, 1.0}, {48000.0f, 48000.0 / 44100.0}, {0.0f, 1.0}};
  for (const Case& c : cases) {
    AUDIOTrackInfo info;
    info.media.sampleRate = c.recorded;
    TempoTestDeck t(1.0, info);
    BassStream& deck = t.deck();
    deck.setKeyLock(false);
    deck.setPitch(12.0f);
    deck.setTempo(5.0f);
    // Pitch moved the sample rate and setTempo the tempo, so each needs its own reset.
    deck.resetSamplerate();
    deck.resetTempo();
    EXPECT_NEAR(deck.sampleRateRatio(), c.ratio, 1e-6) << c.recorded;
    EXPECT_DOUBLE_EQ(deck.tempoRatio(), 1.0);
  }
}

TEST(DeckPitch, KeyShiftIsInSemitonesOfEqualTemperament) {
  struct Case {
    float semitones;
    // 2 to the power of semitones / 12. A request for 100 is held at 60, giving 2^5 = 32.
    double ratio;
    int heard;
  } cases[] = {
      {12, 2.0, 12},
      {-12, 0.5, -12},
      {6, std::sqrt(2.0), 6},
      {1, 1.0594630943592953, 1},
      {-1, 1.0 / 1.0594630943592953, -1},
      {0, 1.0, 0},
      {-7, std::exp2(-7.0 / 12.0), -7},
      {100, 32.0, 60},  // limited to five octaves
  };
  TempoTestDeck t(1.0);
  BassStream& deck = t.deck();
  // The key starts disabled: the shift is stored but not heard.
  EXPECT_FALSE(deck.setKey(3));
  EXPECT_DOUBLE_EQ(deck.keyRatio(), 1.0);
  EXPECT_EQ(deck.getKeyShift(), 0);
  // Enabling applies the 3 semitones stored above without another setKey.
  deck.toggleKeyShift();
  EXPECT_EQ(t.sent(AUDIO_KEY_TOGGLE).last().toBool(), true);
  EXPECT_NEAR(deck.keyRatio(), std::exp2(3.0 / 12.0), 1e-12);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.semitones);
    EXPECT_TRUE(deck.setKey(c.semitones));
    EXPECT_NEAR(deck.keyRatio(), c.ratio, 1e-12);
    EXPECT_EQ(deck.getKeyShift(), c.heard);
  }
  // Switching it off plays the original key and keeps the shift for later.
  deck.setKey(-5);
  deck.toggleKeyShift();
  EXPECT_EQ(t.sent(AUDIO_KEY_TOGGLE).last().toBool(), false);
  EXPECT_DOUBLE_EQ(deck.keyRatio(), 1.0);
  deck.toggleKeyShift();
  EXPECT_EQ(deck.getKeyShift(), -5);
  EXPECT_DOUBLE_EQ(t.sent(AUDIO_KEY_SHIFT).last().value<AudioProp>().value, -5.0);
}

TEST(DeckPitch, PitchResetGlidesBackHalfAPercentPerTick) {
  for (bool keyLock : {false, true}) {
    SCOPED_TRACE(keyLock);
    TempoTestDeck t(1.0);
    BassStream& deck = t.deck();
    deck.setKeyLock(keyLock);
    deck.setPitch(3.0f);
    // Drops the report of the +3 % itself, so that the counts below cover the glide alone.
    t.clearSent();
    deck.startPitchReset();
    EXPECT_TRUE(deck.isPitchResetting());
    deck.startPitchReset();  // already running: nothing more
    EXPECT_EQ(t.sent(AUDIO_PITCH_RESET_RUNNING).size(), 1);
    // Five ticks of 0.1 s read 2.5, 2.0, 1.5, 1.0 and 0.5 %. The sixth lands on exactly 0 and ends
    // the glide, making six pitch reports.
    for (int tick = 1; tick <= 5; ++tick) {
      t.advance(0.1);
      EXPECT_NEAR(deck.getPitchPercent(), 3.0 - 0.5 * tick, 0.01);
      EXPECT_TRUE(deck.isPitchResetting());
    }
    t.advance(0.1);
    EXPECT_FALSE(deck.isPitchResetting());
    EXPECT_EQ(deck.getPitchPercent(), 0.0);
    EXPECT_EQ(t.sent(AUDIO_PITCH_RESET_ENDED).size(), 1);
    EXPECT_EQ(t.sent(AUDIO_PITCH).size(), 6);
    t.advance(1.0);  // and it stays stopped
    EXPECT_EQ(t.sent(AUDIO_PITCH).size(), 6);
  }
}

TEST(DeckPitch, MomentaryBendAppliesOnceAndReleasesExactly) {
  TempoTestDeck t(1.0);
  BassStream& deck = t.deck();
  deck.setPitch(4.0f);  // key lock on: tempo ratio 1.04
  const double before = deck.tempoRatio();
  // An interval of 0 means the bend is held until a request of 0.0 releases it.
  EXPECT_TRUE(deck.setPitchBend(0.05, 0));
  EXPECT_TRUE(deck.setPitchBend(0.05, 0));  // still held: no second bend
  EXPECT_DOUBLE_EQ(deck.tempoRatio(), before + 0.05);
  EXPECT_TRUE(deck.setPitchBend(0.0, 0));
  // Compared exactly: subtracting 0.05 again could leave a rounding error that builds up over many
  // bends.
  EXPECT_EQ(deck.tempoRatio(), before);
  EXPECT_TRUE(deck.setPitchBend(0.0, 0));  // nothing held: nothing changes
  EXPECT_EQ(deck.tempoRatio(), before);
  const auto bends = t.sent(AUDIO_PITCH_BEND);
  ASSERT_EQ(bends.size(), 2);
  EXPECT_DOUBLE_EQ(bends[0].toDouble(), 0.05);
  EXPECT_DOUBLE_EQ(bends[1].toDouble(), 0.0);
}

TEST(DeckPitch, TimedBendLastsOneIntervalAfterTheLastRequest) {
  TempoTestDeck t(1.0);
  BassStream& deck = t.deck();
  // The interval is in milliseconds while advance takes seconds, so 0.05 is one tick. True means a
  // new bend started, false that the request joined a running one.
  EXPECT_TRUE(deck.setPitchBend(0.1, 50));
  EXPECT_DOUBLE_EQ(deck.tempoRatio(), 1.0);  // applied on the first tick
  t.advance(0.05);
  EXPECT_DOUBLE_EQ(deck.tempoRatio(), 1.1);
  // A jog wheel keeps turning: each request adds to the bend.
  EXPECT_FALSE(deck.setPitchBend(0.2, 50));
  t.advance(0.05);
  EXPECT_NEAR(deck.tempoRatio(), 1.3, 1e-12);
  EXPECT_FALSE(deck.setPitchBend(5.0, 50));
  t.advance(0.05);
  EXPECT_DOUBLE_EQ(deck.tempoRatio(), 2.0);  // the bend factor's ceiling
  t.advance(0.05);                           // no request in this interval: over
  EXPECT_DOUBLE_EQ(deck.tempoRatio(), 1.0);
  const auto bends = t.sent(AUDIO_PITCH_BEND);
  // One report for each tick: three while the bend grew and one for its end.
  ASSERT_EQ(bends.size(), 4);
  EXPECT_DOUBLE_EQ(bends.last().toDouble(), 0.0);
  // A new bend starts from there.
  EXPECT_TRUE(deck.setPitchBend(-0.1, 50));
  t.advance(0.05);
  EXPECT_DOUBLE_EQ(deck.tempoRatio(), 0.9);
}

TEST(DeckPitch, WithoutATrackNothingMoves) {
  TempoTestDeck t(1.0);
  BassStream& deck = t.deck();
  // Closing first leaves the deck without a track: changes are refused and the readings fall back
  // to defaults.
  deck.close();
  EXPECT_FALSE(deck.setPitch(5.0f));
  EXPECT_FALSE(deck.setPercentSamplerate(5.0f));
  EXPECT_FALSE(deck.setPitchBend(0.1, 0));
  EXPECT_EQ(deck.getKeyShift(), 0);
  EXPECT_EQ(deck.getOutputRate(), 44100);
  EXPECT_DOUBLE_EQ(deck.getCurrentBpm(), 0.0);
}

}  // namespace
}  // namespace dj::audio
