/*
 * Presents a tree of BrowserTreeItem nodes to Qt views and carries out the panel's operations on
 * it. A valid index carries its node's pointer, so requests reach nodes through itemFor and nodes
 * become indexes again through indexOf. Children are filled late: rowCount queues an unlisted
 * node, populateScheduled fills it from the event loop, and its rows are announced through the
 * host functions implemented here. Folder listings arrive from the listing thread at DirReady.
 * Dropped audio files go to the PlaylistStore, whose finished signal leads to the new playlist's
 * node.
 */
#include "browser/models/browsermodel.h"

#include <QBrush>
#include <QDir>
#include <QHash>
#include <QElapsedTimer>
#include <QMimeData>
#include <QPointer>
#include <QTimer>

#include "browser/models/playliststore.h"
#include "library/dirthread.h"
#include "library/playlistpaths.h"
#include "library/supportedfiles.h"
#include "library/yplaylistdatabase.h"

namespace dj::dbase {

namespace {

// A node without a file gives an empty string, which keeps it from matching a real path in the
// comparisons below.
QString cleanAbsolutePath(const QFileInfo& info) {
  return info.filePath().isEmpty() ? QString() : QDir::cleanPath(info.absoluteFilePath());
}

}  // namespace

BrowserModel::BrowserModel(QObject* parent, int browserChannel)
    : QAbstractItemModel(parent), channel(browserChannel) {
  init();
}

BrowserModel::~BrowserModel() {
  // The list is emptied before its items are deleted, so m_retired holds no dangling pointers
  // meanwhile. The root then loses its host before it is deleted, because that host is this model,
  // already on its way out.
  qDeleteAll(std::exchange(m_retired, {}));
  rootItem->setHost(nullptr);
  delete rootItem;
}

void BrowserModel::init() {
  // Registered under both spellings, with and without the namespace, because queued delivery needs
  // the type known to Qt's meta-type system.
  qRegisterMetaType<BrowserTreeInfoPtr>("BrowserTreeInfoPtr");
  qRegisterMetaType<BrowserTreeInfoPtr>("dj::dbase::BrowserTreeInfoPtr");
  if (YPlaylistDatabase* library = YPlaylistDatabase::instance()) {
    // The queued connection makes DirReady run in this object's thread, from its event loop, and
    // not in the thread that did the listing.
    m_listingThread = library->dirThread();
    if (m_listingThread)
      connect(m_listingThread, &DirThread::itemReady, this, &BrowserModel::DirReady,
              Qt::QueuedConnection);
  }
  rootItem = new BrowserTreeItem(nullptr);
  rootItem->isRoot = true;
  rootItem->populate();  // before any view: nothing to announce yet
  rootItem->setHost(this);
  // The folder a DJ copies playlist files into is there from the first
  // start, and watched.
  const QString folder = playlistExportFolder();
  // The folder has to exist before addPath, as QFileSystemWatcher does not take a path that is not
  // there.
  QDir().mkpath(folder);
  m_playlistFolder.addPath(folder);
  // This timer serves the retry in relistPlaylistFolder while writes are queued; a change of the
  // folder itself calls that function directly.
  m_playlistRelist.setSingleShot(true);
  m_playlistRelist.setInterval(100);
  connect(&m_playlistRelist, &QTimer::timeout, this, &BrowserModel::relistPlaylistFolder);
  connect(&m_playlistFolder, &QFileSystemWatcher::directoryChanged, this,
          [this] { relistPlaylistFolder(); });
}

// Compares the files that should be listed with the nodes present and changes just the difference,
// so nodes that stay keep their indexes, and with them the views' selection.
void BrowserModel::relistPlaylistFolder() {
  BrowserTreeItem* playlists = section(PlaylistsCategory);
  if (!playlists || !playlists->populated) return;  // listed whole when opened
  YPlaylistDatabase* library = YPlaylistDatabase::instance();
  if (!library) return;
  // Each try that still finds queued writes starts the 100 ms timer again, so the check repeats
  // until the library has answered them.
  if (library->hasQueuedWrites()) {
    m_playlistRelist.start();
    return;
  }
  // What a listing now would hold, as populate lists it.
  QHash<QString, QString> ids;  // a library playlist's id by its file
  QStringList wanted;
  for (const PlaylistRow& row : library->playlistRows()) {
    if (row.url.isEmpty() || !QFileInfo::exists(row.url)) continue;
    const QString path = QDir::cleanPath(row.url);
    ids.insert(path, row.id);
    wanted << path;
  }
  const QString folder = playlistExportFolder();
  // Files in the folder that no library row names are listed too, without an id. Those already in
  // ids are skipped, or a playlist in the library would be wanted twice.
  for (const QString& name : library->playlistFiles()) {
    const QString path = QDir::cleanPath(folder + "/" + name);
    if (!ids.contains(path) && playlistFileKind(QFileInfo(path)) != PlaylistNone) wanted << path;
  }
  QSet<QString> listed;
  // Runs from the last row to the first so that a removal does not shift rows still to be visited.
  for (int row = playlists->childCount() - 1; row >= 0; --row) {
    BrowserTreeItem* child = playlists->child(row);
    const QString path = cleanAbsolutePath(child->fileInfo);
    if (child->category != PlaylistFileCategory) continue;
    if (!wanted.contains(path)) {
      playlists->removeChild(row);
      continue;
    }
    // A node listed from its file alone gets its id here once the library has a row for that file.
    if (child->itemId.isEmpty()) child->itemId = ids.value(path);
    listed.insert(path);
  }
  for (const QString& path : std::as_const(wanted)) {
    if (listed.contains(path)) continue;
    BrowserTreeItem* item = playlists->makeChild(path, PlaylistFileCategory, false);
    item->itemId = ids.value(path);
    playlists->appendChild(item);
  }
}

// The old store is disconnected first, so jobs it still finishes no longer reach this model. A
// null store is accepted; store() then makes one when it is next needed.
void BrowserModel::setPlaylistStore(PlaylistStore* playlistStore) {
  if (m_store) disconnect(m_store, nullptr, this, nullptr);
  m_store = playlistStore;
  if (!m_store) return;
  connect(m_store, &PlaylistStore::finished, this, &BrowserModel::playlistWritten);
  connect(m_store, &PlaylistStore::refused, this,
          [this](int, const QString& path, const QString& reason) {
            emit playlistNotChanged(
                tr("Playlist %1 was not changed: %2.").arg(QFileInfo(path).fileName(), reason));
          });
}

// m_store is a QPointer, so a store destroyed elsewhere reads as null and is replaced here. The
// store made here has the model as its parent and is deleted with it.
PlaylistStore* BrowserModel::store() {
  if (!m_store) setPlaylistStore(new PlaylistStore(YPlaylistDatabase::instance(), this));
  return m_store;
}

// Items and indexes.

BrowserTreeItem* BrowserModel::itemFor(const QModelIndex& index) const {
  // The invalid index stands for the root, so callers that must not act on the root check the
  // index themselves. The cast relies on createIndex being given a BrowserTreeItem in both indexOf
  // and index.
  return index.isValid() ? static_cast<BrowserTreeItem*>(index.internalPointer()) : rootItem;
}

// The row is asked of the node each time, not stored, so the index fits the tree as it is now. The
// root, a null item and an item with a negative row all give the invalid index.
QModelIndex BrowserModel::indexOf(BrowserTreeItem* item) const {
  if (!item || item == rootItem) return QModelIndex();
  const int row = item->row();
  return row < 0 ? QModelIndex() : createIndex(row, 0, item);
}

BrowserTreeItem* BrowserModel::section(CATEGORY category) const {
  for (BrowserTreeItem* item : rootItem->children())
    if (item->category == category) return item;
  return nullptr;
}

QModelIndex BrowserModel::sectionIndex(CATEGORY category) const {
  return indexOf(section(category));
}

// Without favourites this is the root's child count, that is, the row after the last section.
int BrowserModel::firstFavoriteRow() const {
  int row = 0;
  while (row < rootItem->childCount() && rootItem->child(row)->category != FavoriteFolderCategory)
    ++row;
  return row;
}

// The host side: children changes announced to the views.

void BrowserModel::beginInsertChildren(BrowserTreeItem* parent, int first, int last) {
  // For the root, indexOf gives the invalid index, which is Qt's parent for top-level rows. Both
  // first and last are included in the range.
  beginInsertRows(indexOf(parent), first, last);
}
void BrowserModel::endInsertChildren() { endInsertRows(); }
void BrowserModel::beginRemoveChildren(BrowserTreeItem* parent, int first, int last) {
  beginRemoveRows(indexOf(parent), first, last);
}
void BrowserModel::endRemoveChildren() { endRemoveRows(); }
DirThread* BrowserModel::listingThread() const { return m_listingThread; }

// Takes ownership of items that have left the tree. Up to 256 are deleted at once; a longer list
// waits in m_retired for deleteRetired.
void BrowserModel::retireChildren(QList<BrowserTreeItem*> items) {
  constexpr qsizetype kDeletedAtOnce = 256;
  if (items.size() <= kDeletedAtOnce) {
    qDeleteAll(items);
    return;
  }
  // A timer is started just when nothing was waiting, because deleteRetired sets its own next turn
  // as long as items remain.
  if (m_retired.isEmpty()) QTimer::singleShot(0, this, &BrowserModel::deleteRetired);
  m_retired.append(std::move(items));
}

void BrowserModel::deleteRetired() {
  constexpr qint64 kSliceNs = 2'000'000;
  QElapsedTimer slice;
  slice.start();
  // The clock is read after every 64th deletion, so a turn ends at the first such check past 2 ms:
  // at 128 items, for example, if 64 took 1.5 ms. Taking from the end avoids moving the rest of
  // the list.
  for (int deleted = 1; !m_retired.isEmpty(); ++deleted) {
    delete m_retired.takeLast();
    if (deleted % 64 == 0 && slice.nsecsElapsed() > kSliceNs) break;
  }
  if (!m_retired.isEmpty()) QTimer::singleShot(0, this, &BrowserModel::deleteRetired);
}

// Callable from the const rowCount, hence the mutable queue and the const_cast. An item already
// loading or queued is left alone, and one timer serves the whole queue because it is started only
// when the queue was empty.
void BrowserModel::schedulePopulate(BrowserTreeItem* item) const {
  if (item->loading) return;
  for (const QPointer<BrowserTreeItem>& queued : m_toPopulate)
    if (queued == item) return;
  if (m_toPopulate.isEmpty())
    QTimer::singleShot(0, const_cast<BrowserModel*>(this), &BrowserModel::populateScheduled);
  m_toPopulate.append(item);
}

void BrowserModel::populateScheduled() {
  // The queue is taken whole first: a request made while items populate finds it empty, starts a
  // new timer and waits for the next turn. Items deleted since they were queued have become null
  // pointers, and those filled meanwhile are skipped.
  const QList<QPointer<BrowserTreeItem>> items = std::exchange(m_toPopulate, {});
  for (const QPointer<BrowserTreeItem>& item : items)
    if (item && !item->populated) item->populate();
}

// The model.

QModelIndex BrowserModel::index(int row, int column, const QModelIndex& parent) const {
  // hasIndex calls rowCount, so asking for an index under an unlisted item also queues that item;
  // until its rows are there the result is invalid.
  if (!hasIndex(row, column, parent)) return QModelIndex();
  BrowserTreeItem* child = itemFor(parent)->child(row);
  return child ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex BrowserModel::parent(const QModelIndex& child) const {
  if (!child.isValid()) return QModelIndex();
  BrowserTreeItem* parentItem = itemFor(child)->parentItem();
  return indexOf(parentItem);
}

// Despite being const, this is what sets listing off. It returns the count the item has now, often
// 0 on the first call, and the views learn of later rows through beginInsertRows.
int BrowserModel::rowCount(const QModelIndex& parent) const {
  if (parent.column() > 0) return 0;
  BrowserTreeItem* item = itemFor(parent);
  if (item == rootItem) return item->childCount();
  // An outdated artist list is marked unlisted again, which queues it below; its present rows stay
  // and are counted until then.
  if (item->category == ArtistNodeCategory && item->populated) {
    const YPlaylistDatabase* library = YPlaylistDatabase::instance();
    if (library && library->artistListOutOfDate()) item->populated = false;
  }
  // The item's updateItemView is not answered with a layout change: its
  // rows were announced one by one already, and a layout change would make
  // a view lay out every row again.
  if (!item->populated) schedulePopulate(item);
  return item->childCount();
}

bool BrowserModel::hasChildren(const QModelIndex& parent) const {
  if (parent.column() > 0) return false;
  const BrowserTreeItem* item = itemFor(parent);
  const bool folder = item->category == FolderCategory ||
                      item->category == FavoriteFolderCategory ||
                      item->category == DocumentsCategory || item->category == MusicCategory;
  // Answering without rowCount is what keeps a folder from being listed just because it is drawn.
  // One that is listed, is loading or has no path goes by its real count.
  if (folder && !item->populated && !item->loading && item->hasPath) return true;
  return rowCount(parent) > 0;
}

int BrowserModel::columnCount(const QModelIndex& parent) const {
  return !parent.isValid() || parent.column() == 0 ? 1 : 0;
}

QVariant BrowserModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return QVariant();
  const BrowserTreeItem* item = itemFor(index);
  QFileInfo info = item->fileInfo;
  // Links are followed for the path and name roles alone; the text on display stays that of the
  // link.
  if (resolveShortcuts && (role == FilePathRole || role == FileNameRole) && info.isSymLink())
    info = QFileInfo(info.symLinkTarget());
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      if (index.column() != 0) {
        qWarning("data: invalid display value column %d", index.column());
        return QVariant();
      }
      return item->loading && item->expandAfterPopulating ? item->name() + tr("(Loading)")
                                                          : item->name();
    case FilePathRole:
      return cleanAbsolutePath(info);
    case FileNameRole:
      // A drive answers with its path, since a root path such as C:/ has no file name.
      if (item->isDrive) return cleanAbsolutePath(info);
      return item->displayName.isEmpty() ? info.fileName() : item->displayName;
    case ItemIdRole:
      return item->itemId;
    case CategoryRole:
      return int(item->category);
    default:
      return QVariant();
  }
}

