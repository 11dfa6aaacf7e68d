// The track table over 100,000 tracks: sorting, a keystroke in the search
// box, and the cells of one screen, each timed from the call to the result
// installed in the model, with the GUI-thread stall probe running; and the
// table's view (offscreen) taking a new list, a new order and a repaint
// notice, each to its next painted frame.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <random>

#include "bench/guistall.h"
#include "bench/librarygenerator.h"
#include "browser/models/scantracksfolderworker.h"
#include "browser/models/searchtablemodel.h"
#include "browser/models/tracksort.h"
#include "browser/views/tracklistview.h"
#include "library/tracksearch.h"

using namespace dj::dbase;

namespace {

QString g_path;

// The CPU time of every thread of the process, in ms: the work done in
// parts on the pool's threads counts too.
double processCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

struct Table {
  SearchTableModel model{nullptr, 0};
  TrackList tracks;
};

Table& table() {
  static Table* loaded = [] {
    YPlaylistDatabase* db = YPlaylistDatabase::instance();
    db->changeDatabase(g_path);
    db->loadAllTracks(nullptr, nullptr);
    auto* t = new Table;
    t->tracks = db->allTracks();
    // A real list is in no particular order.
    std::shuffle(t->tracks.begin(), t->tracks.end(), std::mt19937(7));
    t->model.setTracks(t->tracks, {20, QString()}, 0);
    t->model.setMatchReference(dj::bench::trackPath(dj::bench::kTracks / 3));
    return t;
  }();
  return *loaded;
}

template <typename Signal>
void waitFor(SearchTableModel& model, Signal signal) {
  QEventLoop loop;
  QObject::connect(&model, signal, &loop, &QEventLoop::quit);
  loop.exec();
}

const int kSortColumns[] = {ColumnTitle, ColumnArtist,   ColumnBpm,
                            ColumnKey,   ColumnFileDate, ColumnMatch};

void BM_Sort(benchmark::State& state) {
  Table& t = table();
  const int column = kSortColumns[state.range(0)];
  double stall = 0, busy = 0, cpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    t.model.setTracks(t.tracks, {20, QString()}, 0);  // unsorted again
    GuiStallProbe probe;
    const double cpuBefore = processCpuMs();
    state.ResumeTiming();
    t.model.sortTracks(column, Qt::AscendingOrder);
    waitFor(t.model, &SearchTableModel::sortFinished);
    state.PauseTiming();
    cpu += processCpuMs() - cpuBefore;
    stall = std::max(stall, probe.longestGapMs());
    busy = std::max(busy, probe.longestBusyMs());
    state.ResumeTiming();
  }
  state.SetLabel(trackColumnNames()[column].toStdString());
  state.counters["stall_ms"] = stall;
  state.counters["busy_ms"] = busy;  // the GUI thread's own work in the longest gaps
  state.counters["all_cpu_ms"] = cpu / double(state.iterations());  // every thread's
}
BENCHMARK(BM_Sort)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->Iterations(5);

// The sort's own work on the calling thread, without the hand-over: the
// part of BM_Sort that a busy machine cannot stretch by scheduling.
void BM_SortedOrderOnly(benchmark::State& state) {
  Table& t = table();
  const int column = kSortColumns[state.range(0)];
  const MatchReference reference(
      MatchValues::of(*YPlaylistDatabase::instance()->getTrack(dj::bench::trackPath(1))));
  const double cpuBefore = processCpuMs();
  for (auto _ : state)
    benchmark::DoNotOptimize(sortedOrder(t.tracks, column, Qt::AscendingOrder, &reference));
  state.counters["all_cpu_ms"] = (processCpuMs() - cpuBefore) / double(state.iterations());
  state.SetLabel(trackColumnNames()[column].toStdString());
}
BENCHMARK(BM_SortedOrderOnly)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Keystroke(benchmark::State& state) {
  static const char* const kTexts[] = {"77777", "title", "z"};
  const QString text = QString::fromLatin1(kTexts[state.range(0)]);
  const int fields = state.range(1) ? 0x7ff : (SearchTitle | SearchArtist);
  Table& t = table();
  double stall = 0, busy = 0, cpu = 0;
  int rows = 0;
  for (auto _ : state) {
    state.PauseTiming();
    t.model.searchTracks(QString(), fields);
    GuiStallProbe probe;
    const double cpuBefore = processCpuMs();
    state.ResumeTiming();
    t.model.searchTracks(text, fields);
    waitFor(t.model, &SearchTableModel::searchFinished);
    state.PauseTiming();
    cpu += processCpuMs() - cpuBefore;
    stall = std::max(stall, probe.longestGapMs());
    busy = std::max(busy, probe.longestBusyMs());
    rows = t.model.rowCount();
    state.ResumeTiming();
  }
  t.model.searchTracks(QString(), fields);
  state.SetLabel(text.toStdString() + (state.range(1) ? ", all fields" : ", title and artist"));
  state.counters["found"] = rows;
  state.counters["stall_ms"] = stall;
  state.counters["busy_ms"] = busy;
  state.counters["all_cpu_ms"] = cpu / double(state.iterations());
}
BENCHMARK(BM_Keystroke)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// A keystroke's own work on the calling thread: the search and the
// result's length, without the hand-over.
void BM_SearchOnly(benchmark::State& state) {
  static const char* const kTexts[] = {"77777", "title", "z"};
  const QString text = QString::fromLatin1(kTexts[state.range(0)]);
  const int fields = state.range(1) ? 0x7ff : (SearchTitle | SearchArtist);
  Table& t = table();
  const double cpuBefore = processCpuMs();
  for (auto _ : state) {
    const TrackList found = searchTracks(t.tracks, text, fields);
    benchmark::DoNotOptimize(listSeconds(found));
  }
  state.counters["all_cpu_ms"] = (processCpuMs() - cpuBefore) / double(state.iterations());
  state.SetLabel(text.toStdString() + (state.range(1) ? ", all fields" : ", title and artist"));
}
BENCHMARK(BM_SearchOnly)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);

