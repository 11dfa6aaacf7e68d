// A sampler pad on a decoding mixer: loading and its refusals, the stretch
// ratio, mixer membership, the loop capture and the save.

#include "audio/deck/basssample3.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "app/folders.h"
#include "audio/deck/bassarrangersample.h"
#include "audio/deck/decodedsound.h"
#include "audio/records/enginerecords.h"
#include "audio/records/librarylink.h"
#include "platform/dsp/rubberbandtimestretcher.h"
#include "tests/audio/deck/wavfixture.h"
#include "tests/platform/sound/graphtestbase.h"
#include "tests/support/testenv.h"

namespace dj::audio {
namespace {

constexpr int kSamplerRate = 44100;

QString homeFile(const QString& name) { return QDir(test::homeDir()).filePath(name); }

float noiseAt(int64_t f, int c) {
  const uint32_t x = uint32_t(f * 2654435761u) ^ uint32_t(c * 40503u + 17u);
  return float((x * 1103515245u + 12345u) >> 8) / float(1u << 24) - 0.5f;
}

QString writeSound(const QString& name, int rate, int channels, double seconds) {
  const QString path = homeFile(name);
  EXPECT_TRUE(test::writeFloatWav(
      path, test::makeSound(rate, channels, std::llround(seconds * rate), noiseAt)));
  return path;
}

// The library, as far as a pad asks it.
class FakeLibrary : public LibraryLink {
 public:
  AUDIOTrackInfo getAudioMediaInfo(const QString& path, bool request, int deck,
                                   int kind) override {
    asked << QStringLiteral("%1 %2 %3 %4").arg(QFileInfo(path).fileName()).arg(request).arg(deck).arg(kind);
    AUDIOTrackInfo info;
    info.media.path = path;
    info.media.bpm = bpm;
    info.analysed = analysed;
    return info;
  }
  void addLoopCapture(const QString& source, const QString& target, double start,
                      double end) override {
    captures << QStringLiteral("%1|%2|%3|%4").arg(source, target).arg(start).arg(end);
  }
  float bpm = 0.0f;
  bool analysed = true;
  QStringList asked;
  QStringList captures;
};

class PadTest : public test::GraphTest {
 protected:
  void SetUp() override {
    GraphTest::SetUp();
    mixer = mix().mixerStreamCreate(kSamplerRate, 2,
                                    SND_STREAM_DECODE | SND_SAMPLE_FLOAT | SND_MIXER_NONSTOP);
    ASSERT_NE(mixer, 0u);
    pad = std::make_unique<BassSample3>(3, 2);
    pad->setLibraryLink(&library);
    pad->plugToMixer(mixer);
    QObject::connect(
        pad.get(), &BassSample3::sample_property_changed, pad.get(),
        [this](AUDIOEnum id, int channel, QVariant) {
          if (id == AUDIO_SAMPLER_STOPPED || id == AUDIO_SAMPLER_OPEN_FAILED)
            sent << QStringLiteral("%1 %2").arg(int(id)).arg(channel);
        },
        Qt::DirectConnection);
    QObject::connect(
        pad.get(), &BassSample3::sample_error, pad.get(),
        [this](DJErrorEnum, int, QVariant v) { errors << v.value<UIDJError>().message; },
        Qt::DirectConnection);
  }
  void TearDown() override {
    pad.reset();
    core().streamFree(mixer);
    GraphTest::TearDown();
  }
  std::vector<float> renderMixer(uint32_t which, int frames) {
    std::vector<float> out(size_t(frames) * 2);
    const int32_t got = core().channelGetData(which, out.data(), uint32_t(out.size() * 4));
    EXPECT_EQ(got, int32_t(out.size() * 4));
    return out;
  }
  // The pad, started at full volume, plays its file's first 2,048 frames
  // exactly: the file's channel 0 on both sides when it is mono.
  void expectPlaysTheFile(bool mono) {
    pad->setVolume(1.0f);
    pad->play();
    const std::vector<float> out = renderMixer(mixer, 2048);
    for (int f = 0; f < 2048; ++f) {
      ASSERT_EQ(out[size_t(2 * f)], noiseAt(f, 0)) << f;
      ASSERT_EQ(out[size_t(2 * f + 1)], noiseAt(f, mono ? 0 : 1)) << f;
    }
  }

