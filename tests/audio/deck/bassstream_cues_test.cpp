// A deck's numbered cue points and the state values the library keeps
// them by.

#include <gtest/gtest.h>

#include "audio/deck/bassstream.h"
#include "platform/sound/soundlinked.h"
#include "tests/audio/deck/clicktrackdeck.h"

namespace dj::audio {
namespace {

using test::ClickTrackDeck;

class DeckCues : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(snd::bindLinkedModules());
    m_track =
        std::make_unique<ClickTrackDeck>(120, 0.5, 12, ClickTrackDeck::regularGrid(120, 0.5, 12));
    ASSERT_TRUE(m_track->loaded());
    m_track->clear();
  }
  void TearDown() override {
    m_track.reset();
    snd::unbindModules();
  }

  BassStream& deck() { return m_track->deck(); }
  AudioCue cue(int index, double seconds, const QString& name) const {
    return AudioCue{m_track->path(), index, seconds, qint64(seconds * ClickTrackDeck::kRate), name};
  }
  const QVector<std::pair<AUDIOEnum, QVariant>>& sent() const { return m_track->sent(); }

  std::unique_ptr<ClickTrackDeck> m_track;
};

TEST_F(DeckCues, SetNameMoveAndJump) {
  // A new number is a new cue at the play position under its default name.
  deck().setPositionSeconds(1.0);
  ASSERT_TRUE(deck().setCue(3));
  ASSERT_EQ(m_track->sentKinds(), QVector<AUDIOEnum>{AUDIO_CUE_SET});
  EXPECT_EQ(sent()[0].second.value<AudioCue>(), cue(3, 1.0, "Cue 3"));
  EXPECT_TRUE(deck().isCueSet(3));
  EXPECT_EQ(deck().getActiveCue(), 3);
  EXPECT_TRUE(deck().posIsAtCue(3));

  m_track->clear();
  ASSERT_TRUE(deck().setCueName(3, "Drop"));
  ASSERT_EQ(m_track->sentKinds(), QVector<AUDIOEnum>{AUDIO_CUE_SET});
  EXPECT_EQ(sent()[0].second.value<AudioCue>(), cue(3, 1.0, "Drop"));

  // Setting it again moves it and keeps its name.
  m_track->clear();
  deck().setPositionSeconds(2.0);
  ASSERT_TRUE(deck().setCue(3));
  EXPECT_EQ(sent().last().second.value<AudioCue>(), cue(3, 2.0, "Drop"));

  // At a given time: frames at the file's rate.
  m_track->clear();
  ASSERT_TRUE(deck().setCue(2, 10.0));
  EXPECT_EQ(sent().last().second.value<AudioCue>(), cue(2, 10.0, "Cue 2"));
  EXPECT_EQ(sent().last().second.value<AudioCue>().frame, 441000);
  EXPECT_EQ(deck().getActiveCue(), 2);
  EXPECT_FALSE(deck().posIsAtCue(2));

  // Jumping makes the cue active and puts the deck exactly on it.
  deck().setActiveCue(-1);
  m_track->clear();
  ASSERT_TRUE(deck().goToCue(3));
  ASSERT_EQ(m_track->sentKinds(), QVector<AUDIOEnum>{AUDIO_JUMPED_TO_CUE});
  EXPECT_EQ(sent()[0].second.toInt(), 3);
  EXPECT_EQ(deck().getActiveCue(), 3);
  EXPECT_TRUE(deck().posIsAtCue(3));
  EXPECT_EQ(deck().getPositionFrames(), 88200);
}

TEST_F(DeckCues, MissingCuesAreRefusedWithoutAWord) {
  EXPECT_FALSE(deck().goToCue(5));
  EXPECT_FALSE(deck().setCueName(5, "x"));
  EXPECT_FALSE(deck().posIsAtCue(5));
  EXPECT_FALSE(deck().isCueSet(5));
  // The library deletes the cue a removal names, so a number without a cue
  // must not be named at all.
  EXPECT_FALSE(deck().removeCue(5));
  EXPECT_FALSE(deck().removeCue(0));  // no active cue
  EXPECT_TRUE(sent().isEmpty());
}

TEST_F(DeckCues, RemovingTheActiveCueActivatesTheLowestLeft) {
  for (int n : {7, 1, 4}) ASSERT_TRUE(deck().setCue(n, n * 0.5));
  ASSERT_EQ(deck().getActiveCue(), 4);
  m_track->clear();

  ASSERT_TRUE(deck().removeCue(0));
  ASSERT_EQ(m_track->sentKinds(), (QVector<AUDIOEnum>{AUDIO_CUE_REMOVED, AUDIO_CUE_DELETED}));
  EXPECT_EQ(sent()[0].second.toInt(), 4);
  EXPECT_EQ(sent()[1].second.value<AudioCue>(), cue(4, 2.0, "Cue 4"));
  EXPECT_FALSE(deck().isCueSet(4));
  EXPECT_EQ(deck().getActiveCue(), 1);

  // Removing another cue leaves the active one.
  ASSERT_TRUE(deck().removeCue(7));
  EXPECT_EQ(deck().getActiveCue(), 1);
  ASSERT_TRUE(deck().removeCue(1));
  EXPECT_EQ(deck().getActiveCue(), -1);
}

TEST_F(DeckCues, RemovingAllSendsOnlyTheNumbersInOrder) {
  for (int n : {7, 1, 4}) ASSERT_TRUE(deck().setCue(n, n * 0.5));
  m_track->clear();
  ASSERT_TRUE(deck().removeAllCues());
  ASSERT_EQ(m_track->sentKinds(), QVector<AUDIOEnum>(3, AUDIO_CUE_REMOVED));
  EXPECT_EQ(sent()[0].second.toInt(), 1);
  EXPECT_EQ(sent()[1].second.toInt(), 4);
  EXPECT_EQ(sent()[2].second.toInt(), 7);
  EXPECT_EQ(deck().getActiveCue(), -1);
  EXPECT_FALSE(deck().isCueSet(1));

  // Unloading does the same.
  ASSERT_TRUE(deck().setCue(2, 1.0));
  m_track->clear();
  deck().close();
  EXPECT_EQ(m_track->sentKinds().count(AUDIO_CUE_REMOVED), 1);
  EXPECT_FALSE(deck().isCueSet(2));
}

TEST_F(DeckCues, NothingIsSetWithoutATrack) {
  deck().close();
  m_track->clear();
  EXPECT_FALSE(deck().setCue(1));
  EXPECT_FALSE(deck().setCue(1, 2.0));
  EXPECT_FALSE(deck().isCueSet(1));
  EXPECT_TRUE(sent().isEmpty());
}

}  // namespace
}  // namespace dj::audio
