#include "browser/models/tracksort.h"

#include <QMutexLocker>
#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <vector>

#include "library/coverimagemanager.h"

namespace dj::dbase {

namespace {

// The text case-folded. Most texts are ASCII: those are lowered in place
// of Qt's full folding, which costs ten times as much; a text with no
// capital is shared as it is.
QString folded(const QString& text) {
  const char16_t* data = reinterpret_cast<const char16_t*>(text.constData());
  bool capitals = false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (data[i] >= 0x80) return text.toCaseFolded();
    capitals |= data[i] >= u'A' && data[i] <= u'Z';
  }
  if (!capitals) return text;
  QString lowered(text.size(), Qt::Uninitialized);
  char16_t* out = reinterpret_cast<char16_t*>(lowered.data());
  for (qsizetype i = 0; i < text.size(); ++i)
    out[i] = data[i] >= u'A' && data[i] <= u'Z' ? char16_t(data[i] + 32) : data[i];
  return lowered;
}

// The distinct texts of a pooled column, case-folded into one flat buffer
// and ranked: equal folded texts share a rank, ranks follow the folded
// texts' order (UTF-16 code units, as QString compares). Ranked by 64-bit
// chunks of four characters: the texts are sorted by their first chunk,
// then each run of texts sharing a chunk by the next one, so a comparison
// reads no heap text and texts that share a long beginning cost a pass per
// chunk of it, not a character loop per comparison.
class FoldedRanking {
 public:
  // Adds text (not empty), known as pool index `index`.
  void add(QStringView text, quint32 index) {
    const qsizetype offset = qsizetype(m_chars.size());
    const char16_t* data = text.utf16();
    bool ascii = true;
    for (qsizetype i = 0; i < text.size() && ascii; ++i) ascii = data[i] < 0x80;
    if (ascii) {
      m_chars.resize(m_chars.size() + size_t(text.size()));
      char16_t* out = m_chars.data() + offset;
      for (qsizetype i = 0; i < text.size(); ++i)
        out[i] = data[i] >= u'A' && data[i] <= u'Z' ? char16_t(data[i] + 32) : data[i];
    } else {
      const QString foldedText = text.toString().toCaseFolded();
      const char16_t* f = reinterpret_cast<const char16_t*>(foldedText.constData());
      m_chars.insert(m_chars.end(), f, f + foldedText.size());
    }
    m_texts.push_back({0, size_t(offset), size_t(qsizetype(m_chars.size()) - offset), index, 0});
  }

  // Sorts the texts added; then rankOf(index) for each index added.
  // Returns how many ranks there are.
  qint64 rank(std::vector<qint64>& rankOf) {
    sortAll();
    qint64 next = -1;
    const Text* previous = nullptr;
    for (const Text& text : m_texts) {
      if (!previous || !sameText(*previous, text)) ++next;
      rankOf[text.index] = next;
      previous = &text;
    }
    return next + 1;
  }

 private:
  struct Text {
    quint64 chunk;  // four characters from the current depth, zero-padded
    size_t offset;  // in m_chars
    size_t length;
    quint32 index;
    quint8 more;  // characters from the current depth on, at most 5
  };
  static bool before(const Text& a, const Text& b) {
    return a.chunk != b.chunk ? a.chunk < b.chunk : a.more < b.more;
  }
  bool sameText(const Text& a, const Text& b) const {
    return a.length == b.length && std::equal(m_chars.begin() + qsizetype(a.offset),
                                              m_chars.begin() + qsizetype(a.offset + a.length),
                                              m_chars.begin() + qsizetype(b.offset));
  }

  void sortAll() {
    struct Range {
      size_t first, last, depth;
    };
    // Texts of one range agree on their first `depth` characters and are
    // all longer than that. Runs are kept on a stack, not recursed into: a
    // megabyte of shared text is a quarter of a million chunks.
    std::vector<Range> ranges{{0, m_texts.size(), 0}};
    while (!ranges.empty()) {
      const Range range = ranges.back();
      ranges.pop_back();
      Text* first = m_texts.data() + range.first;
      Text* last = m_texts.data() + range.last;
      bool alike = true;
      for (Text* text = first; text != last; ++text) {
        const size_t left = text->length - range.depth;
        const char16_t* chars = m_chars.data() + text->offset + range.depth;
        quint64 chunk = 0;
        for (size_t i = 0; i < 4; ++i) chunk = chunk << 16 | (i < left ? chars[i] : 0u);
        text->chunk = chunk;
        text->more = quint8(std::min<size_t>(left, 5));
        alike = alike && (text == first || (chunk == first->chunk && text->more == first->more));
      }
      if (!alike) std::sort(first, last, before);
      // A run of texts that share the chunk and go on beyond it is sorted
      // by the next chunk; a run that ends within it is one text.
      for (Text* run = first; run != last;) {
        Text* end = run + 1;
        while (end != last && end->chunk == run->chunk && end->more == run->more) ++end;
        if (end - run > 1 && run->more == 5)
          ranges.push_back(
              {size_t(run - m_texts.data()), size_t(end - m_texts.data()), range.depth + 4});
        run = end;
      }
    }
  }

