#pragma once

#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QVariant>
#include <QVector>
#include <QWaitCondition>
#include <atomic>
#include <functional>
#include <memory>

#include "app/controlvalue.h"
#include "app/uiactions.h"
#include "audio/records/audioenums.h"
#include "audio/records/trackinfo.h"
#include "library/analysisfailures.h"
#include "library/automixmanager.h"
#include "library/pathchangekeeper.h"
#include "library/track.h"

class QFileSystemWatcher;

namespace dj {
class CoverImageFetcher;
}

namespace dj::audio {
class AnalysisThread;
}

namespace dj::dbase {

class CoverProviderThread;
class DirThread;
class FileInfoThread;
class LibraryWriter;
class SaveToDatabaseThread;
class SystemDirsThread;

// A row of the watched folders and of the playlists, as the browser tree
// reads them; ids are the rows' own, as text.
struct WatchedFolderRow {
  QString id;
  QString path;
  QString displayName;
};
struct PlaylistRow {
  QString id;
  QString name;
  QString url;  // the file's absolute path
};

// Progress of a long library operation in percent; the answer says whether
// to go on (ignored where the operation cannot stop early).
using ProgressCallback = bool (*)(int percent, void* userData);

// The track library: one SQLite file on the connection "DADAVARA", its
// schema and upgrades, the browser's per-library settings, and the cache of
// every track the program knows.
//
// The object lives on the GUI thread. The save thread and the sampler write
// tracks from their own threads: each thread other than the owner gets its
// own connection to the same file (the file runs in WAL mode, so readers
// never wait for the writer and writers queue behind a busy time-out). Every
// change of more than one row runs in one transaction.
//
// The implementation is split by subject; each section below names its
// file, and members without one are in yplaylistdatabase.cpp.
class YPlaylistDatabase : public QObject {
  Q_OBJECT
 public:
  static YPlaylistDatabase* instance();

  // ---- The file and its schema (yplaylistdatabase.cpp) ----------------------
  // The file and its schema.
  bool changeDatabase(const QString& path);
  // Called before each step of moving a damaged file aside (each link and
  // each removal of a name), numbered from 1: a test ends the process at a
  // chosen step.
  using RescueStepHook = void (*)(int step);
  static void setRescueStepHook(RescueStepHook hook);
  // Whether the file opens read-only as a library: an absolute path of a
  // regular file that SQLite's quick check passes and that holds the
  // library's admin table. Nothing is written, the file is never created
  // or repaired (in a folder that takes no new file it is read without the
  // log index SQLite would make beside it). Any thread.
  static bool isLibraryFile(const QString& path);
  // Switches to a file the user chose. A missing file, or one that is no
  // library at all (not an SQLite file, or another program's), is reported
  // and the default file is opened for this run instead, the report naming
  // the library then open; the refused file is left as it is. Any other
  // file goes the way of changeDatabase, as the default file does: a
  // damaged one is moved aside and a new library started in its place, one
  // that cannot be written is worked on as a writable copy (copiedFrom),
  // one that cannot be opened is refused (refusal).
  bool changeToLibraryFile(const QString& path);
  bool initDatabase();
  QString databaseName() const;  // empty while no file is open
  // Whether the log the program writes beside the open file is still the
  // one in its folder. When it is gone (a user or another program removed
  // it), what it holds is folded into the file through the calling
  // thread's connection (or, where it has none, the library thread's),
  // then every connection is opened again (each thread's at its next use)
  // and the DJ is told; false until it is folded. Any thread but the GUI
  // thread, which never waits on the file.
  bool logStillInFolder();
  // The file the open one is a writable copy of, made as it was opened
  // because that file could not be written; empty otherwise.
  QString copiedFrom() const;
  // Whether changeToLibraryFile refused this file as no library at all,
  // and said so, in this run.
  bool toldNoLibrary(const QString& path) const;
  // Why no file is open after the last change of file (one from a newer
  // version, not a library, or one that could not be written, copied,
  // opened or prepared), as it was reported, and in *file the file that was
  // asked for; empty while a file is open.
  QString refusal(QString* file = nullptr) const;
  // Whether that file was refused only because another program is writing
  // to it (SQLite's busy time-out ran out): it is the DJ's library all the
  // same, to be opened again once it is free, never replaced.
  bool refusedAsBusy() const;
  // Whether it was refused for want of room (a full disk, the file-size
  // limit), the refusal saying the room its opening needs: the file is the
  // DJ's library as well, to be opened again once there is room.
  bool refusedForRoom() const;
  // Opens again the file refused as busy or for want of room: true when it
  // is open now. The refusal, if still held for the status line, is then
  // not sent.
  bool retryRefusedLibrary();
  // What a start finds of the file `refused`, with `inItsPlace` the library
  // started in its place (or one started in place of that in turn): whether
  // `refused` would open now as it is (a library SQLite's check passes, of
  // this version or older, that this process may write); whether it is
  // still the file that was refused, as the library started in its place
  // recorded it (its path, size and change time), or another put there
  // since; and whether `inItsPlace` holds what the DJ did in it (tracks,
  // playlists, samples, recordings, watched folders; one that cannot be
  // read counts as holding work). Neither file is written.
  struct RefusedLibraryLook {
    enum class Same { Yes, No, Unknown };
    bool opens = false;
    Same same = Same::Unknown;
    bool placeHoldsWork = true;
  };
  RefusedLibraryLook lookAtRefusedLibrary(const QString& refused, const QString& inItsPlace) const;
  // How the start came to go back to a refused file: without a question
  // (the library in its place holds nothing), or at the DJ's word, the file
  // then being the one refused or another put in its place since.
  enum class RefusedBack { Unasked, Chosen, ChosenOtherFile };
  // At a start, with the library `inItsPlace` started in place of the file
  // `refused` that could not be opened then: opens `refused` when it would
  // open now as it is, and says on the status line that it is the library
  // again (and, when chosen, that `inItsPlace` stays named in the
  // settings). Nothing of either file is changed otherwise, and a try that
  // fails leaves no report for the status line. True when `refused` is
  // open.
  bool reopenRefusedLibrary(const QString& refused, const QString& inItsPlace,
                            RefusedBack how = RefusedBack::Unasked);
  // Says on the status line that `kept`, the library open, stays the
  // library at the DJ's word although `refused`, which it was started in
  // place of, opens again; `refused` stays named in the settings.
  void tellKeptInPlaceOf(const QString& kept, const QString& refused);
  // Starts a new, empty library in place of a refused file and opens it:
  // "<name> (new library).db" beside that file (numbered when taken), or in
  // the data folder when its folder takes no new file. The refused file is
  // neither opened nor changed. The new file's path, or empty with the
  // reason in *why. Once it is open, the refusals not yet sent to the status
  // line (nothing listened) are not sent: its own report says what is true.
  // One an earlier run started in place of that file, as the file still
  // is (a run that ended before the settings named it), is opened again.
  QString startNewLibrary(const QString& refused, QString* why = nullptr);
  QString defaultDatabasePath() const { return m_defaultPath; }
  static QString defaultFilePath();  // the same, before the library exists
  // Empties the tracks, playlists, samples, recordings, folder scans, beat
  // grids and cue points in one transaction. On success the track cache is
  // emptied too and the views are told (UI_update_all_tracks_tables); on
  // failure nothing changes and the error's text is returned in *error.
  bool cleanDatabase(QString* error = nullptr);
  // Writes a copy of the open file to target through SQLite (VACUUM INTO on
  // the calling thread's own connection), so a write in progress is never
  // half copied: into a new file beside target, renamed over it once whole.
  // An existing target is replaced only by a complete copy. False with the
  // reason in *error when no file is open or the copy failed (the target
  // is then left as it was). Any thread; meant for a worker.
  bool exportDatabase(const QString& target, QString* error = nullptr);
  // Stops the workers, writes what waits to be saved and deletes the
  // library. Returns what could not be written, as said on the status line
  // and in the log ("3 tracks not saved: ..."); empty when all was.
  QString unloadDatabase(ProgressCallback callback, void* userData);
  QImage image(int index) const;
  QStringList fileFilters() const { return m_fileFilters; }
  // The browser tree's folder-listing thread; null once the file is unloaded.
  DirThread* dirThread() const { return m_dirThread; }
  // The folders the browser trees show expanded; made on first use. GUI
  // thread.
  QFileSystemWatcher* folderWatcher();

