// Playlists on a real library file: their rows, their files, names that
// would reach into the SQL or out of their folder, and the file names and
// kinds.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>

#include "app/folders.h"
#include "library/playlistpaths.h"
#include "library/workpool.h"
#include "library/yplaylistdatabase.h"
#include "tests/library/librarytestutil.h"
#include "tests/support/nofilegrowth.h"
#include "tests/support/testenv.h"

using namespace dj::dbase;
using dj::test::homeDir;
using dj::test::makeTrack;
using dj::test::rowsOf;
using dj::test::writeFile;

namespace {

// Fixture over an opened library file. The helpers make changes through db() but read the rows
// back with SQL on m_path, so a test compares stored rows and not only what the database object
// reports.
class LibraryPlaylists : public dj::test::OpenLibraryTest {
 protected:
  // Cached tracks, set as working playlist `key`.
  TrackList working(int key, const QStringList& names) {
    TrackList tracks;
    for (const QString& name : names) {
      // The paths under /m are only names: no audio file is made for them. The path doubles as the
      // trackId, which is why the row tests look for values like "1|/m/a.mp3".
      const TrackPtr track = makeTrack("/m/" + name + ".mp3", name);
      db()->insertTrack(track->absolutePath(), track);
      tracks << track;
    }
    // The key numbers a working list in the database object and is unrelated to the id in
    // playlistdesc. SetPlaylistTracksReplacesRowsAndKeepsTheFileFormat relies on that by putting
    // working list 2 into playlist 1.
    db()->setWorkingPlaylist(key, tracks);
    return tracks;
  }
  // The playlist's track rows as "playlistId|trackId".
  QStringList trackRows() {
    // Ordering by row id shows insertion order, so a playlist whose rows were replaced moves
    // behind those left alone.
    return rowsOf(m_path, "SELECT playlistId, trackId FROM playlists ORDER BY id");
  }
  QStringList descRows() { return rowsOf(m_path, "SELECT id, name, url FROM playlistdesc"); }
  // Records a playlist file of the user's own holding the tracks.
  void registerOwn(const QString& path, const QStringList& names) {
    // Key 99 stays clear of the lists the tests set themselves. Each call overwrites it, so the
    // tracks must be registered before the next call.
    const TrackList tracks = working(99, names);
    // A failed ASSERT returns from this helper only; the calling test runs on and then fails on
    // its row checks.
    ASSERT_TRUE(writeTracksAsPlaylist(PlaylistM3U, tracks, QFileInfo(path)));
    db()->registerPlaylist(path, QFileInfo(path).fileName(), YPlaylistDatabase::trackPaths(tracks));
  }
  static QString exportPath(const QString& name) { return playlistExportPath(name, PlaylistM3U); }
};

// A plain TEST, since these are free functions that need no open library.
TEST(PlaylistNames, KindsExportPathsAndFreshNames) {
  // The suffix decides the kind, and its case counts: "a.m3u" gives 0 but "a.M3U" gives 3, the
  // value for anything that is no playlist. A bare "m3u" has no dot, hence no suffix, and gives 3
  // as well.
  const struct {
    const char* file;
    int kind;
  } kinds[] = {{"a.m3u", 0},  {"a.m3u8", 0}, {"a.M3U", 3}, {"a.pls", 1}, {"a.xspf", 2},
               {"a.XSPF", 3}, {"a.txt", 3},  {"m3u", 3},   {"", 3}};
  for (const auto& k : kinds) EXPECT_EQ(playlistFileKind(QFileInfo(k.file)), k.kind) << k.file;

  const QString folder = dj::data_folder() + "/Playlist/";
  EXPECT_EQ(playlistExportPath("Set", 0), folder + "Set.m3u");
  EXPECT_EQ(playlistExportPath("Set", 1), folder + "Set.pls");
  EXPECT_EQ(playlistExportPath("Set", 2), folder + "Set.xspf");
  // An unknown kind adds no extension and is not refused here.
  EXPECT_EQ(playlistExportPath("Set", 7), folder + "Set");

  const QString lists = QDir::homePath() + "/Playlists/";
  EXPECT_EQ(uniquePlaylistFileName("m3u").filePath(), lists + "Playlist_1.m3u");
  ASSERT_TRUE(writeFile(lists + "Playlist_1.m3u", ""));
  ASSERT_TRUE(writeFile(lists + "Playlist_2.m3u", ""));
  // The lowest free number is taken, counted for each extension apart: with Playlist_1.m3u and
  // Playlist_2.m3u present the next m3u is 3, while pls still starts at 1.
  EXPECT_EQ(uniquePlaylistFileName("m3u").filePath(), lists + "Playlist_3.m3u");
  EXPECT_EQ(uniquePlaylistFileName("pls").filePath(), lists + "Playlist_1.pls");
  EXPECT_FALSE(QFileInfo::exists(lists + "Playlist_3.m3u"));  // nothing is created
}

TEST_F(LibraryPlaylists, ExportListsAndReRegistration) {
  EXPECT_EQ(db()->getPlaylists(), QStringList());
  working(1, {"a", "b"});
  const QString first = db()->exportPlaylist(PlaylistM3U, "First", 1);
  EXPECT_EQ(first, exportPath("First"));
  working(2, {"c"});
  const QString second = db()->exportPlaylist(PlaylistPLS, "Second", 2);
  // The list is flat, three strings for each playlist: id, file name and full path. A reader has
  // to step through it in threes.
  EXPECT_EQ(db()->getPlaylists(),
            (QStringList{"1", "First.m3u", first, "2", "Second.pls", second}));
  EXPECT_EQ(trackRows(), (QStringList{"1|/m/a.mp3", "1|/m/b.mp3", "2|/m/c.mp3"}));
  EXPECT_TRUE(db()->playlistExists(first));
  EXPECT_FALSE(db()->playlistExists(first + "x"));
  // Second.pls has a row too but is not among these names, so this list cannot stand in for
  // getPlaylists().
  EXPECT_EQ(db()->playlistFiles(), QStringList{"First.m3u"});

  // The same url again: no second row, and its track rows are replaced.
  working(1, {"d"});
  EXPECT_EQ(db()->exportPlaylist(PlaylistM3U, "First", 1), first);
  EXPECT_EQ(descRows().size(), 2);
  // Playlist 1 keeps its id, but its old rows a and b are gone and d was inserted anew, which puts
  // it after the row of playlist 2.
  EXPECT_EQ(trackRows(), (QStringList{"2|/m/c.mp3", "1|/m/d.mp3"}));

  // A kind that is no playlist format writes and records nothing.
  EXPECT_EQ(db()->exportPlaylist(7, "Other", 1), playlistExportPath("Other", 7));
  // The path came back non-empty although no file exists, so for an unknown kind the return value
  // does not tell that something was written. A failed write of a known kind returns an empty
  // string instead.
  EXPECT_FALSE(QFileInfo::exists(playlistExportPath("Other", 7)));
  EXPECT_EQ(descRows().size(), 2);
}

TEST_F(LibraryPlaylists, NamesThatLookLikeSqlTouchOnlyTheirOwnPlaylist) {
  working(1, {"mine1", "mine2"});
  db()->exportPlaylist(PlaylistM3U, "Mine", 1);
  int key = 10;
  // The first three names are columns of playlistdesc. SQL reads a double-quoted word as an
  // identifier, so a name pasted between such quotes could compare a column with itself and match
  // every playlist. The others try to close a quote early and add a condition or a statement.
  for (const QString name :
       {"name", "url", "id", "\"", "x\" OR \"1\"=\"1", "'; DROP TABLE playlists; --"}) {
    SCOPED_TRACE(name.toStdString());
    // Keys run from 11 to 16, so working list 1 with the tracks of "Mine" is never overwritten.
    working(++key, {"other"});
    ASSERT_FALSE(db()->exportPlaylist(PlaylistM3U, name, key).isEmpty());
  }
  const QStringList rows = trackRows();
  EXPECT_EQ(rows.mid(0, 2), (QStringList{"1|/m/mine1.mp3", "1|/m/mine2.mp3"}));
  // Two rows of "Mine" and one for each of the six names. A name that matched too widely would
  // have removed rows, and one that matched nothing would have left its track out.
  EXPECT_EQ(rows.size(), 2 + 6);
  EXPECT_EQ(descRows().size(), 7);
}

TEST_F(LibraryPlaylists, TwoPlaylistsOfOneNameKeepTheirTracks) {
  registerOwn(homeDir() + "/Music/One/Set.m3u", {"a1", "a2"});
  registerOwn(homeDir() + "/Music/Two/Set.m3u", {"b1"});
  EXPECT_EQ(descRows().size(), 2);
  // Both files are called Set.m3u, so only the id keeps their tracks apart. Looking the playlist
  // up by name after registering would have put b1 under playlist 1 or replaced a1 and a2.
  EXPECT_EQ(trackRows(), (QStringList{"1|/m/a1.mp3", "1|/m/a2.mp3", "2|/m/b1.mp3"}));
}

TEST_F(LibraryPlaylists, SetPlaylistTracksReplacesRowsAndKeepsTheFileFormat) {
  working(1, {"a", "b"});
  const QString pls = db()->exportPlaylist(PlaylistPLS, "Set", 1);
  working(1, {"c"});
  db()->exportPlaylist(PlaylistM3U, "Other", 1);
  working(2, {"b"});
  // The second round shows that rows are replaced and not added: appending would leave b in
  // playlist 1 twice.
  for (int round = 0; round < 2; ++round) db()->setPlaylistTracks(pls, 2);
  EXPECT_EQ(trackRows(), (QStringList{"2|/m/c.mp3", "1|/m/b.mp3"}));
  QFile file(pls);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // The file is still PLS although the last export was M3U and the call passes no kind; the format
  // has to follow from the file itself.
  EXPECT_EQ(file.readAll(),
            "[Playlist]\nNumberOfEntries=1\nFile1=/m/b.mp3\nTitle1=b\n"
            "Length1=240\nVersion=2\n");

  // A file the library does not know is only written.
  const QString loose = homeDir() + "/Music/loose.m3u";
  db()->setPlaylistTracks(loose, 2);
  EXPECT_TRUE(QFileInfo::exists(loose));
  EXPECT_EQ(trackRows().size(), 2);
}

TEST_F(LibraryPlaylists, OpenPlaylistFile) {
  working(1, {"known"});
  const QString path = homeDir() + "/Music/open.m3u";
  // Three entries follow the header line: a track the library lacks, one it has, and a relative
  // path.
  ASSERT_TRUE(writeFile(path, "#EXTM3U\n/m/unknown.mp3\n/m/known.mp3\nrelative.mp3\n"));
  db()->openPlaylistFile(path, 5);
  const TrackList tracks = db()->workingPlaylist(5);
  // An entry without a known track keeps its place as a null pointer, so positions match the file.
  // Code that walks a working playlist must expect nulls.
  ASSERT_EQ(tracks.size(), 3);
  EXPECT_TRUE(tracks[0].isNull());
  ASSERT_FALSE(tracks[1].isNull());
  EXPECT_EQ(tracks[1]->absolutePath(), "/m/known.mp3");
  EXPECT_TRUE(tracks[2].isNull());

  // Files that are missing or of another kind leave the list as it was.
  ASSERT_TRUE(writeFile(homeDir() + "/Music/list.txt", "/m/known.mp3\n"));
  for (const QString& other : {homeDir() + "/Music/missing.m3u", homeDir() + "/Music/list.txt"}) {
    db()->openPlaylistFile(other, 5);
    // list.txt names one track, so reading it by mistake would shrink the list from 3 to 1.
    EXPECT_EQ(db()->workingPlaylist(5).size(), 3);
  }
}

TEST_F(LibraryPlaylists, RenameMovesTheFileInItsFolderOnly) {
  working(1, {"a"});
  const QString path = db()->exportPlaylist(PlaylistM3U, "Set", 1);
  const QStringList before = descRows();
  // Empty and dot names would mean the folder itself or its parent, and a slash would lead to
  // another folder. A zero character ends a path in C file calls, so the file would be called "a"
  // while the row held a longer name.
  const QString badNames[] = {"", ".", "..", "a/b", "../../escaped.m3u", QString("a") + QChar(0)};
  for (const QString& name : badNames) {
    // Both forms are tried with each name, one finding the playlist by file name and the other by
    // full path, so neither can skip the check.
    EXPECT_FALSE(db()->renamePlaylist("Set.m3u", name));
    EXPECT_FALSE(db()->renamePlaylistFile(path, name));
    EXPECT_EQ(descRows(), before);
    EXPECT_TRUE(QFileInfo::exists(path));
  }
  EXPECT_FALSE(db()->renamePlaylist("Nothing.m3u", "New.m3u"));
  EXPECT_FALSE(db()->renamePlaylistFile(exportPath("Nothing"), "New.m3u"));
  EXPECT_EQ(descRows(), before);

  // Onto a file that is already there: neither file nor row changes.
  const QString taken = exportPath("Taken");
  ASSERT_TRUE(writeFile(taken, "#EXTM3U\n/m/x.mp3\n"));
  // A plain POSIX rename replaces an existing target silently, so a taken name has to be refused
  // before the file or the row is touched.
  EXPECT_FALSE(db()->renamePlaylist("Set.m3u", "Taken.m3u"));
  EXPECT_EQ(descRows(), before);
  EXPECT_TRUE(QFileInfo::exists(path));

  EXPECT_TRUE(db()->renamePlaylist("Set.m3u", "Renamed.m3u"));
  // Name and url change together while the id stays 1, which keeps the track rows attached without
  // rewriting them.
  EXPECT_EQ(descRows(), QStringList{"1|Renamed.m3u|" + exportPath("Renamed")});
  EXPECT_FALSE(QFileInfo::exists(path));
  EXPECT_TRUE(QFileInfo::exists(exportPath("Renamed")));
  EXPECT_TRUE(QFileInfo::exists(taken));
}

TEST_F(LibraryPlaylists, TheFileFormsChangeThePlaylistOfThatFile) {
  // Two playlists of one name: the export and a file of the user's own.
  working(1, {"a"});
  const QString exported = db()->exportPlaylist(PlaylistM3U, "Set", 1);
  const QString own = homeDir() + "/Music/Set.m3u";
  registerOwn(own, {"b"});
  ASSERT_EQ(descRows(), (QStringList{"1|Set.m3u|" + exported, "2|Set.m3u|" + own}));

  // Both playlists are named Set.m3u, so the name alone could not tell which is meant; the full
  // path can.
  EXPECT_TRUE(db()->renamePlaylistFile(exported, "Night.m3u"));
  EXPECT_EQ(descRows(), (QStringList{"1|Night.m3u|" + exportPath("Night"), "2|Set.m3u|" + own}));
  EXPECT_TRUE(QFileInfo::exists(own));

  EXPECT_FALSE(db()->deletePlaylistFile(exported));  // no row names it any more
  EXPECT_TRUE(db()->deletePlaylistFile(exportPath("Night")));
  EXPECT_EQ(descRows(), QStringList{"2|Set.m3u|" + own});
  // Deleting the playlist takes its track rows along; only those of playlist 2 remain.
  EXPECT_EQ(trackRows(), QStringList{"2|/m/b.mp3"});
  EXPECT_FALSE(QFileInfo::exists(exportPath("Night")));
  // True means that the playlist left the library, not that a file was removed: this one lies
  // outside the export folder and stays on disk.
  EXPECT_TRUE(db()->deletePlaylistFile(own));
  EXPECT_TRUE(descRows().isEmpty());
  EXPECT_TRUE(QFileInfo::exists(own));  // the user's own file stays
}

TEST_F(LibraryPlaylists, DeleteRemovesOnlyFilesOfTheExportFolder) {
  working(1, {"a"});
  const QString exported = db()->exportPlaylist(PlaylistM3U, "Exported", 1);
  const QString own = homeDir() + "/Music/Own.m3u";
  registerOwn(own, {"b"});
  working(3, {"c"});
  db()->exportPlaylist(PlaylistM3U, "Kept", 3);

  db()->deletePlaylist("Own.m3u");
  EXPECT_TRUE(QFileInfo::exists(own));
  db()->deletePlaylist("Exported.m3u");
  EXPECT_FALSE(QFileInfo::exists(exported));
  db()->deletePlaylist("Nothing.m3u");
  // Ids are not renumbered: with playlists 1 and 2 deleted, the last one is still 3.
  EXPECT_EQ(descRows(), QStringList{"3|Kept.m3u|" + exportPath("Kept")});
  EXPECT_EQ(trackRows(), QStringList{"3|/m/c.mp3"});
}

TEST_F(LibraryPlaylists, AnExportThatCannotBeWrittenIsNotRecorded) {
  // The export folder is a file.
  QDir(dj::data_folder()).rmdir("Playlist");
  // rmdir removes only an empty folder. If the folder were still there, this write would fail and
  // stop the test before it could check the wrong situation.
  ASSERT_TRUE(writeFile(dj::data_folder() + "/Playlist", "not a folder"));
  working(1, {"a"});
  // An empty string is the sign of failure, and neither table may hold a row for a file that was
  // not written.
  EXPECT_EQ(db()->exportPlaylist(PlaylistM3U, "Set", 1), QString());
  EXPECT_EQ(descRows(), QStringList());
  EXPECT_EQ(trackRows(), QStringList());
  // Seen from the Playlist folder this name leads to Escaped.m3u in the data folder, the path
  // checked next.
  EXPECT_EQ(db()->exportPlaylist(PlaylistM3U, "../Escaped", 1), QString());
  EXPECT_FALSE(QFileInfo::exists(dj::data_folder() + "/Escaped.m3u"));
}

// A playlist file that cannot be written keeps the old path and so do its
// rows; the status line gets the write's own reason, the change stays in
// the library, and the next opening writes the files (keeping their mode),
// moves the rows and says so.
TEST_F(LibraryPlaylists, AFailedRewriteKeepsTheRowsAndTheChangeUntilAnOpeningWritesIt) {
  const QString music = homeDir() + "/kept";
  ASSERT_TRUE(QDir().mkpath(music + "/moved"));
  const QString from = music + "/a.mp3";
  const QString to = music + "/moved/a.mp3";
  const QString other = music + "/b.mp3";
  ASSERT_TRUE(writeFile(from, "a"));
  const TrackList tracks{makeTrack(from, "A"), makeTrack(other, "B")};
  const QStringList urls{music + "/set.m3u", music + "/set.pls"};
  for (int kind : {PlaylistM3U, PlaylistPLS}) {
    // The kind also serves as the index into urls, so the order there must follow the kind values:
    // 0 for m3u, 1 for pls.
    ASSERT_TRUE(writeTracksAsPlaylist(kind, tracks, QFileInfo(urls[kind])));
    db()->registerPlaylist(urls[kind], QFileInfo(urls[kind]).fileName(), {from, other});
  }
  const auto modeOf = [](const QString& path) {
    struct stat file {};
    // A failed stat gives 0, which cannot equal the mode expected below.
    return ::stat(QFile::encodeName(path).constData(), &file) == 0 ? file.st_mode & 07777 : 0u;
  };
  // An unusual mode, so that a file newly created with default permissions would not pass by
  // chance.
  ASSERT_EQ(::chmod(QFile::encodeName(urls[0]).constData(), 0604), 0);
  const auto contents = [](const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  };
  const QByteArray before = contents(urls[0]);
  const QStringList rowsBefore = trackRows();

  QStringList told;
  const auto listen = [&told] {
    // The connection writes into a local list, so it has to be cut before that list goes out of
    // scope. It is made again after the unloading, so only what the new opening says is collected.
    return QObject::connect(
        db(), &YPlaylistDatabase::send_ui_action,
        [&told](dj::UIActionEnum, int, const dj::control_value& value) { told << value.text; });
  };
  QMetaObject::Connection listening = listen();
  // The change is recorded before the file moves. If the program stops in between or right after,
  // the next opening still finds the row in pathChanges and can finish the work.
  ASSERT_TRUE(db()->beginPathChange(from, to));
  ASSERT_TRUE(QFile::rename(from, to));
  {
    dj::test::NoFileGrowth full;
    db()->trackPathChanged(from, to);
    // The playlists are rewritten in the work pool, so the wait belongs inside this block: once
    // the guard is gone, a late write could succeed.
    libraryWorkPool()->waitForDone();
  }
  QObject::disconnect(listening);
  EXPECT_EQ(contents(urls[0]), before);
  EXPECT_EQ(trackRows(), rowsBefore);
  // The row that stays here is what the next opening works from.
  EXPECT_EQ(rowsOf(m_path, "SELECT oldPath, newPath FROM pathChanges"),
            QStringList{from + "|" + to});
  EXPECT_TRUE(told.contains("The playlist set.m3u still names " + from + ", now at " + to +
                            ": it could not be written (File too large)"))
      << told.join("\n").toStdString();

  told.clear();
  db()->unloadDatabase(nullptr, nullptr);
  listening = listen();
  // Unloading and opening the same file again stands for a new start of the program.
  ASSERT_TRUE(db()->changeDatabase(m_path));
  libraryWorkPool()->waitForDone();
  QObject::disconnect(listening);
  for (const QString& url : urls)
    EXPECT_EQ(localPaths(readPlaylistEntries(QFileInfo(url))), (QStringList{to, other}));
  EXPECT_EQ(modeOf(urls[0]), 0604u);
  // Both playlists hold the same two tracks, hence DISTINCT. In path order b.mp3 comes before
  // moved/a.mp3, so the track that did not move is first.
  EXPECT_EQ(rowsOf(m_path, "SELECT DISTINCT trackId FROM playlists ORDER BY trackId"),
            (QStringList{other, to}));
  EXPECT_EQ(rowsOf(m_path, "SELECT count(*) FROM pathChanges"), QStringList{"0"});
  const QString finished =
      "A track move left unfinished was finished: a.mp3 is at " + to + " in 2 playlist(s).";
  // One line covers the whole move, with the number of playlists in it, and not one line for each
  // file.
  EXPECT_EQ(told, QStringList{finished});
  db()->noticeStood(finished);
}

// Playlist files out of reach while their tracks move (on a stick pulled
// out): their rows and the changes stay, each is said once, and the next
// change followed once the stick is back writes them. A playlist the DJ
// removes from the library meanwhile is no longer waited for.
TEST_F(LibraryPlaylists, AFileOutOfReachFollowsTheMovesOnceItIsBack) {
  const QString music = homeDir() + "/away";
  const QString stick = homeDir() + "/stick";
  ASSERT_TRUE(QDir().mkpath(music + "/moved") && QDir().mkpath(stick));
  QStringList from, to;
  TrackList tracks;
  for (const char* name : {"a", "b", "c"}) {
    from << music + "/" + name + ".mp3";
    to << music + "/moved/" + name + ".mp3";
    ASSERT_TRUE(writeFile(from.last(), name));
    tracks << makeTrack(from.last(), name);
  }
  const QString set = stick + "/Set.m3u", gone = stick + "/Gone.m3u", home = music + "/Home.m3u";
  for (const QString& url : {set, gone, home}) {
    ASSERT_TRUE(writeTracksAsPlaylist(PlaylistM3U, tracks, QFileInfo(url)));
    db()->registerPlaylist(url, QFileInfo(url).fileName(), from);
  }
  const QString setId = rowsOf(m_path, "SELECT id FROM playlistdesc WHERE url='" + set + "'")[0];
  const auto setRows = [&] {
    return rowsOf(m_path, "SELECT trackId FROM playlists WHERE playlistId=" + setId + " ORDER BY id");
  };
  QStringList told;
  const QMetaObject::Connection listening = QObject::connect(
      db(), &YPlaylistDatabase::send_ui_action,
      [&told](dj::UIActionEnum, int, const dj::control_value& value) { told << value.text; });
  // One complete move in the order the library needs: record the change, move the file, report it,
  // then wait for the pool so that the checks see the finished result.
  const auto move = [&](int i) {
    ASSERT_TRUE(db()->beginPathChange(from[i], to[i]));
    ASSERT_TRUE(QFile::rename(from[i], to[i]));
    db()->trackPathChanged(from[i], to[i]);
    libraryWorkPool()->waitForDone();
  };

  // Renaming the folder makes both playlists on it unreachable without deleting them, as pulling
  // out the stick would.
  ASSERT_TRUE(QDir().rename(stick, stick + "-out"));
  move(0);
  move(1);
  // A playlist within reach does not wait for the others: two entries are new already, and the
  // third track has not moved yet.
  EXPECT_EQ(localPaths(readPlaylistEntries(QFileInfo(home))), (QStringList{to[0], to[1], from[2]}));
  EXPECT_EQ(localPaths(readPlaylistEntries(QFileInfo(stick + "-out/Set.m3u"))), from);
  EXPECT_EQ(setRows(), from);
  EXPECT_EQ(rowsOf(m_path, "SELECT oldPath FROM pathChanges ORDER BY id"),
            (QStringList{from[0], from[1]}));
  // Two moves ran while the files were away, yet each file is named exactly once; a message for
  // each move would give a count of 2.
  for (const char* name : {"Set.m3u", "Gone.m3u"})
    EXPECT_EQ(told.count(QString("%1 is out of reach (No such file or directory): it will follow "
                                 "the moved tracks once it is back")
                             .arg(name)),
              1)
        << told.join("\n").toStdString();

  told.clear();
  ASSERT_TRUE(QDir().rename(stick + "-out", stick));
  // Its file is back but the playlist leaves the library, so the waiting changes must no longer
  // depend on it.
  ASSERT_TRUE(db()->deletePlaylistFile(gone));
  // Only the third track moves now, but following it also brings in the two earlier changes, so
  // Set.m3u goes from three old paths to three new ones in one go.
  move(2);
  QObject::disconnect(listening);
  EXPECT_EQ(localPaths(readPlaylistEntries(QFileInfo(set))), to);
  EXPECT_EQ(setRows(), to);
  EXPECT_EQ(localPaths(readPlaylistEntries(QFileInfo(home))), to);
  EXPECT_EQ(rowsOf(m_path, "SELECT count(*) FROM pathChanges"), QStringList{"0"});
  // Catching up during a normal run is silent, unlike at an opening, where a finished move is
  // announced.
  EXPECT_EQ(told, QStringList()) << told.join("\n").toStdString();
}

// A playlist file that cannot be written (its XML cut short) is said once
// per start, all the moves it holds up in one line: the opening that finds
// two moves names both, a later move in the same run names only itself. A
// move whose file was deleted since is logged for what it was.
TEST_F(LibraryPlaylists, APlaylistThatCannotBeWrittenIsSaidOncePerStart) {
  const QString music = homeDir() + "/stuck";
  ASSERT_TRUE(QDir().mkpath(music + "/moved"));
  QStringList from, to;
  // The trackList and playlist elements are never closed, so all four tracks can be read but the
  // document as a whole cannot.
  QByteArray xspf = "<playlist><trackList>";
  for (const char* name : {"a", "b", "c", "gone"}) {
    from << music + "/" + name + ".mp3";
    to << music + "/moved/" + name + ".mp3";
    ASSERT_TRUE(writeFile(from.last(), name));
    xspf += "<track><location>" + from.last().toUtf8() + "</location></track>";
  }
  const QString stuck = music + "/Stuck.xspf";
  ASSERT_TRUE(writeFile(stuck, xspf));
  db()->registerPlaylist(stuck, "Stuck.xspf", from);
  // Moves the previous run had no time to follow; the last file is gone.
  for (int i : {0, 1, 3}) {
    // trackPathChanged is left out on purpose: the recorded change and the moved file are all that
    // the next opening has to go on.
    ASSERT_TRUE(db()->beginPathChange(from[i], to[i]));
    ASSERT_TRUE(QFile::rename(from[i], to[i]));
  }
  ASSERT_TRUE(QFile::remove(to[3]));
  db()->unloadDatabase(nullptr, nullptr);

  // A Qt message handler is a plain function pointer, so the lambda cannot capture and needs a
  // static list. That list outlives the test, hence the clearing for repeated runs.
  static QStringList logged;
  logged.clear();
  const QtMessageHandler previous = qInstallMessageHandler(
      [](QtMsgType, const QMessageLogContext&, const QString& text) { logged << text; });
  QStringList told;
  const QMetaObject::Connection listening = QObject::connect(
      db(), &YPlaylistDatabase::send_ui_action,
      [&told](dj::UIActionEnum, int, const dj::control_value& value) { told << value.text; });
  ASSERT_TRUE(db()->changeDatabase(m_path));
  libraryWorkPool()->waitForDone();
  ASSERT_TRUE(QFile::rename(from[2], to[2]));
  db()->trackPathChanged(from[2], to[2]);
  libraryWorkPool()->waitForDone();
  QObject::disconnect(listening);
  // The handler applies to the whole process and must be put back, or the messages of later tests
  // would end up in this list.
  qInstallMessageHandler(previous);
  const QString why = "its XML could not be read in full";
  // The opening joins a and b in one line by file name and leaves out the deleted fourth track.
  // The later move stands alone and gets its full paths.
  EXPECT_EQ(told,
            (QStringList{"The playlist Stuck.xspf still names 2 moved tracks (a.mp3, b.mp3): " + why,
                         "The playlist Stuck.xspf still names " + from[2] + ", now at " + to[2] +
                             ": " + why}));
  // Changes stay recorded while the playlist cannot be rewritten, where the tests that succeed end
  // at 0.
  EXPECT_EQ(rowsOf(m_path, "SELECT count(*) FROM pathChanges"), QStringList{"3"});
  EXPECT_EQ(logged.filter(from[3] + " was moved to " + to[3] + ", which is gone").size(), 1)
      << logged.join("\n").toStdString();
}

}  // namespace