QVariant BrowserModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal)
    return QAbstractItemModel::headerData(section, orientation, role);
  if (role == Qt::ForegroundRole) return QBrush(Qt::white);
  if (role == Qt::DisplayRole && section == 0) return tr("FOLDERS");
  return QVariant();
}

// Every item takes drops as far as the view can tell; dropMimeData and dropUrls sort out the
// targets that do not. Dragging is limited to favourites, the one kind moveFavorite moves.
Qt::ItemFlags BrowserModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDropEnabled;
  if (itemFor(index)->category == FavoriteFolderCategory) flags |= Qt::ItemIsDragEnabled;
  return flags;
}

QStringList BrowserModel::mimeTypes() const {
  return {QString::fromLatin1(kFavoriteRowMime), QStringLiteral("text/uri-list")};
}

// The last top-level index in the list sets the row. Without one the data holds -1, which
// moveFavorite turns down.
QMimeData* BrowserModel::mimeData(const QModelIndexList& indexes) const {
  int row = -1;
  for (const QModelIndex& index : indexes)
    if (index.column() == 0 && !index.parent().isValid()) row = index.row();
  auto* data = new QMimeData;
  data->setData(QString::fromLatin1(kFavoriteRowMime), QByteArray::number(row));
  return data;
}

Qt::DropActions BrowserModel::supportedDropActions() const { return Qt::MoveAction; }

