// A deck's step sequencer: its pattern and state values, the start on a
// whole beat, the stop, the rows from the sequencer samples folder and the
// refusals.

#include "audio/deck/arrangerdeck.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <cmath>

#include "app/folders.h"
#include "audio/deck/bassarrangersample.h"
#include "tests/audio/deck/deckfixture.h"
#include "tests/audio/deck/wavfixture.h"
#include "tests/support/testenv.h"

namespace dj::audio {
namespace {

bool writeSound(const QString& path, double seconds, int channels = 2) {
  return test::writeFloatWav(
      path, test::makeSound(8000, channels, std::llround(seconds * 8000), noise));
}

class SequencerTest : public DeckTest {
 protected:
  void SetUp() override {
    DeckTest::SetUp();
    makeDeck(44100);
    // Drops what building the deck sent, so a test sees only the events it causes.
    emitted.clear();
  }
  ArrangerDeck& seq() { return deck->sequencer(); }
};

TEST_F(SequencerTest, ToggleFlipsOneStepAndSendsEveryRow) {
  deck->toggleSequencerStep(1, 4);
  const std::vector<Emitted> patterns = of(AUDIO_ARRANGER_PATTERN);
  ASSERT_EQ(patterns.size(), 4u);
  for (int r = 0; r < 4; ++r) {
    // Each row reports under a channel number of its own, from 10001 for row 0 to 10004 for row 3.
    EXPECT_EQ(patterns[size_t(r)].channel, 10001 + r);
    const auto steps = patterns[size_t(r)].value.value<AUDIOArrangerSampleConfig>().steps;
    for (int s = 0; s < 16; ++s) EXPECT_EQ(steps[size_t(s)], r == 1 && s == 4) << r << " " << s;
  }
  EXPECT_TRUE(seq().row(1)->pattern().steps[4]);
  emitted.clear();
  // One past each end of the valid ranges, rows 0 to 3 and steps 0 to 15: such calls must change
  // nothing and send nothing.
  for (auto [row, step] : {std::pair{-1, 0}, {4, 0}, {0, -1}, {0, 16}})
    deck->toggleSequencerStep(row, step);
  EXPECT_TRUE(emitted.empty());
}

TEST_F(SequencerTest, StartsOnAWholeBeatAndStopSaysMinusOneAsAnInteger) {
  EXPECT_EQ(deck->sequencerPosition(), -1.0);
  deck->startSequencer();
  EXPECT_TRUE(of(AUDIO_ARRANGER_RUNNING).back().value.toBool());
  EXPECT_EQ(deck->sequencerPosition(), 0.0);
  // The argument counts quarter beats. 5, 6 and 7 are not multiples of 4, so the started sequencer
  // keeps waiting; 8 is the next whole beat and plays the first step.
  for (long long q : {5, 6, 7}) seq().receiveBeatFromTrack(q, 1.0);
  EXPECT_EQ(deck->sequencerPosition(), 0.0);
  EXPECT_TRUE(of(AUDIO_ARRANGER_POSITION).empty());
  seq().receiveBeatFromTrack(8, 1.0);
  EXPECT_EQ(deck->sequencerPosition(), 1.0 / 16);
  // Quarter 8 was step 1 and 9 to 23 are the other fifteen, so the position reads 16/16 = 1.0 and
  // not 0 at the end of the pattern.
  for (long long q = 9; q < 24; ++q) seq().receiveBeatFromTrack(q, 1.0);
  EXPECT_EQ(deck->sequencerPosition(), 1.0);  // wrapped after the 16th step
  EXPECT_EQ(of(AUDIO_ARRANGER_POSITION).back().value.toDouble(), 1.0);

  emitted.clear();
  deck->stopSequencer();
  ASSERT_EQ(of(AUDIO_ARRANGER_RUNNING).size(), 1u);
  EXPECT_FALSE(of(AUDIO_ARRANGER_RUNNING)[0].value.toBool());
  ASSERT_EQ(of(AUDIO_ARRANGER_POSITION).size(), 1u);
  // The type is checked as well as the value, because toInt() would also turn a double of -1.0
  // into -1.
  EXPECT_EQ(of(AUDIO_ARRANGER_POSITION)[0].value.userType(), QMetaType::Int);
  EXPECT_EQ(of(AUDIO_ARRANGER_POSITION)[0].value.toInt(), -1);
  EXPECT_EQ(deck->sequencerPosition(), -1.0);
}

TEST_F(SequencerTest, RowsRefuseLongAndManyChannelSounds) {
  const QString home = test::homeDir();
  ASSERT_TRUE(writeSound(home + "/long.wav", 40.0));
  // Short enough that only the channel count can be the reason for the refusal.
  ASSERT_TRUE(writeSound(home + "/six.wav", 0.2, 6));
  ASSERT_TRUE(writeSound(home + "/mono.wav", 0.2, 1));
  for (const QString name : {"long.wav", "six.wav"}) {
    errors.clear();
    emitted.clear();
    deck->loadSequencerSample(0, home + "/" + name);
    EXPECT_FALSE(seq().row(0)->isLoaded()) << name.toStdString();
    ASSERT_EQ(errors.size(), 1u);
    // A refused load still sends one title, an empty one.
    ASSERT_EQ(of(AUDIO_ARRANGER_TITLE).size(), 1u);
    EXPECT_EQ(of(AUDIO_ARRANGER_TITLE)[0].value.toString(), "");
  }
  // The list is cleared at the start of each pass, so this is the message for six.wav.
  EXPECT_EQ(errors[0].message, "Audio sample with maximum 2 channels are currently supported!");
  deck->loadSequencerSample(3, home + "/mono.wav");
  EXPECT_TRUE(seq().row(3)->isLoaded());
  EXPECT_EQ(of(AUDIO_ARRANGER_TITLE).back().value.toString(), "mono");
  emitted.clear();
  // There is no row 4; the call is ignored without any event.
  deck->loadSequencerSample(4, home + "/mono.wav");
  EXPECT_TRUE(emitted.empty());
}

TEST_F(SequencerTest, RowsComeFromTheFolderInNameOrderSkippingWhatFails) {
  const QString folder = data_folder() + "/Sequencer Samples";
  QDir(folder).removeRecursively();
  // A directory with an audio name that sorts before the files: if it were taken for a sound, the
  // rows would shift.
  ASSERT_TRUE(QDir().mkpath(folder + "/0sub.wav"));
  for (const char* name : {"a.wav", "C.mp3", "d.wav", "e.wav", "f.wav"})
    ASSERT_TRUE(writeSound(folder + "/" + name, 0.1));
  // C.mp3 holds no sound; b.wav is a link; notes.txt is not audio.
  QFile garbage(folder + "/C.mp3");
  ASSERT_TRUE(garbage.open(QIODevice::WriteOnly | QIODevice::Truncate));
  garbage.write(QByteArray(3000, 'x'));
  garbage.close();
  // The link leads to a good sound, so only its being a link can keep it out.
  ASSERT_TRUE(QFile::link(folder + "/a.wav", folder + "/b.wav"));
  ASSERT_TRUE(writeSound(folder + "/notes.txt", 0.1));

  // A new sequencer is needed because the rows are filled by init(), and the deck's own was set up
  // before these files existed.
  ArrangerDeck sequencer;
  ASSERT_TRUE(sequencer.init(20000, 0, 44100));
  QStringList titles;
  for (int r = 0; r < 4; ++r) titles << sequencer.row(r)->title();
  // A skipped entry uses up no row: d moves up to row 1 and all four rows are filled.
  EXPECT_EQ(titles, (QStringList{"a", "d", "e", "f"}));
  // Leaves no samples behind for sequencers that later tests create.
  QDir(folder).removeRecursively();
}

}  // namespace
}  // namespace dj::audio
