#include "browser/models/itunesimporter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QTimeZone>
#include <array>
#include <cstdlib>
#include <limits>
#include <map>
#include <string>

#include <sys/stat.h>

#include "app/folders.h"
#include "app/tracescope.h"
#include "app/xmllimits.h"
#include "library/playlistformats/playlisttext.h"
#include "library/supportedfiles.h"
#include "platform/system/threadpriority.h"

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

// The text of the element the reader is on, as readElementText with
// SkipChildElements gives it, into `text`, whose buffer is reused: a
// library has millions of keys and values, and a string made for each
// would cost more than reading them. Leaves the reader at the element's end.
void readText(QXmlStreamReader& reader, QString& text) {
  text.resize(0);
  for (;;) {
    switch (reader.readNext()) {
      case QXmlStreamReader::Characters:
      case QXmlStreamReader::EntityReference:
        text.append(reader.text());
        break;
      case QXmlStreamReader::StartElement:
        reader.skipCurrentElement();
        break;
      case QXmlStreamReader::Comment:
      case QXmlStreamReader::ProcessingInstruction:
        break;
      case QXmlStreamReader::EndElement:
        return;
      default:
        if (reader.hasError()) return;
    }
  }
}

bool isContainer(QXmlStreamReader& reader) {
  const QStringView name = reader.name();
  return name == u"dict" || name == u"array";
}

// The text of the value element the reader is on, which it leaves at the
// element's end; a dictionary or an array reads as empty.
void readValue(QXmlStreamReader& reader, QString& text) {
  if (isContainer(reader)) {
    reader.skipCurrentElement();
    text.resize(0);
    return;
  }
  readText(reader, text);
}

// Reads the key the reader is on into `key` and moves to its value: false
// when the dictionary ends first.
bool keyAndValue(QXmlStreamReader& reader, QString& key) {
  readText(reader, key);
  return nextChild(reader);
}

// Passes over the key the reader is on and moves to its value.
bool skipKey(QXmlStreamReader& reader) {
  reader.skipCurrentElement();
  return nextChild(reader);
}

bool isKey(QXmlStreamReader& reader) { return reader.name() == u"key"; }

int intValue(QStringView text) {
  bool ok = false;
  const int value = text.trimmed().toInt(&ok);
  return ok ? value : 0;
}

// The keys of a track dictionary that are read.
enum TrackKey {
  KeyOther,
  KeyTrackId,
  KeyName,
  KeyArtist,
  KeyAlbumArtist,
  KeyAlbum,
  KeyYear,
  KeyBpm,
  KeyPlayCount,
  KeyRating,
  KeyPlayDate,
  KeyPlayDateUtc,
  KeyLocation,
  KeyGenre,
  KeySize,
  KeyTotalTime,
  KeyDateAdded,
  KeyBitRate,
  KeyComments,
};

TrackKey trackKey(QStringView key) {
  switch (key.size()) {
    case 3:
      if (key == u"BPM") return KeyBpm;
      break;
    case 4:
      if (key == u"Name") return KeyName;
      if (key == u"Year") return KeyYear;
      if (key == u"Size") return KeySize;
      break;
    case 5:
      if (key == u"Album") return KeyAlbum;
      if (key == u"Genre") return KeyGenre;
      break;
    case 6:
      if (key == u"Artist") return KeyArtist;
      if (key == u"Rating") return KeyRating;
      break;
    case 8:
      if (key == u"Track ID") return KeyTrackId;
      if (key == u"Location") return KeyLocation;
      if (key == u"Bit Rate") return KeyBitRate;
      if (key == u"Comments") return KeyComments;
      break;
    case 9:
      if (key == u"Play Date") return KeyPlayDate;
      break;
    case 10:
      if (key == u"Play Count") return KeyPlayCount;
      if (key == u"Total Time") return KeyTotalTime;
      if (key == u"Date Added") return KeyDateAdded;
      break;
    case 12:
      if (key == u"Album Artist") return KeyAlbumArtist;
      break;
    case 13:
      if (key == u"Play Date UTC") return KeyPlayDateUtc;
      break;
  }
  return KeyOther;
}