// The item under the drop decides, not the position between rows, so a drop on empty space, with
// an invalid parent, is refused. File URLs are looked at before the favourite format.
bool BrowserModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                const QModelIndex& parent) {
  Q_UNUSED(row);
  Q_UNUSED(column);
  if (!data || !parent.isValid() || action != Qt::MoveAction) return false;
  if (data->hasUrls()) {
    dropUrls(parent, data->urls());
    return true;
  }
  const QString format = QString::fromLatin1(kFavoriteRowMime);
  if (!data->hasFormat(format)) return false;
  bool ok = false;
  const int from = data->data(format).trimmed().toInt(&ok);
  if (ok) moveFavorite(from, parent);
  return true;
}

bool BrowserModel::moveFavorite(int from, const QModelIndex& target) {
  if (from < 0 || from >= rootItem->childCount() ||
      rootItem->child(from)->category != FavoriteFolderCategory)
    return false;
  // The top-level row the drop landed on; favourites stay below the
  // sections, so a drop on a section puts the folder first among them.
  QModelIndex top = target;
  while (top.parent().isValid()) top = top.parent();
  // With sections in rows 0 to 3 and favourites in 4 to 6, a drop on row 1 gives max(1, 4) = 4.
  const int to = std::max(top.row(), firstFavoriteRow());
  // beginMoveRows refuses a move onto the same place, so that case goes straight to the selection.
  // Moving row 4 to 6 passes 7 as Qt's destination, moving 6 to 4 passes 4; moveChild takes the
  // final row in both cases.
  if (to != from) {
    // Qt counts the destination before the move: past the moved row, one more.
    if (!beginMoveRows(QModelIndex(), from, from, QModelIndex(), to > from ? to + 1 : to))
      return false;
    rootItem->moveChild(from, to);
    endMoveRows();
  }
  emit selectIndex(index(to, 0), false);
  return true;
}

