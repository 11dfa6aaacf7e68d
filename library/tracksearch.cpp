#include "library/tracksearch.h"

#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/keynames.h"
#include "library/pooledmemo.h"
#include "library/workpool.h"

namespace dj::dbase {

namespace {

char16_t folded(char16_t c) {
  if (c < 0x80) return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
  return QChar(c).toCaseFolded().unicode();
}

// "Contains, ignoring case", for the texts tested once per track: a plain
// scan that folds each character once, with Qt's own search for needles
// beyond ASCII.
class Contains {
 public:
  explicit Contains(const QString& needle) : m_needle(needle) {
    m_ascii = true;
    for (const QChar c : needle)
      if (c.unicode() >= 0x80) m_ascii = false;
    m_folded = needle.toCaseFolded();
    if (m_ascii) m_foldedAscii = m_folded.toStdString();
  }

  bool operator()(QStringView text) const {
    if (!m_ascii) return text.contains(m_needle, Qt::CaseInsensitive);
    const qsizetype n = m_folded.size();
    const char16_t* needle = reinterpret_cast<const char16_t*>(m_folded.constData());
    const char16_t* haystack = text.utf16();
    const qsizetype last = text.size() - n;
    for (qsizetype at = 0; at <= last; ++at) {
      if (folded(haystack[at]) != needle[0]) continue;
      qsizetype i = 1;
      while (i < n && folded(haystack[at + i]) == needle[i]) ++i;
      if (i == n) return true;
    }
    return false;
  }

  // Whether the needle is ASCII: then a text folded beforehand character
  // by character, as the scan above folds it, and kept as indexedChar
  // keeps it, can be searched instead.
  bool ascii() const { return m_ascii; }
  bool inFolded(const char* text, qsizetype size) const {
    return std::string_view(text, size_t(size)).find(m_foldedAscii) != std::string_view::npos;
  }

 private:
  QString m_needle;
  QString m_folded;
  std::string m_foldedAscii;  // the folded needle, when ASCII
  bool m_ascii = true;
};

// A file name's character as the index keeps it, one byte: folded as the
// scan folds it when that gives ASCII, else a byte that no ASCII needle
// holds. Only an ASCII needle is looked for in the index; any other reads
// the record.
char indexedChar(char16_t c) {
  const char16_t f = folded(c);
  return f < 0x80 ? char(f) : char(0x80);
}

// One field of the mask: its column and its test, memoised per pool index.
struct Field {
  TrackColumn column;
  PooledMemo<std::function<bool(QStringView)>> matches;
  StringPool* pool = nullptr;  // for a column known by its pool index alone
  int slot = -1;               // its place in TrackSearchIndex::Row::pooled

