// The text zone's formatter for a deck's read-outs: the time zones (elapsed
// and remaining at the deck's tempo), the BPM, the title, and a 10,000
// character title, each formatted as a paint formats it. The view is not
// shown; only format_text runs.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <memory>

#include "audio/engine/basscontrol.h"
#include "skin/controls/textzoneview.h"

namespace {

using dj::view::textzone_view;

std::unique_ptr<textzone_view> deckZone(const QString& format, const QString& title) {
  auto zone = std::make_unique<textzone_view>(
      nullptr, QStringLiteral("0;1;0;%1;#ffffff;;1;1;left;200;20;0").arg(format));
  dj::AudioMediaInfo info;
  info.title = title;
  info.artist = QStringLiteral("Artist");
  info.lengthSeconds = 312.5;
  zone->received_audio_property_changed(dj::AUDIO_MEDIA_INFO, 1, QVariant::fromValue(info));
  dj::AUDIOBPMResults bpm;
  bpm.bpm = 124.0;
  zone->received_audio_property_changed(dj::AUDIO_BPM_RESULTS, 1, QVariant::fromValue(bpm));
  zone->received_audio_property_changed(dj::AUDIO_TEMPO_RATE, 1, QVariant(1.03));
  dj::AudioSongPos pos;
  pos.deck[0] = 97.0;
  zone->received_audio_position_changed(dj::AUDIO_SONG_POSITIONS, 1, QVariant::fromValue(pos));
  return zone;
}

void formatTemplate(benchmark::State& state, const QString& format, const QString& title) {
  std::unique_ptr<textzone_view> zone = deckZone(format, title);
  for (auto _ : state) benchmark::DoNotOptimize(zone->format_text(format));
  state.SetLabel(format.left(24).toStdString());
}

void deckSpent(benchmark::State& state) { formatTemplate(state, "%Pspent", "Title"); }
void deckLeft(benchmark::State& state) { formatTemplate(state, "%Pleft", "Title"); }
void deckBpm(benchmark::State& state) { formatTemplate(state, "%Pbpm", "Title"); }
void deckTitle(benchmark::State& state) { formatTemplate(state, "%title - %author", "Title"); }
void longTitle(benchmark::State& state) {
  // Full of percent signs, none of which may be read as a code.
  formatTemplate(state, "%title", QString(10000, QLatin1Char('x')).replace(7, 5, "%loop"));
}

BENCHMARK(deckSpent);
BENCHMARK(deckLeft);
BENCHMARK(deckBpm);
BENCHMARK(deckTitle);
BENCHMARK(longTitle);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  dj::audio::BassControl::MonitorSources sources;
  sources.timerTicks = false;
  dj::audio::BassControl::setMonitorSources(sources);
  dj::audio::BassControl::instance();  // the position zones connect to it
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  dj::audio::BassControl::deleteInstance();
  return 0;
}