  // The key/value table and the browser's column settings.
  QString getAdminValue(const QString& key);
  void setAdminValue(const QString& key, const QString& value,
                     const QString& group = QStringLiteral("GENERAL"));
  void writeAdminDefaults();
  void writeVersionAndColumns();
  QList<int> visibleColumns() const { return m_visibleColumns; }  // a copy
  // The track table's columns' visual positions, one per column, as its
  // view laid them out; empty before a view was built.
  QList<int> columnPositions() const { return m_columnPositions; }
  void clearColumnPositions() { m_columnPositions.clear(); }
  int columnPositionCount() const { return int(m_columnPositions.size()); }
  void appendColumnPosition(int position);

  // ---- Writes the GUI thread asks for (yplaylistdatabase.cpp) ---------------
  // Each is queued on the library's writer and returns at once: the GUI
  // thread never waits for the file, however long another program holds
  // its write lock. They reach the file in the order asked, once it takes
  // them; what it still would not take when the library is stored is said
  // in unloadDatabase's answer. The library's thread.
  //
  // The value is the key's from now on: getAdminValue answers it before it
  // is in the file.
  void queueAdminValue(const QString& key, const QString& value,
                       const QString& group = QStringLiteral("GENERAL"));
  // A watched folder's row: stored answers with its id once it is in the
  // file (the row the file already holds for that path, if any), or with
  // an empty id when it could not be written.
  void queueWatchedFolder(const QString& path, const QString& displayName,
                          std::function<void(const QString& id)> stored);
  // Removes the row of that id; without an id (its row not stored yet),
  // the row of that path.
  void queueWatchedFolderRemoval(const QString& folderId, const QString& path);
  void queueWatchedFolderName(const QString& path, const QString& displayName);
  // cleanDatabase on the writer: done answers with an empty text once the
  // tables are empty (the track cache is then emptied and the views told),
  // or with why they are not.
  void queueClean(std::function<void(const QString& error)> done);
  // renamePlaylistFile and deletePlaylistFile on the writer: done answers
  // whether the playlist was renamed, or its rows removed.
  void queuePlaylistRename(const QString& url, const QString& newName,
                           std::function<void(bool renamed)> done);
  void queuePlaylistRemoval(const QString& url, std::function<void(bool removed)> done);
  // How long the library's own thread waits for a file another program
  // holds the write lock of as it opens and checks it; 0 (the default)
  // waits SQLite's busy time-out. The program bounds it: its GUI thread
  // never waits long, and a busy file is said at once.
  static void setOpenBusyWait(int ms);
  // Whether writes queued above have not all been answered yet.
  bool hasQueuedWrites() const;
  static int openBusyWait();

