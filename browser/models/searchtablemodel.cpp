#include "browser/models/searchtablemodel.h"

#include <QBrush>
#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFutureWatcher>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <utility>

#include "app/appsettings.h"
#include "app/keynames.h"
#include "app/textformat.h"
#include "browser/models/playliststore.h"
#include "browser/models/scantracksfolderworker.h"
#include "browser/models/trackitempainter.h"
#include "browser/models/tracksort.h"
#include "library/coverimagemanager.h"
#include "library/supportedfiles.h"
#include "library/tracksearch.h"
#include "library/workpool.h"
#include "library/yplaylistdatabase.h"

namespace dj::dbase {

namespace {

constexpr int kCategoryFolder = 10;
// Rows removed in more runs than this go in one reset.
constexpr int kMostRemovedRuns = 64;

YPlaylistDatabase* library() { return YPlaylistDatabase::instance(); }

// Lets go of a list replaced in the model. The last holder of a long list
// lets go of it on the library's pool: each record's reference is a cache miss, and
// 100,000 of them hold the GUI thread for a good part of a frame.
void release(TrackList list) {
  constexpr qsizetype kLongList = 4096;
  if (list.size() < kLongList || !list.isDetached()) return;  // one reference at most
  dj::dbase::libraryWorkPool()->start([list = std::move(list)]() mutable { list = TrackList(); });
}

// Runs work on the library's pool and then done(result) on the model's
// thread; nothing is delivered once the model is gone.
template <typename Work, typename Done>
void runOffThread(QObject* owner, Work work, Done done) {
  using Result = decltype(work());
  auto* watcher = new QFutureWatcher<Result>(owner);
  QObject::connect(watcher, &QFutureWatcher<Result>::finished, owner, [watcher, done] {
    watcher->deleteLater();
    // Taken out of the future: what done does not keep is let go of here,
    // not when the watcher goes.
    done(watcher->future().takeResult());
  });
  watcher->setFuture(QtConcurrent::run(dj::dbase::libraryWorkPool(), std::move(work)));
}

}  // namespace

SearchTableModel::SearchTableModel(QObject* parent, int cacheSlot)
    : QAbstractItemModel(parent),
      m_cacheSlot(cacheSlot),
      m_searchText(QLatin1String("")),
      m_now([] { return QDateTime::currentDateTime(); }) {
  registerTrackMetaTypes();
  qRegisterMetaType<TrackItemPainter>("dj::dbase::TrackItemPainter");
  connect(library(), &YPlaylistDatabase::updateCoverForTrack, this,
          &SearchTableModel::updateCoverForTrack);
}

SearchTableModel::~SearchTableModel() {
  // The worker ends its job within one file; its last result is not
  // delivered.
  m_worker.reset();
}

QString SearchTableModel::totalInfoText() const {
  const bool filtered = isFiltered();
  const qsizetype count = filtered ? m_filtered.size() : m_tracks.size();
  const int seconds = count == 0 ? 0 : (filtered ? m_filteredSeconds : m_listSeconds);
  if (seconds <= 0) return QString();
  return QString::number(count) + tr(" songs, ") + dj::time_to_string(seconds);
}

void SearchTableModel::publish() {
  library()->setWorkingPlaylist(0, m_tracks);
  if (m_searchIndexGeneration != m_listGeneration) {
    m_searchIndex.reset();
    makeSearchIndexAhead();
  }
}

void SearchTableModel::makeSearchIndexAhead() {
  // A short list is searched at once anyway; a long one gets its index made
  // now, off the GUI thread, so that the first keystroke only reads it.
  constexpr qsizetype kIndexAheadRows = 5000;
  if (m_tracks.size() < kIndexAheadRows || m_indexAheadGeneration == m_listGeneration) return;
  m_indexAheadGeneration = m_listGeneration;
  TrackList list = m_tracks;
  const quint64 listGeneration = m_listGeneration;
  runOffThread(
      this,
      [list]() mutable {
        // Read from a copy of its own: the shown list is let go of at once,
        // so that a reorder soon after finds it held by the model alone and
        // puts it in place rather than copying it on the GUI thread.
        const TrackList own(list.cbegin(), list.cend());
        list = TrackList();
        return dj::dbase::makeSearchIndex(own);
      },
      [=, this](const std::shared_ptr<const TrackSearchIndex>& index) {
        if (listGeneration != m_listGeneration || m_searchIndexGeneration == listGeneration)
          return;  // another list came, or a search made one meanwhile
        m_searchIndex = index;
        m_searchIndexGeneration = listGeneration;
      });
}

void SearchTableModel::setTracks(const TrackList& tracks, const TrackListSource& source,
                                 int seconds) {
  beginResetModel();
  m_shuffle.reset();  // a shuffle of the list replaced is not installed
  TrackList replaced = std::exchange(m_tracks, tracks);
  m_tracks.removeAll(TrackPtr());
  m_source = source;
  m_listSeconds = seconds;
  ++m_listGeneration;
  m_sortColumn = 0;
  m_scores.clear();
  m_coversAsked.clear();
  endResetModel();
  publish();  // the library lets go of the list replaced
  release(std::move(replaced));
}

void SearchTableModel::updateTrackFiles(TrackList tracks, QString selectedDir) {
  tracks.removeAll(TrackPtr());
  setTracks(tracks, {kCategoryFolder, selectedDir}, listSeconds(tracks));
  emit sendLoadingMessage(QString());
  emit updateTable();
}

void SearchTableModel::sendLoadingNotif(QString selectedDir) {
  if (selectedDir == library()->currentCategoryName())
    emit sendLoadingMessage(tr("Loading files.Please wait..."));
}

void SearchTableModel::sortTracks(int column, int order) {
  if (column <= 0 || column >= TrackColumnCount) return;
  if (column == m_sortColumn && order == m_sortOrder) return;
  m_sortColumn = column;
  m_sortOrder = order;
  startSort(column, order, isFiltered());
}

void SearchTableModel::sortLibraryList(int column, int order) {
  if (column <= 0 || column >= TrackColumnCount) return;
  startSort(column, order, false);
}

void SearchTableModel::startSort(int column, int order, bool filteredToo) {
  // The worker puts the lists in their new order too: taking a reference
  // on each of 100,000 records is a cache miss each, a good part of a frame
  // on the GUI thread, which only swaps the lists in.
  finishShuffle();
  struct Sorted {
    Reordered library;
    Reordered filtered;
  };
  const TrackList library = m_tracks;
  const TrackList filtered = filteredToo ? m_filtered : TrackList();
  const std::optional<MatchReference> reference = m_reference;
  const quint64 listGeneration = m_listGeneration;
  const quint64 filterGeneration = m_filterGeneration;
  const auto sortOrder = Qt::SortOrder(order);
  runOffThread(
      this,
      [=] {
        const MatchReference* ref = reference ? &*reference : nullptr;
        Sorted sorted;
        sorted.library = reordered(library, sortedOrder(library, column, sortOrder, ref));
        if (filteredToo)
          sorted.filtered = reordered(filtered, sortedOrder(filtered, column, sortOrder, ref));
        return sorted;
      },
      [=, this](Sorted sorted) {
        if (listGeneration != m_listGeneration) {  // another list came meanwhile
          release(std::move(sorted.library.tracks));
          release(std::move(sorted.filtered.tracks));
          return;
        }
        installOrder(m_tracks, std::move(sorted.library), !isFiltered());
        publish();
        if (filteredToo) {
          if (filterGeneration == m_filterGeneration)
            installOrder(m_filtered, std::move(sorted.filtered), true);
          else
            m_sortColumn = 0;  // the result shown now is another search's
        }
        release(std::move(sorted.filtered.tracks));
        emit sortFinished();
      });
}

namespace {

// Asks for the reference count of the record behind a list entry: a record
// made with TrackPtr::create keeps its count just before it. Only a hint,
// so that the misses of the next entries overlap.
inline void prefetchCount(const TrackPtr& track) {
  const char* record = reinterpret_cast<const char*>(track.get());
  __builtin_prefetch(record - 16, 1);
}

// The entries of list in the order (new position -> old row), copied.
TrackList copiedInOrder(const TrackList& list, const QVector<int>& order) {
  // The entries are fetched twice as far ahead as the records they point to.
  constexpr qsizetype kAhead = 24;
  TrackList sorted;
  sorted.reserve(list.size());
  const qsizetype count = order.size();
  const TrackPtr* entries = list.constData();
  for (qsizetype i = 0; i < count; ++i) {
    if (i + 2 * kAhead < count) __builtin_prefetch(entries + order[i + 2 * kAhead]);
    if (i + kAhead < count) prefetchCount(entries[order[i + kAhead]]);
    sorted.append(entries[order[i]]);
  }
  return sorted;
}

// Where each old row goes in the order (new position -> old row).
QVector<int> inverseOrder(const QVector<int>& order) {
  QVector<int> newRowOf(order.size());
  for (int row = 0; row < order.size(); ++row) newRowOf[order[row]] = row;
  return newRowOf;
}

}  // namespace

SearchTableModel::Reordered SearchTableModel::reordered(const TrackList& list,
                                                        const QVector<int>& order) {
  Reordered result;
  if (order.size() != list.size()) return result;
  result.tracks = copiedInOrder(list, order);
  result.newRowOf = inverseOrder(order);
  result.valid = true;
  return result;
}

// The list in the order (new position -> old row). When the list is the
// only holder of its array the entries are moved round the order's cycles
// in place: copying takes and releases a reference on every record, a cache
// miss each, and a new array of 100,000 entries is a few hundred fresh
// pages.
static void permute(TrackList& list, const QVector<int>& order) {
  if (!list.isDetached()) {
    list = copiedInOrder(list, order);
    return;
  }
  TrackPtr* entries = list.data();
  std::vector<bool> placed(size_t(order.size()), false);
  for (qsizetype start = 0; start < order.size(); ++start) {
    if (placed[size_t(start)]) continue;
    TrackPtr first = std::move(entries[start]);
    qsizetype at = start;
    for (;;) {
      placed[size_t(at)] = true;
      const qsizetype from = order[at];
      if (from == start) {
        entries[at] = std::move(first);
        break;
      }
      entries[at] = std::move(entries[from]);
      at = from;
    }
  }
}

void SearchTableModel::permuteList(const QVector<int>& order) {
  // The library's list 0 shares the array: it is taken over and given
  // back in the new order in one step under the library's lock.
  bool done = false;
  library()->changeWorkingPlaylist(0, [&](TrackList& published) {
    if (published.constData() != m_tracks.constData() || published.size() != m_tracks.size())
      return;
    m_tracks = TrackList();
    permute(published, order);
    m_tracks = published;
    done = true;
  });
  if (!done) permute(m_tracks, order);
}

void SearchTableModel::changeOrder(TrackList& list, bool shown,
                                   QAbstractItemModel::LayoutChangeHint hint,
                                   const Install& install) {
  if (!shown) {
    install({});
    ++m_listGeneration;
    return;
  }
  emit layoutAboutToBeChanged({}, hint);
  // Only the indexes the views keep (selection, current, editor) move.
  const QModelIndexList from = persistentIndexList();
  QVector<int> oldRows;
  oldRows.reserve(from.size());
  for (const QModelIndex& old : from) oldRows.append(old.row());
  const QVector<int> moved = install(oldRows);
  QModelIndexList to;
  to.reserve(from.size());
  for (qsizetype i = 0; i < from.size(); ++i)
    to.append(moved[i] >= 0 ? createIndex(moved[i], from[i].column()) : QModelIndex());
  if (&list == &m_tracks)
    ++m_listGeneration;
  else
    ++m_filterGeneration;
  changePersistentIndexList(from, to);
  emit layoutChanged({}, hint);
}

namespace {

// The new rows of oldRows in the order (new position -> old row), -1 for
// a row outside it. The order is read once for the few rows asked for: no
// inverse of 100,000 entries is made on the GUI thread.
QVector<int> rowsAfter(const QVector<int>& order, const QVector<int>& oldRows) {
  QVector<int> rows(oldRows.size(), -1);
  if (oldRows.isEmpty()) return rows;
  QHash<int, QList<qsizetype>> asked;  // old row -> its places in oldRows
  for (qsizetype i = 0; i < oldRows.size(); ++i)
    if (oldRows[i] >= 0 && oldRows[i] < order.size()) asked[oldRows[i]].append(i);
  std::vector<bool> wanted(size_t(order.size()), false);
  for (auto it = asked.cbegin(); it != asked.cend(); ++it) wanted[size_t(it.key())] = true;
  for (int row = 0; row < order.size(); ++row)
    if (wanted[size_t(order[row])])
      for (const qsizetype i : asked.value(order[row])) rows[i] = row;
  return rows;
}

// The swaps of a shuffle of n entries (Fisher and Yates), the last entry
// first. The same generator state gives the same order whether the swaps
// are made on the list or on a row order.
template <typename Swap>
void shuffleSwaps(qsizetype n, QRandomGenerator& random, Swap swap) {
  for (qsizetype i = n - 1; i > 0; --i) {
    const qsizetype j = std::uniform_int_distribution<qsizetype>(0, i)(random);
    if (j != i) swap(i, j);
  }
}

}  // namespace

void SearchTableModel::reorder(TrackList& list, const QVector<int>& order, bool shown,
                               QAbstractItemModel::LayoutChangeHint hint) {
  if (order.size() != list.size()) return;
  changeOrder(list, shown, hint, [&](const QVector<int>& oldRows) {
    if (&list == &m_tracks)
      permuteList(order);
    else
      permute(list, order);
    return rowsAfter(order, oldRows);
  });
}

QVector<int> SearchTableModel::shuffled(TrackList& list, const QVector<int>& oldRows) {
  const qsizetype count = list.size();
  if (!list.isDetached()) {
    // Shared: a copy in the shuffled order.
    const QVector<int> order = shuffledOrder(count);
    list = copiedInOrder(list, order);
    return rowsAfter(order, oldRows);
  }
  // Held alone: shuffled in place, the kept rows followed through the
  // swaps; nothing of the list's size is made.
  TrackPtr* entries = list.data();
  QHash<qsizetype, QList<qsizetype>> at;  // a kept row's place -> its places in oldRows
  std::vector<bool> kept(size_t(count), false);
  for (qsizetype i = 0; i < oldRows.size(); ++i)
    if (oldRows[i] >= 0 && oldRows[i] < count) {
      at[oldRows[i]].append(i);
      kept[size_t(oldRows[i])] = true;
    }
  shuffleSwaps(count, m_random, [&](qsizetype i, qsizetype j) {
    std::swap(entries[i], entries[j]);
    if (!kept[size_t(i)] && !kept[size_t(j)]) return;
    const QList<qsizetype> fromI = at.take(i), fromJ = at.take(j);
    if (!fromJ.isEmpty()) at.insert(i, fromJ);
    if (!fromI.isEmpty()) at.insert(j, fromI);
    const bool keptI = kept[size_t(i)];
    kept[size_t(i)] = kept[size_t(j)];
    kept[size_t(j)] = keptI;
  });
  QVector<int> rows(oldRows.size(), -1);
  for (auto it = at.cbegin(); it != at.cend(); ++it)
    for (const qsizetype i : it.value()) rows[i] = int(it.key());
  return rows;
}

QVector<int> SearchTableModel::shuffledOrder(qsizetype count) {
  QVector<int> order(count);
  std::iota(order.begin(), order.end(), 0);
  shuffleSwaps(count, m_random, [&](qsizetype i, qsizetype j) { std::swap(order[i], order[j]); });
  return order;
}

void SearchTableModel::installOrder(TrackList& list, Reordered&& sorted, bool shown,
                                    QAbstractItemModel::LayoutChangeHint hint) {
  if (!sorted.valid || sorted.tracks.size() != list.size()) return;
  TrackList replaced;
  changeOrder(list, shown, hint, [&](const QVector<int>& oldRows) {
    replaced = std::exchange(list, std::move(sorted.tracks));
    // The library lets go of the old order before it is released
    // here: the last holder of a long list lets go of it off the
    // GUI thread.
    if (&list == &m_tracks) library()->setWorkingPlaylist(0, m_tracks);
    QVector<int> rows;
    rows.reserve(oldRows.size());
    for (const int old : oldRows)
      rows.append(old >= 0 && old < sorted.newRowOf.size() ? sorted.newRowOf[old] : -1);
    return rows;
  });
  release(std::move(replaced));
}

void SearchTableModel::searchTracks(const QString& text, int fields) {
  const quint64 serial = ++m_searchSerial;
  if (text.isEmpty()) {
    if (isFiltered()) {
      beginResetModel();
      release(std::exchange(m_filtered, TrackList()));
      m_searchText = QLatin1String("");
      m_filteredSeconds = 0;
      ++m_filterGeneration;
      endResetModel();
    }
    emit searchFinished();
    return;
  }
  startSearch(serial, text, fields);
}

void SearchTableModel::startSearch(quint64 serial, const QString& text, int fields) {
  struct Found {
    TrackList tracks;
    int seconds = 0;
    std::shared_ptr<const TrackSearchIndex> index;
  };
  const TrackList library = m_tracks;
  const quint64 listGeneration = m_listGeneration;
  std::shared_ptr<const TrackSearchIndex> index;
  if (m_searchIndexGeneration == m_listGeneration) index = m_searchIndex;
  runOffThread(
      this,
      [=] {
        Found found;
        found.index = index;
        found.tracks = dj::dbase::searchTracks(library, text, fields, found.index);
        found.seconds = listSeconds(found.tracks);
        return found;
      },
      [=, this](Found found) {
        if (listGeneration == m_listGeneration && found.index) {
          m_searchIndex = found.index;  // for the next keystroke
          m_searchIndexGeneration = listGeneration;
        }
        if (serial != m_searchSerial || listGeneration != m_listGeneration) {
          release(std::move(found.tracks));
          // The list changed: search it again, unless a newer search was
          // asked for.
          if (serial == m_searchSerial) startSearch(serial, text, fields);
          return;
        }
        beginResetModel();
        release(std::exchange(m_filtered, std::move(found.tracks)));
        m_searchText = text;
        m_filteredSeconds = found.seconds;
        ++m_filterGeneration;
        endResetModel();
        emit searchFinished();
      });
}

void SearchTableModel::startLoad(int kind, const QString& path, const QString& text,
                                 const QDateTime& from, const QDateTime& to,
                                 const TrackList& tracks, const QString& categoryName) {
  ScanTracksFolderWorker::Job job;
  job.kind = kind;
  job.path = path;
  job.text = text;
  job.from = from;
  job.to = to;
  job.tracks = tracks;
  job.number = ++m_loadNumber;
  m_loadSource = {kind, kind == ScanTracksFolderWorker::Folder ? QDir(path).absolutePath()
                                                               : (text.isEmpty() ? path : text)};
  if (!categoryName.isNull()) library()->setCurrentCategoryName(categoryName);
  const bool first = !m_worker;
  if (first) {
    m_worker = std::make_unique<ScanTracksFolderWorker>(m_startQueue);
    connect(m_worker.get(), &ScanTracksFolderWorker::updateTracksTable, this,
            [this](const TrackList& list, const QString&, quint64 number, int seconds) {
              installLoad(list, number, seconds);
            });
    connect(m_worker.get(), &ScanTracksFolderWorker::notifyLoadingMessage, this,
            &SearchTableModel::sendLoadingNotif);
    connect(m_worker.get(), &ScanTracksFolderWorker::entriesLeftOut, this,
            [this](const QString& notice, quint64 number) {
              if (number == m_loadNumber) emit sendNotice(notice);
            });
  }
  m_worker->setJob(job);
  if (first) m_worker->startThread();
}

void SearchTableModel::installLoad(const TrackList& tracks, quint64 job, int seconds) {
  if (job != m_loadNumber) return;  // a later load was asked for
  m_installedLoad = job;
  emit sendLoadingMessage(QString());
  setTracks(tracks, m_loadSource, seconds);
  emit updateTable();
}

void SearchTableModel::loadFolder(const QString& folder) {
  library()->setWorkingPlaylist(0, TrackList());
  startLoad(ScanTracksFolderWorker::Folder, folder, QString(), {}, {}, {},
            QDir(folder).absolutePath());
}

void SearchTableModel::loadPlaylistFile(const QString& path) {
  startLoad(ScanTracksFolderWorker::PlaylistFile, QString(), path, {}, {}, {}, path);
  emit sendLoadingMessage(tr("Loading files.Please wait..."));
}

void SearchTableModel::loadAllSongs() {
  library()->setWorkingPlaylist(0, TrackList());
  startLoad(ScanTracksFolderWorker::AllSongs, ".", QString(), {}, {}, {}, "All Songs");
  emit sendLoadingMessage(tr("Loading files.Please wait..."));
}

void SearchTableModel::loadAllSamples() {
  startLoad(ScanTracksFolderWorker::AllSamples, ".", QString(), {}, {}, {}, "All Samples");
  emit sendLoadingMessage(tr("Loading files.Please wait..."));
}

void SearchTableModel::loadSamples() {
  startLoad(ScanTracksFolderWorker::Samples, ".", QString(), {}, {}, {}, "Samples");
  emit sendLoadingMessage(tr("Loading files.Please wait..."));
}

void SearchTableModel::loadRecordings() {
  startLoad(ScanTracksFolderWorker::Recordings, ".", QString(), {}, {}, {}, "Mix");
  emit sendLoadingMessage(tr("Loading files.Please wait..."));
}

void SearchTableModel::loadArtist(const QString& artist) {
  const QDateTime now = m_now();
  startLoad(ScanTracksFolderWorker::Artist, QString(), artist, now.addYears(-100), now, {},
            QString());
}

void SearchTableModel::loadGenre(const QString& genre) {
  const QDateTime now = m_now();
  startLoad(ScanTracksFolderWorker::Genre, QString(), genre, now.addYears(-100), now, {},
            QString());
}

void SearchTableModel::loadRecentlyAdded() {
  const QDateTime now = m_now();
  startLoad(ScanTracksFolderWorker::RecentlyAdded, QString(), QString(),
            QDateTime(now.date().addDays(-20), QTime(0, 0)), now, {}, QString());
}

void SearchTableModel::loadMostPlayed() {
  const QDateTime now = m_now();
  startLoad(ScanTracksFolderWorker::MostPlayed, QString(), QString(), now.addYears(-100), now, {},
            QString());
}

void SearchTableModel::loadHistory(const QString& group) {
  const QDateTime now = m_now();
  const QDate today = now.date();
  const QDateTime monthAgo(today.addMonths(-1), QTime(0, 0));
  QDateTime from, to = now;
  if (group == QLatin1String("Today")) {
    from = QDateTime(today, QTime(0, 0));
  } else if (group == QLatin1String("Last 7 days")) {
    from = QDateTime(today.addDays(-7), QTime(0, 0));
  } else if (group == QLatin1String("This month")) {
    from = monthAgo;
  } else if (group == QLatin1String("Older")) {
    from = now.addYears(-100);
    to = monthAgo;
  } else {
    return;
  }
  startLoad(ScanTracksFolderWorker::HistoryGroup, QString(), group, from, to, {}, QString());
}

void SearchTableModel::replaceTracks(const TrackList& tracks) {
  startLoad(ScanTracksFolderWorker::ITunesPlaylist, QString(), QString(), {}, {}, tracks,
            QString());
}

void SearchTableModel::libraryTracksAdded() {
  // A list emptied or replaced since its load is not that list any more,
  // and one still on its way is read from the library when it comes.
  if (m_installedLoad != m_loadNumber) return;
  if (m_source.category == ScanTracksFolderWorker::AllSongs)
    loadAllSongs();
  else if (m_source.category == ScanTracksFolderWorker::RecentlyAdded)
    loadRecentlyAdded();
}

void SearchTableModel::updateTracks(const TrackList& updated) {
  QSet<const Track*> changed;
  for (const TrackPtr& track : updated)
    if (track) changed.insert(track.get());
  if (changed.isEmpty()) return;
  const TrackList& shown = rows();
  bool any = false;
  for (int row = 0; row < shown.size(); ++row) {
    if (!changed.contains(shown[row].get())) continue;
    any = true;
    emit dataChanged(index(row, 0), index(row, TrackColumnCount - 1));
  }
  // A re-read track may have a new length: the totals are counted again,
  // so a track read twice is not counted twice.
  if (any || isFiltered()) {
    m_listSeconds = listSeconds(m_tracks);
    if (isFiltered()) m_filteredSeconds = listSeconds(m_filtered);
  }
}

void SearchTableModel::removeTracks(const QList<int>& rowList) {
  // The rows are those shown: a shuffle put in place first moves them.
  const QVector<int> shuffle = finishShuffle();
  QList<int> gone = shuffle.isEmpty() ? rowList : rowsAfter(shuffle, rowList);
  std::sort(gone.begin(), gone.end(), std::greater<int>());
  gone.erase(std::unique(gone.begin(), gone.end()), gone.end());
  gone.removeIf([this](int row) { return row < 0 || row >= rowCount(); });
  if (gone.isEmpty()) return;
  const bool filtered = isFiltered();
  TrackList& list = filtered ? m_filtered : m_tracks;
  QSet<const Track*> removedRecords;
  if (filtered) {
    // A track removed from the list leaves the result wherever it shows.
    for (const int row : gone) removedRecords.insert(list[row].get());
    gone.clear();
    for (int row = int(list.size()) - 1; row >= 0; --row)
      if (removedRecords.contains(list[row].get())) gone.append(row);
  }
  for (const int row : std::as_const(gone)) removedRecords.insert(list[row].get());
  removeShownRows(gone);
  if (filtered) {
    m_tracks.removeIf([&](const TrackPtr& t) { return removedRecords.contains(t.get()); });
    m_filteredSeconds = listSeconds(m_filtered);
  }
  ++m_listGeneration;
  if (filtered) ++m_filterGeneration;
  m_listSeconds = listSeconds(m_tracks);
  publish();
  library()->playlistChanged(0);
}

namespace {

// The rows of the entries whose file path an earlier entry has, highest
// first.
QList<int> laterCopies(const TrackList& list) {
  QSet<QString> seen;
  seen.reserve(list.size());
  QList<int> rows;
  for (int row = 0; row < list.size(); ++row) {
    const QString path = list[row]->absolutePath();
    if (seen.contains(path))
      rows.prepend(row);
    else
      seen.insert(path);
  }
  return rows;
}

// The list without the rows (each within the list, no repeats).
TrackList withoutRows(const TrackList& list, const QList<int>& rows) {
  QVector<bool> removed(list.size(), false);
  for (const int row : rows) removed[row] = true;
  TrackList rest;
  rest.reserve(list.size() - rows.size());
  for (qsizetype row = 0; row < list.size(); ++row)
    if (!removed[row]) rest.append(list[row]);
  return rest;
}

}  // namespace

void SearchTableModel::removeShownRows(const QList<int>& gone) {
  TrackList& list = isFiltered() ? m_filtered : m_tracks;
  int runs = 0;
  for (qsizetype i = 0; i < gone.size(); ++i)
    if (i == 0 || gone[i] != gone[i - 1] - 1) ++runs;
  if (runs > kMostRemovedRuns) {
    // Many scattered rows: one pass and a reset rather than a removal
    // from the middle of a long list per run.
    beginResetModel();
    list = withoutRows(list, gone);
    endResetModel();
    return;
  }
  for (qsizetype i = 0; i < gone.size();) {
    qsizetype j = i;
    while (j + 1 < gone.size() && gone[j + 1] == gone[j] - 1) ++j;
    const int first = gone[j], last = gone[i];
    beginRemoveRows(QModelIndex(), first, last);
    list.remove(first, last - first + 1);
    endRemoveRows();
    i = j + 1;
  }
}

bool SearchTableModel::moveTracks(const TrackList& moved, int target) {
  if (isFiltered()) return false;
  // The target is a row shown: a shuffle put in place first moves it.
  const QVector<int> shuffle = finishShuffle();
  if (!shuffle.isEmpty() && target >= 0 && target < shuffle.size())
    target = rowsAfter(shuffle, {target}).constFirst();
  const int count = int(m_tracks.size());
  // How many entries of each record are to move: the first ones.
  QHash<const Track*, int> wanted;
  for (const TrackPtr& track : moved)
    if (track) ++wanted[track.get()];
  QHash<const Track*, QList<int>> taken;  // record -> its moved rows
  QVector<int> kept;                      // the rows that stay, in order
  kept.reserve(count);
  int before = 0;  // moved rows above the target
  bool targetMoves = false;
  for (int row = 0; row < count; ++row) {
    const Track* record = m_tracks[row].get();
    auto want = wanted.find(record);
    if (want != wanted.end() && *want > 0) {
      --*want;
      taken[record].append(row);
      if (row < target) ++before;
      if (row == target) targetMoves = true;
    } else {
      kept.append(row);
    }
  }
  if (taken.isEmpty()) return true;
  QVector<int> block;  // the moved rows in the order given
  for (const TrackPtr& track : moved) {
    if (!track) continue;
    auto rows = taken.find(track.get());
    if (rows == taken.end() || rows->isEmpty()) continue;
    block.append(rows->takeFirst());
  }
  // As for one track dropped on a row: tracks from above the row land
  // after it, tracks from below before it; dropped on one of themselves,
  // they stay where that one was.
  int at = int(kept.size());  // a target outside the rows appends
  if (target >= 0 && target < count) {
    at = target - before + (!targetMoves && before > 0 ? 1 : 0);
  }
  QVector<int> order = kept.mid(0, at);
  order += block;
  order += kept.mid(at);
  reorder(m_tracks, order, true, QAbstractItemModel::NoLayoutChangeHint);
  m_sortColumn = 0;  // the same sort asked again sorts
  publish();
  library()->playlistChanged(0);
  return true;
}

void SearchTableModel::removeDuplicates() {
  finishShuffle();
  const QList<int> copies = laterCopies(m_tracks);
  if (copies.isEmpty()) return;
  if (!isFiltered()) {
    removeShownRows(copies);
  } else {
    beginResetModel();
    m_tracks = withoutRows(m_tracks, copies);
    m_filtered = withoutRows(m_filtered, laterCopies(m_filtered));
    m_filteredSeconds = listSeconds(m_filtered);
    ++m_filterGeneration;
    endResetModel();
  }
  ++m_listGeneration;
  m_listSeconds = listSeconds(m_tracks);
  publish();
  library()->playlistChanged(0);
}

void SearchTableModel::shuffleTracks() {
  m_sortColumn = 0;  // the same sort asked again sorts
  // Copying a list in a new order takes a reference on every record, a
  // cache miss each, into a new array: 100,000 rows are a frame's worth
  // of work, done on the pool when the list cannot be shuffled in place.
  constexpr qsizetype kCopyOffThreadRows = 4096;
  if (m_shuffle) {
    // The order still being copied, shuffled again: both in one copy.
    const QVector<int> first = m_shuffle->order;
    const QVector<int> second = shuffledOrder(first.size());
    QVector<int> both(first.size());
    for (qsizetype i = 0; i < both.size(); ++i) both[i] = first[second[i]];
    startShuffleCopy(std::move(both));
    return;
  }
  if (m_tracks.size() >= kCopyOffThreadRows && listHeldElsewhere()) {
    startShuffleCopy(shuffledOrder(m_tracks.size()));
    return;
  }
  changeOrder(m_tracks, !isFiltered(), QAbstractItemModel::NoLayoutChangeHint,
              [this](const QVector<int>& oldRows) {
                // The library's list 0 shares the array: taken over and given
                // back shuffled in one step under the library's lock.
                QVector<int> rows;
                bool done = false;
                library()->changeWorkingPlaylist(0, [&](TrackList& published) {
                  if (published.constData() != m_tracks.constData() ||
                      published.size() != m_tracks.size())
                    return;
                  m_tracks = TrackList();
                  rows = shuffled(published, oldRows);
                  m_tracks = published;
                  done = true;
                });
                if (!done) rows = shuffled(m_tracks, oldRows);
                return rows;
              });
  publish();
  library()->playlistChanged(0);
}

bool SearchTableModel::listHeldElsewhere() {
  if (m_tracks.isDetached()) return false;
  bool elsewhere = true;
  library()->changeWorkingPlaylist(0, [&](TrackList& published) {
    if (published.constData() != m_tracks.constData() || published.size() != m_tracks.size())
      return;
    m_tracks = TrackList();
    elsewhere = !published.isDetached();
    m_tracks = published;
  });
  return elsewhere;
}

void SearchTableModel::startShuffleCopy(QVector<int> order) {
  const quint64 serial = ++m_shuffleSerial;
  m_shuffle = PendingShuffle{order, m_listGeneration};
  runOffThread(
      this, [list = m_tracks, order] { return reordered(list, order); },
      [=, this](Reordered shuffled) {
        if (serial != m_shuffleSerial || !m_shuffle ||
            m_shuffle->listGeneration != m_listGeneration) {
          // Another shuffle added to it, it was put in place meanwhile, or
          // another list came.
          release(std::move(shuffled.tracks));
          return;
        }
        m_shuffle.reset();
        installOrder(m_tracks, std::move(shuffled), !isFiltered(),
                     QAbstractItemModel::NoLayoutChangeHint);
        publish();
        library()->playlistChanged(0);
      });
}

QVector<int> SearchTableModel::finishShuffle() {
  if (!m_shuffle) return {};
  const PendingShuffle pending = std::move(*m_shuffle);
  m_shuffle.reset();  // its copy is let go of when it comes
  if (pending.listGeneration != m_listGeneration) return {};
  const bool shown = !isFiltered();
  reorder(m_tracks, pending.order, shown, QAbstractItemModel::NoLayoutChangeHint);
  publish();
  library()->playlistChanged(0);
  return shown ? pending.order : QVector<int>();
}

void SearchTableModel::clearList() {
  ++m_loadNumber;  // a load still under way would fill the list again
  setTracks(TrackList(), m_source, 0);
}

void SearchTableModel::clearTracks() {
  clearList();
  library()->playlistChanged(0);
}

// The tracks of the rows (every row when there are none) of a shown list
// that are supported audio files the library's cache holds, in row order.
// Reads only its arguments and the library's cache: any thread.
static TrackList playlistTracks(const TrackList& shown, std::optional<QList<int>> rows) {
  TrackList tracks;
  const auto take = [&](const TrackPtr& track) {
    if (!track) return;
    const QString path = track->absolutePath();
    if (!isSupportedAudioFile(path)) return;
    if (TrackPtr cached = library()->getTrack(path)) tracks << cached;
  };
  if (!rows) {
    tracks.reserve(shown.size());
    for (const TrackPtr& track : shown) take(track);
    return tracks;
  }
  std::sort(rows->begin(), rows->end());
  for (const int row : std::as_const(*rows))
    if (row >= 0 && row < shown.size()) take(shown.at(row));
  return tracks;
}

TrackList SearchTableModel::playlistFromRows(const QList<int>& rowList) const {
  return playlistTracks(rows(), rowList);
}

PlaylistStore* SearchTableModel::store() {
  if (!m_store) {
    m_store = new PlaylistStore(library(), this);
    connect(m_store, &PlaylistStore::finished, this, &SearchTableModel::exportFinished);
  }
  return m_store;
}

int SearchTableModel::exportTracks(const QString& name, int format, const QList<int>& rowList) {
  return exportRows(name, format, rowList);
}

int SearchTableModel::exportAllRows(const QString& name, int format) {
  return exportRows(name, format, std::nullopt);
}

int SearchTableModel::exportRows(const QString& name, int format,
                                 const std::optional<QList<int>>& rowList) {
  // The rows are taken from the list as shown now (the store's copy shares
  // its array, and later edits detach from it); the tracks are picked on
  // the store's thread, a 100,000-row list being too long for the GUI
  // thread's frame.
  return store()->exportTracks(format, name,
                               [shown = rows(), rowList] { return playlistTracks(shown, rowList); });
}

int SearchTableModel::storeList(const QString& url) {
  // The store gets the list as it is now; later edits are later jobs.
  finishShuffle();
  return store()->rewritePlaylist(url, m_tracks);
}

void SearchTableModel::renameSource(const QString& from, const QString& to) {
  constexpr int kPlaylist = ScanTracksFolderWorker::PlaylistFile;
  if (m_source.category == kPlaylist && m_source.path == from) m_source.path = to;
  if (m_loadSource.category == kPlaylist && m_loadSource.path == from) m_loadSource.path = to;
}

}  // namespace dj::dbase
