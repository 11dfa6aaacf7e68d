/*
 * Checks how fader positions turn into deck levels, and which state changes the engine reports on
 * the way. The curve lookup is tested alone against a table of positions. The fixture then starts
 * an engine, gives it the mix curves, puts its two decks on opposite sides and makes engine calls
 * through inEngine. Results are read back from the decks, the engine's getters and the messages
 * collected in sent. Since those messages are counted exactly, sent has to be cleared before the
 * call under test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "audio/records/enginerecords.h"
#include "enginetest.h"

namespace dj::audio {

namespace {

// A "mix" pair: each side fades out over the far half of the fader.
const QList<QPointF> kCurveA{{0, 0}, {50, 0}, {100, 100}};
// The y value is attenuation in percent, so gain is 1 - y / 100. At x = 25 this curve is halfway
// from 100 down to 0, giving y = 50 and a gain of 0.5.
const QList<QPointF> kCurveB{{0, 100}, {50, 0}, {100, 0}};

cfg_mixer mixCurves() {
  cfg_mixer m;
  m.curveA = kCurveA;
  m.curveB = kCurveB;
  return m;
}

}  // namespace

TEST(CurveGain, TableOfPositions) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Row {
    const char* name;
    QList<QPointF> curve;
    double position;
    float gain;
  };
  // Between two points y is interpolated: x = 65 is halfway from 30 to 100, so 60 falls to 30 and
  // the gain is 0.7. A position outside the curve, a curve with fewer than two points and a NaN
  // position all give full gain, while attenuation above 100 % is held at zero instead of turning
  // negative.
  const Row rows[] = {
      {"A at 0", kCurveA, 0, 1.0f},
      {"A at 50", kCurveA, 50, 1.0f},
      {"A at 75", kCurveA, 75, 0.5f},
      {"A at 100", kCurveA, 100, 0.0f},
      {"B at 0", kCurveB, 0, 0.0f},
      {"B at 25", kCurveB, 25, 0.5f},
      {"B at 50", kCurveB, 50, 1.0f},
      {"B at 100", kCurveB, 100, 1.0f},
      {"corner of a dip", {{0, 0}, {30, 60}, {100, 0}}, 30, 0.4f},
      {"between corners", {{0, 0}, {30, 60}, {100, 0}}, 65, 0.7f},
      // A vertical step: the position on the step takes the later point.
      {"vertical step", {{0, 0}, {50, 0}, {50, 100}, {100, 100}}, 50, 1.0f},
      {"step at the start", {{0, 100}, {0, 0}, {100, 0}}, 0, 1.0f},
      {"two points at one x only", {{50, 20}, {50, 80}}, 50, 0.2f},
      {"beyond the end", {{0, 0}, {80, 50}}, 90, 1.0f},
      {"before the start", {{10, 50}, {100, 50}}, 5, 1.0f},
      {"one point", {{0, 40}}, 0, 1.0f},
      {"no points", {}, 50, 1.0f},
      {"not a number", kCurveA, nan, 1.0f},
      {"attenuation beyond 100 %", {{0, 0}, {100, 150}}, 100, 0.0f},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const float gain = BassControl::curveGain(r.curve, r.position);
    EXPECT_FALSE(std::isnan(gain));
    EXPECT_NEAR(gain, r.gain, 1e-6f);
  }
}

class VolumesTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    start();
    // The tests read results right after inEngine, often through locals captured by reference, so
    // they depend on it returning only once the lambda has run.
    inEngine([this] { engine->receivedMixerValuesChanged(mixCurves()); });
    deck(1)->side = 1;
    deck(2)->side = 2;
    // Drops whatever was reported during start-up and the curve change, so that a test counts only
    // its own messages.
    sent.clear();
  }

  std::vector<Sent> states(AUDIOEnum id) const { return of(0, id); }
  // QVariant::value yields a default AudioProp if the variant holds another type, so a wrong
  // payload shows up as a wrong number and not as a crash.
  static AudioProp prop(const Sent& s) { return s.value.value<AudioProp>(); }
};

TEST_F(VolumesTest, CrossfaderFadesEachSideByItsCurve) {
  struct Row {
    float position;
    float fade1, fade2;
  };
  for (const Row& r : {Row{0, 1.0f, 0.0f}, Row{25, 1.0f, 0.5f}, Row{50, 1.0f, 1.0f},
                       Row{75, 0.5f, 1.0f}, Row{100, 0.0f, 1.0f}}) {
    SCOPED_TRACE(r.position);
    sent.clear();
    inEngine([&] { engine->setCrossfader(r.position); });
    EXPECT_FLOAT_EQ(deck(1)->fade, r.fade1);
    EXPECT_FLOAT_EQ(deck(2)->fade, r.fade2);
    EXPECT_FLOAT_EQ(engine->getCrossfader(), r.position);
    const auto reflected = states(AUDIO_CROSSFADER);
    // Stops the test here unless there is exactly one report, because the next lines index the
    // first element.
    ASSERT_EQ(reflected.size(), 1u);
    EXPECT_EQ(reflected[0].channel, 0);
    EXPECT_DOUBLE_EQ(prop(reflected[0]).value, r.position);
  }
}

// Without a side the crossfader leaves the deck at 1.0, even at 100 where curve A would silence
// it. With the headphone mix at 1.0, the headphone level is expected to equal the deck's fade.
TEST_F(VolumesTest, DeckWithoutSideKeepsFullLevelAndHeadphonesFollow) {
  deck(1)->side = 0;
  inEngine([this] { engine->parameter(BassControl::HeadphoneMix).current = 1.0; });
  inEngine([this] { engine->setCrossfader(100); });
  EXPECT_FLOAT_EQ(deck(1)->fade, 1.0f);
  EXPECT_FLOAT_EQ(deck(1)->headphoneLevel, 1.0f);
  inEngine([this] { engine->setCrossfader(0); });
  EXPECT_FLOAT_EQ(deck(2)->fade, 0.0f);
  EXPECT_FLOAT_EQ(deck(2)->headphoneLevel, 0.0f);
}

// At 0 curve B silences deck 2. The reset lifts its fade to 1.0 but leaves the position at 0, so
// fade and position disagree until the fader is next moved.
TEST_F(VolumesTest, ResetRestoresFullLevelWithoutMovingTheFader) {
  inEngine([this] { engine->setCrossfader(0); });
  sent.clear();
  inEngine([this] { engine->resetCrossfader(); });
  EXPECT_FLOAT_EQ(deck(2)->fade, 1.0f);
  EXPECT_FLOAT_EQ(engine->getCrossfader(), 0.0f);
  EXPECT_TRUE(sent.empty());
}

TEST_F(VolumesTest, CrossfaderMovesToTheDecksSide) {
  struct Row {
    const char* name;
    int deckNumber;  // 0: a deck the engine does not own
    int side;
    float position;
  };
  for (const Row& r : {Row{"side B", 2, 2, 100}, Row{"side A", 1, 1, 0}, Row{"no side", 1, 0, 0},
                       Row{"not one of the decks", 0, 2, 100}}) {
    SCOPED_TRACE(r.name);
    // Starting from the centre makes both 0 and 100 a real move; the report of this step is
    // cleared before the call under test.
    inEngine([this] { engine->setCrossfader(50); });
    sent.clear();
    FakeDeck stranger(3, nullptr);
    Deck* target = r.deckNumber == 0 ? &stranger : deck(r.deckNumber);
    // The side of a row applies to the engine's own decks only; the stranger keeps the side it was
    // constructed with.
    if (r.deckNumber != 0) deck(r.deckNumber)->side = r.side;
    inEngine([&] { engine->setCrossfaderOnDeck(target); });
    EXPECT_FLOAT_EQ(engine->getCrossfader(), r.position);
    EXPECT_EQ(states(AUDIO_CROSSFADER).size(), 1u);
    // Undoes the row's change, since the "no side" row would otherwise leave deck 1 without a
    // side.
    deck(1)->side = 1;
    deck(2)->side = 2;
  }
}

TEST_F(VolumesTest, BandFadersUseCurveBOnlyForSideB) {
  deck(1)->side = 0;
  inEngine([this] {
    engine->setBassfader(75);
    engine->setMediumfader(25);
    engine->setHighfader(100);
  });
  // Deck 1 has no side and follows curve A; deck 2 follows curve B.
  EXPECT_FLOAT_EQ(deck(1)->eqFades[0], 0.5f);
  // The indexes run bass, medium, high. The medium fader at 25 is on the flat half of curve A, but
  // halfway down curve B, hence 1.0 here and 0.5 for deck 2.
  EXPECT_FLOAT_EQ(deck(1)->eqFades[1], 1.0f);
  EXPECT_FLOAT_EQ(deck(1)->eqFades[2], 0.0f);
  EXPECT_FLOAT_EQ(deck(2)->eqFades[0], 1.0f);
  EXPECT_FLOAT_EQ(deck(2)->eqFades[1], 0.5f);
  EXPECT_FLOAT_EQ(deck(2)->eqFades[2], 1.0f);
  EXPECT_EQ(engine->getBassfader(), 75);
  EXPECT_EQ(engine->getMediumfader(), 25);
  EXPECT_EQ(engine->getHighfader(), 100);
  for (AUDIOEnum id : {AUDIO_BASS_FADER, AUDIO_MEDIUM_FADER, AUDIO_HIGH_FADER}) {
    EXPECT_EQ(states(id).size(), 1u) << id;
  }
}

TEST_F(VolumesTest, MasterVolumeDrivesTheOutputsAndResetsDeckFactors) {
  bool ok = false;
  inEngine([&] { ok = engine->setMasterVolume(0.25f); });
  EXPECT_TRUE(ok);
  EXPECT_FLOAT_EQ(engine->masterVolumeGain().load(), 0.25f);
  EXPECT_FLOAT_EQ(engine->getMasterVolume(), 0.25f);
  EXPECT_FLOAT_EQ(deck(1)->volumeFactor, 1.0f);
  EXPECT_FLOAT_EQ(deck(2)->volumeFactor, 1.0f);
  ASSERT_EQ(states(AUDIO_MASTER_VOLUME).size(), 1u);
  EXPECT_DOUBLE_EQ(prop(states(AUDIO_MASTER_VOLUME)[0]).value, 0.25);

  // A deck refusing its factor: the outputs still follow, the stored value
  // stays and nothing is reflected.
  sent.clear();
  deck(2)->factorAccepted = false;
  inEngine([&] { ok = engine->setMasterVolume(0.75f); });
  EXPECT_FALSE(ok);
  EXPECT_FLOAT_EQ(engine->masterVolumeGain().load(), 0.75f);
  EXPECT_FLOAT_EQ(engine->getMasterVolume(), 0.25f);
  EXPECT_TRUE(states(AUDIO_MASTER_VOLUME).empty());
}

TEST_F(VolumesTest, MicVolumeIsLimitedAndReflected) {
  // The order of the pairs matters: the last one leaves 0.0 stored, which the read below expects.
  for (auto [asked, stored] : {std::pair{1.5f, 1.0f}, std::pair{-0.2f, 0.0f}}) {
    sent.clear();
    bool ok = false;
    inEngine([&] { ok = engine->setMicVolume(asked); });
    EXPECT_TRUE(ok);  // no inputs: nothing can refuse
    EXPECT_DOUBLE_EQ(engine->parameter(BassControl::MicrophoneVolume).current, stored);
    ASSERT_EQ(states(AUDIO_MIC_VOLUME).size(), 1u);
  }
  // Starts outside the 0 to 1 range, so a result of 0 can only come from the call.
  float read = -1.0f;
  inEngine([&] { read = engine->readMicVolume(); });
  EXPECT_FLOAT_EQ(read, 0.0f);
  EXPECT_DOUBLE_EQ(engine->parameter(BassControl::MicrophoneVolume).current, 0.0);
}

}  // namespace dj::audio
