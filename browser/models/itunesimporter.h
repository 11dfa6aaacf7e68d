#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QSharedPointer>
#include <QStringList>
#include <QThread>
#include <QVector>
#include <QXmlStreamReader>
#include <functional>

#include "library/track.h"

namespace dj::dbase {

// One playlist of the iTunes library: its name and the "Track ID" values of
// its items, in order.
struct TrackIdList {
  QString name;
  QVector<int> trackIds;
};
using TrackIdListPtr = QSharedPointer<TrackIdList>;

// Tracks as they cross from the reading thread: (Track ID, record), in file
// order.
using ITunesTrackBatch = QList<QPair<int, TrackPtr>>;

// What the reading of an iTunes library file reports, and how it asks
// whether to stop. Every handler is optional.
struct ITunesParseHandlers {
  std::function<bool()> stopRequested;                       // checked between elements
  std::function<void(int id, const TrackPtr& track)> track;  // a track with a supported file type
  std::function<void(const QString&, const TrackIdListPtr&)> playlist;
};

// Reads an iTunes library (a property list: a "Tracks" dictionary of track
// dictionaries and a "Playlists" array) from the reader's device, streaming:
// memory grows only with what the handlers keep. Whitespace between a key
// and its value is skipped; a malformed tail ends the reading and what came
// before it stays. Namespaces are not resolved (a property list has none):
// element names are matched as written. Returns false when stopped, and
// when the document type declares entities (the reader's error says so:
// a library declares none, and their expansion is unbounded).
bool parseITunesLibrary(QXmlStreamReader& reader, const ITunesParseHandlers& handlers);

// An iTunes "Location" as a path: "file:" URLs with no host or "localhost"
// decoded once as UTF-8 (file://localhost/C:/Music/a%20b.mp3 gives
// C:/Music/a b.mp3, file://localhost//server/share/x.mp3 gives
// //server/share/x.mp3, file:///Users/x/a.mp3 gives /Users/x/a.mp3); other
// values as written.
QString iTunesLocationPath(const QString& location);

// Playlists by name, each name listed once in the order it first came, the
// later playlist of a name winning.
struct ITunesPlaylistTable {
  QStringList names;
  QHash<QString, TrackIdListPtr> byName;

  void add(const QString& name, const TrackIdListPtr& list);
};

// Lists name in names unless the table byName holds it, and stores list
// under it there.
void addITunesPlaylist(QStringList& names, QHash<QString, TrackIdListPtr>& byName,
                       const QString& name, const TrackIdListPtr& list);

// A moment's text on the local clock, as the library writes dates
// (Track::dateText of its local time); empty for an invalid time.
QString iTunesLocalDateText(const QDateTime& moment);

// The thread that reads the library file; it is itself the stream reader of
// the file. Tracks reach the importer in batches of at most kBatchTracks;
// the playlists are gathered into `playlists` here, off the GUI thread (a
// library may hold hundreds of thousands), for the importer to take whole
// once the thread has ended.
class ITunesImporterWorker : public QThread, public QXmlStreamReader {
  Q_OBJECT
 public:
  static constexpr int kBatchTracks = 1000;

  explicit ITunesImporterWorker(QObject* parent = nullptr);
  // Waits for the thread, without a time limit.
  ~ITunesImporterWorker() override;

  void requestStop();

  QMutex mutex;  // guards stopRequested
  bool stopRequested = false;
  bool failed = false;  // the file is missing, cannot be opened or is refused
  QString libraryPath;
  // How many tracks a file of its size may hold, at most one per
  // kMinTrackBytes; set before the first batch.
  static constexpr qint64 kMinTrackBytes = 512;
  int expectedTracks = 0;
  // The playlists read; the importer takes them after the thread ended.
  ITunesPlaylistTable playlists;

 signals:
  void importError(QString message);
  void showMessage(QString message);
  void trackAdded(int id, dj::dbase::TrackPtr track);
  void tracksAdded(dj::dbase::ITunesTrackBatch tracks);
  void playlistadded(QString name, dj::dbase::TrackIdListPtr list);

 protected:
  void run() override;
};

// The read-only import of the user's iTunes library file ("iTunes/iTunes
// Music Library.xml" in the music folder), on a worker thread at the lowest
// priority. The tables live on the GUI thread: tracks by their Track ID,
// playlists by name (each name listed once, the later playlist of a name
// winning). Nothing is written anywhere.
class ITunesImporter : public QObject {
  Q_OBJECT
 public:
  explicit ITunesImporter(QObject* parent = nullptr);
  // Stops a running import at its next check and waits for it; nothing
  // arrives afterwards.
  ~ITunesImporter() override;

  // Starts the import unless one runs.
  void startImporting();
  virtual void import();

  // The library file read; tests point it elsewhere before starting.
  static QString libraryFilePath();
  void setLibraryFilePath(const QString& path) { m_libraryPath = path; }

  bool importing = false;
  ITunesImporterWorker* worker = nullptr;
  QStringList playlistNames;
  QHash<QString, TrackIdListPtr> playlistsByName;
  QHash<int, TrackPtr> tracksById;

 signals:
  void importFailed();
  void importSucceeded();
  void importError(QString message);
  void showMessage(QString message);
  void trackDiscarded(QString path);
  void trackMatchFound(dj::dbase::TrackPtr track, QString path);
  void trackMatchMultiple(dj::dbase::TrackList tracks, QString path);

 public slots:
  void finishUp();
  void trackAdded(int id, dj::dbase::TrackPtr track);
  void tracksAdded(dj::dbase::ITunesTrackBatch tracks);
  void playlistadded(QString name, dj::dbase::TrackIdListPtr list);

 private:
  QString m_libraryPath;
  bool m_roomMade = false;  // the table has room for the running import
};

}  // namespace dj::dbase

Q_DECLARE_METATYPE(dj::dbase::TrackIdListPtr)
Q_DECLARE_METATYPE(dj::dbase::ITunesTrackBatch)
