// A process that saves tracks is killed at random moments; the library it
// leaves behind must open, pass its check and hold every returned save.
// A move cut short is finished by the next opening; a move a second program
// is making is left to it; two programs rewriting one playlist lose nothing;
// a playlist's rename or delete ended at any step is in step afterwards.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QThread>
#include <cstring>
#include <functional>
#include <random>

#include "library/playlistformats/playlisttext.h"
#include "library/playlistpaths.h"
#include "library/workpool.h"
#include "library/yplaylistdatabase.h"
#include "tests/library/librarytestutil.h"
#include "tests/support/buildtree.h"
#include "tests/support/heldwritelock.h"
#include "tests/support/testenv.h"

using namespace dj::dbase;

TEST(LibraryCrash, AKilledSaverNeverLosesAReturnedSave) {
  const QString path = dj::test::libraryPath("crash.db", true);
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE(seed);
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> delayMs(1, 25);
  QList<long> saved;
  long next = 0;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    QProcess child;
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(dj::test::buildFile(LIBRARY_CRASH_CHILD), {path, QString::number(next)});
    ASSERT_TRUE(child.waitForStarted(5000));
    QByteArray out;
    while (!out.contains("ready\n")) {
      ASSERT_TRUE(child.waitForReadyRead(10000)) << child.readAllStandardError().toStdString();
      out += child.readAllStandardOutput();
    }
    QThread::msleep(delayMs(random));
    child.kill();
    ASSERT_TRUE(child.waitForFinished(5000));
    ASSERT_EQ(child.exitStatus(), QProcess::CrashExit)
        << child.exitCode() << child.readAllStandardError().toStdString();
    out += child.readAllStandardOutput();
    // Only whole lines are saves that returned.
    long last = next - 1;
    const QList<QByteArray> lines = out.split('\n');
    for (int i = 0; i + 1 < lines.size(); ++i) {
      if (lines[i] == "ready") continue;
      last = lines[i].toLong();
      saved << last;
    }
    // The save that was running when the child died may or may not be in
    // the file; the next child starts after it.
    next = last + 2;

    YPlaylistDatabase* db = YPlaylistDatabase::instance();
    ASSERT_TRUE(db->changeDatabase(path));
    ASSERT_TRUE(QDir(dj::test::homeDir()).entryList({"crash.db.damaged*"}).isEmpty());
    db->loadAllTracks(nullptr, nullptr);
    for (long n : saved) {
      const TrackPtr track = db->getTrack(QString("/crash/%1.mp3").arg(n));
      ASSERT_TRUE(track) << n;
      ASSERT_EQ(track->cues().size(), 3) << n;
      double first = 0;
      ASSERT_TRUE(track->firstBeat(&first)) << n;
      ASSERT_EQ(first, 0.25 + (n % 7) * 0.01) << n;
    }
    db->unloadDatabase(nullptr, nullptr);
    ASSERT_EQ(dj::test::rowsOf(path, "PRAGMA integrity_check"), QStringList{"ok"});
  }
  EXPECT_GT(saved.size(), 20);
}

namespace {

QByteArray bytesOf(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every text in kept is some file's whole content in the folder, and no
// journal (other than the stale ones, by name) stands beside a missing file.
void expectNothingLost(const QString& folder, const QList<QByteArray>& kept,
                       const QStringList& stale) {
  const QStringList names = QDir(folder).entryList(QDir::Files);
  QList<QByteArray> contents;
  for (const QString& name : names) contents << bytesOf(folder + "/" + name);
  for (const QByteArray& bytes : kept)
    EXPECT_TRUE(contents.contains(bytes))
        << bytes.left(40).toStdString() << " is lost; left: " << names.join(", ").toStdString();
  for (const QString& name : names) {
    if (stale.contains(name)) continue;
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
      if (!name.endsWith(suffix)) continue;
      EXPECT_TRUE(names.contains(name.chopped(int(strlen(suffix)))))
          << name.toStdString() << " beside a missing file";
    }
  }
}

// The library's reports while it opens the file at path (a start).
QStringList reportsOfOpening(const QString& path) {
  QStringList texts;
  YPlaylistDatabase* db = YPlaylistDatabase::instance();
  QObject::connect(
      db, &YPlaylistDatabase::send_ui_action,
      [&texts](dj::UIActionEnum, int, const dj::control_value& value) { texts << value.text; });
  EXPECT_TRUE(db->changeDatabase(path));
  QCoreApplication::processEvents();  // reports held for a listener
  return texts;
}

}  // namespace