  // ---- Track rows and cache (yplaylistdatabase_tracks.cpp) ------------------
  // Track rows.
  // Reads every track of the open file into the cache, on the calling
  // thread (the library's own).
  void loadAllTracks(ProgressCallback callback, void* userData);
  // The same on a worker, so the GUI thread goes on meanwhile: the tracks
  // are read there and handed to the cache on the library's thread, which
  // then emits tracksLoaded. Records another thread cached while the load
  // ran are kept, but for one made for a file the load read and never
  // stored: the stored track replaces it. Nothing happens while a load is
  // under way.
  void loadAllTracksInBackground();
  // Starts reading the tracks of the library file at path on a worker of
  // its own, before the library is made (at the program's start). The next
  // background load takes what it read if the library opened that file and
  // nothing was written to it since; otherwise it is dropped and the load
  // reads the file itself. A read ahead not taken is stopped when the
  // application object goes.
  static void readTracksAhead(const QString& path);  // yplaylistdatabase_ahead.cpp
  // True from loadAllTracksInBackground until tracksLoaded.
  bool isLoadingTracks() const { return m_tracksLoader != nullptr; }
  // Waits for a load under way and hands its tracks over now; the
  // library's thread only (shutdown, before the library is stored).
  void finishLoadingTracks();
  bool saveTrack(TrackPtr track);  // whether the rows were written
  // Queues the tracks on the save thread and returns at once; analysed:
  // the write carries an analysis's results.
  void saveTracks(const TrackList& tracks, bool analysed = false);
  // What writeTracks did with a batch.
  struct BatchWrite {
    int written = 0;  // the tracks whose rows were committed
    // False when the file took none of it: the transaction could not
    // begin or commit, or a track met a fault of the file (busy, full, not
    // writable). The batch is then to be written again.
    bool committed = true;
    QSqlError error;      // SQLite's word on that fault
    int systemError = 0;  // the system's error number behind an I/O error
  };
  // For the save thread: writes the tracks in one transaction, each in a
  // savepoint of its own (a track that fails for itself is rolled back
  // alone and logged). beforeTrack(i) is asked before track i; false ends
  // the batch, and what was written is committed. The records learn what
  // was stored once the transaction has committed.
  BatchWrite writeTracks(const TrackList& tracks,
                         const std::function<bool(qsizetype)>& beforeTrack);
  bool updateTrack(TrackPtr track);
  bool isTrackStored(TrackPtr track) const;
  int trackIdByTitle(TrackPtr track);

  // The track cache; callable from any thread.
  TrackPtr getTrack(const QString& absolutePath) const;
  void insertTrack(const QString& absolutePath, TrackPtr track);
  bool containsTrack(const QString& absolutePath) const;
  bool isCachedPath(const QString& path) const;
  void removeTrack(const QString& absolutePath);
  TrackList allTracks() const;
  static QStringList trackPaths(const TrackList& tracks);
  QMap<int, dj::AudioCue> getTrackCues(const QString& absolutePath) const;
  void setPlayedMark(const QString& absolutePath);
  void clearPlayedMarks();

  // ---- Queries (yplaylistdatabase_queries.cpp) ------------------------------
  // Read-only queries over the cache (GUI thread). getHistoryTracks
  // appends the tracks of a mode (1 played between from and to, 2 first
  // seen strictly between them, newest first, 3 every track that is not a
  // sample or recording, 4 genre contains filter, 5 artist equals filter,
  // both ignoring case), sets totalLength to their whole seconds and
  // returns how many it appended.
  int getHistoryTracks(TrackList& out, int& totalLength, const QDateTime& from, const QDateTime& to,
                       int mode, const QString& filter) const;
  void getGenres(QStringList& genres) const;  // appends genres not yet listed, ignoring case
  QStringList getArtists() const;             // distinct, unsorted
  // Genre colours: a genre gets its colour once, from a hash of its text.
  void addGenreColor(const QString& genre);
  static QColor derivedGenreColor(const QString& genre);  // the colour addGenreColor gives
  // The map becomes the genres of the cached tracks with their derived
  // colours. GUI thread.
  void rebuildGenreColors();
  QColor genreColor(const QString& genre) const;  // invalid when it has none
  QMap<QString, QColor> genreColors() const { return m_genreColors; }
  // The browser settings' genre table: the map is replaced as a whole.
  void setGenreColors(const QMap<QString, QColor>& colors) { m_genreColors = colors; }

  // ---- The browser's state (yplaylistdatabase_tracks.cpp) -------------------
  // The browser's state kept here. The working playlists are read by the
  // engine thread (automix), hence the lock.
  TrackList workingPlaylist(int slot) const;  // empty when the slot was never set
  void setWorkingPlaylist(int slot, const TrackList& tracks);
  // Runs change on the slot's list under the lock the other threads read
  // it under: they see the list before or after, never in between.
  void changeWorkingPlaylist(int slot, const std::function<void(TrackList&)>& change);
  QString currentCategoryName() const { return m_currentCategoryName; }
  void setCurrentCategoryName(const QString& name) { m_currentCategoryName = name; }
  // The artists the browser tree shows, and whether a track with another
  // artist joined the cache since (insertTrack raises the flag, the tree
  // lowers it once it has rebuilt its artists).
  void setShownArtists(const QSet<QString>& artists);
  bool artistListOutOfDate() const { return m_artistListOutOfDate.load(); }
  void lowerArtistListFlag() { m_artistListOutOfDate.store(false); }

