// The offline renderer: the real engine and decks on the null device, run
// by the tool and in-process.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtEndian>
#include <cmath>
#include <csignal>
#include <vector>

#include "platform/sound/soundlinked.h"
#include "tests/audio/deck/wavfixture.h"
#include "tests/support/buildtree.h"
#include "tests/support/testenv.h"
#include "tests/tools/toolrun.h"
#include "tools/render/offlinerenderer.h"
#include "tools/render/renderjob.h"

namespace {

using dj::tools::OfflineRenderer;
using dj::tools::RenderJob;

constexpr double kPi = 3.14159265358979323846;

struct Wav {
  int rate = 0;
  int channels = 0;
  std::vector<float> samples;
  int64_t frames() const { return channels ? int64_t(samples.size()) / channels : 0; }
  // Peak of channel c over [from, to) seconds.
  float peak(double from, double to, int c = 0) const {
    float p = 0.0f;
    const int64_t a = std::max<int64_t>(0, int64_t(from * rate));
    const int64_t b = std::min(frames(), int64_t(to * rate));
    for (int64_t f = a; f < b; ++f) p = std::max(p, std::fabs(samples[size_t(f * channels + c)]));
    return p;
  }
  // RMS of channel c over [from, to) seconds.
  double rms(double from, double to, int c = 0) const {
    double sum = 0.0;
    const int64_t a = std::max<int64_t>(0, int64_t(from * rate));
    const int64_t b = std::min(frames(), int64_t(to * rate));
    for (int64_t f = a; f < b; ++f) sum += std::pow(samples[size_t(f * channels + c)], 2.0);
    return b > a ? std::sqrt(sum / double(b - a)) : 0.0;
  }
};

uint32_t le32(const QByteArray& b, qsizetype at) {
  return qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(b.constData() + at));
}
uint16_t le16(const QByteArray& b, qsizetype at) {
  return qFromLittleEndian<quint16>(reinterpret_cast<const uchar*>(b.constData() + at));
}

// Reads a 32-bit float WAV file, chunk by chunk.
Wav readWav(const QString& path) {
  Wav wav;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return wav;
  const QByteArray b = file.readAll();
  if (b.size() < 12 || !b.startsWith("RIFF") || b.mid(8, 4) != "WAVE") return wav;
  EXPECT_EQ(le32(b, 4), uint32_t(b.size() - 8));
  for (qsizetype at = 12; at + 8 <= b.size();) {
    const QByteArray id = b.mid(at, 4);
    const qsizetype size = le32(b, at + 4);
    if (id == "fmt ") {
      EXPECT_EQ(le16(b, at + 8), 3);  // IEEE float
      wav.channels = le16(b, at + 10);
      wav.rate = int(le32(b, at + 12));
      EXPECT_EQ(le16(b, at + 22), 32);
    } else if (id == "data") {
      EXPECT_EQ(at + 8 + size, b.size());
      wav.samples.resize(size_t(size / 4));
      std::memcpy(wav.samples.data(), b.constData() + at + 8, size_t(size / 4) * 4);
    }
    at += 8 + size + (size & 1);
  }
  return wav;
}

// A sine of `level` peak in both channels.
QString writeTone(const QString& name, double hz, float level, double seconds, int rate = 44100) {
  const QString path = QDir(dj::test::homeDir()).filePath(name);
  const auto sound = dj::test::makeSound(rate, 2, int64_t(seconds * rate), [&](int64_t f, int) {
    return level * float(std::sin(2.0 * kPi * hz * double(f) / rate));
  });
  EXPECT_TRUE(dj::test::writeFloatWav(path, sound));
  return path;
}

// Rising zero crossings of channel 0 per second over [from, to).
double frequency(const Wav& wav, double from, double to) {
  int crossings = 0;
  const int64_t a = int64_t(from * wav.rate);
  const int64_t b = int64_t(to * wav.rate);
  for (int64_t f = a + 1; f < b; ++f) {
    if (wav.samples[size_t((f - 1) * wav.channels)] < 0.0f &&
        wav.samples[size_t(f * wav.channels)] >= 0.0f)
      ++crossings;
  }
  return crossings / (to - from);
}

