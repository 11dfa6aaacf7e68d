#pragma once

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include "library/browsertreeinfo.h"
#include "library/track.h"

namespace dj::dbase {

class BrowserTreeItem;
class DirThread;
class ITunesImporter;

// The kind of a browser tree node (and of a track-table source).
enum CATEGORY {
  RootCategory = 0,
  ComputerCategory = 1,
  DesktopCategory = 2,
  HistoryCategory = 3,
  ITunesCategory = 4,
  ITunesPlaylistCategory = 5,
  PlaylistFileCategory = 6,
  PlaylistsCategory = 7,
  MostPlayedCategory = 8,
  RecentlyAddedCategory = 9,
  FolderCategory = 10,
  FavoriteFolderCategory = 11,
  DocumentsCategory = 12,
  MusicCategory = 13,
  GenreNodeCategory = 14,
  GenreCategory = 15,
  HistoryGroupCategory = 16,
  SoundLibrariesCategory = 17,
  RecordingsCategory = 18,
  ArtistNodeCategory = 19,
  AllSongsCategory = 20,
  AllSamplesCategory = 21,
  ArtistCategory = 22,
  ExplorerCategory = 23,
  NoSourceCategory = 24,
  MixCategory = 25,
  SamplesCategory = 26,
};

// What the items of a tree need of the model that shows them: every change
// of an item's children is announced around it, and folder listings go to
// the library's listing thread. Items without a host change their children
// silently and list nothing.
class BrowserTreeHost {
 public:
  virtual ~BrowserTreeHost() = default;
  virtual void beginInsertChildren(BrowserTreeItem* parent, int first, int last) = 0;
  virtual void endInsertChildren() = 0;
  virtual void beginRemoveChildren(BrowserTreeItem* parent, int first, int last) = 0;
  virtual void endRemoveChildren() = 0;
  // Null while no library is open.
  virtual DirThread* listingThread() const = 0;
  // Children taken out, their removal announced and their parent link cut:
  // deleted here at once; a host may delete a long list a slice at a time.
  virtual void retireChildren(QList<BrowserTreeItem*> items);
};

// The items waiting for a folder listing, by listing path: one entry per
// item and path (an item waits for its listingPath only), taken out when the answer is handed over
// or the item is destroyed. GUI thread only.
class PendingListings {
 public:
  // False when the item already waits for that path.
  bool add(const QString& path, BrowserTreeItem* item);
  void remove(const QString& path, BrowserTreeItem* item);
  bool contains(const QString& path, const BrowserTreeItem* item) const;
  // The items waiting for the path, in the order they asked; none wait
  // afterwards.
  QList<QPointer<BrowserTreeItem>> take(const QString& path);
  int size() const;  // registrations in all

 private:
  QHash<QString, QList<QPointer<BrowserTreeItem>>> m_items;
};
extern PendingListings pendingListings;

// The artist names the tree shows under "Artist".
extern QSet<QString> browserArtists;

// One node of the library panel's tree of track sources. An item owns its
// children; it builds them on demand from its category, or from a folder
// listing that arrives later through DirReady. Children are changed only
// through the host, so that the model's views never hold an index of an
// item that is gone: an item taken out is deleted once its removal has been
// announced. GUI thread only.
class BrowserTreeItem : public QObject {
  Q_OBJECT
 public:
  explicit BrowserTreeItem(BrowserTreeItem* parentItem);
  // An entry of a folder listing, which always names a path: made without
  // an empty file info to replace and without asking the entry for its path,
  // as a long listing makes thousands of them.
  BrowserTreeItem(BrowserTreeItem* parentItem, const QFileInfo& listed);
  ~BrowserTreeItem() override;

