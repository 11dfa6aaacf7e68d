// Importing a folder of 10,000 audio files into an empty library: the walk,
// the rows and the tags, through the library as the panel drives it.
//
// The tree (hard links of four tagged files in 50 folders, every fifth with
// its suffix in capitals, and a few files that are no music) is made once
// in a private home. "seconds_to_last_row" is the time from the request to
// the moment the last new row is in the file; "seconds_to_idle" adds the
// tags and their saves. The run fails unless the file then holds every
// audio file exactly once, each with its tags read. "probe:1" opens each
// file as a deck does before it becomes a track, as the program runs;
// "probe:0" walks without the decks' probe, for the figure beside it.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdlib>

#include "audio/deck/bassstream.h"
#include "audio/records/deckservices.h"
#include "library/yplaylistdatabase.h"
#include "platform/sound/soundlinked.h"
#include "tests/library/tagfixtures.h"

using namespace dj::dbase;

namespace {

constexpr int kFolders = 50;
constexpr int kPerFolder = 200;
constexpr int kFiles = kFolders * kPerFolder;

QString g_home;
QString g_tree;
bool g_failed = false;

bool makeTree() {
  const QString source = g_home + "/fixtures";
  QDir().mkpath(source);
  QStringList fixtures;
  for (int kind : {0, 1, 5, 7}) {
    const QString path =
        dj::test::writeTagFixture(source, QString("f%1").arg(kind), dj::test::kTagFixtures[kind]);
    if (path.isEmpty()) return false;
    fixtures << path;
  }
  g_tree = g_home + "/Music";
  for (int f = 0; f < kFolders; ++f) {
    const QString folder = QString("%1/g%2/f%3").arg(g_tree).arg(f / 5).arg(f % 5);
    QDir().mkpath(folder);
    QFile(folder + "/cover.jpg").open(QIODevice::WriteOnly);
    QFile(folder + "/notes.txt").open(QIODevice::WriteOnly);
    for (int n = 0; n < kPerFolder; ++n) {
      const QString fixture = fixtures[n % fixtures.size()];
      QString suffix = QFileInfo(fixture).suffix();
      if (n % 5 == 0) suffix = suffix.toUpper();
      const QString path = QString("%1/%2.%3").arg(folder).arg(n).arg(suffix);
      if (::link(QFile::encodeName(fixture).constData(), QFile::encodeName(path).constData()) != 0)
        return false;
    }
  }
  return true;
}

// count(*) | distinct paths | rows with tags read
QString rowCounts(const QString& path) {
  QString result;
  {
    QSqlDatabase check = QSqlDatabase::addDatabase("QSQLITE", "check");
    check.setDatabaseName(path);
    check.setConnectOptions("QSQLITE_BUSY_TIMEOUT=5000");
    if (check.open()) {
      QSqlQuery query(check);
      if (query.exec("SELECT count(*), count(DISTINCT absolutepath), sum(tags_read) FROM tracks") &&
          query.next())
        result = QString("%1|%2|%3")
                     .arg(query.value(0).toInt())
                     .arg(query.value(1).toInt())
                     .arg(query.value(2).toInt());
    }
    check.close();
  }
  QSqlDatabase::removeDatabase("check");
  return result;
}

void BM_ImportFolder(benchmark::State& state) {
  if (state.range(0))
    dj::audio::installDeckServices();
  else
    dj::audio::setDeckServices(nullptr, nullptr);
  static int run = 0;
  for (auto _ : state) {
    const QString path = QString("%1/import%2.db").arg(g_home).arg(run++);
    QFile(path).open(QIODevice::WriteOnly);
    YPlaylistDatabase* db = YPlaylistDatabase::instance();
    db->changeDatabase(path);
    bool walked = false;
    bool idle = false;
    double lastRow = 0.0;
    QElapsedTimer timer;
    QEventLoop loop;
    const auto quitWhenDone = [&] {
      if ((idle && lastRow > 0.0) || timer.elapsed() > 600000) loop.quit();
    };
    QObject::connect(db, &YPlaylistDatabase::send_ui_action, db,
                     [&](dj::UIActionEnum action, int, const dj::control_value&) {
                       if (action == dj::UI_scan_files_finished) walked = true;
                     });
    QObject::connect(db, qOverload<QString, bool>(&YPlaylistDatabase::updateTracksTable), db,
                     [&](const QString& table, bool all) {
                       if (walked && table.isEmpty() && all) idle = true;
                       quitWhenDone();
                     });
    // The new rows: every cached record written once, looked at every 10 ms.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (lastRow == 0.0) {
        const TrackList tracks = db->allTracks();
        bool stored = tracks.size() >= kFiles;
        for (const TrackPtr& track : tracks) stored = stored && track->isInDatabase();
        if (stored) lastRow = timer.nsecsElapsed() / 1e9;
      }
      quitWhenDone();
    });
    timer.start();
    db->scanFolders(g_tree, true);
    poll.start(10);
    loop.exec();
    poll.stop();
    db->unloadDatabase(nullptr, nullptr);
    const double toIdle = timer.nsecsElapsed() / 1e9;
    state.SetIterationTime(lastRow);
    state.counters["seconds_to_last_row"] = lastRow;
    state.counters["seconds_to_idle"] = toIdle;
    const QString counts = rowCounts(path);
    const QString expected = QString("%1|%1|%1").arg(kFiles);
    if (lastRow == 0.0 || counts != expected) {
      g_failed = true;
      state.SkipWithError(qPrintable("rows, paths, tags read: " + counts + ", not " + expected));
    }
    QFile::remove(path);
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_ImportFolder)
    ->ArgName("probe")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(2);

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir home(QDir::tempPath() + "/orvato-import-bench-XXXXXX");
  g_home = home.path();
  setenv("HOME", g_home.toLocal8Bit().constData(), 1);
  setenv("XDG_CONFIG_HOME", (g_home + "/.config").toLocal8Bit().constData(), 1);
  QDir().mkpath(g_home + "/Documents");
  QCoreApplication app(argc, argv);
  if (!dj::snd::bindLinkedModules()) return 1;
  dj::audio::installDeckServices();
  if (!makeTree()) {
    std::fprintf(stderr, "could not make the tree\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  dj::snd::unbindModules();
  return g_failed ? 1 : 0;
}