// A damaged library is moved aside with its log and the log's index. The
// process is ended at each step of that (as a crash or a power cut would),
// and after it, before the status line showed what was done; then the
// program starts again. At no moment is a byte under no name or a journal
// beside a missing file (SQLite would take it for a new file's), a stale log
// under the name the log would get stays as it was, and the next start
// says what was done (naming files that are there) until it has been shown.
TEST(LibraryCrash, ARescueEndedAtAnyStepLosesNothingAndIsStillTold) {
  const QByteArray damaged =
      QByteArray("SQLite format 3", 16) + QByteArray("no pages here ").repeated(300);
  const QByteArray log = "the last tracks, only in the log";
  // SQLite rebuilds the log's index as it reads: its bytes are no data.
  const QByteArray index = "the log's index";
  const QByteArray stale = "a log moved aside before";
  // 3 links, then 3 names removed; 7 ends the run once the file is open.
  for (int stop = 1; stop <= 7; ++stop) {
    SCOPED_TRACE(stop);
    const QString folder = dj::test::homeDir() + QString("/rescue-%1").arg(stop);
    QDir().mkpath(folder);
    const QString path = folder + "/lib.db";
    ASSERT_TRUE(dj::test::writeFile(path, damaged));
    ASSERT_TRUE(dj::test::writeFile(path + "-wal", log));
    ASSERT_TRUE(dj::test::writeFile(path + "-shm", index));
    // Under the names the log of this minute's rescues would get.
    QStringList staleNames;
    const QDateTime now = QDateTime::currentDateTime();
    for (int s = 0; s < 60; ++s) {
      staleNames << "lib.db.damaged-" + now.addSecs(s).toString("yyyyMMdd-hhmmss") + "-wal";
      ASSERT_TRUE(dj::test::writeFile(folder + "/" + staleNames.last(), stale));
    }

    QProcess child;
    child.start(dj::test::buildFile(LIBRARY_RESCUE_CHILD), {path, QString::number(stop)});
    ASSERT_TRUE(child.waitForFinished(30000));
    ASSERT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), stop < 7 ? 9 : 0) << child.readAllStandardError().toStdString();
    expectNothingLost(folder, {damaged, log, stale}, staleNames);

    const QStringList told = reportsOfOpening(path);
    expectNothingLost(folder, {damaged, log, stale}, staleNames);
    for (const QString& stand : staleNames) EXPECT_EQ(bytesOf(folder + "/" + stand), stale);
    ASSERT_FALSE(told.isEmpty());
    for (const QString& text : told) {
      const QString prefix = "Library lib.db was damaged: moved aside as ";
      const QString suffix = ", a new library was started.";
      ASSERT_TRUE(text.startsWith(prefix) && text.endsWith(suffix)) << text.toStdString();
      const QString aside = folder + "/" + text.mid(prefix.size()).chopped(suffix.size());
      EXPECT_EQ(bytesOf(aside), damaged) << text.toStdString();
      // Its log beside it, unless an earlier run had moved that already.
      if (QFileInfo::exists(aside + "-wal")) {
        EXPECT_EQ(bytesOf(aside + "-wal"), log);
      }
    }
    YPlaylistDatabase* db = YPlaylistDatabase::instance();
    EXPECT_EQ(db->databaseName(), path);
    for (const QString& text : told) db->noticeStood(text);
    db->unloadDatabase(nullptr, nullptr);
    // Shown: not told again.
    EXPECT_EQ(reportsOfOpening(path), QStringList());
    YPlaylistDatabase::instance()->unloadDatabase(nullptr, nullptr);
  }
}

namespace {
QString g_blockedFolder;
}