RenderJob::Action action(const QString& text) {
  RenderJob::Action a;
  QString error;
  EXPECT_TRUE(RenderJob::parseAction(text, &a, &error)) << error.toStdString();
  return a;
}

class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dj::snd::bindLinkedModules()); }
  void TearDown() override { dj::snd::unbindModules(); }

  Wav render(RenderJob job) {
    job.output = QDir(dj::test::homeDir()).filePath("out.wav");
    OfflineRenderer renderer;
    EXPECT_TRUE(renderer.run(job)) << renderer.error().toStdString();
    return readWav(job.output);
  }
};

using dj::test::ToolRun;

ToolRun runTool(const QStringList& arguments) {
  return dj::test::runTool(dj::test::buildFile(RENDER_TOOL), arguments, 60000);
}

TEST(RenderJobTest, ActionsAndArguments) {
  const RenderJob::Action play = action("play 1 auto 0");
  EXPECT_EQ(play.action, dj::UI_play);
  EXPECT_EQ(play.channel, 1);
  EXPECT_EQ(play.value.kind, dj::CV_auto);
  EXPECT_EQ(play.seconds, 0.0);
  const RenderJob::Action volume = action("  level   2 +3   1.25 ");
  EXPECT_EQ(volume.channel, 2);
  EXPECT_EQ(volume.value.kind, dj::CV_increment);
  EXPECT_EQ(volume.seconds, 1.25);

  for (const char* bad :
       {"play 1 auto", "play 1 auto 0 extra", "no_such_action 1 auto 0", "play deck1 auto 0",
        "play 7 auto 0", "play 1 auto -1", "play 1 auto soon", "play 1 auto nan"}) {
    RenderJob::Action a;
    QString error;
    EXPECT_FALSE(RenderJob::parseAction(bad, &a, &error)) << bad;
    EXPECT_FALSE(error.isEmpty()) << bad;
  }

  RenderJob job;
  QString error;
  ASSERT_TRUE(RenderJob::parseArguments(
      {"-o", "x.wav", "-t", "3", "-2", "b.flac", "-a", "play 2 auto 0", "-a", "stop 2 auto 1"},
      &job, &error))
      << error.toStdString();
  EXPECT_EQ(job.output, "x.wav");
  EXPECT_EQ(job.seconds, 3.0);
  EXPECT_TRUE(job.files[0].isEmpty());
  EXPECT_EQ(job.files[1], "b.flac");
  ASSERT_EQ(job.actions.size(), 2u);
  EXPECT_EQ(job.actions[1].action, dj::UI_stop);
  ASSERT_TRUE(RenderJob::parseArguments(
      {"-o", "x.wav", "-t", "9", "--load", "2=c d@e.wav@4.5", "--rebuild-outputs", "3"}, &job,
      &error))
      << error.toStdString();
  ASSERT_EQ(job.loads.size(), 1u);
  EXPECT_EQ(job.loads[0].deck, 2);
  EXPECT_EQ(job.loads[0].file, "c d@e.wav");
  EXPECT_EQ(job.loads[0].seconds, 4.5);
  EXPECT_EQ(job.outputRebuilds, std::vector<double>{3.0});
  ASSERT_TRUE(RenderJob::parseArguments(
      {"-o", "x.wav", "-t", "9", "--playlist", "a.wav,b c.wav,,d.wav", "--fade", "0"}, &job,
      &error))
      << error.toStdString();
  EXPECT_EQ(job.playlist, (QStringList{"a.wav", "b c.wav", "d.wav"}));
  EXPECT_EQ(job.fadeSeconds, 0);
  for (const QStringList& bad :
       {QStringList{"-t", "3"}, QStringList{"-o", "x.wav"}, QStringList{"-o", "x.wav", "-t", "0"},
        QStringList{"-o", "x.wav", "-t", "3", "-3", "c.wav"}, QStringList{"-o", "x.wav", "-t"},
        QStringList{"-o", "x.wav", "-t", "3", "--load", "3=c.wav@1"},
        QStringList{"-o", "x.wav", "-t", "3", "--load", "1=c.wav"},
        QStringList{"-o", "x.wav", "-t", "3", "--load", "1=c.wav@-1"},
        QStringList{"-o", "x.wav", "-t", "3", "--rebuild-outputs", "soon"},
        QStringList{"-o", "x.wav", "-t", "3", "--playlist", ","},
        QStringList{"-o", "x.wav", "-t", "3", "--fade", "-1"},
        QStringList{"-o", "x.wav", "-t", "3", "--fade", "four"}}) {
    EXPECT_FALSE(RenderJob::parseArguments(bad, &job, &error)) << bad.join(' ').toStdString();
  }
}