void BrowserModel::dropUrls(const QModelIndex& target, const QList<QUrl>& urls) {
  BrowserTreeItem* item = itemFor(target);
  if (item->category != PlaylistFileCategory && item->category != PlaylistsCategory) return;
  const bool newPlaylist = item->category == PlaylistsCategory;
  YPlaylistDatabase* library = YPlaylistDatabase::instance();
  if (newPlaylist) {
    // The slot behind the signal has to set the name and format before it returns, so it must be
    // connected directly. The name is cleared first so that an empty one afterwards means no
    // playlist was chosen, not a name left from the last drop.
    pendingPlaylistName.clear();
    emit showSavePlaylistDlg();
    if (pendingPlaylistName.isEmpty()) {
      emit selectIndex(target, false);
      return;
    }
  }
  // Supported audio files the library holds, in the order dropped.
  TrackList tracks;
  for (const QUrl& url : urls) {
    if (!url.isLocalFile()) continue;
    const QString path = url.toLocalFile();
    if (!isSupportedAudioFile(path)) continue;
    // Looked up by the path as dropped, then by the canonical one, which finds a track dropped
    // through a symbolic link. canonicalFilePath is empty when the file does not exist.
    TrackPtr track = library ? library->getTrack(QDir::cleanPath(path)) : TrackPtr();
    if (!track && library) {
      const QString canonical = QFileInfo(path).canonicalFilePath();
      if (!canonical.isEmpty()) track = library->getTrack(canonical);
    }
    if (track) tracks << track;
  }
  if (newPlaylist) {
    // The job id is remembered so that playlistWritten can tell a new playlist from an append. The
    // node follows when the store reports the job finished.
    m_newPlaylistJobs.insert(
        store()->exportTracks(pendingPlaylistFormat, pendingPlaylistName, tracks));
    return;
  }
  if (!tracks.isEmpty()) store()->appendTracks(cleanAbsolutePath(item->fileInfo), tracks);
  emit selectIndex(target, false);
}

