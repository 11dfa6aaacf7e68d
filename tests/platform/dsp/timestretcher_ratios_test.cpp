// Every ratio a deck or a pad can ask for, played the way the mixing thread
// plays it: inside a function marked DJ_NONBLOCKING, so that in the
// real-time tree any allocation, lock or log Rubber Band makes on a ratio
// change or a reset fails the run.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <memory>
#include <numbers>
#include <vector>

#include "platform/dsp/rubberbandtimestretcher.h"
#include "platform/dsp/timestretcher.h"
#include "platform/realtime/nonblocking.h"
#include "tests/support/heapinuse.h"

namespace dj::dsp {
namespace {

constexpr double kRate = 44100.0;

// Buffers made before the sweep, so that the sweep itself allocates nothing.
struct Player {
  explicit Player(TimeStretcher& stretcher, int inputFrames)
      : ts(stretcher),
        input(std::size_t(inputFrames)),
        inL(std::size_t(stretcher.maxFramesNeeded())),
        inR(std::size_t(stretcher.maxFramesNeeded())),
        outL(std::size_t(stretcher.blockFrames())),
        outR(std::size_t(stretcher.blockFrames())) {
    for (std::size_t i = 0; i < input.size(); ++i) {
      input[i] = 0.3f * float(std::sin(2.0 * std::numbers::pi * 1000.0 * double(i) / kRate));
    }
  }

  // Plays `blocks` blocks from the input position on (the input loops).
  void play(int blocks) DJ_NONBLOCKING {
    const float* in[2] = {inL.data(), inR.data()};
    float* out[2] = {outL.data(), outR.data()};
    for (int b = 0; b < blocks; ++b) {
      const int n = ts.framesNeeded();
      maxAsked = std::max(maxAsked, n);
      for (int i = 0; i < n; ++i, position = (position + 1) % input.size()) {
        inL[std::size_t(i)] = inR[std::size_t(i)] = input[position];
      }
      allOk = allOk && ts.process(in, n, out) == 0;
    }
  }

