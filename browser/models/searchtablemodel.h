#pragma once

#include <QAbstractItemModel>
#include <QDateTime>
#include <QHash>
#include <QRandomGenerator>
#include <QSet>
#include <QSize>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

#include "browser/models/trackmatch.h"
#include "library/track.h"

namespace dj::dbase {

class PlaylistStore;
class TrackSearchIndex;
class ScanTracksFolderWorker;
class ThreadStartQueue;

// Where a shown list came from: its browser category and its path.
struct TrackListSource {
  int category = 24;  // no source
  QString path;
};

// The model behind the library panel's track table: one row per track of
// the shown list, one column per track column. It keeps its rows as a
// TrackList (no record copied) and publishes them as the library's working
// list 0 after every change; while a search is active it shows the search
// result instead (filtered mode).
//
// Cells read the records' texts when painted; only the match scores are
// kept, per record, for the current reference track. Sorting and searching
// run on worker threads over a shared snapshot of the list, and the GUI
// thread installs their result: a new list is a reset, a new order a
// layout change with the persistent indexes moved (a selection follows its
// tracks), a repaint-only change one dataChanged over the table. A result
// for a list that changed meanwhile is not installed.
//
// GUI thread only.
class SearchTableModel : public QAbstractItemModel {
  Q_OBJECT
 public:
  static constexpr QSize kCoverSize{100, 20};

  // cacheSlot: the panel's channel.
  SearchTableModel(QObject* parent, int cacheSlot);
  ~SearchTableModel() override;

  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // Shows tracks (null entries dropped) as the list of source, with the
  // given total length; a new list forgets the last sort.
  void setTracks(const TrackList& tracks, const TrackListSource& source, int seconds);
  TrackList tracks() const { return m_tracks; }  // the list, unfiltered
  TrackListSource source() const { return m_source; }
  int cacheSlot() const { return m_cacheSlot; }
  bool isFiltered() const { return !m_searchText.isEmpty() || !m_filtered.isEmpty(); }
  TrackPtr trackAt(int row) const;  // null outside the rows

  // The loaders. Each has its list built by the model's worker thread and
  // installs it with one reset, recording its source; a result of any load
  // but the latest is dropped. The worker loads also name the library's
  // current category.
  void loadFolder(const QString& folder);
  void loadPlaylistFile(const QString& path);
  void loadAllSongs();
  void loadAllSamples();
  void loadSamples();
  void loadRecordings();
  void loadArtist(const QString& artist);
  void loadGenre(const QString& genre);
  void loadRecentlyAdded();
  void loadMostPlayed();
  // "Today", "Last 7 days", "This month" or "Older"; any other name keeps
  // the list shown.
  void loadHistory(const QString& group);
  // An iTunes playlist's tracks: the cached record of each path taken
  // instead, and files changed since their date was noted read again.
  void replaceTracks(const TrackList& tracks);
  // The library took in new tracks (a folder import): a list shown that is
  // made from its records (All Songs, Recently Added) is loaded again, so
  // that they show without a click; any other list stays as it is.
  void libraryTracksAdded();

