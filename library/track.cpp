#include "library/track.h"

#include <QDir>
#include <QHash>
#include <QMutexLocker>
#include <algorithm>
#include <cmath>

#include "app/folders.h"

namespace dj::dbase {

namespace {

// A grid never grows beyond this many beats (hours of music at any tempo);
// a damaged Length or Bpm text must not make the program allocate without
// bound.
constexpr int kMaxBeats = 1 << 20;

double number(const QString& text, bool* ok = nullptr) {
  bool valid = false;
  const double value = text.toDouble(&valid);
  if (ok) *ok = valid;
  return valid ? value : 0.0;
}

}  // namespace

const QStringList& trackColumnNames() {
  static const QStringList names{"Id",         "Title",        "Artist",        "Bpm",
                                 "Length",     "Genre",        "Match",         "Key",
                                 "Album",      "Bitrate",      "Comment",       "Composer",
                                 "Coverimage", "Album Artist", "Tracknumber",   "Drive",
                                 "File Path",  "File Name",    "Absolute Path", "File Type",
                                 "File Size",  "Rating",       "File date",     "Year",
                                 "Play count", "First Played", "Last Played",   "First Seen"};
  return names;
}

Track::Track(bool stored) : inDatabase(stored) {
  texts[ColumnTitle] = QStringLiteral("no title");
  texts[ColumnArtist] = QStringLiteral("unknown artist");
  texts[ColumnAlbum] = QStringLiteral("unknown album");
  texts[ColumnGenre] = QStringLiteral("unknown genre");
  texts[ColumnComment] = QStringLiteral("unknown comment");
}

Track::Track(const QFileInfo& file, bool sample, bool recording)
    : isSample(sample), isRecording(recording) {
  setFromFileInfo(file);
  if (!file.filePath().isEmpty() && file.absolutePath() == dj::common::samples_folder())
    isSample = true;
}

QFileInfo Track::fileInfo() const { return QFileInfo(texts[ColumnAbsolutePath]); }

double Track::bpm() const { return number(texts[ColumnBpm]); }

int Track::intBpm() const {
  bool ok = false;
  const int value = texts[ColumnBpm].toInt(&ok);
  return ok ? value : 0;
}

int Track::keyIndex() const {
  bool ok = false;
  const int value = texts[ColumnKey].toInt(&ok);
  return ok ? value : -1;
}

int Track::trackNumber() const { return texts[ColumnTracknumber].toInt(); }

int Track::playCount() const { return texts[ColumnPlayCount].toInt(); }

double Track::lengthSeconds() const { return number(texts[ColumnLength]); }

QDateTime Track::firstSeenDate() const {
  return QDateTime::fromString(texts[ColumnFirstSeen], Qt::TextDate);
}

QDateTime Track::lastPlayedDate() const {
  return QDateTime::fromString(texts[ColumnLastPlayed], Qt::TextDate);
}

QString Track::dateText(const QDateTime& localTime) { return localTime.toString(Qt::TextDate); }

namespace {

// The fixed English names of the text-date form.
int monthNumber(QStringView name) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int month = 0; month < 12; ++month)
    if (name == QLatin1String(kMonths[month])) return month + 1;
  return 0;
}

// The local clock's distance from UTC at the start of a local hour, in
// seconds. Zone changes fall on whole hours, so the hour's offset holds for
// every second of it. Looking the zone up costs microseconds, which a load
// of the whole library would pay four times per track; the hours a library
// uses are few.
qint64 localOffsetSeconds(const QDate& date, int hour) {
  thread_local QHash<qint64, qint64> offsets;
  const qint64 key = date.toJulianDay() * 24 + hour;
  const auto found = offsets.constFind(key);
  if (found != offsets.constEnd()) return *found;
  if (offsets.size() > 100000) offsets.clear();
  const QDateTime local(date, QTime(hour, 0));
  const qint64 offset = local.isValid() ? local.offsetFromUtc() : 0;
  offsets.insert(key, offset);
  return offset;
}

// "Sat Mar 2 10:11:12 2024": the form QDateTime writes; anything else is
// left to QDateTime itself.
bool parseTextDate(const QString& text, qint64* msecs) {
  const QList<QStringView> parts = QStringView(text).split(u' ', Qt::SkipEmptyParts);
  if (parts.size() != 5 || parts[3].size() != 8 || parts[3][2] != u':' || parts[3][5] != u':')
    return false;
  bool ok[5] = {};
  const int month = monthNumber(parts[1]);
  const int day = parts[2].toInt(&ok[0]);
  const int hour = parts[3].mid(0, 2).toInt(&ok[1]);
  const int minute = parts[3].mid(3, 2).toInt(&ok[2]);
  const int second = parts[3].mid(6, 2).toInt(&ok[3]);
  const int year = parts[4].toInt(&ok[4]);
  const QDate date(year, month, day);
  if (!(ok[0] && ok[1] && ok[2] && ok[3] && ok[4]) || !date.isValid() || hour > 23 || minute > 59 ||
      second > 59)
    return false;
  const qint64 utcSeconds = (date.toJulianDay() - QDate(1970, 1, 1).toJulianDay()) * 86400 +
                            hour * 3600 + minute * 60 + second;
  *msecs = (utcSeconds - localOffsetSeconds(date, hour)) * 1000;
  return true;
}

}  // namespace