// A tone on deck 1 started at 0 s plays at the master output at its own
// pitch, the same on both sides.
TEST_F(RenderTest, ToneOnDeckOneReachesTheMaster) {
  RenderJob job;
  job.seconds = 2.0;
  job.files[0] = writeTone("tone.wav", 1000.0, 0.5f, 10.0);
  job.actions = {action("play 1 auto 0")};
  const Wav out = render(job);
  ASSERT_EQ(out.channels, 2);
  ASSERT_EQ(out.frames(), int64_t(2.0 * out.rate));
  EXPECT_NEAR(frequency(out, 0.5, 1.9), 1000.0, 5.0);
  const float level = out.peak(0.5, 1.9);
  EXPECT_GT(level, 0.1f);
  EXPECT_LT(level, 1.0f);
  EXPECT_NEAR(out.peak(0.5, 1.9, 1), level, 1e-4f);
  // Steady: no block of the tone is missing.
  for (double t = 0.5; t < 1.9; t += 0.05) EXPECT_GT(out.peak(t, t + 0.05), 0.9f * level) << t;
}

// Actions take effect at their times: paused at 1.0 s, played again at 1.5 s.
TEST_F(RenderTest, ActionsTakeEffectAtTheirTimes) {
  RenderJob job;
  job.seconds = 2.0;
  job.files[0] = writeTone("tone.wav", 440.0, 0.5f, 10.0);
  job.actions = {action("pause 1 auto 1.0"), action("play 1 auto 0"), action("play 1 auto 1.5")};
  const Wav out = render(job);
  ASSERT_GT(out.rate, 0);
  const float level = out.peak(0.3, 0.9);
  EXPECT_GT(level, 0.1f);
  EXPECT_GT(out.peak(0.95, 1.0), 0.9f * level);
  EXPECT_LT(out.peak(1.1, 1.5), 1e-4f);
  EXPECT_GT(out.peak(1.6, 2.0), 0.9f * level);
}

// Two runs of one command line write the same bytes.
TEST(RenderToolTest, TwoRunsGiveIdenticalFiles) {
  const QString track = writeTone("tone.wav", 523.25, 0.4f, 20.0);
  const QString home = dj::test::homeDir();
  QStringList files;
  for (const char* name : {"a.wav", "b.wav"}) {
    files << QDir(home).filePath(name);
    const ToolRun run =
        runTool({"-o", files.last(), "-t", "3", "-1", track, "-a", "play 1 auto 0", "-a",
                 "pause 1 auto 1.2", "-a", "play 1 auto 1.4", "-a", "level 1 8000 2"});
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
  }
  QFile a(files[0]);
  QFile b(files[1]);
  ASSERT_TRUE(a.open(QIODevice::ReadOnly));
  ASSERT_TRUE(b.open(QIODevice::ReadOnly));
  const QByteArray first = a.readAll();
  EXPECT_GT(first.size(), 3 * 44100 * 8);
  EXPECT_TRUE(first == b.readAll());
  EXPECT_GT(readWav(files[0]).peak(0.5, 1.0), 0.05f);
}

// The tool runs on the program's factory settings: its crossfader follows
// the Mix curves, so deck 1 falls silent with the fader at deck 2's end
// and plays again at full level from the centre.
TEST(RenderToolTest, CrossfaderFollowsTheFactoryCurves) {
  const QString track = writeTone("tone.wav", 440.0, 0.5f, 20.0);
  const QString out = QDir(dj::test::homeDir()).filePath("fade.wav");
  const ToolRun run = runTool({"-o", out, "-t", "3", "-1", track, "-a", "play 1 auto 0", "-a",
                               "crossfader 0 boost 1", "-a", "crossfader 0 reset 2"});
  ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
  const Wav wav = readWav(out);
  ASSERT_EQ(wav.frames(), int64_t(3 * wav.rate));
  const double centre = wav.rms(0.2, 0.9);
  EXPECT_GT(centre, 0.1);
  EXPECT_LT(wav.rms(1.1, 1.9), 0.001 * centre);
  EXPECT_NEAR(wav.rms(2.1, 2.9), centre, 0.01 * centre);
}

