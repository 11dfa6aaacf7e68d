// A deck's loops: snapping to the grid, the seek that breaks a loop and the
// preset length.

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include "app/controlvalue.h"
#include "audio/deck/bassstream.h"
#include "platform/sound/soundlinked.h"
#include "tests/audio/deck/clicktrackdeck.h"

namespace dj::audio {
namespace {

using test::ClickTrackDeck;
constexpr int kLoopRate = ClickTrackDeck::kRate;

class DeckLoops : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(snd::bindLinkedModules()); }
  void TearDown() override {
    // Destroys the deck before the modules it was created under are unbound.
    m_track.reset();
    snd::unbindModules();
  }

  // 120 BPM with the first beat at 0.5 s: a beat is 22050 frames.
  ClickTrackDeck& load(const QVector<AUDIOBeatInfo>& beats = ClickTrackDeck::regularGrid(120, 0.5,
                                                                                         8)) {
    // Makes sure that two decks never exist side by side: the old one goes before the new one is
    // constructed.
    m_track.reset();
    m_track = std::make_unique<ClickTrackDeck>(120, 0.5, 8, beats);
    EXPECT_TRUE(m_track->loaded());
    m_track->clear();
    return *m_track;
  }

  std::unique_ptr<ClickTrackDeck> m_track;
};

// Searches from the newest value back, so earlier loop states do not matter. With none sent it
// records a failure and returns a default loop, which lets the caller's comparison still run.
AUDIOLoop lastLoop(const ClickTrackDeck& t) {
  for (auto it = t.sent().crbegin(); it != t.sent().crend(); ++it)
    if (it->first == AUDIO_LOOP) return it->second.value<AUDIOLoop>();
  ADD_FAILURE() << "no loop state sent";
  return {};
}

TEST_F(DeckLoops, SnapsStartAndEndToTheBeatGridFromThePlayPosition) {
  BassStream& deck = load().deck();
  // What the views see before any loop: no start, no length.
  deck.sendLoopInfo();
  EXPECT_EQ(lastLoop(*m_track), (AUDIOLoop{-1.0, 0.0, 4.0}));

  // 1.26 lies 0.26 s after the beat at 1.0 and 0.24 s before the one at 1.5, so the start goes
  // forward to 1.5.
  deck.setPositionSeconds(1.26);
  ASSERT_TRUE(deck.SetLoopStart(true));
  EXPECT_DOUBLE_EQ(deck.GetLoopStart(), 1.5);
  EXPECT_FALSE(deck.isLooping());  // a start alone plays on

  // The nearest beat to 2.41 is 2.5, which makes a loop of two beats, or 1.0 s.
  deck.setPositionSeconds(2.41);
  ASSERT_TRUE(deck.SetLoopEnd(true));
  EXPECT_DOUBLE_EQ(deck.GetLoopEnd(), 2.5);
  EXPECT_TRUE(deck.isLooping());
  EXPECT_DOUBLE_EQ(deck.GetLoopLengthSeconds(), 1.0);

  m_track->clear();
  deck.sendLoopInfo();
  ASSERT_EQ(m_track->sentKinds(), (QVector<AUDIOEnum>{AUDIO_LOOP, AUDIO_PRESET_LOOP_LENGTH}));
  EXPECT_EQ(lastLoop(*m_track), (AUDIOLoop{1.5, 1.0, 4.0}));
  // While a loop plays, the preset length is sent as 0.
  EXPECT_EQ(m_track->sent()[1].second.toDouble(), 0.0);
}

TEST_F(DeckLoops, SnapTable) {
  struct Case {
    const char* what;
    double start, end;                // seconds as given
    // Both ends go to the nearest beat, but a loop never gets shorter than one beat. 1.52 would
    // land on the start at 1.5, so the end becomes 2.0. With the start at 1.5, 2.1 goes to 2.0 and
    // 2.3 goes to 2.5.
    double snappedStart, snappedEnd;  // seconds
  } cases[] = {
      {"nearest beats", 1.26, 2.41, 1.5, 2.5},
      {"an end snapping onto the start becomes one beat", 1.26, 1.52, 1.5, 2.0},
      {"an end before the start becomes one beat", 1.26, 1.0, 1.5, 2.0},
      {"a start before the first beat takes the first beat", 0.2, 1.3, 0.5, 1.5},
      {"an end short of a beat rounds down", 1.5, 2.1, 1.5, 2.0},
      {"an end past half a beat rounds up", 1.5, 2.3, 1.5, 2.5},
  };
  BassStream& deck = load().deck();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts without a loop, so no start or end is left over from the one before.
    deck.removeLoop();
    ASSERT_TRUE(deck.SetLoopStart(c.start, true));
    EXPECT_TRUE(deck.SetLoopEnd(c.end, true, true));
    EXPECT_DOUBLE_EQ(deck.GetLoopStart(), c.snappedStart);
    EXPECT_DOUBLE_EQ(deck.GetLoopEnd(), c.snappedEnd);
    EXPECT_TRUE(deck.isLooping());
  }
}

