// The set of two decks doing everything at once, played for ten seconds in
// real time on a private JACK dummy server through the whole engine, with
// the soak's hands on it: every effect of both banks in turn with its knobs
// swept, an LV2 plug-in on the banks, the EQ and pass filter swept and
// headphones on the null device clocked by a thread of its own, the pads,
// the sequencer, the recorder and the microphone. In the
// real-time tree any lock, wait or allocation in the server's process
// callback or the null device's render ends the run.

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <atomic>
#include <cmath>

#include "audio/deck/basssample3.h"
#include "audio/deck/bassstream.h"
#include "audio/engine/audiomixer.h"
#include "audio/engine/audiorouting.h"
#include "audio/engine/basscontrol.h"
#include "audio/engine/bassmicstream.h"
#include "platform/realtime/nonblocking.h"
#include "platform/sound/soundlinked.h"
#include "tests/audio/engine/jackrouting.h"
#include "tests/platform/sound/jackserver.h"
#include "tests/support/buildtree.h"
#include "tests/support/testenv.h"
#include "tools/render/scenario.h"
#include "tools/soak/liverun.h"
#include "tools/soak/soakset.h"

namespace {

using dj::tools::LiveRun;
using dj::tools::Scenario;

// Watches the master output on the mixing thread: what it played, how much
// of it sounded and whether every sample was finite.
struct Master {
  std::atomic<int64_t> frames{0};
  std::atomic<int64_t> sounding{0};
  std::atomic<bool> finite{true};
  std::atomic<int> channels{2};