// A name the rescue links a file to that is taken meanwhile (another
// program made it): the link fails, the names already made go again, and
// the file stays where it was, with its log, and is not opened, saying why.
TEST(LibraryCrash, ARescueWhoseLinkFailsLeavesEverythingWhereItIs) {
  const QString folder = dj::test::homeDir() + "/blocked";
  QDir().mkpath(folder);
  const QString path = folder + "/lib.db";
  const QByteArray damaged =
      QByteArray("SQLite format 3", 16) + QByteArray("no pages here ").repeated(300);
  ASSERT_TRUE(dj::test::writeFile(path, damaged));
  ASSERT_TRUE(dj::test::writeFile(path + "-wal", "the log"));
  g_blockedFolder = folder;
  // Before the log is linked, its new name is taken.
  YPlaylistDatabase::setRescueStepHook([](int step) {
    if (step != 2) return;
    for (const QString& name : QDir(g_blockedFolder).entryList({"lib.db.damaged-*"}))
      dj::test::writeFile(g_blockedFolder + "/" + name + "-wal", "in the way");
  });
  YPlaylistDatabase* db = YPlaylistDatabase::instance();
  EXPECT_FALSE(db->changeDatabase(path));
  YPlaylistDatabase::setRescueStepHook(nullptr);

  EXPECT_EQ(db->databaseName(), "");
  EXPECT_TRUE(db->refusal().contains("could not be moved aside; it was left where it is: " + path +
                                     "-wal could not be linked to "))
      << db->refusal().toStdString();
  EXPECT_TRUE(db->refusal().endsWith("File exists")) << db->refusal().toStdString();
  EXPECT_EQ(bytesOf(path), damaged);
  EXPECT_EQ(bytesOf(path + "-wal"), "the log");
  // No second name is left, nor a notice (nothing was moved); only the
  // file in the way, and the log's index the check may have made.
  QStringList left = QDir(folder).entryList(QDir::Files);
  left.removeAll("lib.db-shm");
  ASSERT_EQ(left.size(), 3) << left.join(", ").toStdString();
  EXPECT_EQ(left.mid(0, 2), (QStringList{"lib.db", "lib.db-wal"}));
  EXPECT_EQ(bytesOf(folder + "/" + left[2]), "in the way");
  db->unloadDatabase(nullptr, nullptr);
}

// A Move to cut short (the process ends as it opens the first playlist
// file, the file moved, no playlist written yet): the next opening of the
// library finishes it. Every playlist file and row names the new path, the
// track's row is there, and the DJ is told.
TEST(LibraryCrash, AMoveCutShortAtTheFirstPlaylistIsFinishedByTheNextOpening) {
  const QString path = dj::test::libraryPath("moved.db", true);
  const QString music = dj::test::homeDir() + "/cut-music";
  const QString folder = dj::test::homeDir() + "/cut-moved";
  ASSERT_TRUE(QDir().mkpath(music) && QDir().mkpath(folder));
  const QString from = music + "/a.mp3";
  const QString other = music + "/b.mp3";
  const QString to = folder + "/a.mp3";
  ASSERT_TRUE(dj::test::writeFile(from, "a") && dj::test::writeFile(other, "b"));
  YPlaylistDatabase* db = YPlaylistDatabase::instance();
  ASSERT_TRUE(db->changeDatabase(path));
  const TrackList tracks{dj::test::makeTrack(from, "A"), dj::test::makeTrack(other, "B")};
  for (const TrackPtr& track : tracks) ASSERT_TRUE(db->saveTrack(track));
  QStringList urls;
  for (int kind : {PlaylistM3U, PlaylistPLS, PlaylistXSPF}) {
    urls << db->exportPlaylist(kind, "Cut", tracks);
    ASSERT_FALSE(urls.last().isEmpty());
  }
  db->unloadDatabase(nullptr, nullptr);

  QProcess child;
  child.start(dj::test::buildFile(LIBRARY_PLAYLIST_CHILD), {"move", path, from, folder});
  ASSERT_TRUE(child.waitForFinished(60000));
  ASSERT_EQ(child.exitStatus(), QProcess::NormalExit);
  ASSERT_EQ(child.exitCode(), 9) << child.readAllStandardError().toStdString();
  ASSERT_TRUE(QFileInfo::exists(to) && !QFileInfo::exists(from));
  for (const QString& url : urls)
    ASSERT_TRUE(localPaths(readPlaylistEntries(QFileInfo(url))).contains(from))
        << url.toStdString();

  QStringList told;
  db = YPlaylistDatabase::instance();
  const QMetaObject::Connection listening = QObject::connect(
      db, &YPlaylistDatabase::send_ui_action,
      [&told](dj::UIActionEnum, int, const dj::control_value& value) { told << value.text; });
  ASSERT_TRUE(db->changeDatabase(path));
  libraryWorkPool()->waitForDone();
  QCoreApplication::processEvents();
  QObject::disconnect(listening);
  for (const QString& url : urls)
    EXPECT_EQ(localPaths(readPlaylistEntries(QFileInfo(url))), (QStringList{to, other}))
        << url.toStdString();
  EXPECT_EQ(dj::test::rowsOf(path, "SELECT DISTINCT trackId FROM playlists ORDER BY trackId"),
            (QStringList{to, other}));
  EXPECT_EQ(dj::test::rowsOf(path, "SELECT absolutepath FROM tracks ORDER BY absolutepath"),
            (QStringList{to, other}));
  EXPECT_EQ(dj::test::rowsOf(path, "SELECT count(*) FROM pathChanges"), QStringList{"0"});
  const QString finished =
      "A track move left unfinished was finished: a.mp3 is at " + to + " in 3 playlist(s).";
  EXPECT_TRUE(told.contains(finished)) << told.join("\n").toStdString();
  db->noticeStood(finished);
  db->unloadDatabase(nullptr, nullptr);
}

