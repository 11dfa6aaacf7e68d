// Two jobs a test runs in a process of their own:
//   move <library> <track> <folder>: moves the track's file into the folder
//     as the library panel's Move to does, and ends the process at once (no
//     clean-up, as a kill or a power cut would) as the first playlist file
//     is opened for the path change;
//   rewrite <playlist> <name> <count>: renames the entries "/m/<name><i>.mp3"
//     to "/n/<name><i>.mp3", one rewrite of the file each;
//   rename <library> <playlist> <new name> <step>: opens the library, says
//     "open" and waits for a line on its input, then renames the playlist.
//     Step 0: the first time the library file is found busy, says
//     "waiting" and keeps waiting (the test ends the process); otherwise
//     ends the process at once at that step of the rename.
#include <sqlite3.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QThread>
#include <cstdio>
#include <cstdlib>

#include "library/librarysql.h"
#include "library/playlistpaths.h"
#include "library/yplaylistdatabase.h"

using namespace dj::dbase;

namespace {

int g_exitStep = 0;

int sayWaiting(void*, int tries) {
  if (tries == 0) {
    std::fputs("waiting\n", stdout);
    std::fflush(stdout);
  }
  ::usleep(2000);
  return 1;
}

int rename(const QString& library, const QString& playlist, const QString& name, int step) {
  YPlaylistDatabase* db = YPlaylistDatabase::instance();
  if (!db->changeDatabase(library)) return 3;
  std::fputs("open\n", stdout);
  std::fflush(stdout);
  char line[16];
  if (!std::fgets(line, sizeof line, stdin)) return 4;
  g_exitStep = step;
  if (step > 0) {
    YPlaylistDatabase::setPlaylistRenameHook([](int at) {
      if (at == g_exitStep) ::_exit(9);
    });
  } else {
    // The library's own connection, which its thread's rename uses.
    for (const QString& connection : QSqlDatabase::connectionNames()) {
      const QSqlDatabase open = QSqlDatabase::database(connection, false);
      if (open.isOpen() && open.databaseName() == library)
        sqlite3_busy_handler(sql::handle(open), sayWaiting, nullptr);
    }
  }
  return db->renamePlaylistFile(playlist, name) ? 0 : 5;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 5) return 2;
  const QString job = QString::fromLocal8Bit(argv[1]);
  if (job == "rename" && argc >= 6)
    return rename(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                  QString::fromLocal8Bit(argv[4]), std::atoi(argv[5]));
  if (job == "rewrite") {
    const QFileInfo playlist(QString::fromLocal8Bit(argv[2]));
    const QString name = QString::fromLocal8Bit(argv[3]);
    for (int i = 0, count = std::atoi(argv[4]); i < count; ++i) {
      QString refusal;
      const QString file = QString("%1%2.mp3").arg(name).arg(i);
      if (replacePlaylistEntries(playlist, "/m/" + file, "/n/" + file, &refusal) != 1) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(file), qPrintable(refusal));
        return 4;
      }
    }
    return 0;
  }
  if (job != "move") return 2;
  YPlaylistDatabase::setPlaylistRewriteHook([](const QString&) { ::_exit(9); });
  YPlaylistDatabase* db = YPlaylistDatabase::instance();
  if (!db->changeDatabase(QString::fromLocal8Bit(argv[2]))) return 3;
  db->loadAllTracks(nullptr, nullptr);
  const QString from = QString::fromLocal8Bit(argv[3]);
  const QString folder = QString::fromLocal8Bit(argv[4]);
  const TrackPtr track = db->getTrack(from);
  if (!track) return 5;
  if (!db->moveTrackFile(from, QDir(folder).filePath(QFileInfo(from).fileName()))) return 6;
  if (!db->trackFileMoved(track, folder)) return 7;
  // The worker ends the process; it never gets this far.
  for (int i = 0; i < 600; ++i) {
    QCoreApplication::processEvents();
    QThread::msleep(50);
  }
  return 8;
}
