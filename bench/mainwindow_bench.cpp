// The main window's layout forms, offscreen: the time each form's setupUi
// takes into a fresh window, and the heap it adds; the whole window with
// its nineteen forms: built, resized, and switched to the extended browser
// and back.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <QApplication>
#include <QLayout>
#include <QTemporaryDir>
#include <memory>

#include "audio/engine/basscontrol.h"
#include "mainwindow/resizableskinview.h"
#include "skin/controls/skinfonts.h"
#include "skin/controls/skinimages.h"
#include "skin/model/viewhub.h"
#include "ui_deck1_panel_widget.h"
#include "ui_deck2_panel_widget.h"
#include "ui_resizable_skin.h"

namespace {

// The heap in use, mapped blocks included: what a form holds stays counted
// even where it reuses memory an earlier form gave back.
long heapKiB() {
  const struct mallinfo2 info = mallinfo2();
  return long((info.uordblks + info.hblkhd) / 1024);
}

std::unique_ptr<dj::view::view_hub> makeWindow() {
  auto window = std::make_unique<dj::view::view_hub>();
  window->setObjectName(QStringLiteral("resizable_skin"));
  return window;
}

// setupUi of the main window form into a new window; the pictures are
// cached after the first round, as they are for the window's later forms.
void mainFormSetup(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto window = makeWindow();
    Ui::resizable_skin form;
    state.ResumeTiming();
    form.setupUi(window.get());
    state.PauseTiming();
    window.reset();
    state.ResumeTiming();
  }
}

// The same with the picture cache emptied first, as at the program's start.
void mainFormSetupColdPictures(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    dj::view::SkinImages::clearCache();
    auto window = makeWindow();
    Ui::resizable_skin form;
    state.ResumeTiming();
    form.setupUi(window.get());
    state.PauseTiming();
    window.reset();
    state.ResumeTiming();
  }
}

// The heap a form holds once built, pictures included; one form is built
// and dropped first, so Qt's one-time costs (style, fonts) are not counted.
void mainFormMemory(benchmark::State& state) {
  long added = 0;
  for (auto _ : state) {
    {
      auto warm = makeWindow();
      Ui::resizable_skin form;
      form.setupUi(warm.get());
    }
    dj::view::SkinImages::clearCache();
    auto window = makeWindow();
    Ui::resizable_skin form;
    const long before = heapKiB();
    form.setupUi(window.get());
    added = heapKiB() - before;
  }
  state.counters["heap_KiB"] = double(added);
}

// Both deck panel forms' setupUi into the placeholders of a built main
// form, as the window does.
void deckFormsSetup(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto window = makeWindow();
    Ui::resizable_skin form;
    form.setupUi(window.get());
    Ui::deck1_panel_widget deck1;
    Ui::deck2_panel_widget deck2;
    state.ResumeTiming();
    deck1.setupUi(form.Deck1_subwidget);
    deck2.setupUi(form.Deck2_subwidget);
    state.PauseTiming();
    window.reset();
    state.ResumeTiming();
  }
}

// The heap the two deck forms add to a built main form.
void deckFormsMemory(benchmark::State& state) {
  long added = 0;
  for (auto _ : state) {
    auto window = makeWindow();
    Ui::resizable_skin form;
    form.setupUi(window.get());
    {
      auto warm = makeWindow();
      Ui::resizable_skin warmForm;
      warmForm.setupUi(warm.get());
      Ui::deck1_panel_widget warmDeck;
      warmDeck.setupUi(warmForm.Deck1_subwidget);
    }
    Ui::deck1_panel_widget deck1;
    Ui::deck2_panel_widget deck2;
    const long before = heapKiB();
    deck1.setupUi(form.Deck1_subwidget);
    deck2.setupUi(form.Deck2_subwidget);
    added = heapKiB() - before;
  }
  state.counters["heap_KiB"] = double(added);
}

// The whole window: the hub, its nineteen forms, the panel registry and
// the status bar; the pictures are cached after the first round.
void windowConstruction(benchmark::State& state) {
  for (auto _ : state) {
    auto window = std::make_unique<dj::view::resizable_skin_view>();
    state.PauseTiming();
    window.reset();
    state.ResumeTiming();
  }
}

// The same with the picture cache emptied first, as at the program's start.
void windowConstructionColdPictures(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    dj::view::SkinImages::clearCache();
    state.ResumeTiming();
    auto window = std::make_unique<dj::view::resizable_skin_view>();
    state.PauseTiming();
    window.reset();
    state.ResumeTiming();
  }
}

// Until every layout has placed its widgets for the window's size.
void settle(QWidget* window) {
  window->layout()->activate();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  QCoreApplication::processEvents();
}

std::unique_ptr<dj::view::resizable_skin_view> shownWindow() {
  auto window = std::make_unique<dj::view::resizable_skin_view>();
  window->setGeometry(0, 0, 1280, 800);
  window->show();
  settle(window.get());
  return window;
}

// One resize between 1280 x 800 and 1920 x 1080, each way in turn, until
// the layouts settle.
void windowResize(benchmark::State& state) {
  auto window = shownWindow();
  bool large = false;
  for (auto _ : state) {
    large = !large;
    window->resize(large ? QSize(1920, 1080) : QSize(1280, 800));
    settle(window.get());
  }
}

// The extended browser switched on and off again (two answers 101), with
// the layouts settled after each.
void extendedBrowserSwitch(benchmark::State& state) {
  auto window = shownWindow();
  for (auto _ : state) {
    window->received_audio_property_changed(dj::AUDIO_EXTEND_BROWSER, 0, 0);
    settle(window.get());
    window->received_audio_property_changed(dj::AUDIO_EXTEND_BROWSER, 0, 0);
    settle(window.get());
  }
}

// The heap the whole window holds once built, pictures included; one
// window is built and dropped first.
void windowMemory(benchmark::State& state) {
  long added = 0;
  for (auto _ : state) {
    std::make_unique<dj::view::resizable_skin_view>().reset();
    dj::view::SkinImages::clearCache();
    const long before = heapKiB();
    auto window = std::make_unique<dj::view::resizable_skin_view>();
    added = heapKiB() - before;
  }
  state.counters["heap_KiB"] = double(added);
}

BENCHMARK(mainFormSetup)->Unit(benchmark::kMillisecond);
BENCHMARK(mainFormSetupColdPictures)->Unit(benchmark::kMillisecond);
BENCHMARK(mainFormMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(deckFormsSetup)->Unit(benchmark::kMillisecond);
BENCHMARK(deckFormsMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(windowConstruction)->Unit(benchmark::kMillisecond);
BENCHMARK(windowConstructionColdPictures)->Unit(benchmark::kMillisecond);
BENCHMARK(windowResize)->Unit(benchmark::kMillisecond);
BENCHMARK(extendedBrowserSwitch)->Unit(benchmark::kMillisecond);
BENCHMARK(windowMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // The window stores its settings when it goes: not in the user's.
  QTemporaryDir home;
  qputenv("HOME", home.path().toUtf8());
  qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
  QApplication app(argc, argv);
  QApplication::setStyle(QStringLiteral("Fusion"));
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