TEST_F(DeckLoops, WithoutEasyLoopNothingSnapsUntilItIsSwitchedBackOn) {
  BassStream& deck = load().deck();
  // This mode overrides the snap argument: the calls below ask for snapping and still keep their
  // times, to within one frame.
  deck.setEasyLoopMode(false);
  ASSERT_TRUE(deck.SetLoopStart(1.26, true));
  ASSERT_TRUE(deck.SetLoopEnd(2.41, true, true));
  EXPECT_NEAR(deck.GetLoopStart(), 1.26, 1.0 / kLoopRate);
  EXPECT_NEAR(deck.GetLoopEnd(), 2.41, 1.0 / kLoopRate);

  m_track->clear();
  // Switching back on also snaps the loop that already exists: 1.26 to 2.41 becomes 1.5 to 2.5.
  // The mode is sent first, then the changed loop.
  deck.setEasyLoopMode(true);
  EXPECT_EQ(m_track->sentKinds(),
            (QVector<AUDIOEnum>{AUDIO_EASY_LOOP, AUDIO_LOOP, AUDIO_PRESET_LOOP_LENGTH}));
  EXPECT_EQ(m_track->sent()[0].second.toBool(), true);
  EXPECT_EQ(lastLoop(*m_track), (AUDIOLoop{1.5, 1.0, 4.0}));
}

TEST_F(DeckLoops, AGridWithoutTempoKeepsTheLoopAsGivenAndSaysWhy) {
  // Static because Qt takes a plain function pointer as its message handler. A lambda converts to
  // one only if it captures nothing, and a static local can be used without capture.
  static QStringList debug;
  const QtMessageHandler previous = qInstallMessageHandler(
      [](QtMsgType, const QMessageLogContext&, const QString& text) { debug << text; });
  // One beat at 0.5 s with a tempo of 0: there is a grid, but no beat length to snap with.
  BassStream& deck = load({AUDIOBeatInfo{0.5, 0.0f, 0.0f}}).deck();
  ASSERT_TRUE(deck.SetLoopStart(1.26, true));
  ASSERT_TRUE(deck.SetLoopEnd(2.41, true, true));
  qInstallMessageHandler(previous);

  EXPECT_NEAR(deck.GetLoopStart(), 1.26, 1.0 / kLoopRate);
  EXPECT_NEAR(deck.GetLoopEnd(), 2.41, 1.0 / kLoopRate);
  EXPECT_TRUE(deck.isLooping());
  EXPECT_TRUE(debug.contains("Could not resizeLoopToBeats() BPM is 0"))
      << debug.join('\n').toStdString();
}

TEST_F(DeckLoops, AnEndBeforeTheStartLeavesTheLoopOff) {
  BassStream& deck = load().deck();
  ASSERT_TRUE(deck.SetLoopStart(2.0, false));
  // The end is refused because it lies before the start. With snapping asked for, the same kind of
  // end would have become one beat.
  EXPECT_FALSE(deck.SetLoopEnd(1.0, false, true));
  EXPECT_FALSE(deck.isLooping());
  // Nor does an end without a start.
  deck.removeLoop();
  EXPECT_FALSE(deck.SetLoopEnd(1.0, false, true));
  EXPECT_FALSE(deck.isLooping());
}

TEST_F(DeckLoops, SeekingOutsideTheLoopBreaksIt) {
  struct Case {
    const char* what;
    // At 44100 frames a second, 1.5 s is frame 66150 and 2.5 s is frame 110250. Up to two frames
    // before the start still count as inside, and so does the end itself; 441 frames past it is 10
    // ms outside.
    qint64 target;  // frames; the loop runs from 66150 to 110250
    bool kept;
  } cases[] = {
      {"one frame before the start", 66150 - 1, true},
      {"two frames before the start", 66150 - 2, true},
      {"three frames before the start", 66150 - 3, false},
      {"inside", 88200, true},
      {"onto the end", 110250, true},
      {"past the end", 110250 + 441, false},
  };
  BassStream& deck = load().deck();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    deck.removeLoop();
    ASSERT_TRUE(deck.SetLoopStart(1.5, false));
    ASSERT_TRUE(deck.SetLoopEnd(2.5, false, true));
    m_track->clear();
    // Takes frames here, whatever its name says.
    deck.setBytesPosition(c.target);
    EXPECT_EQ(deck.isLooping(), c.kept);
    if (c.kept) {
      EXPECT_TRUE(m_track->sent().isEmpty());
    } else {
      // The views learn that the loop is gone.
      EXPECT_EQ(lastLoop(*m_track), (AUDIOLoop{-1.0, 0.0, 4.0}));
      EXPECT_EQ(deck.GetLoopStart(), -1.0);
    }
  }
}