// The same through the list's search index, as the model searches: made
// by each search (the first keystroke of a list, or one after a record's
// text changed; range 1 = 0) or by an earlier one (every later keystroke).
void BM_SearchIndexed(benchmark::State& state) {
  static const char* const kTexts[] = {"77777", "title", "z"};
  const QString text = QString::fromLatin1(kTexts[state.range(0)]);
  const int fields = state.range(1) ? 0x7ff : (SearchTitle | SearchArtist);
  const bool made = state.range(2);
  Table& t = table();
  std::shared_ptr<const TrackSearchIndex> index;
  if (made) searchTracks(t.tracks, text, fields, index);
  const double cpuBefore = processCpuMs();
  for (auto _ : state) {
    if (!made) index.reset();
    const TrackList found = searchTracks(t.tracks, text, fields, index);
    benchmark::DoNotOptimize(listSeconds(found));
  }
  state.counters["all_cpu_ms"] = (processCpuMs() - cpuBefore) / double(state.iterations());
  state.SetLabel(text.toStdString() + (state.range(1) ? ", all fields" : ", title and artist") +
                 (made ? ", index made before" : ", index made"));
}
BENCHMARK(BM_SearchIndexed)
    ->ArgsProduct({{0, 1, 2}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// One screen of the table as a delegate asks for it: 50 rows of every
// column, each role the painting reads.
void BM_ScreenOfCells(benchmark::State& state) {
  Table& t = table();
  static const int kRoles[] = {Qt::DisplayRole,       Qt::DecorationRole, Qt::FontRole,
                               Qt::TextAlignmentRole, Qt::BackgroundRole, Qt::ForegroundRole,
                               Qt::CheckStateRole,    Qt::SizeHintRole};
  const int first = 40000;
  for (auto _ : state) {
    for (int row = first; row < first + 50; ++row)
      for (int column = 0; column < TrackColumnCount; ++column) {
        const QModelIndex index = t.model.index(row, column);
        for (const int role : kRoles) benchmark::DoNotOptimize(t.model.data(index, role));
      }
  }
}
BENCHMARK(BM_ScreenOfCells)->Unit(benchmark::kMillisecond);

// The view over the whole library, shown (offscreen) and painted.
dj::view::TrackListView& shownView() {
  static dj::view::TrackListView* view = [] {
    Table& t = table();
    auto* v = new dj::view::TrackListView(nullptr, 0, false);
    v->resize(1200, 800);
    v->show();
    v->trackModel()->setTracks(t.tracks, {20, QString()}, 0);
    QCoreApplication::processEvents();
    return v;
  }();
  return *view;
}

// Counts the frames a widget paints.
class PaintCounter : public QObject {
 public:
  int frames = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++frames;
    return false;
  }
};

// One change of the view's model, from the call to the first frame the
// viewport paints after the model sent `reported` (a change made on a
// worker comes later than the call), with the probe's longest gap around
// it: the GUI thread's change, the view's reaction and the frame; the wait
// for the update timer is no stall. The first iteration's figures are
// reported apart too.
template <typename Signal, typename Change>
void viewChange(benchmark::State& state, Signal reported, Change change) {
  dj::view::TrackListView& view = shownView();
  PaintCounter painted;
  view.viewport()->installEventFilter(&painted);
  int framesAtChange = -1;  // frames painted when the model last reported
  const QAbstractItemModel* model = view.trackModel();
  const auto changed = [&] { framesAtChange = painted.frames; };
  const QMetaObject::Connection connection = QObject::connect(model, reported, changed);
  double stall = 0, busy = 0, firstStall = -1, firstBusy = -1;
  for (auto _ : state) {
    GuiStallProbe probe;
    framesAtChange = -1;
    change(view);
    while (framesAtChange < 0 || painted.frames == framesAtChange)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    state.PauseTiming();
    probe.stop();
    stall = std::max(stall, probe.longestGapMs());
    busy = std::max(busy, probe.longestBusyMs());
    if (firstStall < 0) {
      firstStall = probe.longestGapMs();
      firstBusy = probe.longestBusyMs();
    }
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
  QObject::disconnect(connection);
  view.viewport()->removeEventFilter(&painted);
  state.counters["rows"] = view.trackModel()->rowCount();
  state.counters["stall_ms"] = stall;
  state.counters["busy_ms"] = busy;  // the thread's own work in the longest gaps
  state.counters["first_stall_ms"] = firstStall;
  state.counters["first_busy_ms"] = firstBusy;
}

void BM_ViewNewList(benchmark::State& state) {
  const TrackList& tracks = table().tracks;
  viewChange(state, &QAbstractItemModel::modelReset, [&](dj::view::TrackListView& view) {
    view.trackModel()->setTracks(tracks, {20, QString()}, 0);
  });
}
BENCHMARK(BM_ViewNewList)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_ViewNewOrder(benchmark::State& state) {
  viewChange(state, &QAbstractItemModel::layoutChanged,
             [](dj::view::TrackListView& view) { view.shuffleTracks(); });
}
BENCHMARK(BM_ViewNewOrder)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_ViewRepaintNotice(benchmark::State& state) {
  viewChange(state, &QAbstractItemModel::dataChanged,
             [](dj::view::TrackListView& view) { view.refreshLayout(); });
}
BENCHMARK(BM_ViewRepaintNotice)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) { return dj::bench::benchMain<QApplication>(argc, argv, g_path); }
