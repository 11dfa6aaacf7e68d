// soak: plays two decks doing everything at once (the set the real-time
// checks play, widened: every effect of both banks in turn with its knobs
// swept, the deck EQ and pass filter swept, an LV2 plug-in on the banks and
// headphones on a second device) on a running JACK server, in real time,
// and says how the mixing held up:
//
//   soak --jack NAME --seconds N [--turn SECONDS] [--floor SECONDS]
//        [--idle SECONDS] [--xrun-window MS] [--xrun-log FILE]
//   soak --offline N [--runs R] [--worst COUNT] [--output FILE]
//   (either with [--memlock unlimited]; the first with [--headphones jack])
//
// NAME is the server (as jackd -n NAME names it); N from 1 to 600 seconds
// of playing. The set plays in turns of --turn seconds (default 60, the
// set's times scaled to a turn; 0: one turn of N seconds), each followed by
// as long of a client of the soak's playing silence, so that the machine's
// phases fall on both sides: the playing turns' xrun rate is printed
// beside the silent turns'. The set (tools/render/scenario.h) is widened
// with the pads and the sequencer, the recorder and the microphone on the
// server's capture side (tools/soak/soakset.h). First, for --floor seconds (default 30, 0
// to skip), the soak's own client sits on the server and counts the xruns
// the server reports with no client in its periods (the server alone), then
// as long again with a client of the soak's playing silence to the
// playback ports in every period: the machine's floor for a player. With
// --idle (default 0), the engine then sits on the server as long with its
// outputs open, the headphones clocked and the reference load running, and
// nothing playing: the same threads and clients as the set without its
// work. Printed at the end: the periods the engine mixed, the xruns the
// server reported while it played and the xrun rates side by side, and the
// worst and the 99.9th percentile time the engine's procedure took in the
// server's callback, as a share of the period, in wall-clock time and in
// the thread's processor time, the same for the headphones device's renders
// (whichever device comes first in a period renders the decks for both;
// apart, those renders in which no time-stretcher did a piece of work),
// and beside them the same figures for a fixed piece of arithmetic run once
// per period at the client threads' priority (ReferenceLoad): what the
// machine adds to work that never changes. Against the periods as the
// server ran them (its own clock, read in the callback): how long after
// its period began the engine's procedure started, the periods whose calls
// ended after the server had begun the next (late, and whether they began
// late), and how many of the set's xruns came with such a period; an xrun
// without one lay elsewhere than in the engine's callback.
// Then where the set's xruns fell: by the kind of step under way (an EQ
// move, an effect knob, an effect or the plug-in switched on or off, the
// outputs rebuilt with the headphones device opened again, a track load, a
// seek, a scratch ...; a step owns the time until --xrun-window ms, default
// 10, after it returned) against the stretches where nothing changed, and
// by the effect that was switched on, each with its rate. --xrun-log writes
// every xrun with its time, the step it fell in, the effect on and whether
// a late period of the engine's came with it.
// With --offline, no server: the same set over N seconds is rendered
// offline on the null device (the master and the headphones), 128 frames
// per mix on one thread, R times (default 3), and the least processor time
// of every mix over the R renders is printed as a distribution (median,
// 99th and 99.9th percentile, worst), then the same a tenth of the set at a
// time, then the --worst COUNT longest mixes (default 20) and what was
// under way in them: the stretchers' pieces of work, restart steps, page
// faults and the last actions before them. Its figures do not follow the
// machine's load.
// The soak reserves its threads' stacks and locks its memory as the program
// does (the lock only where RLIMIT_MEMLOCK is unlimited, as the 'audio'
// group's limits make it) and prints which it got first. With --memlock
// unlimited it takes the limit for unlimited: on a machine where the limit
// cannot be raised, a process allowed to lock anyway (root) then runs as
// under the 'audio' group's limits.
// The engine runs on factory settings in a private temporary home with the
// server as its output, LSP's stereo compressor in the home's plug-in folder and
// headphones on the null device, which a thread of the soak clocks once per
// period. With --headphones jack the headphones are the server's third and
// fourth playback ports instead (start the server with four, jackd -d dummy
// -P 4): the program as a user runs it with both outputs on the server, one
// callback rendering both, and no thread of the soak's beside it. Exit status 0 when the set
// played, 1 when it could not (no such server, no compressor plug-in, a file or the output failed),
// 2 for a bad command line.

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QVector>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <optional>

