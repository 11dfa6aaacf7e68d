// The effect editor on the GUI thread: showing an effect of nine filters on
// the effects page, and one move of a parameter slider's value handle.
// "max_ms" is the slowest iteration.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>

#include "app/appsettings.h"
#include "app/messageboxprovider.h"
#include "audio/effects/caudioeffectzpeffect.h"
#include "audio/effects/effectconfig.h"
#include "audio/effects/zpfilteragc.h"
#include "audio/effects/zpfilterbitcrush.h"
#include "audio/effects/zpfilterchorusflanger.h"
#include "audio/effects/zpfilterdelay.h"
#include "audio/effects/zpfilterdynamics.h"
#include "audio/effects/zpfilterphaser.h"
#include "audio/effects/zpfilterprameq.h"
#include "audio/effects/zpfilterresonancelp.h"
#include "audio/effects/zpfilterreverb.h"
#include "effecteditor/settingseffects.h"
#include "effecteditor/widgets/customslider.h"
#include "effecteditor/widgets/floattripleslider.h"
#include "effecteditor/widgets/singlepopup.h"

namespace {

const char* const kFilters[] = {"BitCrush", "ChorusFlanger", "Delay",  "Dynamics", "ParamEQ",
                                "Phaser",   "Resonance",     "Reverb", "AGC"};

// Switching from a preset to an effect of one filter of every type, with
// the page's repaint.
void BM_ShowNineFilterEffect(benchmark::State& state) {
  dj::app_settings::update([](dj::published_settings& s) { s.output_samplerate = 48000; });
  dj::audio::EffectConfig effects;
  dj::audio::settings_effects page(&effects);
  page.resize(900, 520);
  page.show();
  page.findChild<QPushButton*>("_createEffectPushButton")->click();
  for (const char* name : kFilters) {
    dj::MessageBoxProvider::setMenuAnswerer([name](QMenu& menu, QPoint) -> QAction* {
      for (QAction* a : menu.actions())
        if (a->text() == QLatin1String(name)) return a;
      return nullptr;
    });
    page.findChild<QPushButton*>("addFilterPushButton")->click();
  }
  auto* list = page.findChild<QListWidget*>("_customFilterListWidget");
  const int custom = effects.count() - 1;
  double worst = 0;
  double selecting = 0;
  for (auto _ : state) {
    state.PauseTiming();
    list->setCurrentRow(0);
    QApplication::processEvents();
    state.ResumeTiming();
    QElapsedTimer timer;
    timer.start();
    list->setCurrentRow(custom);
    selecting += timer.nsecsElapsed() / 1e6;
    page.repaint();
    worst = std::max(worst, timer.nsecsElapsed() / 1e6);
  }
  state.counters["max_ms"] = worst;
  state.counters["select_ms"] = selecting / double(state.iterations());
}
BENCHMARK(BM_ShowNineFilterEffect)->Iterations(100)->Unit(benchmark::kMillisecond);

// One position step of the value handle: the float value, the clamp, the
// report to a receiver and the band's repaint request.
void BM_ValueHandleMove(benchmark::State& state) {
  QWidget host;
  SinglePopUp::useHost(&host);
  auto* slider = new FloatTripleSlider(&host);
  slider->resize(445, 24);
  host.show();
  slider->setRangeAndValues(20, 20000, 20, 20000, 1000);
  float received = 0;
  QObject::connect(slider, &FloatTripleSlider::signalChangeValue,
                   [&received](float v, float, float, int) { received = v; });
  CustomSlider* value = slider->valueSlider();
  int position = 0;
  double worst = 0;
  for (auto _ : state) {
    position = position >= 9999 ? 1 : position + 1;
    QElapsedTimer timer;
    timer.start();
    value->setValue(position);
    worst = std::max(worst, timer.nsecsElapsed() / 1e6);
  }
  benchmark::DoNotOptimize(received);
  state.counters["max_ms"] = worst;
  SinglePopUp::useHost(nullptr);
}
BENCHMARK(BM_ValueHandleMove)->Iterations(5000)->Unit(benchmark::kMicrosecond);

// Building one filter's pane: the form, the style sheets, the fill and the
// connections (and the ParamEQ's first curve). Argument: the filter.
const std::function<dj::audio::ZPKitFilter*()> kPaneFilters[] = {
    [] { return new dj::audio::ZPFilterAGC(48000.0f, 2); },
    [] { return new dj::audio::ZPFilterPramEQ(48000.0f, 2); },
    [] { return new dj::audio::ZPFilterDynamics(48000.0f, 2); },
    [] { return new dj::audio::ZPFilterBitCrush(48000.0f, 2); },
    [] { return new dj::audio::ZPFilterResonanceLp(48000.0f, 2); },
    [] { return new dj::audio::ZPFilterPhaser(48000.0f, 2); },
    [] { return new dj::audio::ZPFilterDelay(48000.0f, 2); },
    [] { return new dj::audio::ZPFilterChorusFlanger(48000.0f, 2); },
    [] { return new dj::audio::ZPFilterReverb(48000.0f, 2); },
};
const char* const kPaneNames[] = {"AGC",    "ParamEQ", "Dynamics",      "BitCrush", "Resonance",
                                  "Phaser", "Delay",   "ChorusFlanger", "Reverb"};

void BM_BuildPane(benchmark::State& state) {
  QWidget host;
  SinglePopUp::useHost(&host);
  double worst = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<dj::audio::ZPKitFilter> filter(kPaneFilters[state.range(0)]());
    state.ResumeTiming();
    QElapsedTimer timer;
    timer.start();
    benchmark::DoNotOptimize(filter->createEditorWidget(nullptr));
    worst = std::max(worst, timer.nsecsElapsed() / 1e6);
    state.PauseTiming();
    filter.reset();
    state.ResumeTiming();
  }
  state.SetLabel(kPaneNames[state.range(0)]);
  state.counters["max_ms"] = worst;
  SinglePopUp::useHost(nullptr);
}
BENCHMARK(BM_BuildPane)->DenseRange(0, 8)->Iterations(50)->Unit(benchmark::kMillisecond);

