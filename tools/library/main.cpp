// library: the track library file seen through the program's own loading
// and search code.
//
//   library --db FILE stats
//       tracks, load time in ms (wall clock and processor time) and
//       resident memory in MB (the process's total and its growth during
//       the load), one "name value" a line
//   library --db FILE search [--fields MASK] TEXT
//       the absolute path of every track that matches, one a line; MASK
//       is the search-field bit mask (1 title, 2 artist, 4 file name,
//       8 album, 16 genre, 32 year, 64 BPM, 128 comment, 256 album
//       artist, 512 track number, 1024 key), by default the library's
//       own search options
//   library --db FILE import FOLDER
//       imports the folder tree as the library panel does (into a new
//       library when FILE does not exist yet) and, once the
//       library is idle (tags read, every row written), prints the audio
//       files found, those added, those already known, the tags read and
//       the seconds taken, one "name value" a line. Rows the file would
//       not take (its write lock held elsewhere, a full disk) are tried
//       again until the end; those still not written then are said on
//       standard error, with exit status 1, and nothing is printed
//   library --db FILE info FILE
//       the record a deck gets when it loads FILE, one "name value" a line
//       (a file the library does not know yet gives its path and name
//       only, as it does on a deck)
//   library --db FILE analyze FILE...
//       queues the files for analysis, waits until it has ended and prints
//       "path<TAB>bpm<TAB>key<TAB>gain" a line as the library stored them ("-" for
//       none); exit status 1 when a file could not be analysed
//
// Exit status 2 for a usage error, 1 when the file cannot be opened.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <algorithm>
#include <cstdio>
#include <ctime>

#include "audio/deck/bassstream.h"
#include "library/track.h"
#include "library/tracksearch.h"
#include "library/yplaylistdatabase.h"
#include "platform/sound/soundlinked.h"
#include "platform/system/fatalsignals.h"