  static void dsp(uint32_t, uint32_t, float* buffer, uint32_t length, void* user) DJ_NONBLOCKING {
    auto* m = static_cast<Master*>(user);
    const int channels = m->channels.load(std::memory_order_relaxed);
    const int64_t n = int64_t(length / 4) / channels;
    int64_t loud = 0;
    bool finite = true;
    for (int64_t i = 0; i < n * channels; ++i) {
      finite = finite && std::isfinite(buffer[i]);
      if (i % channels == 0 && std::fabs(buffer[i]) > 1e-3f) ++loud;
    }
    if (!finite) m->finite.store(false, std::memory_order_relaxed);
    m->sounding.fetch_add(loud, std::memory_order_relaxed);
    m->frames.fetch_add(n, std::memory_order_relaxed);
  }
};

TEST(ScenarioOnJack, TenSecondsOfTwoDecksDoingEverythingAtOnce) {
  dj::test::JackServer server;
  std::string why;
  if (!server.start(&why)) ORVATO_JACK_MISSING(why);
  ASSERT_TRUE(dj::snd::bindLinkedModules());
  ASSERT_FALSE(dj::test::makeJackTheDefaultOutput().isEmpty()) << "no JACK server listed";

  const QString home = dj::test::homeDir();
  QString error;
  ASSERT_TRUE(Scenario::writeTracks(home, 10.0, &error)) << error.toStdString();
  const dj::tools::RenderJob job = Scenario::job(home, 10.0);

  ASSERT_TRUE(dj::tools::SoakSet::linkPlugin(&error)) << error.toStdString();
  ASSERT_TRUE(dj::tools::SoakSet::addMicrophone(&error)) << error.toStdString();

  // The master output is new after each rebuild; the watch follows it.
  Master master;
  int opened = 0;
  int phonesOpened = 0;
  int microphones = 0;
  long long padStretchers = 0;
  dj::tools::SoakSet::Sweeps sweeps;
  uint64_t phonePeriods = 0;
  // What each opening opened: the outputs' types and devices, the inputs'
  // types.
  std::string openings;
  LiveRun run;
  bool played = false;
  {
    // The fixture's server runs 1024 frames at 48 kHz.
    dj::tools::NullHeadphones phones(1024, 1024 * 1e6 / 48000, false);
    played = run.run(
        job,
        [&](dj::audio::BassControl* engine) {
          openings += "\n  outputs:";
          for (const dj::audio::AudioMixer* output : engine->outputs()) {
            const auto& device = output->entry().device;
            openings += " " + std::to_string(output->outputType()) + " on " +
                        (device ? device->name.toStdString() : std::string("the null device"));
          }
          openings += "; inputs:";
          for (const dj::audio::BassMicStream* input : engine->inputs())
            openings += " " + std::to_string(input->routingType());
          // The null device's headphones come after the routing's outputs.
          if (!engine->outputs().empty() && engine->outputs().back()->outputType() == 1)
            ++phonesOpened;
          for (const dj::audio::BassMicStream* input : engine->inputs())
            if (input->routingType() == 0) ++microphones;
          // Rebuilt after the pads started: each asked for a stretched turn.
          for (int d = 0; d < 2; ++d)
            if (auto* deck = dynamic_cast<dj::audio::BassStream*>(engine->deckAt(d)))
              padStretchers += deck->pad(1)->cycleRequests();
          for (dj::audio::AudioMixer* output : engine->outputs()) {
            if (output->outputType() != 0) continue;
            master.channels.store(output->outChannels());
            if (dj::snd::core().channelSetDSP(output->stream(), &Master::dsp, &master, -20000))
              ++opened;
          }
        },
        [&](dj::audio::BassControl* engine, dj::tools::RenderJob& widened) {
          sweeps = dj::tools::SoakSet::addSweeps(engine, widened);
        });
    phonePeriods = phones.periods();
  }
  dj::audio::AudioRouting::clear();
  dj::snd::unbindModules();

  ASSERT_TRUE(played) << run.error().toStdString();
  // The master opened on the server at the start and after both rebuilds,
  // and so did the headphones on the null device, which its clock rendered.
  EXPECT_EQ(opened, 3) << openings;
  EXPECT_EQ(phonesOpened, 3) << openings;
  EXPECT_GT(phonePeriods, 0u);
  // The server's capture side came in as the microphone at every opening,
  // and the looping pads on both decks asked for their stretched turns.
  EXPECT_EQ(microphones, 3) << openings;
  EXPECT_GE(padStretchers, 2);
  // Both banks' effects took turns, LSP's compressor among them.
  EXPECT_EQ(sweeps.plugins, 1);
  EXPECT_GT(sweeps.effects, 2 * sweeps.plugins);
  EXPECT_GT(master.frames.load(), 0);
  EXPECT_GT(master.sounding.load(), 0);
  EXPECT_TRUE(master.finite.load());
}

// How a timed procedure's calls spent their time off the processor.
const QString kAway = QStringLiteral(
    "  %1 calls more than 0.2 ms off the processor: \\d+ \\(blocked \\d+, preempted \\d+, page "
    "faults only \\d+, none the thread's scheduler saw \\d+\\); page faults in all calls: \\d+ "
    "minor, \\d+ major");

// The soak tool plays the set on a running server and prints its figures,
// with the engine's idle stretch and where the xruns fell, and logs every
// xrun when asked; a bad command line is refused.
TEST(ScenarioOnJack, TheSoakToolPlaysTheSetAndReportsItsFigures) {
  dj::test::JackServer server;
  std::string why;
  if (!server.start(&why)) ORVATO_JACK_MISSING(why);

  const QString log = dj::test::homeDir() + "/xruns.tsv";
  QProcess soak;
  soak.start(dj::test::buildFile(SOAK_TOOL),
             {"--jack", QString::fromStdString(server.name()), "--seconds", "2", "--floor", "1",
              "--idle", "1", "--xrun-log", log});
  ASSERT_TRUE(soak.waitForFinished(120000));
  const QString out = QString::fromLocal8Bit(soak.readAllStandardOutput());
  EXPECT_EQ(soak.exitCode(), 0) << soak.readAllStandardError().toStdString();
  const QRegularExpressionMatch periods = QRegularExpression("periods run: (\\d+)").match(out);
  ASSERT_TRUE(periods.hasMatch()) << out.toStdString();
  EXPECT_GT(periods.captured(1).toLongLong(), 0);
  for (const char* line :
       {"memory: Memory (locked for the audio|not locked: [^\n]+)",
        "xruns reported: \\d+",
        "silent floor: \\d+ xruns in \\d+ s",
        "xrun rate: [\\d.]+ per minute silent, [\\d.]+ per minute playing the set",
        "turns: 1 of the set, each followed by as long of a client playing silence \\(2 s each\\)",
        "xrun rate in turns: [\\d.]+ per minute playing \\(\\d+ xruns\\), [\\d.]+ per minute "
        "silent \\(\\d+ xruns\\)",
        "  pad started or stopped \\([1-9]\\d* steps\\) +\\d+ xruns",
        "  sequencer \\([1-9]\\d* steps\\) +\\d+ xruns",
        "  recorder on/off \\(2 steps\\) +\\d+ xruns",
        "effects in turn: [1-9]\\d* \\(1 LV2 plug-in per bank\\); headphones on the null device, "
        "clocked for [1-9]\\d* periods",
        "worst callback: \\d+ us",
        "  periods as the server ran them: [1-9]\\d*; the callback began after its period began: "
        "worst \\d+ us, 99.9th percentile \\d+ us; periods whose calls ended after the server had "
        "begun the next: \\d+ \\(\\d+ of them begun past half a period\\); periods begun sooner "
        "than three quarters of a period after the one before: \\d+; of the set's \\d+ xruns, \\d+ "
        "came with a late period of the engine's",
        "99.9th percentile callback: \\d+ us",
        "reference: \\d+ us of fixed arithmetic per period took at worst \\d+ us",
        "server clock: \\d+ frames per second of wall time",
        "headphones device renders \\(the decks' work when it comes first\\): worst \\d+ us, .* in "
        "[1-9]\\d* renders\n  of them without the stretchers' work: processor time worst \\d+ us, "
        ".* in "
        "\\d+ renders",
        "silent client: \\d+ xruns in \\d+ s, [\\d.]+ per minute",
        "engine idle: \\d+ xruns in \\d+ s, [\\d.]+ per minute",
        "xruns by step \\(a step owns the time until 10 ms after it returned\\):\n  nothing "
        "changing "
        " +\\d+ xruns in +[\\d.]+ s",
        "  EQ and pass filter \\([1-9]\\d* steps\\) +\\d+ xruns",
        "xruns by effect switched on:\n  no effect switched on +\\d+ xruns",
        "  bank 1 effect 1 \\(LV2 plug-in\\) \\([1-9]\\d* turns?\\) +\\d+ xruns"})
    EXPECT_TRUE(out.contains(QRegularExpression(line))) << line << "\n" << out.toStdString();
  for (const char* timed : {"callback", "headphones render"})
    EXPECT_TRUE(out.contains(QRegularExpression(kAway.arg(timed)))) << timed << "\n"
                                                                    << out.toStdString();
  QFile written(log);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly)) << "no xrun log";
  EXPECT_TRUE(written.readLine().startsWith(
      "# seconds\tphase\tstep\tms since the step began\teffect on\tengine call late"));

  // The headphones on the server's third and fourth ports: one callback
  // renders both outputs, and nothing of the soak's clocks a second device.
  QProcess onServer;
  onServer.start(dj::test::buildFile(SOAK_TOOL),
                 {"--jack", QString::fromStdString(server.name()), "--seconds", "2", "--floor", "0",
                  "--headphones", "jack"});
  ASSERT_TRUE(onServer.waitForFinished(120000));
  const QString both = QString::fromLocal8Bit(onServer.readAllStandardOutput());
  EXPECT_EQ(onServer.exitCode(), 0) << onServer.readAllStandardError().toStdString();
  EXPECT_TRUE(both.contains("headphones on the server's playback ports 3 and 4"))
      << both.toStdString();
  EXPECT_TRUE(both.contains(QRegularExpression(kAway.arg("callback")))) << both.toStdString();
  EXPECT_FALSE(both.contains("headphones device renders")) << both.toStdString();

  QProcess bad;
  bad.start(dj::test::buildFile(SOAK_TOOL),
            {"--jack", QString::fromStdString(server.name()), "--seconds", "0"});
  ASSERT_TRUE(bad.waitForFinished(30000));
  EXPECT_EQ(bad.exitCode(), 2);
  QProcess badPhones;
  badPhones.start(dj::test::buildFile(SOAK_TOOL), {"--jack", QString::fromStdString(server.name()),
                                                   "--seconds", "2", "--headphones", "usb"});
  ASSERT_TRUE(badPhones.waitForFinished(30000));
  EXPECT_EQ(badPhones.exitCode(), 2);
  QProcess badFloor;
  badFloor.start(dj::test::buildFile(SOAK_TOOL), {"--jack", QString::fromStdString(server.name()),
                                                  "--seconds", "2", "--floor", "-1"});
  ASSERT_TRUE(badFloor.waitForFinished(30000));
  EXPECT_EQ(badFloor.exitCode(), 2);
  QProcess badWindow;
  badWindow.start(dj::test::buildFile(SOAK_TOOL), {"--jack", QString::fromStdString(server.name()),
                                                   "--seconds", "2", "--xrun-window", "-1"});
  ASSERT_TRUE(badWindow.waitForFinished(30000));
  EXPECT_EQ(badWindow.exitCode(), 2);
  QProcess none;
  none.start(dj::test::buildFile(SOAK_TOOL),
             {"--jack", "no-such-server", "--seconds", "2", "--floor", "0"});
  ASSERT_TRUE(none.waitForFinished(30000));
  EXPECT_EQ(none.exitCode(), 1);
}

}  // namespace

