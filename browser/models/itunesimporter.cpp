#include "browser/models/itunesimporter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QTimeZone>
#include <cstdlib>
#include <string>

#include "app/folders.h"
#include "app/tracescope.h"
#include "library/playlistformats/playlisttext.h"
#include "library/supportedfiles.h"

namespace dj::dbase {

namespace {

bool stopped(const ITunesParseHandlers& handlers) {
  return handlers.stopRequested && handlers.stopRequested();
}

// Moves to the next child element of the element the reader is in; false
// at that element's end (or at the end of the input or an error). Text,
// whitespace and comments between elements are passed over.
bool nextChild(QXmlStreamReader& reader) {
  while (!reader.atEnd()) {
    const QXmlStreamReader::TokenType token = reader.readNext();
    if (token == QXmlStreamReader::StartElement) return true;
    if (token == QXmlStreamReader::EndElement) return false;
  }
  return false;
}

// The text of the value element the reader is on, which it leaves at the
// element's end; a dictionary or an array reads as empty.
QString valueText(QXmlStreamReader& reader) {
  if (reader.name() == QLatin1String("dict") || reader.name() == QLatin1String("array")) {
    reader.skipCurrentElement();
    return QString();
  }
  return reader.readElementText(QXmlStreamReader::SkipChildElements);
}

// Reads the key the reader is on and moves to its value: false when the
// dictionary ends first.
bool keyAndValue(QXmlStreamReader& reader, QString* key) {
  *key = reader.readElementText(QXmlStreamReader::SkipChildElements);
  return nextChild(reader);
}

int intValue(const QString& text) {
  bool ok = false;
  const int value = text.trimmed().toInt(&ok);
  return ok ? value : 0;
}

// What a track dictionary gives besides its texts.
struct TrackValues {
  int id = -1;
  QString location;
  QString playDate;     // seconds since 1904-01-01, local time
  QString playDateUtc;  // ISO 8601
};

void applyKey(Track& track, TrackValues& values, const QString& key, const QString& value) {
  // Texts stay as written: a "%" in a name is a percent sign.
  if (key == QLatin1String("Name")) {
    track.setText(ColumnTitle, value);
  } else if (key == QLatin1String("Track ID")) {
    values.id = intValue(value);
  } else if (key == QLatin1String("Artist")) {
    track.setText(ColumnArtist, value);
  } else if (key == QLatin1String("Album Artist")) {
    track.setText(ColumnAlbumArtist, value);
  } else if (key == QLatin1String("Album")) {
    track.setText(ColumnAlbum, value);
  } else if (key == QLatin1String("Year")) {
    track.setText(ColumnYear, value);
  } else if (key == QLatin1String("BPM")) {
    track.setText(ColumnBpm, value);
  } else if (key == QLatin1String("Play Count")) {
    track.setText(ColumnPlayCount, value);
  } else if (key == QLatin1String("Rating")) {
    // 0 to 100 in the file, 0 to 5 stars in the table.
    track.setText(ColumnRating, QString::number(qBound(0, intValue(value), 100) / 20.0));
  } else if (key == QLatin1String("Play Date")) {
    values.playDate = value;
  } else if (key == QLatin1String("Play Date UTC")) {
    values.playDateUtc = value;
  } else if (key == QLatin1String("Location")) {
    values.location = value;
  } else if (key == QLatin1String("Genre")) {
    track.setText(ColumnGenre, value);
  } else if (key == QLatin1String("Size")) {
    track.setText(ColumnFileSize, value);
  } else if (key == QLatin1String("Total Time")) {
    bool ok = false;
    const qint64 ms = value.trimmed().toLongLong(&ok);
    track.setText(ColumnLength, QString::number(ok ? ms / 1000 : 0));
  } else if (key == QLatin1String("Date Added")) {
    track.setText(ColumnFirstSeen, iTunesLocalDateText(QDateTime::fromString(value, Qt::ISODate)));
  } else if (key == QLatin1String("Bit Rate")) {
    track.setText(ColumnBitrate, value);
  } else if (key == QLatin1String("Comments")) {
    track.setText(ColumnComment, value);
  }
}

// The track's file texts and dates, once its dictionary is read; whether
// its file type is one the library plays.
bool finishTrack(Track& track, const TrackValues& values) {
  if (!values.playDateUtc.isEmpty()) {
    track.setText(ColumnLastPlayed,
                  iTunesLocalDateText(QDateTime::fromString(values.playDateUtc, Qt::ISODate)));
  } else if (!values.playDate.isEmpty()) {
    bool ok = false;
    const qint64 seconds = values.playDate.trimmed().toLongLong(&ok);
    if (ok)
      track.setText(
          ColumnLastPlayed,
          iTunesLocalDateText(QDateTime(QDate(1904, 1, 1), QTime(0, 0)).addSecs(seconds)));
  }
  QString fileType;
  if (!values.location.isEmpty()) {
    const QString path = iTunesLocationPath(values.location);
    track.setText(ColumnAbsolutePath, path);
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash > 0 && slash < path.size() - 1) {
      track.setText(ColumnFilePath, path.left(slash));
      track.setText(ColumnFileName, path.mid(slash + 1));
    }
    const QString name = path.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot >= 0) fileType = name.mid(dot + 1).toLower();
    track.setText(ColumnFileType, fileType);
    const QFileInfo file(path);
    track.setText(ColumnFileDate,
                  file.exists() ? file.lastModified().toString(Qt::TextDate) : QString());
  }
  track.parseDates();
  return !fileType.isEmpty() && isSupportedExtension(fileType);
}