qint64 Track::dateTextToMsecs(const QString& text) {
  if (text.isEmpty()) return 0;
  qint64 msecs = 0;
  if (parseTextDate(text, &msecs)) return msecs;
  const QDateTime time = QDateTime::fromString(text, Qt::TextDate);
  return time.isValid() ? time.toMSecsSinceEpoch() : 0;
}

void Track::setFromFileInfo(const QFileInfo& file) {
  if (file.filePath().isEmpty()) return;
  const QString folder = file.absolutePath();
  texts[ColumnDrive] = folder.left(2);
  texts[ColumnFilePath] = folder;
  texts[ColumnFileName] = file.fileName();
  // A root folder's path already ends in its separator.
  texts[ColumnAbsolutePath] =
      QDir(folder).isRoot() ? folder + file.fileName() : folder + "/" + file.fileName();
  texts[ColumnTitle] = file.completeBaseName();
  texts[ColumnFileType] = file.suffix();
  texts[ColumnFileSize] = QString::number(file.size());
  texts[ColumnFileDate] = dateText(file.lastModified());
  texts[ColumnFirstSeen] = dateText(QDateTime::currentDateTime());
  texts[ColumnPlayCount] = QStringLiteral("0");
  fileDateTime = dateTextToMsecs(texts[ColumnFileDate]);
  firstSeenTime = dateTextToMsecs(texts[ColumnFirstSeen]);
  firstPlayedTime = 0;
  lastPlayedTime = 0;
}

void Track::parseDates() {
  fileDateTime = dateTextToMsecs(texts[ColumnFileDate]);
  firstSeenTime = dateTextToMsecs(texts[ColumnFirstSeen]);
  firstPlayedTime = dateTextToMsecs(texts[ColumnFirstPlayed]);
  lastPlayedTime = dateTextToMsecs(texts[ColumnLastPlayed]);
}

void Track::updatePath(const QFileInfo& file) {
  QDir root(file.absolutePath());
  while (root.cdUp()) {
  }
  texts[ColumnDrive] = root.absolutePath();
  texts[ColumnFilePath] = file.absolutePath();
  texts[ColumnFileName] = file.fileName();
  texts[ColumnAbsolutePath] = file.absoluteFilePath();
}

void Track::updateAnalysed() {
  const bool hasKey = !texts[ColumnKey].isEmpty();
  if ((isSample && hasKey) || (bpm() > 0 && hasKey && hasBeats())) analysed = true;
}

void Track::fillBeatsFromBpm() {
  QMutexLocker lock(&mutex);
  const double tempo = bpm();
  if (hasBeatsLocked() || !(tempo > 0)) return;
  const double length = lengthSeconds();
  if (length > 0) {
    m_beats.clear();
    m_grid = {0.0, 60.0 / tempo, length};
    m_gridPending = true;
  }
}

void Track::materialiseLocked() const {
  if (!m_gridPending) return;
  m_gridPending = false;
  m_beats.clear();
  const EvenGrid grid = m_grid;
  if (!(grid.first < grid.length)) return;
  if (!(grid.step > 0) || !std::isfinite(grid.step)) {
    m_beats.append(grid.first);
    return;
  }
  const double count = std::ceil((grid.length - grid.first) / grid.step);
  m_beats.reserve(int(std::min<double>(count + 1, kMaxBeats)));
  for (int i = 0; i < kMaxBeats; ++i) {
    const double position = grid.first + i * grid.step;
    if (!(position < grid.length)) break;
    m_beats.append(position);
  }
}

bool Track::hasBeatsLocked() const {
  if (m_gridPending) return m_grid.first < m_grid.length;
  return !m_beats.isEmpty();
}

QVector<double> Track::beats() const {
  QMutexLocker lock(&mutex);
  materialiseLocked();
  return m_beats;
}

void Track::setBeats(const QVector<double>& beatTimes) {
  QMutexLocker lock(&mutex);
  m_gridPending = false;
  m_beats = beatTimes;
}

bool Track::hasBeats() const {
  QMutexLocker lock(&mutex);
  return hasBeatsLocked();
}

bool Track::firstBeat(double* seconds) const {
  QMutexLocker lock(&mutex);
  if (m_gridPending) {
    if (!(m_grid.first < m_grid.length)) return false;
    *seconds = m_grid.first;
    return true;
  }
  if (m_beats.isEmpty()) return false;
  *seconds = m_beats.first();
  return true;
}

void Track::setEvenGrid(double firstSeconds, double stepSeconds, double lengthSeconds) {
  QMutexLocker lock(&mutex);
  m_beats.clear();
  m_grid = {firstSeconds, stepSeconds, lengthSeconds};
  m_gridPending = true;
}

void registerTrackMetaTypes() {
  qRegisterMetaType<TrackPtr>("dj::dbase::TrackPtr");
  qRegisterMetaType<TrackPtr>("TrackPtr");
  qRegisterMetaType<TrackList>("dj::dbase::TrackList");
  qRegisterMetaType<TrackList>("TrackList");
}

}  // namespace dj::dbase
