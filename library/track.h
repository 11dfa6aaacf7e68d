#pragma once

#include <QDateTime>
#include <QFileInfo>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QMutex>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QVector>
#include <array>

#include "audio/engine/deckrecords.h"

namespace dj::dbase {

// The track columns, in the order the browser tables, the record's texts and
// the library file share.
enum TrackColumn {
  ColumnId = 0,
  ColumnTitle,
  ColumnArtist,
  ColumnBpm,
  ColumnLength,
  ColumnGenre,
  ColumnMatch,
  ColumnKey,
  ColumnAlbum,
  ColumnBitrate,
  ColumnComment,
  ColumnComposer,
  ColumnCoverimage,
  ColumnAlbumArtist,
  ColumnTracknumber,
  ColumnDrive,
  ColumnFilePath,
  ColumnFileName,
  ColumnAbsolutePath,
  ColumnFileType,
  ColumnFileSize,
  ColumnRating,
  ColumnFileDate,
  ColumnYear,
  ColumnPlayCount,
  ColumnFirstPlayed,
  ColumnLastPlayed,
  ColumnFirstSeen,
  TrackColumnCount
};

// The column titles, "Id" .. "First Seen".
const QStringList& trackColumnNames();

// One track of the library. Its identity is its absolute file path. The
// column values are kept as text, as the browser shows them and the library
// file stores them; numbers are derived from the texts on demand.
//
// A record is shared between threads through TrackPtr. Whoever changes a
// record that other threads can see takes `mutex` while doing so; the
// library copies a record under the same lock before it writes it.
class Track {
 public:
  // A record about to be filled from a row of the library file.
  explicit Track(bool inDatabase);
  // A record for a file the library meets for the first time.
  Track(const QFileInfo& file, bool isSample, bool isRecording);
  Track(const Track&) = delete;
  Track& operator=(const Track&) = delete;

  bool played = false;                          // played 30 seconds on a deck during this run
  bool loaded = false;                          // fields complete: from a library row or read tags
  bool removed = false;                         // the next save deletes its rows
  std::array<QString, TrackColumnCount> texts;  // held inline: one allocation less per track
  int timeSignature = -1;                       // -1 until a beat analysis or a stored grid says
  double bpmOffset = 0.0;
  QMap<int, dj::AudioCue> cues;
  bool analysed = false;
  float max_val_gain = -9999.0f;  // -9999 means not measured
  bool tags_read = false;
  qint64 fileDateTime = 0;  // ms since 1970 UTC
  qint64 firstPlayedTime = 0;
  qint64 lastPlayedTime = 0;
  qint64 firstSeenTime = 0;
  QString newPath;  // a pending rename, carried out by the next save
  mutable QMutex mutex;
  bool isSample = false;
  bool isRecording = false;
  bool inDatabase = false;

  const QString& text(TrackColumn column) const { return texts[column]; }
  void setText(TrackColumn column, const QString& value) { texts[column] = value; }

  QFileInfo fileInfo() const;
  QString absolutePath() const { return texts[ColumnAbsolutePath]; }
  QString title() const { return texts[ColumnTitle]; }
  QString artist() const { return texts[ColumnArtist]; }
  QString album() const { return texts[ColumnAlbum]; }
  QString genre() const { return texts[ColumnGenre]; }
  QString comment() const { return texts[ColumnComment]; }
  double bpm() const;    // 0 when "Bpm" is not a number
  int intBpm() const;    // 0 when "Bpm" is not an integer
  int keyIndex() const;  // -1 when "Key" is not an integer
  int trackNumber() const;
  int playCount() const;
  double lengthSeconds() const;  // 0 when "Length" is not a number
  QDateTime firstSeenDate() const;
  QDateTime lastPlayedDate() const;
  void setIsSample(bool sample) { isSample = sample; }
  void setInDatabase(bool stored) { inDatabase = stored; }
  bool isInDatabase() const { return inDatabase; }

  void setFromFileInfo(const QFileInfo& file);
  void parseDates();
  void updatePath(const QFileInfo& file);
  void updateAnalysed();
  void fillBeatsFromBpm();

  // The beat grid. A grid read from the library file is kept as its first
  // beat, spacing and end until someone asks for the beat times, so a large
  // library loads without building every track's list. All of these take
  // `mutex`.
  QVector<double> beats() const;  // ascending beat times in seconds
  void setBeats(const QVector<double>& beatTimes);
  bool hasBeats() const;
  bool firstBeat(double* seconds) const;  // false when the grid is empty
  // An even grid from firstSeconds every stepSeconds while below
  // lengthSeconds; only the first beat when the step is not positive.
  void setEvenGrid(double firstSeconds, double stepSeconds, double lengthSeconds);

  // Text form of the record's dates, and its reading (0 for an empty or
  // unreadable text).
  static QString dateText(const QDateTime& localTime);
  static qint64 dateTextToMsecs(const QString& text);

 private:
  struct EvenGrid {
    double first = 0.0;
    double step = 0.0;
    double length = 0.0;
  };
  void materialiseLocked() const;
  bool hasBeatsLocked() const;

  mutable QVector<double> m_beats;
  mutable EvenGrid m_grid;
  mutable bool m_gridPending = false;
};

using TrackPtr = QSharedPointer<Track>;
using TrackList = QList<TrackPtr>;

// Registers TrackPtr and TrackList under their short and qualified names so
// they travel through queued signals. Safe to call more than once.
void registerTrackMetaTypes();

}  // namespace dj::dbase

Q_DECLARE_METATYPE(dj::dbase::TrackPtr)
Q_DECLARE_METATYPE(dj::dbase::TrackList)