// "Rating" 0 to 100 as stars, 0 to 5: the texts made once.
const QString& ratingText(int rating) {
  static const std::array<QString, 101> texts = [] {
    std::array<QString, 101> made;
    for (int n = 0; n <= 100; ++n) made[n] = QString::number(n / 20.0);
    return made;
  }();
  return texts[qBound(0, rating, 100)];
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar, and
// back (the civil-calendar algorithms of H. Hinnant).
qint64 daysFromCivil(qint64 year, int month, int day) {
  year -= month <= 2;
  const qint64 era = (year >= 0 ? year : year - 399) / 400;
  const qint64 yearOfEra = year - era * 400;
  const qint64 dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const qint64 dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

void civilFromDays(qint64 days, qint64* year, int* month, int* day) {
  days += 719468;
  const qint64 era = (days >= 0 ? days : days - 146096) / 146097;
  const qint64 dayOfEra = days - era * 146097;
  const qint64 yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const qint64 monthIndex = (5 * dayOfYear + 2) / 153;
  *day = int(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
  *month = int(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
  *year = yearOfEra + era * 400 + (*month <= 2);
}

// "2012-03-04T05:06:07Z", the form iTunes writes, as seconds since 1970;
// false for any other form (which QDateTime then reads).
bool parseUtcDate(QStringView text, qint64* seconds) {
  if (text.size() != 20 || text[4] != u'-' || text[7] != u'-' || text[10] != u'T' ||
      text[13] != u':' || text[16] != u':' || text[19] != u'Z')
    return false;
  const auto number = [&](int from, int digits, int* value) {
    *value = 0;
    for (int i = from; i < from + digits; ++i) {
      const char16_t c = text[i].unicode();
      if (c < u'0' || c > u'9') return false;
      *value = *value * 10 + (c - u'0');
    }
    return true;
  };
  int year, month, day, hour, minute, second;
  if (!number(0, 4, &year) || !number(5, 2, &month) || !number(8, 2, &day) ||
      !number(11, 2, &hour) || !number(14, 2, &minute) || !number(17, 2, &second))
    return false;
  if (year < 1 || month < 1 || month > 12 || day < 1 ||
      day > QDate(year, month, 1).daysInMonth() || hour > 23 || minute > 59 || second > 59)
    return false;
  *seconds = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  return true;
}

// The local clock's distance from UTC, from the zone's own table, read
// once per thread and again when TZ changes: the C library's local-time
// conversion checks the zone file on every call, a system call per date.
// The offset holds from a moment to the zone's next transition, and the
// spans found are kept: a library's dates fall into few of them.
class LocalZone {
 public:
  // False when the system's zone cannot be read.
  bool offsetAt(qint64 utcSeconds, int* offset) {
    const char* variable = std::getenv("TZ");
    if (!m_read || m_variable != (variable ? variable : "")) {
      m_zone = QTimeZone::systemTimeZone();
      m_variable = variable ? variable : "";
      m_read = true;
      m_spans.clear();
    }
    if (!m_zone.isValid()) return false;
    // The span whose end is the first past the moment.
    const auto span = m_spans.upper_bound(utcSeconds);
    if (span != m_spans.end() && span->second.start <= utcSeconds) {
      *offset = span->second.offset;
      return true;
    }
    const QDateTime moment = QDateTime::fromSecsSinceEpoch(utcSeconds, Qt::UTC);
    *offset = m_zone.offsetFromUtc(moment);
    const QTimeZone::OffsetData next = m_zone.nextTransition(moment);
    qint64 end = std::numeric_limits<qint64>::max();
    if (next.atUtc.isValid()) {
      const qint64 ms = next.atUtc.toMSecsSinceEpoch();
      end = ms / 1000 - (ms % 1000 < 0);  // the last whole second before it, rounded down
    }
    if (end <= utcSeconds) return true;  // not kept: no span to speak of
    if (m_spans.size() > 4096) m_spans.clear();
    const auto kept = m_spans.find(end);
    if (kept != m_spans.end() && kept->second.offset == *offset)
      kept->second.start = std::min(kept->second.start, utcSeconds);
    else
      m_spans[end] = {utcSeconds, *offset};
    return true;
  }

 private:
  struct Span {
    qint64 start;  // the earliest moment seen in it
    int offset;
  };
  QTimeZone m_zone;
  std::string m_variable;
  bool m_read = false;
  std::map<qint64, Span> m_spans;  // by the span's end (exclusive)
};

// The text-date form of a moment on the local clock, "Sat Mar 2 10:11:12
// 2024", as QDateTime writes it; empty when the zone is unknown or the year
// is not one of four digits (the caller then asks QDateTime).
QString localDateText(qint64 utcSeconds) {
  thread_local LocalZone zone;
  int offset = 0;
  if (!zone.offsetAt(utcSeconds, &offset)) return QString();
  const qint64 local = utcSeconds + offset;
  const qint64 days = local / 86400 - (local % 86400 < 0);
  const int secondOfDay = int(local - days * 86400);
  qint64 year;
  int month, day;
  civilFromDays(days, &year, &month, &day);
  if (year < 1000 || year > 9999) return QString();
  static const char kDays[] = "SunMonTueWedThuFriSat";
  static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  const int weekday = int(days >= -4 ? (days + 4) % 7 : (days + 5) % 7 + 6);
  char16_t out[32];
  int n = 0;
  const auto put = [&](char c) { out[n++] = char16_t(c); };
  const auto two = [&](int value) {
    put(char('0' + value / 10));
    put(char('0' + value % 10));
  };
  for (int i = 0; i < 3; ++i) put(kDays[weekday * 3 + i]);
  put(' ');
  for (int i = 0; i < 3; ++i) put(kMonths[(month - 1) * 3 + i]);
  put(' ');
  if (day >= 10) put(char('0' + day / 10));
  put(char('0' + day % 10));
  put(' ');
  two(secondOfDay / 3600);
  put(':');
  two(secondOfDay / 60 % 60);
  put(':');
  two(secondOfDay % 60);
  put(' ');
  two(int(year / 100));
  two(int(year % 100));
  return QString(reinterpret_cast<const QChar*>(out), n);
}

QString isoDateText(const QString& text) {
  qint64 seconds = 0;
  if (parseUtcDate(text, &seconds)) {
    QString local = localDateText(seconds);
    if (!local.isEmpty()) return local;
  }
  return iTunesLocalDateText(QDateTime::fromString(text, Qt::ISODate));
}

// What a track dictionary gives besides its texts.
struct TrackValues {
  int id = -1;
  QString location;
  QString playDate;     // seconds since 1904-01-01, local time
  QString playDateUtc;  // ISO 8601
};

void applyKey(Track& track, TrackValues& values, TrackKey key, const QString& value) {
  // Texts stay as written: a "%" in a name is a percent sign.
  switch (key) {
    case KeyName:
      track.setText(ColumnTitle, value);
      break;
    case KeyTrackId:
      values.id = intValue(value);
      break;
    case KeyArtist:
      track.setText(ColumnArtist, value);
      break;
    case KeyAlbumArtist:
      track.setText(ColumnAlbumArtist, value);
      break;
    case KeyAlbum:
      track.setText(ColumnAlbum, value);
      break;
    case KeyYear:
      track.setText(ColumnYear, value);
      break;
    case KeyBpm:
      track.setText(ColumnBpm, value);
      break;
    case KeyPlayCount:
      track.setText(ColumnPlayCount, value);
      break;
    case KeyRating:
      // 0 to 100 in the file, 0 to 5 stars in the table.
      track.setText(ColumnRating, ratingText(intValue(value)));
      break;
    case KeyPlayDate:
      values.playDate = value;
      break;
    case KeyPlayDateUtc:
      values.playDateUtc = value;
      break;
    case KeyLocation:
      values.location = value;
      break;
    case KeyGenre:
      track.setText(ColumnGenre, value);
      break;
    case KeySize:
      track.setText(ColumnFileSize, value);
      break;
    case KeyTotalTime: {
      bool ok = false;
      const qint64 ms = QStringView(value).trimmed().toLongLong(&ok);
      track.setText(ColumnLength, QString::number(ok ? ms / 1000 : 0));
      break;
    }
    case KeyDateAdded:
      track.setText(ColumnFirstSeen, isoDateText(value));
      break;
    case KeyBitRate:
      track.setText(ColumnBitrate, value);
      break;
    case KeyComments:
      track.setText(ColumnComment, value);
      break;
    case KeyOther:
      break;
  }
}

// The modification times of the tracks' files, in the text-date form.
// Most library files name files of another machine: a folder found
// missing answers for every track in it with no system call, since no file
// can be found in a folder that cannot be.
class FileDates {
 public:
  QString text(const QString& path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash > 0) {
      m_folder.setUnicode(path.constData(), slash);  // its buffer reused
      const auto known = m_folders.constFind(m_folder);
      if (known != m_folders.constEnd()) {
        if (!*known) return QString();
      } else {
        const bool exists = statable(m_folder);
        if (m_folders.size() >= kFolders) m_folders.clear();
        m_folders.insert(QString(m_folder), exists);
        if (!exists) return QString();
      }
    }
    if (!statable(path)) return QString();
    const QFileInfo file(path);
    return file.exists() ? file.lastModified().toString(Qt::TextDate) : QString();
  }

 private:
  static constexpr qsizetype kFolders = 4096;
  static bool statable(const QString& path) {
    struct stat status;
    return ::stat(QFile::encodeName(path).constData(), &status) == 0;
  }
  QHash<QString, bool> m_folders;  // whether each folder exists
  QString m_folder;
};

// The track's file texts and dates, once its dictionary is read; whether
// its file type is one the library plays.
bool finishTrack(Track& track, const TrackValues& values, FileDates& fileDates) {
  if (!values.playDateUtc.isEmpty()) {
    track.setText(ColumnLastPlayed, isoDateText(values.playDateUtc));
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
    const QStringView name = QStringView(path).mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot >= 0) fileType = name.mid(dot + 1).toString().toLower();
    track.setText(ColumnFileType, fileType);
    track.setText(ColumnFileDate, fileDates.text(path));
  }
  track.parseDates();
  return !fileType.isEmpty() && isSupportedExtension(fileType);
}

bool readTracks(QXmlStreamReader& reader, const ITunesParseHandlers& handlers) {
  QString key, value;
  key.reserve(64);
  value.reserve(256);
  FileDates fileDates;
  while (nextChild(reader)) {
    if (stopped(handlers)) return false;
    if (!isKey(reader)) {
      reader.skipCurrentElement();
      continue;
    }
    if (!skipKey(reader)) break;  // the dictionary's key repeats its Track ID
    if (reader.name() != u"dict") {
      reader.skipCurrentElement();
      continue;
    }
    const TrackPtr track = TrackPtr::create(false);
    TrackValues values;
    while (nextChild(reader)) {
      if (stopped(handlers)) return false;  // the track being read is dropped
      if (!isKey(reader)) {
        reader.skipCurrentElement();
        continue;
      }
      if (!keyAndValue(reader, key)) break;
      const TrackKey known = trackKey(key);
      if (known == KeyOther) {
        reader.skipCurrentElement();
        continue;
      }
      readValue(reader, value);
      applyKey(*track, values, known, value);
    }
    if (reader.hasError()) break;  // a track cut short is not reported
    if (finishTrack(*track, values, fileDates) && handlers.track) handlers.track(values.id, track);
  }
  return true;
}

void readItems(QXmlStreamReader& reader, TrackIdList& list, const ITunesParseHandlers& handlers) {
  QString key, value;
  while (nextChild(reader)) {
    if (reader.name() != u"dict") {
      reader.skipCurrentElement();
      continue;
    }
    while (nextChild(reader)) {
      if (!isKey(reader)) {
        reader.skipCurrentElement();
        continue;
      }
      if (!keyAndValue(reader, key)) break;
      if (key == u"Track ID") {
        readValue(reader, value);
        list.trackIds << intValue(value);
      } else {
        reader.skipCurrentElement();
      }
    }
    if (stopped(handlers)) return;
  }
}

bool readPlaylists(QXmlStreamReader& reader, const ITunesParseHandlers& handlers) {
  QString key;
  while (nextChild(reader)) {
    if (stopped(handlers)) return false;
    if (reader.name() != u"dict") {
      reader.skipCurrentElement();
      continue;
    }
    const TrackIdListPtr list(new TrackIdList);
    while (nextChild(reader)) {
      if (stopped(handlers)) return false;
      if (!isKey(reader)) {
        reader.skipCurrentElement();
        continue;
      }
      if (!keyAndValue(reader, key)) break;
      if (key == u"Name") {
        readValue(reader, list->name);
        list->name.squeeze();
      } else if (key == u"Playlist Items" && reader.name() == u"array") {
        readItems(reader, *list, handlers);
      } else {
        reader.skipCurrentElement();
      }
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
  const qint64 ms = moment.toMSecsSinceEpoch();
  if (ms % 1000 == 0) {
    const QString text = localDateText(ms / 1000);
    if (!text.isEmpty()) return text;
  }
  return Track::dateText(moment.toLocalTime());
}

QString iTunesLocationPath(const QString& location) {
  if (!location.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) return location;
  const QString path = resolvePlaylistLocation(location, QStringLiteral("/"));
  return path;
}

bool parseITunesLibrary(QXmlStreamReader& reader, const ITunesParseHandlers& handlers) {
  // A property list uses no namespaces; resolving them would cost every
  // element a look-up.
  reader.setNamespaceProcessing(false);
  // The library is the first dictionary (inside "plist").
  while (!reader.atEnd()) {
    if (stopped(handlers)) return false;
    if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == u"dict") break;
    if (!refuseDeclaredEntities(reader)) return false;
  }
  if (!reader.isStartElement()) return true;
  QString key;
  while (nextChild(reader)) {
    if (stopped(handlers)) return false;
    if (!isKey(reader)) {
      reader.skipCurrentElement();
      continue;
    }
    if (!keyAndValue(reader, key)) break;
    if (key == u"Tracks" && reader.name() == u"dict") {
      if (!readTracks(reader, handlers)) return false;
    } else if (key == u"Playlists" && reader.name() == u"array") {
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
  // Unbuffered: the reader reads in blocks of its own, and a buffer on the
  // way would copy every byte once more.
  if (libraryPath.isEmpty() || !file.exists() ||
      !file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
    failed = true;
    emit importError(QString());
    return;
  }
  expectedTracks = int(qMin<qint64>(file.size() / kMinTrackBytes, 1 << 22));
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
    playlists.add(name, list);
  };
  if (parseITunesLibrary(*this, handlers)) flush();
  if (error() == QXmlStreamReader::CustomError) {
    failed = true;
    emit importError(errorString());
  }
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
  m_roomMade = false;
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
  platform::startInBackground(worker, QThread::LowestPriority);
}

void ITunesImporter::finishUp() {
  TraceScope trace("dj::dbase::ITunesImporter::finishUp");
  if (!worker) return;
  // finished() comes from the thread's last moments: it is waited for
  // before it goes.
  worker->wait();
  const bool failed = worker->failed;
  ITunesPlaylistTable read = std::move(worker->playlists);
  if (playlistNames.isEmpty() && playlistsByName.isEmpty()) {
    // The first import: the tables as the worker built them.
    playlistNames = std::move(read.names);
    playlistsByName = std::move(read.byName);
  } else {
    for (const QString& name : std::as_const(read.names)) playlistadded(name, read.byName[name]);
  }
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
  // Room for the whole file at its first batch: a table that grew as the
  // batches came would now and then move every track it holds, holding the
  // GUI thread for milliseconds at a time.
  if (!m_roomMade && worker) {
    m_roomMade = true;
    tracksById.reserve(tracksById.size() + worker->expectedTracks);
  }
  for (const auto& [id, track] : std::as_const(tracks)) tracksById.insert(id, track);
}

void ITunesImporter::playlistadded(QString name, TrackIdListPtr list) {
  addITunesPlaylist(playlistNames, playlistsByName, name, list);
}

void ITunesPlaylistTable::add(const QString& name, const TrackIdListPtr& list) {
  addITunesPlaylist(names, byName, name, list);
}

void addITunesPlaylist(QStringList& names, QHash<QString, TrackIdListPtr>& byName,
                       const QString& name, const TrackIdListPtr& list) {
  // The table says whether the name is listed: a search of the list would
  // make a library of many playlists quadratic.
  const auto known = byName.find(name);
  if (known != byName.end()) {
    *known = list;
    return;
  }
  names << name;
  byName.insert(name, list);
}

}  // namespace dj::dbase