  std::vector<char16_t> m_chars;
  std::vector<Text> m_texts;
};

template <typename Key>
struct Entry {
  Key key;
  const Track* record;
  int row;
};

// Sorts the rows that have a key and appends those set aside.
template <typename Key, typename KeyOf>
QVector<int> orderBy(const TrackList& tracks, Qt::SortOrder order, KeyOf&& keyOf) {
  std::vector<Entry<Key>> kept;
  kept.reserve(size_t(tracks.size()));
  QVector<int> aside;
  for (int row = 0; row < tracks.size(); ++row) {
    const Track* record = tracks[row].get();
    std::optional<Key> key = record ? keyOf(*record) : std::nullopt;
    if (key)
      kept.push_back({std::move(*key), record, row});
    else
      aside.append(row);
  }
  std::sort(kept.begin(), kept.end(), [](const Entry<Key>& a, const Entry<Key>& b) {
    if (a.key < b.key) return true;
    if (b.key < a.key) return false;
    if (a.record != b.record) return std::less<const Track*>()(a.record, b.record);
    return a.row < b.row;
  });
  if (order == Qt::DescendingOrder) std::reverse(kept.begin(), kept.end());
  QVector<int> rows;
  rows.reserve(tracks.size());
  for (const Entry<Key>& entry : kept) rows.append(entry.row);
  rows += aside;
  return rows;
}

// A pooled column's answer per pool index, asked once per value.
template <typename Value, typename Read>
class PerValue {
 public:
  explicit PerValue(Read read) : m_read(std::move(read)) {}
  std::optional<Value> operator()(QStringView text, quint32 index) {
    if (index == Track::kNotPooled) return m_read(text);
    if (index >= m_known.size()) m_known.resize(size_t(index) + 1);
    std::optional<std::optional<Value>>& slot = m_known[index];
    if (!slot) slot = m_read(text);
    return *slot;
  }

