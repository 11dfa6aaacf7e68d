// Filling the track table: a folder of 10,000 new audio files picked (and
// then their tags arriving), All Songs over 100,000 tracks, and a history
// day of 20,000 played tracks. Each reports the time from the call to the
// list installed in the model, with the GUI-thread stall probe running.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdlib>

#include "bench/guistall.h"
#include "bench/librarygenerator.h"
#include "browser/models/searchtablemodel.h"
#include "tests/library/tagfixtures.h"

using namespace dj::dbase;

namespace {

QString g_path;
QString g_home;

YPlaylistDatabase* loadedLibrary() {
  YPlaylistDatabase* db = YPlaylistDatabase::instance();
  if (db->databaseName() != g_path) db->changeDatabase(g_path);
  if (db->allTracks().size() < dj::bench::kTracks) db->loadAllTracks(nullptr, nullptr);
  return db;
}

// Runs the event loop until the model installs a list.
double installMs(SearchTableModel& model, const std::function<void()>& load, double* stall) {
  QEventLoop loop;
  QObject::connect(&model, &SearchTableModel::updateTable, &loop, &QEventLoop::quit);
  GuiStallProbe probe;
  QElapsedTimer clock;
  clock.start();
  load();
  loop.exec();
  const double ms = clock.nsecsElapsed() / 1e6;
  *stall = std::max(*stall, probe.longestGapMs());
  return ms;
}

void BM_FolderOfNewFiles(benchmark::State& state) {
  YPlaylistDatabase* db = loadedLibrary();
  double stall = 0, tagsStall = 0, tagsMs = 0;
  int rows = 0;
  for (auto _ : state) {
    state.PauseTiming();
    QTemporaryDir folder(g_home + "/folder-XXXXXX");
    const QString first = dj::test::writeTagFixture(folder.path(), "0", dj::test::kTagFixtures[0],
                                                    dj::test::fixtureTags(), 0.2);
    const QString suffix = QFileInfo(first).suffix();
    for (int i = 1; i < 10000; ++i)
      QFile::copy(first, folder.filePath(QString("%1.%2").arg(i).arg(suffix)));
    SearchTableModel model(nullptr, 0);
    QObject::connect(db, qOverload<TrackList, bool>(&YPlaylistDatabase::updateTracksTable), &model,
                     [&model](const TrackList& tracks, bool) { model.updateTracks(tracks); });
    state.ResumeTiming();
    const double ms = installMs(
        model, [&] { model.loadFolder(folder.path()); }, &stall);
    state.SetIterationTime(ms / 1000);
    state.PauseTiming();
    rows = model.rowCount();
    // Then the tags arrive: the probe keeps running until every row has
    // them (or two minutes pass).
    GuiStallProbe probe;
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
      int read = 0;
      for (const TrackPtr& t : model.tracks()) {
        QMutexLocker lock(&t->mutex);
        read += t->tags_read;
      }
      if (read == rows || clock.elapsed() > 120000) loop.quit();
    });
    check.start(50);
    loop.exec();
    tagsMs = clock.elapsed();
    tagsStall = std::max(tagsStall, probe.longestGapMs());
    state.ResumeTiming();
  }
  state.counters["rows"] = rows;
  state.counters["tags_ms"] = tagsMs;
  state.counters["stall_ms"] = stall;  // until the list is installed
  state.counters["tags_stall_ms"] = tagsStall;
}
BENCHMARK(BM_FolderOfNewFiles)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_AllSongs(benchmark::State& state) {
  loadedLibrary();
  SearchTableModel model(nullptr, 0);
  double stall = 0;
  for (auto _ : state)
    state.SetIterationTime(installMs(
                               model, [&] { model.loadAllSongs(); }, &stall) /
                           1000);
  state.counters["rows"] = model.rowCount();
  state.counters["stall_ms"] = stall;
}
BENCHMARK(BM_AllSongs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_HistoryDay(benchmark::State& state) {
  YPlaylistDatabase* db = loadedLibrary();
  const QString today = Track::dateText(QDateTime::currentDateTime().addSecs(-60));
  for (int n = 0; n < 20000; ++n)
    if (TrackPtr t = db->getTrack(dj::bench::trackPath(n * 5))) t->setText(ColumnLastPlayed, today);
  SearchTableModel model(nullptr, 0);
  double stall = 0;
  for (auto _ : state)
    state.SetIterationTime(installMs(
                               model, [&] { model.loadHistory("Today"); }, &stall) /
                           1000);
  state.counters["rows"] = model.rowCount();
  state.counters["stall_ms"] = stall;
}
BENCHMARK(BM_HistoryDay)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  return dj::bench::benchMain<QGuiApplication>(argc, argv, g_path, &g_home);
}
