#pragma once

#include <QDateTime>
#include <QFont>
#include <QFutureWatcher>
#include <QHash>
#include <QMap>
#include <QModelIndex>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QString>
#include <QTreeView>
#include <QVariant>

#include "browser/models/browsermodel.h"
#include "browser/models/browsertreeitem.h"

namespace dj {
class VolumeMonitor;
}

namespace dj::view {

class NoFocusDelegate;

// The result of one folder check.
struct FutureResult {
  QString path;          // the listing path looked at
  bool changed = false;  // a folder whose time differs from the one stored
};

// Whether the folder at path was changed since it was listed at `stored`.
// Reads only its arguments and the disk: runs on Qt's global thread pool.
FutureResult checkFolderChanged(const QString& path, const QDateTime& stored);

// The library panel's tree of track sources. Choosing an item announces
// what the track table is to show (updateTracksTable); around that the view
// shows the sections the settings ask for, lists folders when they are
// opened and again when they changed on disk, imports folders from its
// menu, carries out the panel's favourite and playlist edits, and follows
// the volumes that are mounted and unmounted. GUI thread; only the folder
// check runs on the thread pool.
class ExplorerTreeView : public QTreeView {
  Q_OBJECT
 public:
  ExplorerTreeView(QFont font, QWidget* parent, int channel);
  ~ExplorerTreeView() override;

  dj::dbase::BrowserModel* browserModel() const { return m_model; }
  int channel() const { return m_channel; }
  dj::VolumeMonitor* volumeMonitor() const { return m_volumeMonitor; }
  NoFocusDelegate* delegate() const { return m_delegate; }

  // Shows or hides the six sections as the browser settings say.
  void applyRootVisibility();
  // The nearest shown top-level row after `row` (before it when
  // backwards); -1 when there is none.
  int nextVisibleRootRow(int row, bool backwards) const;
  QModelIndex rootIndexAt(int row) const;
  QString currentPath() const;
  // An item about to be opened: one still loading opens once its rows are
  // in, and a listed folder is checked for changes on disk.
  void activateItem(const QModelIndex& index);
  // Folder checks whose result is still to come (0 or 1).
  int pendingFolderChecks() const { return int(m_pendingChecks.size()); }

  // The panel's edits. An invalid index stands for the current item (the
  // selected one for playlists). fromDatabase: the library holds the change
  // already (another panel made it), only the tree follows.
  void addFavoriteFolder(const QModelIndex& index);
  void deleteFavoriteFolder(const QModelIndex& index);
  void renameFavoriteFolder(const QModelIndex& index, bool fromDatabase);
  void selectLastRoot();
  void removeFavoriteItems();
  void showPlaylistItem(const QString& path, bool fromDatabase);
  void addPlaylistItem(const QString& path);
  void removePlaylistItems();
  void renamePlaylist(const QModelIndex& index, bool fromDatabase);
  void deletePlaylistItem(const QModelIndex& index, bool fromDatabase);

  // Replays of another panel's edits, which the library holds already: a
  // favourite named by its folder, a playlist by its file as this tree
  // shows them. An item the library does not bear out is left alone.
  void addFavoriteFolder(const QString& folderPath);
  void deleteFavoriteFolder(const QString& folderPath);
  void renameFavoriteFolder(const QString& folderPath);
  void renamePlaylist(const QString& playlistPath);
  void deletePlaylistItem(const QString& playlistPath);

 signals:
  void updateTracksTable(QString text, dj::dbase::CATEGORY category, QVariant payload);
  // A playlist chosen in the tree was renamed, file and rows: from is its
  // file's path before, to after.
  void playlistRenamed(QString from, QString to);

 public slots:
  void SavePlaylist();
  void SelectIndex(const QModelIndex& index, bool added);
  void expandIndex(const QModelIndex& index);
  void SelectBrowserRow(const QModelIndex& current, const QModelIndex& previous);
  void SelectBrowserRow(const QModelIndex& index);
  void SelectBrowserRowOnCollapse(const QModelIndex& index);
  void itemExpanded(const QModelIndex& index);
  void itemCollapsed(const QModelIndex& index);
  void treeContextMenu(const QPoint& pos);
  void AnalyzeFolder();
  void importFiles();
  void expandIndexofItem(dj::dbase::BrowserTreeItem* item);
  void result_ready(int index);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  // The column fitted to its items holds a selected one too, whose border
  // takes a pixel on each side.
  int sizeHintForColumn(int column) const override;

 private:
  void announce(const QModelIndex& index);
  void importFolder(bool tagsOnly);
  QString folderToImport(const QModelIndex& index) const;
  QModelIndex playlistsSection() const;
  // Top-level favourites / playlist items showing that path.
  QList<QPersistentModelIndex> favouritesAt(const QString& folderPath) const;
  QList<QPersistentModelIndex> playlistsAt(const QString& playlistPath) const;
  void volumeAdded(const QString& mountPoint);
  void volumeRemoved(const QString& mountPoint);

  dj::dbase::BrowserModel* m_model = nullptr;
  int m_channel = 0;
  QFutureWatcher<FutureResult> m_folderCheckWatcher;
  QPersistentModelIndex m_contextIndex;
  QMap<int, bool> m_rootShown;
  QMap<dj::dbase::BrowserTreeItem*, QPersistentModelIndex> m_pendingExpand;
  // A folder may be listed again, or vanish, before its check ends.
  QHash<QString, QPointer<dj::dbase::BrowserTreeItem>> m_pendingChecks;
  QString m_checkedPath;  // the path of the check watched
  dj::VolumeMonitor* m_volumeMonitor = nullptr;
  NoFocusDelegate* m_delegate = nullptr;
};

}  // namespace dj::view

Q_DECLARE_METATYPE(dj::view::FutureResult)