  TimeStretcher& ts;
  std::vector<float> input;
  std::vector<float> inL, inR, outL, outR;
  std::size_t position = 0;
  int maxAsked = 0;
  bool allOk = true;
};

// A ratio change on the audio thread: taken where the instance serves it,
// refused (and nothing else done) where it does not.
bool change(TimeStretcher& ts, double stretch, double pitch) DJ_NONBLOCKING {
  return ts.setStretchPitch(stretch, pitch);
}

// A tempo fader moved end to end and back in fine steps, a block or two at
// each, with a reset (a cue jump) now and then. Counts the changes whose
// answer differs from what serves() promised.
int fader(Player& p, double pitch, int steps) DJ_NONBLOCKING {
  const double lo = std::log(TimeStretcher::kMinStretch), hi = std::log(TimeStretcher::kMaxStretch);
  int broken = 0;
  for (int k = 0; k <= 2 * steps; ++k) {
    const int at = k <= steps ? k : 2 * steps - k;
    const double stretch = std::exp(lo + (hi - lo) * at / steps);
    if (p.ts.setStretchPitch(stretch, pitch) != p.ts.serves(stretch, pitch)) ++broken;
    if (k % 37 == 0) p.ts.reset();
    p.play(1 + k % 2);
  }
  return broken;
}

// Each stretch and key started fresh, then turned round while playing; a
// turn the instance does not serve is made off the audio thread.
TEST(TimeStretcherRatios, NeverRunShortNorAllocateAcrossTheCorners) {
  const double stretches[] = {0.1, 0.5, 0.926, 1.0, 1.08, 2.0, 10.0};
  const double pitches[] = {0.926, 1.0, 1.08, 2.0, 4.0};
  auto ts = TimeStretcher::create(2, kRate);
  auto& rb = static_cast<RubberBandTimeStretcher&>(*ts);
  Player player(*ts, 400000);
  for (double s : stretches) {
    for (double q : pitches) {
      SCOPED_TRACE(testing::Message() << s << " " << q);
      // Below the fastest stretch (fast with the key down) a start needs
      // more input than a block may read; its first blocks may be short.
      long long unexpectedShort = 0;
      const auto playFrom = [&](double startRatio) {
        const long long before = rb.shortBlocks();
        player.play(32);
        if (startRatio >= TimeStretcher::kMinStretch) unexpectedShort += rb.shortBlocks() - before;
      };
      ASSERT_TRUE(ts->prepareStretchPitch(s, q));
      playFrom(s * q);
      const double s2 = 1.0 / s, q2 = std::min(1.0 / q, 4.0);
      if (ts->serves(s2, q2)) {
        EXPECT_TRUE(change(*ts, s2, q2));
        playFrom(s * q);
      } else {
        EXPECT_FALSE(change(*ts, s2, q2));
        ASSERT_TRUE(ts->prepareStretchPitch(s2, q2));
        playFrom(s2 * q2);
      }
      EXPECT_EQ(unexpectedShort, 0);
    }
  }
  EXPECT_TRUE(player.allOk);
  EXPECT_LE(player.maxAsked, ts->maxFramesNeeded());
  EXPECT_EQ(rb.allocationWarnings(), 0);
}

// A deck's stretcher is made for its key and then only changes its stretch;
// a pad's has key 1. At key 1 one instance serves every tempo from half to
// five times the track's.
TEST(TimeStretcherRatios, AFaderSweptAtEveryKeyNeverAllocates) {
  for (double key : {0.25, std::pow(2.0, -7 / 12.0), 1.0, std::pow(2.0, 5 / 12.0), 4.0}) {
    SCOPED_TRACE(key);
    auto ts = TimeStretcher::create(2, kRate, TimeStretcher::kDefaultBlockFrames, key);
    auto& rb = static_cast<RubberBandTimeStretcher&>(*ts);
    Player player(*ts, 400000);
    EXPECT_EQ(fader(player, key, 200), 0);
    EXPECT_TRUE(player.allOk);
    EXPECT_LE(player.maxAsked, ts->maxFramesNeeded());
    EXPECT_EQ(rb.allocationWarnings(), 0);
    if (key == 1.0) {
      EXPECT_TRUE(ts->serves(0.2, 1.0) && ts->serves(2.0, 1.0));
    }
  }
}

// Rubber Band sizes its output ring for the highest ratio it has met, and
// the ring's write position walks all of it while playing: a stretcher made
// ready for every ratio up to 40 held 90 MiB, all of it resident after four
// minutes of play. A deck's stretcher at its own key holds its band's.
TEST(TimeStretcherRatios, AStretcherHoldsWhatItsBandNeeds) {
  const int64_t before = test::heapInUse();
  auto ts = TimeStretcher::create(2, 48000.0);
  const int64_t held = test::heapInUse() - before;
  EXPECT_LT(held, int64_t(16) << 20) << held;
}

// Periods of one or two blocks, as a deck's callback takes them (two while
// a restarted stretcher catches up with the interpolator), played into
// `out` from frame `at` on. Counts the periods from `counted` on in which
// Rubber Band was handed more than one piece of input.
int playPeriods(Player& p, const std::vector<int>& blocksPerPeriod, std::size_t counted,
                std::vector<float>& out) DJ_NONBLOCKING {
  int twoPieces = 0;
  std::size_t at = 0;
  for (std::size_t i = 0; i < blocksPerPeriod.size(); ++i) {
    const uint64_t before = RubberBandTimeStretcher::work().pieces;
    p.ts.beginPeriod();
    for (int b = 0; b < blocksPerPeriod[i]; ++b) {
      p.play(1);
      std::copy(p.outL.begin(), p.outL.end(), out.begin() + std::ptrdiff_t(at));
      at += p.outL.size();
    }
    if (i >= counted && RubberBandTimeStretcher::work().pieces - before > 1) ++twoPieces;
  }
  return twoPieces;
}

// However many blocks a period takes, the work ahead of need is one piece
// per period: after the start-up no period of two blocks does two pieces,
// and the sound is the same frame for frame as one block per period.
TEST(TimeStretcherRatios, APeriodOfTwoBlocksDoesOnePieceAndSoundsTheSame) {
  constexpr int kPeriods = 1500;
  constexpr std::size_t kStartUp = 20;
  const double semitone = std::exp2(1.0 / 12.0);
  const struct {
    double stretch, pitch;
  } cases[] = {{1 / 1.08, 1.0}, {1 / 1.08, semitone}, {1.0, 1.0 / semitone}, {1 / 0.92, 1.0}};
  std::vector<int> mixed(kPeriods);
  int blocks = 0;
  for (int i = 0; i < kPeriods; ++i) blocks += mixed[std::size_t(i)] = 1 + (i / 50) % 2;
  const std::vector<int> single(std::size_t(blocks), 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.stretch << " " << c.pitch);
    std::vector<float> outs[2];
    int twoPieces[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
      auto ts = TimeStretcher::create(2, kRate, TimeStretcher::kDefaultBlockFrames, c.pitch);
      ASSERT_TRUE(ts->setStretchPitch(c.stretch, c.pitch));
      Player player(*ts, 400000);
      outs[k].assign(std::size_t(blocks) * player.outL.size(), 0.0f);
      twoPieces[k] = playPeriods(player, k == 0 ? single : mixed, kStartUp, outs[k]);
      EXPECT_TRUE(player.allOk);
      EXPECT_EQ(static_cast<RubberBandTimeStretcher&>(*ts).shortBlocks(), 0);
    }
    EXPECT_EQ(twoPieces[0], 0);
    EXPECT_EQ(twoPieces[1], 0);
    for (std::size_t i = 0; i < outs[0].size(); ++i) ASSERT_EQ(outs[0][i], outs[1][i]) << i;
  }
}

// Two decks' stretchers in one callback after another, each told the
// callback's time (shared) or only that a period begins (apart). Returns
// the callbacks from `counted` on in which both were handed a piece of
// input; each deck's output goes to its own `out`.
int playDecks(Player* decks[2], bool shared, int callbacks, std::size_t counted,
              std::vector<float> out[2]) DJ_NONBLOCKING {
  constexpr double kPeriod = TimeStretcher::kDefaultBlockFrames / kRate;
  int both = 0;
  std::size_t at = 0;
  for (int i = 0; i < callbacks; ++i) {
    int working = 0;
    for (int d = 0; d < 2; ++d) {
      Player& p = *decks[d];
      const uint64_t before = RubberBandTimeStretcher::work().pieces;
      // The second deck a little later in the callback, as on a sound card.
      if (shared)
        p.ts.beginPeriodAt(1000.0 + i * kPeriod + d * 1e-4, kPeriod);
      else
        p.ts.beginPeriod();
      p.play(1);
      if (RubberBandTimeStretcher::work().pieces != before) ++working;
      std::copy(p.outL.begin(), p.outL.end(), out[d].begin() + std::ptrdiff_t(at));
    }
    at += decks[0]->outL.size();
    if (std::size_t(i) >= counted && working == 2) ++both;
  }
  return both;
}

// Two key-locked decks: their stretchers share one budget per callback, so
// that work ahead of need never falls in a callback in which the other
// deck's stretcher works or must; apart, 15 to 20 % of the
// callbacks had both. Each deck sounds the same frame for frame either way.
TEST(TimeStretcherRatios, TwoDecksWorkInDifferentCallbacksAndSoundTheSame) {
  constexpr int kCallbacks = 3000;
  constexpr std::size_t kStartUp = 20;
  const double semitone = std::exp2(1.0 / 12.0);
  const struct {
    double stretch, pitch;
  } cases[][2] = {{{1 / 1.08, 1.0}, {1 / 1.03, 1.0}},
                  {{1 / 1.08, semitone}, {1 / 0.92, 1.0}},
                  {{1.0, 1.0 / semitone}, {1 / 1.08, 1.0}}};
  for (const auto& pair : cases) {
    SCOPED_TRACE(testing::Message() << pair[0].stretch << " " << pair[0].pitch << " / "
                                    << pair[1].stretch << " " << pair[1].pitch);
    std::vector<float> outs[2][2];
    int both[2] = {0, 0};
    for (int shared = 0; shared < 2; ++shared) {
      std::unique_ptr<TimeStretcher> ts[2];
      std::unique_ptr<Player> players[2];
      Player* decks[2];
      for (int d = 0; d < 2; ++d) {
        ts[d] = TimeStretcher::create(2, kRate, TimeStretcher::kDefaultBlockFrames, pair[d].pitch);
        ASSERT_TRUE(ts[d]->setStretchPitch(pair[d].stretch, pair[d].pitch));
        players[d] = std::make_unique<Player>(*ts[d], 400000);
        decks[d] = players[d].get();
        outs[shared][d].assign(std::size_t(kCallbacks) * decks[d]->outL.size(), 0.0f);
      }
      both[shared] = playDecks(decks, shared == 1, kCallbacks, kStartUp, outs[shared]);
      for (int d = 0; d < 2; ++d) {
        EXPECT_TRUE(decks[d]->allOk);
        EXPECT_EQ(static_cast<RubberBandTimeStretcher&>(*ts[d]).shortBlocks(), 0);
      }
    }
    EXPECT_GT(both[0], kCallbacks / 10);
    EXPECT_EQ(both[1], 0);
    for (int d = 0; d < 2; ++d) {
      for (std::size_t i = 0; i < outs[0][d].size(); ++i)
        ASSERT_EQ(outs[0][d][i], outs[1][d][i]) << d << " " << i;
    }
  }
}

// Several players' stretchers in one callback after another, each told the
// callback's time. Counts in `byPieces[n]` the callbacks from `counted` on
// that handed Rubber Band n pieces of input (the last entry: n or more);
// each player's output goes to its own `out`.
void playTogether(const std::vector<Player*>& players, int callbacks, std::size_t counted,
                  std::vector<std::vector<float>>& out, std::vector<int>& byPieces) DJ_NONBLOCKING {
  constexpr double kPeriod = TimeStretcher::kDefaultBlockFrames / kRate;
  std::fill(byPieces.begin(), byPieces.end(), 0);
  std::size_t at = 0;
  for (int i = 0; i < callbacks; ++i) {
    const uint64_t before = RubberBandTimeStretcher::work().pieces;
    for (std::size_t k = 0; k < players.size(); ++k) {
      Player& p = *players[k];
      p.ts.beginPeriodAt(5000.0 + i * kPeriod + double(k) * 1e-4, kPeriod);
      p.play(1);
      std::copy(p.outL.begin(), p.outL.end(), out[k].begin() + std::ptrdiff_t(at));
    }
    at += players[0]->outL.size();
    const auto pieces = std::size_t(RubberBandTimeStretcher::work().pieces - before);
    if (std::size_t(i) >= counted) ++byPieces[std::min(pieces, byPieces.size() - 1)];
  }
}

// Three looping pads started together at one stretch beside two key-locked
// decks: five stretchers that each take a piece every other callback. Work
// ahead of need fills the callbacks up to their average (two and a half
// pieces: three), so that the pads started in step do not all work in the
// same callbacks; before, a third of the callbacks took four or five
// pieces. Each sounds the same frame for frame as played alone.
TEST(TimeStretcherRatios, FiveStretchersSpreadTheirWorkOverTheCallbacks) {
  constexpr int kCallbacks = 4000;
  constexpr std::size_t kSettled = 400;
  const double stretches[] = {2.0 / 1.9, 2.0 / 1.9, 2.0 / 1.9, 1 / 1.03, 1 / 0.97};
  constexpr std::size_t kPlayers = std::size(stretches);
  std::vector<std::vector<float>> outs[2];
  std::vector<int> byPieces(kPlayers + 1, 0);
  for (int together = 0; together < 2; ++together) {
    std::unique_ptr<TimeStretcher> ts[kPlayers];
    std::unique_ptr<Player> owned[kPlayers];
    std::vector<Player*> players;
    outs[together].resize(kPlayers);
    for (std::size_t k = 0; k < kPlayers; ++k) {
      ts[k] = TimeStretcher::create(2, kRate);
      ASSERT_TRUE(ts[k]->setStretchPitch(stretches[k], 1.0));
      owned[k] = std::make_unique<Player>(*ts[k], 400000);
      outs[together][k].assign(std::size_t(kCallbacks) * owned[k]->outL.size(), 0.0f);
      players.push_back(owned[k].get());
    }
    if (together == 1) {
      playTogether(players, kCallbacks, kSettled, outs[1], byPieces);
    } else {
      for (std::size_t k = 0; k < kPlayers; ++k) {
        std::vector<std::vector<float>> alone(1, std::vector<float>(outs[0][k].size()));
        std::vector<int> unused(2, 0);
        playTogether({players[k]}, kCallbacks, kSettled, alone, unused);
        outs[0][k] = alone[0];
      }
    }
    for (std::size_t k = 0; k < kPlayers; ++k) {
      EXPECT_TRUE(players[k]->allOk);
      EXPECT_EQ(static_cast<RubberBandTimeStretcher&>(*ts[k]).shortBlocks(), 0);
    }
  }
  const int settled = kCallbacks - int(kSettled);
  int fourOrMore = 0;
  for (std::size_t n = 4; n < byPieces.size(); ++n) fourOrMore += byPieces[n];
  EXPECT_LE(fourOrMore, settled / 200) << fourOrMore << " of " << settled;
  for (std::size_t k = 0; k < kPlayers; ++k) {
    for (std::size_t i = 0; i < outs[0][k].size(); ++i)
      ASSERT_EQ(outs[0][k][i], outs[1][k][i]) << k << " " << i;
  }
}

}  // namespace
}  // namespace dj::dsp
