#include "browser/models/tracksort.h"

#include <QMutexLocker>
#include <QThread>
#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>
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

// Fills values (fill(i) sets values[i]) and sorts them by less. A long
// list is filled and sorted in parts on the thread pool, then the parts
// are merged pairwise; the result is the one std::sort would give for a
// strict weak order whose equal values are alike.
template <typename T, typename Fill, typename Less>
void sortInParts(std::vector<T>& values, Fill fill, Less less) {
  constexpr size_t kValuesPerPart = 8192;
  const size_t count = values.size();
  const size_t parts = std::clamp<size_t>(count / kValuesPerPart, 1,
                                          size_t(std::max(1, QThread::idealThreadCount())));
  std::vector<size_t> bounds(parts + 1);
  for (size_t part = 0; part <= parts; ++part) bounds[part] = count * part / parts;
  auto sortPart = [&](size_t part) {
    for (size_t i = bounds[part]; i < bounds[part + 1]; ++i) fill(i);
    std::sort(values.begin() + qsizetype(bounds[part]),
              values.begin() + qsizetype(bounds[part + 1]), less);
  };
  if (parts == 1) return sortPart(0);
  std::vector<size_t> partIndex(parts);
  std::iota(partIndex.begin(), partIndex.end(), size_t(0));
  QtConcurrent::blockingMap(partIndex, sortPart);
  // Each round merges neighbouring runs: bounds keeps every width-th bound.
  for (size_t width = 1; width < parts; width *= 2) {
    std::vector<size_t> firsts;
    for (size_t first = 0; first + width < parts; first += 2 * width) firsts.push_back(first);
    QtConcurrent::blockingMap(firsts, [&](size_t first) {
      const size_t last = std::min(parts, first + 2 * width);
      std::inplace_merge(values.begin() + qsizetype(bounds[first]),
                         values.begin() + qsizetype(bounds[first + width]),
                         values.begin() + qsizetype(bounds[last]), less);
    });
  }
}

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
  std::vector<quint32> used;
  std::vector<bool> seen;
  for (int row = 0; row < tracks.size(); ++row) {
    if (!tracks[row]) continue;
    const quint32 index = tracks[row]->sharedIndex(column);
    indexOf[size_t(row)] = index;
    if (index >= seen.size()) seen.resize(size_t(index) + 1, false);
    if (!seen[index]) {
      seen[index] = true;
      used.push_back(index);
    }
  }
  std::vector<std::pair<QString, quint32>> foldedValues(used.size());
  sortInParts(
      foldedValues,
      [&](size_t i) {
        const QString text = pool.value(used[i]);
        foldedValues[i] = {text.isEmpty() ? QString() : folded(text), used[i]};
      },
      [](const auto& a, const auto& b) { return a.first < b.first; });
  // Empty texts have no rank: they sort first and are dropped.
  foldedValues.erase(foldedValues.begin(),
                     std::find_if(foldedValues.begin(), foldedValues.end(),
                                  [](const auto& value) { return !value.first.isEmpty(); }));
  // Equal folded texts ("House", "house") share a rank.
  std::vector<qint64> rank(seen.size(), -1);
  qint64 next = -1;
  for (size_t i = 0; i < foldedValues.size(); ++i) {
    if (i == 0 || foldedValues[i].first != foldedValues[i - 1].first) ++next;
    rank[foldedValues[i].second] = next;
  }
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
  std::vector<qsizetype> start(size_t(next + 2), 0);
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