// Two programs rename entries of one playlist file at the same time, each
// rewriting the file once per entry: no change is lost.
TEST(PlaylistRewrite, TwoProgramsRewritingOneFileLoseNoChange) {
  constexpr int kEach = 150;
  const QString file = dj::test::homeDir() + "/shared/two.m3u";
  QByteArray bytes = "#EXTM3U\n";
  QStringList wanted;
  for (int i = 0; i < kEach; ++i) {
    for (const char* name : {"a", "b"}) {
      const QString entry = QString("%1%2.mp3").arg(name).arg(i);
      bytes += "/m/" + entry.toUtf8() + "\n";
      wanted << "/n/" + entry;
    }
  }
  ASSERT_TRUE(dj::test::writeFile(file, bytes));
  QProcess first, second;
  first.start(dj::test::buildFile(LIBRARY_PLAYLIST_CHILD),
              {"rewrite", file, "a", QString::number(kEach)});
  second.start(dj::test::buildFile(LIBRARY_PLAYLIST_CHILD),
               {"rewrite", file, "b", QString::number(kEach)});
  for (QProcess* child : {&first, &second}) {
    ASSERT_TRUE(child->waitForFinished(120000));
    EXPECT_EQ(child->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child->exitCode(), 0) << child->readAllStandardError().toStdString();
  }
  EXPECT_EQ(localPaths(readPlaylistEntries(QFileInfo(file))), wanted);
}

namespace {

// A library with one playlist exported, "Warm.m3u"; its path.
QString libraryWithAPlaylist(const QString& path) {
  const QString track = dj::test::homeDir() + "/rename-music/a.mp3";
  EXPECT_TRUE(QDir().mkpath(QFileInfo(track).path()) && dj::test::writeFile(track, "a"));
  YPlaylistDatabase* db = YPlaylistDatabase::instance();
  EXPECT_TRUE(db->changeDatabase(path));
  const QString url = db->exportPlaylist(PlaylistM3U, "Warm", {dj::test::makeTrack(track, "A")});
  db->unloadDatabase(nullptr, nullptr);
  return url;
}

// Starts the child's rename of url to "Peak.m3u" and waits until it has the
// library open; the rename begins at the line it is sent.
bool startRename(QProcess& child, const QString& path, const QString& url, int step) {
  child.start(dj::test::buildFile(LIBRARY_PLAYLIST_CHILD),
              {"rename", path, url, "Peak.m3u", QString::number(step)});
  QByteArray out;
  while (!out.contains("open\n")) {
    if (!child.waitForReadyRead(30000)) return false;
    out += child.readAllStandardOutput();
  }
  return true;
}

// Starts the child's delete of url and waits until it has the library
// open; the delete begins at the line it is sent.
bool startDelete(QProcess& child, const QString& path, const QString& url, int step) {
  child.start(dj::test::buildFile(LIBRARY_PLAYLIST_CHILD),
              {"delete", path, url, QString::number(step)});
  QByteArray out;
  while (!out.contains("open\n")) {
    if (!child.waitForReadyRead(30000)) return false;
    out += child.readAllStandardOutput();
  }
  return true;
}

// Tracks a.mp3 and b%1.mp3 (a name that reads as a placeholder) saved in a
// new library, a.mp3 with a cue and a grid, and playlists naming both
// (writing each kind's file).
struct MovedLibrary {
  explicit MovedLibrary(const QString& name) {
    path = dj::test::libraryPath(name + ".db", true);
    music = dj::test::homeDir() + "/" + name + "-music";
    folder = dj::test::homeDir() + "/" + name + "-moved";
    EXPECT_TRUE(QDir().mkpath(music) && QDir().mkpath(folder));
    for (const char* file : {"a.mp3", "b%1.mp3"}) {
      from << music + "/" + file;
      to << folder + "/" + file;
      EXPECT_TRUE(dj::test::writeFile(from.last(), file));
    }
  }
  void save(const QStringList& playlists) {
    YPlaylistDatabase* db = YPlaylistDatabase::instance();
    ASSERT_TRUE(db->changeDatabase(path));
    TrackList tracks;
    for (const QString& file : from) tracks << dj::test::makeTrack(file, QFileInfo(file).baseName());
    dj::AudioCue cue;
    cue.index = 1;
    cue.time = 5.0;
    cue.name = "drop";
    tracks[0]->setCue(cue);
    tracks[0]->setBeats({0.5, 1.0});
    for (const TrackPtr& track : tracks) ASSERT_TRUE(db->saveTrack(track));
    for (const QString& url : playlists) {
      ASSERT_TRUE(writeTracksAsPlaylist(playlistFileKind(QFileInfo(url)), tracks, QFileInfo(url)));
      db->registerPlaylist(url, QFileInfo(url).fileName(), from);
    }
    db->unloadDatabase(nullptr, nullptr);
  }
  // The library's reports while it opens the file and follows what it
  // finds; it stays open.
  QStringList open() {
    QStringList told;
    YPlaylistDatabase* db = YPlaylistDatabase::instance();
    const QMetaObject::Connection listening = QObject::connect(
        db, &YPlaylistDatabase::send_ui_action,
        [&told](dj::UIActionEnum, int, const dj::control_value& value) { told << value.text; });
    EXPECT_TRUE(db->changeDatabase(path));
    libraryWorkPool()->waitForDone();
    QCoreApplication::processEvents();
    QObject::disconnect(listening);
    return told;
  }
  QStringList rowsOf(const QString& query) const { return dj::test::rowsOf(path, query); }
  QString path, music, folder;
  QStringList from, to;
};

QStringList entriesOf(const QString& url) {
  return localPaths(readPlaylistEntries(QFileInfo(url)));
}

}  // namespace