// Without a server the soak renders its set offline, every mix a period of
// 128 frames at 48 kHz, and prints how long the mixes took and the longest
// of them with what was under way; a bad command line is refused.
TEST(ScenarioOffline, TheSoakToolTimesEveryMixOfTheSetRenderedOffline) {
  QProcess soak;
  soak.start(dj::test::buildFile(SOAK_TOOL), {"--offline", "2", "--runs", "2", "--worst", "3"});
  ASSERT_TRUE(soak.waitForFinished(120000));
  const QString out = QString::fromLocal8Bit(soak.readAllStandardOutput());
  EXPECT_EQ(soak.exitCode(), 0) << soak.readAllStandardError().toStdString();
  for (const char* line :
       {"memory: Memory (locked for the audio|not locked: [^\n]+)",
        "offline set: 750 mixes of 128 frames at 48000 Hz \\(period 2667 us\\)",
        "  median \\d+ us \\([\\d.]+ %\\), 99th \\d+ us \\([\\d.]+ %\\), 99.9th \\d+ us "
        "\\([\\d.]+ %\\), worst \\d+ us",
        "  no stretcher piece: [1-9]\\d* mixes", "  1 stretcher piece: [1-9]\\d* mixes",
        "the 3 longest mixes .*\n( +[\\d.]+ s +\\d+ us +\\d+ pieces +\\d+ restart +\\d+ faults "
        "+[^\n]*\n){3}$"})
    EXPECT_TRUE(out.contains(QRegularExpression(line))) << line << "\n" << out.toStdString();

  for (const QStringList& args :
       {QStringList{"--offline", "0"}, QStringList{"--offline", "2", "--jack", "x"},
        QStringList{"--offline", "2", "--runs", "0"},
        QStringList{"--offline", "2", "--memlock", "8192"}}) {
    QProcess bad;
    bad.start(dj::test::buildFile(SOAK_TOOL), args);
    ASSERT_TRUE(bad.waitForFinished(30000));
    EXPECT_EQ(bad.exitCode(), 2) << args.join(' ').toStdString();
  }
}
