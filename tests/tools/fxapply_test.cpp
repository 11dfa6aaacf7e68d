#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <numbers>
#include <vector>

#include <QDomDocument>
#include <QFile>

#include "tests/support/buildtree.h"
#include "tests/support/testenv.h"
#include "tests/tools/floatwavreader.h"
#include "tests/tools/toolrun.h"
#include "tools/render/floatwavfile.h"

namespace {

using dj::test::ToolRun;

// `fileSizeLimit` (bytes) caps what the tool may write, as a full disk does.
ToolRun fxapply(const QStringList& args, rlim_t fileSizeLimit = RLIM_INFINITY) {
  if (fileSizeLimit == RLIM_INFINITY)
    return dj::test::runTool(dj::test::buildFile(FXAPPLY_TOOL), args, 60000);
  return dj::test::runTool(dj::test::buildFile(FXAPPLY_TOOL), args, 60000, [fileSizeLimit] {
    // The signal a write past the limit raises is left as a shell leaves
    // it: the tool itself makes the write fail instead.
    ::signal(SIGXFSZ, SIG_DFL);
    const rlimit limit{fileSizeLimit, fileSizeLimit};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  });
}

double rms(const std::vector<float>& s, size_t from) {
  double sum = 0;
  for (size_t i = from; i < s.size(); ++i) sum += double(s[i]) * s[i];
  return std::sqrt(sum / double(s.size() - from));
}

class FxApply : public ::testing::Test {
 protected:
  void SetUp() override {
    input = dj::test::homeDir() + "/in.wav";
    dj::tools::FloatWavFile wav(input, 48000, 2);
    ASSERT_TRUE(wav.open());
    std::vector<float> frames(2 * 48000);
    for (int i = 0; i < 48000; ++i)
      frames[size_t(2 * i)] = frames[size_t(2 * i + 1)] =
          float(0.5 * std::sin(2 * std::numbers::pi * 3000.0 * i / 48000.0));
    ASSERT_TRUE(wav.write(frames.data(), 48000));
    ASSERT_TRUE(wav.finish());
  }
  QString input;
};

TEST_F(FxApply, RunsAPresetAtAKnob) {
  const QString open = dj::test::homeDir() + "/open.wav";
  const QString shut = dj::test::homeDir() + "/shut.wav";
  ToolRun r = fxapply({"-i", input, "-o", open, "-e", "LPFilter", "-k", "1=0", "--tail", "0.5"});
  ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
  r = fxapply({"-i", input, "-o", shut, "-e", "LPFilter", "-k", "1=1000"});
  ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
  const std::vector<float> a = dj::test::readFloatWav(open).samples,
                           b = dj::test::readFloatWav(shut).samples;
  ASSERT_EQ(a.size(), size_t(2 * 72000));  // the file and half a second of tail
  ASSERT_EQ(b.size(), size_t(2 * 48000));
  for (float s : a) ASSERT_TRUE(std::isfinite(s));
  // 3 kHz passes the low pass at 6 kHz and is gone through the one at 60 Hz.
  EXPECT_GT(rms(a, 2 * 4800), 0.3);
  EXPECT_LT(rms(b, 2 * 4800), 0.01);
}

TEST_F(FxApply, ExitCodes) {
  const QString out = dj::test::homeDir() + "/out.wav";
  struct Row {
    QStringList args;
    int exitCode;
  } rows[] = {
      {{"-i", input, "-o", out, "-e", "Nope"}, 1},
      {{"-i", input + ".missing", "-o", out, "-e", "LPFilter"}, 1},
      {{"-i", input, "-o", out, "-e", "LPFilter", "-x", "/nonexistent.xml"}, 1},
      {{"-i", input, "-o", out, "-e", "normal/LowEQ", "-x", ":/config/eq.xml"}, 0},
      {{"-i", input, "-o", out}, 2},
      {{"-i", input, "-o", out, "-e", "LPFilter", "-k", "7=10"}, 2},
      {{"-i", input, "-o", out, "-e", "LPFilter", "-k", "1=2000"}, 2},
      {{"-i", input, "-o", out, "-e", "LPFilter", "--bpm", "x"}, 2},
      {{"-i", input, "-o", out, "-e", "LPFilter", "--what", "1"}, 2},
      {{"-i", input, "-o", out, "-e"}, 2},
  };
  for (const Row& r : rows) {
    const ToolRun run = fxapply(r.args);
    EXPECT_EQ(run.exitCode, r.exitCode) << r.args.join(' ').toStdString() << "\n"
                                        << run.errors.toStdString();
  }
}

// The names fxapply takes for every preset of a description: "effect"
// elements by their name, the deck EQ's as "variant/effect".
QStringList presetNames(const QString& description) {
  QFile file(description);
  QDomDocument document;
  EXPECT_TRUE(file.open(QIODevice::ReadOnly) && document.setContent(&file))
      << description.toStdString();
  QStringList names;
  for (QDomElement e = document.documentElement().firstChildElement(); !e.isNull();
       e = e.nextSiblingElement()) {
    if (e.tagName() == "effect") names << e.attribute("name");
    if (e.tagName() == "eq")
      for (QDomElement c = e.firstChildElement("effect"); !c.isNull();
           c = c.nextSiblingElement("effect"))
        names << e.attribute("name") + "/" + c.attribute("name");
  }
  return names;
}

// Every preset the program ships runs over a short file and gives the
// input's length plus the tail, all finite; a name matches with the blanks
// around it left out too.
TEST_F(FxApply, EveryShippedPresetRuns) {
  const QString shortInput = dj::test::homeDir() + "/short.wav";
  {
    dj::tools::FloatWavFile wav(shortInput, 48000, 2);
    ASSERT_TRUE(wav.open());
    std::vector<float> frames(2 * 12000);
    for (size_t i = 0; i < frames.size(); ++i)
      frames[i] = float(0.5 * std::sin(2 * std::numbers::pi * 440.0 * double(i / 2) / 48000.0));
    ASSERT_TRUE(wav.write(frames.data(), 12000));
    ASSERT_TRUE(wav.finish());
  }
  const QString out = dj::test::homeDir() + "/preset.wav";
  int runs = 0;
  for (const char* description : {":/config/fx.xml", ":/config/filter.xml", ":/config/eq.xml",
                                  ":/config/post-filtering.xml"}) {
    QStringList names = presetNames(description);
    if (QString(description) == ":/config/fx.xml") {
      EXPECT_TRUE(names.contains("MEGAVOX ")) << "the stored name has its trailing blank";
      names << "MEGAVOX"
            << " Delay ";
    }
    for (const QString& name : names) {
      QFile::remove(out);
      const ToolRun r =
          fxapply({"-i", shortInput, "-o", out, "-e", name, "-x", description, "--tail", "0.25"});
      ++runs;
      ASSERT_EQ(r.exitCode, 0) << description << " \"" << name.toStdString() << "\"\n"
                               << r.errors.toStdString();
      const std::vector<float> s = dj::test::readFloatWav(out).samples;
      EXPECT_EQ(s.size(), size_t(2 * (12000 + 12000))) << name.toStdString();
      EXPECT_TRUE(std::all_of(s.begin(), s.end(), [](float x) { return std::isfinite(x); }))
          << name.toStdString();
    }
  }
  EXPECT_GE(runs, 28);
}

// A write that fails half-way (the disk full) is said and fails the run.
TEST_F(FxApply, AFailedWriteIsReported) {
  const QString out = dj::test::homeDir() + "/full.wav";
  const ToolRun run = fxapply({"-i", input, "-o", out, "-e", "LPFilter"}, 64 * 1024);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(run.errors.contains("fxapply: cannot write " + out + ": File too large"))
      << run.errors.toStdString();
}

// A click through "Reverb", switched off at 1 s: the effect's 5.5 s fade
// lets the tail ring on, still audible a second after the off point.
TEST_F(FxApply, AReverbTailRingsOnAfterTheOffPoint) {
  const QString click = dj::test::homeDir() + "/click.wav";
  {
    dj::tools::FloatWavFile wav(click, 48000, 2);
    ASSERT_TRUE(wav.open());
    std::vector<float> frames(2 * 48000, 0.0f);
    for (int i = 0; i < 96; ++i) frames[size_t(2 * i)] = frames[size_t(2 * i + 1)] = 0.9f;
    ASSERT_TRUE(wav.write(frames.data(), 48000));
    ASSERT_TRUE(wav.finish());
  }
  const QString out = dj::test::homeDir() + "/reverb.wav";
  const ToolRun r = fxapply({"-i", click, "-o", out, "-e", "Reverb", "--off", "1", "--tail", "6"});
  ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
  const std::vector<float> s = dj::test::readFloatWav(out).samples;
  ASSERT_EQ(s.size(), size_t(2 * 48000 * 7));
  for (float x : s) ASSERT_TRUE(std::isfinite(x));
  // 2.0 to 2.1 s: a second after the off point.
  std::vector<float> window(s.begin() + 2 * 96000, s.begin() + 2 * 100800);
  EXPECT_GT(rms(window, 0), 1e-4);  // above -80 dBFS
}

}  // namespace