#include "app/factorysettings.h"
#include "app/settingsmanager.h"
#include "app/uiactions.h"
#include "audio/engine/audiorouting.h"
#include "audio/engine/basscontrol.h"
#include "platform/sound/soundlinked.h"
#include "platform/system/fatalsignals.h"
#include "platform/system/memorylock.h"
#include "tools/render/scenario.h"
#include "tools/soak/callbacktimer.h"
#include "tools/soak/jackwatch.h"
#include "tools/soak/liverun.h"
#include "tools/soak/offlineset.h"
#include "tools/soak/referenceload.h"
#include "tools/soak/soakset.h"
#include "tools/soak/xrunsteps.h"

namespace {

constexpr double kLongest = 600.0;
constexpr double kDefaultFloor = 30.0;
constexpr double kDefaultTurn = 60.0;
constexpr double kDefaultWindowMs = 10.0;

// Points the home and the XDG folders at `dir`, before Qt reads them.
void useHome(const QString& dir) {
  const QByteArray d = dir.toLocal8Bit();
  qputenv("HOME", d);
  qputenv("XDG_CONFIG_HOME", d + "/.config");
  qputenv("XDG_DATA_HOME", d + "/.local/share");
  qputenv("XDG_CACHE_HOME", d + "/.cache");
  qputenv("XDG_RUNTIME_DIR", d);
}

int usage(const char* why) {
  std::fprintf(stderr,
               "soak: %s\nusage: soak --jack NAME --seconds N (1 to %g) [--turn SECONDS (0 to %g, "
               "default %g)] [--floor SECONDS (0 to %g, default %g)] [--idle SECONDS (0 to %g)] "
               "[--xrun-window MS (0 to 1000, default %g)] [--xrun-log FILE] [--memlock "
               "unlimited] [--headphones null|jack]\n       soak --offline N (1 to %g) [--runs R "
               "(1 to 20, default 3)] "
               "[--worst COUNT] [--output FILE] [--memlock unlimited]\n",
               why, kLongest, kLongest, kDefaultTurn, kLongest, kDefaultFloor, kLongest,
               kDefaultWindowMs, kLongest);
  return 2;
}

// Makes the server the engine's output, as a user picks it in the audio
// settings. False when the routing does not list it within five seconds:
// on a heavily loaded machine a client's connection to a running server can
// fail once, so the devices are listed again until it shows.
bool outputOnJack() {
  using dj::audio::AudioRouting;
  QString jack;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    QVector<dj::audio::AudioElement> list;
    AudioRouting::readRouting(list, true);
    for (const auto& d : AudioRouting::outputDevices()) {
      if (d->type == 1) jack = d->name;
    }
    if (!jack.isEmpty() || std::chrono::steady_clock::now() >= deadline) break;
    QThread::msleep(100);
  }
  if (jack.isEmpty()) return false;
  dj::settings_manager::instance()->setValue(0, "default-output", jack + ";");
  return true;
}

using dj::tools::LiveRun;
using dj::tools::XrunSteps;

// What kind of step of the set `done` was.
QString stepKind(const LiveRun::Done& done, int plugins) {
  if (done.kind == LiveRun::Done::Load) return QStringLiteral("track load");
  if (done.kind == LiveRun::Done::Rebuild)
    return QStringLiteral("outputs rebuilt, headphones device opened");
  const QString name = dj::action_name(done.action.action);
  if (name == QLatin1String("enable_effect") || name == QLatin1String("disable_effect")) {
    // The plug-in comes first in each bank.
    return plugins > 0 && int(done.action.value.value) == 1 ? QStringLiteral("LV2 plug-in on/off")
                                                            : QStringLiteral("effect on/off");
  }
  if (name.startsWith(QLatin1String("set_effect_param"))) return QStringLiteral("effect knob");
  if (name == QLatin1String("bass") || name == QLatin1String("medium") ||
      name == QLatin1String("high") || name.contains(QLatin1String("pass_filter")))
    return QStringLiteral("EQ and pass filter");
  if (name == QLatin1String("song_pos")) return QStringLiteral("seek");
  if (name == QLatin1String("sample_play")) return QStringLiteral("pad started or stopped");
  if (name.startsWith(QLatin1String("arranger"))) return QStringLiteral("sequencer");
  if (name == QLatin1String("record")) return QStringLiteral("recorder on/off");
  if (name.startsWith(QLatin1String("scratch"))) return QStringLiteral("scratch");
  if (name.contains(QLatin1String("key"))) return QStringLiteral("key");
  if (name.startsWith(QLatin1String("pitch"))) return QStringLiteral("pitch");
  return name;
}