// A value-handle step on the ParamEQ pane's frequency slider, with the
// master's filter and two mirrors' copies connected: three filters take the
// value, the source writes its label, recomputes the curve and asks the
// graph to repaint.
void BM_ParamEqHandleMoveWithTwoMirrors(benchmark::State& state) {
  QWidget host;
  SinglePopUp::useHost(&host);
  dj::audio::CAudioEffectZPEffect master(0);
  auto* eq = new dj::audio::ZPFilterPramEQ(48000.0f, 2);
  QWidget* pane = eq->createEditorWidget(&host);
  master.addFilter(eq);
  dj::audio::CAudioEffectZPEffect first(master, 1000);
  dj::audio::CAudioEffectZPEffect second(master, 2000);
  host.resize(445, 434);
  pane->resize(445, 434);
  host.show();
  CustomSlider* value =
      pane->findChild<FloatTripleSlider*>("_param1HorizontalSlider")->valueSlider();
  int position = value->minimum();
  double worst = 0;
  for (auto _ : state) {
    position = position >= value->maximum() ? value->minimum() + 1 : position + 1;
    QElapsedTimer timer;
    timer.start();
    value->setValue(position);
    worst = std::max(worst, timer.nsecsElapsed() / 1e6);
  }
  benchmark::DoNotOptimize(second.filters().first()->getParam(0));
  state.counters["max_ms"] = worst;
  SinglePopUp::useHost(nullptr);
}
BENCHMARK(BM_ParamEqHandleMoveWithTwoMirrors)->Iterations(200)->Unit(benchmark::kMicrosecond);

// A master's filter whose pane is shown, and two mirrors' copies sharing
// that pane, as a deck's effect bank holds them.
struct PaneWithTwoMirrors {
  explicit PaneWithTwoMirrors(dj::audio::ZPKitFilter* filter) {
    SinglePopUp::useHost(&host);
    pane = filter->createEditorWidget(&host);
    master.addFilter(filter);
    first = std::make_unique<dj::audio::CAudioEffectZPEffect>(master, 1000);
    second = std::make_unique<dj::audio::CAudioEffectZPEffect>(master, 2000);
    host.resize(650, 560);
    pane->resize(650, 560);
    host.show();
  }
  ~PaneWithTwoMirrors() { SinglePopUp::useHost(nullptr); }
  template <class T>
  T* child(const char* name) {
    return pane->findChild<T*>(QLatin1String(name));
  }
  QWidget host;
  dj::audio::CAudioEffectZPEffect master{0};
  QWidget* pane = nullptr;
  std::unique_ptr<dj::audio::CAudioEffectZPEffect> first, second;
};

// A value-handle step on the phaser pane's modulation-range slider, with
// the master's filter and two mirrors' copies taking it.
void BM_PhaserHandleMoveWithTwoMirrors(benchmark::State& state) {
  PaneWithTwoMirrors p(new dj::audio::ZPFilterPhaser(48000.0f, 2));
  CustomSlider* value = p.child<FloatTripleSlider>("_param1HorizontalSlider")->valueSlider();
  int position = value->minimum();
  double worst = 0;
  for (auto _ : state) {
    position = position >= value->maximum() ? value->minimum() + 1 : position + 1;
    QElapsedTimer timer;
    timer.start();
    value->setValue(position);
    worst = std::max(worst, timer.nsecsElapsed() / 1e6);
  }
  state.counters["max_ms"] = worst;
}
BENCHMARK(BM_PhaserHandleMoveWithTwoMirrors)->Iterations(200)->Unit(benchmark::kMicrosecond);

// A "Use BPM" click on the chorus/flanger pane, on and off in turn: three
// filters take the flag, then the whole pane is refilled and its moves
// reach all three.
void BM_ChorusFlangerUseBpmClick(benchmark::State& state) {
  PaneWithTwoMirrors p(new dj::audio::ZPFilterChorusFlanger(48000.0f, 2));
  auto* useBpm = p.child<QCheckBox>("_useBpmCheckBox");
  double worst = 0;
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    useBpm->click();
    worst = std::max(worst, timer.nsecsElapsed() / 1e6);
  }
  state.counters["max_ms"] = worst;
}
BENCHMARK(BM_ChorusFlangerUseBpmClick)->Iterations(200)->Unit(benchmark::kMillisecond);

// Loading a preset on the reverb pane, "Small room" and back in turn: three
// filters load it, then the twelve groups are refilled.
void BM_ReverbPresetLoad(benchmark::State& state) {
  PaneWithTwoMirrors p(new dj::audio::ZPFilterReverb(48000.0f, 2));
  auto* presets = p.child<QComboBox>("_loadPresetComboBox");
  double worst = 0;
  for (auto _ : state) {
    const int next = presets->currentIndex() == 4 ? 0 : 4;
    QElapsedTimer timer;
    timer.start();
    presets->setCurrentIndex(next);
    worst = std::max(worst, timer.nsecsElapsed() / 1e6);
  }
  state.counters["max_ms"] = worst;
}
BENCHMARK(BM_ReverbPresetLoad)->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QTemporaryDir home;
  setenv("HOME", qPrintable(home.path()), 1);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