TEST_F(DeckLoops, PresetLengthStepsBetweenItsLimits) {
  struct Case {
    const char* what;
    // Each step doubles or halves the length between 1/32 and 32. An unset 0 is first taken as
    // 1/32, so doubling gives 0.0625. Halving it stores 0.03125 but sends nothing, although the
    // stored value did change.
    double preset;
    int kind;
    double after;
    bool sent;
  } cases[] = {
      {"doubling", 4, CV_increment, 8, true},
      {"halving", 4, CV_decrement, 2, true},
      {"doubling at the top", 32, CV_increment, 32, false},
      {"halving at the bottom", 0.03125, CV_decrement, 0.03125, false},
      {"an unset preset counts as the shortest", 0, CV_increment, 0.0625, true},
      {"an unset preset halved stays the shortest", 0, CV_decrement, 0.03125, false},
      {"other kinds change nothing", 4, CV_set, 4, false},
  };
  QVector<std::pair<AUDIOEnum, QVariant>> sent;
  BassStream deck(1, nullptr);
  QObject::connect(&deck, &BassStream::stream_property_changed,
                   [&](AUDIOEnum kind, int, const QVariant& v) {
                     sent.append({kind, v});
                   });
  EXPECT_EQ(deck.presetLoopLength(), 0.0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sent.clear();
    // Setting the preset sends nothing itself, so the single value expected below comes from the
    // step.
    deck.setPresetLoopLength(c.preset);
    deck.stepLoopSelection(c.kind);
    EXPECT_EQ(deck.presetLoopLength(), c.after);
    if (c.sent) {
      ASSERT_EQ(sent.size(), 1);
      EXPECT_EQ(sent[0].first, AUDIO_PRESET_LOOP_LENGTH);
      EXPECT_EQ(sent[0].second.toDouble(), c.after);
    } else {
      EXPECT_TRUE(sent.isEmpty());
    }
  }
}

TEST_F(DeckLoops, PresetStepsShowNoLengthWhileALoopPlays) {
  BassStream& deck = load().deck();
  ASSERT_TRUE(deck.SetLoopStart(1.5, false));
  ASSERT_TRUE(deck.SetLoopEnd(2.5, false, true));
  deck.setPresetLoopLength(4);
  m_track->clear();
  // The stored preset does go from 4 to 8, but the value sent stays 0 for as long as the loop
  // plays.
  deck.stepLoopSelection(CV_increment);
  EXPECT_EQ(deck.presetLoopLength(), 8.0);
  ASSERT_EQ(m_track->sentKinds(), QVector<AUDIOEnum>{AUDIO_PRESET_LOOP_LENGTH});
  EXPECT_EQ(m_track->sent()[0].second.toDouble(), 0.0);
}

TEST_F(DeckLoops, WithoutATrackTheLoopIsUnsetAndStaysSo) {
  // A bare deck that never had a track. Start and end read -1 when unset, while the length reads
  // 0.
  BassStream deck(1, nullptr);
  EXPECT_FALSE(deck.SetLoopStart(1.0, true));
  EXPECT_FALSE(deck.SetLoopEnd(2.0, true, true));
  EXPECT_FALSE(deck.SetLoopStart(true));
  EXPECT_FALSE(deck.SetLoopEnd(true));
  EXPECT_FALSE(deck.isLooping());
  EXPECT_EQ(deck.GetLoopStart(), -1.0);
  EXPECT_EQ(deck.GetLoopEnd(), -1.0);
  EXPECT_EQ(deck.GetLoopLengthSeconds(), 0.0);
}

TEST_F(DeckLoops, BeatIntervalFollowsTheTempoAboveFortyBpm) {
  BassStream& deck = load().deck();
  // 60 / 120 BPM = 0.5 s a beat.
  EXPECT_DOUBLE_EQ(deck.GetBeatInterval(), 0.5);
}

TEST_F(DeckLoops, UnloadingRemovesTheLoop) {
  BassStream& deck = load().deck();
  ASSERT_TRUE(deck.SetLoopStart(1.5, false));
  ASSERT_TRUE(deck.SetLoopEnd(2.5, false, true));
  // Closing must clear the loop along with the track, or its times would carry over to whatever is
  // loaded next.
  deck.close();
  EXPECT_FALSE(deck.isLooping());
  EXPECT_EQ(deck.GetLoopStart(), -1.0);
}

}  // namespace
}  // namespace dj::audio
