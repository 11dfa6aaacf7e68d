// The library panel over the 100,000-track library (offscreen): building it
// and showing its first frame, the table showing All Songs, and a new
// highlight colour from the settings repainting it, each to the next frame
// the table paints; saving the shown list as a playlist until the store has
// written it; a search typed letter by letter until its result and footer
// are in. The GUI-thread stall probe runs throughout.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <memory>

#include "app/appsettings.h"
#include "app/messageboxprovider.h"
#include "bench/guistall.h"
#include "bench/librarygenerator.h"
#include "browser/models/searchtablemodel.h"
#include "browser/views/browserview.h"
#include "browser/views/exportformatpopup.h"
#include "browser/views/tracklistview.h"
#include "library/yplaylistdatabase.h"

using namespace dj::dbase;

namespace {

QString g_path;

void loadLibrary() {
  static const bool loaded = [] {
    YPlaylistDatabase* db = YPlaylistDatabase::instance();
    db->changeDatabase(g_path);
    db->loadAllTracks(nullptr, nullptr);
    dj::app_settings::update([](dj::published_settings& s) {
      s.browser_options = cfg_browser();
      s.browser_options.writeTags = true;
      s.browser_options.highlightColor = "#1F1F1F";
      s.browser_options.colorIntensity = 0.15f;
    });
    return true;
  }();
  (void)loaded;
}

class Panel : public dj::view::browser_view {
 public:
  using browser_view::browser_view;
  using browser_view::searchEdit;
  using browser_view::trackTable;
};

// Counts the frames a widget paints.
class PaintCounter : public QObject {
 public:
  int frames = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++frames;
    return false;
  }
};

