// Jobs a test runs in a process of their own:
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
//     ends the process at once at that step of the rename; what the
//     library says is written, a line each;
//   delete <library> <playlist> <step>: the same for the playlist's delete,
//     ended at that step;
//   follow <library> <folder> <track>...: moves the tracks' files into the
//     folder as Move to does, lets the playlists follow, writes what the
//     library said, a line each, and ends as the program does;
//   keep <library> <track> <folder>: moves the track's file, writes
//     "moved", waits for a line on its input before the library hears of
//     it, and ends as the program does;
//   lock <playlist>: ends with 0 when the playlist's lock could be had.
// Before the job, "unprivileged" has a process of root's drop the rights
// that let it past file modes, so that a file's mode binds it as it binds
// any user.
#include <linux/capability.h>
#include <sqlite3.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "library/librarysql.h"
#include "library/playlistformats/playlisttext.h"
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

void exitAtStep(int at) {
  if (at == g_exitStep) ::_exit(9);
}

// A rename to name, or without a name the playlist's delete.
int rename(const QString& library, const QString& playlist, const QString& name, int step) {
  YPlaylistDatabase* db = YPlaylistDatabase::instance();
  QObject::connect(db, &YPlaylistDatabase::send_ui_action,
                   [](dj::UIActionEnum, int, const dj::control_value& value) {
                     std::printf("%s\n", qPrintable(value.text));
                     std::fflush(stdout);
                   });
  if (!db->changeDatabase(library)) return 3;
  std::fputs("open\n", stdout);
  std::fflush(stdout);
  char line[16];
  if (!std::fgets(line, sizeof line, stdin)) return 4;
  g_exitStep = step;
  if (step > 0) {
    YPlaylistDatabase::setPlaylistRenameHook(exitAtStep);
    YPlaylistDatabase::setPlaylistDeleteHook(exitAtStep);
  } else {
    // The library's own connection, which its thread's rename uses.
    for (const QString& connection : QSqlDatabase::connectionNames()) {
      const QSqlDatabase open = QSqlDatabase::database(connection, false);
      if (open.isOpen() && open.databaseName() == library)
        sqlite3_busy_handler(sql::handle(open), sayWaiting, nullptr);
    }
  }
  if (name.isEmpty()) return db->deletePlaylistFile(playlist) ? 0 : 5;
  return db->renamePlaylistFile(playlist, name) ? 0 : 5;
}

// Drops the calling thread's rights past file modes (threads made after
// it inherit that); a user without them has nothing to drop.
bool dropFileRights() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
    const __u32 bit = 1u << (cap % 32);
    data[cap / 32].effective &= ~bit;
    data[cap / 32].permitted &= ~bit;
    data[cap / 32].inheritable &= ~bit;
  }
  return ::syscall(SYS_capset, &header, data) == 0;
}

// Moves the track's file into the folder as the library panel does.
int moveTrack(YPlaylistDatabase* db, const QString& from, const QString& folder) {
  const TrackPtr track = db->getTrack(from);
  if (!track) return 5;
  if (!db->moveTrackFile(from, QDir(folder).filePath(QFileInfo(from).fileName()))) return 6;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "unprivileged") == 0) {
    if (!dropFileRights()) return 10;
    --argc;
    ++argv;
  }
  QCoreApplication app(argc, argv);
  if (argc < 3) return 2;
  const QString job = QString::fromLocal8Bit(argv[1]);
  if (job == "rename" && argc >= 6)
    return rename(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                  QString::fromLocal8Bit(argv[4]), std::atoi(argv[5]));
  if (job == "delete" && argc >= 5)
    return rename(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), QString(),
                  std::atoi(argv[4]));
  if (job == "lock") return PlaylistFileLock(QFileInfo(QString::fromLocal8Bit(argv[2]))).locked() ? 0 : 1;
  if (job == "follow" || job == "keep") {
    YPlaylistDatabase* db = YPlaylistDatabase::instance();
    QObject::connect(db, &YPlaylistDatabase::send_ui_action,
                     [](dj::UIActionEnum, int, const dj::control_value& value) {
                       std::printf("%s\n", qPrintable(value.text));
                       std::fflush(stdout);
                     });
    if (argc < 5 || !db->changeDatabase(QString::fromLocal8Bit(argv[2]))) return 3;
    db->loadAllTracks(nullptr, nullptr);
    const bool keep = job == "keep";
    const QString folder = QString::fromLocal8Bit(argv[keep ? 4 : 3]);
    QStringList tracks;
    if (keep)
      tracks << QString::fromLocal8Bit(argv[3]);
    else
      for (int i = 4; i < argc; ++i) tracks << QString::fromLocal8Bit(argv[i]);
    for (const QString& from : tracks) {
      if (const int failed = moveTrack(db, from, folder)) return failed;
      if (keep) {
        std::printf("moved\n");
        std::fflush(stdout);
        char line[16];
        if (!std::fgets(line, sizeof line, stdin)) return 11;
      }
      if (!db->trackFileMoved(db->getTrack(from), folder)) return 7;
    }
    db->unloadDatabase(nullptr, nullptr);
    QCoreApplication::processEvents();
    return 0;
  }
  if (argc < 5) return 2;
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
  if (const int failed = moveTrack(db, from, folder)) return failed;
  if (!db->trackFileMoved(db->getTrack(from), folder)) return 7;
  // The worker ends the process; it never gets this far.
  for (int i = 0; i < 600; ++i) {
    QCoreApplication::processEvents();
    QThread::msleep(50);
  }
  return 8;
}