  bool operator()(const Track& track) {
    if (pool) return matches(*pool, track.sharedIndex(column));
    return track.withText(column, matches);
  }
};

// The length of a path's last component.
qsizetype nameLength(QStringView path) {
  qsizetype slash = path.size();
  while (slash > 0 && path[slash - 1] != u'/') --slash;
  return path.size() - slash;
}

}  // namespace

class TrackSearchIndex {
 public:
  // The pooled columns a search reads, in the order of Row::pooled.
  static constexpr TrackColumn kPooled[] = {
      ColumnTitle, ColumnArtist,  ColumnAlbum,       ColumnGenre,       ColumnYear,
      ColumnBpm,   ColumnComment, ColumnAlbumArtist, ColumnTracknumber, ColumnKey};
  static constexpr int kPooledCount = int(std::size(kPooled));
  static constexpr quint32 kNoTrack = 0xffffffffu;      // an empty entry of the list
  static constexpr quint32 kNameUnknown = 0xfffffffeu;  // read from the record
  struct Row {
    std::array<quint32, kPooledCount> pooled;
    quint32 nameOffset;  // in the part's characters
    quint32 nameLength;  // or kNoTrack, kNameUnknown
  };
  quint64 revision = 0;  // Track::textsRevision() before the records were read
  bool names = false;    // the file names were read (else all kNameUnknown)
  qsizetype parts = 1;
  std::vector<Row> rows;
  std::vector<std::vector<char>> chars;  // the file names (indexedChar), per part
};

namespace {

// Reads the records of tracks[begin, end) into index, part `part`.
void gatherRows(const TrackList& tracks, TrackSearchIndex& index, qsizetype part, qsizetype begin,
                qsizetype end) {
  constexpr qsizetype kAhead = 8;
  std::vector<char>& chars = index.chars[size_t(part)];
  for (qsizetype i = begin; i < end; ++i) {
    if (i + kAhead < end)
      if (const Track* ahead = tracks[i + kAhead].get()) ahead->prefetch();
    TrackSearchIndex::Row& row = index.rows[size_t(i)];
    const Track* track = tracks[i].get();
    if (!track) {
      row.nameLength = TrackSearchIndex::kNoTrack;
      continue;
    }
    for (int k = 0; k < TrackSearchIndex::kPooledCount; ++k)
      row.pooled[size_t(k)] = track->sharedIndex(TrackSearchIndex::kPooled[k]);
    row.nameLength = TrackSearchIndex::kNameUnknown;
    if (!index.names) continue;
    track->withText(ColumnAbsolutePath, [&](QStringView path, quint32) {
      const qsizetype length = nameLength(path);
      if (chars.size() + size_t(length) >= TrackSearchIndex::kNameUnknown) {
        row.nameLength = TrackSearchIndex::kNameUnknown;
        return;
      }
      row.nameOffset = quint32(chars.size());
      row.nameLength = quint32(length);
      chars.resize(chars.size() + size_t(length));
      const char16_t* name = path.utf16() + (path.size() - length);
      char* out = chars.data() + row.nameOffset;
      for (qsizetype c = 0; c < length; ++c) out[c] = indexedChar(name[c]);
    });
  }
  // The index lives as long as its list: what growing left spare goes.
  chars.shrink_to_fit();
}

// One part of a search: the tracks of tracks[begin, end) that pass one of
// the tests, in order; each record is read a few records ahead of its test.
TrackList searchRange(const TrackList& tracks, qsizetype begin, qsizetype end,
                      std::vector<Field>& tests) {
  TrackList found;
  constexpr qsizetype kAhead = 8;
  for (qsizetype i = begin; i < end; ++i) {
    if (i + kAhead < end)
      if (const Track* ahead = tracks[i + kAhead].get()) ahead->prefetch();
    const TrackPtr& track = tracks[i];
    if (!track) continue;
    for (Field& field : tests) {
      if (field(*track)) {
        found.append(track);
        break;
      }
    }
  }
  return found;
}

// The same from the index's rows: no record is read, but for a file name
// the index could not hold or a needle beyond ASCII.
TrackList searchRows(const TrackList& tracks, const TrackSearchIndex& index, qsizetype part,
                     qsizetype begin, qsizetype end, std::vector<Field>& tests,
                     const Contains& contains) {
  TrackList found;
  const char* chars = index.chars[size_t(part)].data();
  for (qsizetype i = begin; i < end; ++i) {
    const TrackSearchIndex::Row& row = index.rows[size_t(i)];
    if (row.nameLength == TrackSearchIndex::kNoTrack) continue;
    for (Field& field : tests) {
      bool hit;
      if (field.slot >= 0)
        hit = field.matches(*field.pool, row.pooled[size_t(field.slot)]);
      else if (contains.ascii() && row.nameLength != TrackSearchIndex::kNameUnknown)
        hit = contains.inFolded(chars + row.nameOffset, qsizetype(row.nameLength));
      else
        hit = field(*tracks[i]);
      if (hit) {
        found.append(tracks[i]);
        break;
      }
    }
  }
  return found;
}

// A long list is handled in parts on the library's pool: how many.
qsizetype partsFor(qsizetype count);

// Runs work(part, begin, end) for each part of count items. The calling
// thread takes parts itself, and helpers join only where the library's pool
// has a thread free at once: the callers are often jobs on that pool, and a
// caller that waited for parts queued behind the jobs the pool is running
// (other searches and index builds doing the same) would wait for good.
template <typename Work>
void inParts(qsizetype count, qsizetype parts, Work work) {
  if (parts == 1) return work(0, 0, count);
  std::atomic<qsizetype> next{0};
  QSemaphore helpersDone;
  const auto takeParts = [&] {
    for (qsizetype part; (part = next.fetch_add(1)) < parts;)
      work(part, count * part / parts, count * (part + 1) / parts);
  };
  int helpers = 0;
  for (; helpers < parts - 1; ++helpers) {
    if (!libraryWorkPool()->tryStart([&] {
          takeParts();
          helpersDone.release();
        }))
      break;
  }
  takeParts();
  // A started helper may still be inside its last part.
  helpersDone.acquire(helpers);
}

// Below this many tracks per part a search runs on the calling thread alone.
constexpr qsizetype kTracksPerPart = 10000;

qsizetype partsFor(qsizetype count) {
  return std::clamp<qsizetype>(count / kTracksPerPart, 1, std::max(1, QThread::idealThreadCount()));
}

// The search of both forms: over the index when there is one (made for
// tracks), else over the records.
TrackList searchList(const TrackList& tracks, const QString& text, int fields,
                     const TrackSearchIndex* index) {
  TrackList found;
  if (text.isEmpty()) return found;
  const Contains contains(text);
  bool isNumber = false;
  const double number = text.toDouble(&isNumber);
  const bool wholeNumberKnown = isNumber && std::isfinite(number) && std::fabs(number) < 1e15;
  const double whole = wholeNumberKnown ? std::trunc(number) : 0.0;
  bool isInteger = false;
  const int integer = text.toInt(&isInteger, 10);

  std::vector<Field> tests;
  auto add = [&](int bit, TrackColumn column, std::function<bool(QStringView)> test) {
    if (!(fields & bit)) return;
    const TrackColumn* slot = std::find(std::begin(TrackSearchIndex::kPooled),
                                        std::end(TrackSearchIndex::kPooled), column);
    tests.push_back({column, PooledMemo(std::move(test)),
                     Track::isSharedColumn(column) ? &Track::pool(column) : nullptr,
                     slot == std::end(TrackSearchIndex::kPooled)
                         ? -1
                         : int(slot - std::begin(TrackSearchIndex::kPooled))});
  };
  add(SearchTitle, ColumnTitle, std::cref(contains));
  add(SearchArtist, ColumnArtist, std::cref(contains));
  add(SearchFileName, ColumnAbsolutePath,
      [&](QStringView path) { return contains(path.right(nameLength(path))); });
  add(SearchAlbum, ColumnAlbum, std::cref(contains));
  add(SearchGenre, ColumnGenre, std::cref(contains));
  add(SearchYear, ColumnYear,
      [&](QStringView year) { return year.startsWith(text, Qt::CaseInsensitive); });
  add(SearchBpm, ColumnBpm, [&](QStringView bpmText) {
    // A track without a readable BPM never matches, not even a search for 0.
    bool ok = false;
    const float bpm = bpmText.toFloat(&ok);
    return wholeNumberKnown && ok && std::isfinite(bpm) && std::trunc(double(bpm)) == whole;
  });
  add(SearchComment, ColumnComment, std::cref(contains));
  add(SearchAlbumArtist, ColumnAlbumArtist, std::cref(contains));
  add(SearchTrackNumber, ColumnTracknumber, [&](QStringView number) {
    bool ok = false;
    const int value = number.toInt(&ok, 10);
    return isInteger && ok && value == integer;
  });
  add(SearchKey, ColumnKey, [&](QStringView key) {
    bool ok = false;
    const int k = key.toInt(&ok, 10);
    return ok && k >= 0 && k < 24 && dj::key_name(k, true).contains(text, Qt::CaseInsensitive);
  });
  if (tests.empty()) return found;

  // A pool that holds about as many values as there are tracks is tested
  // value by value in its own order first.
  for (Field& field : tests)
    if (field.pool && decltype(field.matches)::worthAnsweringAll(*field.pool, tracks.size()))
      field.matches.answerAll(*field.pool);

  // A large list is searched in parts on the pool's threads, each with its
  // own copy of the answers so far; the parts' finds are joined in order.
  // An index was gathered in the same parts.
  const qsizetype count = tracks.size();
  const qsizetype parts = index ? index->parts : partsFor(count);
  std::vector<TrackList> partFound(static_cast<size_t>(parts));
  inParts(count, parts, [&](qsizetype part, qsizetype begin, qsizetype end) {
    std::vector<Field> own = tests;
    partFound[size_t(part)] = index ? searchRows(tracks, *index, part, begin, end, own, contains)
                                    : searchRange(tracks, begin, end, own);
  });
  if (parts == 1) return partFound.front();
  qsizetype total = 0;
  for (const TrackList& part : partFound) total += part.size();
  found.reserve(total);
  for (const TrackList& part : partFound) found.append(part);
  return found;
}

}  // namespace

namespace {

std::shared_ptr<const TrackSearchIndex> makeIndex(const TrackList& tracks, bool names) {
  auto made = std::make_shared<TrackSearchIndex>();
  made->revision = Track::textsRevision();
  made->names = names;
  made->parts = partsFor(tracks.size());
  made->rows.resize(size_t(tracks.size()));
  made->chars.resize(size_t(made->parts));
  inParts(tracks.size(), made->parts, [&](qsizetype part, qsizetype begin, qsizetype end) {
    gatherRows(tracks, *made, part, begin, end);
  });
  return made;
}

}  // namespace

TrackList searchTracks(const TrackList& tracks, const QString& text, int fields) {
  return searchList(tracks, text, fields, nullptr);
}

TrackList searchTracks(const TrackList& tracks, const QString& text, int fields,
                       std::shared_ptr<const TrackSearchIndex>& index) {
  if (text.isEmpty() || !fields) return {};
  // The file names are read only once a search looks at them.
  const bool names = (fields & SearchFileName) || (index && index->names);
  if (!index || index->rows.size() != size_t(tracks.size()) ||
      index->revision != Track::textsRevision() || names != index->names)
    index = makeIndex(tracks, names);
  return searchList(tracks, text, fields, index.get());
}

std::shared_ptr<const TrackSearchIndex> makeSearchIndex(const TrackList& tracks) {
  return makeIndex(tracks, true);
}

}  // namespace dj::dbase