  // ---- Playlists (yplaylistdatabase_playlists.cpp) --------------------------
  // Playlists: a playlist file plus a "playlistdesc" row (id, name, url:
  // the file's absolute path) and one "playlists" row per track, keyed by
  // the playlist's id. listKey names a working playlist. GUI thread.
  QStringList getPlaylists();         // id, name and url of each playlist, in turn
  QStringList playlistFiles() const;  // names of the "*.m3u" files in the export folder
  QList<PlaylistRow> playlistRows();  // in the order the library keeps them
  bool playlistExists(const QString& url);
  // Records the file under its url (a new row only for a new url) with
  // that name and replaces the playlist's track rows with the paths.
  // Like every playlist operation below but openPlaylistFile, it may run
  // on a worker thread (each thread has its own connection).
  void registerPlaylist(const QString& url, const QString& name, const QStringList& paths);
  // The working playlist becomes the file's tracks, in file order: the
  // cached track of each entry, or a null entry for a path the library
  // does not know. An unreadable file or one of another kind changes
  // nothing.
  void openPlaylistFile(const QString& path, int listKey);
  // Writes the working playlist to the export folder as `name` in that
  // kind's format and registers it. Returns the file's path; empty when
  // the name is not a plain file name or the file could not be written
  // (nothing is then registered).
  QString exportPlaylist(int kind, const QString& name, int listKey);
  QString exportPlaylist(int kind, const QString& name, const TrackList& tracks);
  // The playlist of the file playlistKey gets the working playlist's
  // tracks as its rows (when the file is registered) and in its file,
  // written in the format its suffix names (M3U for other suffixes).
  void setPlaylistTracks(const QString& playlistKey, int listKey);
  // The same with the tracks given; the rows change only once the file is
  // written. False when writing failed.
  bool setPlaylistTracks(const QString& playlistKey, const TrackList& tracks);
  // Appends the tracks to the file's own entries (those the library does
  // not know are kept) and rewrites it in its format; a registered
  // playlist's rows become the file's entries. False when the file is no
  // playlist or could not be written, or was not read in full (it is then
  // left as it was and `refusal` says why: appendToPlaylistFile).
  bool appendPlaylistTracks(const QString& playlistKey, const TrackList& tracks,
                            QString* refusal = nullptr);
  // newName is the file name, extension included; the file is renamed in
  // its folder and the row takes the new name and path. A name that is not
  // a plain file name is refused. Nothing changes, and the answer is false,
  // unless the file was renamed (a file already there at the new name stays
  // as it is). Of several playlists of that name, the last.
  //
  // The write lock comes first: while another program holds it the file
  // keeps its name. Then the row's update, the file's rename and the
  // commit; a commit that fails has the file renamed back. The rename is
  // noted beside the library file ("<file>.renaming") from just before the
  // file is touched to the commit, so that a run ended in between (the
  // file renamed, the row not) is put in step by the next opening, which
  // says so. `failure`, when given, gets SQLite's word on a failed write.
  bool renamePlaylist(const QString& oldName, const QString& newName);
  // The same for the playlist whose row names that file (its url), so that
  // of two playlists of one name the one meant changes.
  bool renamePlaylistFile(const QString& url, const QString& newName,
                          QSqlError* failure = nullptr);
  // Called at each step of a playlist's rename once its write lock is
  // held: 1 the row updated, 2 the rename noted, 3 the file renamed, 4 the
  // change committed. A test ends the process there.
  using PlaylistRenameHook = void (*)(int step);
  static void setPlaylistRenameHook(PlaylistRenameHook hook);
  // A track's file got a new path (renamed, moved, relocated): the
  // playlists' files and rows that name the old path name the new one,
  // written off the GUI thread (libraryWorkPool). The change is kept in the
  // library's table of path changes (yplaylistdatabase_pathchanges.cpp)
  // until every playlist file names the new path; a playlist's rows move
  // once its file does (or had nothing to change). A file that could not
  // be read in full or written is left as it was, and said so with the
  // reason; so is one out of reach (not there, not opened), whose rows stay
  // with it. The next opening of the library and the next change followed
  // try again; a playlist removed from the library is no longer waited for.
  void trackPathChanged(const QString& oldPath, const QString& newPath);
  // A track's file is about to move: the change is kept in the table first,
  // so that a move cut short (a crash, a power cut) is finished by the next
  // opening of the library. False when a library file is open and the
  // change could not be kept there: the file is then not to be moved. Any
  // thread.
  bool beginPathChange(const QString& oldPath, const QString& newPath);
  // The file did not move after all: the change kept for it goes.
  void abandonPathChange(const QString& oldPath, const QString& newPath);
  // Moves a track's file (dj::common::move_file) with its change kept
  // first; false, with rows, table and playlists as they were, when it did
  // not move. Any thread; meant for a worker. trackFileMoved follows.
  bool moveTrackFile(const QString& from, const QString& to);
  // Called before each playlist file a path change rewrites, with its
  // path: a test ends the process there.
  using PlaylistRewriteHook = void (*)(const QString& playlist);
  static void setPlaylistRewriteHook(PlaylistRewriteHook hook);
  // Removes the playlist's rows; its file is deleted only when it lies in
  // the export folder (a file of the user's own stays). Of several
  // playlists of that name, the last.
  //
  // As with a rename, the write lock comes first: while another program
  // holds it the file stays. Then the rows' removal, the file moved aside
  // (".<name>.deleting", which no listing takes for a playlist), the
  // commit, and the file deleted; a commit that fails has the file put
  // back. The delete is noted beside the library file ("<file>.deleting")
  // from just before the file is moved to its deletion, so that a run ended
  // in between is finished by the next opening, which says so: a playlist
  // the DJ deleted never comes back. A file that cannot be moved keeps its
  // rows, and that is said.
  void deletePlaylist(const QString& name);
  // The same for the playlist whose row names that file; false when no row
  // was removed.
  bool deletePlaylistFile(const QString& url);
  // Called at each step of a playlist's delete once its write lock is
  // held: 1 the rows removed, 2 the delete noted, 3 the file moved aside,
  // 4 the change committed (2 and 3 only for a file that is deleted). A
  // test ends the process there.
  using PlaylistDeleteHook = void (*)(int step);
  static void setPlaylistDeleteHook(PlaylistDeleteHook hook);

  // ---- Automix (yplaylistdatabase_automix.cpp) ------------------------------
  // Automix. The browser sets the queue's options and position on the GUI
  // thread while the engine thread advances it: the queue has its own lock.
  // The engine thread starts automix on a playlist (working playlist
  // playlistId) when one is selected as the source: the queue is rebuilt,
  // the options go to the engine, and the answer is the first track's
  // record (an empty record when there is no source or no track).
  AUDIOTrackInfo startAutomix(int playlistId);
  // The engine thread moves automix on: the record of the next track, an
  // empty one at the end of a queue without repeat.
  AUDIOTrackInfo nextAutomixTrack();
  // Whether a playlist is selected as the automix source.
  void setAutomixEnabled(bool on) { m_automixSource.store(on); }
  bool automixEnabled() const { return m_automixSource.load(); }
  // Moves automix to the path when playlistId is the queue's playlist.
  bool setAutomixCurrentTrack(const QString& absolutePath, int playlistId);
  // The playlist's tracks changed: the queue of that playlist is rebuilt.
  void playlistChanged(int playlistId);
  void setAutomixRepeat(bool on);
  bool automixRepeat() const;
  void setAutomixFadeLength(int seconds);
  int automixQueueSize() const;
  // Sends the queue's options to the engine ("automix_config").
  void sendAutomixConfig();

