// What the search table shows: its cells, headers and covers, and the match
// column's reference track.
#include <QBrush>
#include <QColor>
#include <QCoreApplication>
#include <cmath>
#include <limits>

#include "app/appsettings.h"
#include "app/keynames.h"
#include "app/textformat.h"
#include "browser/models/searchtablemodel.h"
#include "browser/models/trackitempainter.h"
#include "library/coverimagemanager.h"
#include "library/yplaylistdatabase.h"

namespace dj::dbase {

namespace {

// Beyond the standard Qt roles, data() answers three of its own: the first hands out the record
// itself, the other two both give the file's absolute path.
constexpr int kTrackRole = Qt::UserRole;
constexpr int kPathRole = Qt::UserRole + 1;
constexpr int kPathRole2 = Qt::UserRole + 2;

YPlaylistDatabase* library() { return YPlaylistDatabase::instance(); }

// A number of seconds as the clock text takes it: whole, and within range.
int wholeSeconds(double seconds) {
  // The order of the tests matters: NaN compares false with everything, so it would slip past both
  // range checks, and converting NaN or an out-of-range double to int is undefined. 215.9 gives
  // 215, and -3 gives 0.
  if (!std::isfinite(seconds) || seconds <= 0) return 0;
  return seconds >= double(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
                                                            : int(seconds);
}

}  // namespace

QModelIndex SearchTableModel::index(int row, int column, const QModelIndex& parent) const {
  // hasIndex() checks against rowCount() and columnCount(), which are 0 under a valid parent, so
  // no cell has children. The index carries only row and column; the record is looked up through
  // trackAt() when it is needed.
  if (!hasIndex(row, column, parent)) return QModelIndex();
  return createIndex(row, column);
}

QModelIndex SearchTableModel::parent(const QModelIndex&) const { return QModelIndex(); }

int SearchTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(rows().size());
}

int SearchTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : TrackColumnCount;
}

Qt::ItemFlags SearchTableModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsDragEnabled | Qt::ItemIsEnabled;
}

QVariant SearchTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  switch (role) {
    case Qt::DisplayRole:
      // A section must lie below both the model's column count and the library's; otherwise the
      // base class answers with its default header.
      if (orientation == Qt::Horizontal && section >= 0 && section < TrackColumnCount &&
          section < library()->columnPositionCount())
        return QCoreApplication::translate("ActionString",
                                           trackColumnNames()[section].toUtf8().constData())
            .toUpper();
      break;
    case Qt::ForegroundRole:
      return QBrush(Qt::white, Qt::SolidPattern);
    case Qt::TextAlignmentRole:
      return int(Qt::AlignLeft);
    default:
      break;
  }
  return QAbstractItemModel::headerData(section, orientation, role);
}

TrackPtr SearchTableModel::trackAt(int row) const {
  // Row numbers count within the shown list, so in filtered mode row 0 is the first search hit,
  // not the first track of the library list.
  const TrackList& list = rows();
  return row >= 0 && row < list.size() ? list[row] : TrackPtr();
}

QVariant SearchTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.column() < 0 || index.column() >= TrackColumnCount)
    return QVariant();
  const TrackPtr track = trackAt(index.row());
  if (!track) return QVariant();
  const int column = index.column();
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      return displayValue(*track, column, index.row());
    case Qt::DecorationRole: {
      // Only the genre cell has a decoration. A missing or unknown colour becomes transparent, so
      // the painter still draws the genre text at its usual offset, just without a visible swatch.
      if (column != ColumnGenre) return QVariant();
      const QString genre = track->genre();
      QColor colour = genre.isEmpty() ? QColor() : library()->genreColor(genre);
      if (!colour.isValid()) colour = QColor(Qt::transparent);
      return QVariant::fromValue(TrackItemPainter(0, 5, 0, QString(), colour, genre));
    }
    case Qt::TextAlignmentRole:
      return int(Qt::AlignLeft);
    case Qt::ForegroundRole: {
      // The played mark is read under the record's own mutex, which is released when this case
      // returns.
      QMutexLocker lock(&track->mutex);
      if (track->played) return QColor(Qt::yellow);
      return QVariant();
    }
    case Qt::SizeHintRole:
      return column == ColumnCoverimage ? QVariant(100) : QVariant();
    case kTrackRole:
      return QVariant::fromValue(track);
    case kPathRole:
    case kPathRole2:
      return track->absolutePath();
    default:
      return QVariant();
  }
}

