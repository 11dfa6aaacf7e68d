// Moving a deck's beat grid by hand.

#include <gtest/gtest.h>

#include "audio/deck/bassstream.h"
#include "platform/sound/soundlinked.h"
#include "tests/audio/deck/clicktrackdeck.h"

namespace dj::audio {
namespace {

using test::ClickTrackDeck;

constexpr double kLength = 4.0;  // seconds

class DeckGridShift : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(snd::bindLinkedModules()); }
  // The deck is destroyed while the sound modules are still bound; unbinding comes last.
  void TearDown() override {
    m_track.reset();
    snd::unbindModules();
  }

  BassStream& load(const QVector<AUDIOBeatInfo>& beats) {
    // Without this reset the old deck would still be alive while the new one is built, because
    // make_unique runs before the assignment drops the old pointer.
    m_track.reset();
    m_track = std::make_unique<ClickTrackDeck>(120, 0.5, kLength, beats);
    EXPECT_TRUE(m_track->loaded());
    // Loading sends values of its own; they are dropped so that sent() holds only what a test
    // causes.
    m_track->clear();
    return m_track->deck();
  }

  std::unique_ptr<ClickTrackDeck> m_track;
};

TEST_F(DeckGridShift, RebuildsAnEvenGridFromTheShiftedFirstBeat) {
  struct Case {
    const char* what;
    QVector<double> beats;  // analysed at 120 BPM
    double shift;
    double first;  // the rebuilt grid's first beat; -1 when left alone
  } cases[] = {
      {"later, from irregular beats", {0.5, 1.02, 1.49, 2.05}, 0.005, 0.505},
      {"earlier", {0.5, 1.0}, -0.015, 0.485},
      {"in place", {0.25, 0.8, 1.2}, 0.0, 0.25},
      {"not before the track", {0.010, 0.51}, -0.015, -1},
      {"not past its end", {0.5, 1.0}, kLength, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QVector<AUDIOBeatInfo> beats;
    for (double t : c.beats) beats.append(AUDIOBeatInfo{t, 120.0f, 0.25f});
    BassStream& deck = load(beats);
    const AUDIOBPMResults before = deck.bpmResults();
    deck.moveGrid(c.shift);
    const AUDIOBPMResults after = deck.bpmResults();

    // A refused move sends nothing and keeps the old grid whole. In the fourth case 0.010 - 0.015
    // would put the first beat at -0.005 s.
    if (c.first < 0) {
      EXPECT_TRUE(m_track->sent().isEmpty());
      EXPECT_EQ(after.beats, before.beats);
      EXPECT_EQ(after.gridOffset, before.gridOffset);
      continue;
    }
    EXPECT_DOUBLE_EQ(after.gridOffset, before.gridOffset + c.shift);
    EXPECT_EQ(after.path, m_track->path());
    // Every half second from the first beat up to the end of the track.
    ASSERT_EQ(after.beats.size(), int((kLength - c.first) / 0.5) + 1);
    // For a first beat at 0.505, 3.495 / 0.5 is 6.99, so 6 + 1 = 7 beats with the last at 3.505.
    // The uneven analysed times leave no trace: only the first beat counts.
    for (int i = 0; i < after.beats.size(); ++i) {
      EXPECT_NEAR(after.beats[i].time, c.first + 0.5 * i, 1e-12) << i;
      EXPECT_EQ(after.beats[i].bpm, 120.0f);
    }
    ASSERT_EQ(m_track->sentKinds(), QVector<AUDIOEnum>{AUDIO_BPM_RESULTS});
    const auto sent = m_track->sent()[0].second.value<AUDIOBPMResults>();
    EXPECT_EQ(sent.beats, after.beats);
    EXPECT_EQ(sent.path, m_track->path());
  }
}

TEST_F(DeckGridShift, NeedsATrackWithABeatGrid) {
  BassStream& deck = load({});
  deck.moveGrid(0.005);
  EXPECT_TRUE(m_track->sent().isEmpty());
  EXPECT_TRUE(deck.bpmResults().beats.isEmpty());

  deck.close();
  // Drops whatever closing sent, so the check below sees the move alone.
  m_track->clear();
  deck.moveGrid(0.005);
  EXPECT_TRUE(m_track->sent().isEmpty());
}

TEST_F(DeckGridShift, LoopsSnapToTheMovedGrid) {
  BassStream& deck = load(ClickTrackDeck::regularGrid(120, 0.5, kLength));
  deck.moveGrid(0.1);
  // The moved grid has beats at 1.1 and 1.6, and 1.26 is nearer to 1.1. On the old grid it would
  // have gone to 1.5, so a snap to stale beats fails here.
  ASSERT_TRUE(deck.SetLoopStart(1.26, true));
  EXPECT_NEAR(deck.GetLoopStart(), 1.1, 1.0 / ClickTrackDeck::kRate);
}

}  // namespace
}  // namespace dj::audio