 private:
  Read m_read;
  std::vector<std::optional<std::optional<Value>>> m_known;
};

std::optional<double> decimalOf(QStringView text) {
  bool ok = false;
  const float value = text.toFloat(&ok);
  if (!ok || value == 0.0f || !std::isfinite(value)) return std::nullopt;
  return double(value);
}

std::optional<qint64> integerOf(QStringView text) {
  bool ok = false;
  const int value = text.toInt(&ok, 10);
  if (!ok || value == 0) return std::nullopt;
  return value;
}

std::optional<qint64> sizeOf(QStringView text) {
  bool ok = false;
  const qint64 value = text.toLongLong(&ok, 10);
  if (!ok || value == 0) return std::nullopt;
  return value;
}

std::optional<qint64> keyOf(QStringView text) {
  bool ok = false;
  const int value = text.toInt(&ok, 10);
  if (!ok || value < 0 || value >= 24) return std::nullopt;
  return value;
}

// A pooled text column: its distinct values ranked once by their folded
// text, each record then keyed by its value's rank.
QVector<int> byPooledText(const TrackList& tracks, TrackColumn column, Qt::SortOrder order,
                          const std::function<bool(const Track&)>& keep = {}) {
  const StringPool& pool = Track::pool(column);
  std::vector<quint32> indexOf(size_t(tracks.size()), 0);
  std::vector<bool> seen;
  constexpr int kAhead = 8;
  for (int row = 0; row < tracks.size(); ++row) {
    if (row + kAhead < tracks.size())
      if (const Track* ahead = tracks[row + kAhead].get()) ahead->prefetch();
    if (!tracks[row]) continue;
    const quint32 index = tracks[row]->sharedIndex(column);
    indexOf[size_t(row)] = index;
    if (index >= seen.size()) seen.resize(size_t(index) + 1, false);
    seen[index] = true;
  }
  // The values used, read in the pool's order; empty texts have no rank.
  FoldedRanking ranking;
  for (quint32 index = 0; index < seen.size(); ++index)
    if (seen[index])
      if (const QStringView text = pool.value(index); !text.isEmpty()) ranking.add(text, index);
  std::vector<qint64> rank(seen.size(), -1);
  const qint64 ranks = ranking.rank(rank);
  std::vector<Entry<qint64>> kept;
  kept.reserve(size_t(tracks.size()));
  QVector<int> aside;
  for (int r = 0; r < tracks.size(); ++r) {
    const Track* record = tracks[r].get();
    const qint64 value = record ? rank[indexOf[size_t(r)]] : -1;
    if (value < 0 || (keep && !keep(*record)))
      aside.append(r);
    else
      kept.push_back({value, record, r});
  }
  // The ranks are small numbers: the rows are placed by counting, and only
  // rows sharing a rank are compared (by record, then row).
  std::vector<qsizetype> start(size_t(ranks + 1), 0);
  for (const Entry<qint64>& entry : kept) ++start[size_t(entry.key + 1)];
  for (size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
  std::vector<Entry<qint64>> placed(kept.size());
  std::vector<qsizetype> at(start.begin(), start.end() - 1);
  for (const Entry<qint64>& entry : kept) placed[size_t(at[size_t(entry.key)]++)] = entry;
  for (size_t value = 0; value + 1 < start.size(); ++value)
    if (start[value + 1] - start[value] > 1)
      std::sort(placed.begin() + start[value], placed.begin() + start[value + 1],
                [](const Entry<qint64>& a, const Entry<qint64>& b) {
                  if (a.record != b.record) return std::less<const Track*>()(a.record, b.record);
                  return a.row < b.row;
                });
  kept.swap(placed);
  if (order == Qt::DescendingOrder) std::reverse(kept.begin(), kept.end());
  QVector<int> rows;
  rows.reserve(tracks.size());
  for (const Entry<qint64>& entry : kept) rows.append(entry.row);
  rows += aside;
  return rows;
}

template <typename Value>
QVector<int> byNumber(const TrackList& tracks, TrackColumn column, Qt::SortOrder order,
                      std::optional<Value> (*read)(QStringView)) {
  PerValue<Value, decltype(read)> memo(read);
  return orderBy<Value>(tracks, order,
                        [&](const Track& track) { return track.withText(column, memo); });
}

qint64 timeOf(const Track& track, int column) {
  QMutexLocker lock(&track.mutex);
  switch (column) {
    case ColumnFileDate:
      return track.fileDateTime;
    case ColumnFirstPlayed:
      return track.firstPlayedTime;
    case ColumnLastPlayed:
      return track.lastPlayedTime;
    default:
      return track.firstSeenTime;
  }
}

}  // namespace

QVector<int> sortedOrder(const TrackList& tracks, int column, Qt::SortOrder order,
                         const MatchReference* reference) {
  switch (column) {
    case ColumnTitle:
    case ColumnArtist:
    case ColumnGenre:
    case ColumnAlbum:
    case ColumnComment:
    case ColumnComposer:
    case ColumnAlbumArtist:
    case ColumnDrive:
    case ColumnFileType:
      return byPooledText(tracks, TrackColumn(column), order);
    case ColumnFilePath:
    case ColumnFileName:
    case ColumnAbsolutePath:
      return orderBy<QString>(tracks, order, [&](const Track& track) -> std::optional<QString> {
        QString key = track.withText(
            TrackColumn(column), [](QStringView text, quint32) { return folded(text.toString()); });
        if (key.isEmpty()) return std::nullopt;
        return key;
      });
    case ColumnCoverimage: {
      CoverImageManager* covers = CoverImageManager::instance();
      return byPooledText(tracks, ColumnAlbum, order, [covers](const Track& track) {
        return covers->contains(track.text(ColumnCoverimage), track.absolutePath());
      });
    }
    case ColumnBpm:
    case ColumnLength:
      return byNumber<double>(tracks, TrackColumn(column), order, decimalOf);
    case ColumnKey:
      return byNumber<qint64>(tracks, ColumnKey, order, keyOf);
    case ColumnFileSize:
      return byNumber<qint64>(tracks, ColumnFileSize, order, sizeOf);
    case ColumnMatch:
      if (reference)
        return orderBy<qint64>(tracks, order, [&](const Track& track) -> std::optional<qint64> {
          const int score = matchScore(*reference, MatchValues::of(track));
          if (score == 0) return std::nullopt;
          return score;
        });
      return byNumber<qint64>(tracks, ColumnMatch, order, integerOf);
    case ColumnBitrate:
    case ColumnTracknumber:
    case ColumnRating:
    case ColumnYear:
    case ColumnPlayCount:
      return byNumber<qint64>(tracks, TrackColumn(column), order, integerOf);
    case ColumnFileDate:
    case ColumnFirstPlayed:
    case ColumnLastPlayed:
    case ColumnFirstSeen:
      return orderBy<qint64>(tracks, order, [&](const Track& track) -> std::optional<qint64> {
        return timeOf(track, column);
      });
    default: {
      QVector<int> rows(tracks.size());
      for (int row = 0; row < tracks.size(); ++row) rows[row] = row;
      return rows;
    }
  }
}

}  // namespace dj::dbase
