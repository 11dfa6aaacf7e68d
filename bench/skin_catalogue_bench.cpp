// The built-in skin's 312 buttons, 18 drop zones, 15 logos and 89 text
// zones: building them all with no picture decoded yet, one engine state
// value relayed by the main window to all of them, and the resident memory
// they add.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <memory>
#include <vector>

#include "audio/engine/basscontrol.h"
#include "skin/controls/catalogue/catalogue.h"
#include "skin/controls/skinfonts.h"
#include "skin/controls/skinimages.h"
#include "skin/model/viewhub.h"

namespace {

// The buttons, drop zones and logos; then the same with the text zones.
const std::vector<const char*> kControls = {"skin_buttons", "skin_dropzones", "skin_logos"};
const std::vector<const char*> kWithText = {"skin_buttons", "skin_dropzones", "skin_logos",
                                            "skin_textzones"};

std::unique_ptr<dj::view::view_hub> makeHub() {
  auto hub = std::make_unique<dj::view::view_hub>();
  hub->setObjectName(QStringLiteral("resizable_skin"));
  return hub;
}

// Builds every element of the families under stage; returns how many.
int buildAll(QWidget* stage, const std::vector<const char*>& families) {
  int built = 0;
  for (const char* family : families) {
    for (const dj::view::catalogue_entry* entry : dj::view::catalogue_family(family)) {
      entry->create(stage);
      ++built;
    }
  }
  return built;
}

long residentKiB() {
  QFile statm(QStringLiteral("/proc/self/statm"));
  if (!statm.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> fields = statm.readAll().split(' ');
  return fields.size() > 1 ? fields[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

void constructColdCache(benchmark::State& state, const std::vector<const char*>& families) {
  auto hub = makeHub();
  int built = 0;
  for (auto _ : state) {
    state.PauseTiming();
    dj::view::SkinImages::clearCache();
    auto* stage = new QWidget(hub.get());
    state.ResumeTiming();
    built = buildAll(stage, families);
    state.PauseTiming();
    delete stage;
    state.ResumeTiming();
  }
  state.counters["elements"] = built;
}

void relayOneProperty(benchmark::State& state, const std::vector<const char*>& families) {
  auto hub = makeHub();
  auto* stage = new QWidget(hub.get());
  const int built = buildAll(stage, families);
  bool playing = false;
  for (auto _ : state) {
    playing = !playing;
    hub->received_audio_property_changed(playing ? dj::AUDIO_PLAYING : dj::AUDIO_PAUSED, 1,
                                         QVariant(playing));
  }
  state.counters["elements"] = built;
}

// Run alone (--benchmark_filter=residentMemory) for a fresh heap. One
// element of each family is built first, so Qt's one-time costs (style,
// fonts) are not counted.
void residentMemory(benchmark::State& state, const std::vector<const char*>& families) {
  long added = 0;
  int built = 0;
  for (auto _ : state) {
    auto hub = makeHub();
    for (const char* family : families)
      delete dj::view::catalogue_family(family).front()->create(hub.get());
    dj::view::SkinImages::clearCache();
    const long before = residentKiB();
    auto* stage = new QWidget(hub.get());
    built = buildAll(stage, families);
    added = residentKiB() - before;
  }
  state.counters["elements"] = built;
  state.counters["resident_KiB"] = double(added);
}

BENCHMARK_CAPTURE(constructColdCache, controls, kControls)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(constructColdCache, withText, kWithText)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(relayOneProperty, controls, kControls)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(relayOneProperty, withText, kWithText)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(residentMemory, controls, kControls)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(residentMemory, withText, kWithText)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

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