  // A 30 s file at 120 BPM looping on a deck at 120 BPM, at the deck's
  // tempo `factor`.
  void openLoopAt(const QString& name, float factor) {
    library.bpm = 120.0f;
    ASSERT_TRUE(pad->open(writeSound(name, kSamplerRate, 2, 30.0)));
    AUDIOBPMResults deck;
    deck.bpm = 120.0;
    pad->setBeatInfo(deck);
    pad->setLoop(true);
    pad->setTempoFactor(factor);
  }

  FakeLibrary library;
  uint32_t mixer = 0;
  std::unique_ptr<BassSample3> pad;
  QStringList sent;
  QStringList errors;
};

TEST_F(PadTest, OpenLoadsShortStereoAndMonoAndRefusesTheRest) {
  const QString tooLong = "Audio sample too long!";
  const QString tooMany = "Audio sample with maximum 2 channels are currently supported!";
  const QString garbage = homeFile("garbage.wav");
  ASSERT_TRUE(test::writeFile(garbage, QByteArray(5000, 'x')));
  const QString empty = homeFile("empty.wav");
  ASSERT_TRUE(test::writeFile(empty, QByteArray()));
  const QString video = homeFile("clip.MP4");
  ASSERT_TRUE(QFile::copy(writeSound("forvideo.wav", 8000, 2, 1.0), video));
  struct Case {
    QString path;
    bool loads;
    QString error;
  } cases[] = {
      {writeSound("31.wav", 8000, 2, 31.0), true, {}},
      {writeSound("40.wav", 8000, 2, 40.0), false, tooLong},
      {writeSound("mono.wav", 8000, 1, 1.0), true, {}},
      {writeSound("six.wav", 8000, 6, 1.0), false, tooMany},
      {video, false, {}},
      {empty, false, {}},
      {garbage, false, {}},
  };
  for (const Case& c : cases) {
    sent.clear();
    errors.clear();
    EXPECT_EQ(pad->open(c.path), c.loads) << c.path.toStdString();
    EXPECT_EQ(pad->isLoaded(), c.loads) << c.path.toStdString();
    EXPECT_EQ(sent.contains("48 2003"), !c.loads) << c.path.toStdString();
    EXPECT_EQ(errors, c.error.isEmpty() ? QStringList() : QStringList{c.error});
    if (!c.loads) {
      EXPECT_EQ(pad->length(), 0.0);
    }
  }
  // A refused suffix is never decoded: the library is not even asked.
  EXPECT_FALSE(library.asked.join(",").contains("clip.MP4"));
}

TEST_F(PadTest, MonoPlaysOnBothChannelsAtItsOwnFramesAndANewFileResetsTheVolume) {
  ASSERT_TRUE(pad->open(writeSound("mono.wav", kSamplerRate, 1, 0.5)));
  expectPlaysTheFile(true);
  if (HasFatalFailure()) return;
  pad->setVolume(0.8f);
  ASSERT_TRUE(pad->open(writeSound("other.wav", kSamplerRate, 2, 0.5)));
  EXPECT_FLOAT_EQ(pad->volume(), 0.5f);
  float attribute = 0.0f;
  ASSERT_TRUE(core().channelGetAttribute(pad->stream(), SND_ATTRIB_VOL, &attribute));
  EXPECT_FLOAT_EQ(attribute, 0.5f);
}

// Pads and sequencer rows on one file read one decoded copy; another file
// in one of them leaves the others' copy playing, and a file changed on
// disk is decoded again.
TEST_F(PadTest, PadsAndRowsOnOneFileShareOneCopyUntilTheFileChanges) {
  const QString path = writeSound("shared.wav", kSamplerRate, 2, 0.5);
  ASSERT_TRUE(pad->open(path));
  BassSample3 other(4, 2);
  other.plugToMixer(mixer);
  ASSERT_TRUE(other.open(path));
  BassArrangerSample row(2001, mixer);
  ASSERT_TRUE(row.open(path));
  ASSERT_NE(pad->sound(), nullptr);
  EXPECT_EQ(other.sound(), pad->sound());
  EXPECT_EQ(row.sound(), pad->sound());

  ASSERT_TRUE(other.open(writeSound("another.wav", kSamplerRate, 2, 0.25)));
  EXPECT_NE(other.sound(), pad->sound());
  EXPECT_EQ(row.sound(), pad->sound());
  expectPlaysTheFile(false);
  if (HasFatalFailure()) return;

  // Rewritten longer under the same name: a new load gets the new sound.
  const DecodedSound* before = pad->sound();
  writeSound("shared.wav", kSamplerRate, 2, 1.0);
  ASSERT_TRUE(other.open(path));
  EXPECT_NE(other.sound(), before);
  EXPECT_NEAR(other.length(), 1.0, 0.001);
  EXPECT_NEAR(pad->length(), 0.5, 0.001);

  // The copy goes with its last holder.
  row.unload();
  pad->unload();
  other.unload();
  EXPECT_EQ(DecodedSounds::find(path), nullptr);
}

TEST_F(PadTest, RatioMakesALoopWholeBeatsOfTheDeck) {
  struct Case {
    const char* what;
    float fileBpm;
    double seconds;   // the pad's length
    double deckBpm;   // 0, NaN and the like: the deck gives no tempo
    double expected;  // ratio before the deck's speed
  } cases[] = {
      {"file tempo known: snapped to the deck's", 100.0f, 1.0, 120.0, 120.0 / 100.0},
      {"file tempo known, half the deck's", 70.0f, 1.0, 128.0, 64.0 / 70.0},
      {"1.9 beats become 2", 0.0f, 0.95, 120.0, 2.0 / 1.9},
      {"0.3 beats become a third", 0.0f, 0.15, 120.0, 1.0 / 0.9},
      {"2.4 beats become 2", 0.0f, 1.2, 120.0, 2.0 / 2.4},
      {"exactly 2 beats play unstretched", 0.0f, 1.0, 120.0, 1.0},
  };
  for (const Case& c : cases) {
    library.bpm = c.fileBpm;
    ASSERT_TRUE(pad->open(writeSound("r.wav", kSamplerRate, 2, c.seconds)));
    AUDIOBPMResults deck;
    deck.bpm = c.deckBpm;
    pad->setBeatInfo(deck);
    EXPECT_NEAR(pad->ratio(), c.expected, 1e-9) << c.what;
    // Only a looping pad is stretched.
    EXPECT_EQ(pad->playingRatio(), 1.0) << c.what;
    pad->setLoop(true);
    EXPECT_NEAR(pad->playingRatio(), c.expected, 1e-9) << c.what;
  }
  // The deck's speed divides it; tempos that say nothing leave it, and
  // whatever comes out stays within 0.1..10.
  pad->setTempoFactor(1.25f);
  EXPECT_NEAR(pad->playingRatio(), 1.0 / 1.25, 1e-6);
  for (double bpm : {0.0, -120.0, double(NAN), double(INFINITY)}) {
    AUDIOBPMResults deck;
    deck.bpm = bpm;
    pad->setBeatInfo(deck);
    EXPECT_NEAR(pad->ratio(), 1.0, 1e-12) << bpm;
  }
  for (float factor : {0.0f, -1.0f, float(NAN)}) {
    pad->setTempoFactor(factor);
    EXPECT_NEAR(pad->playingRatio(), 1.0 / 1.25, 1e-6) << factor;
  }
  for (double bpm : {1e9, 1e-6}) {
    AUDIOBPMResults deck;
    deck.bpm = bpm;
    pad->setBeatInfo(deck);
    EXPECT_GE(pad->playingRatio(), BassSample3::kMinRatio) << bpm;
    EXPECT_LE(pad->playingRatio(), BassSample3::kMaxRatio) << bpm;
  }
}

// A looping pad follows the deck's speed, however far it moves: its heard
// position moves on at the speed asked, exactly, whether the worker's turn
// for the new ratio is there yet or not; each change asks for a new turn.
TEST_F(PadTest, ALoopingPadKeepsTheDecksSpeedThroughEveryChange) {
  constexpr double kSeconds = 30.0;
  openLoopAt("band.wav", 1.1f);  // snapped to the deck's 120: a ratio of 1, then 1.1
  pad->play();
  (void)renderMixer(mixer, kSamplerRate / 2);
  const long long requests = pad->cycleRequests();
  for (const float factor : {8.0f, 0.9f, 9.5f}) {
    SCOPED_TRACE(factor);
    pad->setTempoFactor(factor);
    (void)renderMixer(mixer, kSamplerRate / 4);
    const double from = pad->position();
    (void)renderMixer(mixer, kSamplerRate);
    const double moved = std::fmod(pad->position() - from + kSeconds, kSeconds);
    EXPECT_NEAR(moved, factor, 1e-6);
  }
  EXPECT_EQ(pad->cycleRequests() - requests, 3);
}

// Only a looping pad plays at its ratio, and a turn holds megabytes: a pad
// asks for one only once it loops at a speed other than its own, and again
// only when the speed moves further than a turn can follow unheard.
TEST_F(PadTest, APadAsksForAStretchedTurnOnlyOnceItsSpeedNeedsOne) {
  library.bpm = 120.0f;  // at the deck's 90 (its default): a ratio of 0.75
  constexpr double kSeconds = 30.0;
  ASSERT_TRUE(pad->open(writeSound("lazy.wav", kSamplerRate, 2, kSeconds)));
  pad->play();
  (void)renderMixer(mixer, kSamplerRate / 2);
  EXPECT_NEAR(pad->position(), 0.5, 0.01);
  EXPECT_EQ(pad->cycleRequests(), 0);
  // Looping at the deck's 120: a ratio of 1.
  AUDIOBPMResults deck;
  deck.bpm = 120.0;
  pad->setBeatInfo(deck);
  pad->setLoop(true);
  const double before = pad->position();
  (void)renderMixer(mixer, kSamplerRate / 2);
  EXPECT_NEAR(pad->position() - before, 0.5, 0.01);
  EXPECT_EQ(pad->cycleRequests(), 0);

  pad->setTempoFactor(1.25f);
  EXPECT_EQ(pad->cycleRequests(), 1);
  const double from = pad->position();
  (void)renderMixer(mixer, kSamplerRate);
  EXPECT_NEAR(pad->position() - from, 1.25, 1e-6);
  // A thousandth faster is not heard: the turn serves on.
  pad->setTempoFactor(1.25f * 1.001f);
  EXPECT_EQ(pad->cycleRequests(), 1);
  // Back at its own speed it plays its frames as they are.
  pad->setTempoFactor(1.0f);
  (void)renderMixer(mixer, kSamplerRate / 4);
  EXPECT_EQ(pad->cycleRequests(), 1);
  pad->setTempoFactor(1.5f);
  EXPECT_EQ(pad->cycleRequests(), 2);
}

// A looping pad at another speed does no stretching in the mixing thread:
// it plays the turn the worker stretched, with the sound's pitch kept (a
// 441 Hz sine stays 441 Hz at a quarter slower, where its frames played at
// that speed would be 352.8 Hz), over the loop's seam without a jump, and in
// time with the deck to the frame.
TEST_F(PadTest, ALoopingPadPlaysItsStretchedTurnAtTheDecksSpeedWithItsPitch) {
  library.bpm = 120.0f;
  const QString path = homeFile("sine.wav");
  // One second: 441 whole periods of 100 frames.
  ASSERT_TRUE(test::writeFloatWav(
      path, test::makeSound(kSamplerRate, 2, kSamplerRate, [](int64_t f, int) {
        return 0.5f * float(std::sin(2.0 * M_PI * double(f) / 100.0));
      })));
  ASSERT_TRUE(pad->open(path));
  AUDIOBPMResults deck;
  deck.bpm = 120.0;
  pad->setBeatInfo(deck);
  pad->setLoop(true);
  pad->setTempoFactor(0.8f);  // a ratio of 1.25
  pad->setVolume(1.0f);
  pad->play();
  // Until the worker's turn is there, the pad plays on unstretched.
  const QDeadlineTimer giveUp(std::chrono::minutes(2));
  while (pad->stretchedCycles() == 0) {
    ASSERT_FALSE(giveUp.hasExpired()) << "no stretched turn arrived";
    (void)renderMixer(mixer, 128);
    if (pad->stretchedCycles() == 0) QThread::msleep(1);
  }
  (void)renderMixer(mixer, 1024);  // past the cross-fade into it

  const auto before = dsp::RubberBandTimeStretcher::work();
  const double from = pad->position() * kSamplerRate;
  constexpr int kFrames = 3 * kSamplerRate;  // the loop's seam twice and more
  const std::vector<float> out = renderMixer(mixer, kFrames);
  EXPECT_EQ(dsp::RubberBandTimeStretcher::work().pieces, before.pieces);
  EXPECT_NEAR(std::fmod(pad->position() * kSamplerRate - from + kSamplerRate, kSamplerRate),
              std::fmod(kFrames / 1.25, kSamplerRate), 0.01);
  int crossings = 0;
  float jump = 0.0f;
  for (int f = 1; f < kFrames; ++f) {
    const float a = out[size_t(2 * (f - 1))];
    const float b = out[size_t(2 * f)];
    jump = std::max(jump, std::fabs(b - a));
    if ((a < 0.0f) != (b < 0.0f)) ++crossings;
  }
  EXPECT_NEAR(crossings, 2 * kFrames / 100, 2 * kFrames / 100 / 100);
  EXPECT_LT(jump, 0.05f);  // the sine's steepest step is 0.031
}

TEST_F(PadTest, AnUnanalysedFileIsQueuedForAnalysis) {
  library.analysed = false;
  ASSERT_TRUE(pad->open(writeSound("new.wav", kSamplerRate, 2, 0.2)));
  EXPECT_EQ(library.asked, (QStringList{"new.wav 0 -1 0", "new.wav 1 0 3"}));
}

TEST_F(PadTest, UnplugAndPlugKeepTheVolumeAndResumeAPlayingPad) {
  ASSERT_TRUE(pad->open(writeSound("long.wav", kSamplerRate, 2, 5.0)));
  pad->setVolume(0.25f);
  pad->play();
  (void)renderMixer(mixer, 1024);
  pad->unplugFromMixer();
  EXPECT_EQ(mix().mixerChannelGetMixer(pad->stream()), 0u);

  const uint32_t rebuilt = mix().mixerStreamCreate(
      kSamplerRate, 2, SND_STREAM_DECODE | SND_SAMPLE_FLOAT | SND_MIXER_NONSTOP);
  pad->plugToMixer(rebuilt);
  EXPECT_TRUE(pad->isPlaying());
  EXPECT_FLOAT_EQ(pad->volume(), 0.25f);
  const std::vector<float> out = renderMixer(rebuilt, 1024);
  // Played again from its start at the kept volume.
  for (int f = 0; f < 1024; ++f) ASSERT_FLOAT_EQ(out[size_t(2 * f)], 0.25f * noiseAt(f, 0)) << f;
  pad->unplugFromMixer();
  core().streamFree(rebuilt);
}

TEST_F(PadTest, AOneShotEndsThroughTheReportQueue) {
  ASSERT_TRUE(pad->open(writeSound("shot.wav", kSamplerRate, 2, 0.01)));
  int target = 0;
  pad->setReportTarget(&target);
  pad->play();
  const std::vector<float> out = renderMixer(mixer, 1024);
  EXPECT_NE(out[2 * 440], 0.0f);
  EXPECT_EQ(out[2 * 441], 0.0f);
  EXPECT_FALSE(pad->isPlaying());
  snd_report report{};
  bool ended = false;
  while (core().reportTake(&report)) {
    if (report.user != &target) continue;
    ASSERT_EQ(report.kind, BassSample3::kReportPadEnded);
    EXPECT_EQ(report.value, 3);
    sent.clear();
    pad->streamEnded(int64_t(report.number));
    ended = sent.contains("46 2003");
  }
  EXPECT_TRUE(ended);
}

TEST_F(PadTest, ACaptureHoldsExactlyTheFramesFromStartToEnd) {
  const QString song = writeSound("song.wav", kSamplerRate, 2, 20.0);
  ASSERT_TRUE(pad->captureLoop(song, 12.5, 16.25));
  const QString target = QDir(recorded_samples_folder()).filePath("song_12500_3750.wav");
  EXPECT_EQ(pad->file(), target);
  EXPECT_EQ(library.captures, QStringList{song + "|" + target + "|12.5|16.25"});

  const uint32_t stream = core().streamCreateFile(target.toUtf8().constData(), 0, 0,
                                                  SND_STREAM_DECODE | SND_SAMPLE_FLOAT);
  ASSERT_NE(stream, 0u);
  std::vector<float> captured;
  std::vector<float> block(8192);
  for (int32_t got; (got = core().channelGetData(stream, block.data(), 8192 * 4)) > 0;)
    captured.insert(captured.end(), block.begin(), block.begin() + got / 4);
  core().streamFree(stream);
  ASSERT_EQ(captured.size(), size_t(165375) * 2);
  for (int64_t f = 0; f < 165375; ++f)
    for (int c = 0; c < 2; ++c) ASSERT_EQ(captured[size_t(2 * f + c)], noiseAt(551250 + f, c)) << f;
}

TEST_F(PadTest, SaveCopiesIntoTheSamplesFolderUnderTheNamesFileNameOnly) {
  const QString source = writeSound("kick.wav", kSamplerRate, 2, 0.2);
  ASSERT_TRUE(pad->open(source));
  const QDir samples(common::samples_folder());
  struct Case {
    QString name;
    QString expected;  // empty: nothing written
  } cases[] = {
      {"../x", "x.wav"},          {"/etc/x", "x (2).wav"}, {"a/b.wav", "b.wav"},
      {"", ""},                   {"..", ""},              {"b.wav", "b (2).wav"},
  };
  for (const Case& c : cases) {
    const QString before = pad->file();
    EXPECT_EQ(pad->save(c.name), !c.expected.isEmpty()) << c.name.toStdString();
    if (c.expected.isEmpty()) {
      EXPECT_EQ(pad->file(), before);
      continue;
    }
    EXPECT_EQ(pad->file(), samples.filePath(c.expected)) << c.name.toStdString();
    EXPECT_TRUE(QFileInfo::exists(samples.filePath(c.expected)));
  }
  // Copies: the original stays where it was.
  EXPECT_TRUE(QFileInfo::exists(source));
  EXPECT_FALSE(QFileInfo::exists("/etc/x.wav"));
}

}  // namespace
}  // namespace dj::audio
