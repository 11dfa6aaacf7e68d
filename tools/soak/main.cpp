// soak: plays two decks doing everything at once (the set the real-time
// checks play, widened: every effect of both banks in turn with its knobs
// swept, the deck EQ and pass filter swept, an LV2 plug-in on the banks and
// headphones on a second device) on a running JACK server, in real time,
// and says how the mixing held up:
//
//   soak --jack NAME --seconds N [--floor SECONDS]
//
// NAME is the server (as jackd -n NAME names it); N from 1 to 600 seconds,
// the set's times scaled to it. First, for --floor seconds (default 30, 0
// to skip), the soak's own client sits on the server silent and counts the
// xruns the server reports: the machine's floor. Printed at the end: the
// periods the engine mixed, the xruns the server reported while it played
// and both xrun rates side by side, and the worst and the 99.9th
// percentile time the engine's procedure took in the server's callback, as a
// share of the period, in wall-clock time and in the thread's processor time,
// and beside them the same figures for a fixed piece of arithmetic run once
// per period at the client threads' priority (ReferenceLoad): what the
// machine adds to work that never changes.
// The engine runs on factory settings in a private temporary home with the
// server as its output, swh's amp linked into the home's plug-in folder and
// headphones on the null device, which a thread of the soak clocks once per
// period. Exit status 0 when the set played, 1 when it could not (no such
// server, no amp plug-in, a file or the output failed), 2 for a bad command
// line.

#include <QApplication>
#include <QTemporaryDir>
#include <QThread>
#include <QVector>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "app/settingsmanager.h"
#include "audio/engine/audiorouting.h"
#include "platform/sound/soundlinked.h"
#include "tools/render/scenario.h"
#include "tools/soak/callbacktimer.h"
#include "tools/soak/jackwatch.h"
#include "tools/soak/liverun.h"
#include "tools/soak/referenceload.h"
#include "tools/soak/soakset.h"

namespace {

constexpr double kLongest = 600.0;
constexpr double kDefaultFloor = 30.0;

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
               "soak: %s\nusage: soak --jack NAME --seconds N (1 to %g) [--floor SECONDS (0 to "
               "%g, default %g)]\n",
               why, kLongest, kLongest, kDefaultFloor);
  return 2;
}

