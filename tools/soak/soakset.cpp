#include "tools/soak/soakset.h"

#include <time.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/folders.h"
#include "audio/deck/bassstream.h"
#include "audio/engine/audiomixer.h"
#include "audio/engine/audiorouting.h"
#include "audio/engine/basscontrol.h"
#include "platform/sound/soundapi.h"
#include "platform/system/threadscheduling.h"
#include "tools/render/scenario.h"
#include "tools/soak/callbacktimer.h"

namespace dj::tools {

namespace {

// LSP's stereo compressor, which declares itself real-time safe, out of
// LSP's one large bundle.
constexpr const char* kLspBundle = "lsp-plugins.lv2";
constexpr const char* kCompressor = "compressor_stereo";
constexpr double kTop = 32766.0;  // the end of the controls' step scale

// Where LV2 bundles are looked for: LV2_PATH, else the usual folders.
QStringList lv2Folders() {
  const QString path = qEnvironmentVariable("LV2_PATH");
  if (!path.isEmpty()) return path.split(QLatin1Char(':'), Qt::SkipEmptyParts);
  return {QDir::homePath() + "/.lv2", QStringLiteral("/usr/local/lib/lv2"),
          QStringLiteral("/usr/lib/lv2")};
}

// "ACTION CHANNEL VALUE" at `seconds`.
void add(RenderJob& job, const QString& text, double seconds) {
  RenderJob::Action action;
  if (!RenderJob::parseAction(text + QStringLiteral(" 0"), &action, nullptr)) return;
  action.seconds = seconds;
  job.actions.push_back(action);
}

// A triangle between 0 and the top of the step scale, `period` long, at
// time t shifted by `phase` periods.
int triangle(double t, double period, double phase) {
  const double x = std::fmod(t / period + phase, 1.0);
  return int(std::lround(kTop * (x < 0.5 ? 2.0 * x : 2.0 - 2.0 * x)));
}

}  // namespace

bool SoakSet::linkPlugin(QString* error) {
  QDir lsp;
  bool found = false;
  for (const QString& folder : lv2Folders()) {
    lsp = QDir(QDir(folder).filePath(kLspBundle));
    if (lsp.exists(QStringLiteral("%1.ttl").arg(kCompressor))) {
      found = true;
      break;
    }
  }
  const QStringList binaries =
      found ? lsp.entryList({QStringLiteral("lsp-plugins-lv2*.so")}, QDir::Files) : QStringList();
  if (binaries.isEmpty()) {
    if (error) *error = QStringLiteral("LSP's LV2 plug-ins (%1) are not installed").arg(kLspBundle);
    return false;
  }
  // A bundle of the one plug-in: its manifest statement, its data and the
  // binary, linked.
  const QDir bundle(QDir(common::plugin_effects_folder())
                        .filePath(QStringLiteral("lsp-%1.lv2").arg(kCompressor)));
  const QString data = QStringLiteral("%1.ttl").arg(kCompressor);
  QFile manifest(bundle.filePath(QStringLiteral("manifest.ttl")));
  const bool made =
      QDir().mkpath(bundle.path()) &&
      (QFileInfo::exists(bundle.filePath(data)) ||
       QFile::link(lsp.filePath(data), bundle.filePath(data))) &&
      (QFileInfo::exists(bundle.filePath(binaries[0])) ||
       QFile::link(lsp.filePath(binaries[0]), bundle.filePath(binaries[0]))) &&
      manifest.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
      manifest.write(QStringLiteral("@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                                    "<http://lsp-plug.in/plugins/lv2/%1> a lv2:Plugin ;\n"
                                    "  lv2:binary <%2> ;\n  rdfs:seeAlso <%3> .\n")
                         .arg(kCompressor, binaries[0], data)
                         .toUtf8()) > 0;
  if (!made && error) *error = QStringLiteral("cannot make %1").arg(bundle.path());
  return made;
}

bool SoakSet::addMicrophone(QString* error) {
  using audio::AudioRouting;
  QVector<audio::AudioElement> list;
  AudioRouting::readRouting(list, true);
  QSharedPointer<audio::AudioDevice> capture;
  for (const auto& d : AudioRouting::inputDevices())
    if (d->type == 1) capture = d;
  if (list.isEmpty() || !capture) {
    if (error) *error = QStringLiteral("the audio routing lists no JACK capture ports");
    return false;
  }
  audio::AudioElement mic;
  mic.type = 0;  // every output
  mic.mono = true;
  mic.mono_type = 2;  // in the middle
  mic.device = capture;
  mic.channel = 0;
  list.append(mic);
  AudioRouting::writeRouting(list);
  return true;
}

bool SoakSet::headphonesOnServer(bool on, QString* error) {
  using audio::AudioRouting;
  QVector<audio::AudioElement> list;
  AudioRouting::readRouting(list, true);
  QSharedPointer<audio::AudioDevice> server;
  for (const auto& d : AudioRouting::outputDevices())
    if (d->type == 1) server = d;
  if (list.isEmpty() || !server) {
    if (error) *error = QStringLiteral("the audio routing lists no JACK playback ports");
    return false;
  }
  if (on && server->outputChannels < 4) {
    if (error) *error = QStringLiteral("the server has fewer than four playback ports");
    return false;
  }
  list.erase(std::remove_if(list.begin(), list.end(),
                            [](const audio::AudioElement& e) { return e.type == 1; }),
             list.end());
  if (on) {
    audio::AudioElement phones;
    phones.type = 1;  // headphones
    phones.device = server;
    phones.channel = 2;
    list.append(phones);
  }
  AudioRouting::writeRouting(list);
  return true;
}

SoakSet::Sweeps SoakSet::addSweeps(audio::BassControl* engine, RenderJob& job) {
  const double k = std::min(1.0, job.seconds / Scenario::kMinute);
  int counts[2] = {0, 0};
  Sweeps sweeps;
  for (int i = 0; i < audio::BassControl::kDeckCount; ++i) {
    audio::Deck* deck = engine->deckAt(i);
    if (!deck) continue;
    deck->setHeadphoneCue(true);
    if (auto* stream = dynamic_cast<audio::BassStream*>(deck)) {
      sweeps.plugins = std::max(sweeps.plugins, stream->pluginCount());
      for (int bank = 0; bank < 2; ++bank)
        if (!stream->isEffectBankActive(bank)) stream->toggleEffectBank(bank);
    }
    for (int bank = 0; bank < 2; ++bank)
      counts[bank] = std::max(counts[bank], deck->effectCount(bank));
  }

  // Each effect in turn, bank 1's then bank 2's, over and over: on, every
  // knob from one end to the other, off.
  const int turns = counts[0] + counts[1];
  sweeps.effects = turns;
  const double turn = kTurnSeconds * k;
  // A knob moves every tenth of a second at most, as a hand on a controller
  // sends it; a shorter set has fewer steps rather than more actions.
  const int steps = std::max(2, int(std::lround(turn / 0.1)));
  for (int n = 0; turns > 0 && (n + 1) * turn <= job.seconds; ++n) {
    const int i = n % turns;
    const int bank = i < counts[0] ? 1 : 2;
    const int position = (i < counts[0] ? i : i - counts[0]) + 1;
    const double from = n * turn;
    add(job, QStringLiteral("enable_effect %1 %2").arg(bank).arg(position), from);
    for (int s = 0; s <= steps; ++s) {
      const int value = int(std::lround(kTop * s / steps));
      for (int knob = 1; knob <= kKnobs; ++knob)
        add(job, QStringLiteral("set_effect_param%1 %2 %3").arg(knob).arg(bank).arg(value),
            from + turn * (s + 0.5) / (steps + 1));
    }
    add(job, QStringLiteral("disable_effect %1 %2").arg(bank).arg(position), from + turn * 0.999);
  }

  // The master recorder through most of the set.
  const double scale = job.seconds / Scenario::kMinute;
  add(job, QStringLiteral("record 0 auto"), 1.0 * scale);
  add(job, QStringLiteral("record 0 auto"), job.seconds - 1.0 * scale);

  // Deck 2's key lock back on once its reverse is over (at 16 s of the
  // set's minute, scaled as the set is): from then on both decks play
  // through a stretcher, deck 2 at its slider's last place, as a DJ
  // keeping both keys would.
  add(job, QStringLiteral("toggle_keylock 2 auto"), 16.0 * job.seconds / Scenario::kMinute);

  // The EQ bands and the pass filter, up and down every 8 s (scaled), each
  // out of step with the others, in 80 steps (at most 20 a second).
  const double period = 8.0 * k;
  const double step = std::max(period / 80.0, 0.05);
  for (int deck = 1; deck <= 2; ++deck) {
    add(job, QStringLiteral("toggle_pass_filter %1 auto").arg(deck), 0.0);
    int i = 0;
    for (double t = 0.0; t < job.seconds; t += step, ++i) {
      const double phase = 0.125 * deck;
      add(job, QStringLiteral("bass %1 %2").arg(deck).arg(triangle(t, period, phase)), t);
      add(job, QStringLiteral("medium %1 %2").arg(deck).arg(triangle(t, period, phase + 0.25)), t);
      add(job, QStringLiteral("high %1 %2").arg(deck).arg(triangle(t, period, phase + 0.5)), t);
      add(job,
          QStringLiteral("set_pass_filter_amount %1 %2")
              .arg(deck)
              .arg(triangle(t, period, phase + 0.75)),
          t);
    }
  }
  return sweeps;
}

void NullHeadphones::route(bool on) {
  if (!on) {
    audio::BassControl::setExtraOutputs({});
    return;
  }
  audio::BassControl::setExtraOutputs([](int sampleRate, std::vector<audio::AudioMixer*>& outputs) {
    const snd_core_api& core = snd::core();
    // The null device is open (the engine opens it before its outputs):
    // the mixer made next plays on it.
    if (!core.setDevice(SND_DEVICE_NULL)) return;
    audio::AudioMixer::Route route;
    route.type = 1;  // headphones
    route.channel = 0;
    route.deviceChannels = 2;
    auto* phones = new audio::AudioMixer(route);
    if (phones->openStream(sampleRate, false, nullptr))
      outputs.push_back(phones);
    else
      delete phones;
  });
}

NullHeadphones::NullHeadphones(uint32_t periodFrames, double periodUsecs, bool ranked) {
  route(true);
  m_thread = std::thread(
      [this, periodFrames, periodUsecs, ranked] { run(periodFrames, periodUsecs, ranked); });
}

NullHeadphones::~NullHeadphones() {
  m_stop.store(true);
  if (m_thread.joinable()) m_thread.join();
  route(false);
}

void NullHeadphones::run(uint32_t periodFrames, double periodUsecs, bool ranked) {
  // Through the program's own scheduler, which the engine's tick moves
  // beside a JACK server's clients once the master runs on one.
  if (ranked) platform::ThreadScheduler::shared().applyToCurrentThread(platform::ThreadRole::Audio);
  const int64_t periodNanos = std::max<int64_t>(int64_t(periodUsecs * 1000.0), 100000);
  timespec next{};
  clock_gettime(CLOCK_MONOTONIC, &next);
  while (!m_stop.load()) {
    if (CallbackTimer::timedNullRender(periodFrames)) m_periods.fetch_add(1);
    next.tv_nsec += periodNanos;
    while (next.tv_nsec >= 1000000000) {
      next.tv_nsec -= 1000000000;
      ++next.tv_sec;
    }
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
  }
}

}  // namespace dj::tools