QVariant SearchTableModel::displayValue(const Track& track, int column, int row) const {
  switch (column) {
    case ColumnBpm:
      // Text that is no number, zero or not finite shows as an empty cell; "127.996" shows as
      // "128.00".
      return track.withText(ColumnBpm, [](QStringView text, quint32) {
        bool ok = false;
        const float bpm = text.toFloat(&ok);
        if (!ok || bpm == 0.0f || !std::isfinite(bpm)) return QString();
        return QString::asprintf("%.2f", double(bpm));
      });
    case ColumnLength:
      // An empty length stays blank, while text that does not parse counts as 0 seconds and is
      // still formatted as a time.
      return track.withText(ColumnLength, [](QStringView text, quint32) {
        if (text.isEmpty()) return QString();
        return dj::time_to_string(wholeSeconds(text.toDouble()));
      });
    case ColumnMatch:
      return matchText(track);
    case ColumnKey:
      // The return type is spelled out because the branches return both QString and QVariant,
      // which a deduced type would not allow. The notation setting is read on each call, so a
      // repaint is enough to show a change of it.
      return track.withText(ColumnKey, [](QStringView text, quint32) -> QVariant {
        if (text.isEmpty()) return QString();
        bool ok = false;
        const int key = text.toInt(&ok, 10);
        // Only the 24 key numbers have names.
        if (!ok || key < 0 || key >= 24) return QVariant();
        return dj::key_name(key,
                            app_settings::published()->general_options.tonalityStandardNotation);
      });
    case ColumnCoverimage: {
      // A cover comes in two passes. A miss here asks for the picture with the row as its tag;
      // when it arrives, updateCoverForTrack() emits dataChanged for that cell, and the next read
      // finds it in the cache.
      const QString path = track.absolutePath();
      const QImage cover =
          CoverImageManager::instance()->getImage(track.text(ColumnCoverimage), path, kCoverSize);
      if (!cover.isNull()) return QVariant::fromValue(TrackItemPainter(cover));
      // Asked once per shown list: a track without a cover stays without.
      if (!m_coversAsked.contains(&track)) {
        // Marked before asking, so that a repaint while the request is under way does not ask
        // again.
        m_coversAsked.insert(&track);
        askForCover(trackAt(row), row);
      }
      return QVariant();
    }
    case ColumnFileSize:
      return track.withText(ColumnFileSize, [](QStringView text, quint32) {
        bool ok = false;
        const qint64 bytes = text.toLongLong(&ok, 10);
        return dj::size_to_string(ok && bytes > 0 ? quint64(bytes) : 0);
      });
    case ColumnRating: {
      // Unreadable text counts as 0 and draws no stars. With a maximum of 5 the painter's step is
      // 80 / 5 = 16 pixels, so a rating of 3 puts stars at 0, 16 and 32 from the left edge of a
      // wide enough cell.
      const int rating = track.withText(ColumnRating, [](QStringView text, quint32) {
        bool ok = false;
        const int value = text.toInt(&ok, 10);
        return ok ? value : 0;
      });
      return QVariant::fromValue(
          TrackItemPainter(rating, 5, 0, QString(), QColor(Qt::black), QString()));
    }
    default:
      return track.text(TrackColumn(column));
  }
}

QVariant SearchTableModel::matchText(const Track& track) const {
  // Without a reference track the score stored in the record's own text is shown, with unreadable
  // text taken as 0.
  if (!m_reference) {
    bool ok = false;
    const int stored = track.text(ColumnMatch).toInt(&ok, 10);
    const QString text = matchPercentText(ok ? stored : 0);
    return text.isEmpty() ? QVariant() : QVariant(text);
  }
  // Scores are computed on first read and kept by record address. They hold for the current
  // reference only, so whoever changes m_reference must clear m_scores too.
  auto known = m_scores.constFind(&track);
  if (known == m_scores.constEnd())
    known = m_scores.insert(&track, matchScore(*m_reference, MatchValues::of(track)));
  return matchPercentText(*known);
}

// The row travels with the request and comes back as the data argument of updateCoverForTrack().
void SearchTableModel::askForCover(const TrackPtr& track, int row) const {
  if (track) library()->requestCover(track, kCoverSize, row);
}

void SearchTableModel::updateCoverForTrack(QString, QSize resolution, QVariant data) {
  if (resolution != kCoverSize) return;
  bool ok = false;
  const int row = data.toInt(&ok);
  // toInt() would also accept a string such as "7", so the tag's type is checked as well. The row
  // is tested against the present count because the list may have become shorter since the
  // request.
  if (!ok || data.typeId() != QMetaType::Int || row < 0 || row >= rowCount()) return;
  const QModelIndex cell = index(row, ColumnCoverimage);
  emit dataChanged(cell, cell);
}

void SearchTableModel::refreshLayout() {
  // With no rows the last index would be invalid, and dataChanged needs a valid range.
  if (rowCount() == 0) return;
  emit dataChanged(index(0, 0), index(rowCount() - 1, TrackColumnCount - 1));
}

void SearchTableModel::setMatchReference(const QString& path) {
  if (path.isEmpty()) return;
  m_matchReference = path;
  const TrackPtr reference = library()->getTrack(path);
  // The path is kept even when the library has no record for it; m_reference then stays empty and
  // matchText() falls back to the stored scores.
  m_reference.reset();
  if (reference) m_reference.emplace(MatchValues::of(*reference));
  // The old scores must go before dataChanged is emitted, since a view may read the cells again at
  // once and would get values for the previous reference.
  m_scores.clear();
  if (rowCount() > 0)
    emit dataChanged(index(0, ColumnMatch), index(rowCount() - 1, ColumnMatch),
                     {Qt::DisplayRole, Qt::EditRole});
}

}  // namespace dj::dbase