// A file that does not load ends the tool with the deck's message.
TEST(RenderToolTest, FileThatDoesNotLoadFailsWithTheMessage) {
  const QString text = QDir(dj::test::homeDir()).filePath("notes.mp3");
  ASSERT_TRUE(dj::test::writeFile(text, "not audio at all\n"));
  const QString out = QDir(dj::test::homeDir()).filePath("out.wav");
  const ToolRun run = runTool({"-o", out, "-t", "1", "-2", text});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(run.errors.contains("Unsupported file format.")) << run.errors.toStdString();

  const ToolRun usage = runTool({"-o", out});
  EXPECT_EQ(usage.exitCode, 2);
  EXPECT_TRUE(usage.errors.contains("-t is missing")) << usage.errors.toStdString();
}

// A render that is recording, past the file-size limit with its signal at
// the default a shell leaves it at (a full disk stands for the same): the
// tool is not killed, it says which file stopped, why and what it keeps,
// that file is whole up to there, and the run fails. A recording that
// cannot start at all fails the run too.
TEST(RenderToolTest, AFileThatStopsGrowingIsSaidAndFailsTheRun) {
  const QString track = writeTone("tone.wav", 440.0, 0.5f, 30.0);
  const QString home = dj::test::homeDir();
  const QString out = QDir(home).filePath("limited.wav");
  const QString records = QDir(home).filePath("records");
  ASSERT_TRUE(QDir().mkpath(records));
  constexpr rlim_t kLimit = 2000 * 1024;  // ulimit -f 2000
  const struct {
    const char* name;
    QString folder;
    rlim_t limit;
    QString said;
  } cases[] = {
      {"at the file-size limit", records, kLimit, "render: " + out + ": File too large; it keeps "},
      // Under a file: no folder can be made there.
      {"into a folder that cannot be", track + "/records", RLIM_INFINITY,
       "render: the recording is not whole: Recording Error: destination folder not valid!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(out);
    const rlim_t limit = c.limit;
    const ToolRun run =
        dj::test::runTool(dj::test::buildFile(RENDER_TOOL),
                          {"-o", out, "-t", "20", "-1", track, "-a", "play 1 auto 0", "--record",
                           c.folder, "-a", "record 0 auto 0", "-a", "record 0 auto 19"},
                          60000, [limit] {
                            ::signal(SIGXFSZ, SIG_DFL);
                            rlimit fsize{};
                            getrlimit(RLIMIT_FSIZE, &fsize);
                            fsize.rlim_cur = limit;
                            setrlimit(RLIMIT_FSIZE, &fsize);
                          });
    EXPECT_EQ(run.exitCode, 1) << run.errors.toStdString();
    EXPECT_TRUE(run.errors.contains(c.said)) << run.errors.toStdString();
    if (c.limit == RLIM_INFINITY) continue;
    // The seconds said are those the file holds, whole.
    const QRegularExpressionMatch kept =
        QRegularExpression("it keeps the first ([0-9.]+) s of 20.00 s\n").match(run.errors);
    ASSERT_TRUE(kept.hasMatch()) << run.errors.toStdString();
    const Wav wav = readWav(out);
    ASSERT_GT(wav.rate, 0);
    EXPECT_NEAR(double(wav.frames()) / wav.rate, kept.captured(1).toDouble(), 0.01);
    EXPECT_LE(QFileInfo(out).size(), qint64(kLimit));
    EXPECT_GT(wav.peak(1.0, 5.0), 0.1f);
    // The recording keeps what it wrote before the limit too.
    const QStringList recorded = QDir(records).entryList({"*.wav"}, QDir::Files);
    ASSERT_EQ(recorded.size(), 1);
    EXPECT_LE(QFileInfo(records + "/" + recorded[0]).size(), qint64(kLimit));
    EXPECT_GT(QFileInfo(records + "/" + recorded[0]).size(), qint64(kLimit) / 2);
  }
}

}  // namespace