  // The rows of re-read tracks repainted and the footer recounted.
  void updateTracks(const TrackList& updated);
  // Removes exactly the given rows, in any order. In filtered mode the
  // result's rows go, and every occurrence of their tracks in the list.
  void removeTracks(const QList<int>& rows);
  // Empties the list; a load under way is dropped.
  void clearList();
  // As clearList, and the library's playlist 0 is told.
  void clearTracks();
  // Moves tracks of the list (by record, the first entry of each not yet
  // moved) so that they stand together, in the given order, at the track
  // of row `target`: after it when they came from above it, before it
  // otherwise; a target outside the rows appends them. Records the list
  // does not hold are skipped. A layout
  // change (a selection follows its tracks), then the library's playlist 0
  // is told. Refused (false) while a search result is shown: its rows are
  // not the list's.
  bool moveTracks(const TrackList& tracks, int target);
  // Keeps one entry per file path, the first, in order; the library's
  // playlist 0 is told when any went.
  void removeDuplicates();
  // Puts the list in a random order (a layout change); the library's
  // playlist 0 is told. Every order is equally likely; the draws come
  // from the model's own generator, seeded from the system unless set (the
  // same seed, the same order). The order is drawn at once; a long list
  // another holder shares is copied in it off the GUI thread and installed
  // when the copy comes. Meanwhile another shuffle adds its order to it,
  // a change of the list (sort, move, removal, store) puts it in place
  // first, and a new list drops it.
  void shuffleTracks();
  void setShuffleSeed(quint32 seed) { m_random.seed(seed); }
  // The rows' tracks (in row order) that are supported audio files the
  // library's cache holds; neither the shown nor the working list changes.
  TrackList playlistFromRows(const QList<int>& rows) const;
  // Writes playlistFromRows(rows) as a new playlist of that format (0 M3U,
  // 1 PLS, 2 XSPF) off the GUI thread; exportFinished tells how it went.
  int exportTracks(const QString& name, int format, const QList<int>& rows);
  // As exportTracks over every row.
  int exportAllRows(const QString& name, int format);
  // Rewrites the library playlist of file `url` with the list (unfiltered,
  // in order) off the GUI thread, after the jobs asked for before;
  // exportFinished tells how it went.
  int storeList(const QString& url);
  // The shown list came from playlist file `from`, which is now `to` (it
  // was renamed); any other source stays.
  void renameSource(const QString& from, const QString& to);

  // What "now" is for the date windows; the wall clock unless set.
  void setClock(std::function<QDateTime()> now) { m_now = std::move(now); }
  // The start queue the worker goes through; before the first load.
  void setStartQueue(ThreadStartQueue* queue) { m_startQueue = queue; }

  // Every cell repainted (played marks, genre colours, key notation).
  void refreshLayout();

  // The reference track of the Match column, read now; an empty path
  // keeps the current one.
  void setMatchReference(const QString& path);
  QString matchReference() const { return m_matchReference; }

  // The footer: "12 songs, 1:02:05", empty when the rows have no length.
  QString totalInfoText() const;

  // Sorts the shown list by column (1 .. 27) in order (a Qt::SortOrder),
  // and in filtered mode the library list too; sortFinished() once the
  // order is installed. The same column and order again sort nothing.
  void sortTracks(int column, int order);
  // Sorts the library list alone, whatever the mode.
  void sortLibraryList(int column, int order);
  int sortColumn() const { return m_sortColumn; }
  int sortOrder() const { return m_sortOrder; }

  // Searches the library list for text in the fields of the mask (the
  // library's SearchField bits); searchFinished() once the result shows. A
  // newer search supersedes a running one; an empty text ends filtered
  // mode at once.
  void searchTracks(const QString& text, int fields);
  QString searchText() const { return m_searchText; }

 signals:
  void updateTable();
  void sendLoadingMessage(QString message);
  void sortFinished();
  void searchFinished();
  void exportFinished(int jobId, QString path, bool ok);
  // A notice for the status line about the list just shown (the entries a
  // playlist's table left out).
  void sendNotice(QString notice);

 public slots:
  // A scan result for folder selectedDir.
  void updateTrackFiles(dj::dbase::TrackList tracks, QString selectedDir);
  void filterDirThreadFinished() {}
  void sendLoadingNotif(QString selectedDir);
  // The cover cache has the picture asked for with row `data` as its tag.
  void updateCoverForTrack(QString track, QSize resolution, QVariant data);

 protected:
  // Asks the library for a track's cover, tagged with its row.
  virtual void askForCover(const TrackPtr& track, int row) const;

