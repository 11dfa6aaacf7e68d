// The settings window's opening, Ok and Cancel with the start-up's pages,
// and the browser page's genre table filled with a large colour code.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMap>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdlib>

#include "app/settingsmanager.h"
#include "settings/genrewidget.h"
#include "settings/hoverpoints.h"
#include "settings/mixerwidget.h"
#include "settings/settingsabout.h"
#include "settings/settingsgeneralui.h"
#include "settings/settingsmixerui.h"
#include "settings/settingspanelgroup.h"
#include "settings/settingswindow.h"

namespace {

QMap<QString, QString> manyGenres(int count) {
  QMap<QString, QString> genres;
  for (int i = 0; i < count; ++i)
    genres.insert(QString("Genre %1").arg(i, 5, 10, QChar('0')),
                  QColor::fromRgb(QRgb(0x9e3779b9u * unsigned(i))).name());
  return genres;
}

// A shown table emptied and refilled, as the page does at every opening;
// with `repaint` the table's next paint is included.
void setGenres(benchmark::State& state, bool repaint) {
  const QMap<QString, QString> genres = manyGenres(int(state.range(0)));
  GenreWidget table;
  applyGenreTableLook(&table);
  table.resize(175, 400);
  table.show();
  QApplication::processEvents();
  for (auto _ : state) {
    table.clearGenres();
    table.setGenres(genres);
    if (repaint) table.viewport()->repaint();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
void BM_SetGenres(benchmark::State& state) { setGenres(state, false); }
void BM_SetGenresAndPaint(benchmark::State& state) { setGenres(state, true); }
BENCHMARK(BM_SetGenres)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetGenresAndPaint)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);

// The pages as the start-up registers them.
void registerPages() {
  auto* store = dj::settings_manager::instance();
  if (store->panel(Settings_About)) return;
  for (int category :
       {Settings_Audio, Settings_Mapping, Settings_Keyboard, Settings_Mixer, Settings_Browser})
    store->addPanel(category, new dj::settings_panel(SettingsCategory_enum(category)));
  auto* group = new dj::settings_panel_group();
  group->add_panel(new dj::settings_panel(Settings_General));
  group->add_panel(new dj::settings_panel(Settings_Record));
  store->addPanel(Settings_General, group);
  store->addPanel(Settings_About, new dj::settings_about(nullptr));
}

// One step of the window's cycle on the GUI thread, 50 times; "max_ms" is
// the slowest. Ok's file write runs on the store's worker and is waited for
// outside the timing.
enum Step { Open, Ok, Cancel };
void BM_SettingsWindow(benchmark::State& state) {
  registerPages();
  auto* store = dj::settings_manager::instance();
  auto* window = store->window();
  window->resize(1280, 800);
  const auto step = Step(state.range(0));
  // The first opening of a run polishes every page once; it is measured
  // apart ("first_ms").
  QElapsedTimer first;
  first.start();
  store->show_window(true);
  window->repaint();
  state.counters["first_ms"] = first.nsecsElapsed() / 1e6;
  store->close_window(false);
  double worst = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (step != Open) store->show_window(true);
    QApplication::processEvents();
    state.ResumeTiming();
    QElapsedTimer timer;
    timer.start();
    if (step == Open) {
      store->show_window(true);
      window->repaint();
    } else if (step == Ok) {
      window->apply_settings();
    } else {
      window->cancel_settings();
    }
    worst = std::max(worst, timer.nsecsElapsed() / 1e6);
    state.PauseTiming();
    if (step == Open) store->close_window(false);
    store->waitForWrites();
    state.ResumeTiming();
  }
  state.counters["max_ms"] = worst;
}
BENCHMARK(BM_SettingsWindow)
    ->ArgName("open_ok_cancel")
    ->Arg(Open)
    ->Arg(Ok)
    ->Arg(Cancel)
    ->Iterations(50)
    ->Unit(benchmark::kMillisecond);

// The general page's reload (every opening of the window, every Cancel)
// and its accepted save (Ok: keys written, theme step, record published,
// reload), 200 times each; "max_ms" is the slowest.
enum GeneralStep { Load, AcceptedSave };
void BM_GeneralPage(benchmark::State& state) {
  static dj::settings_general_ui* page = new dj::settings_general_ui();
  const auto step = GeneralStep(state.range(0));
  double worst = 0;
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    if (step == Load) {
      page->load_settings();
    } else {
      page->apply_settings();
      page->save_settings();
    }
    worst = std::max(worst, timer.nsecsElapsed() / 1e6);
  }
  state.counters["max_ms"] = worst;
}
BENCHMARK(BM_GeneralPage)
    ->ArgName("load_ok")
    ->Arg(Load)
    ->Arg(AcceptedSave)
    ->Iterations(200)
    ->Unit(benchmark::kMicrosecond);

// The mixer page's reload and accepted save (store, record, the engine's
// signal), 200 times each; "max_ms" is the slowest.
void BM_MixerPage(benchmark::State& state) {
  static dj::settings_mixer_ui* page = new dj::settings_mixer_ui();
  const bool save = state.range(0) == 1;
  double worst = 0;
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    if (save) {
      page->apply_settings();
      page->save_settings();
    } else {
      page->load_settings();
    }
    worst = std::max(worst, timer.nsecsElapsed() / 1e6);
  }
  state.counters["max_ms"] = worst;
}
BENCHMARK(BM_MixerPage)
    ->ArgName("load_ok")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(200)
    ->Unit(benchmark::kMicrosecond);

// One mouse move while a Custom point is dragged on the canvas: both
// filters, the clamp, the sort, the signal and the repaint request.
void BM_CurveDragMove(benchmark::State& state) {
  MixerWidget canvas;
  canvas.setFixedSize(200, 200);
  canvas.deckB()->setEditable(true);
  canvas.deckB()->setPoints(QPolygonF{{0, 200}, {13, 0}, {100, 0}, {200, 0}});
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(100, 0), QPointF(100, 0), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&canvas, &press);
  double worst = 0;
  int y = 0;
  for (auto _ : state) {
    y = (y + 7) % 200;
    QMouseEvent move(QEvent::MouseMove, QPointF(100, y), QPointF(100, y), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QElapsedTimer timer;
    timer.start();
    QApplication::sendEvent(&canvas, &move);
    worst = std::max(worst, timer.nsecsElapsed() / 1e6);
  }
  state.counters["max_ms"] = worst;
}
BENCHMARK(BM_CurveDragMove)->Iterations(2000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // The store reads and writes config.xml under a home of its own.
  QTemporaryDir home;
  setenv("HOME", qPrintable(home.path()), 1);
  setenv("XDG_DOCUMENTS_DIR", qPrintable(home.path() + "/Documents"), 1);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
