// The master recorder heard through the whole engine, offline: a multitone
// track on deck 1, the "record" action at two times, the files compared
// with the master output the render wrote at the same time.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QtEndian>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "app/folders.h"
#include "app/uiactions.h"
#include "audio/engine/audiomixer.h"
#include "audio/engine/bassrecordthread.h"
#include "platform/sound/soundapi.h"
#include "platform/sound/soundlinked.h"
#include "tests/audio/deck/wavfixture.h"
#include "tests/support/testenv.h"
#include "tools/render/offlinerenderer.h"
#include "tools/render/renderjob.h"

namespace {

using dj::tools::OfflineRenderer;
using dj::tools::RenderJob;

constexpr int kRate = 44100;
// The master output is the recording times the master stage's gain: the
// master volume (1 on factory settings) and its 3 dB.
constexpr double kMasterGain = dj::audio::AudioMixer::kMasterBoost;

struct Audio {
  int channels = 0;
  bool complete = false;  // the header's sizes match the file
  std::vector<float> samples;
  int64_t frames() const { return channels ? int64_t(samples.size()) / channels : 0; }
};

Audio readWav(const QString& path) {
  Audio wav;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return wav;
  const QByteArray b = file.readAll();
  const auto le32 = [&](qsizetype at) {
    return qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(b.constData() + at));
  };
  for (qsizetype at = 12; at + 8 <= b.size();) {
    const QByteArray id = b.mid(at, 4);
    const qsizetype size = le32(at + 4);
    if (id == "fmt ") {
      wav.channels =
          qFromLittleEndian<quint16>(reinterpret_cast<const uchar*>(b.constData() + at + 10));
    } else if (id == "data") {
      wav.complete = at + 8 + size == b.size() && le32(4) == quint32(b.size() - 8);
      wav.samples.resize(size_t(size / 4));
      std::memcpy(wav.samples.data(), b.constData() + at + 8, wav.samples.size() * 4);
      break;
    }
    at += 8 + size + (size & 1);
  }
  return wav;
}

// Any file the sound layer decodes, as floats.
[[maybe_unused]] Audio decode(const QString& path) {
  Audio out;
  const snd_core_api& core = dj::snd::core();
  const uint32_t h = core.streamCreateFile(QFile::encodeName(path).constData(), 0, 0,
                                           SND_STREAM_DECODE | SND_SAMPLE_FLOAT);
  if (!h) return out;
  snd_channel_info info{};
  core.channelGetInfo(h, &info);
  out.channels = int(info.chans);
  std::vector<float> block(16384);
  for (;;) {
    const int32_t got = core.channelGetData(h, block.data(), uint32_t(block.size() * 4));
    if (got <= 0) break;
    out.samples.insert(out.samples.end(), block.begin(), block.begin() + got / 4);
  }
  core.streamFree(h);
  out.complete = true;
  return out;
}

class RenderRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dj::snd::bindLinkedModules());
    records = QDir(dj::test::homeDir()).filePath("records");
    QDir(records).removeRecursively();
    QDir().mkpath(records);
  }
  void TearDown() override { dj::snd::unbindModules(); }

  // Renders `seconds` of a -20 dBFS multitone track on deck 1 with the
  // given actions; the master output goes to `master`.
  void render(double seconds, const std::vector<const char*>& actions, int format = 0,
              double splitKiB = 0.0, const std::vector<RenderJob::Action>& more = {},
              int stepFrames = OfflineRenderer::kStepFrames) {
    track = QDir(dj::test::homeDir()).filePath(QString("multitone%1.wav").arg(seconds));
    if (!QFile::exists(track)) {
      const double amp = std::pow(10.0, -20.0 / 20.0) / 3.0;
      const double w = 2.0 * std::numbers::pi / kRate;
      ASSERT_TRUE(dj::test::writeFloatWav(
          track, dj::test::makeSound(kRate, 2, int64_t((seconds + 1) * kRate),
                                     [&](int64_t f, int c) {
                                       const double t = double(f);
                                       return float(amp * (std::sin(w * 220 * t) +
                                                           std::sin(w * 1330 * t + c) +
                                                           std::sin(w * 5100 * t)));
                                     })));
    }
    RenderJob job;
    job.files[0] = track;
    job.output = QDir(dj::test::homeDir()).filePath("master.wav");
    job.seconds = seconds;
    job.limiter = 0;
    job.recordDirectory = records;
    job.recordFormat = format;
    job.recordSplitKiB = splitKiB;
    std::vector<const char*> all{"play 1 auto 0"};
    all.insert(all.end(), actions.begin(), actions.end());
    for (const char* text : all) {
      RenderJob::Action action;
      QString error;
      ASSERT_TRUE(RenderJob::parseAction(text, &action, &error)) << error.toStdString();
      job.actions.push_back(action);
    }
    job.actions.insert(job.actions.end(), more.begin(), more.end());
    OfflineRenderer renderer;
    renderer.setStepFrames(stepFrames);
    ASSERT_TRUE(renderer.run(job)) << renderer.error().toStdString();
    ASSERT_EQ(renderer.sampleRate(), kRate);
    master = readWav(job.output);
    ASSERT_TRUE(master.complete);
    ASSERT_EQ(master.channels, 2);
  }
  QStringList files() const { return QDir(records).entryList(QDir::Files, QDir::Name); }

  // The recording equals the master output from `startFrame` on, divided by
  // the master stage's gain, within 1e-6 relative.
  void expectMasterFrom(const Audio& rec, int64_t startFrame) {
    ASSERT_EQ(rec.channels, 2);
    ASSERT_LE(startFrame + rec.frames(), master.frames());
    double peak = 0.0;
    for (size_t i = 0; i < rec.samples.size(); ++i) {
      const double out = master.samples[size_t(startFrame) * 2 + i];
      const double want = rec.samples[i] * kMasterGain;
      ASSERT_LE(std::abs(out - want), 1e-6 * std::abs(out) + 1e-9) << "sample " << i;
      peak = std::max(peak, std::abs(out));
    }
    EXPECT_GT(peak, 0.01);  // the track was heard
  }

  // Saves pad `channel`'s sound into the samples folder as `name` at `seconds`.
  static RenderJob::Action save(int channel, const QString& name, double seconds) {
    RenderJob::Action action;
    action.action = dj::UI_sample_save;
    action.channel = channel;
    action.value.payload = name;
    action.value.pressed = true;
    action.seconds = seconds;
    return action;
  }

  // A pad's recording of deck 1 from `startFrame` on: the track's frames
  // times one gain (the deck's), within 1e-6 relative.
  void expectTrackFrom(const Audio& rec, int64_t startFrame) {
    const Audio tone = readWav(track);
    ASSERT_EQ(rec.channels, 2);
    ASSERT_LE(startFrame + rec.frames(), tone.frames());
    const double gain = rec.samples[0] / tone.samples[size_t(startFrame) * 2];
    ASSERT_GT(gain, 0.1);
    for (size_t i = 0; i < rec.samples.size(); ++i) {
      const double want = tone.samples[size_t(startFrame) * 2 + i] * gain;
      ASSERT_LE(std::abs(rec.samples[i] - want), 1e-6 * std::abs(want) + 1e-9) << "sample " << i;
    }
  }

  QString records;
  QString track;
  Audio master;
};

// The long ones (five minutes each, and a pad's thirty seconds): rendered in
// the plain tree only.
#ifdef RENDER_RECORD_LONG
// The five-minute renders mix in steps of a large device period: each step
// is a round trip through the engine, decoder and pad threads, so 256-frame
// steps spend most of their time switching threads (about four times the
// processor time). The recorder then takes 16 times larger blocks per mix;
// the short renders keep the default step.
constexpr int kLongStepFrames = 4096;

TEST_F(RenderRecordTest, APadRecordingLeftRunningEndsAfterThirtySeconds) {
  QFile::remove(dj::common::samples_folder() + "/long.wav");
  render(32.5, {"sample_record 1001 auto 1.0"}, 0, 0.0, {save(1001, "long", 32.0)});
  const Audio rec = readWav(dj::common::samples_folder() + "/long.wav");
  ASSERT_TRUE(rec.complete);
  // The timer fires at the first render step at or after its time.
  EXPECT_GE(rec.frames(), 30 * kRate);
  EXPECT_LT(rec.frames(), 30 * kRate + OfflineRenderer::kStepFrames);
  expectTrackFrom(rec, kRate);
}

TEST_F(RenderRecordTest, FiveMinutesToWavAreTheMasterOutputFrameForFrame) {
  render(302.0, {"record 0 auto 1.0", "record 0 auto 301.0"}, 0, 0.0, {}, kLongStepFrames);
  ASSERT_EQ(files().size(), 1);
  const Audio rec = readWav(records + "/" + files().front());
  ASSERT_TRUE(rec.complete);
  EXPECT_EQ(rec.frames(), 300 * kRate);
  expectMasterFrom(rec, kRate);
}