// Another program holds the library file's write lock as the DJ renames a
// playlist, and the program is killed while it waits for the lock: the
// file keeps the name the library's row gives it.
TEST(LibraryCrash, ARenameKilledWhileTheLibraryFileIsLockedLeavesFileAndRowAlike) {
  const QString path = dj::test::libraryPath("renamed.db", true);
  const QString url = libraryWithAPlaylist(path);
  ASSERT_FALSE(url.isEmpty());
  const QString renamed = QFileInfo(url).absolutePath() + "/Peak.m3u";
  {
    QProcess child;
    ASSERT_TRUE(startRename(child, path, url, 0)) << child.readAllStandardError().toStdString();
    dj::test::HeldWriteLock lock(path, 60000);
    ASSERT_TRUE(lock.held());
    child.write("go\n");
    QByteArray out;
    while (!out.contains("waiting\n")) {
      ASSERT_TRUE(child.waitForReadyRead(30000)) << child.readAllStandardError().toStdString();
      out += child.readAllStandardOutput();
    }
    child.kill();
    ASSERT_TRUE(child.waitForFinished(5000));
  }
  YPlaylistDatabase* db = YPlaylistDatabase::instance();
  ASSERT_TRUE(db->changeDatabase(path));
  EXPECT_EQ(dj::test::rowsOf(path, "SELECT name, url FROM playlistdesc"),
            QStringList{"Warm.m3u|" + url});
  EXPECT_TRUE(QFileInfo::exists(url));
  EXPECT_FALSE(QFileInfo::exists(renamed));
  db->unloadDatabase(nullptr, nullptr);
}