// The stretches each effect was switched on, from the switch on until the
// switch off returned.
std::vector<XrunSteps::Span> effectTurns(const std::vector<LiveRun::Done>& done, int plugins) {
  std::vector<XrunSteps::Span> turns;
  for (size_t i = 0; i < done.size(); ++i) {
    if (done[i].kind != LiveRun::Done::Action ||
        dj::action_name(done[i].action.action) != QLatin1String("enable_effect"))
      continue;
    const int bank = done[i].action.channel;
    const int position = int(done[i].action.value.value);
    int64_t to = done.back().to;
    for (size_t j = i + 1; j < done.size(); ++j) {
      if (done[j].kind == LiveRun::Done::Action &&
          dj::action_name(done[j].action.action) == QLatin1String("disable_effect") &&
          done[j].action.channel == bank && int(done[j].action.value.value) == position) {
        to = done[j].to;
        break;
      }
    }
    turns.push_back({QStringLiteral("bank %1 effect %2%3")
                         .arg(bank)
                         .arg(position)
                         .arg(plugins > 0 && position == 1 ? " (LV2 plug-in)" : ""),
                     done[i].from, to});
  }
  return turns;
}

// `unit` names one step or turn.
void printRows(const std::vector<XrunSteps::Row>& rows, const char* unit) {
  for (const XrunSteps::Row& r : rows) {
    const QString what = r.count ? QStringLiteral("%1 (%2 %3%4)")
                                       .arg(r.kind)
                                       .arg(r.count)
                                       .arg(unit)
                                       .arg(r.count == 1 ? "" : "s")
                                 : r.kind;
    std::printf("  %-58s %6llu xruns in %7.1f s, %8.2f per minute\n",
                what.toLocal8Bit().constData(), static_cast<unsigned long long>(r.xruns), r.seconds,
                r.perMinute());
  }
}

// Adds `rows` to `into`, kind by kind (a kind not there yet goes last).
void addRows(std::vector<XrunSteps::Row>& into, const std::vector<XrunSteps::Row>& rows) {
  for (const XrunSteps::Row& r : rows) {
    auto same = std::find_if(into.begin(), into.end(),
                             [&](const XrunSteps::Row& i) { return i.kind == r.kind; });
    if (same == into.end()) {
      into.push_back(r);
      continue;
    }
    same->count += r.count;
    same->xruns += r.xruns;
    same->seconds += r.seconds;
  }
}

// Where `what`'s calls spent their time off the processor.
void printAway(const char* what, const dj::tools::CallbackTimer::Figures& f) {
  const auto& a = f.away;
  std::printf(
      "  %s calls more than %.1f ms off the processor: %llu (blocked %llu, preempted %llu, page "
      "faults only %llu, none the thread's scheduler saw %llu); page faults in all calls: %llu "
      "minor, %llu major\n",
      what, double(dj::tools::CallbackTimer::kAwayNanos) * 1e-6,
      static_cast<unsigned long long>(a.calls), static_cast<unsigned long long>(a.blocked),
      static_cast<unsigned long long>(a.preempted), static_cast<unsigned long long>(a.faulted),
      static_cast<unsigned long long>(a.unseen), static_cast<unsigned long long>(f.minorFaults),
      static_cast<unsigned long long>(f.majorFaults));
}

int64_t steadyNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