  // Read freely; set through setFileInfo so that hasPath follows it.
  QFileInfo fileInfo;
  // Whether fileInfo names a path: asked per row while a view lays out a
  // listing, where QFileInfo::filePath() costs a string per call.
  bool hasPath = false;
  void setFileInfo(const QFileInfo& info) {
    fileInfo = info;
    hasPath = !info.filePath().isEmpty();
  }
  QString itemId;
  QString displayName;
  bool categoryChildren = false;
  CATEGORY category = RootCategory;
  bool populated = false;
  bool loading = false;
  bool expandAfterPopulating = false;
  bool isRoot = false;
  // A mounted volume of a drive listing; its name comes from its path alone.
  bool isDrive = false;
  QDateTime lastModified = neverListed();
  QString listingPath;
  ITunesImporter* importer = nullptr;
  // 1900-01-01 00:00, made once: a local time costs a time-zone look-up.
  static const QDateTime& neverListed();
  static constexpr QDir::Filters listFilters =
      QDir::Dirs | QDir::Drives | QDir::AllDirs | QDir::NoDotAndDotDot;
  static constexpr QDir::SortFlags listSort = QDir::Name | QDir::IgnoreCase | QDir::LocaleAware;
  QStringList nameFilters;

  // The root's host; other items use their root's.
  void setHost(BrowserTreeHost* host) { m_host = host; }
  BrowserTreeHost* host() const;

  BrowserTreeItem* child(int row) const { return m_children.value(row); }
  int childCount() const { return int(m_children.size()); }
  const QList<BrowserTreeItem*>& children() const { return m_children; }
  int row() const;  // -1 out of the tree
  BrowserTreeItem* parentItem() const { return m_parentItem; }

  // Children changes, each announced through the host. The item given is
  // adopted; an item taken out is deleted after its removal was announced.
  void appendChild(BrowserTreeItem* item);
  void insertChild(int row, BrowserTreeItem* item);
  void removeChild(int row);
  // Takes the child out without deleting it (its removal is announced);
  // null for a row out of range.
  BrowserTreeItem* takeChild(int row);
  void clearChildren();
  // Moves a child to another row without announcing it: the caller
  // announces the move around it.
  void moveChild(int from, int to) { m_children.move(from, to); }
  // Replaces every child by the items given.
  void setChildren(const QList<BrowserTreeItem*>& items);
  // Appends the items, announced as one insertion.
  void appendChildren(const QList<BrowserTreeItem*>& items);

  void populate();
  void requestListing();
  // On "Explorer" (and "Computer"): the mount at that mount point.
  void removeDrive(const QString& mountPoint);
  TrackList iTunesPlaylistTracks() const;
  // The node's name as shown, without any loading mark.
  QString name() const;
  // The iTunes section above this node; null when there is none.
  BrowserTreeItem* iTunesSection() const;

  // A generated node under this one.
  BrowserTreeItem* makeChild(const QString& name, CATEGORY category, bool categoryChildren,
                             const QString& displayName = QString());

 signals:
  void updateItemView();
  void expandItemAfterPopulating(dj::dbase::BrowserTreeItem* item);

 public slots:
  void iTunesLibLoaded();
  void DirReady(dj::dbase::BrowserTreeInfoPtr info);

 private:
  void requestListingOf(const QString& path);
  // Makes the items of the listing in hand, a slice of the event loop's
  // turn at a time, and adds them all in one insertion once they are made:
  // a view then lays out and paints a long listing once, not once per
  // slice, and the GUI thread never stalls.
  void buildListed();
  void finishListing();
  static constexpr qint64 kBuildSliceNs = 2'000'000;
  BrowserTreeInfoPtr m_listing;      // the listing being added, if any
  qsizetype m_listed = 0;            // its entries made so far
  QList<BrowserTreeItem*> m_built;   // made, not yet children

  QList<BrowserTreeItem*> m_children;
  BrowserTreeItem* m_parentItem = nullptr;
  BrowserTreeHost* m_host = nullptr;
};

// The orders of the generated lists.
void sortGenres(QStringList& genres);    // the user's locale, ignoring case
void sortArtists(QStringList& artists);  // by UTF-16 code unit

}  // namespace dj::dbase
