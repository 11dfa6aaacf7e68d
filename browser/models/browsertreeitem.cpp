/*
 * Builds the nodes of the browser's source tree and tells the model about their insertion and
 * removal. populate works from a node's category: fixed sections and library lists are built on
 * the spot, folders and drives are requested from the listing thread, and iTunes playlists come
 * from an importer. A listing comes back through DirReady; buildListed makes its items, over
 * several event loop turns when it is long, and finishListing marks the node done. The loading
 * flag turns away a second populate meanwhile, and the shared pendingListings table keeps an item
 * from asking twice for one path.
 */
#include "browser/models/browsertreeitem.h"

#include <QCollator>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>

#include "app/folders.h"
#include "browser/models/itunesimporter.h"
#include "library/dirthread.h"
#include "library/playlistpaths.h"
#include "library/yplaylistdatabase.h"

namespace dj::dbase {

PendingListings pendingListings;
// Replaced as a whole each time the "Artist" node is populated.
QSet<QString> browserArtists;

bool PendingListings::add(const QString& path, BrowserTreeItem* item) {
  QList<QPointer<BrowserTreeItem>>& items = m_items[path];
  for (const QPointer<BrowserTreeItem>& waiting : items)
    if (waiting == item) return false;
  items.append(item);
  return true;
}

// Entries whose item is already destroyed are swept out along with the one asked for.
void PendingListings::remove(const QString& path, BrowserTreeItem* item) {
  const auto it = m_items.find(path);
  if (it == m_items.end()) return;
  it->removeIf([item](const QPointer<BrowserTreeItem>& waiting) {
    return waiting.isNull() || waiting == item;
  });
  // An emptied list goes too, or every path ever listed would keep a key in the table.
  if (it->isEmpty()) m_items.erase(it);
}

bool PendingListings::contains(const QString& path, const BrowserTreeItem* item) const {
  const auto it = m_items.constFind(path);
  return it != m_items.cend() && std::any_of(it->cbegin(), it->cend(), [item](const auto& waiting) {
           return waiting == item;
         });
}

QList<QPointer<BrowserTreeItem>> PendingListings::take(const QString& path) {
  return m_items.take(path);
}

int PendingListings::size() const {
  int count = 0;
  for (const auto& items : m_items) count += int(items.size());
  return count;
}

namespace {

// Categories whose node stands for a folder of its own.
bool isFolderKind(CATEGORY category) {
  return category == FolderCategory || category == FavoriteFolderCategory ||
         category == DocumentsCategory || category == MusicCategory;
}

// The text before the first dot, so "a.b.c" gives "a".
QString baseNameOf(const BrowserTreeItem* item) {
  return item->fileInfo.fileName().section('.', 0, 0);
}

}  // namespace

void sortGenres(QStringList& genres) {
  QCollator collator;  // the user's locale
  // Names that differ only in case compare as equal, and std::sort may leave those in either
  // order.
  std::sort(genres.begin(), genres.end(), [&collator](const QString& a, const QString& b) {
    return collator.compare(a.toLower(), b.toLower()) < 0;
  });
}

// Upper case sorts before lower case here: "Zebra" comes before "abba", as "Z" is 0x5A and "a" is
// 0x61.
void sortArtists(QStringList& artists) { std::sort(artists.begin(), artists.end()); }

void BrowserTreeHost::retireChildren(QList<BrowserTreeItem*> items) { qDeleteAll(items); }

const QDateTime& BrowserTreeItem::neverListed() {
  static const QDateTime time(QDate(1900, 1, 1), QTime(0, 0));
  return time;
}

// Only the link upwards is set: the item is not yet in the parent's list, and nothing is
// announced. The QObject parent stays null, since children are deleted through m_children and a
// second owner would delete them again.
BrowserTreeItem::BrowserTreeItem(BrowserTreeItem* parentItem) : m_parentItem(parentItem) {}

BrowserTreeItem::BrowserTreeItem(BrowserTreeItem* parentItem, const QFileInfo& listed)
    : fileInfo(listed), hasPath(true), m_parentItem(parentItem) {}

BrowserTreeItem::~BrowserTreeItem() {
  // The tree above announced this item's removal; its own children go with it.
  qDeleteAll(m_children);
  m_children.clear();
  // Items of a listing still being built are in no child list yet, so they have to be deleted
  // separately.
  qDeleteAll(m_built);
  pendingListings.remove(listingPath, this);
  // Stops a running import and waits for its thread, so this can block for a moment.
  delete importer;
}

// Walks up on each call, so a subtree that does not hang from a root has no host and changes
// silently.
BrowserTreeHost* BrowserTreeItem::host() const {
  const BrowserTreeItem* top = this;
  while (top->m_parentItem) top = top->m_parentItem;
  return top->isRoot ? top->m_host : nullptr;
}

int BrowserTreeItem::row() const {
  // An item taken out of the tree, still to be deleted, has no row.
  if (!m_parentItem) return isRoot ? 0 : -1;
  // A linear search. It also gives -1 for an item that has its parent link but is not in the list:
  // one fresh from makeChild, or one returned by takeChild.
  return int(m_parentItem->m_children.indexOf(const_cast<BrowserTreeItem*>(this)));
}

void BrowserTreeItem::appendChild(BrowserTreeItem* item) { insertChild(childCount(), item); }

void BrowserTreeItem::insertChild(int row, BrowserTreeItem* item) {
  if (!item) return;
  // With three children, row 9 becomes 3 and appends, and row -1 becomes 0.
  row = std::clamp(row, 0, childCount());
  item->m_parentItem = this;
  BrowserTreeHost* h = host();
  if (h) h->beginInsertChildren(this, row, row);
  m_children.insert(row, item);
  if (h) h->endInsertChildren();
}

// The caller owns the item returned. Its parent link is left as it was until the item is inserted
// somewhere else.
BrowserTreeItem* BrowserTreeItem::takeChild(int row) {
  if (row < 0 || row >= childCount()) return nullptr;
  BrowserTreeHost* h = host();
  if (h) h->beginRemoveChildren(this, row, row);
  BrowserTreeItem* item = m_children.takeAt(row);
  if (h) h->endRemoveChildren();
  return item;
}

// A row out of range yields null, which delete ignores.
void BrowserTreeItem::removeChild(int row) { delete takeChild(row); }

void BrowserTreeItem::clearChildren() { setChildren({}); }

void BrowserTreeItem::appendChildren(const QList<BrowserTreeItem*>& items) {
  if (items.isEmpty()) return;
  for (BrowserTreeItem* item : items) item->m_parentItem = this;
  BrowserTreeHost* h = host();
  // The last row is inclusive and counted before the list grows: two items added to three children
  // are announced as rows 3 to 4.
  if (h) h->beginInsertChildren(this, childCount(), childCount() + int(items.size()) - 1);
  m_children.append(items);
  if (h) h->endInsertChildren();
}

void BrowserTreeItem::setChildren(const QList<BrowserTreeItem*>& items) {
  // A listing still being added is dropped, with the items made of it.
  m_listing.reset();
  qDeleteAll(std::exchange(m_built, {}));
  BrowserTreeHost* h = host();
  if (!m_children.isEmpty()) {
    if (h) h->beginRemoveChildren(this, 0, childCount() - 1);
    // The list is emptied between the two announcements, so the model's row count changes exactly
    // where views expect it to.
    QList<BrowserTreeItem*> old = std::exchange(m_children, {});
    if (h) h->endRemoveChildren();
    // Out of the tree: whatever reaches them until they are deleted
    // changes nothing a view shows.
    for (BrowserTreeItem* item : old) item->m_parentItem = nullptr;
    if (h)
      h->retireChildren(std::move(old));
    else
      qDeleteAll(old);
  }
  // Going on with no items would announce an insertion of rows 0 to -1.
  if (items.isEmpty()) return;
  for (BrowserTreeItem* item : items) item->m_parentItem = this;
  if (h) h->beginInsertChildren(this, 0, int(items.size()) - 1);
  m_children = items;
  if (h) h->endInsertChildren();
}

// The child made is not inserted: the caller passes it to setChildren or appendChildren. The name
// is stored as a file info even when it is no path, and an empty one leaves hasPath false. A name
// that may hold "/" needs shownName as well, because the file name of "AC/DC" is "DC".
BrowserTreeItem* BrowserTreeItem::makeChild(const QString& name, CATEGORY kind, bool generated,
                                            const QString& shownName) {
  auto* item = new BrowserTreeItem(this);
  item->setFileInfo(QFileInfo(name));
  item->category = kind;
  item->categoryChildren = generated;
  item->displayName = shownName;
  return item;
}

QString BrowserTreeItem::name() const {
  if (isDrive) {
    const QString path = QDir::cleanPath(fileInfo.filePath());
    // The file name of "/" is empty, so that volume is shown by its path; "/media/usb" is shown as
    // "usb".
    return path == QLatin1String("/") ? path : fileInfo.fileName();
  }
  return displayName.isEmpty() ? fileInfo.fileName() : displayName;
}

BrowserTreeItem* BrowserTreeItem::iTunesSection() const {
  // The search begins at the parent, so the iTunes section does not find itself.
  BrowserTreeItem* item = m_parentItem;
  while (item && item->category != ITunesCategory) item = item->m_parentItem;
  return item;
}

// Nodes built here clear loading before returning. Those that wait for an answer leave it set:
// DirReady or finishListing clears it for a listing, iTunesLibLoaded for an import.
void BrowserTreeItem::populate() {
  if (loading) return;
  loading = true;
  YPlaylistDatabase* library = YPlaylistDatabase::instance();
  QList<BrowserTreeItem*> built;
  if (isRoot) {
    built << makeChild("Explorer", ExplorerCategory, true)
          << makeChild("Sound Libraries", SoundLibrariesCategory, true)
          << makeChild("Playlists", PlaylistsCategory, true)
          << makeChild("Recordings", RecordingsCategory, true)
          << makeChild("iTunes", ITunesCategory, true)
          << makeChild("History", HistoryCategory, true);
    for (const WatchedFolderRow& row : library->watchedFolderRows()) {
      BrowserTreeItem* folder = makeChild(row.path, FavoriteFolderCategory, true, row.displayName);
      folder->itemId = row.id;
      built << folder;
    }
    setChildren(built);
    populated = true;
    loading = false;
    return;
  }
  // Tested before categoryChildren, because the folders made by buildListed leave that flag false
  // and would be taken for leaves.
  if (isFolderKind(category)) {
    // Listed on the listing thread even when the folder may be gone: the
    // answer tells, and the GUI thread never asks the disk.
    if (hasPath) {
      requestListingOf(QDir::cleanPath(fileInfo.absoluteFilePath()));
      return;
    }
    // My Documents or My Music where the user has none: nothing to list.
    populated = true;
    loading = false;
    return;
  }
  if (!categoryChildren) {
    loading = false;
    if (category == ITunesPlaylistCategory) populated = true;
    return;
  }
  switch (category) {
    case ComputerCategory:
    case DesktopCategory:
    case ExplorerCategory:
      requestListing();
      return;
    case HistoryCategory:
      for (const char* group : {"Today", "Last 7 days", "This month", "Older"})
        built << makeChild(group, HistoryGroupCategory, false, group);
      break;
    case ITunesCategory:
      if (!populated) {
        // The importer is made and connected once and then kept, so a later import does not report
        // twice. Success and failure share one slot, which ends the loading state either way.
        if (!importer) {
          importer = new ITunesImporter;
          connect(importer, &ITunesImporter::importSucceeded, this,
                  &BrowserTreeItem::iTunesLibLoaded);
          connect(importer, &ITunesImporter::importFailed, this, &BrowserTreeItem::iTunesLibLoaded);
        }
        importer->startImporting();
      }
      return;  // loading until the import reports
    case PlaylistsCategory: {
      // Cleaned paths of the playlists already offered, so that a file both in the library and in
      // the playlist folder appears once, even if one path is written with a doubled slash.
      QSet<QString> listed;
      for (const PlaylistRow& row : library->playlistRows()) {
        // A playlist whose file was removed is not offered.
        if (row.url.isEmpty() || !QFileInfo::exists(row.url)) continue;
        BrowserTreeItem* playlist = makeChild(row.url, PlaylistFileCategory, false);
        playlist->itemId = row.id;
        built << playlist;
        listed.insert(QDir::cleanPath(row.url));
      }
      // An M3U file put in the playlist folder by hand is offered too; it
      // becomes the library's once it is opened.
      const QString folder = playlistExportFolder();
      for (const QString& name : library->playlistFiles()) {
        const QString path = QDir::cleanPath(folder + "/" + name);
        if (!listed.contains(path) && playlistFileKind(QFileInfo(path)) != PlaylistNone)
          built << makeChild(path, PlaylistFileCategory, false);
      }
      break;
    }
    case GenreNodeCategory: {
      QStringList genres;
      library->getGenres(genres);
      sortGenres(genres);
      for (const QString& genre : genres) built << makeChild(genre, GenreCategory, false, genre);
      break;
    }
    case SoundLibrariesCategory:
      built << makeChild("Artist", ArtistNodeCategory, true)
            << makeChild("Genre", GenreNodeCategory, true, "Genre")
            << makeChild("All Songs", AllSongsCategory, false, "All Songs")
            << makeChild("All Samples", AllSamplesCategory, false, "All Samples");
      break;
    case RecordingsCategory:
      built << makeChild("Mix", MixCategory, false)
            << makeChild("Samples", SamplesCategory, false, "Samples");
      break;
    case ArtistNodeCategory: {
      QStringList artists = library->getArtists();
      sortArtists(artists);
      // Taken from the same list as the nodes, so that the set given to the library below matches
      // what the tree shows.
      browserArtists = QSet<QString>(artists.cbegin(), artists.cend());
      for (const QString& artist : artists)
        built << makeChild(artist, ArtistCategory, false, artist);
      library->setShownArtists(browserArtists);
      library->lowerArtistListFlag();
      break;
    }
    case ITunesPlaylistCategory:
    case MostPlayedCategory:
    case RecentlyAddedCategory:
    case FavoriteFolderCategory:
      populated = true;
      loading = false;
      return;
    // populated is not set here, so a later call comes through again.
    default:
      loading = false;
      return;
  }
  // loading is still set while the host announces the new rows, so a populate call coming back
  // from a view returns at once.
  setChildren(built);
  populated = true;
  loading = false;
}

// Does not look at loading or populated, so it can also refresh a node already shown; DirReady
// then leaves an unchanged folder alone.
void BrowserTreeItem::requestListing() {
  QString path;
  if (isFolderKind(category) && hasPath)
    path = QDir::cleanPath(fileInfo.absoluteFilePath());
  else if (category == ComputerCategory)
    path = QStringLiteral("Drives");
  else if (category == DesktopCategory)
    path = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  else if (category == ExplorerCategory)
    path = QStringLiteral("Drives2");
  requestListingOf(path);
}

void BrowserTreeItem::requestListingOf(const QString& path) {
  loading = true;
  // An item waits for one path at a time. If the answer for the old path still arrives, DirReady
  // drops it by comparing paths.
  if (listingPath != path) pendingListings.remove(listingPath, this);
  listingPath = path;
  // One request per item and path: its answer serves every item waiting.
  if (!pendingListings.add(path, this)) return;
  BrowserTreeHost* h = host();
  DirThread* thread = h ? h->listingThread() : nullptr;
  if (!thread) {
    // The registration is withdrawn because no answer will come: left in place, it would make the
    // next attempt look like a repeat, and no request would be sent.
    pendingListings.remove(path, this);
    loading = false;
    return;
  }
  thread->addRequest({path, int(listFilters), int(listSort), nameFilters});
}

void BrowserTreeItem::DirReady(BrowserTreeInfoPtr info) {
  if (!info || info->path != listingPath) return;
  const bool drives = DirThread::isDrivesPath(info->path);
  if (isFolderKind(category) && !drives && !info->lastModified.isValid()) {
    // The folder is gone (a stick pulled out): no children, and it is
    // listed again when next shown, so it comes back with the folder.
    clearChildren();
    populated = false;
    loading = false;
    return;
  }
  // A folder with the same modification time as at its last listing keeps its children, and so
  // whatever lies below them. Drive lists do not take this way out and are rebuilt.
  if (populated && !drives && info->lastModified == lastModified) {
    loading = false;
    return;
  }
  QList<BrowserTreeItem*> built;
  if (category == DesktopCategory) {
    BrowserTreeItem* computer = makeChild("Computer", ComputerCategory, true);
    // The name is left empty and the file info set afterwards, so that a user without a documents
    // folder gets a node with hasPath false, which populate finishes without a listing.
    BrowserTreeItem* documents = makeChild(QString(), DocumentsCategory, true);
    const QString folder = dj::common::documents_folder();
    documents->setFileInfo(folder.isEmpty() ? QFileInfo() : QFileInfo(folder));
    built << computer << documents;
    // "Computer" comes before a folder named "Documents", but after a missing one, whose empty
    // name sorts first.
    std::sort(built.begin(), built.end(), [](const BrowserTreeItem* a, const BrowserTreeItem* b) {
      return baseNameOf(a).compare(baseNameOf(b), Qt::CaseInsensitive) < 0;
    });
  } else if (category == ExplorerCategory) {
    BrowserTreeItem* music = makeChild(QString(), MusicCategory, true, "My Music");
    const QString folder = dj::common::music_folder();
    music->setFileInfo(folder.isEmpty() ? QFileInfo() : QFileInfo(folder));
    built << makeChild("Desktop", DesktopCategory, true, "Desktop") << music;
  }
  // Must come before m_listing is set, as setChildren discards the listing in hand and the items
  // built from it. The fixed nodes are shown at once, and the listed folders are appended below
  // them later.
  setChildren(built);
  m_listing = info;
  m_listed = 0;
  m_built.reserve(info->entries.size());
  buildListed();
}

void BrowserTreeItem::buildListed() {
  // A timer turn may arrive after setChildren has dropped the listing it was meant for.
  if (!m_listing) return;
  const QFileInfoList& entries = m_listing->entries;
  const bool drives = DirThread::isDrivesPath(m_listing->path);
  QElapsedTimer slice;
  slice.start();
  while (m_listed < entries.size()) {
    auto* item = new BrowserTreeItem(this, entries[m_listed++]);
    item->category = FolderCategory;
    item->isDrive = drives;
    m_built.append(item);
    // The clock is read only at every 64th entry, to keep its cost out of the loop. If the 2 ms
    // are found spent at entry 640 of 1000, the other 360 wait for the next turn.
    if (m_listed % 64 == 0 && slice.nsecsElapsed() > kBuildSliceNs) break;
  }
  // A turn that made many items leaves the insertion, and the views'
  // layout after it, to a turn of their own.
  if (m_listed < entries.size() || slice.nsecsElapsed() > kBuildSliceNs / 2) {
    // With the item as context, the call is dropped if the item is destroyed first.
    QTimer::singleShot(0, this, &BrowserTreeItem::buildListed);
    return;
  }
  appendChildren(std::exchange(m_built, {}));
  finishListing();
}

void BrowserTreeItem::finishListing() {
  populated = true;
  lastModified = m_listing->lastModified;
  // Released before the signals below, so that a slot asking for a new listing meets a node that
  // is no longer busy.
  m_listing.reset();
  loading = false;
  if (childCount() > 0) emit updateItemView();
  if (expandAfterPopulating) {
    // Cleared before the signal, so a request made by a slot during it is not lost.
    expandAfterPopulating = false;
    emit expandItemAfterPopulating(this);
  }
}

// Runs after a failed import as well: the playlists read before the failure are kept by the
// importer and listed here.
void BrowserTreeItem::iTunesLibLoaded() {
  QList<BrowserTreeItem*> built;
  if (importer) {
    // The name is kept as shown: a playlist name may hold "/".
    for (const QString& name : importer->playlistNames)
      built << makeChild(name, ITunesPlaylistCategory, true, name);
  }
  setChildren(built);
  emit updateItemView();
  populated = true;
  loading = false;
  if (expandAfterPopulating) {
    expandAfterPopulating = false;
    emit expandItemAfterPopulating(this);
  }
}

void BrowserTreeItem::removeDrive(const QString& mountPoint) {
  if (category != ExplorerCategory && category != ComputerCategory) return;
  // Both sides are cleaned, so "/media/usb/" finds the node of "/media/usb".
  const QString wanted = QDir::cleanPath(mountPoint);
  for (int row = 0; row < childCount(); ++row) {
    const BrowserTreeItem* item = m_children[row];
    // The isDrive test passes over generated neighbours such as "Desktop" and "My Music" under
    // "Explorer".
    if (item->isDrive && QDir::cleanPath(item->fileInfo.filePath()) == wanted) {
      removeChild(row);
      return;
    }
  }
}

TrackList BrowserTreeItem::iTunesPlaylistTracks() const {
  TrackList tracks;
  const BrowserTreeItem* section = iTunesSection();
  if (category != ITunesPlaylistCategory || !section || !section->importer) return tracks;
  // The importer belongs to the section, not to the playlist node. name() serves as the key
  // because iTunesLibLoaded stored the playlist's name unchanged as the shown name.
  const TrackIdListPtr ids = section->importer->playlistsByName.value(name());
  if (!ids) return tracks;
  // Playlist order and repeats are kept, and ids without a track are passed over, such as those of
  // file types the importer does not report. Ids 5, 9, 5 with 9 unknown give track 5 twice.
  for (const int id : ids->trackIds) {
    const TrackPtr track = section->importer->tracksById.value(id);
    if (track) tracks << track;
  }
  return tracks;
}

}  // namespace dj::dbase
