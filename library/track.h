#pragma once

#include <QDateTime>
#include <QFileInfo>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QMutex>
#include <QMutexLocker>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QVector>
#include <array>
#include <atomic>
#include <memory>
#include <vector>

#include "audio/records/deckrecords.h"
#include "library/compacttext.h"
#include "library/stringpool.h"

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
// A record is shared between threads through TrackPtr. Its texts, cues and
// beat grid are reached only through the members below, which take `mutex`;
// whoever reads several texts at once copies them under one lock
// (allTexts). The plain fields are written under `mutex` too once the
// record is visible to other threads.
//
// The record is compact, so that a library of 100,000 tracks fits in memory
// many times over: values that repeat across a library (artists, albums,
// folders, years, keys, lengths ...) are indices into process-wide pools of
// shared texts (StringPool); so is the title, which a search tests once per
// value by reading the pool in order; the file size and date are kept as
// numbers while their texts have the usual form, and otherwise share one
// buffer with a file name of the record's own; "File Name" and "File Path" are read from
// "Absolute Path" while they agree with it; cues are small sorted records.
class Track {
  // What a scan over the whole library reads of each record (the pool
  // indices, the lock, the sample and recording flags) comes first, in the
  // record's first two cache lines; see prefetch().
  //
  // A pool index, written under the lock and read without it: the release
  // and acquire hand the pooled text over with the index.
  class SharedIndex {
   public:
    operator quint32() const { return m_value.load(std::memory_order_acquire); }
    SharedIndex& operator=(quint32 value) {
      m_value.store(value, std::memory_order_release);
      return *this;
    }

   private:
    std::atomic<quint32> m_value{0};
  };
  // The pool indices of the pooled columns, by column: the four columns
  // that are never pooled take no place.
  class PooledIndices {
   public:
    SharedIndex& operator[](int column) { return m_slots[slot(column)]; }
    const SharedIndex& operator[](int column) const { return m_slots[slot(column)]; }

   private:
    static constexpr int slot(int column) {
      Q_ASSERT(column != ColumnFileName && column != ColumnAbsolutePath &&
               column != ColumnFileSize && column != ColumnFileDate);
      return column - (column > ColumnFileName) - (column > ColumnAbsolutePath) -
             (column > ColumnFileSize) - (column > ColumnFileDate);
    }
    std::array<SharedIndex, TrackColumnCount - 4> m_slots;
  };
  PooledIndices m_pooled;

 public:
  mutable QMutex mutex;
  // The flags and numbers follow, packed by size: a library keeps one
  // record per track.
  bool isSample = false;
  bool isRecording = false;
  bool inDatabase = false;
  bool played = false;     // played 30 seconds on a deck during this run
  bool loaded = false;     // fields complete: from a library row or read tags
  bool removed = false;    // the next save deletes its rows
  // A record made before the stored track was read, which the stored one
  // replaced in the cache: it knows none of the stored values, and no
  // save writes it.
  bool replaced = false;
  bool analysed = false;
  bool tags_read = false;
  // The length is the decks' own (the import's probe, a header held to the
  // file's size; a deck's count or the analysis's), which a header's claim
  // read later does not replace. Not stored: a run's fact.
  bool length_decoded = false;
  int timeSignature = -1;         // -1 until a beat analysis or a stored grid says
  float max_val_gain = -9999.0f;  // -9999 means not measured
  double bpmOffset = 0.0;
  qint64 fileDateTime = 0;  // ms since 1970 UTC
  qint64 firstPlayedTime = 0;
  qint64 lastPlayedTime = 0;
  qint64 firstSeenTime = 0;
  CompactText newPath;  // a pending rename, carried out by the next save

  using Texts = std::array<QString, TrackColumnCount>;
  // The pool index of a text that is not pooled (see withText).
  static constexpr quint32 kNotPooled = 0xffffffffu;
  // The bytes at the record's start that prefetch() asks for.
  static constexpr int kScanBytes = 128;

  // A record about to be filled from a row of the library file.
  explicit Track(bool inDatabase);
  // A record for a file the library meets for the first time.
  Track(const QFileInfo& file, bool isSample, bool isRecording);
  Track(const Track&) = delete;
  Track& operator=(const Track&) = delete;

  // The texts. Each call takes `mutex`.
  QString text(TrackColumn column) const;
  void setText(TrackColumn column, const QString& value);
  Texts allTexts() const;  // every text under one lock
  // Calls f(QStringView text, quint32 poolIndex) under the lock, without
  // copying the text; poolIndex is the text's index in pool(column), or
  // kNotPooled. The view is valid only during the call.
  template <typename F>
  decltype(auto) withText(TrackColumn column, F&& f) const {
    if (isSharedColumn(column)) {
      const quint32 index = m_pooled[column];
      return f(pool(column).value(index), index);
    }
    QMutexLocker lock(&mutex);
    return f(viewLocked(column).view(), poolIndexLocked(column));
  }