void BrowserModel::playlistWritten(int jobId, const QString& path, bool ok) {
  // remove comes first so that a failed job's id is dropped as well. Appending jobs were never in
  // the set and end here, as their playlist has a node already.
  if (!m_newPlaylistJobs.remove(jobId) || !ok || path.isEmpty()) return;
  const QModelIndex playlists = sectionIndex(PlaylistsCategory);
  if (!playlists.isValid()) return;
  // A playlist written over one of the same name keeps its node.
  QModelIndex added;
  BrowserTreeItem* section = itemFor(playlists);
  for (BrowserTreeItem* child : section->children())
    if (cleanAbsolutePath(child->fileInfo) == QDir::cleanPath(path)) added = indexOf(child);
  if (!added.isValid()) added = addPlaylistItem(path, playlists);
  if (!added.isValid()) return;
  emit expandIndex(playlists);
  emit selectIndex(added, true);
}

// Operations of the view and the panel.

void BrowserModel::UpdateItemView() { /*refreshLayout();*/
}

// No rows move here; the pair of signals makes the views lay themselves out again.
void BrowserModel::refreshLayout() {
  emit layoutAboutToBeChanged();
  emit layoutChanged();
}

void BrowserModel::DirReady(BrowserTreeInfoPtr info) {
  if (!info) return;
  // take removes the entry before the items are told, so a listing asked for during the loop
  // starts a new entry for that path. Several items may wait for one path, and those deleted
  // meanwhile are null.
  for (const QPointer<BrowserTreeItem>& item : pendingListings.take(info->path))
    if (item) item->DirReady(info);
}