// A rename ended at each of its steps (as a crash or a power cut would):
// the next opening finds file and row naming one file, or puts them in
// step and says so; no note of the rename is left.
TEST(LibraryCrash, ARenameEndedAtAnyStepIsInStepAfterTheNextOpening) {
  struct Case {
    int step;
    const char* named;  // the file the row and the folder name after the opening
    const char* told;
  };
  const Case cases[] = {
      {1, "Warm.m3u", nullptr},
      {2, "Warm.m3u", nullptr},
      {3, "Peak.m3u", "A playlist rename cut short was finished: Warm.m3u is Peak.m3u now."},
      {4, "Peak.m3u", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    const QString path = dj::test::libraryPath(QString("step%1.db").arg(c.step), true);
    const QString url = libraryWithAPlaylist(path);
    ASSERT_FALSE(url.isEmpty());
    const QString folder = QFileInfo(url).absolutePath();
    QProcess child;
    ASSERT_TRUE(startRename(child, path, url, c.step))
        << child.readAllStandardError().toStdString();
    child.write("go\n");
    ASSERT_TRUE(child.waitForFinished(30000));
    ASSERT_EQ(child.exitCode(), 9) << child.readAllStandardError().toStdString();

    const QStringList told = reportsOfOpening(path);
    const QString named = folder + "/" + c.named;
    const QString other = folder + (QString(c.named) == "Peak.m3u" ? "/Warm.m3u" : "/Peak.m3u");
    EXPECT_EQ(dj::test::rowsOf(path, "SELECT name, url FROM playlistdesc"),
              QStringList{QString(c.named) + "|" + named});
    EXPECT_TRUE(QFileInfo::exists(named));
    EXPECT_FALSE(QFileInfo::exists(other));
    EXPECT_FALSE(QFileInfo::exists(path + ".renaming"));
    if (c.told) {
      EXPECT_TRUE(told.contains(c.told)) << told.join("\n").toStdString();
      YPlaylistDatabase::instance()->noticeStood(c.told);
    } else {
      EXPECT_TRUE(told.isEmpty()) << told.join("\n").toStdString();
    }
    YPlaylistDatabase::instance()->unloadDatabase(nullptr, nullptr);
    QFile::remove(named);
  }
}

// A delete ended at each of its steps (as a crash or a power cut would):
// after the next opening the playlist is whole (row and file) or gone
// (neither, and nothing of its file left in the folder the tree lists),
// never a file the tree takes for one placed by hand; a delete the opening
// finishes is said. No note of the delete is left.
TEST(LibraryCrash, ADeleteEndedAtAnyStepLeavesThePlaylistWholeOrGone) {
  struct Case {
    int step;
    bool whole;  // row and file there after the opening
    const char* told;
  };
  const Case cases[] = {
      {1, true, nullptr},
      {2, true, nullptr},
      {3, false, "A playlist delete cut short was finished: Warm.m3u is deleted."},
      {4, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    const QString path = dj::test::libraryPath(QString("delete%1.db").arg(c.step), true);
    const QString url = libraryWithAPlaylist(path);
    ASSERT_FALSE(url.isEmpty());
    const QDir folder = QFileInfo(url).absoluteDir();
    QProcess child;
    ASSERT_TRUE(startDelete(child, path, url, c.step))
        << child.readAllStandardError().toStdString();
    child.write("go\n");
    ASSERT_TRUE(child.waitForFinished(30000));
    ASSERT_EQ(child.exitCode(), 9) << child.readAllStandardError().toStdString();

    const QStringList told = reportsOfOpening(path);
    YPlaylistDatabase* db = YPlaylistDatabase::instance();
    EXPECT_EQ(dj::test::rowsOf(path, "SELECT name, url FROM playlistdesc"),
              c.whole ? QStringList{"Warm.m3u|" + url} : QStringList{});
    EXPECT_EQ(QFileInfo::exists(url), c.whole);
    EXPECT_EQ(db->playlistFiles().contains("Warm.m3u"), c.whole);
    QStringList left = folder.entryList({"*Warm*"}, QDir::Files | QDir::Hidden);
    left.removeAll(".Warm.m3u.lock");
    EXPECT_EQ(left, c.whole ? QStringList{"Warm.m3u"} : QStringList{});
    EXPECT_FALSE(QFileInfo::exists(path + ".deleting"));
    if (c.told) {
      EXPECT_TRUE(told.contains(c.told)) << told.join("\n").toStdString();
      db->noticeStood(c.told);
    } else {
      EXPECT_TRUE(told.isEmpty()) << told.join("\n").toStdString();
    }
    db->unloadDatabase(nullptr, nullptr);
    QFile::remove(url);
    QFile::remove(PlaylistFileLock::lockPath(QFileInfo(url)));
  }
}

// A playlist whose file cannot be deleted (its folder read-only to this
// user) keeps its rows: it is not left as a file the tree takes for one
// placed by hand, and the DJ is told.
TEST(LibraryCrash, ADeleteWhoseFileCannotGoKeepsThePlaylistWhole) {
  const QString path = dj::test::libraryPath("undeletable.db", true);
  const QString url = libraryWithAPlaylist(path);
  ASSERT_FALSE(url.isEmpty());
  const QString folder = QFileInfo(url).absolutePath();
  ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
  QProcess child;
  QByteArray out;
  const bool started = [&] {
    child.start(dj::test::buildFile(LIBRARY_PLAYLIST_CHILD),
                {"unprivileged", "delete", path, url, "99"});
    while (!out.contains("open\n")) {
      if (!child.waitForReadyRead(30000)) return false;
      out += child.readAllStandardOutput();
    }
    return true;
  }();
  if (started) {
    child.write("go\n");
    child.waitForFinished(30000);
  }
  QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  ASSERT_TRUE(started) << child.readAllStandardError().toStdString();
  EXPECT_EQ(child.exitCode(), 5) << child.readAllStandardError().toStdString();
  out += child.readAllStandardOutput();
  EXPECT_TRUE(out.contains("Playlist Warm.m3u was not deleted: its file could not be removed (Permission denied)."))
      << out.toStdString();
  EXPECT_EQ(dj::test::rowsOf(path, "SELECT name, url FROM playlistdesc"),
            QStringList{"Warm.m3u|" + url});
  EXPECT_TRUE(QFileInfo::exists(url));
  EXPECT_FALSE(QFileInfo::exists(path + ".deleting"));
  QFile::remove(url);
  QFile::remove(PlaylistFileLock::lockPath(QFileInfo(url)));
}

// A playlist file out of reach while its tracks move (a stick pulled out,
// another user's file this one may not read): it keeps naming the old paths
// and so do its rows, the DJ is told once for both tracks, and the next
// opening after it is back writes it. The other playlist follows at once.
TEST(LibraryCrash, APlaylistOutOfReachFollowsItsTracksAtTheOpeningAfterItIsBack) {
  const struct {
    const char* what;
    const char* reason;
    std::function<bool(const QString& folder, const QString& file)> away, back;
  } cases[] = {
      {"a playlist on a stick pulled out", "No such file or directory",
       [](const QString& folder, const QString&) { return QDir().rename(folder, folder + "-out"); },
       [](const QString& folder, const QString&) { return QDir().rename(folder + "-out", folder); }},
      {"another user's playlist", "Permission denied",
       [](const QString&, const QString& file) {
         return ::chmod(QFile::encodeName(file).constData(), 0) == 0;
       },
       [](const QString&, const QString& file) {
         return ::chmod(QFile::encodeName(file).constData(), 0644) == 0;
       }},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MovedLibrary library(QString("away%1").arg(++n));
    const QString stick = dj::test::homeDir() + QString("/stick%1").arg(n);
    const QString set = stick + "/Set.m3u";
    const QString home = library.music + "/Home.m3u";
    library.save({set, home});
    const QByteArray before = bytesOf(set);
    const QString setId =
        library.rowsOf("SELECT id FROM playlistdesc WHERE url='" + set + "'").value(0);
    const QString setRows = "SELECT trackId FROM playlists WHERE playlistId=" + setId + " ORDER BY id";
    ASSERT_TRUE(c.away(stick, set));

    QProcess child;
    child.start(dj::test::buildFile(LIBRARY_PLAYLIST_CHILD),
                QStringList{"unprivileged", "follow", library.path, library.folder} + library.from);
    ASSERT_TRUE(child.waitForFinished(60000));
    ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
    const QStringList said = QString::fromUtf8(child.readAllStandardOutput()).split('\n');
    EXPECT_EQ(said.count(QString("Set.m3u is out of reach (%1): it will follow the moved tracks once "
                                 "it is back")
                             .arg(c.reason)),
              1)
        << said.join("\n").toStdString();
    EXPECT_EQ(entriesOf(home), library.to);
    EXPECT_EQ(library.rowsOf(setRows), library.from);
    EXPECT_EQ(library.rowsOf("SELECT count(*) FROM pathChanges"), QStringList{"2"});

    ASSERT_TRUE(c.back(stick, set));
    EXPECT_EQ(bytesOf(set), before);
    const QStringList told = library.open();
    EXPECT_EQ(entriesOf(set), library.to);
    EXPECT_EQ(library.rowsOf(setRows), library.to);
    EXPECT_EQ(library.rowsOf("SELECT count(*) FROM pathChanges"), QStringList{"0"});
    for (const char* file : {"a.mp3", "b%1.mp3"}) {
      const QString finished = QString("A track move left unfinished was finished: %1 is at %2/%1 "
                                       "in 1 playlist(s).")
                                   .arg(file, library.folder);
      EXPECT_TRUE(told.contains(finished)) << told.join("\n").toStdString();
      YPlaylistDatabase::instance()->noticeStood(finished);
    }
    YPlaylistDatabase::instance()->unloadDatabase(nullptr, nullptr);
  }
}

// A second program opens the library while the first is moving a track (the
// file moved, the library not told yet): the move is the first one's to
// finish. The second says nothing of it and changes nothing; the first
// keeps the track's entry, cue and grid, and the playlists follow.
TEST(LibraryCrash, AMoveAnotherProgramIsMakingIsLeftToIt) {
  MovedLibrary library("live");
  const QString set = library.music + "/Set.m3u";
  library.save({set});
  QProcess mover;
  mover.start(dj::test::buildFile(LIBRARY_PLAYLIST_CHILD),
              {"keep", library.path, library.from[0], library.folder});
  QByteArray out;
  while (!out.contains("moved\n")) {
    ASSERT_TRUE(mover.waitForReadyRead(30000)) << mover.readAllStandardError().toStdString();
    out += mover.readAllStandardOutput();
  }

  const QStringList told = library.open();
  EXPECT_EQ(told, QStringList());
  EXPECT_EQ(library.rowsOf("SELECT count(*) FROM pathChanges"), QStringList{"1"});
  EXPECT_EQ(library.rowsOf("SELECT absolutepath FROM tracks ORDER BY absolutepath"), library.from);
  EXPECT_EQ(entriesOf(set), library.from);
  YPlaylistDatabase::instance()->unloadDatabase(nullptr, nullptr);

  mover.write("\n");
  ASSERT_TRUE(mover.waitForFinished(60000));
  ASSERT_EQ(mover.exitCode(), 0) << mover.readAllStandardError().toStdString();
  const QStringList moved{library.to[0], library.from[1]};
  EXPECT_EQ(entriesOf(set), moved);
  EXPECT_EQ(library.rowsOf("SELECT absolutepath FROM tracks ORDER BY absolutepath"), moved);
  EXPECT_EQ(library.rowsOf("SELECT trackId, cuename FROM trackCues"),
            QStringList{library.to[0] + "|drop"});
  EXPECT_EQ(library.rowsOf("SELECT trackId FROM trackBeats"), QStringList{library.to[0]});
  EXPECT_EQ(library.rowsOf("SELECT count(*) FROM pathChanges"), QStringList{"0"});
  EXPECT_EQ(library.open(), QStringList());
  YPlaylistDatabase::instance()->unloadDatabase(nullptr, nullptr);
}

// The playlist's lock beside it: a lock file this user may only read (as
// another user's is) is locked all the same, a new one gets the playlist's
// mode, and a rewrite made without the lock is logged.
TEST(PlaylistRewrite, TheLockIsHadWhereTheLockFileCanBeRead) {
  const QString folder = dj::test::homeDir() + "/locked";
  const QString playlist = folder + "/shared.m3u";
  const QString lockFile = PlaylistFileLock::lockPath(QFileInfo(playlist));
  ASSERT_TRUE(dj::test::writeFile(playlist, "/m/a.mp3\n"));
  ASSERT_EQ(::chmod(QFile::encodeName(playlist).constData(), 0640), 0);
  {
    const PlaylistFileLock lock{QFileInfo(playlist)};
    EXPECT_TRUE(lock.locked());
  }
  struct stat made {};
  ASSERT_EQ(::stat(QFile::encodeName(lockFile).constData(), &made), 0);
  EXPECT_EQ(made.st_mode & 07777, 0640u);

  ASSERT_EQ(::chmod(QFile::encodeName(lockFile).constData(), 0444), 0);
  QProcess child;
  child.start(dj::test::buildFile(LIBRARY_PLAYLIST_CHILD), {"unprivileged", "lock", playlist});
  ASSERT_TRUE(child.waitForFinished(60000));
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();

  // The lock file's name taken by a link, which is not followed.
  ASSERT_TRUE(QFile::remove(lockFile));
  ASSERT_EQ(::symlink("elsewhere", QFile::encodeName(lockFile).constData()), 0);
  static QStringList logged;
  logged.clear();
  const QtMessageHandler previous = qInstallMessageHandler(
      [](QtMsgType, const QMessageLogContext&, const QString& text) { logged << text; });
  const int changed = replacePlaylistEntries(QFileInfo(playlist), "/m/a.mp3", "/n/a.mp3");
  qInstallMessageHandler(previous);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(logged.filter("without its lock").size(), 1) << logged.join("\n").toStdString();
}
