// Importing folders into an empty library: the walk, the rows and the tags,
// through the library as the panel drives it.
//
// BM_ImportFolder: 10,000 files, hard links of four small tagged files in
// 50 folders, every fifth with its suffix in capitals, and a few files that
// are no music. BM_ImportCrate: a crate of real size, 200 tracks of 3 to 6
// minutes (120 MP3, half CBR 320 and half VBR; 30 M4A; 20 Ogg Vorbis; 20
// WAV; 10 AIFF with an ID3 chunk), cut by ffmpeg's stream copy from one
// encode of each kind, so the files differ in length and in bytes. Both
// trees are made once in a private home.
//
// "seconds_to_last_row" is the time from the request to the moment the last
// new row is in the file; "seconds_to_idle" adds the tags and their saves.
// "cpu_ms_per_file" and "kb_read_per_file" are the process's CPU time and
// the bytes it read (rchar of /proc/self/io) over the import, by file. The
// run fails unless the file then holds every audio file exactly once, each
// with its tags read. "probe:1" opens each file as a deck does before it
// becomes a track, as the program runs; "probe:0" walks without the decks'
// probe, for the figure beside it.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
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
#include "bench/ffmpeg.h"
#include "bench/machineload.h"
#include "library/yplaylistdatabase.h"
#include "platform/sound/soundlinked.h"
#include "tests/library/tagfixtures.h"

using namespace dj::dbase;
using dj::bench::ffmpeg;

namespace {

constexpr int kFolders = 50;
constexpr int kPerFolder = 200;
constexpr int kFiles = kFolders * kPerFolder;

constexpr int kCrateFiles = 200;

QString g_home;
QString g_tree;
QString g_crate;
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

// One encode of 6:10 of each kind, then the crate's files cut from them.
bool makeCrate() {
  const QString source = g_home + "/crate-sources";
  QDir().mkpath(source);
  const QString pcm = source + "/source.wav";
  // Pink noise under a slow sweep: a variable bit rate varies.
  if (!ffmpeg(dj::bench::pinkSweepInputs() + QStringList{"-c:a", "pcm_s16le", pcm})) return false;
  const struct {
    const char* name;
    QStringList codec;
    int count;
  } kinds[] = {
      {"cbr.mp3", {"-c:a", "libmp3lame", "-b:a", "320k"}, 60},
      {"vbr.mp3", {"-c:a", "libmp3lame", "-q:a", "2"}, 60},
      {"aac.m4a", {"-c:a", "aac", "-b:a", "192k"}, 30},
      {"vorbis.ogg", {"-c:a", "libvorbis", "-q:a", "5"}, 20},
      {"pcm.wav", {"-c:a", "pcm_s16le"}, 20},
      {"pcm.aiff", {"-c:a", "pcm_s16be", "-write_id3v2", "1"}, 10},
  };
  const QString crate = g_home + "/Crate";
  int made = 0;
  for (const auto& kind : kinds) {
    const QString encoded = source + "/" + kind.name;
    if (!ffmpeg(QStringList{"-i", pcm} + kind.codec + QStringList{encoded})) return false;
    const QString base = QFileInfo(encoded).completeBaseName();
    const QString folder = crate + "/" + base;
    QDir().mkpath(folder);
    for (int n = 0; n < kind.count; ++n, ++made) {
      // 3:00 to 6:00, from a start that leaves the cut inside the encode.
      const int seconds = 180 + (made * 37) % 181;
      const int start = (made * 13) % (365 - seconds);
      const QString cut =
          QString("%1/%2 %3.%4").arg(folder).arg(n).arg(base, QFileInfo(encoded).suffix());
      QStringList arguments = {"-ss",  QString::number(start), "-t", QString::number(seconds), "-i",
                               encoded};
      arguments += QStringList{"-c", "copy", "-metadata", QString("title=Cut %1").arg(made)};
      arguments += QStringList{"-metadata", "artist=Crate"};
      if (QFileInfo(encoded).suffix() == "aiff") arguments += QStringList{"-write_id3v2", "1"};
      if (!ffmpeg(arguments << cut)) return false;
    }
  }
  QDir(source).removeRecursively();
  if (made != kCrateFiles) return false;
  g_crate = crate;
  return true;
}

// The process's CPU seconds and the bytes its reads returned so far.
double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double bytesRead() {
  QFile io("/proc/self/io");
  if (!io.open(QIODevice::ReadOnly)) return 0.0;
  for (const QByteArray& line : io.readAll().split('\n'))
    if (line.startsWith("rchar:")) return line.mid(6).trimmed().toDouble();
  return 0.0;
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

void importTree(benchmark::State& state, const QString& tree, int files) {
  if (tree.isEmpty()) {
    state.SkipWithError("the tree could not be made");
    return;
  }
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
        bool stored = tracks.size() >= files;
        for (const TrackPtr& track : tracks) stored = stored && track->isInDatabase();
        if (stored) lastRow = timer.nsecsElapsed() / 1e9;
      }
      quitWhenDone();
    });
    const double cpuBefore = cpuSeconds();
    const double readBefore = bytesRead();
    timer.start();
    db->scanFolders(tree, true);
    poll.start(10);
    loop.exec();
    poll.stop();
    db->unloadDatabase(nullptr, nullptr);
    const double toIdle = timer.nsecsElapsed() / 1e9;
    state.counters["cpu_ms_per_file"] = (cpuSeconds() - cpuBefore) * 1000.0 / files;
    state.counters["kb_read_per_file"] = (bytesRead() - readBefore) / 1024.0 / files;
    state.counters["load_1min"] = dj::bench::machineLoad().oneMinute;
    state.SetIterationTime(lastRow);
    state.counters["seconds_to_last_row"] = lastRow;
    state.counters["seconds_to_idle"] = toIdle;
    const QString counts = rowCounts(path);
    const QString expected = QString("%1|%1|%1").arg(files);
    if (lastRow == 0.0 || counts != expected) {
      g_failed = true;
      state.SkipWithError(qPrintable("rows, paths, tags read: " + counts + ", not " + expected));
    }
    QFile::remove(path);
  }
  state.SetItemsProcessed(state.iterations() * files);
}

void BM_ImportFolder(benchmark::State& state) { importTree(state, g_tree, kFiles); }
BENCHMARK(BM_ImportFolder)
    ->ArgName("probe")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(2);

void BM_ImportCrate(benchmark::State& state) {
  // Made by the first run that needs it, in about a minute.
  static const bool made = [] {
    QElapsedTimer making;
    making.start();
    const bool ok = makeCrate();
    std::fprintf(stderr, ok ? "crate made in %.1f s\n" : "no crate after %.1f s (ffmpeg?)\n",
                 making.nsecsElapsed() / 1e9);
    return ok;
  }();
  (void)made;
  importTree(state, g_crate, kCrateFiles);
}
BENCHMARK(BM_ImportCrate)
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
  dj::bench::printMachineLoad("start of the run");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  dj::bench::printMachineLoad("end of the run");
  benchmark::Shutdown();
  dj::snd::unbindModules();
  return g_failed ? 1 : 0;
}
