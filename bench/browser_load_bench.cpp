// Filling the track table: a folder of 10,000 new audio files picked (and
// then their tags arriving), All Songs over 100,000 tracks, and a history
// day of 20,000 played tracks. Each reports the time from the call to the
// list installed in the model, with the GUI-thread stall probe running.
// Then the load road, offscreen on the null device: a double click on a row
// of All Songs to the panel's "load" action, and "load" through the engine
// to the deck's loaded state, for a 30-second WAV and for a 5-minute file of
// each kind a crate holds (made once with ffmpeg).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDeadlineTimer>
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

#include <QTest>
#include <cmath>
#include <memory>

#include "audio/engine/basscontrol.h"
#include "bench/guistall.h"
#include "bench/librarygenerator.h"
#include "bench/renderengine.h"
#include "browser/models/searchtablemodel.h"
#include "browser/views/browserview.h"
#include "browser/views/tracklistview.h"
#include "platform/sound/soundapi.h"
#include "platform/sound/soundlinked.h"
#include "skin/model/viewhub.h"
#include "tests/audio/deck/wavfixture.h"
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

// The main panel over All Songs (100,000 tracks and one whose file is
// there); each iteration double-clicks that row and times the click to the panel's "load" action.
void BM_DoubleClickToLoad(benchmark::State& state) {
  YPlaylistDatabase* db = loadedLibrary();
  const QString file = g_home + "/real.mp3";
  QFile(file).open(QIODevice::WriteOnly);
  TrackPtr real(new Track(false));
  real->setText(ColumnAbsolutePath, file);
  db->insertTrack(file, real);

  dj::view::view_hub hub;
  hub.setObjectName(QStringLiteral("resizable_skin"));
  auto* panel = new dj::view::browser_view(&hub, "default;Arial;#000000");
  hub.setCentralWidget(panel);
  hub.resize(1400, 700);
  hub.show();
  auto* table = panel->findChild<dj::view::TrackListView*>();
  double stall = 0;
  installMs(
      *table->trackModel(), [&] { table->filterAllSongs(); }, &stall);
  int row = -1;
  for (int r = 0; r < table->model()->rowCount() && row < 0; ++r)
    if (table->trackModel()->trackAt(r) == real) row = r;
  if (row < 0) {
    state.SkipWithError("the real track is not listed");
    return;
  }
  const QModelIndex index = table->model()->index(row, 1);
  table->scrollTo(index);
  QApplication::processEvents();
  QElapsedTimer clock;
  double loadMs = 0;
  QObject::connect(panel, &dj::view::browser_view::do_action,
                   [&](dj::UIActionEnum action, int, const dj::control_value&) {
                     if (action == dj::UI_load) loadMs = clock.nsecsElapsed() / 1e6;
                   });
  double clickStall = 0;
  for (auto _ : state) {
    loadMs = -1;
    GuiStallProbe probe;
    clock.start();
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(index).center());
    QApplication::processEvents();
    clickStall = std::max(clickStall, probe.longestGapMs());
    state.SetIterationTime(std::max(loadMs, 0.0) / 1000);
    if (loadMs < 0) state.SkipWithError("no load was sent");
  }
  state.counters["row"] = row;
  state.counters["rows"] = table->model()->rowCount();
  state.counters["stall_ms"] = clickStall;
  db->removeTrack(file);
}
BENCHMARK(BM_DoubleClickToLoad)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// "load" for deck 1 as the main window relays it, through the engine on the
// null device, to the deck's loaded state (10) back on the GUI thread.
void loadToLoaded(benchmark::State& state, const QString& track) {
  using dj::audio::BassControl;
  if (track.isEmpty()) {
    state.SkipWithError("no file to load");
    return;
  }
  if (!dj::snd::bindLinkedModules()) {
    state.SkipWithError("no sound layer");
    return;
  }
  auto render = std::make_unique<dj::bench::RenderEngine>();
  BassControl* engine = render->engine;
  QMetaObject::invokeMethod(
      engine, [engine] { engine->receivePerformRealInit(); }, Qt::BlockingQueuedConnection);
  {
    dj::view::view_hub hub;
    QObject::connect(&hub, &dj::view::view_hub::send_ui_action, engine,
                     &BassControl::received_ui_action);
    QObject::connect(engine, &BassControl::send_audio_property_changed, &hub,
                     &dj::view::view_hub::received_audio_property_changed);
    bool loaded = false;
    QObject::connect(&hub, &dj::view::view_hub::send_audio_property_changed,
                     [&](dj::AUDIOEnum value, int ch, const QVariant&) {
                       if (value == dj::AUDIO_FILE_LOADED && ch == 1) loaded = true;
                     });
    double stall = 0;
    for (auto _ : state) {
      loaded = false;
      dj::control_value value;
      value.kind = dj::CV_auto;
      value.text = track;
      GuiStallProbe probe;
      QElapsedTimer clock;
      clock.start();
      hub.receive_action(dj::UI_load, 1, value);
      QDeadlineTimer deadline(30000);
      while (!loaded && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 1);
      state.SetIterationTime(clock.nsecsElapsed() / 1e9);
      stall = std::max(stall, probe.longestGapMs());
      if (!loaded) state.SkipWithError("the deck never reported the file loaded");
    }
    state.counters["stall_ms"] = stall;
  }
  render.reset();
  dj::snd::unbindModules();
}

