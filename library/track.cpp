/*
 * Keeps one track's record small and rebuilds its texts on demand. Texts that repeat between
 * tracks are indices into pools shared by the whole process; the file name and folder are cut from
 * the path whenever they match it; a size or date becomes a number when that number gives the same
 * text back. Methods ending in Locked expect the caller to hold the track's mutex, which the
 * public ones take before calling them. Cues lie in an array sorted by number, and an even beat
 * grid stays three numbers until the beats themselves are asked for.
 */
#include "library/track.h"

#include <QDir>
#include <QHash>
#include <QMutexLocker>
#include <algorithm>
#include <charconv>
#include <cmath>

#include "app/folders.h"

namespace dj::dbase {

namespace {

// A grid never grows beyond this many beats (hours of music at any tempo);
// a damaged Length or Bpm text must not make the program allocate without
// bound.
constexpr int kMaxBeats = 1 << 20;

// Grows after every change of a pooled text or a path (see textsRevision).
std::atomic<quint64> g_textsRevision{0};
void textsChanged() { g_textsRevision.fetch_add(1); }

}  // namespace

// One counter serves all tracks, so two equal readings tell a caller that no counted change
// happened to any of them in between.
quint64 Track::textsRevision() { return g_textsRevision.load(); }

// Built on the first call and handed out by reference. A name is found by its position, so
// inserting one moves all that follow.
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

namespace {

// Gives -1 for a path without a slash; namePart then takes the whole text and folderPart an empty
// part.
qsizetype lastSlash(const CompactText& path) {
  return path.visit([](auto view) { return view.lastIndexOf(u'/'); });
}

// Where the file name and folder lie in a path, as setFromFileInfo writes
// them ("/" for a file in the root folder).
struct Part {
  qsizetype from;
  qsizetype count;
};
// For "/music/a.mp3" the last slash is at 6 and the size 12, so the name starts at 7 and has 12 -
// 6 - 1 = 5 characters.
template <typename Path>
Part namePart(const Path& path) {
  const qsizetype slash = lastSlash(path);
  return {slash + 1, path.size() - slash - 1};
}
// "/music/a.mp3" gives the first 6 characters, "/music". For "/a.mp3" the slash is at 0 and is
// itself the folder, hence the count of 1.
template <typename Path>
Part folderPart(const Path& path) {
  const qsizetype slash = lastSlash(path);
  if (slash < 0) return {0, 0};
  return {0, slash == 0 ? 1 : slash};
}

// Compares in place, in whichever character width the path is stored, so no string is built for
// the test.
bool partEquals(const CompactText& path, Part part, QStringView text) {
  return path.visit([&](auto view) {
    return QtPrivate::equalStrings(view.mid(part.from, part.count), text);
  });
}

// The pooled texts every row record starts with, interned once per run.
struct RowDefaults {
  quint32 title = Track::pool(ColumnTitle).intern(u"no title");
  quint32 artist = Track::pool(ColumnArtist).intern(u"unknown artist");
  quint32 album = Track::pool(ColumnAlbum).intern(u"unknown album");
  quint32 genre = Track::pool(ColumnGenre).intern(u"unknown genre");
  quint32 comment = Track::pool(ColumnComment).intern(u"unknown comment");
};

}  // namespace

// The columns whose texts the record keeps for itself instead of in a pool; -1 for every other
// column.
int Track::ownedSlot(int column) {
  switch (column) {
    case ColumnFileSize:
      return OwnedFileSize;
    case ColumnFileDate:
      return OwnedFileDate;
    case ColumnFileName:
      return OwnedFileName;
    default:
      return -1;
  }
}

// The range is tested first because callers cast plain ints to TrackColumn. The folder column
// counts as pooled here even while a record cuts it from its path; poolIndexLocked makes that
// distinction.
bool Track::isPooled(TrackColumn column) {
  return column >= 0 && column < TrackColumnCount && column != ColumnAbsolutePath &&
         column != ColumnFileName && ownedSlot(column) < 0;
}

// An index is meaningful only in the pool of its own column. A column out of range falls back to
// the first pool named here instead of reading past the array.
StringPool& Track::pool(TrackColumn column) {
  static StringPool pools[TrackColumnCount];
  return pools[column >= 0 && column < TrackColumnCount ? column : ColumnId];
}

StringPool& Track::cueNamePool() {
  static StringPool names;
  return names;
}

// The first record made interns the five default texts; later ones only copy the five indices.
Track::Track(bool stored) : inDatabase(stored) {
  static const RowDefaults defaults;
  m_pooled[ColumnTitle] = defaults.title;
  m_pooled[ColumnArtist] = defaults.artist;
  m_pooled[ColumnAlbum] = defaults.album;
  m_pooled[ColumnGenre] = defaults.genre;
  m_pooled[ColumnComment] = defaults.comment;
}

Track::Track(const QFileInfo& file, bool sample, bool recording)
    : isSample(sample), isRecording(recording) {
  setFromFileInfo(file);
  // Only files lying directly in the samples folder match, since the two folder texts must be
  // equal. The flag is only ever raised here, so a caller's true stays.
  if (!file.filePath().isEmpty() && file.absolutePath() == dj::common::samples_folder())
    isSample = true;
}

// The texts.

void Track::TextRef::append(QStringView text) {
  // A negative size means that the object holds no characters of its own, so appending begins with
  // an empty buffer.
  if (m_size < 0) m_size = 0;
  // What does not fit into the buffer is dropped. The size and date texts built in this way stay
  // far shorter than that: 18 digits and 24 characters at most.
  const qsizetype count = std::min<qsizetype>(text.size(), kCapacity - m_size);
  std::copy_n(text.utf16(), count, m_buffer + m_size);
  m_size += qint32(count);
}

// The size tells where the text lies: above kCapacity in m_long, from 1 to kCapacity in m_buffer,
// below zero in m_view. Only the form in use is carried over.
Track::TextRef& Track::TextRef::operator=(TextRef&& other) noexcept {
  m_view = other.m_view;
  m_size = other.m_size;
  if (m_size > kCapacity)
    m_long = std::move(other.m_long);
  else if (m_size > 0)
    std::copy_n(other.m_buffer, m_size, m_buffer);
  return *this;
}

QString Track::TextRef::toString() const {
  if (m_size > kCapacity) return m_long;
  return view().toString();
}

// A part of a two-byte text stays a view into it, so the result must be used before that text
// changes, which for a track means while its mutex is held. A one-byte part is copied and stands
// alone.
Track::TextRef Track::TextRef::of(const CompactText& text, qsizetype from, qsizetype count) {
  return text.visit([&](auto view) -> TextRef {
    const auto part = view.mid(from, count);
    if constexpr (std::is_same_v<decltype(part), const QStringView>) {
      return TextRef(part);
    } else {
      // One-byte characters are widened into the object.
      TextRef widened;
      char16_t* out = widened.m_buffer;
      if (part.size() > kCapacity) {
        widened.m_long.resize(part.size());
        out = reinterpret_cast<char16_t*>(widened.m_long.data());
      }
      // The step through uchar keeps characters from 0x80 up intact: 0xE9 becomes U+00E9, whereas
      // a signed char would be extended to 0xFFE9.
      for (qsizetype i = 0; i < part.size(); ++i) out[i] = char16_t(uchar(part.data()[i]));
      widened.m_size = qint32(std::min<qsizetype>(part.size(), 0x7fffffff));
      return widened;
    }
  });
}

namespace {

constexpr const char* kWeekdays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
// A name's position is the value packed into a date, and one less than the month number that
// monthNumber gives.
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr int kMaxSizeDigits = 18;  // below 2^63 whatever the digits

// The index of a three-letter name in names, or -1.
template <size_t N>
int nameIndex(QStringView text, const char* const (&names)[N]) {
  for (size_t i = 0; i < N; ++i)
    if (text == QLatin1String(names[i], 3)) return int(i);
  return -1;
}

// Appends value as decimal digits, at least minDigits of them.
void appendNumber(char16_t* out, int* at, quint64 value, int minDigits) {
  // Digits come out last first and are then written in reverse. 20 places hold the largest
  // quint64. The loop runs at least once, so 0 gives "0", and 7 with minDigits 2 gives "07".
  char16_t digits[20];
  int count = 0;
  do {
    digits[count++] = char16_t(u'0' + value % 10);
    value /= 10;
  } while (value > 0 || count < minDigits);
  while (count > 0) out[(*at)++] = digits[--count];
}

// The date fields' places in a packed date; bit 63 marks a date.
struct DateField {
  int shift;
  int bits;
};
// The fields lie side by side without overlap: each shift is the one before plus that field's
// bits, as in 17 + 6 = 23 for the seconds. 14 bits hold years up to 16383, more than the four
// digits packDate accepts.
constexpr DateField kWeekday{0, 3}, kMonth{3, 4}, kDay{7, 5}, kHour{12, 5}, kMinute{17, 6},
    kSecond{23, 6}, kYear{29, 14};
constexpr quint64 kPackedDate = quint64(1) << 63;

int fieldOf(quint64 packed, DateField field) {
  return int((packed >> field.shift) & ((quint64(1) << field.bits) - 1));
}

}  // namespace

// Gives the number plus one, so "0" packs to 1 and "4096" to 4097, while 0 tells the caller to
// keep the text: "", "007", "12 KB" and anything longer than 18 digits.
quint64 Track::packSize(QStringView text) {
  // Only the form unpackSize writes back: digits without a leading zero.
  if (text.isEmpty() || text.size() > kMaxSizeDigits || (text[0] == u'0' && text.size() > 1))
    return 0;
  quint64 value = 0;
  for (const QChar c : text) {
    if (c < u'0' || c > u'9') return 0;
    value = value * 10 + (c.unicode() - u'0');
  }
  return value + 1;  // 0 stays "not packed"
}

// The value must not be 0, which would wrap around when one is taken off.
Track::TextRef Track::unpackSize(quint64 packed) {
  char16_t digits[kMaxSizeDigits + 2];
  int count = 0;
  appendNumber(digits, &count, packed - 1, 1);
  TextRef text;
  text.append(QStringView(digits, count));
  return text;
}

quint64 Track::packDate(QStringView text) {
  // "Sat Mar 2 10:11:12 2024": single spaces, the day without a leading
  // zero, a four-digit year. Anything else stays text.
  if (text.size() < 23 || text.size() > 24) return 0;
  // A text of 23 characters has a one-digit day and one of 24 a two-digit day; every position
  // after the day is shifted by this count.
  const qsizetype dayDigits = text.size() - 22;
  const int weekday = nameIndex(text.mid(0, 3), kWeekdays);
  const int month = nameIndex(text.mid(4, 3), kMonths);
  if (weekday < 0 || month < 0 || text[3] != u' ' || text[7] != u' ' ||
      text[8 + dayDigits] != u' ')
    return 0;
  const QStringView clock = text.mid(9 + dayDigits, 8);
  if (clock[2] != u':' || clock[5] != u':' || text[17 + dayDigits] != u' ') return 0;
  // A character that is no digit gives -1, which the range tests below refuse for every field.
  auto digits = [](QStringView part) {
    int value = 0;
    for (const QChar c : part) {
      if (c < u'0' || c > u'9') return -1;
      value = value * 10 + (c.unicode() - u'0');
    }
    return value;
  };
  const int day = digits(text.mid(8, dayDigits));
  const int hour = digits(clock.mid(0, 2));
  const int minute = digits(clock.mid(3, 2));
  const int second = digits(clock.mid(6, 2));
  const int year = digits(text.mid(18 + dayDigits, 4));
  // The calendar is not consulted: a "Feb 31" is packed and comes back as written, and is refused
  // only when parseTextDate turns the text into a time.
  if (day < 1 || day > 31 || (dayDigits == 2 && text[8] == u'0') || hour < 0 || hour > 23 ||
      minute < 0 || minute > 59 || second < 0 || second > 59 || year < 1000)
    return 0;
  const quint64 packed = kPackedDate | quint64(weekday) << kWeekday.shift |
                         quint64(month) << kMonth.shift | quint64(day) << kDay.shift |
                         quint64(hour) << kHour.shift | quint64(minute) << kMinute.shift |
                         quint64(second) << kSecond.shift | quint64(year) << kYear.shift;
  // Kept as numbers only when they give the very same text back.
  return unpackDate(packed).view() == text ? packed : 0;
}

// Takes only values packDate has built, because the weekday and month fields index the name arrays
// unchecked.
Track::TextRef Track::unpackDate(quint64 packed) {
  char16_t out[TextRef::kCapacity];
  int at = 0;
  auto name = [&](const char* text) {
    for (int i = 0; i < 3; ++i) out[at++] = char16_t(text[i]);
    out[at++] = u' ';
  };
  name(kWeekdays[fieldOf(packed, kWeekday)]);
  name(kMonths[fieldOf(packed, kMonth)]);
  appendNumber(out, &at, quint64(fieldOf(packed, kDay)), 1);
  out[at++] = u' ';
  appendNumber(out, &at, quint64(fieldOf(packed, kHour)), 2);
  out[at++] = u':';
  appendNumber(out, &at, quint64(fieldOf(packed, kMinute)), 2);
  out[at++] = u':';
  appendNumber(out, &at, quint64(fieldOf(packed, kSecond)), 2);
  out[at++] = u' ';
  appendNumber(out, &at, quint64(fieldOf(packed, kYear)), 4);
  TextRef text;
  text.append(QStringView(out, at));
  return text;
}

// A number other than 0 takes precedence; setOwnedLocked and setStoredTexts leave the slot's text
// empty in that case.
Track::TextRef Track::ownedLocked(int slot) const {
  if (slot == OwnedFileSize && m_packedSize != 0) return unpackSize(m_packedSize);
  if (slot == OwnedFileDate && m_packedDate != 0) return unpackDate(m_packedDate);
  return ownedTextLocked(slot);
}

namespace {

constexpr int kOwnedHeader = 2;  // units a text's end takes

// The buffer opens with one 32-bit end per slot, split into two units, low half first, and the
// texts follow without gaps. Lengths 3, 0 and 2 give the ends 3, 3 and 5. Slot -1 gives 0, the
// start of the first text.
quint32 ownedEnd(const char16_t* owned, int slot) {
  if (slot < 0) return 0;
  return quint32(owned[kOwnedHeader * slot]) | quint32(owned[kOwnedHeader * slot + 1]) << 16;
}

}  // namespace

// The view points into m_owned and is valid only until setOwnedTextsLocked replaces that buffer.
// No buffer means that all the texts are empty.
QStringView Track::ownedTextLocked(int slot) const {
  const char16_t* owned = m_owned.get();
  if (!owned) return {};
  const quint32 start = ownedEnd(owned, slot - 1);
  return QStringView(owned + kOwnedHeader * OwnedCount + start, ownedEnd(owned, slot) - start);
}

void Track::setOwnedTextsLocked(const std::array<QStringView, OwnedCount>& texts) {
  // Built aside first: a text may be a view into the buffer itself.
  quint64 total = 0;
  for (const QStringView text : texts) total += quint64(text.size());
  // The ends are 32-bit, so a larger total could not be addressed. It throws before the record has
  // changed.
  if (total > 0xffffffffu) throw std::bad_alloc();
  std::unique_ptr<char16_t[]> owned;
  // When all texts are empty no buffer is made, and the old one is dropped below.
  if (total > 0) {
    owned = std::make_unique_for_overwrite<char16_t[]>(size_t(kOwnedHeader * OwnedCount + total));
    char16_t* out = owned.get() + kOwnedHeader * OwnedCount;
    quint32 end = 0;
    for (int slot = 0; slot < OwnedCount; ++slot) {
      out = std::copy_n(texts[slot].utf16(), texts[slot].size(), out);
      end += quint32(texts[slot].size());
      owned[kOwnedHeader * slot] = char16_t(end & 0xffff);
      owned[kOwnedHeader * slot + 1] = char16_t(end >> 16);
    }
  }
  m_owned = std::move(owned);
}

void Track::setOwnedLocked(int slot, QStringView value) {
  // A size or date in its usual form is kept as a number, its text empty.
  if (slot == OwnedFileSize || slot == OwnedFileDate) {
    // Written even when the packing gives 0, so that a text in an unusual form also clears the
    // number of the value before it.
    quint64& packed = slot == OwnedFileSize ? m_packedSize : m_packedDate;
    packed = slot == OwnedFileSize ? packSize(value) : packDate(value);
    if (packed != 0) value = QStringView();
  }
  std::array<QStringView, OwnedCount> texts;
  // One text of another length moves those behind it, so all slots are gathered and the whole
  // buffer is rebuilt, unless this slot's text stays the same.
  for (int s = 0; s < OwnedCount; ++s) texts[s] = ownedTextLocked(s);
  if (texts[slot] == value) return;
  texts[slot] = value;
  setOwnedTextsLocked(texts);
}

// kNotPooled tells the caller that the text must be put together by viewLocked: a file name, size,
// date or absolute path, or a folder cut from the path.
quint32 Track::poolIndexLocked(int column) const {
  if (column == ColumnFilePath) return m_filePathFromPath ? kNotPooled : m_pooled[column];
  return isPooled(TrackColumn(column)) ? m_pooled[column] : kNotPooled;
}

// The result may point into the record's path or its own buffer, so it must not outlive the lock
// or a change of the record. The column must be in range, as the pooled case indexes with it
// directly.
Track::TextRef Track::viewLocked(int column) const {
  switch (column) {
    case ColumnAbsolutePath:
      return TextRef::of(m_path, 0, m_path.size());
    case ColumnFileName:
      if (!m_fileNameFromPath) return ownedLocked(OwnedFileName);
      {
        const Part part = namePart(m_path);
        return TextRef::of(m_path, part.from, part.count);
      }
    case ColumnFilePath:
      if (m_filePathFromPath) {
        const Part part = folderPart(m_path);
        return TextRef::of(m_path, part.from, part.count);
      }
      break;
    default:
      if (const int slot = ownedSlot(column); slot >= 0) return ownedLocked(slot);
  }
  return pool(TrackColumn(column)).value(m_pooled[column]);
}

// The same text as viewLocked gives, but as a string that may be used after the lock is released.
QString Track::textLocked(int column) const {
  if (column == ColumnAbsolutePath) return m_path.toString();
  const quint32 index = poolIndexLocked(column);
  if (index != kNotPooled) return pool(TrackColumn(column)).value(index).toString();
  return viewLocked(column).toString();
}

// With the path "/music/a.mp3" the name "a.mp3" only sets the flag, while "b.mp3" is stored as a
// text of its own. The test is against the current m_path, so a path that changes too must be set
// first.
void Track::setFileNameLocked(QStringView name) {
  m_fileNameFromPath = partEquals(m_path, namePart(m_path), name);
  setOwnedLocked(OwnedFileName, m_fileNameFromPath ? QStringView() : name);
}

// The same rule as for the file name, with the pool in place of the record's buffer; a folder cut
// from the path leaves the empty text's index behind.
void Track::setFilePathLocked(QStringView folder) {
  m_filePathFromPath = partEquals(m_path, folderPart(m_path), folder);
  m_pooled[ColumnFilePath] =
      m_filePathFromPath ? StringPool::kEmpty : pool(ColumnFilePath).intern(folder);
}

void Track::setPathLocked(QStringView path) {
  if (m_path == path) return;
  // The file name and folder keep their texts whatever the new path.
  const QString name = viewLocked(ColumnFileName).toString();
  // Copied into strings because both may be views into the m_path that is replaced next.
  const QString folder = viewLocked(ColumnFilePath).toString();
  m_path = CompactText(path);
  // Both are tested again against the new path. Going from "/a/x.mp3" to "/b/x.mp3", the name is
  // still cut from the path, but the folder is kept as the pooled text "/a" until a caller sets
  // the new one.
  setFileNameLocked(name);
  setFilePathLocked(folder);
  textsChanged();
}

// The path, name and folder depend on one another and go through their own setters. A column out
// of range is ignored.
void Track::setTextLocked(int column, QStringView value) {
  switch (column) {
    case ColumnAbsolutePath:
      setPathLocked(value);
      return;
    case ColumnFileName:
      setFileNameLocked(value);
      return;
    case ColumnFilePath:
      setFilePathLocked(value);
      return;
    default:
      if (const int slot = ownedSlot(column); slot >= 0)
        setOwnedLocked(slot, value);
      else if (column >= 0 && column < TrackColumnCount) {
        m_pooled[column] = pool(TrackColumn(column)).intern(value);
        textsChanged();
      }
  }
}

QString Track::text(TrackColumn column) const {
  if (column < 0 || column >= TrackColumnCount) return QString();
  // Answered without the mutex, so such a column can be read while another thread holds this
  // track.
  if (isSharedColumn(column)) return pool(column).value(m_pooled[column]).toString();
  QMutexLocker lock(&mutex);
  return textLocked(column);
}

void Track::setText(TrackColumn column, const QString& value) {
  if (column < 0 || column >= TrackColumnCount) return;
  QMutexLocker lock(&mutex);
  setTextLocked(column, value);
}

CompactText Track::pathText() const {
  QMutexLocker lock(&mutex);
  return m_path;
}

bool Track::hasPath(QStringView path) const {
  QMutexLocker lock(&mutex);
  return m_path == path;
}

Track::Texts Track::allTexts() const {
  Texts texts;
  QMutexLocker lock(&mutex);
  // Read under one lock, so the texts belong to one state of the record; separate calls of text
  // could straddle a change.
  for (int column = 0; column < TrackColumnCount; ++column) texts[column] = textLocked(column);
  return texts;
}

// Fills a record in one go from stored data. The indices must come from the pools of their own
// columns. The times in milliseconds are not touched; parseDates derives them from the new texts
// afterwards.
void Track::setStoredTexts(const std::array<quint32, TrackColumnCount>& pooled,
                           const std::array<QStringView, TrackColumnCount>& texts,
                           CompactText absolutePath) {
  QMutexLocker lock(&mutex);
  m_path = std::move(absolutePath);
  for (int column = 0; column < TrackColumnCount; ++column)
    if (isPooled(TrackColumn(column))) m_pooled[column] = pooled[column];
  m_filePathFromPath = false;
  // kNotPooled stands for a folder to be cut from the path. It is tested first so that it is never
  // used as a pool index, and the copy the loop made of it is overwritten with the empty text's
  // index.
  if (pooled[ColumnFilePath] == kNotPooled ||
      partEquals(m_path, folderPart(m_path), pool(ColumnFilePath).value(pooled[ColumnFilePath]))) {
    m_filePathFromPath = true;
    m_pooled[ColumnFilePath] = StringPool::kEmpty;
  }
  m_fileNameFromPath = partEquals(m_path, namePart(m_path), texts[ColumnFileName]);
  // The record's own texts in one buffer, made in one go; a size and date
  // in their usual forms are kept as numbers instead.
  m_packedSize = packSize(texts[ColumnFileSize]);
  m_packedDate = packDate(texts[ColumnFileDate]);
  std::array<QStringView, OwnedCount> kept;
  if (m_packedSize == 0) kept[OwnedFileSize] = texts[ColumnFileSize];
  if (m_packedDate == 0) kept[OwnedFileDate] = texts[ColumnFileDate];
  if (!m_fileNameFromPath) kept[OwnedFileName] = texts[ColumnFileName];
  setOwnedTextsLocked(kept);
  textsChanged();
}

Track::Snapshot Track::snapshot() const {
  Snapshot copy;
  QMutexLocker lock(&mutex);
  for (int column = 0; column < TrackColumnCount; ++column) copy.values[column] = textLocked(column);
  copy.cues = cuesLocked();
  // Takes the first beat from the grid's numbers, so a snapshot does not build the list of beats.
  copy.hasBeat = firstBeatLocked(&copy.firstBeat);
  copy.timeSignature = timeSignature;
  copy.bpmOffset = bpmOffset;
  copy.gain = max_val_gain;
  copy.tagsRead = tags_read;
  copy.removed = removed;
  copy.replaced = replaced;
  copy.inDatabase = inDatabase;
  copy.isSample = isSample;
  copy.isRecording = isRecording;
  // Left alone when the new path equals the present one, so the copy then names no move.
  if (!(m_path == newPath)) copy.newPath = newPath.toString();
  return copy;
}

void Track::saveCommitted(bool inserted, const QString& writtenNewPath) {
  QMutexLocker lock(&mutex);
  if (inserted) inDatabase = true;
  // The new path is taken over only if it is still the one that was written. If it was set to
  // something else during the save, it stays pending for the next one.
  if (!writtenNewPath.isEmpty() && newPath == writtenNewPath) {
    setPathLocked(writtenNewPath);
    newPath.clear();
  } else if (m_path == newPath) {
    newPath.clear();
  }
}

// Cue points.

QMap<int, dj::AudioCue> Track::cues() const {
  QMutexLocker lock(&mutex);
  return cuesLocked();
}

// The map is built anew on each call, so changing it does not touch the track.
QMap<int, dj::AudioCue> Track::cuesLocked() const {
  QMap<int, dj::AudioCue> map;
  for (const StoredCue* stored = m_cues.get(); stored != cuesEnd(); ++stored) {
    dj::AudioCue cue;
    cue.index = stored->index;
    cue.time = stored->seconds;
    cue.name = cueNamePool().value(stored->name).toString();
    map.insert(cue.index, cue);
  }
  return map;
}

// Takes the array over. Without an array the count is forced to 0, so begin and end always agree.
void Track::setCuesLocked(std::unique_ptr<StoredCue[]> cues, quint32 count) {
  m_cues = std::move(cues);
  m_cueCount = m_cues ? count : 0;
}

namespace {

// Orders the binary searches below, which rely on the array being sorted by cue number with each
// number present once.
auto cueBefore = [](const Track::CueRow& cue, int n) { return cue.index < n; };

}  // namespace

void Track::setCues(const QMap<int, dj::AudioCue>& cues) {
  // Made before the lock; the old ones are freed after it.
  std::unique_ptr<StoredCue[]> stored(cues.isEmpty() ? nullptr : new StoredCue[size_t(cues.size())]);
  quint32 count = 0;
  // A QMap is walked in ascending order of unique keys, which gives the order the searches need.
  // The key becomes the cue's number, not the index field inside the cue.
  for (auto it = cues.cbegin(); it != cues.cend(); ++it)
    stored[count++] = {it.key(), cueNamePool().intern(it->name), it->time};
  QMutexLocker lock(&mutex);
  std::swap(stored, m_cues);
  m_cueCount = count;
  lock.unlock();
}

void Track::setCue(const dj::AudioCue& cue) {
  setStoredCue(cue.index, cue.time, cueNamePool().intern(cue.name));
}

void Track::setStoredCue(int index, double seconds, quint32 nameIndex) {
  const CueRow row{index, nameIndex, seconds};
  setStoredCues(&row, 1);
}

// Rows may come in any order, and a later row replaces an earlier cue of the same number. Cues 1
// and 4 merged with rows 2 and 4 give 1, 2, 4 in an array made for four, with the count set to 3.
void Track::setStoredCues(const CueRow* rows, size_t count) {
  if (count == 0) return;
  QMutexLocker lock(&mutex);
  // One array for the merged list, in its final size when every number is
  // new (as in a load).
  auto merged = std::make_unique_for_overwrite<StoredCue[]>(m_cueCount + count);
  StoredCue* const begin = merged.get();
  StoredCue* end = std::copy(static_cast<const StoredCue*>(m_cues.get()), cuesEnd(), begin);
  for (size_t i = 0; i < count; ++i) {
    const CueRow& row = rows[i];
    // Rows in ascending order, all beyond the present cues, are appended here without a search.
    if (end == begin || (end - 1)->index < row.index) {
      *end++ = row;
      continue;
    }
    // The last number is not below the row's at this point, so the search finds a place before end
    // and it may be read.
    StoredCue* const at = std::lower_bound(begin, end, row.index, cueBefore);
    if (at->index == row.index) {
      *at = row;
    } else {
      // Shifts the tail up by one place; the array has room for every old cue and every row.
      std::copy_backward(at, end, end + 1);
      *at = row;
      ++end;
    }
  }
  setCuesLocked(std::move(merged), quint32(end - begin));
}

bool Track::removeCue(int index) {
  QMutexLocker lock(&mutex);
  StoredCue* const begin = m_cues.get();
  StoredCue* const end = begin + m_cueCount;
  StoredCue* const at = std::lower_bound(begin, end, index, cueBefore);
  if (at == end || at->index != index) return false;
  // Closes the gap in place. The array keeps its size and only the count falls, until the last cue
  // goes and the array is freed.
  std::copy(at + 1, end, at);
  if (--m_cueCount == 0) m_cues.reset();
  return true;
}

// Derived values.

QFileInfo Track::fileInfo() const { return QFileInfo(text(ColumnAbsolutePath)); }

double Track::numberLocked(int column) const { return number(viewLocked(column)); }

double Track::number(QStringView text) {
  // Plain decimal numbers, the texts of nearly every track, are read
  // without the locale machinery; anything else goes to Qt's reading.
  char digits[32];
  if (text.size() > 0 && text.size() <= qsizetype(sizeof digits)) {
    bool plain = true;
    for (qsizetype i = 0; i < text.size() && plain; ++i) {
      const char16_t c = text[i].unicode();
      // Two points pass this test; they are caught below, where the whole text must have been
      // read.
      plain = (c >= u'0' && c <= u'9') || c == u'.' || (c == u'-' && i == 0);
      digits[i] = char(c);
    }
    double value = 0.0;
    if (plain) {
      const auto result = std::from_chars(digits, digits + text.size(), value);
      // "128.5" is read to its end and returned. "1.2.3" stops after "1.2", goes on to Qt's
      // reading, is refused there too and gives 0. "1e3" never counts as plain, and Qt reads it as
      // 1000.
      if (result.ec == std::errc() && result.ptr == digits + text.size()) return value;
    }
  }
  bool valid = false;
  const double value = text.toDouble(&valid);
  return valid ? value : 0.0;
}

double Track::bpm() const {
  QMutexLocker lock(&mutex);
  return numberLocked(ColumnBpm);
}

// Only whole numbers count: "128.5" gives 0 here, not 128.
int Track::intBpm() const {
  bool ok = false;
  QMutexLocker lock(&mutex);
  const int value = viewLocked(ColumnBpm).view().toInt(&ok);
  return ok ? value : 0;
}

// -1 stands for no readable key, because 0 can be a key's number.
int Track::keyIndex() const {
  bool ok = false;
  QMutexLocker lock(&mutex);
  const int value = viewLocked(ColumnKey).view().toInt(&ok);
  return ok ? value : -1;
}

int Track::trackNumber() const {
  QMutexLocker lock(&mutex);
  return viewLocked(ColumnTracknumber).view().toInt();
}

int Track::playCount() const {
  QMutexLocker lock(&mutex);
  return viewLocked(ColumnPlayCount).view().toInt();
}

double Track::lengthSeconds() const {
  QMutexLocker lock(&mutex);
  return numberLocked(ColumnLength);
}

QDateTime Track::firstSeenDate() const {
  return QDateTime::fromString(text(ColumnFirstSeen), Qt::TextDate);
}

QDateTime Track::lastPlayedDate() const {
  return QDateTime::fromString(text(ColumnLastPlayed), Qt::TextDate);
}

void Track::setIsSample(bool sample) {
  QMutexLocker lock(&mutex);
  isSample = sample;
}

void Track::setInDatabase(bool stored) {
  QMutexLocker lock(&mutex);
  inDatabase = stored;
}

void Track::setReplaced() {
  QMutexLocker lock(&mutex);
  replaced = true;
}

bool Track::isInDatabase() const {
  QMutexLocker lock(&mutex);
  return inDatabase;
}

QString Track::dateText(const QDateTime& localTime) { return localTime.toString(Qt::TextDate); }

namespace {

// The fixed English names of the text-date form.
int monthNumber(QStringView name) { return name.size() == 3 ? nameIndex(name, kMonths) + 1 : 0; }

// The local clock's distance from UTC at the start of a local hour, in
// seconds. Zone changes fall on whole hours, so the hour's offset holds for
// every second of it. Looking the zone up costs microseconds, which a load
// of the whole library would pay four times per track; the hours a library
// uses are few.
qint64 localOffsetSeconds(const QDate& date, int hour) {
  // One table per thread, so no lock is needed. An offset once stored is reused until the table is
  // cleared.
  thread_local QHash<qint64, qint64> offsets;
  const qint64 key = date.toJulianDay() * 24 + hour;
  const auto found = offsets.constFind(key);
  if (found != offsets.constEnd()) return *found;
  if (offsets.size() > 100000) offsets.clear();
  const QDateTime local(date, QTime(hour, 0));
  // An hour that Qt holds to be invalid, such as one skipped by a clock change, counts with an
  // offset of 0.
  const qint64 offset = local.isValid() ? local.offsetFromUtc() : 0;
  offsets.insert(key, offset);
  return offset;
}

// A number of at most `digits` decimal digits; -1 when the text is not one.
int digitsValue(QStringView text, int minDigits, int maxDigits) {
  if (text.size() < minDigits || text.size() > maxDigits) return -1;
  int value = 0;
  for (const QChar c : text) {
    if (c < u'0' || c > u'9') return -1;
    value = value * 10 + (c.unicode() - u'0');
  }
  return value;
}

// "Sat Mar 2 10:11:12 2024": the form QDateTime writes, read without
// allocating (a load reads four dates per track); anything else is left to
// QDateTime itself.
bool parseTextDate(QStringView text, qint64* msecs) {
  // Splits at runs of spaces, so double spaces, which packDate refuses, are accepted here. The
  // weekday's word must be there but is not compared with the date.
  QStringView parts[5];
  int count = 0;
  qsizetype at = 0;
  while (at < text.size()) {
    while (at < text.size() && text[at] == u' ') ++at;
    if (at >= text.size()) break;
    qsizetype end = at;
    while (end < text.size() && text[end] != u' ') ++end;
    // A sixth word means another form, and the array has no place for it.
    if (count == 5) return false;
    parts[count++] = text.mid(at, end - at);
    at = end;
  }
  if (count != 5 || parts[3].size() != 8 || parts[3][2] != u':' || parts[3][5] != u':')
    return false;
  const int month = monthNumber(parts[1]);
  const int day = digitsValue(parts[2], 1, 2);
  const int hour = digitsValue(parts[3].mid(0, 2), 2, 2);
  const int minute = digitsValue(parts[3].mid(3, 2), 2, 2);
  const int second = digitsValue(parts[3].mid(6, 2), 2, 2);
  const int year = digitsValue(parts[4], 1, 4);
  if (month == 0 || day < 0 || hour < 0 || minute < 0 || second < 0 || year < 0) return false;
  const QDate date(year, month, day);
  if (!date.isValid() || hour > 23 || minute > 59 || second > 59) return false;
  // For 2 March 2024, 10:11:12, this is 19784 days * 86400 + 36672 = 1709374272 seconds. At one
  // hour ahead of UTC, 3600 is taken off, which gives 1709370672000 milliseconds.
  const qint64 utcSeconds = (date.toJulianDay() - QDate(1970, 1, 1).toJulianDay()) * 86400 +
                            hour * 3600 + minute * 60 + second;
  *msecs = (utcSeconds - localOffsetSeconds(date, hour)) * 1000;
  return true;
}

}  // namespace

// 0 stands for no date: an empty text and one that neither reading understands give the same
// result.
qint64 Track::dateTextToMsecs(QStringView text) {
  if (text.isEmpty()) return 0;
  qint64 msecs = 0;
  if (parseTextDate(text, &msecs)) return msecs;
  const QDateTime time = QDateTime::fromString(text.toString(), Qt::TextDate);
  return time.isValid() ? time.toMSecsSinceEpoch() : 0;
}

void Track::setFromFileInfo(const QFileInfo& file) {
  QMutexLocker lock(&mutex);
  setFromFileInfoLocked(file);
}

// An empty file path leaves the record as it was. Otherwise the name stands in as the title until
// something better is set.
void Track::setFromFileInfoLocked(const QFileInfo& file) {
  if (file.filePath().isEmpty()) return;
  const QString folder = file.absolutePath();
  const QString name = file.fileName();
  setTextLocked(ColumnDrive, QStringView(folder).left(2));
  // A root folder's path already ends in its separator.
  setPathLocked(QDir(folder).isRoot() ? folder + name : folder + "/" + name);
  // Set after the path, so that folder and name both match it and are cut from it instead of being
  // stored.
  setTextLocked(ColumnFilePath, folder);
  setTextLocked(ColumnFileName, name);
  setTextLocked(ColumnTitle, file.completeBaseName());
  setTextLocked(ColumnFileType, file.suffix());
  setTextLocked(ColumnFileSize, QString::number(file.size()));
  setTextLocked(ColumnFileDate, dateText(file.lastModified()));
  setTextLocked(ColumnFirstSeen, dateText(QDateTime::currentDateTime()));
  setTextLocked(ColumnPlayCount, u"0");
  // Read back from the texts and not from the file, so the times are whole seconds, equal to what
  // parseDates gives for the same texts later.
  fileDateTime = dateTextToMsecs(viewLocked(ColumnFileDate));
  firstSeenTime = dateTextToMsecs(viewLocked(ColumnFirstSeen));
  firstPlayedTime = 0;
  lastPlayedTime = 0;
}

// Needed after the date texts have been set one by one or by setStoredTexts, since neither way
// updates these times.
void Track::parseDates() {
  QMutexLocker lock(&mutex);
  fileDateTime = dateTextToMsecs(viewLocked(ColumnFileDate));
  firstSeenTime = dateTextToMsecs(viewLocked(ColumnFirstSeen));
  firstPlayedTime = dateTextToMsecs(viewLocked(ColumnFirstPlayed));
  lastPlayedTime = dateTextToMsecs(viewLocked(ColumnLastPlayed));
}

void Track::updatePath(const QFileInfo& file) {
  QDir root(file.absolutePath());
  // Climbs until there is no parent left, which leaves the root. It asks the file system and so
  // runs before the lock is taken.
  while (root.cdUp()) {
  }
  QMutexLocker lock(&mutex);
  setTextLocked(ColumnDrive, root.absolutePath());
  // The path goes first so that the new folder and name below can be matched against it.
  setPathLocked(file.absoluteFilePath());
  setTextLocked(ColumnFilePath, file.absolutePath());
  setTextLocked(ColumnFileName, file.fileName());
}

// Only ever raises the flag. A sample needs just a key; any other track needs a tempo, a key and
// at least one beat.
void Track::updateAnalysedLocked() {
  const bool hasKey = !viewLocked(ColumnKey).isEmpty();
  if ((isSample && hasKey) || (numberLocked(ColumnBpm) > 0 && hasKey && hasBeatsLocked()))
    analysed = true;
}

void Track::updateAnalysed() {
  QMutexLocker lock(&mutex);
  updateAnalysedLocked();
}

void Track::fillBeatsFromBpmLocked() {
  const double tempo = numberLocked(ColumnBpm);
  // Beats already there are kept. The negated comparison also turns away a tempo that is not a
  // number.
  if (hasBeatsLocked() || !(tempo > 0)) return;
  const double length = numberLocked(ColumnLength);
  if (length > 0) {
    m_beats.reset();
    // At 120 BPM the step is 60 / 120 = 0.5 seconds, starting at 0.
    m_grid = {0.0, 60.0 / tempo, length};
    m_gridPending = true;
  }
}

void Track::fillBeatsFromBpm() {
  QMutexLocker lock(&mutex);
  fillBeatsFromBpmLocked();
}

void Track::setGridFromBpm() {
  QMutexLocker lock(&mutex);
  // The grid comes before the flag, because the beats it provides are part of what the flag
  // depends on.
  fillBeatsFromBpmLocked();
  updateAnalysedLocked();
}

void Track::setStoredGrid(double firstSeconds, int storedTimeSignature, double storedBpmOffset) {
  QMutexLocker lock(&mutex);
  timeSignature = storedTimeSignature;
  bpmOffset = storedBpmOffset;
  // The tempo and length come from the record's texts, so these must have been set before this
  // call.
  const double tempo = numberLocked(ColumnBpm);
  const double length = numberLocked(ColumnLength);
  // A stored grid that holds no beat leaves the one the BPM gives.
  if (firstSeconds < length) {
    m_beats.reset();
    // Without a usable tempo the step is 0, which materialiseLocked takes as a single beat at
    // firstSeconds.
    m_grid = {firstSeconds, tempo > 0 && std::isfinite(tempo) ? 60.0 / tempo : 0.0, length};
    m_gridPending = true;
  } else {
    fillBeatsFromBpmLocked();
  }
  updateAnalysedLocked();
}

// Turns the grid's three numbers into the list of beats on first demand. It changes members
// although it is const, so even readers must hold the mutex.
void Track::materialiseLocked() const {
  if (!m_gridPending) return;
  m_gridPending = false;
  m_beats.reset();
  const EvenGrid grid = m_grid;
  // A grid that starts at or after the end holds no beat and leaves no list; a start or length
  // that is not a number ends here too.
  if (!(grid.first < grid.length)) return;
  QVector<double> beats;
  if (!(grid.step > 0) || !std::isfinite(grid.step)) {
    beats.append(grid.first);
  } else {
    // First 0.1, step 0.5 and length 2 give ceil(3.8) = 4, for the beats 0.1, 0.6, 1.1 and 1.6.
    // The limit is applied while the count is still a double, as a huge one would not fit an int.
    const double count = std::ceil((grid.length - grid.first) / grid.step);
    beats.reserve(int(std::min<double>(count + 1, kMaxBeats)));
    for (int i = 0; i < kMaxBeats; ++i) {
      // Multiplied afresh for each beat, so that rounding errors do not add up along the track.
      const double position = grid.first + i * grid.step;
      if (!(position < grid.length)) break;
      beats.append(position);
    }
  }
  m_beats = std::make_unique<QVector<double>>(std::move(beats));
}

// Answers for a pending grid from its numbers alone, by the same test materialiseLocked uses, so
// asking does not build the list.
bool Track::hasBeatsLocked() const {
  if (m_gridPending) return m_grid.first < m_grid.length;
  return m_beats && !m_beats->isEmpty();
}

QVector<double> Track::beats() const {
  QMutexLocker lock(&mutex);
  materialiseLocked();
  return m_beats ? *m_beats : QVector<double>();
}

void Track::setBeats(const QVector<double>& beatTimes) {
  // Copied before the lock is taken. After the swap this variable owns the old list, which is
  // freed once the lock is gone.
  auto beats = beatTimes.isEmpty() ? nullptr : std::make_unique<QVector<double>>(beatTimes);
  QMutexLocker lock(&mutex);
  // Without this, the next call of beats would build the old grid over the list given here.
  m_gridPending = false;
  m_beats.swap(beats);
}

bool Track::hasBeats() const {
  QMutexLocker lock(&mutex);
  return hasBeatsLocked();
}

// Writes to seconds only when it returns true.
bool Track::firstBeatLocked(double* seconds) const {
  if (m_gridPending) {
    if (!(m_grid.first < m_grid.length)) return false;
    *seconds = m_grid.first;
    return true;
  }
  if (!hasBeatsLocked()) return false;
  *seconds = m_beats->first();
  return true;
}

bool Track::firstBeat(double* seconds) const {
  QMutexLocker lock(&mutex);
  return firstBeatLocked(seconds);
}

// Replaces any beats without building new ones. A step of 0 or less makes a single beat at
// firstSeconds, and a start at or beyond the length makes none.
void Track::setEvenGrid(double firstSeconds, double stepSeconds, double lengthSeconds) {
  QMutexLocker lock(&mutex);
  m_beats.reset();
  m_grid = {firstSeconds, stepSeconds, lengthSeconds};
  m_gridPending = true;
}

// Queued signals look their argument types up by the name written in the signal, so each type is
// registered with and without its namespace. This must run before such a signal is first delivered
// between threads.
void registerTrackMetaTypes() {
  qRegisterMetaType<TrackPtr>("dj::dbase::TrackPtr");
  qRegisterMetaType<TrackPtr>("TrackPtr");
  qRegisterMetaType<TrackList>("dj::dbase::TrackList");
  qRegisterMetaType<TrackList>("TrackList");
}

}  // namespace dj::dbase