  // ---- File commands (yplaylistdatabase_files.cpp) --------------------------
  // File commands of the library panel. Each hands the track to the save
  // thread, which writes, moves or deletes its rows. A new base name that
  // is empty, "." or "..", or holds "/" or NUL, is refused. trackFileMoved
  // moves the track (rows, cues and grid) to its file's name in folder when
  // that file is there; otherwise it changes nothing and answers false.
  bool renameTrackFile(TrackPtr track, const QString& newBaseName);
  bool trackFileMoved(TrackPtr track, const QString& folder);
  bool deleteTrack(TrackPtr track);
  void addTrackFile(const QString& path);

  // ---- Tags, imports, covers (yplaylistdatabase_scan.cpp) -------------------
  // Reads the tags of these files in the background; the records cached
  // under their paths take the texts read. urgent: the tag thread answers
  // right after the next file instead of waiting for a full batch (a deck
  // waiting for one track). Any thread.
  void readTrackInfos(const QStringList& absolutePaths, bool urgent);

  // Imports a folder tree in the background: every audio file found is
  // cached and saved as it is found, then its tags are read. tagsOnly
  // travels with the folder to sysDirsLoaded. A folder still waiting to be
  // walked is not added twice. Any thread.
  void scanFolders(const QString& folder, bool tagsOnly);
  // Reads the tags of those tracks whose cached records have none yet, and
  // tells the engine that the folder's files are in.
  void updateAllTracks(const dj::dbase::TrackList& tracks);

  // Asks for the track's cover scaled for `size`; the answer is
  // updateCoverForTrack(path, size, tag) once the scaled picture is in the
  // cover cache, or (path, 0x0, QSize(0, 0)) when the track has none. The
  // tag is handed back unchanged; with a tag the picture covers the size,
  // without one it fits inside. Any thread.
  void requestCover(dj::dbase::TrackPtr track, QSize size, QVariant tag);

  // ---- Samples, recordings, folders (yplaylistdatabase.cpp) -----------------
  // Samples, recordings and watched folders.
  bool addSamplePath(const QString& path);
  // The samples whose files exist, each once: reads the disk.
  QStringList samplePaths() const { return existingSamplePaths(m_samplePaths); }
  // The samples as recorded, without a look at the disk (the window's
  // thread hands them to existingSamplePaths on a worker).
  QStringList recordedSamplePaths() const { return m_samplePaths; }
  // Of `recorded`, the files that exist, each once under its folder's
  // real path. Any thread.
  static QStringList existingSamplePaths(const QStringList& recorded);
  QStringList getWatchedFolders();
  QList<WatchedFolderRow> watchedFolderRows();  // in the order the library keeps them
  QString addWatchedFolder(const QString& path, const QString& displayName);
  void removeWatchedFolder(const QString& folderId);
  void renameWatchedFolder(const QString& path, const QString& displayName);
  void insertSampleRow(const QString& path);
  void insertRecordingRow(const QString& path);
  bool addRecordingPath(const QString& path);
  QStringList recordingPaths() const { return m_recordingPaths; }

  // ---- The engine (yplaylistdatabase_engine.cpp) ----------------------------
  // What the engine asks when a deck loads a file (any thread): the cached
  // record, or a new one whose tags are then read; with analyze, only the
  // path, and the file is queued for analysis for `deck` in `mode`.
  AUDIOTrackInfo getAudioMediaInfo(const QString& path, bool analyze, int deck, int mode);
  // A deck reported the file loaded: play count and dates (kept in the
  // cache until the track is next saved).
  void markTrackPlayed(const QString& path);
  // A pad captured startS..endS of `source` into `target`: the new file is
  // tagged from the source and recorded among the samples. Any thread.
  void addLoopCapture(const QString& source, const QString& target, double startS, double endS);
  // A deck counted `seconds` for `path` as it loaded it: a stored track of
  // another length (the import keeps the container's) takes this one, which
  // is saved and shown. Any thread.
  void correctTrackLength(const QString& path, double seconds);

  // ---- Analysis (yplaylistdatabase_analysis.cpp) ----------------------------
  // The analysis queue: one job per path (mode 0 normal, 3 a deck's job at
  // the front). Any thread; a thread is created, started and deleted only on
  // the GUI thread, and no call waits for an analysis.
  void queueAnalysis(const QString& path, float bpmHint, int deck, int mode);
  // Abandons `deck`'s jobs while the analysis works on one of them; with
  // restart a new thread goes on with the other jobs.
  void cancelAnalysis(int deck, bool restart);
  void stopAnalysis();
  // Whether the analysis has nothing to do: no job queued or being
  // analysed, no thread running or ending, no start on its way. Any thread.
  bool analysisIdle() const;
  // Where analysis threads come from (GUI thread, before the first job);
  // null gives the one the program installed (audio/records/deckservices.h).
  using AnalysisThreadFactory =
      std::function<dj::audio::AnalysisThread*(const QList<dj::audio::AnalyzeRequest>& requests)>;
  void setAnalysisThreadFactory(AnalysisThreadFactory factory);

 public slots:
  // The notice text has stood its whole time on the status line: kept for
  // it (keepNotice), it is no longer kept. One the line showed for less (a
  // run ended meanwhile) is told again by the next opening of the file.
  void noticeStood(const QString& text);
  // ---- Folder imports (yplaylistdatabase_scan.cpp) --------------------------
  // From the folder-scan thread: files found so far in the folder walked.
  void indexedFilesSlot(int count);
  // From the folder-scan thread: records just found; those whose paths the
  // cache does not know yet are cached and saved.
  void SaveScanedFilesToDB(dj::dbase::TrackList tracks);
  // From the folder-scan thread: every record found under one folder; its
  // tags are read, and without tagsOnly the tracks are queued for analysis.
  void sysDirsLoaded(dj::dbase::TrackList tracks, bool tagsOnly);
  // From the folder-scan thread: files under `folder` it gave no record
  // (path and reason each) and the counts of files of other types; the log
  // gets all, the status line the first files and the counts.
  void importPassedOver(const QString& folder, const QStringList& files,
                        const QStringList& otherTypes);
  // The folder-scan thread ended: started again when folders came in while
  // it was leaving.
  void sysDirsThreadFinished();
  // ---- Analysis (yplaylistdatabase_analysis.cpp) ----------------------------
  // Reads the tags of a folder import's tracks and queues them for analysis.
  void AnalyzeImportedTracks(dj::dbase::TrackList tracks);
  // ---- The engine (yplaylistdatabase_engine.cpp) ----------------------------
  // The engine's state changes that concern cached tracks.
  void received_audio_property_changed(dj::AUDIOEnum state, int deck, QVariant value);
  // ---- Analysis (yplaylistdatabase_analysis.cpp) ----------------------------
  // From the analysis thread.
  void scan_bpm_thread_finished();
  void scan_bpm_thread_stopped();
  void analyze_track_finished(dj::AUDIOEnum state, int deck, QVariant value);
  void bpm_results_received(dj::AUDIOEnum state, int deck, QVariant value);
  void beats_results_received(dj::AUDIOEnum state, int deck, QVariant value);
  void key_results_received(dj::AUDIOEnum state, int deck, QVariant value);