  // Starts fetching the part of the record a scan reads (see above), for
  // a loop over many records to call a few records ahead. Reads nothing,
  // so it needs no lock.
  void prefetch() const {
    const char* record = reinterpret_cast<const char*>(this);
    // The shared pointer's counts sit just before a record TrackPtr::create
    // made: a scan that copies the pointer writes them.
    __builtin_prefetch(reinterpret_cast<const void*>(quintptr(record) - 16), 1);
    __builtin_prefetch(record);
    __builtin_prefetch(record + 64);
    __builtin_prefetch(record + kScanBytes - 1);
  }

  // The pool index of a column whose index is all there is to it
  // (isSharedColumn), without the lock and without reading the text: for
  // loops that answer once per distinct value.
  quint32 sharedIndex(TrackColumn column) const {
    Q_ASSERT(isSharedColumn(column));
    return m_pooled[column];
  }

  // Everything a save writes, copied under one lock.
  struct Snapshot {
    Texts values;  // the texts
    QMap<int, dj::AudioCue> cues;
    bool hasBeat = false;
    double firstBeat = 0.0;
    int timeSignature = -1;
    double bpmOffset = 0.0;
    float gain = -9999.0f;
    bool tagsRead = false;
    bool removed = false;
    bool replaced = false;
    bool inDatabase = false;
    bool isSample = false;
    bool isRecording = false;
    QString newPath;  // empty when it equals the current path
  };
  Snapshot snapshot() const;
  // After a save committed: an inserted row marks the record stored, and
  // the new path the save wrote becomes the record's path unless it was
  // changed again meanwhile.
  void saveCommitted(bool inserted, const QString& writtenNewPath);

  // Fills every text at once for a row of the library file: pooled[c] for
  // a pooled column c (an index into pool(c)), texts[c] for the others.
  void setStoredTexts(const std::array<quint32, TrackColumnCount>& pooled,
                      const std::array<QStringView, TrackColumnCount>& texts,
                      CompactText absolutePath);
  void setStoredTexts(const std::array<quint32, TrackColumnCount>& pooled,
                      const std::array<QStringView, TrackColumnCount>& texts,
                      const QString& absolutePath) {
    setStoredTexts(pooled, texts, CompactText(absolutePath));
  }

  // The pools of the columns whose values repeat, and of the cue names.
  static bool isPooled(TrackColumn column);
  // A pooled column whose index is all there is to it ("File Path" may
  // also be read from the path): read without the lock.
  static constexpr bool isSharedColumn(int column) {
    switch (column) {
      case ColumnFileSize:
      case ColumnFileDate:
      case ColumnFileName:
      case ColumnFilePath:
      case ColumnAbsolutePath:
        return false;
      default:
        return column >= 0 && column < TrackColumnCount;
    }
  }
  static StringPool& pool(TrackColumn column);
  static StringPool& cueNamePool();
  // A number that grows after any record's pooled text or path changed:
  // what was read of the records while it stayed the same still holds.
  static quint64 textsRevision();

  // Cue points, kept by number.
  QMap<int, dj::AudioCue> cues() const;
  void setCues(const QMap<int, dj::AudioCue>& cues);
  void setCue(const dj::AudioCue& cue);  // adds or replaces the cue of its number
  bool removeCue(int index);             // false when there is none
  // For the load: the cue's name is an index into cueNamePool().
  void setStoredCue(int index, double seconds, quint32 nameIndex);
  // The load's cues of one track at once (any order; a later cue of a
  // number replaces an earlier one): one lock and one allocation.
  struct CueRow {
    qint32 index;
    quint32 name;  // in cueNamePool()
    double seconds;
  };
  void setStoredCues(const CueRow* rows, size_t count);

  QFileInfo fileInfo() const;
  QString absolutePath() const { return text(ColumnAbsolutePath); }
  // The path as the record keeps it, shared (the library's cache keys
  // records by it), and a comparison that reads it in place.
  CompactText pathText() const;
  bool hasPath(QStringView path) const;
  QString title() const { return text(ColumnTitle); }
  QString artist() const { return text(ColumnArtist); }
  QString album() const { return text(ColumnAlbum); }
  QString genre() const { return text(ColumnGenre); }
  QString comment() const { return text(ColumnComment); }
  double bpm() const;    // 0 when "Bpm" is not a number
  int intBpm() const;    // 0 when "Bpm" is not an integer
  int keyIndex() const;  // -1 when "Key" is not an integer
  int trackNumber() const;
  int playCount() const;
  double lengthSeconds() const;  // 0 when "Length" is not a number
  QDateTime firstSeenDate() const;
  QDateTime lastPlayedDate() const;
  void setIsSample(bool sample);
  void setInDatabase(bool stored);
  bool isInDatabase() const;
  void setReplaced();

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
  // The load's beat pass: the stored grid, or the one the BPM gives when
  // the stored one is empty, and the analysed rule applied; one lock.
  void setStoredGrid(double firstSeconds, int timeSignature, double bpmOffset);
  // The same for a track without a stored grid.
  void setGridFromBpm();