// Makes the server the engine's output, as a user picks it in the audio
// settings. False when the routing does not list it.
bool outputOnJack() {
  using dj::audio::AudioRouting;
  QVector<dj::audio::AudioElement> list;
  AudioRouting::readRouting(list, true);
  QString jack;
  for (const auto& d : AudioRouting::outputDevices()) {
    if (d->type == 1) jack = d->name;
  }
  if (jack.isEmpty()) return false;
  dj::settings_manager::instance()->setValue(0, "default-output", jack + ";");
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir home;
  if (!home.isValid()) {
    std::fprintf(stderr, "soak: cannot make a temporary folder\n");
    return 1;
  }
  useHome(home.path());
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);

  QString server;
  double seconds = 0.0;
  double floorSeconds = kDefaultFloor;
  const QStringList args = app.arguments().mid(1);
  for (int i = 0; i < args.size(); i += 2) {
    if (i + 1 >= args.size()) return usage("an option needs a value");
    if (args[i] == QLatin1String("--jack")) {
      server = args[i + 1];
    } else if (args[i] == QLatin1String("--seconds")) {
      bool ok = false;
      seconds = args[i + 1].toDouble(&ok);
      if (!ok || !(seconds >= 1.0 && seconds <= kLongest)) return usage("bad --seconds");
    } else if (args[i] == QLatin1String("--floor")) {
      bool ok = false;
      floorSeconds = args[i + 1].toDouble(&ok);
      if (!ok || !(floorSeconds >= 0.0 && floorSeconds <= kLongest)) return usage("bad --floor");
    } else {
      return usage("unknown option");
    }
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
  // Xruns per minute over a stretch of the server's frame clock.
  const auto perMinute = [&](uint64_t xruns, uint32_t frames) {
    const double minutes = watch.rate() ? double(frames) / watch.rate() / 60.0 : 0.0;
    return minutes > 0.0 ? double(xruns) / minutes : 0.0;
  };

  // The floor: the soak's client on the server, silent.
  std::optional<double> floorRate;
  uint64_t floorXruns = 0;
  uint32_t floorFrames = 0;
  if (floorSeconds > 0.0) {
    const uint64_t xruns = watch.xruns();
    const uint32_t from = watch.frameTime();
    QThread::usleep(static_cast<unsigned long>(floorSeconds * 1e6));
    floorXruns = watch.xruns() - xruns;
    floorFrames = watch.frameTime() - from;
    floorRate = perMinute(floorXruns, floorFrames);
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
  if (!outputOnJack()) {
    std::fprintf(stderr, "soak: the audio routing lists no JACK server\n");
  } else if (!dj::tools::Scenario::writeTracks(home.path(), seconds, &error)) {
    std::fprintf(stderr, "soak: %s\n", error.toLocal8Bit().constData());
  } else {
    dj::tools::ReferenceLoad reference;
    reference.start(periodUsecs, watch.clientPriority());
    const uint64_t xrunsBefore = watch.xruns();
    const uint32_t framesBefore = watch.frameTime();
    dj::tools::SoakSet::Sweeps sweeps;
    bool played = false;
    uint64_t phonePeriods = 0;
    dj::tools::LiveRun run;
    {
      dj::tools::NullHeadphones phones(watch.periodFrames(), periodUsecs, watch.clientPriority());
      played = run.run(dj::tools::Scenario::job(home.path(), seconds), {},
                       [&](dj::audio::BassControl* engine, dj::tools::RenderJob& job) {
                         sweeps = dj::tools::SoakSet::addSweeps(engine, job);
                       });
      phonePeriods = phones.periods();
    }
    const uint64_t setXruns = watch.xruns() - xrunsBefore;
    const uint32_t setFrames = watch.frameTime() - framesBefore;
    const dj::tools::ReferenceLoad::Figures r = reference.stop();
    if (!played) {
      std::fprintf(stderr, "soak: %s\n", run.error().toLocal8Bit().constData());
    } else {
      const dj::tools::CallbackTimer::Figures f = dj::tools::CallbackTimer::figures();
      const auto share = [&](double usecs) {
        return periodUsecs > 0 ? 100.0 * usecs / periodUsecs : 0.0;
      };
      std::printf("server: %s, %u frames at %u Hz (%.0f us)\n", server.toLocal8Bit().constData(),
                  watch.periodFrames(), watch.rate(), periodUsecs);
      std::printf("periods run: %llu\n", static_cast<unsigned long long>(f.calls));
      std::printf("xruns reported: %llu\n", static_cast<unsigned long long>(setXruns));
      if (floorRate) {
        std::printf("silent floor: %llu xruns in %.0f s\n",
                    static_cast<unsigned long long>(floorXruns),
                    watch.rate() ? double(floorFrames) / watch.rate() : 0.0);
        std::printf("xrun rate: %.2f per minute silent, %.2f per minute playing the set\n",
                    *floorRate, perMinute(setXruns, setFrames));
      } else {
        std::printf("xrun rate: silent floor not measured, %.2f per minute playing the set\n",
                    perMinute(setXruns, setFrames));
      }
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
      std::printf(
          "reference: %.0f us of fixed arithmetic per period took at worst %.0f us (processor "
          "time %.0f us, %.1f %%; 99.9th percentile %.0f us) in %llu periods\n",
          r.quietUsecs, r.worstUsecs, r.worstCpuUsecs, share(r.worstCpuUsecs), r.p999CpuUsecs,
          static_cast<unsigned long long>(r.pieces));
      status = f.calls ? 0 : 1;
      if (!f.calls) std::fprintf(stderr, "soak: the engine never mixed on the server\n");
    }
  }
  dj::audio::AudioRouting::clear();
  dj::snd::unbindModules();
  return status;
}
