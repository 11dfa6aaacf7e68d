// The browser tree expanding a folder of 10,000 sub-folders and 10,000
// files in a tree view: the time until its children are shown, and the
// longest the GUI thread's event loop stood still meanwhile. Then the same
// in the library's own tree view, with the folder changed on disk between
// two openings, so that its check and its second listing are measured too.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeView>

#include "bench/guistall.h"
#include "browser/models/browsermodel.h"
#include "browser/views/explorertreeview.h"
#include "library/yplaylistdatabase.h"

using namespace dj::dbase;

namespace {

// Counts the sub-folders and the files separately, so the folder on disk holds 20,000 entries. The
// tree is expected to show the sub-folders alone: the files add to the work of listing but give no
// rows, which is why the loops below wait for kFolders rows.
constexpr int kFolders = 10000;
QString g_folder;

// Numbers are padded to five digits, so i = 42 gives "folder 00042" and "track 00042.mp3". The
// files stay empty, and each is closed as its QFile leaves scope.
void makeFolder(const QString& root) {
  QDir().mkpath(root);
  for (int i = 0; i < kFolders; ++i) {
    QDir().mkdir(QString("%1/folder %2").arg(root).arg(i, 5, 10, QChar('0')));
    QFile file(QString("%1/track %2.mp3").arg(root).arg(i, 5, 10, QChar('0')));
    file.open(QIODevice::WriteOnly);
  }
}

// Each pass builds a new model and view, so the expansion starts from a favourite that has not
// been listed yet. The counters keep the worst pass, while the benchmark's own time is the mean.
void BM_ExpandLargeFolder(benchmark::State& state) {
  double worstStallMs = 0;
  double worstBusyMs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    BrowserModel model(nullptr, 0);
    QTreeView view;
    view.setUniformRowHeights(true);
    view.setModel(&model);
    view.resize(300, 600);
    view.show();
    model.addFavoriteFolder(g_folder);
    // Takes the last top-level row to be the favourite just added.
    const QModelIndex favourite = model.index(model.rowCount() - 1, 0);
    QCoreApplication::processEvents();
    state.ResumeTiming();

    GuiStallProbe probe;
    view.expand(favourite);
    // Listing finishes through the event loop, so this thread must keep turning it; blocking here
    // would hold up the rows being waited for.
    while (model.rowCount(favourite) < kFolders)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    QCoreApplication::processEvents();  // the view lays the rows out
    probe.stop();
    worstStallMs = std::max(worstStallMs, probe.longestGapMs());
    worstBusyMs = std::max(worstBusyMs, probe.longestBusyMs());

    state.PauseTiming();
    // The loop above also ends when there are too many rows, so this test for equality catches a
    // surplus, such as 20,000 rows if files were shown too.
    if (model.rowCount(favourite) != kFolders) state.SkipWithError("children missing");
    model.deleteFavoriteFolder(favourite);
    state.ResumeTiming();
  }
  state.counters["stall_ms"] = worstStallMs;
  state.counters["busy_ms"] = worstBusyMs;
}
BENCHMARK(BM_ExpandLargeFolder)->Unit(benchmark::kMillisecond)->Iterations(10);

// The first listing, the collapse and the new time stamp are untimed. The timed part is the check
// that activateItem starts, then the second listing that expand asks for.
void BM_ExpandChangedFolderInTheTreeView(benchmark::State& state) {
  double worstStallMs = 0;
  double worstBusyMs = 0;
  // Raised by one in each pass, from 1,600,000,001 to 1,600,000,010 over ten passes, so the
  // folder's time always differs from the one the previous pass left.
  time_t stamp = 1'600'000'000;
  for (auto _ : state) {
    state.PauseTiming();
    dj::view::ExplorerTreeView view(QFont("DejaVu Sans", 9), nullptr, 0);
    BrowserModel& model = *view.browserModel();
    view.resize(300, 600);
    view.show();
    model.addFavoriteFolder(g_folder);
    const QPersistentModelIndex favourite(model.index(model.rowCount() - 1, 0));
    BrowserTreeItem* item = model.itemFor(favourite);
    view.expand(favourite);
    while (!item->populated || item->loading || model.rowCount(favourite) < kFolders)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    view.collapse(favourite);
    QCoreApplication::processEvents();
    // Changed on disk since it was listed.
    const timespec times[2] = {{++stamp, 0}, {stamp, 0}};
    // Sets the access and modification times only. No entry is added or removed, so the second
    // listing must again reach kFolders rows.
    utimensat(AT_FDCWD, QFile::encodeName(g_folder).constData(), times, 0);
    state.ResumeTiming();

    GuiStallProbe probe;
    view.activateItem(favourite);
    while (view.pendingFolderChecks() > 0)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    // The check must have cleared the flag by now. Were it still set, the expansion below would
    // not be measuring a second listing.
    if (item->populated) state.SkipWithError("the change was not seen");
    view.expand(favourite);
    // The row count alone cannot tell the second listing from the first, since both have 10,000
    // rows; the item's two flags do.
    while (!item->populated || item->loading || model.rowCount(favourite) < kFolders)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    QCoreApplication::processEvents();  // the view lays the rows out
    probe.stop();
    worstStallMs = std::max(worstStallMs, probe.longestGapMs());
    worstBusyMs = std::max(worstBusyMs, probe.longestBusyMs());

    state.PauseTiming();
    model.deleteFavoriteFolder(favourite);
    state.ResumeTiming();
  }
  state.counters["stall_ms"] = worstStallMs;
  state.counters["busy_ms"] = worstBusyMs;
}
BENCHMARK(BM_ExpandChangedFolderInTheTreeView)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

// The environment has to be set before QApplication is built, because Qt picks its platform
// plug-in there.
int main(int argc, char** argv) {
  QTemporaryDir home(QDir::tempPath() + "/orvato-tree-bench-XXXXXX");
  setenv("HOME", home.path().toLocal8Bit().constData(), 1);
  setenv("XDG_CONFIG_HOME", (home.path() + "/.config").toLocal8Bit().constData(), 1);
  // The final 0 keeps a platform the caller has already chosen, whereas the 1 above replaces HOME
  // regardless.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QDir().mkpath(home.path() + "/Documents");
  QApplication app(argc, argv);
  const QString db = home.path() + "/bench.db";
  QFile(db).open(QIODevice::WriteOnly);
  if (!YPlaylistDatabase::instance()->changeDatabase(db)) return 1;
  g_folder = home.path() + "/large";
  // Made once, outside any timing, and shared by both benchmarks.
  makeFolder(g_folder);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  YPlaylistDatabase::instance()->unloadDatabase(nullptr, nullptr);
  return 0;
}
