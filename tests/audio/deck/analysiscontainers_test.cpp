// One song in every container the decoder reads gives one tempo, one grid
// and one key: the analysis must not depend on how the music was stored.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cmath>
#include <cstdio>

#include "audio/deck/bassdetectbpmthread.h"
#include "platform/dsp/keydetector.h"
#include "platform/sound/soundlinked.h"
#include "tests/audio/deck/analysisfixtures.h"
#include "tests/platform/sound/audiofixtures.h"
#include "tests/support/musiccorpus.h"

namespace dj::audio {
namespace {

struct Container {
  const char* name;
  const char* kind;
  int rate;
  int channels;
  // The encoder's priming that the container does not record: the decoded
  // music (and so the grid a deck plays against) starts this much later.
  double priming = 0.0;
};

const Container kContainers[] = {
    {"wav16", "wav16", 44100, 2},   {"wav24", "wav24", 44100, 2},
    {"wavfloat", "wav", 44100, 2},  {"mono", "wav16", 44100, 1},
    {"48k", "wav16", 48000, 2},     {"aiff", "aiff", 44100, 2},
    {"flac", "flac", 44100, 2},     {"flac24", "flac24", 44100, 2},
    {"mp3", "mp3", 44100, 2},       {"ogg", "ogg", 44100, 2},
    {"m4a", "m4a", 44100, 2},       {"wma", "wma", 44100, 2, 2048.0 / 44100.0},
};

class AnalysisContainers : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dj::snd::bindLinkedModules()); }
  void TearDown() override { dj::snd::unbindModules(); }
};

TEST_F(AnalysisContainers, OneSongGivesOneTempoInEveryContainer) {
  // The song that came out at double tempo in some containers only.
  dj::test::SongSpec song;
  for (const auto& s : dj::test::tempoCorpus()) {
    if (s.name == "house-120") song = s;
  }
  ASSERT_EQ(song.bpm, 120.0);

  QTemporaryDir dir;
  QList<AnalyzeRequest> requests;
  int id = 0;
  for (const Container& c : kContainers) {
    const std::string path =
        dir.filePath(QString("%1.%2").arg(c.name, c.kind)).toStdString();
    const std::string error = dj::test::writeAudioFile(
        path, c.kind, c.rate, c.channels, dj::test::renderSong(song, c.rate, c.channels));
    ASSERT_EQ(error, "") << c.name;
    requests.append(AnalyzeRequest{QString::fromStdString(path), 0, ++id, false, 0.0f});
  }
  BassDetectBPMThread thread(requests);
  dj::test::AnalysisRecorder recorder(thread);
  thread.start();
  thread.wait();

  double reference = 0.0;
  for (int i = 0; i < int(std::size(kContainers)); ++i) {
    const Container& c = kContainers[i];
    SCOPED_TRACE(c.name);
    ASSERT_EQ(recorder.finalReport(i + 1).status, 2);
    const AUDIOBPMResults bpm = recorder.bpmResults(i + 1);
    const AUDIOKeyResults key = recorder.keyResults(i + 1);
    ASSERT_FALSE(bpm.beats.isEmpty());
    double beatError = 1.0;
    for (const auto& b : bpm.beats) {
      beatError = std::min(beatError, std::fabs(b.time - c.priming - song.firstBeat));
    }
    std::printf("%-9s %8.3f BPM, first beat %6.1f ms off, %s\n", c.name, bpm.bpm, beatError * 1000.0,
                dj::dsp::KeyDetector::keyName(key.key).c_str());
    if (i == 0) reference = bpm.bpm;
    EXPECT_NEAR(bpm.bpm, song.bpm, 0.04 * song.bpm);
    EXPECT_NEAR(bpm.bpm, reference, 0.05);
    EXPECT_LT(beatError, 0.020);
    EXPECT_EQ(key.key, song.key) << dj::dsp::KeyDetector::keyName(key.key);
  }
}

}  // namespace
}  // namespace dj::audio