  // ---- Tags and covers (yplaylistdatabase_scan.cpp) -------------------------
  // From the tag thread: the number of paths still to read.
  void updateTagsReadNumber(int count);
  // From the tag thread: fresh records; their tag texts go into the cached
  // records of their paths (an analysed tempo and its length stay), which
  // are then saved.
  void updateTracksSlot(dj::dbase::TrackList tracks, bool coverOnly);
  // The tag thread ended: it is started again when requests came in while
  // it was leaving, and the browser refreshes its table.
  void scan_tracks_thread_finished();
  // The cover thread ended: started again when requests came in while it
  // was leaving.
  void cover_thread_finished();

 signals:
  // An action for the engine.
  void send_ui_action(dj::UIActionEnum action, int channel, dj::control_value value);
  // The end of one analysis (done or failed).
  void get_next_track_to_analyze();
  void show_stop_analyze(bool shown);
  void hide_stop_analyze();
  void importing_Files_finished(QString folder);
  void scan_tracks_thread_kill_send();
  // Refresh the rows of a path (the whole table for an empty one), or of
  // these tracks.
  void updateTracksTable(QString path, bool analysed);
  void updateTracksTable(dj::dbase::TrackList tracks, bool analysed);
  void updateCoverForTrack(QString path, QSize size, QVariant image);
  // A load by loadAllTracksInBackground has handed its tracks to the cache.
  void tracksLoaded();
  // A folder import has walked its folder and cached tracks the library did
  // not hold: lists made from the library's records lack them.
  void tracksImported();

 private:
  // The track cache: the records by path. A record's key shares the text
  // of its path.
  using TrackCache = QHash<CompactText, TrackPtr>;
  // The file's tracks as a load read them, before they reach the cache.
  struct LoadedTracks {
    TrackCache tracks;
    QStringList samplePaths;
    QStringList recordingPaths;
    QList<quint32> genres;   // pool indexes, each once
    QList<quint32> artists;  // the same
  };
  // ---- Reading the tracks (yplaylistdatabase_tracks.cpp) --------------------
  // What loadAllTracks reads: any thread (its own connection).
  LoadedTracks readAllTracks(ProgressCallback callback, void* userData);
  // The same from db, any thread. A read that failed part of the way (or
  // was stopped by `stop`) names why in `failures`. With the path of db's
  // file, a large library's later track rows are read on a second thread
  // and connection, without a progress report: only for a caller that
  // checks that nothing was committed to the file while it read.
  static LoadedTracks readTracks(QSqlDatabase& db, ProgressCallback callback, void* userData,
                                 const std::atomic<bool>* stop, QStringList* failures,
                                 const QString& secondReaderPath = {});
  // ---- The read ahead (yplaylistdatabase_ahead.cpp) -------------------------
  // A read of the tracks started before the library opened its file.
  class TracksAhead;
  // The read ahead, if any, now the library's; never waits.
  static std::shared_ptr<TracksAhead> takeTracksAhead();
  // Waits for that read on the calling worker: true, with what it read,
  // when it read the file now open at path as it still is.
  static bool tracksReadAhead(std::shared_ptr<TracksAhead> ahead, const QString& path,
                              LoadedTracks* loaded);
  // ---- Reading the tracks (yplaylistdatabase_tracks.cpp) --------------------
  // Puts what was read in place; the library's thread.
  void installTracks(LoadedTracks loaded);
  // Waits for the background load's worker, if any, and takes what it read.
  std::unique_ptr<LoadedTracks> joinTracksLoader();

  // ---- The file (yplaylistdatabase.cpp) -------------------------------------
  YPlaylistDatabase();
  ~YPlaylistDatabase() override;

