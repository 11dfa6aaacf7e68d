// Every element of the built-in skin's catalogue (buttons, drop zones, logos,
// beat arrows, the library panel, the switchable and container panels,
// faders and knobs): building them all with no picture decoded yet, one
// engine state value relayed by the main window to all of them (a deck's
// play state, and a deck's volume, which moves a fader), and the resident
// memory they add.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QStringList>
#include <memory>

#include "audio/engine/basscontrol.h"
#include "audio/records/enginerecords.h"
#include "skin/controls/catalogue/catalogue.h"
#include "skin/controls/skinfonts.h"
#include "skin/controls/skinimages.h"
#include "skin/model/viewhub.h"

namespace {

// Every registered family, in catalogue order.
QStringList families() {
  QStringList names;
  for (const dj::view::catalogue_entry& entry : dj::view::catalogue())
    if (!names.contains(QLatin1String(entry.family))) names << QLatin1String(entry.family);
  return names;
}

std::unique_ptr<dj::view::view_hub> makeHub() {
  auto hub = std::make_unique<dj::view::view_hub>();
  hub->setObjectName(QStringLiteral("resizable_skin"));
  return hub;
}

// Builds every element of the catalogue under stage; returns how many.
int buildAll(QWidget* stage) {
  int built = 0;
  for (const dj::view::catalogue_entry& entry : dj::view::catalogue()) {
    entry.create(stage);
    ++built;
  }
  return built;
}

long residentKiB() {
  QFile statm(QStringLiteral("/proc/self/statm"));
  if (!statm.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> fields = statm.readAll().split(' ');
  return fields.size() > 1 ? fields[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

void constructColdCache(benchmark::State& state) {
  auto hub = makeHub();
  int built = 0;
  for (auto _ : state) {
    state.PauseTiming();
    dj::view::SkinImages::clearCache();
    auto* stage = new QWidget(hub.get());
    state.ResumeTiming();
    built = buildAll(stage);
    state.PauseTiming();
    delete stage;
    state.ResumeTiming();
  }
  state.counters["elements"] = built;
}

void relayOneProperty(benchmark::State& state) {
  auto hub = makeHub();
  auto* stage = new QWidget(hub.get());
  const int built = buildAll(stage);
  bool playing = false;
  for (auto _ : state) {
    playing = !playing;
    hub->received_audio_property_changed(playing ? dj::AUDIO_PLAYING : dj::AUDIO_PAUSED, 1,
                                         QVariant(playing));
  }
  state.counters["elements"] = built;
}

// A volume that moves every time, so the deck's fader repaints.
void relayFaderPosition(benchmark::State& state) {
  auto hub = makeHub();
  auto* stage = new QWidget(hub.get());
  const int built = buildAll(stage);
  dj::AudioProp volume;
  for (auto _ : state) {
    volume.steps = volume.steps == 20000 ? 21000 : 20000;
    hub->received_audio_property_changed(dj::AUDIO_DECK_VOLUME, 1, QVariant::fromValue(volume));
  }
  state.counters["elements"] = built;
}

// Run alone (--benchmark_filter=residentMemory) for a fresh heap. One
// element of each family is built first, so Qt's one-time costs (style,
// fonts) are not counted.
void residentMemory(benchmark::State& state) {
  long added = 0;
  int built = 0;
  for (auto _ : state) {
    auto hub = makeHub();
    for (const QString& family : families())
      delete dj::view::catalogue_family(family).front()->create(hub.get());
    dj::view::SkinImages::clearCache();
    const long before = residentKiB();
    auto* stage = new QWidget(hub.get());
    built = buildAll(stage);
    added = residentKiB() - before;
  }
  state.counters["elements"] = built;
  state.counters["resident_KiB"] = double(added);
}

BENCHMARK(constructColdCache)->Unit(benchmark::kMillisecond);
BENCHMARK(relayOneProperty)->Unit(benchmark::kMicrosecond);
BENCHMARK(relayFaderPosition)->Unit(benchmark::kMicrosecond);
BENCHMARK(residentMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  dj::view::installSkinFonts();
  dj::audio::BassControl::MonitorSources sources;
  sources.timerTicks = false;
  dj::audio::BassControl::setMonitorSources(sources);
  dj::audio::BassControl::setDeckFactory({});
  dj::audio::BassControl::instance();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  dj::audio::BassControl::deleteInstance();
  return 0;
}
