#include <gtest/gtest.h>

#include <cmath>

#include "audio/deck/bassstream.h"
#include "audio/records/deckrecords.h"
#include "audio/records/trackinfo.h"
#include "tests/audio/deck/tempotestdeck.h"

// A loaded deck's tempo: its BPM, the grid arithmetic, analysis results and
// tap tempo.
namespace dj::audio {
namespace {

using test::TempoTestDeck;

AUDIOBPMResults regularGrid(double first, double bpm, int beats) {
  AUDIOBPMResults results;
  results.bpm = bpm;
  for (int i = 0; i < beats; ++i)
    results.beats.append(AUDIOBeatInfo{first + i * 60.0 / bpm, float(bpm), 0.0f});
  return results;
}

void giveBeats(BassStream& deck, const AUDIOBPMResults& results) {
  deck.beats_results_received(AUDIO_BPM_RESULTS, 0, QVariant::fromValue(results));
}

TEST(DeckBpm, GridArithmetic) {
  TempoTestDeck t(10.0);
  BassStream& deck = t.deck();
  EXPECT_EQ(deck.beatAtOrBefore(2.3), -1.0);  // no grid yet
  EXPECT_EQ(deck.nextBeatTime(2.3), -1.0);
  giveBeats(deck, regularGrid(0.5, 120.0, 3));
  struct Case {
    double t, atOrBefore, next;
  } cases[] = {
      {2.3, 2.0, 2.5}, {2.0, 2.0, 2.5}, {0.2, 0.5, 0.5}, {0.5, 0.5, 1.0}, {9.99, 9.5, 10.0},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(deck.beatAtOrBefore(c.t), c.atOrBefore) << c.t;
    EXPECT_DOUBLE_EQ(deck.nextBeatTime(c.t), c.next) << c.t;
  }
  // A looping deck's next beat is where its loop starts again.
  ASSERT_TRUE(deck.SetLoopStart(3.0, false));
  ASSERT_TRUE(deck.SetLoopEnd(5.0, false));
  EXPECT_NEAR(deck.nextBeatTime(4.2), deck.GetLoopStart(), 1e-9);
  EXPECT_DOUBLE_EQ(deck.nextBeatTime(0.2), 0.5);
}

TEST(DeckBpm, SetTrackBpmRefusesNonPositiveAndRebuildsTheGrid) {
  TempoTestDeck t(10.0);
  BassStream& deck = t.deck();
  giveBeats(deck, regularGrid(0.25, 120.0, 8));
  t.clearSent();
  for (double bpm : {0.0, -120.0, double(NAN)}) {
    EXPECT_FALSE(deck.setTrackBpm(bpm));
    EXPECT_TRUE(t.allSent().isEmpty());
  }
  ASSERT_TRUE(deck.setTrackBpm(128.0));
  ASSERT_FALSE(t.sent(AUDIO_MEDIA_INFO).isEmpty());
  EXPECT_FLOAT_EQ(t.sent(AUDIO_MEDIA_INFO).first().value<AudioMediaInfo>().bpm, 128.0f);
  ASSERT_FALSE(t.sent(AUDIO_BPM_RESULTS).isEmpty());
  EXPECT_DOUBLE_EQ(t.sent(AUDIO_BPM_RESULTS).first().value<AUDIOBPMResults>().bpm, 128.0);
  EXPECT_DOUBLE_EQ(deck.getTrackBpm(), 128.0);
  const AUDIOBPMResults grid = deck.bpmResults();
  ASSERT_GT(grid.beats.size(), 2);
  EXPECT_DOUBLE_EQ(grid.beats[0].time, 0.25);
  EXPECT_NEAR(grid.beats[1].time - grid.beats[0].time, 0.46875, 1e-9);
  EXPECT_DOUBLE_EQ(deck.nextBeatTime(0.3), 0.71875);
  // The beat clock ticks a quarter of the new beat.
  EXPECT_DOUBLE_EQ(deck.tempoProvider().tickSeconds(), 0.46875 / 4.0);
}

TEST(DeckBpm, MatchBpmPlaysTheTrackAtTheTargetTempo) {
  AUDIOTrackInfo info;
  info.media.bpm = 126.0f;
  TempoTestDeck t(4.0, info);
  BassStream& deck = t.deck();
  ASSERT_DOUBLE_EQ(deck.getTrackBpm(), 126.0);
  ASSERT_TRUE(deck.matchBpm(128.0));
  EXPECT_NEAR(deck.getCurrentBpm(), 128.0, 1e-3);
  EXPECT_NEAR(deck.tempoRatio(), 128.0 / 126.0, 1e-6);  // key lock on
  EXPECT_NEAR(deck.tempoProvider().rate(), 128.0 / 126.0, 1e-6);
  // Key lock off: beyond the pitch range the deck stays as it was.
  deck.setKeyLock(false);
  deck.setPitch(0.0f);
  EXPECT_FALSE(deck.matchBpm(126.0 * 2.5));
  EXPECT_NEAR(deck.getCurrentBpm(), 126.0, 1e-3);
}

TEST(DeckBpm, AnalysisResults) {
  TempoTestDeck t(10.0);
  BassStream& deck = t.deck();
  // Beats without a beat list: stored, nothing sent.
  AUDIOBPMResults empty;
  empty.bpm = 100.0;
  giveBeats(deck, empty);
  EXPECT_TRUE(t.allSent().isEmpty());
  EXPECT_DOUBLE_EQ(deck.getTrackBpm(), 100.0);

  const AUDIOBPMResults results = regularGrid(0.1, 125.0, 4);
  giveBeats(deck, results);
  const auto times = t.sent(AUDIO_BEAT_TIMES);
  ASSERT_EQ(times.size(), 1);
  const QVector<double> list = times.first().value<QVector<double>>();
  ASSERT_EQ(list.size(), 4);
  EXPECT_DOUBLE_EQ(list[3], results.beats[3].time);
  EXPECT_EQ(t.sent(AUDIO_BPM_RESULTS).size(), 1);
  EXPECT_DOUBLE_EQ(deck.tempoProvider().tickSeconds(), 0.12);

  // A new BPM from the analysis is shown with the track; the same one is not
  // sent again.
  t.clearSent();
  AUDIOBPMResults bpm;
  bpm.bpm = 125.0;
  deck.bpm_results_received(AUDIO_BPM_RESULTS, 0, QVariant::fromValue(bpm));
  EXPECT_FLOAT_EQ(t.sent(AUDIO_MEDIA_INFO).last().value<AudioMediaInfo>().bpm, 125.0f);
  EXPECT_EQ(t.sent(AUDIO_BPM_RESULTS).size(), 1);
  deck.bpm_results_received(AUDIO_BPM_RESULTS, 0, QVariant::fromValue(bpm));
  EXPECT_EQ(t.sent(AUDIO_BPM_RESULTS).size(), 1);
}

// Taps at the given seconds of the deck's clock.
struct TapRun {
  std::vector<double> taps;
  std::vector<double> tappedBpm;  // what each tap after the first sends
  double trackBpm;                // after the time-out; 0: unchanged
};

void tapAt(TempoTestDeck& t, const std::vector<double>& taps) {
  const double start = t.clock().now();
  for (double tap : taps) {
    t.clock().advanceTo(start + tap);
    t.deck().tapTempo();
  }
}

TEST(DeckBpm, TapTempo) {
  const TapRun runs[] = {
      {{0.0, 0.5, 1.0, 1.5}, {0.0, 120.0, 120.0}, 120.0},
      {{0.0, 0.5, 1.5}, {0.0, 80.0}, 80.0},
      {{0.0, 0.4}, {0.0}, 0.0},  // two taps are not enough
      {{0.0}, {}, 0.0},
  };
  for (const TapRun& run : runs) {
    SCOPED_TRACE(run.taps.size());
    TempoTestDeck t(10.0);  // an untagged file: no title, artist or name
    BassStream& deck = t.deck();
    deck.tapTempo();  // not listening: ignored
    EXPECT_TRUE(t.sent(AUDIO_TAPPED_BPM).isEmpty());
    deck.toggleTapListening();
    EXPECT_EQ(t.sent(AUDIO_TAP_LISTENING).last().toBool(), true);
    tapAt(t, run.taps);
    const auto sent = t.sent(AUDIO_TAPPED_BPM);
    ASSERT_EQ(size_t(sent.size()), run.tappedBpm.size());
    for (size_t i = 0; i < run.tappedBpm.size(); ++i)
      EXPECT_NEAR(sent[int(i)].toDouble(), run.tappedBpm[i], 1e-9);

    t.clearSent();
    t.advance(1.999);
    EXPECT_TRUE(t.sent(AUDIO_TAP_LISTENING).isEmpty());
    t.advance(0.002);  // two seconds after the last tap
    ASSERT_EQ(t.sent(AUDIO_TAP_LISTENING).size(), 1);
    EXPECT_EQ(t.sent(AUDIO_TAP_LISTENING).first().toBool(), false);
    if (run.trackBpm == 0.0) {
      EXPECT_DOUBLE_EQ(deck.getTrackBpm(), 90.0);
      EXPECT_TRUE(t.sent(AUDIO_BPM_RESULTS).isEmpty());
      continue;
    }
    EXPECT_NEAR(deck.getTrackBpm(), run.trackBpm, 1e-9);
    // The first tap was at the start of the track: the grid starts there,
    // even though the file carries no tags.
    const AUDIOBPMResults grid = deck.bpmResults();
    ASSERT_GT(grid.beats.size(), 1);
    EXPECT_NEAR(grid.beats[0].time, 0.0, 1e-9);
    EXPECT_NEAR(grid.beats[1].time, 60.0 / run.trackBpm, 1e-6);
    EXPECT_EQ(grid.gridOffset, 0.0);
  }
}

TEST(DeckBpm, TappedGridStartsInsideTheFirstBeat) {
  TempoTestDeck t(10.0);
  BassStream& deck = t.deck();
  ASSERT_TRUE(deck.setPositionSeconds(3.2));
  deck.toggleTapListening();
  tapAt(t, {0.0, 0.5, 1.0, 1.5});
  t.advance(2.5);
  const AUDIOBPMResults grid = deck.bpmResults();
  ASSERT_FALSE(grid.beats.isEmpty());
  EXPECT_NEAR(grid.beats[0].time, 0.2, 1e-6);  // 3.2 less six beats of 0.5 s
  EXPECT_NEAR(deck.nextBeatTime(3.0), 3.2, 1e-6);

  // Listening again starts a new count.
  deck.toggleTapListening();
  tapAt(t, {0.0, 0.6, 1.2});
  EXPECT_NEAR(t.sent(AUDIO_TAPPED_BPM).last().toDouble(), 100.0, 1e-9);
  // Switching it off by hand keeps the track's BPM.
  deck.toggleTapListening();
  t.advance(3.0);
  EXPECT_NEAR(deck.getTrackBpm(), 120.0, 1e-9);
}

}  // namespace
}  // namespace dj::audio