  // The calling thread's connection to the open file; not open when no file
  // is open.
  QSqlDatabase connection();
  bool openDatabase(const QString& path);
  bool openFile(const QString& path, QString* damage, QString* failure);
  // Moves a damaged file and its journals aside under one new name, for
  // which neither the file nor any journal exists: each is linked to its
  // new name first, then the journals' old names go and the file's last,
  // so that at no moment is a byte under no name or a log beside a missing
  // file. linked(target) runs once every link is made. False, with the
  // reason in *why and every file under its old name, when a link fails.
  bool moveAside(const QString& path, QString* movedTo, QString* why,
                 const std::function<void(const QString& target)>& linked);
  // Copies a file the program cannot write, beside it or else into the
  // data folder, under a name no file has yet; true with its path, else
  // false with why no copy could be made in *why. A copy of that file as it
  // still is, made by an earlier run (one that ended before the settings
  // named it), is taken again instead. *forRoom tells whether a copy failed
  // for want of room.
  static bool makeWritableCopy(const QString& path, QString* copy, QString* why = nullptr,
                               bool* forRoom = nullptr);
  // Sends the message as UI_database_error, for the status line, and logs
  // it, or `logged` when given (the same with whole paths and the details).
  // The file is opened at start-up before anyone listens: what is reported
  // while nothing is connected to send_ui_action is held, and sent once
  // something is.
  void reportError(const QString& message, const QString& logged = QString());
  // ---- Path changes (yplaylistdatabase_pathchanges.cpp) ---------------------
  // A change of a track's path as the table keeps it (id 0 when no file
  // was open to keep it); resumed when an opening of the library found it
  // left by an earlier run.
  struct PathChange {
    qlonglong id = 0;
    QString from;
    QString to;
    bool resumed = false;
  };
  // What the playlist files refused while a run of followTrackPaths
  // followed its changes, told at its end (yplaylistdatabase_pathchanges.cpp).
  struct PathRun;
  // trackPathChanged's work, on a thread of the pool: true when every
  // playlist file names the new path and the change is done with.
  bool followTrackPath(const PathChange& change, PathRun& run);
  // Tells the DJ what the run's playlist files refused, each file once per
  // opening of the library.
  void tellRefusals(const PathRun& run);
  // At the opening of a library file: the changes an earlier run left
  // unfinished are finished (the track rows that still name the old path
  // move, the playlists follow on the pool and the DJ is told); a change
  // whose file never moved, or was deleted since, goes. A change another
  // program still running keeps (m_pathKeeper) is left to it.
  void resumePathChanges();
  // Runs the path changes asked for, one after another, until none is
  // left; one such run at a time (see trackPathChanged).
  void followTrackPaths();
  // Waits until the path changes asked for have been made (the unload).
  void waitForTrackPaths();
  // Reports why no file is open, and keeps it as refusal().
  void refuse(const QString& message, const QString& logged = QString());
  // Closes the open file: the library has none.
  void closeFile();
  // Opens the GUI thread's connection to the open file again (after its
  // log was removed).
  void reopenMainConnection();
  // After a try to fold the removed logs `gone` into the file: folded, the
  // connections are opened again and the DJ is told.
  void logFolded(const QSet<quint64>& gone, bool folded);
  // Reopens previous after a switch to refused failed.
  void keepLibrary(const QString& previous, const QString& refused);
  // Whether the file would open now as it is: a regular file this process
  // may write, of this version or older, that SQLite's check passes (the
  // quick looks first; the check reads the whole file).
  static bool opensAsItIs(const QString& path);
  void sendHeldReports();
  // A notice about the library file at library that must reach the DJ even
  // when this run ends before the status line shows it: kept beside the
  // file (in "<file>.notice") until noticeStood, and told again by the next
  // opening of the file meanwhile.
  void keepNotice(const QString& library, const QString& message);
  // A kept notice about two library files, `library` the one it is kept
  // with: told(library, other) with the files' names on the status line,
  // with their paths in the log.
  void tellOfTwoFiles(const QString& library, const QString& other,
                      const std::function<QString(const QString&, const QString&)>& told);
  void reportKeptNotices(const QString& library);
  void connectNotify(const QMetaMethod& signal) override;
  void finishUnload();
  // After the tables were emptied: the track cache too, and the views told.
  void forgetAllTracks();
  void raiseArtistFlagFor(const TrackPtr& track);  // yplaylistdatabase_tracks.cpp
  // yplaylistdatabase_playlists.cpp
  bool renamePlaylistRow(QSqlDatabase& db, qlonglong id, const QString& url,
                         const QString& newName, QSqlError* failure = nullptr);
  // At the opening of a library file: a playlist rename an earlier run
  // noted and did not finish is put in step (the row names the file's
  // name as it is), and the DJ is told.
  void finishPlaylistRename();
  // The same for a playlist's delete: its rows and file go, and the DJ is
  // told.
  void finishPlaylistDelete();
  bool deletePlaylistRow(QSqlDatabase& db, qlonglong id, const QString& url);

  // ---- Analysis (yplaylistdatabase_analysis.cpp) ----------------------------
  // The analysis; the Locked ones with m_analysisMutex held.
  void insertJobLocked(const dj::audio::AnalyzeRequest& job);
  void startAnalysisLocked();
  void requestAnalysisStartLocked();
  void retireAnalysisThreadLocked();
  void deleteEndedThreadsLocked();
  void analysisEnded();
  // yplaylistdatabase.cpp: unload stops the analysis and waits for it.
  void stopAnalysisThreads();
  // The results the analysis sent before it stopped, still on their way
  // to the library's thread, reach the cache and the save thread.
  void takeAnalysisResultsSent();
  // ---- The engine (yplaylistdatabase_engine.cpp) ----------------------------
  // The engine's state changes.
  void storeTrackCue(const dj::AudioCue& cue, bool remove);
  void applyDeckMediaInfo(const QString& path, float bpm, int key);
  void applyBeatGrid(const dj::AUDIOBPMResults& results);
  void copyMediaInfo(const dj::AudioMediaInfo& info);
  void addRecording(const QString& path);
  // Tells whoever shows `path` (the deck or pad `deck` names) that its
  // record changed: it asks for it again.
  void announceTrackChanged(int deck, const QString& path);

  // ---- The schema (yplaylistdatabase_schema.cpp) ----------------------------
  // Whether a version stamp is later than this program's.
  static bool isNewerVersion(const QString& version);
  // Whether the stored version is this program's; *version is what is stored.
  bool isDatabaseCurrent(QSqlDatabase& db, QString* version);
  void reportNewerVersion(const QString& path, const QString& version);
  bool ensureTable(QSqlDatabase& db, const QString& name, const QString& createSql,
                   bool upgradeLayout, bool newLibrary = false);
  bool upgradeTracksTable(QSqlDatabase& db);
  bool insertMissingAdminRows(bool everyDefault);
  void rebuildVisibleColumns();

  // ---- Listed paths (yplaylistdatabase.cpp) ---------------------------------
  bool insertListedRow(const QString& table, const QString& column, const QString& path);
  // The same inside the caller's transaction.
  static bool listPath(QSqlDatabase& db, const QString& table, const QString& column,
                       const QString& path);
  // yplaylistdatabase_tracks.cpp
  void moveCachedTrack(const TrackPtr& track, const QString& from, const QString& to);
  // ---- Automix (yplaylistdatabase_automix.cpp) ------------------------------
  // The queue steps of startAutomix and nextAutomixTrack: the path automix
  // plays next, empty when there is none.
  QString beginAutomix(int playlistId);
  QString advanceAutomix();