bool readTracks(QXmlStreamReader& reader, const ITunesParseHandlers& handlers) {
  while (nextChild(reader)) {
    if (stopped(handlers)) return false;
    QString key;
    if (reader.name() != QLatin1String("key")) {
      reader.skipCurrentElement();
      continue;
    }
    if (!keyAndValue(reader, &key)) break;
    if (reader.name() != QLatin1String("dict")) {
      reader.skipCurrentElement();
      continue;
    }
    TrackPtr track(new Track(false));
    TrackValues values;
    while (nextChild(reader)) {
      if (stopped(handlers)) return false;  // the track being read is dropped
      if (reader.name() != QLatin1String("key")) {
        reader.skipCurrentElement();
        continue;
      }
      if (!keyAndValue(reader, &key)) break;
      applyKey(*track, values, key, valueText(reader));
    }
    if (reader.hasError()) break;  // a track cut short is not reported
    if (finishTrack(*track, values) && handlers.track) handlers.track(values.id, track);
  }
  return true;
}

void readItems(QXmlStreamReader& reader, TrackIdList& list, const ITunesParseHandlers& handlers) {
  while (nextChild(reader)) {
    if (reader.name() != QLatin1String("dict")) {
      reader.skipCurrentElement();
      continue;
    }
    QString key;
    while (nextChild(reader)) {
      if (reader.name() != QLatin1String("key")) {
        reader.skipCurrentElement();
        continue;
      }
      if (!keyAndValue(reader, &key)) break;
      const QString value = valueText(reader);
      if (key == QLatin1String("Track ID")) list.trackIds << intValue(value);
    }
    if (stopped(handlers)) return;
  }
}

bool readPlaylists(QXmlStreamReader& reader, const ITunesParseHandlers& handlers) {
  while (nextChild(reader)) {
    if (stopped(handlers)) return false;
    if (reader.name() != QLatin1String("dict")) {
      reader.skipCurrentElement();
      continue;
    }
    const TrackIdListPtr list(new TrackIdList);
    QString key;
    while (nextChild(reader)) {
      if (stopped(handlers)) return false;
      if (reader.name() != QLatin1String("key")) {
        reader.skipCurrentElement();
        continue;
      }
      if (!keyAndValue(reader, &key)) break;
      if (key == QLatin1String("Name"))
        list->name = valueText(reader);
      else if (key == QLatin1String("Playlist Items") && reader.name() == QLatin1String("array"))
        readItems(reader, *list, handlers);
      else
        reader.skipCurrentElement();
    }
    if (stopped(handlers)) return false;
    if (reader.hasError()) break;  // a playlist cut short is not reported
    if (handlers.playlist) handlers.playlist(list->name, list);
  }
  return true;
}

}  // namespace

QString iTunesLocalDateText(const QDateTime& moment) {
  if (!moment.isValid()) return QString();
  if (moment.timeSpec() == Qt::LocalTime) return Track::dateText(moment);
  // The zone's own table, read once per thread and again when TZ changes:
  // the C library's local-time conversion checks the zone file on every
  // call, a system call per date and an eighth of a 100,000-track import.
  thread_local QTimeZone zone;
  thread_local std::string zoneVariable;
  thread_local bool zoneRead = false;
  const char* variable = std::getenv("TZ");
  if (!zoneRead || zoneVariable != (variable ? variable : "")) {
    zone = QTimeZone::systemTimeZone();
    zoneVariable = variable ? variable : "";
    zoneRead = true;
  }
  if (!zone.isValid()) return Track::dateText(moment.toLocalTime());
  const QDateTime local = moment.toTimeZone(zone);
  // The text-date form: "Sat Mar 2 10:11:12 2024", the time before the year.
  QString text = local.date().toString(Qt::TextDate);
  const qsizetype year = text.lastIndexOf(u' ');
  if (year < 0) return Track::dateText(moment.toLocalTime());
  text.insert(year, u' ' + local.time().toString(Qt::TextDate));
  return text;
}

QString iTunesLocationPath(const QString& location) {
  if (!location.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) return location;
  const QString path = resolvePlaylistLocation(location, QStringLiteral("/"));
  return path;
}

