// The library panel copying, then moving, ten files of 50 MB from the home
// folder into a folder under /dev/shm (another file system on Debian, so
// the move copies whole files too), each command from the folder chooser's
// answer to its last outcome applied, with the GUI-thread stall probe
// running throughout: the window must keep painting while gigabytes move.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QTemporaryDir>
#include <QThreadPool>
#include <memory>

#include "app/appsettings.h"
#include "app/messageboxprovider.h"
#include "bench/guistall.h"
#include "browser/models/searchtablemodel.h"
#include "browser/views/browserview.h"
#include "browser/views/tracklistview.h"
#include "library/yplaylistdatabase.h"

using namespace dj::dbase;

namespace {

constexpr int kFiles = 10;
constexpr qint64 kFileBytes = 50 * 1024 * 1024;

QString g_home;

// Makes the view's track table public so the benchmark can fill it and select rows directly.
class Panel : public dj::view::browser_view {
 public:
  using browser_view::browser_view;
  using browser_view::trackTable;
};

// Writes the ten source files (when missing) and shows them, all selected.
void showSources(Panel& panel) {
  const QString folder = g_home + "/music";
  QDir().mkpath(folder);
  const QByteArray block(1024 * 1024, 'x');
  TrackList tracks;
  for (int i = 0; i < kFiles; ++i) {
    const QString path = folder + QString("/track%1.mp3").arg(i);
    // A missing file has size 0, so this also rewrites the sources that a move has taken away,
    // while after a copy the files still there are reused. Each file takes 50 blocks of 1 MiB.
    if (QFileInfo(path).size() != kFileBytes) {
      QFile file(path);
      file.open(QIODevice::WriteOnly);
      for (qint64 written = 0; written < kFileBytes; written += block.size()) file.write(block);
    }
    TrackPtr track = TrackPtr::create(QFileInfo(path), false, false);
    YPlaylistDatabase::instance()->insertTrack(path, track);
    tracks << track;
  }
  panel.trackTable->ReplaceTracks(tracks);
  // Runs the event loop until the table reports all ten rows, sleeping between events; selecting
  // earlier could miss rows.
  while (panel.trackTable->model()->rowCount() != kFiles)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  panel.trackTable->selectAll();
  // NoUpdate makes the first row current without disturbing the selection just made.
  panel.trackTable->selectionModel()->setCurrentIndex(panel.trackTable->model()->index(0, 0),
                                                      QItemSelectionModel::NoUpdate);
}

void transfer(benchmark::State& state, bool move) {
  if (!QFileInfo(QStringLiteral("/dev/shm")).isWritable()) {
    state.SkipWithError("no /dev/shm");
    return;
  }
  Panel panel(nullptr, "default;Arial;#000000");
  panel.resize(1200, 400);
  panel.show();
  double stall = 0;
  double busy = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Lives for one iteration, so its 500 MB of shared memory are released before the next one
    // fills a new folder.
    QTemporaryDir target(QStringLiteral("/dev/shm/orvato-bench-XXXXXX"));
    // Answers the folder chooser in place of a user. The path is captured by value, so the
    // answerer does not depend on the folder object's lifetime.
    dj::MessageBoxProvider::setFileNameAnswerer(
        [folder = target.path()](dj::MessageBoxProvider::FileMode, const QString&, const QString&,
                                 const QString&) { return folder; });
    showSources(panel);
    // Created after showSources, so that writing the files on this thread does not count as a
    // stall.
    GuiStallProbe probe;
    state.ResumeTiming();
    if (move)
      panel.MoveToFile();
    else
      panel.CopyToFile();
    state.PauseTiming();
    probe.stop();
    // Keeps the worst gap over all iterations, since an average could hide a single long freeze.
    stall = std::max(stall, probe.longestGapMs());
    busy = std::max(busy, probe.longestBusyMs());
    state.ResumeTiming();
  }
  state.counters["stall_ms"] = stall;
  state.counters["busy_ms"] = busy;
  state.counters["MB"] = double(kFiles) * double(kFileBytes) / (1024.0 * 1024.0);
}

void BM_CopyTenFilesToShm(benchmark::State& state) { transfer(state, false); }
// Wall time is reported because copying done on other threads or spent waiting for the disk would
// not show in this thread's CPU time.
BENCHMARK(BM_CopyTenFilesToShm)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_MoveTenFilesToShm(benchmark::State& state) { transfer(state, true); }
BENCHMARK(BM_MoveTenFilesToShm)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

// The environment must be set before QApplication is built, which picks its platform plugin then,
// and before settings or the database resolve a path under the home folder. The temporary home is
// declared first, so it is removed last, after the application object is gone.
int main(int argc, char** argv) {
  QTemporaryDir home(QDir::tempPath() + "/orvato-bench-XXXXXX");
  g_home = home.path();
  setenv("HOME", g_home.toLocal8Bit().constData(), 1);
  setenv("XDG_CONFIG_HOME", (g_home + "/.config").toLocal8Bit().constData(), 1);
  setenv("XDG_DATA_HOME", (g_home + "/.local/share").toLocal8Bit().constData(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QDir().mkpath(g_home + "/Documents");
  QApplication app(argc, argv);
  const QString library = g_home + "/bench.db";
  // Creates an empty file for the database to open; the temporary QFile closes it at the end of
  // the statement.
  QFile(library).open(QIODevice::WriteOnly);
  YPlaylistDatabase* db = YPlaylistDatabase::instance();
  if (!db->changeDatabase(library)) return 1;
  dj::app_settings::update([](dj::published_settings& s) {
    s.browser_options = cfg_browser();
    s.browser_options.highlightColor = "#1F1F1F";
  });
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Lets pool tasks finish before the database is unloaded, so none is still running when it goes
  // away.
  QThreadPool::globalInstance()->waitForDone();
  db->unloadDatabase(nullptr, nullptr);
  return 0;
}