  QString m_defaultPath;
  QStringList m_fileFilters;
  QVector<QImage> m_images;
  DirThread* m_dirThread = nullptr;
  QFileSystemWatcher* m_folderWatcher = nullptr;
  SaveToDatabaseThread* m_saveThread = nullptr;
  LibraryWriter* m_writer = nullptr;  // the GUI thread's writes
  // Admin values queued and not yet in the file, each with the number of
  // its request: a later request for the key, queued or written at once
  // (setAdminValue), supersedes it, and it is then not written.
  struct QueuedAdmin {
    QString value;
    quint64 request = 0;
  };
  QMutex m_queuedAdminMutex;
  QHash<QString, QueuedAdmin> m_queuedAdmin;
  quint64 m_adminRequests = 0;
  FileInfoThread* m_fileInfoThread = nullptr;       // created by the first tag request
  CoverProviderThread* m_coverThread = nullptr;     // created by the first cover request
  SystemDirsThread* m_sysDirsThread = nullptr;      // created by the first folder import
  dj::CoverImageFetcher* m_coverFetcher = nullptr;  // only when the web lookup is on
  std::atomic<bool> m_unloading{false};             // no worker is started any more
  // Tracks cached by the folder walk under way (GUI thread).
  int m_importedSinceWalk = 0;

  mutable QMutex m_connectionMutex;      // guards m_path for the other threads
  QString m_path;                        // the open file; empty when none
  QString m_copiedFrom;                  // see copiedFrom()
  QString m_refusal;                     // see refusal()
  QString m_refusedFile;                 // the file asked for last, for refusal()
  QString m_toldNoLibrary;               // see toldNoLibrary()
  bool m_refusedBusy = false;            // see refusedAsBusy()
  bool m_refusedForRoom = false;         // see refusedForRoom()
  QSet<quint64> m_lostLogs;              // the logs found removed and folded, by inode
  std::atomic<bool> m_foldAsked{false};  // of the library's thread

  // The path changes still to make in the playlists, oldest first (what
  // the table holds, as handed to the worker), and whether a run of
  // followTrackPaths is under way.
  QMutex m_pathsMutex;
  QWaitCondition m_pathsDone;
  QList<PathChange> m_pathChanges;
  bool m_followingPaths = false;
  // Changes this program keeps that a playlist file held up (out of reach,
  // not written): tried again by the next run and the next opening.
  QList<PathChange> m_unfinishedPaths;
  // The playlist files said to be out of reach since the library was
  // opened (until one is reached again), and the moves said to wait for a
  // file that refused them.
  QSet<QString> m_toldAwayPlaylists;
  QHash<QString, QSet<QString>> m_toldRefusedMoves;
  // Which program keeps each change of the table.
  PathChangeKeeper m_pathKeeper;
  // Held while a playlist file and its rows are rewritten, so that a path
  // change and a playlist's store never write one file from what each read
  // before the other wrote.
  QMutex m_playlistEditMutex;

  QMutex m_reportMutex;
  QStringList m_heldReports;              // reported while nobody listened, oldest first
  QHash<QString, QString> m_keptNotices;  // a kept notice told in this run -> its library
  // Held while a notice file is read and written again.
  QMutex m_noticeFileMutex;
  // Rewrites the notice files of notices read (noticeStood, on the GUI
  // thread); one thread, so they keep their order.
  QThreadPool m_noticeWriter;

  // Lock order: the database mutex, then the analysis mutex, the cache
  // mutex, a record's mutex.
  QMutex m_databaseMutex;       // analysis and engine state of cached tracks
  mutable QMutex m_cacheMutex;  // the track cache and the paths below
  TrackCache m_cache;
  // Paths whose record was replaced by the stored one while its tags were
  // still being read (a deck asked for the track before the library's
  // tracks were in): that read's texts are not the stored record's and are
  // dropped when they arrive. Forgotten when the tag thread has no work.
  QSet<QString> m_readsForReplacedRecords;

  mutable QMutex m_analysisMutex;  // the jobs and the thread pointers below
  QHash<QString, dj::audio::AnalyzeRequest> m_analysisJobs;
  QStringList m_analysisOrder;  // the paths of m_analysisJobs as they came
  dj::audio::AnalysisThread* m_analysisThread = nullptr;
  int m_analysisRuns = 0;  // runs of m_analysisThread whose end was not yet handled
  bool m_analysisStartPosted = false;
  // Threads abandoned by a cancel, deleted on the GUI thread once ended.
  QList<dj::audio::AnalysisThread*> m_endingAnalysisThreads;
  AnalysisThreadFactory m_analysisFactory;
  AnalysisFailures m_analysisFailures;  // of the analysis under way (GUI thread)

  QString m_currentCategoryName;
  mutable QMutex m_workingMutex;
  QHash<int, TrackList> m_workingPlaylists;
  mutable QMutex m_artistMutex;
  QSet<QString> m_shownArtists;
  std::atomic<bool> m_artistListOutOfDate{false};
  QMap<QString, QColor> m_genreColors;
  std::atomic<bool> m_automixSource{false};
  mutable QMutex m_automixMutex;
  AutoMixManager m_automix;

  QMap<QString, QString> m_adminCache;
  QList<int> m_columnPositions;
  QList<int> m_visibleColumns;
  QStringList m_samplePaths;
  QStringList m_recordingPaths;

  QThread* m_tracksLoader = nullptr;  // the background load's worker while it runs
  // While a background load runs (under m_databaseMutex): analyses asked for
  // records made meanwhile, which knew nothing of the stored tracks; each is
  // queued once the tracks are in, if the record then in the cache still
  // needs it.
  struct AnalysisAfterLoad {
    QString path;
    float bpmHint = 0.0f;
    int deck = 0;
    int mode = 0;
  };
  bool m_tracksArriving = false;
  QList<AnalysisAfterLoad> m_analysesAfterLoad;
  QMutex m_loadedMutex;
  std::unique_ptr<LoadedTracks> m_loadedTracks;  // its result, until handed over
};

}  // namespace dj::dbase