TEST_F(RenderRecordTest, FiveMinutesThroughLameDecodeToTheMasterOutput) {
  render(302.0, {"record 0 auto 1.0", "record 0 auto 301.0"}, 1, 0.0, {}, kLongStepFrames);
  ASSERT_EQ(files().size(), 1);
  EXPECT_TRUE(files().front().endsWith("_0rec.mp3"));
  const Audio mp3 = decode(records + "/" + files().front());
  ASSERT_EQ(mp3.channels, 2);
  EXPECT_EQ(mp3.frames(), 300 * kRate);
  const int64_t n = std::min(mp3.frames(), int64_t(300) * kRate);
  double xy = 0, xx = 0, yy = 0;
  for (int64_t i = 0; i < n * 2; ++i) {
    const double x = master.samples[size_t(kRate * 2 + i)] / kMasterGain;
    const double y = mp3.samples[size_t(i)];
    xy += x * y;
    xx += x * x;
    yy += y * y;
  }
  EXPECT_GT(xy / std::sqrt(xx * yy), 0.99);
  EXPECT_LT(std::abs(10.0 * std::log10(yy / xx)), 0.5);
}

#else
TEST_F(RenderRecordTest, SplitPartsJoinToTheRecording) {
  render(8.0, {"record 0 auto 1.0", "record 0 auto 7.5"}, 0, 1024);
  const QStringList parts = files();
  ASSERT_EQ(parts.size(), 3);  // 6.5 s of stereo floats in 1 MiB parts
  Audio joined;
  joined.channels = 2;
  for (int i = 0; i < parts.size(); ++i) {
    EXPECT_TRUE(parts[i].endsWith(QString("_%1rec.wav").arg(i))) << parts[i].toStdString();
    const Audio part = readWav(records + "/" + parts[i]);
    ASSERT_TRUE(part.complete);
    if (i + 1 < parts.size()) {
      EXPECT_EQ(part.samples.size() * 4, 1024u * 1024u);
    }
    joined.samples.insert(joined.samples.end(), part.samples.begin(), part.samples.end());
  }
  EXPECT_EQ(joined.frames(), int64_t(6.5 * kRate));
  expectMasterFrom(joined, kRate);
}

// The engine's end hands the file to its encoder to finish in the
// background; the sound modules' end, next at the quit, waits for it.
TEST_F(RenderRecordTest, ARecordingRunningWhenTheEngineGoesIsComplete) {
  render(3.0, {"record 0 auto 1.0"});
  dj::snd::unbindModules();
  ASSERT_EQ(files().size(), 1);
  const Audio rec = readWav(records + "/" + files().front());
  ASSERT_TRUE(rec.complete);
  EXPECT_EQ(rec.frames(), 2 * kRate);
  expectMasterFrom(rec, kRate);
}

TEST_F(RenderRecordTest, PadsRecordTheDeckBetweenTheirPressesIntoFilesOfTheirOwn) {
  // Both pads start in one millisecond.
  for (const char* name : {"/two.wav", "/three.wav"}) QFile::remove(dj::common::samples_folder() + name);
  dj::audio::BassRecordThread::setClock(
      [] { return QDateTime(QDate(2014, 5, 1), QTime(21, 30, 15, 123)); });
  render(4.5,
         {"sample_record 1002 auto 1.0", "sample_record 1003 auto 1.0",
          "sample_record 1002 auto 2.0", "sample_record 1003 auto 3.0"},
         0, 0.0, {save(1002, "two", 4.0), save(1003, "three", 4.0)});
  dj::audio::BassRecordThread::setClock({});
  const Audio two = readWav(dj::common::samples_folder() + "/two.wav");
  const Audio three = readWav(dj::common::samples_folder() + "/three.wav");
  ASSERT_TRUE(two.complete);
  ASSERT_TRUE(three.complete);
  EXPECT_EQ(two.frames(), 1 * kRate);
  EXPECT_EQ(three.frames(), 2 * kRate);
  expectTrackFrom(two, kRate);
  expectTrackFrom(three, kRate);
  // Nothing left behind in the record folder: both files were saved.
  EXPECT_TRUE(files().isEmpty()) << files().join(", ").toStdString();
}
#endif

}  // namespace