int main(int argc, char** argv) {
  // A write past the file-size limit fails and is said, as on a full disk.
  dj::platform::ignore_file_size_signal();
  // Before any thread is made, as the program does.
  const bool stacks = dj::platform::reserveThreadStacks();
  QTemporaryDir home;
  if (!home.isValid()) {
    std::fprintf(stderr, "soak: cannot make a temporary folder\n");
    return 1;
  }
  useHome(home.path());
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  dj::publish_factory_settings();

  QString server;
  double seconds = 0.0;
  double floorSeconds = kDefaultFloor;
  double turnSeconds = kDefaultTurn;
  double idleSeconds = 0.0;
  double windowMs = kDefaultWindowMs;
  QString logPath;
  double offlineSeconds = 0.0;
  int worst = 20;
  int runs = 3;
  QString offlineOutput;
  bool unlimitedLock = false;
  bool phonesOnServer = false;
  const QStringList args = app.arguments().mid(1);
  for (int i = 0; i < args.size(); i += 2) {
    if (i + 1 >= args.size()) return usage("an option needs a value");
    if (args[i] == QLatin1String("--jack")) {
      server = args[i + 1];
    } else if (args[i] == QLatin1String("--seconds")) {
      bool ok = false;
      seconds = args[i + 1].toDouble(&ok);
      if (!ok || !(seconds >= 1.0 && seconds <= kLongest)) return usage("bad --seconds");
    } else if (args[i] == QLatin1String("--turn")) {
      bool ok = false;
      turnSeconds = args[i + 1].toDouble(&ok);
      if (!ok || !(turnSeconds >= 0.0 && turnSeconds <= kLongest)) return usage("bad --turn");
    } else if (args[i] == QLatin1String("--floor")) {
      bool ok = false;
      floorSeconds = args[i + 1].toDouble(&ok);
      if (!ok || !(floorSeconds >= 0.0 && floorSeconds <= kLongest)) return usage("bad --floor");
    } else if (args[i] == QLatin1String("--idle")) {
      bool ok = false;
      idleSeconds = args[i + 1].toDouble(&ok);
      if (!ok || !(idleSeconds >= 0.0 && idleSeconds <= kLongest)) return usage("bad --idle");
    } else if (args[i] == QLatin1String("--xrun-window")) {
      bool ok = false;
      windowMs = args[i + 1].toDouble(&ok);
      if (!ok || !(windowMs >= 0.0 && windowMs <= 1000.0)) return usage("bad --xrun-window");
    } else if (args[i] == QLatin1String("--xrun-log")) {
      logPath = args[i + 1];
    } else if (args[i] == QLatin1String("--offline")) {
      bool ok = false;
      offlineSeconds = args[i + 1].toDouble(&ok);
      if (!ok || !(offlineSeconds >= 1.0 && offlineSeconds <= kLongest))
        return usage("bad --offline");
    } else if (args[i] == QLatin1String("--output")) {
      offlineOutput = args[i + 1];
    } else if (args[i] == QLatin1String("--runs")) {
      bool ok = false;
      runs = args[i + 1].toInt(&ok);
      if (!ok || runs < 1 || runs > 20) return usage("bad --runs");
    } else if (args[i] == QLatin1String("--memlock")) {
      if (args[i + 1] != QLatin1String("unlimited")) return usage("bad --memlock");
      unlimitedLock = true;
    } else if (args[i] == QLatin1String("--headphones")) {
      if (args[i + 1] != QLatin1String("null") && args[i + 1] != QLatin1String("jack"))
        return usage("bad --headphones");
      phonesOnServer = args[i + 1] == QLatin1String("jack");
    } else if (args[i] == QLatin1String("--worst")) {
      bool ok = false;
      worst = args[i + 1].toInt(&ok);
      if (!ok || worst < 0 || worst > 10000) return usage("bad --worst");
    } else {
      return usage("unknown option");
    }
  }
  const dj::platform::MemoryLockResult memory =
      unlimitedLock ? dj::platform::lockProcessMemory(rlimit{RLIM_INFINITY, RLIM_INFINITY})
                    : dj::platform::lockProcessMemory();
  std::printf("memory: %s%s\n", memory.message.toLocal8Bit().constData(),
              stacks ? "" : " (threads keep the default stack size)");
  if (offlineSeconds > 0.0) {
    if (!server.isEmpty() || seconds > 0.0) return usage("--offline takes no --jack or --seconds");
    QString error;
    if (!dj::tools::SoakSet::linkPlugin(&error) ||
        !dj::tools::Scenario::writeTracks(home.path(), offlineSeconds, &error)) {
      std::fprintf(stderr, "soak: %s\n", error.toLocal8Bit().constData());
      return 1;
    }
    if (!dj::snd::bindLinkedModules()) {
      std::fprintf(stderr, "soak: the sound modules failed to initialise\n");
      return 1;
    }
    dj::tools::OfflineSet set;
    const bool ran = set.run(home.path(), offlineSeconds, runs, offlineOutput);
    if (ran)
      std::fputs(set.report(worst).toLocal8Bit().constData(), stdout);
    else
      std::fprintf(stderr, "soak: %s\n", set.error().toLocal8Bit().constData());
    dj::audio::AudioRouting::clear();
    dj::snd::unbindModules();
    return ran ? 0 : 1;
  }
  if (server.isEmpty() || seconds <= 0.0) return usage("--jack and --seconds are needed");

  // The engine's JACK client joins this server.
  qputenv("JACK_DEFAULT_SERVER", server.toLocal8Bit());
  dj::tools::JackWatch watch;
  QString error;
  if (!watch.open(server, &error)) {
    std::fprintf(stderr, "soak: %s\n", error.toLocal8Bit().constData());
    return 1;
  }
  const double periodUsecs = watch.rate() ? 1e6 * watch.periodFrames() / watch.rate() : 0.0;
  dj::tools::CallbackTimer::watchPeriods(&watch);
  // Xruns per minute over a stretch of the server's frame clock.
  const auto perMinute = [&](uint64_t xruns, uint64_t frames) {
    const double minutes = watch.rate() ? double(frames) / watch.rate() / 60.0 : 0.0;
    return minutes > 0.0 ? double(xruns) / minutes : 0.0;
  };

  // The floor: the soak's client on the server, silent.
  std::optional<double> floorRate;
  uint64_t floorXruns = 0;
  uint32_t floorFrames = 0;
  std::optional<double> silentRate;
  uint64_t silentXruns = 0;
  uint32_t silentFrames = 0;
  int64_t silentFromNanos = 0;
  int64_t silentToNanos = 0;
  const int64_t floorFrom = steadyNanos();
  if (floorSeconds > 0.0) {
    const uint64_t xruns = watch.xruns();
    const uint32_t from = watch.frameTime();
    QThread::usleep(static_cast<unsigned long>(floorSeconds * 1e6));
    floorXruns = watch.xruns() - xruns;
    floorFrames = watch.frameTime() - from;
    floorRate = perMinute(floorXruns, floorFrames);

    dj::tools::SilentClient silence;
    if (!silence.open(server, &error)) {
      std::fprintf(stderr, "soak: %s\n", error.toLocal8Bit().constData());
      return 1;
    }
    const uint64_t silentFrom = watch.xruns();
    const uint32_t silentFromFrame = watch.frameTime();
    silentFromNanos = steadyNanos();
    QThread::usleep(static_cast<unsigned long>(floorSeconds * 1e6));
    silentToNanos = steadyNanos();
    silentXruns = watch.xruns() - silentFrom;
    silentFrames = watch.frameTime() - silentFromFrame;
    silentRate = perMinute(silentXruns, silentFrames);
  }

  if (!dj::tools::SoakSet::linkPlugin(&error)) {
    std::fprintf(stderr, "soak: %s\n", error.toLocal8Bit().constData());
    return 1;
  }
  if (!dj::snd::bindModules(dj::tools::CallbackTimer::entries(), nullptr, nullptr)) {
    std::fprintf(stderr, "soak: the sound modules failed to initialise\n");
    return 1;
  }
  int status = 1;
  // One turn of the set, and as long of the silent client after it.
  const double turn = turnSeconds > 0.0 ? std::min(turnSeconds, seconds) : seconds;
  const int turnCount = std::max(1, int(std::ceil(seconds / turn - 1e-9)));
  if (!outputOnJack()) {
    std::fprintf(stderr, "soak: the audio routing lists no JACK server\n");
  } else if (!dj::tools::SoakSet::addMicrophone(&error) ||
             !dj::tools::SoakSet::headphonesOnServer(phonesOnServer, &error) ||
             !dj::tools::Scenario::writeTracks(home.path(), turn, &error)) {
    std::fprintf(stderr, "soak: %s\n", error.toLocal8Bit().constData());
  } else {
    // The engine on the server with nothing to play.
    std::optional<uint64_t> idleXruns;
    double idleWall = 0.0;
    int64_t idleFrom = 0;
    int64_t idleTo = 0;
    if (idleSeconds > 0.0) {
      dj::tools::ReferenceLoad idleReference;
      idleReference.start(periodUsecs, watch.clientPriority());
      dj::tools::LiveRun idle;
      dj::tools::RenderJob nothing;
      nothing.seconds = idleSeconds;
      bool ran = false;
      {
        std::optional<dj::tools::NullHeadphones> phones;
        if (!phonesOnServer) phones.emplace(watch.periodFrames(), periodUsecs, true);
        ran = idle.run(nothing);
      }
      idleReference.stop();
      if (ran) {
        idleFrom = idle.startedAt();
        idleTo = idle.endedAt();
        idleXruns = 0;
        for (const int64_t t : watch.xrunTimes())
          if (t >= idle.startedAt() && t < idle.endedAt()) ++*idleXruns;
        idleWall = double(idle.endedAt() - idle.startedAt()) * 1e-9;
      }
    }
    // The figures are the set's own.
    dj::tools::CallbackTimer::reset();
    dj::tools::ReferenceLoad reference;
    reference.start(periodUsecs, watch.clientPriority());
    uint64_t setXruns = 0;
    uint64_t setFrames = 0;
    int64_t setWall = 0;
    uint64_t quietXruns = 0;
    uint64_t quietFrames = 0;
    std::vector<std::pair<int64_t, int64_t>> quietTurns;  // the silent client's turns
    dj::tools::SoakSet::Sweeps sweeps;
    bool played = true;
    uint64_t phonePeriods = 0;
    // The master and the headphones, and nothing else, at every opening.
    size_t fewestOutputs = 2;
    size_t mostOutputs = 2;
    std::deque<dj::tools::LiveRun> runs;
    for (int t = 0; t < turnCount && played; ++t) {
      const double length = std::min(turn, seconds - t * turn);
      dj::tools::LiveRun& run = runs.emplace_back();
      const uint64_t xrunsBefore = watch.xruns();
      const uint32_t framesBefore = watch.frameTime();
      const int64_t wallBefore = steadyNanos();
      {
        std::optional<dj::tools::NullHeadphones> phones;
        if (!phonesOnServer) phones.emplace(watch.periodFrames(), periodUsecs, true);
        played = run.run(
            dj::tools::Scenario::job(home.path(), length),
            [&](dj::audio::BassControl* engine) {
              fewestOutputs = std::min(fewestOutputs, engine->outputs().size());
              mostOutputs = std::max(mostOutputs, engine->outputs().size());
            },
            [&](dj::audio::BassControl* engine, dj::tools::RenderJob& job) {
              sweeps = dj::tools::SoakSet::addSweeps(engine, job);
            });
        if (phones) phonePeriods += phones->periods();
      }
      setXruns += watch.xruns() - xrunsBefore;
      setFrames += uint32_t(watch.frameTime() - framesBefore);
      setWall += steadyNanos() - wallBefore;
      if (!played || turnSeconds <= 0.0) continue;
      dj::tools::SilentClient silence;
      if (!silence.open(server, &error)) {
        std::fprintf(stderr, "soak: %s\n", error.toLocal8Bit().constData());
        played = false;
        break;
      }
      const uint64_t quietFrom = watch.xruns();
      const uint32_t quietFromFrame = watch.frameTime();
      const int64_t quietFromNanos = steadyNanos();
      QThread::usleep(static_cast<unsigned long>(length * 1e6));
      quietTurns.emplace_back(quietFromNanos, steadyNanos());
      quietXruns += watch.xruns() - quietFrom;
      quietFrames += uint32_t(watch.frameTime() - quietFromFrame);
    }
    const dj::tools::ReferenceLoad::Figures r = reference.stop();
    const dj::tools::LiveRun& run = runs.back();
    if (!played) {
      std::fprintf(stderr, "soak: %s\n", run.error().toLocal8Bit().constData());
    } else if (fewestOutputs < 2) {
      std::fprintf(stderr, "soak: the headphones output did not open\n");
    } else if (mostOutputs > 2) {
      std::fprintf(stderr,
                   "soak: the engine opened %zu outputs, more than the master and the "
                   "headphones\n",
                   mostOutputs);
    } else {
      const dj::tools::CallbackTimer::Figures f = dj::tools::CallbackTimer::figures();
      const auto share = [&](double usecs) {
        return periodUsecs > 0 ? 100.0 * usecs / periodUsecs : 0.0;
      };
      std::printf("server: %s, %u frames at %u Hz (%.0f us)\n", server.toLocal8Bit().constData(),
                  watch.periodFrames(), watch.rate(), periodUsecs);
      std::printf("periods run: %llu\n", static_cast<unsigned long long>(f.calls));
      std::printf("xruns reported: %llu\n", static_cast<unsigned long long>(setXruns));
      if (turnSeconds > 0.0) {
        std::printf(
            "turns: %d of the set, each followed by as long of a client playing silence (%.0f s "
            "each)\n",
            turnCount, turn);
        std::printf(
            "xrun rate in turns: %.2f per minute playing (%llu xruns), %.2f per minute silent "
            "(%llu xruns)\n",
            perMinute(setXruns, setFrames), static_cast<unsigned long long>(setXruns),
            perMinute(quietXruns, quietFrames), static_cast<unsigned long long>(quietXruns));
      }
      std::printf("server clock: %.0f frames per second of wall time over the set\n",
                  setWall > 0 ? double(setFrames) * 1e9 / double(setWall) : 0.0);
      if (floorRate) {
        std::printf("silent floor: %llu xruns in %.0f s\n",
                    static_cast<unsigned long long>(floorXruns),
                    watch.rate() ? double(floorFrames) / watch.rate() : 0.0);
        std::printf("xrun rate: %.2f per minute silent, %.2f per minute playing the set\n",
                    *floorRate, perMinute(setXruns, setFrames));
        if (silentRate)
          std::printf("silent client: %llu xruns in %.0f s, %.2f per minute\n",
                      static_cast<unsigned long long>(silentXruns),
                      watch.rate() ? double(silentFrames) / watch.rate() : 0.0, *silentRate);
      } else {
        std::printf("xrun rate: silent floor not measured, %.2f per minute playing the set\n",
                    perMinute(setXruns, setFrames));
      }
      if (idleXruns)
        std::printf(
            "engine idle: %llu xruns in %.0f s, %.2f per minute (outputs open, nothing "
            "playing)\n",
            static_cast<unsigned long long>(*idleXruns), idleWall,
            idleWall > 0.0 ? 60.0 * double(*idleXruns) / idleWall : 0.0);
      if (phonesOnServer)
        std::printf(
            "effects in turn: %d (%d LV2 plug-in per bank); headphones on the server's playback "
            "ports 3 and 4 (the callback's calls count both outputs)\n",
            sweeps.effects, sweeps.plugins);
      else
        std::printf(
            "effects in turn: %d (%d LV2 plug-in per bank); headphones on the null device, "
            "clocked for %llu periods\n",
            sweeps.effects, sweeps.plugins, static_cast<unsigned long long>(phonePeriods));
      std::printf(
          "worst callback: %.0f us, %.1f %% of the period (processor time %.0f us, %.1f %%)\n",
          f.worstUsecs, share(f.worstUsecs), f.worstCpuUsecs, share(f.worstCpuUsecs));
      std::printf(
          "99.9th percentile callback: %.0f us, %.1f %% of the period (processor time %.0f us, "
          "%.1f %%)\n",
          f.p999Usecs, share(f.p999Usecs), f.p999CpuUsecs, share(f.p999CpuUsecs));
      printAway("callback", f);
      // An xrun is the engine's own when one of its calls ended past its
      // period close by (the server notices at the next period and tells
      // its clients a little later).
      const std::vector<int64_t> lateEnds = dj::tools::CallbackTimer::lateCallEnds();
      const auto engineLate = [&](int64_t xrunAt) {
        const auto near = int64_t(4 * periodUsecs * 1e3);
        const auto first = std::lower_bound(lateEnds.begin(), lateEnds.end(), xrunAt - near);
        return first != lateEnds.end() && *first <= xrunAt + near;
      };
      uint64_t setXrunsTimed = 0;
      uint64_t setXrunsLate = 0;
      for (const int64_t t : watch.xrunTimes()) {
        if (std::none_of(runs.begin(), runs.end(), [t](const dj::tools::LiveRun& r) {
              return t >= r.startedAt() && t < r.endedAt();
            }))
          continue;
        ++setXrunsTimed;
        if (engineLate(t)) ++setXrunsLate;
      }
      std::printf(
          "  periods as the server ran them: %llu; the callback began after its period began: "
          "worst %.0f us, 99.9th percentile %.0f us; periods whose calls ended after the server "
          "had begun the next: %llu (%llu of them begun past half a period); periods begun "
          "sooner than three quarters of a period after the one before: %llu; of the set's %llu "
          "xruns, %llu came with a late period of the engine's\n",
          static_cast<unsigned long long>(f.periods), f.startWorstUsecs, f.startP999Usecs,
          static_cast<unsigned long long>(f.latePeriods),
          static_cast<unsigned long long>(f.lateBegun),
          static_cast<unsigned long long>(f.shortPeriods),
          static_cast<unsigned long long>(setXrunsTimed),
          static_cast<unsigned long long>(setXrunsLate));
      if (!phonesOnServer) {
        const dj::tools::CallbackTimer::Figures n = dj::tools::CallbackTimer::nullFigures();
        std::printf(
            "headphones device renders (the decks' work when it comes first): worst %.0f us, "
            "%.1f %% (processor time %.0f us, %.1f %%); 99.9th percentile %.0f us, %.1f %% "
            "(processor time %.0f us, %.1f %%) in %llu renders\n",
            n.worstUsecs, share(n.worstUsecs), n.worstCpuUsecs, share(n.worstCpuUsecs), n.p999Usecs,
            share(n.p999Usecs), n.p999CpuUsecs, share(n.p999CpuUsecs),
            static_cast<unsigned long long>(n.calls));
        const dj::tools::CallbackTimer::Figures q =
            dj::tools::CallbackTimer::nullFiguresWithoutStretcherWork();
        std::printf(
            "  of them without the stretchers' work: processor time worst %.0f us, %.1f %%; 99.9th "
            "percentile %.0f us, %.1f %% in %llu renders\n",
            q.worstCpuUsecs, share(q.worstCpuUsecs), q.p999CpuUsecs, share(q.p999CpuUsecs),
            static_cast<unsigned long long>(q.calls));
        printAway("headphones render", n);
      }
      std::printf(
          "reference: %.0f us of fixed arithmetic per period took at worst %.0f us (processor "
          "time %.0f us, %.1f %%; 99.9th percentile %.0f us) in %llu periods\n",
          r.quietUsecs, r.worstUsecs, r.worstCpuUsecs, share(r.worstCpuUsecs), r.p999CpuUsecs,
          static_cast<unsigned long long>(r.pieces));

      // Where the set's xruns fell, turn by turn.
      const std::vector<int64_t> times = watch.xrunTimes();
      const QString quiet = QStringLiteral("nothing changing");
      const QString noEffect = QStringLiteral("no effect switched on");
      struct Turn {
        std::vector<XrunSteps::Span> owned;
        std::vector<XrunSteps::Span> effects;
      };
      std::vector<Turn> spans;
      std::vector<XrunSteps::Row> byStep;
      std::vector<XrunSteps::Row> byEffect;
      for (const LiveRun& run : runs) {
        std::vector<XrunSteps::Step> steps;
        for (const LiveRun::Done& d : run.done())
          steps.push_back({stepKind(d, sweeps.plugins), d.from, d.to});
        Turn& span = spans.emplace_back();
        span.owned = XrunSteps::own(steps, int64_t(windowMs * 1e6));
        span.effects = effectTurns(run.done(), sweeps.plugins);
        addRows(byStep, XrunSteps::tally(span.owned, times, run.startedAt(), run.endedAt(), quiet));
        addRows(byEffect,
                XrunSteps::tally(span.effects, times, run.startedAt(), run.endedAt(), noEffect));
      }
      std::printf("xruns by step (a step owns the time until %.0f ms after it returned):\n",
                  windowMs);
      printRows(byStep, "step");
      std::printf("xruns by effect switched on:\n");
      printRows(byEffect, "turn");
      if (times.size() < watch.xruns()) std::printf("(the first %zu xruns only)\n", times.size());
      if (!logPath.isEmpty()) {
        QFile log(logPath);
        if (!log.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
          std::fprintf(stderr, "soak: cannot write %s\n", logPath.toLocal8Bit().constData());
        } else {
          // Seconds from the first turn's start (the floor's are negative).
          const int64_t origin = runs.front().startedAt();
          log.write(
              "# seconds\tphase\tstep\tms since the step began\teffect on\tengine call "
              "late\n");
          for (const int64_t t : times) {
            const double at = double(t - origin) * 1e-9;
            size_t in = 0;
            while (in < runs.size() && !(t >= runs[in].startedAt() && t < runs[in].endedAt())) ++in;
            QString line;
            if (in == runs.size()) {
              const bool floor = t >= floorFrom && t < floorFrom + int64_t(floorSeconds * 1e9);
              const bool silent = t >= silentFromNanos && t < silentToNanos;
              const bool idle = t >= idleFrom && t < idleTo;
              const bool quietTurn =
                  std::any_of(quietTurns.begin(), quietTurns.end(),
                              [t](const auto& q) { return t >= q.first && t < q.second; });
              line = QStringLiteral("%1\t%2\t-\t-\t-\t-\n")
                         .arg(at, 0, 'f', 4)
                         .arg(floor        ? "floor"
                              : silent     ? "silent client"
                              : idle       ? "idle"
                              : quietTurn  ? "silent turn"
                              : t < origin ? "start"
                                           : "between turns");
            } else {
              int64_t began = t;
              const QString step = XrunSteps::kindAt(spans[in].owned, t, quiet, &began);
              line = QStringLiteral("%1\tset\t%2\t%3\t%4\t%5\n")
                         .arg(at, 0, 'f', 4)
                         .arg(step)
                         .arg(double(t - began) * 1e-6, 0, 'f', 1)
                         .arg(XrunSteps::kindAt(spans[in].effects, t, noEffect))
                         .arg(engineLate(t) ? "yes" : "no");
            }
            log.write(line.toUtf8());
          }
        }
      }
      status = f.calls ? 0 : 1;
      if (!f.calls) std::fprintf(stderr, "soak: the engine never mixed on the server\n");
    }
  }
  dj::audio::AudioRouting::clear();
  dj::snd::unbindModules();
  return status;
}