namespace {

using dj::dbase::YPlaylistDatabase;

double residentMegabytes() {
  QFile status("/proc/self/status");
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ')[0].toDouble() / 1024.0;
  return 0;
}

// The process's processor time: on a busy machine it says what the load
// itself cost, where the wall clock also counts the waits for a core.
qint64 cpuMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

int usage() {
  std::fprintf(stderr,
               "usage: library --db FILE stats\n"
               "       library --db FILE search [--fields MASK] TEXT\n"
               "       library --db FILE import FOLDER\n"
               "       library --db FILE info FILE\n"
               "       library --db FILE analyze FILE...\n");
  return 2;
}

// Imports the folder through the library and waits until the walk, the
// tags and the saves are done; the database is unloaded on return.
int import(YPlaylistDatabase* db, const QString& folder) {
  if (!dj::snd::bindLinkedModules())
    std::fprintf(stderr, "library: no sound layer, lengths only from the tags\n");
  db->loadAllTracks(nullptr, nullptr);
  const qsizetype before = db->allTracks().size();
  int found = -1;
  bool walked = false;    // the folder's files are in (or there were none)
  bool tagsDone = false;  // the tag thread ended after that
  int tagsRead = 0;
  QEventLoop loop;
  QObject::connect(db, &YPlaylistDatabase::send_ui_action, db,
                   [&](dj::UIActionEnum action, int, dj::control_value value) {
                     if (action == dj::UI_update_tracks_indexes) {
                       found = value.text.toInt();
                       // A walk that found nothing ends with its count alone.
                       if (found == 0) {
                         walked = tagsDone = true;
                         loop.quit();
                       }
                     } else if (action == dj::UI_scan_files_finished) {
                       walked = true;
                     } else if (action == dj::UI_database) {
                       ++tagsRead;
                     }
                   });
  QObject::connect(db, qOverload<QString, bool>(&YPlaylistDatabase::updateTracksTable), db,
                   [&](const QString& path, bool all) {
                     if (walked && path.isEmpty() && all) {
                       tagsDone = true;
                       loop.quit();
                     }
                   });
  QElapsedTimer timer;
  timer.start();
  db->scanFolders(folder, true);
  if (!tagsDone) loop.exec();
  const qsizetype added = db->allTracks().size() - before;
  const QString file = db->databaseName();
  const QString notSaved = db->unloadDatabase(nullptr, nullptr);  // writes every pending row
  const double seconds = timer.nsecsElapsed() / 1e9;
  dj::snd::unbindModules();
  // What is not in the file was not imported, whatever the cache held.
  if (!notSaved.isEmpty()) {
    std::fprintf(stderr, "library: %s: %s; the import is not complete\n", qPrintable(file),
                 qPrintable(notSaved));
    return 1;
  }
  found = std::max(found, 0);
  std::printf("found %d\nadded %lld\nalready_known %lld\ntags_read %d\nseconds %.2f\n", found,
              static_cast<long long>(added), static_cast<long long>(found - added), tagsRead,
              seconds);
  return 0;
}

// The mask the library panel builds from the stored search options.
int storedSearchFields(YPlaylistDatabase* db) {
  static const char* const kKeys[] = {"TITLE",        "ARTIST",       "FILE NAME", "ALBUM",
                                      "GENRE",        "YEAR",         "BPM",       "COMMENT",
                                      "ALBUM ARTIST", "TRACK NUMBER", "KEY"};
  int mask = 0;
  for (int bit = 0; bit < int(std::size(kKeys)); ++bit)
    if (db->getAdminValue(QString("SEARCHBY&") + kKeys[bit]).trimmed() == "1") mask |= 1 << bit;
  return mask;
}

void printRecord(const dj::AUDIOTrackInfo& info) {
  const dj::AudioMediaInfo& m = info.media;
  const auto line = [](const char* name, const QString& value) {
    std::printf("%s %s\n", name, value.toUtf8().constData());
  };
  line("path", m.path);
  line("file_name", m.fileName);
  line("artist", m.artist);
  line("title", m.title);
  line("album", m.album);
  line("genre", m.genre);
  line("comment", m.comment);
  line("composer", m.composer);
  line("album_artist", m.albumArtist);
  line("track_number", m.trackNumber);
  line("bpm", QString::number(m.bpm));
  line("length", QString::number(m.lengthSeconds));
  line("bitrate", QString::number(m.bitrate));
  line("beats", QString::number(info.beatTimes.size()));
  line("first_beat", info.beatTimes.isEmpty() ? "-" : QString::number(info.beatTimes.first()));
  line("time_signature", QString::number(info.timeSignature));
  line("bpm_offset", QString::number(info.bpmOffset));
  line("key", QString::number(info.keyResults.key));
  line("analysed", info.analysed ? "1" : "0");
  line("gain", QString::number(info.loudnessGain));
}

// The analysis of the files through the library's own queue.
int analyze(YPlaylistDatabase* db, const QStringList& files) {
  if (!dj::snd::bindLinkedModules()) {
    std::fprintf(stderr, "library: no sound layer to decode with\n");
    return 1;
  }
  bool ended = false;
  QObject::connect(db, &YPlaylistDatabase::hide_stop_analyze, db, [&ended] { ended = true; });
  QStringList paths;
  int queued = 0;
  for (const QString& file : files) {
    const QFileInfo info(file);
    const QString path = info.absoluteFilePath();
    paths << path;
    (void)db->getAudioMediaInfo(path, false, -1, 0);
    if (!info.isFile() || info.size() == 0) continue;
    const dj::dbase::TrackPtr track = db->getTrack(path);
    db->queueAnalysis(path, track ? float(track->bpm()) : 0.0f, 0, 0);
    ++queued;
  }
  while (queued > 0 && !ended) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  int status = 0;
  for (const QString& path : paths) {
    const dj::dbase::TrackPtr track = db->getTrack(path);
    const auto text = [&](dj::dbase::TrackColumn column) {
      const QString value = track ? track->text(column) : QString();
      return value.isEmpty() ? QStringLiteral("-") : value;
    };
    float gain = -9999.0f;
    if (track) {
      QMutexLocker lock(&track->mutex);
      gain = track->max_val_gain;
    }
    const QString gainText = gain <= -9999.0f ? QStringLiteral("-") : QString::number(gain);
    if (text(dj::dbase::ColumnBpm) == "-" && gainText == "-") status = 1;
    std::printf("%s\t%s\t%s\t%s\n", path.toUtf8().constData(),
                text(dj::dbase::ColumnBpm).toUtf8().constData(),
                text(dj::dbase::ColumnKey).toUtf8().constData(), gainText.toUtf8().constData());
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // A write past the file-size limit fails and is said, as on a full disk.
  dj::platform::ignore_file_size_signal();
  QCoreApplication app(argc, argv);
  // Imports measure streams and analyses run on the decks' code.
  dj::audio::installDeckServices();
  QStringList args = app.arguments().mid(1);
  if (args.size() < 3 || args[0] != "--db") return usage();
  const QString path = args[1];
  const QString command = args[2];
  args = args.mid(3);
  int fields = -1;
  QString text;
  if (command == "search") {
    if (args.size() >= 2 && args[0] == "--fields") {
      bool ok = false;
      fields = args[1].toInt(&ok, 0);
      if (!ok || fields < 0) return usage();
      args = args.mid(2);
    }
    if (args.size() != 1) return usage();
    text = args[0];
  } else if (command == "import") {
    if (args.size() != 1) return usage();
    text = args[0];
  } else if (command == "info") {
    if (args.size() != 1) return usage();
  } else if (command == "analyze") {
    if (args.isEmpty()) return usage();
  } else if (command != "stats" || !args.isEmpty()) {
    return usage();
  }
  if (command == "import" && !QFileInfo(text).isDir()) {
    std::fprintf(stderr, "library: %s: no such folder\n", qPrintable(text));
    return 1;
  }
  // An import into a file that does not exist yet starts a new library
  // there, as the program does at its first start. Otherwise the program
  // would fall back to its default library; the tool never touches another
  // file than the one it was given.
  bool created = false;
  if (!QFileInfo::exists(path) && command == "import") {
    const QString parent = QFileInfo(path).absolutePath();
    if (!QFileInfo(parent).isDir()) {
      std::fprintf(stderr, "library: %s: no such folder\n", qPrintable(parent));
      return 1;
    }
    QFile file(path);
    if (!file.open(QIODevice::NewOnly)) {
      std::fprintf(stderr, "library: %s: %s\n", qPrintable(path), qPrintable(file.errorString()));
      return 1;
    }
    created = true;
  }
  if (!QFileInfo(path).isFile()) {
    std::fprintf(stderr, "library: %s: no such file\n", qPrintable(path));
    return 1;
  }

  YPlaylistDatabase* db = YPlaylistDatabase::instance();
  if (!db->changeDatabase(path) && db->databaseName() != path) {
    std::fprintf(stderr, "library: %s: cannot be opened as a library\n", qPrintable(path));
    db->unloadDatabase(nullptr, nullptr);
    if (created) QFile::remove(path);
    return 1;
  }
  if (command == "import") return import(db, QFileInfo(text).absoluteFilePath());
  const double before = residentMegabytes();
  QElapsedTimer timer;
  timer.start();
  const qint64 cpuBefore = cpuMilliseconds();
  db->loadAllTracks(nullptr, nullptr);
  const qint64 loadMs = timer.elapsed();
  const qint64 loadCpuMs = cpuMilliseconds() - cpuBefore;
  const double after = residentMegabytes();
  const dj::dbase::TrackList tracks = db->allTracks();

  int status = 0;
  if (command == "info") {
    printRecord(db->getAudioMediaInfo(QFileInfo(args[0]).absoluteFilePath(), false, -1, 0));
  } else if (command == "analyze") {
    status = analyze(db, args);
  } else if (command == "stats") {
    std::printf(
        "tracks %lld\nload_ms %lld\nload_cpu_ms %lld\nresident_MB %.1f\nload_growth_MB %.1f\n",
        static_cast<long long>(tracks.size()), static_cast<long long>(loadMs),
        static_cast<long long>(loadCpuMs), after, after - before);
  } else {
    if (fields < 0) fields = storedSearchFields(db);
    for (const QString& found :
         YPlaylistDatabase::trackPaths(dj::dbase::searchTracks(tracks, text, fields)))
      std::printf("%s\n", found.toUtf8().constData());
  }
  db->unloadDatabase(nullptr, nullptr);
  return status;
}