  // A number text read as the record reads its numbers: 0 when it is none.
  static double number(QStringView text);

  // Text form of the record's dates, and its reading (0 for an empty or
  // unreadable text).
  static QString dateText(const QDateTime& localTime);
  static qint64 dateTextToMsecs(QStringView text);
  static qint64 dateTextToMsecs(const QString& text) { return dateTextToMsecs(QStringView(text)); }

 private:
  // The texts a record keeps in its own buffer, one after another.
  enum OwnedText { OwnedFileSize, OwnedFileDate, OwnedFileName, OwnedCount };
  static int ownedSlot(int column);  // -1 for the other columns

  // A text as the record gives it: a view into the record or the pools, or
  // a text made for the reader (the file size and date from the record's
  // numbers, a path's one-byte characters widened), kept in the object
  // itself, or a string of its own when longer. A view taken from it lives
  // as long as the object.
  class TextRef {
   public:
    TextRef(QStringView view) : m_view(view) {}  // NOLINT: views convert
    TextRef() = default;
    TextRef(TextRef&& other) noexcept { *this = std::move(other); }
    TextRef& operator=(TextRef&& other) noexcept;
    QStringView view() const {
      if (m_size < 0) return m_view;
      if (m_size > kCapacity) return m_long;
      return QStringView(m_buffer, m_size);
    }
    operator QStringView() const { return view(); }  // NOLINT
    bool isEmpty() const { return view().isEmpty(); }
    QString toString() const;
    // To the object's own text: at most kCapacity characters in all.
    void append(QStringView text);
    // The text of a part of a compact text.
    static TextRef of(const CompactText& text, qsizetype from, qsizetype count);
    // What the object holds itself: a path of usual length too, so reading
    // one allocates nothing.
    static constexpr int kCapacity = 256;

   private:
    QStringView m_view;
    qint32 m_size = -1;  // -1: m_view; up to kCapacity: m_buffer; else m_long
    char16_t m_buffer[kCapacity];
    QString m_long;
  };
  // File size and date texts in their usual forms, kept as numbers: a
  // decimal byte count, and the date's fields as "Sat Mar 2 10:11:12 2024"
  // spells them. Zero when the text is kept as text (any other form).
  static quint64 packSize(QStringView text);
  static quint64 packDate(QStringView text);
  static TextRef unpackSize(quint64 packed);
  static TextRef unpackDate(quint64 packed);

  struct EvenGrid {
    double first = 0.0;
    double step = 0.0;
    double length = 0.0;
  };
  using StoredCue = CueRow;

  TextRef viewLocked(int column) const;
  quint32 poolIndexLocked(int column) const;
  QString textLocked(int column) const;
  void setTextLocked(int column, QStringView value);
  void setPathLocked(QStringView path);
  TextRef ownedLocked(int slot) const;
  QStringView ownedTextLocked(int slot) const;  // the text kept, not the packed one
  void setOwnedTextsLocked(const std::array<QStringView, OwnedCount>& texts);
  void setOwnedLocked(int slot, QStringView value);
  void setFileNameLocked(QStringView name);
  void setFilePathLocked(QStringView folder);
  void setFromFileInfoLocked(const QFileInfo& file);
  double numberLocked(int column) const;
  void updateAnalysedLocked();
  void fillBeatsFromBpmLocked();
  void materialiseLocked() const;
  bool hasBeatsLocked() const;
  bool firstBeatLocked(double* seconds) const;
  QMap<int, dj::AudioCue> cuesLocked() const;
  const StoredCue* cuesEnd() const { return m_cues.get() + m_cueCount; }
  void setCuesLocked(std::unique_ptr<StoredCue[]> cues, quint32 count);

  CompactText m_path;                            // "Absolute Path"
  // The OwnedText texts, one after another behind where each ends (two
  // units each); none while all are empty, as in nearly every record.
  std::unique_ptr<char16_t[]> m_owned;
  // The file size and date when packSize/packDate could keep them as
  // numbers (their texts in m_owned are then empty); 0 otherwise.
  quint64 m_packedSize = 0;
  quint64 m_packedDate = 0;
  quint32 m_cueCount = 0;
  bool m_fileNameFromPath = true;  // "File Name" read from m_path
  bool m_filePathFromPath = true;  // "File Path" read from m_path
  mutable bool m_gridPending = false;
  std::unique_ptr<StoredCue[]> m_cues;  // m_cueCount of them, ascending by index
  // The beat times once someone asked for them or set them; none while the
  // grid is pending or empty.
  mutable std::unique_ptr<QVector<double>> m_beats;
  mutable EvenGrid m_grid;
};

using TrackPtr = QSharedPointer<Track>;
using TrackList = QList<TrackPtr>;

// Registers TrackPtr and TrackList under their short and qualified names so
// they travel through queued signals. Safe to call more than once.
void registerTrackMetaTypes();

}  // namespace dj::dbase

Q_DECLARE_METATYPE(dj::dbase::TrackPtr)
Q_DECLARE_METATYPE(dj::dbase::TrackList)