bool parseITunesLibrary(QXmlStreamReader& reader, const ITunesParseHandlers& handlers) {
  // The library is the first dictionary (inside "plist").
  while (!reader.atEnd()) {
    if (stopped(handlers)) return false;
    if (reader.readNext() == QXmlStreamReader::StartElement &&
        reader.name() == QLatin1String("dict"))
      break;
  }
  if (!reader.isStartElement()) return true;
  while (nextChild(reader)) {
    if (stopped(handlers)) return false;
    if (reader.name() != QLatin1String("key")) {
      reader.skipCurrentElement();
      continue;
    }
    QString key;
    if (!keyAndValue(reader, &key)) break;
    if (key == QLatin1String("Tracks") && reader.name() == QLatin1String("dict")) {
      if (!readTracks(reader, handlers)) return false;
    } else if (key == QLatin1String("Playlists") && reader.name() == QLatin1String("array")) {
      if (!readPlaylists(reader, handlers)) return false;
    } else {
      reader.skipCurrentElement();
    }
  }
  return true;
}

// The worker.

ITunesImporterWorker::ITunesImporterWorker(QObject* parent) : QThread(parent) {}

ITunesImporterWorker::~ITunesImporterWorker() { wait(); }

void ITunesImporterWorker::requestStop() {
  QMutexLocker lock(&mutex);
  stopRequested = true;
}

void ITunesImporterWorker::run() {
  TraceScope trace("dj::dbase::ITunesImporterWorker::run");
  QFile file(libraryPath);
  if (libraryPath.isEmpty() || !file.exists() || !file.open(QIODevice::ReadOnly)) {
    failed = true;
    emit importError(QString());
    return;
  }
  setDevice(&file);
  ITunesTrackBatch batch;
  const auto flush = [&] {
    if (batch.isEmpty()) return;
    emit tracksAdded(batch);
    batch.clear();
  };
  ITunesParseHandlers handlers;
  handlers.stopRequested = [this] {
    QMutexLocker lock(&mutex);
    return stopRequested;
  };
  handlers.track = [&](int id, const TrackPtr& track) {
    batch.append({id, track});
    if (batch.size() >= kBatchTracks) flush();
  };
  handlers.playlist = [&](const QString& name, const TrackIdListPtr& list) {
    flush();  // the tracks before the playlists, in file order
    emit playlistadded(name, list);
  };
  if (parseITunesLibrary(*this, handlers)) flush();
  setDevice(nullptr);
}

// The importer.

ITunesImporter::ITunesImporter(QObject* parent)
    : QObject(parent), m_libraryPath(libraryFilePath()) {
  TraceScope trace("dj::dbase::ITunesImporter::ITunesImporter");
}

ITunesImporter::~ITunesImporter() {
  TraceScope trace("dj::dbase::ITunesImporter::~ITunesImporter");
  if (!worker) return;
  worker->requestStop();
  delete worker;  // waits for its thread
  worker = nullptr;
}

QString ITunesImporter::libraryFilePath() {
  const QString music = dj::common::music_folder();
  if (music.isEmpty()) return QString();
  return QDir::toNativeSeparators(music + "/iTunes/iTunes Music Library.xml");
}

void ITunesImporter::startImporting() {
  TraceScope trace("dj::dbase::ITunesImporter::startImporting");
  importing = true;
  import();
}

void ITunesImporter::import() {
  TraceScope trace("dj::dbase::ITunesImporter::import");
  if (worker) return;
  worker = new ITunesImporterWorker;
  worker->libraryPath = m_libraryPath;
  qRegisterMetaType<TrackPtr>("TrackPtr");
  qRegisterMetaType<TrackPtr>("dj::dbase::TrackPtr");
  qRegisterMetaType<TrackIdListPtr>("TrackIdListPtr");
  qRegisterMetaType<TrackIdListPtr>("dj::dbase::TrackIdListPtr");
  qRegisterMetaType<ITunesTrackBatch>("dj::dbase::ITunesTrackBatch");
  connect(worker, &ITunesImporterWorker::importError, this, &ITunesImporter::importError);
  connect(worker, &QThread::finished, this, &ITunesImporter::finishUp);
  connect(worker, &ITunesImporterWorker::trackAdded, this, &ITunesImporter::trackAdded);
  connect(worker, &ITunesImporterWorker::tracksAdded, this, &ITunesImporter::tracksAdded);
  connect(worker, &ITunesImporterWorker::playlistadded, this, &ITunesImporter::playlistadded);
  connect(worker, &ITunesImporterWorker::showMessage, this, &ITunesImporter::showMessage,
          Qt::QueuedConnection);
  worker->start(QThread::LowestPriority);
}

void ITunesImporter::finishUp() {
  TraceScope trace("dj::dbase::ITunesImporter::finishUp");
  if (!worker) return;
  // finished() comes from the thread's last moments: it is waited for
  // before it goes.
  worker->wait();
  const bool failed = worker->failed;
  delete worker;
  worker = nullptr;
  importing = false;
  if (failed)
    emit importFailed();
  else
    emit importSucceeded();
}

void ITunesImporter::trackAdded(int id, TrackPtr track) { tracksById.insert(id, track); }

void ITunesImporter::tracksAdded(ITunesTrackBatch tracks) {
  for (const auto& [id, track] : std::as_const(tracks)) tracksById.insert(id, track);
}

void ITunesImporter::playlistadded(QString name, TrackIdListPtr list) {
  if (!playlistNames.contains(name)) playlistNames << name;
  playlistsByName.insert(name, list);
}

}  // namespace dj::dbase