void BrowserModel::refreshItem(const QModelIndex& index) {
  if (index.isValid()) emit dataChanged(index, index);
}

void BrowserModel::refreshDrives() {
  BrowserTreeItem* explorer = section(ExplorerCategory);
  if (!explorer) return;
  // The present drives stay in the tree until the queued populate runs.
  explorer->populated = false;
  schedulePopulate(explorer);
}

void BrowserModel::removeDrive(const QString& mountPoint) {
  if (BrowserTreeItem* explorer = section(ExplorerCategory)) {
    explorer->removeDrive(mountPoint);
    // "Computer" lists the drives too, under "Desktop".
    for (BrowserTreeItem* desktop : explorer->children()) {
      if (desktop->category != DesktopCategory) continue;
      for (BrowserTreeItem* computer : desktop->children())
        if (computer->category == ComputerCategory) computer->removeDrive(mountPoint);
    }
  }
  emit updateTracksTable();
}

QModelIndex BrowserModel::addPlaylistItem(const QString& path, const QModelIndex& parent) {
  BrowserTreeItem* playlists = itemFor(parent);
  if (!parent.isValid() || playlists->category != PlaylistsCategory) return QModelIndex();
  const QString wanted = QDir::cleanPath(path);
  // A section not listed yet is listed now: listed later, it would replace
  // the item added here (and move the selection off it). A playlist listed
  // already keeps its one item.
  if (!playlists->populated) playlists->populate();
  for (BrowserTreeItem* child : playlists->children())
    if (child->category == PlaylistFileCategory &&
        QDir::cleanPath(child->fileInfo.absoluteFilePath()) == wanted)
      return indexOf(child);
  BrowserTreeItem* item = playlists->makeChild(path, PlaylistFileCategory, false);
  // The playlist's own row id, matched by its file.
  if (YPlaylistDatabase* library = YPlaylistDatabase::instance()) {
    // The id is filled in before appendChild announces the row, so a view that asks for ItemIdRole
    // at once already gets it.
    for (const PlaylistRow& row : library->playlistRows())
      if (QDir::cleanPath(row.url) == wanted) item->itemId = row.id;
  }
  playlists->appendChild(item);
  return indexOf(item);
}

// An empty path removes every child of the section; any other removes those whose cleaned absolute
// path equals it.
void BrowserModel::removePlaylistItems(const QString& path) {
  BrowserTreeItem* playlists = section(PlaylistsCategory);
  if (!playlists) return;
  const QString wanted = path.isEmpty() ? QString() : QDir::cleanPath(path);
  for (int row = playlists->childCount() - 1; row >= 0; --row)
    if (wanted.isEmpty() || cleanAbsolutePath(playlists->child(row)->fileInfo) == wanted)
      playlists->removeChild(row);
}

void BrowserModel::removePlaylistRow(const QModelIndex& parent, const QModelIndex& index) {
  // The index must be a direct child of parent, because its row is used to remove a child of that
  // parent.
  if (!parent.isValid() || index.parent() != parent) return;
  itemFor(parent)->removeChild(index.row());
}

