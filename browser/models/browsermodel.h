#pragma once

#include <QAbstractItemModel>
#include <QFileSystemWatcher>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUrl>

#include "browser/models/browsertreeitem.h"
#include "library/browsertreeinfo.h"
#include "library/track.h"

namespace dj::dbase {

class PlaylistStore;

// The library panel's tree of track sources as a one-column item model.
// Items build their children when a view first asks for their rows (the
// work runs from the event loop, never inside the view's own count), and
// every change of children is announced around the change itself, so that
// indexes held by views stay true. Folder listings come from the library's
// listing thread. GUI thread only.
class BrowserModel : public QAbstractItemModel, private BrowserTreeHost {
  Q_OBJECT
 public:
  enum Roles { FilePathRole = 33, FileNameRole = 34, ItemIdRole = 36, CategoryRole = 39 };
  // The drag format of a favourite folder: its row among the root's rows.
  static constexpr const char* kFavoriteRowMime = "application/x-orvato-favourite-row";

  BrowserModel(QObject* parent, int channel);
  ~BrowserModel() override;

  BrowserTreeItem* rootItem = nullptr;
  bool resolveShortcuts = false;
  QString pendingPlaylistName;
  int pendingPlaylistFormat = 0;
  int channel = 0;

  // Where dropped files are written; without one the model makes its own.
  void setPlaylistStore(PlaylistStore* store);

  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  // A folder not listed yet may have sub-folders: it is listed when its
  // rows are asked for, not when a view only draws it.
  bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                    const QModelIndex& parent) override;
  Qt::DropActions supportedDropActions() const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  BrowserTreeItem* itemFor(const QModelIndex& index) const;
  QModelIndex indexOf(BrowserTreeItem* item) const;
  // The top-level section of that category; null / invalid when absent.
  BrowserTreeItem* section(CATEGORY category) const;
  QModelIndex sectionIndex(CATEGORY category) const;

  void refreshLayout();
  // The item's own row is drawn again (its text changed).
  void refreshItem(const QModelIndex& index);
  void refreshDrives();
  // The drive at that mount point leaves "Explorer" and every "Computer"
  // listed under it.
  void removeDrive(const QString& mountPoint);
  QModelIndex addPlaylistItem(const QString& path, const QModelIndex& parent);
  void removePlaylistItems(const QString& path);
  void removePlaylistRow(const QModelIndex& parent, const QModelIndex& index);
  void renamePlaylistItem(const QModelIndex& parent, const QModelIndex& index,
                          const QString& fileName);
  void addFavoriteFolder(const QString& path);
  void removeFavoriteFolders();
  void deleteFavoriteFolder(const QModelIndex& index);
  // Takes the favourite's row out of the tree only (the library's row is
  // gone already).
  void removeFavoriteRow(const QModelIndex& index);
  void renameFavoriteFolder(const QString& name, const QModelIndex& index, bool fromDatabase);
  int rowOfRootSection(const QString& name) const;
  void fillTrackList(const QModelIndex& index, TrackList* out) const;

 signals:
  void showSavePlaylistDlg();
  void selectIndex(QModelIndex index, bool added);
  void expandIndex(QModelIndex index);
  void updateTracksTable();
  // A drop onto a playlist left its file as it was (a file not read in
  // full is not written again): the text for the user.
  void playlistNotChanged(const QString& text);

 public slots:
  void UpdateItemView();
  void DirReady(dj::dbase::BrowserTreeInfoPtr info);

 private:
  void init();
  void beginInsertChildren(BrowserTreeItem* parent, int first, int last) override;
  void endInsertChildren() override;
  void beginRemoveChildren(BrowserTreeItem* parent, int first, int last) override;
  void endRemoveChildren() override;
  DirThread* listingThread() const override;
  // Long lists are deleted a slice of a turn at a time, so that dropping a
  // listing of thousands never stalls the GUI thread.
  void retireChildren(QList<BrowserTreeItem*> items) override;
  void deleteRetired();

  // Populates the item from the event loop, once however often it is asked.
  void schedulePopulate(BrowserTreeItem* item) const;
  void populateScheduled();
  void dropUrls(const QModelIndex& target, const QList<QUrl>& urls);
  bool moveFavorite(int from, const QModelIndex& target);
  PlaylistStore* store();
  void playlistWritten(int jobId, const QString& path, bool ok);
  int firstFavoriteRow() const;
  // "Playlists", once listed, follows the playlist folder: a playlist file
  // put there is listed, one taken away leaves. A change while the
  // library's writer still has writes to answer (a rename, a deletion the
  // tree follows on its answer) is looked at once they are answered.
  void relistPlaylistFolder();

  QFileSystemWatcher m_playlistFolder;
  QTimer m_playlistRelist;

  QPointer<DirThread> m_listingThread;
  QPointer<PlaylistStore> m_store;
  mutable QList<QPointer<BrowserTreeItem>> m_toPopulate;
  QSet<int> m_newPlaylistJobs;  // store jobs whose playlist gets a node
  QList<BrowserTreeItem*> m_retired;  // out of the tree, still to delete
};

}  // namespace dj::dbase