void untilPainted(const PaintCounter& painted, int before) {
  while (painted.frames == before) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

std::unique_ptr<Panel> shownPanel() {
  auto panel = std::make_unique<Panel>(nullptr, "default;Arial,8,-1,5,50,0,0,0,0,0;#000000");
  panel->resize(1400, 400);
  return panel;
}

void BM_BuildAndShowPanel(benchmark::State& state) {
  loadLibrary();
  double stall = 0;
  for (auto _ : state) {
    GuiStallProbe probe;
    std::unique_ptr<Panel> panel = shownPanel();
    PaintCounter painted;
    panel->trackTable->viewport()->installEventFilter(&painted);
    panel->show();
    untilPainted(painted, 0);
    state.PauseTiming();
    probe.stop();
    stall = std::max(stall, probe.longestGapMs());
    panel->trackTable->viewport()->removeEventFilter(&painted);
    panel.reset();
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
  state.counters["stall_ms"] = stall;
}
BENCHMARK(BM_BuildAndShowPanel)->Unit(benchmark::kMillisecond)->Iterations(5);

// Runs the event loop until the table's model installs the list it loads.
void showAllSongs(Panel& panel) {
  QEventLoop loop;
  QObject::connect(panel.trackTable->trackModel(), &SearchTableModel::updateTable, &loop,
                   &QEventLoop::quit);
  panel.trackTable->filterAllSongs();
  loop.exec();
}

// One change of the shown panel, from the call to the table's next frame.
// The stall probe starts once the panel is shown.
template <typename Change>
void panelChange(benchmark::State& state, bool allSongsFirst, Change change) {
  loadLibrary();
  std::unique_ptr<Panel> panel = shownPanel();
  panel->show();
  PaintCounter painted;
  panel->trackTable->viewport()->installEventFilter(&painted);
  untilPainted(painted, 0);
  if (allSongsFirst) showAllSongs(*panel);
  QCoreApplication::processEvents();
  double stall = 0, busy = 0;
  int round = 0;
  for (auto _ : state) {
    GuiStallProbe probe;
    const int before = painted.frames;
    change(*panel, round++);
    untilPainted(painted, before);
    state.PauseTiming();
    probe.stop();
    stall = std::max(stall, probe.longestGapMs());
    busy = std::max(busy, probe.longestBusyMs());
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
  panel->trackTable->viewport()->removeEventFilter(&painted);
  state.counters["rows"] = panel->trackTable->model()->rowCount();
  state.counters["stall_ms"] = stall;
  state.counters["busy_ms"] = busy;
}

void BM_ShowAllSongs(benchmark::State& state) {
  panelChange(state, false, [](Panel& panel, int) { showAllSongs(panel); });
}
BENCHMARK(BM_ShowAllSongs)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_HighlightColourChange(benchmark::State& state) {
  panelChange(state, true, [](Panel&, int round) {
    dj::app_settings::update([round](dj::published_settings& s) {
      s.browser_options.highlightColor = round % 2 ? "#1F1F1F" : "#203040";
    });
    emit dj::app_settings::instance().settings_changed(Settings_Browser);
  });
}
BENCHMARK(BM_HighlightColourChange)->Unit(benchmark::kMillisecond)->Iterations(10);

// "&Save..." over All Songs: the 100,000 rows written as a playlist file
// and its rows by the store, from the command to the store's answer.
void BM_SaveShownListAsPlaylist(benchmark::State& state) {
  loadLibrary();
  std::unique_ptr<Panel> panel = shownPanel();
  panel->show();
  showAllSongs(*panel);
  QCoreApplication::processEvents();
  int round = 0;
  dj::MessageBoxProvider::setDialogAnswerer([&round](QDialog& dialog) {
    auto* popup = qobject_cast<ExportFormatPopup*>(&dialog);
    if (!popup) return int(QDialog::Rejected);
    popup->playlistName = QString("Bench%1").arg(round);
    return int(QDialog::Accepted);
  });
  double stall = 0, busy = 0;
  for (auto _ : state) {
    GuiStallProbe probe;
    QEventLoop loop;
    QObject::connect(panel->trackTable->trackModel(), &SearchTableModel::exportFinished, &loop,
                     &QEventLoop::quit);
    panel->SavePlaylist();
    loop.exec();
    state.PauseTiming();
    probe.stop();
    stall = std::max(stall, probe.longestGapMs());
    busy = std::max(busy, probe.longestBusyMs());
    ++round;
    // The panel shows the new playlist now; every round saves All Songs.
    QCoreApplication::processEvents();
    showAllSongs(*panel);
    state.ResumeTiming();
  }
  dj::MessageBoxProvider::setDialogAnswerer(nullptr);
  state.counters["rows"] = panel->trackTable->model()->rowCount();
  state.counters["stall_ms"] = stall;
  state.counters["busy_ms"] = busy;
}
BENCHMARK(BM_SaveShownListAsPlaylist)->Unit(benchmark::kMillisecond)->Iterations(3);

// "number 9" typed into the search field over All Songs, one letter at a
// time as a user types, each letter's search run to its result.
void BM_SearchTypedOverTheList(benchmark::State& state) {
  loadLibrary();
  std::unique_ptr<Panel> panel = shownPanel();
  panel->show();
  showAllSongs(*panel);
  QCoreApplication::processEvents();
  const QString typed = QStringLiteral("number 9");
  double stall = 0, busy = 0;
  for (auto _ : state) {
    GuiStallProbe probe;
    for (qsizetype n = 1; n <= typed.size(); ++n) {
      QEventLoop loop;
      QObject::connect(panel->trackTable->trackModel(), &SearchTableModel::searchFinished, &loop,
                       &QEventLoop::quit);
      panel->searchEdit->setText(typed.left(n));
      loop.exec();
    }
    state.PauseTiming();
    probe.stop();
    stall = std::max(stall, probe.longestGapMs());
    busy = std::max(busy, probe.longestBusyMs());
    panel->searchEdit->clear();
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
  state.counters["rows"] = panel->trackTable->model()->rowCount();
  state.counters["stall_ms"] = stall;
  state.counters["busy_ms"] = busy;
}
BENCHMARK(BM_SearchTypedOverTheList)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) { return dj::bench::benchMain<QApplication>(argc, argv, g_path); }