 private:
  const TrackList& rows() const { return isFiltered() ? m_filtered : m_tracks; }
  QVariant displayValue(const Track& track, int column, int row) const;
  QVariant matchText(const Track& track) const;
  void publish();
  void makeSearchIndexAhead();
  void startSort(int column, int order, bool filteredToo);
  // A list in a new order, with where each old row went; made off the GUI
  // thread.
  struct Reordered {
    TrackList tracks;
    QVector<int> newRowOf;
    bool valid = false;
  };
  // The list in the order (new position -> old row); any thread.
  static Reordered reordered(const TrackList& list, const QVector<int>& order);
  // Puts a list in its new order and answers the new rows of the given old
  // rows (-1: gone).
  using Install = std::function<QVector<int>(const QVector<int>& oldRows)>;
  // Puts list in its new order with install(); shown lists move their
  // persistent indexes to the rows it answers, in a layout change.
  void changeOrder(TrackList& list, bool shown, QAbstractItemModel::LayoutChangeHint hint,
                   const Install& install);
  // Shuffles list with the model's generator, in place when the model holds
  // it alone; answers the new rows of oldRows.
  QVector<int> shuffled(TrackList& list, const QVector<int>& oldRows);
  // Swaps in the list's new order made by reordered().
  void installOrder(
      TrackList& list, Reordered&& sorted, bool shown,
      QAbstractItemModel::LayoutChangeHint hint = QAbstractItemModel::VerticalSortHint);
  // A shuffled order of count rows (new position -> old row), drawn from
  // the model's generator as a shuffle of the list would draw it.
  QVector<int> shuffledOrder(qsizetype count);
  // Whether anyone but the model and the library's list 0 holds the list.
  bool listHeldElsewhere();
  // Copies the list in the shuffled order on the library's pool.
  void startShuffleCopy(QVector<int> order);
  // A shuffle whose copy has not come yet is put in place now; answers
  // its order (new position -> old row) when the shown rows moved.
  QVector<int> finishShuffle();
  // Puts list into the order (new position -> old row); shown lists move
  // their persistent indexes.
  void reorder(TrackList& list, const QVector<int>& order, bool shown,
               QAbstractItemModel::LayoutChangeHint hint = QAbstractItemModel::VerticalSortHint);
  // Puts the list (shared with the library's list 0) in the order.
  void permuteList(const QVector<int>& order);
  // Removes the rows (highest first, no repeats) of the shown list, a run
  // of adjacent rows at a time.
  void removeShownRows(const QList<int>& descendingRows);
  void startSearch(quint64 serial, const QString& text, int fields);
  // The rows' tracks picked and written by the store (every row when
  // there are none).
  int exportRows(const QString& name, int format, const std::optional<QList<int>>& rows);
  void startLoad(int kind, const QString& path, const QString& text, const QDateTime& from,
                 const QDateTime& to, const TrackList& tracks, const QString& categoryName);
  void installLoad(const TrackList& tracks, quint64 job, int seconds);

  int m_cacheSlot = 0;
  TrackList m_tracks;
  TrackListSource m_source;
  int m_listSeconds = 0;
  quint64 m_listGeneration = 0;  // counts changes of m_tracks
  int m_sortColumn = 0;          // 0: not sorted since the list came
  int m_sortOrder = Qt::AscendingOrder;

  QString m_searchText;
  TrackList m_filtered;
  int m_filteredSeconds = 0;
  quint64 m_filterGeneration = 0;
  quint64 m_searchSerial = 0;  // the latest search asked for
  // What the searches of the list read, made by the first of them.
  std::shared_ptr<const TrackSearchIndex> m_searchIndex;
  quint64 m_searchIndexGeneration = 0;  // the m_listGeneration it belongs to
  quint64 m_indexAheadGeneration = 0;   // the list whose index is made ahead

  QString m_matchReference;
  std::optional<MatchReference> m_reference;
  mutable QHash<const Track*, int> m_scores;  // for m_reference
  mutable QSet<const Track*> m_coversAsked;   // since the list came

  std::unique_ptr<ScanTracksFolderWorker> m_worker;
  ThreadStartQueue* m_startQueue = nullptr;
  quint64 m_loadNumber = 0;      // the latest load asked for
  quint64 m_installedLoad = 0;   // the load whose list was installed last
  TrackListSource m_loadSource;  // its source
  std::function<QDateTime()> m_now;
  PlaylistStore* store();
  PlaylistStore* m_store = nullptr;
  QRandomGenerator m_random{QRandomGenerator::securelySeeded()};
  // A shuffle being copied off the GUI thread: its order, and the list it
  // is for.
  struct PendingShuffle {
    QVector<int> order;
    quint64 listGeneration = 0;
  };
  std::optional<PendingShuffle> m_shuffle;
  quint64 m_shuffleSerial = 0;  // the latest copy asked for
};

}  // namespace dj::dbase