// Changes the node alone, not the file on disk: the folder part of its path stays and the last
// part becomes fileName.
void BrowserModel::renamePlaylistItem(const QModelIndex& parent, const QModelIndex& index,
                                      const QString& fileName) {
  if (!parent.isValid() || index.parent() != parent) return;
  BrowserTreeItem* item = itemFor(index);
  item->setFileInfo(QFileInfo(item->fileInfo.absolutePath() + "/" + fileName));
  emit dataChanged(index, index);
}

void BrowserModel::addFavoriteFolder(const QString& path) {
  BrowserTreeItem* folder =
      rootItem->makeChild(path, FavoriteFolderCategory, false, QDir(path).dirName());
  if (YPlaylistDatabase* library = YPlaylistDatabase::instance()) {
    bool stored = false;
    for (const WatchedFolderRow& row : library->watchedFolderRows()) {
      if (row.path == path) {
        folder->itemId = row.id;
        stored = true;
        break;
      }
    }
    // The row's id comes once the file took it; the item may be gone by
    // then, or be removed before (by its path, then).
    if (!stored)
      library->queueWatchedFolder(
          path, folder->displayName,
          [model = QPointer<BrowserModel>(this), folder](const QString& id) {
            // The callback holds a plain pointer to the folder, so it compares that with the
            // root's present children before reading through it. An empty id or a destroyed model
            // ends it at once.
            if (!model || id.isEmpty()) return;
            for (int row = 0; row < model->rootItem->childCount(); ++row)
              if (model->rootItem->child(row) == folder && folder->itemId.isEmpty())
                folder->itemId = id;
          });
  }
  rootItem->appendChild(folder);
}

// Clears the favourites from the tree without touching the library's rows, unlike
// deleteFavoriteFolder.
void BrowserModel::removeFavoriteFolders() {
  for (int row = rootItem->childCount() - 1; row >= 0; --row)
    if (rootItem->child(row)->category == FavoriteFolderCategory) rootItem->removeChild(row);
}

void BrowserModel::deleteFavoriteFolder(const QModelIndex& index) {
  if (!index.isValid() || index.parent().isValid()) return;
  BrowserTreeItem* folder = itemFor(index);
  if (folder->category != FavoriteFolderCategory) return;
  // Queued before removeChild because the id and path are read from the node. Both are passed
  // since a folder added a moment ago may not have its id yet.
  if (YPlaylistDatabase* library = YPlaylistDatabase::instance())
    library->queueWatchedFolderRemoval(folder->itemId, folder->fileInfo.filePath());
  rootItem->removeChild(index.row());
}

void BrowserModel::removeFavoriteRow(const QModelIndex& index) {
  if (!index.isValid() || index.parent().isValid()) return;
  if (itemFor(index)->category == FavoriteFolderCategory) rootItem->removeChild(index.row());
}

void BrowserModel::renameFavoriteFolder(const QString& name, const QModelIndex& index,
                                        bool fromDatabase) {
  if (!index.isValid() || index.parent().isValid()) return;
  BrowserTreeItem* folder = itemFor(index);
  if (folder->category != FavoriteFolderCategory) return;
  // A name that came from the library is shown but not written back; one given in the panel is
  // also queued for the library, which is told the folder by its path.
  if (!fromDatabase) {
    if (YPlaylistDatabase* library = YPlaylistDatabase::instance())
      library->queueWatchedFolderName(folder->fileInfo.filePath(), name);
  }
  folder->displayName = name;
  emit dataChanged(index, index);
}

// Matches the file name held in the node, not its displayName, so a renamed favourite is still
// found by its folder's name. Returns -1 when no row matches.
int BrowserModel::rowOfRootSection(const QString& name) const {
  for (int row = 0; row < rootItem->childCount(); ++row)
    if (rootItem->child(row)->fileInfo.fileName() == name) return row;
  return -1;
}

// With an invalid index the caller's list keeps what it held; otherwise its content is replaced,
// not added to.
void BrowserModel::fillTrackList(const QModelIndex& index, TrackList* out) const {
  if (out && index.isValid()) *out = itemFor(index)->iTunesPlaylistTracks();
}

}  // namespace dj::dbase