void BM_LoadToLoaded(benchmark::State& state) {
  const QString track = g_home + "/tone.wav";
  dj::test::writeFloatWav(track, dj::test::makeSound(44100, 2, 30 * 44100, [](int64_t f, int) {
                            return float(0.5 * std::sin(double(f) * 0.06));
                          }));
  loadToLoaded(state, track);
}
BENCHMARK(BM_LoadToLoaded)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The kinds of BM_LoadFiveMinutes, by its argument.
const struct {
  const char* name;
  QStringList codec;
} kFiveMinutes[] = {
    {"cbr.mp3", {"-c:a", "libmp3lame", "-b:a", "320k"}},
    {"vbr.mp3", {"-c:a", "libmp3lame", "-q:a", "2"}},
    {"aac.m4a", {"-c:a", "aac", "-b:a", "192k"}},
    {"vorbis.ogg", {"-c:a", "libvorbis", "-q:a", "5"}},
    {"pcm.wav", {"-c:a", "pcm_s16le"}},
    {"pcm.aiff", {"-c:a", "pcm_s16be", "-write_id3v2", "1"}},
};

// 5:00 of pink noise under a tone, encoded as `kind` says; empty when
// ffmpeg could not make it.
QString fiveMinuteFile(int kind) {
  const QString path = g_home + "/five-minutes-" + kFiveMinutes[kind].name;
  if (QFile::exists(path)) return path;
  QProcess ffmpeg;
  ffmpeg.start("ffmpeg", QStringList{"-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                                     "anoisesrc=d=300:c=pink:a=0.25:r=44100", "-f", "lavfi", "-i",
                                     "sine=f=220:d=300:r=44100", "-filter_complex",
                                     "[0][1]amix=inputs=2,aformat=channel_layouts=stereo"} +
                             kFiveMinutes[kind].codec + QStringList{path});
  const bool made = ffmpeg.waitForFinished(300000) && ffmpeg.exitStatus() == QProcess::NormalExit &&
                    ffmpeg.exitCode() == 0;
  return made ? path : QString();
}

void BM_LoadFiveMinutes(benchmark::State& state) {
  const int kind = int(state.range(0));
  state.SetLabel(kFiveMinutes[kind].name);
  loadToLoaded(state, fiveMinuteFile(kind));
}
BENCHMARK(BM_LoadFiveMinutes)
    ->ArgName("kind")
    ->DenseRange(0, 5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  return dj::bench::benchMain<QApplication>(argc, argv, g_path, &g_home);
}
