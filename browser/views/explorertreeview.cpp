/*
 * Shows the library tree and turns clicks, keys and menu choices into requests to the model and
 * the library. A new current item ends in announce, which emits updateTracksTable for the track
 * table. Opening an item that has a listing path starts a check of the folder's modification time
 * on a pool thread, and result_ready marks a changed item to be listed again. Where favourites and
 * playlists have overloads, those taking a path bring the tree in line with the library's stored
 * rows, while those taking an index also serve the user's own commands. Dialogs and queued library
 * work let the tree change meanwhile, so indexes held across them are persistent and tested again.
 */
#include "browser/views/explorertreeview.h"

#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QSet>
#include <QStandardPaths>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include "app/appsettings.h"
#include "app/messageboxprovider.h"
#include "browser/views/exportformatpopup.h"
#include "browser/views/menustyles.h"
#include "browser/views/nofocusdelegate.h"
#include "browser/views/renamedlg.h"
#include "library/yplaylistdatabase.h"
#include "platform/system/volumemonitor.h"

namespace dj::view {

using dj::dbase::BrowserModel;
using dj::dbase::BrowserTreeItem;
using dj::dbase::CATEGORY;
using dj::dbase::YPlaylistDatabase;

namespace {

// The same 20 pixels as the indentation set in the constructor: the band covers the arrow's column
// only while the two agree.
constexpr int kBranchBand = 20;     // pixels left of an item that open it
constexpr int kSelectedBorder = 1;  // the selected item's border, kStyleItems

const char kStyleChannel[] = "QTreeView {border:0px solid transparent;}";
const char kStyleMain[] =
    "QTreeView {show-decoration-selected:1;border:0px solid #000000;margin-right:3px;"
    "margin-left:3px; background:#000000 ;}";
// Appended to either of the two sheets above. The arrow rules name items with and without
// siblings, since both need an arrow.
const char kStyleItems[] =
    "QTreeView::item {height: 16; margin-top: 2px;margin-right: 0px}"
    "QTreeView::item:selected {background:qradialgradient(cx:0, cy:1, radius:0.5, stop:0 "
    "#1c1a1e, stop:1 #499eb5) ; border:1px solid transparent;}"
    "QTreeView::branch:has-children:!has-siblings:closed, "
    "QTreeView::branch:closed:has-children:has-siblings {border-image: none;image: "
    "url(:/sampler/arrow_closed.png);}"
    "QTreeView::branch:open:has-children:!has-siblings, "
    "QTreeView::branch:open:has-children:has-siblings {border-image: none;image: "
    "url(:/sampler/arrow_open.png);}"
    "QHeaderView::section {border-image:url(:/sampler/header_bgnd.png)repeat;padding-left:4px;}"
    "QHeaderView{border-image:url(:/sampler/header_bgnd.png);}";

// The six sections, by their root text, with their switches.
struct Section {
  // Has to equal the root row's text in the model, since applyRootVisibility finds the row by it.
  const char* name;
  // A pointer to a member, not a value: the table stays constant while the switch is read from the
  // settings of the moment.
  bool cfg_browser::*shown;
};
// The order here is free, as rows are looked up by name. Favourite folders are not listed and so
// have no switch.
const Section kSections[] = {
    {"Explorer", &cfg_browser::showExplorer},
    {"Sound Libraries", &cfg_browser::showSoundLibraries},
    {"Playlists", &cfg_browser::showPlaylists},
    {"Recordings", &cfg_browser::showRecordings},
    {"iTunes", &cfg_browser::showITunes},
    {"History", &cfg_browser::showHistory},
};

// An invalid index gives an empty QVariant and so the category numbered 0. Test isValid first
// wherever that difference matters.
CATEGORY categoryOf(const QModelIndex& index) {
  return CATEGORY(index.data(BrowserModel::CategoryRole).toInt());
}

// Decides which open items have their folder watched. itemExpanded and itemCollapsed both ask it,
// so that a path added on opening is also removed on closing.
bool isFolderCategory(CATEGORY category) {
  return category == dj::dbase::FolderCategory || category == dj::dbase::FavoriteFolderCategory ||
         category == dj::dbase::MusicCategory;
}

QString pathOf(const QModelIndex& index) {
  return index.data(BrowserModel::FilePathRole).toString();
}

}  // namespace

// Runs on a pool thread. Any difference in time counts, an earlier one too, as a restored folder
// may have. A path that is no longer a folder is reported as unchanged.
FutureResult checkFolderChanged(const QString& path, const QDateTime& stored) {
  const QFileInfo folder(path);
  return {path, folder.isDir() && folder.lastModified() != stored};
}

ExplorerTreeView::ExplorerTreeView(QFont font, QWidget* parent, int channel)
    : QTreeView(parent), m_channel(channel) {
  qRegisterMetaType<dj::view::FutureResult>("dj::view::FutureResult");
  setSelectionBehavior(QAbstractItemView::SelectRows);
  // Mouse events of a scroll area arrive at its viewport, so tracking is switched on there as well
  // as on the tree.
  setMouseTracking(true);
  viewport()->setMouseTracking(true);
  setDragEnabled(true);
  setAcceptDrops(true);
  setAutoFillBackground(true);
  setFont(font);
  header()->setFont(font);
  // Only the tree of channel 0 gets the black background and margins; the item rules are common to
  // all channels.
  setStyleSheet(QString::fromLatin1(channel != 0 ? kStyleChannel : kStyleMain) +
                QString::fromLatin1(kStyleItems));

  m_model = new BrowserModel(this, channel);
  connect(m_model, &BrowserModel::showSavePlaylistDlg, this, &ExplorerTreeView::SavePlaylist);
  connect(m_model, &BrowserModel::selectIndex, this, &ExplorerTreeView::SelectIndex);
  connect(m_model, &BrowserModel::expandIndex, this, &ExplorerTreeView::expandIndex);
  connect(this, &QTreeView::expanded, this, &ExplorerTreeView::itemExpanded);
  connect(this, &QTreeView::collapsed, this, &ExplorerTreeView::itemCollapsed);

  // Has to come before the calls below that use header sections, root rows or selectionModel():
  // setting a model gives the view a new selection model, and connections to an earlier one would
  // be lost.
  setModel(m_model);
  setAnimated(false);
  setIndentation(20);
  // Switching sorting on sorts the model at once, not just at the next click on a header.
  setSortingEnabled(true);
  // Every row is as high as the delegate says.
  setUniformRowHeights(true);
  // Each root row starts as shown; applyRootVisibility later lays the user's switches over this.
  for (int row = 0; row < m_model->rowCount(rootIndex()); ++row) m_rootShown.insert(row, true);

  header()->hide();
  // Hiding the header removes only the title bar. The columns 1 to 4 have to be hidden one by one
  // to leave the name alone.
  for (int section = 1; section <= 4; ++section) header()->hideSection(section);
  header()->setSortIndicatorShown(false);
  setDragDropMode(QAbstractItemView::DragDrop);
  setDropIndicatorShown(true);

  const int fontHeight = QFontMetrics(font).height();
  // The row height is 1.3 times the font's, cut to whole pixels: a font height of 15 gives 19.5
  // and so 19. The view does not take ownership of a delegate, hence the delete in the destructor.
  m_delegate = new NoFocusDelegate(int(fontHeight + fontHeight * 0.3));
  setItemDelegate(m_delegate);

  verticalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu);
  horizontalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu);
  // Makes Qt emit customContextMenuRequested, which treeContextMenu answers.
  setContextMenuPolicy(Qt::CustomContextMenu);

  // The second slot on collapsed. Slots run in the order they were connected, so itemCollapsed has
  // stopped watching the folder before the selection moves.
  connect(this, &QTreeView::collapsed, this, &ExplorerTreeView::SelectBrowserRowOnCollapse);
  // SelectBrowserRow has two forms, hence qOverload: the one with a single index announces the new
  // row to the table, the one with two indexes only scrolls.
  connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          qOverload<const QModelIndex&>(&ExplorerTreeView::SelectBrowserRow));
  connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
          qOverload<const QModelIndex&, const QModelIndex&>(&ExplorerTreeView::SelectBrowserRow));
  connect(this, &QWidget::customContextMenuRequested, this, &ExplorerTreeView::treeContextMenu);

  // Volumes: a new one lists the drives again; one that is gone leaves.
  m_volumeMonitor = new VolumeMonitor(nullptr);
  connect(m_volumeMonitor, &VolumeMonitor::volumeAdded, this, &ExplorerTreeView::volumeAdded);
  connect(m_volumeMonitor, &VolumeMonitor::volumeRemoved, this, &ExplorerTreeView::volumeRemoved);

  // Connected before any future is set, so that even a check that finishes at once is heard.
  connect(&m_folderCheckWatcher, &QFutureWatcher<FutureResult>::resultReadyAt, this,
          &ExplorerTreeView::result_ready);
}

ExplorerTreeView::~ExplorerTreeView() {
  // A check still running is no longer watched; its task reads only its
  // arguments.
  m_folderCheckWatcher.disconnect(this);
  // The view lets go of the delegate, and then of the model, before each is deleted; otherwise it
  // would hold a dangling pointer while the rest is torn down.
  setItemDelegate(nullptr);
  delete m_delegate;
  setModel(nullptr);
  delete m_model;
  delete m_volumeMonitor;
}

// Sections.

void ExplorerTreeView::applyRootVisibility() {
  // A copy, so that all sections are judged by the same settings even if new ones are published
  // meanwhile.
  const cfg_browser settings = dj::app_settings::published()->browser_options;
  for (const Section& section : kSections) {
    // Looked up again on each call, because rows move when the model changes.
    const int row = m_model->rowOfRootSection(QString::fromLatin1(section.name));
    const bool shown = settings.*section.shown;
    if (row >= 0) setRowHidden(row, rootIndex(), !shown);
    m_rootShown.insert(row, shown);
  }
}

// Finds the nearest root row marked as shown, not counting the given one, or -1 when there is
// none. With row 2 hidden, going forwards from 1 gives 3 and backwards from 3 gives 1, provided
// those are shown.
int ExplorerTreeView::nextVisibleRootRow(int row, bool backwards) const {
  // Rows the model no longer has (a favourite deleted) are not offered.
  const int rows = int(std::min<qsizetype>(m_rootShown.size(), m_model->rowCount(rootIndex())));
  if (backwards) {
    // A start past the end is drawn back to the last row, so a caller can pass the row count to
    // begin from the bottom.
    for (int r = std::min(row - 1, rows - 1); r >= 0; --r)
      if (m_rootShown.value(r, false)) return r;
  } else {
    // Passing -1 begins at row 0; lower numbers do too.
    for (int r = std::max(row + 1, 0); r < rows; ++r)
      if (m_rootShown.value(r, false)) return r;
  }
  return -1;
}

QModelIndex ExplorerTreeView::rootIndexAt(int row) const {
  return m_model->index(row, 0, rootIndex());
}

QString ExplorerTreeView::currentPath() const { return pathOf(currentIndex()); }

// Choosing an item.

void ExplorerTreeView::SelectBrowserRow(const QModelIndex& current, const QModelIndex&) {
  if (current.isValid()) horizontalScrollBar()->setValue(visualRect(current).x());
}

void ExplorerTreeView::SelectBrowserRow(const QModelIndex& index) { announce(index); }

// Tells the track table what to show. The text is a path or a name depending on the category, and
// the receiver has to read it by the category sent along. Categories without a case go out with an
// empty text and payload.
void ExplorerTreeView::announce(const QModelIndex& index) {
  if (!index.isValid()) return;
  horizontalScrollBar()->setValue(visualRect(index).x());
  YPlaylistDatabase* library = YPlaylistDatabase::instance();
  // Switched off for every item first and on again only in the playlist case, so leaving a
  // playlist ends it whatever is chosen next.
  library->setAutomixEnabled(false);
  const CATEGORY category = categoryOf(index);
  QString text;
  QVariant payload;
  switch (category) {
    case dj::dbase::ComputerCategory:
    case dj::dbase::DesktopCategory:
      text = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
      break;
    case dj::dbase::ITunesPlaylistCategory: {
      dj::dbase::TrackList tracks;
      // An iTunes playlist travels as its tracks in the payload, with no path in the text.
      m_model->fillTrackList(index, &tracks);
      payload = QVariant::fromValue(tracks);
      break;
    }
    case dj::dbase::PlaylistFileCategory:
      text = pathOf(index);
      library->setAutomixEnabled(true);
      break;
    case dj::dbase::FolderCategory:
    case dj::dbase::FavoriteFolderCategory:
    case dj::dbase::MusicCategory:
      text = pathOf(index);
      break;
    case dj::dbase::GenreCategory:
    case dj::dbase::HistoryGroupCategory:
    case dj::dbase::ArtistCategory:
      // These groups are known by name, not by a place on disk.
      text = index.data(BrowserModel::FileNameRole).toString();
      break;
    default:
      break;
  }
  emit updateTracksTable(text, category, payload);
}

// An invalid index changes nothing, so the result of a failed lookup can be passed in.
void ExplorerTreeView::SelectIndex(const QModelIndex& index, bool) {
  if (!index.isValid()) return;
  // A new current item is announced by the selection model; one that was
  // current already is announced here, so either way once.
  const bool wasCurrent = currentIndex() == index;
  // The tree selects one item: an item selected before would stay selected
  // beside it, and the playlist edits act on the selected item.
  selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
  if (wasCurrent) announce(index);
}

void ExplorerTreeView::expandIndex(const QModelIndex& index) { expand(index); }

// Any collapse moves the selection to the collapsed item, even when the selected item lies in
// another branch. Without a selection nothing moves, so folding the tree alone does not fill the
// table.
void ExplorerTreeView::SelectBrowserRowOnCollapse(const QModelIndex& index) {
  if (selectionModel()->selectedIndexes().isEmpty()) return;
  selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
}

// Mouse and keys.

int ExplorerTreeView::sizeHintForColumn(int column) const {
  // Adds the border's pixel on either side, 2 in all, so that the selected item is not cut off.
  return QTreeView::sizeHintForColumn(column) + 2 * kSelectedBorder;
}

void ExplorerTreeView::mousePressEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  const QModelIndex index = indexAt(pos);
  // Runs before the base class handles the press, so that the folder check, or the wait for a
  // loading item, is set up before the item can expand.
  if (index.isValid() && !isExpanded(index)) {
    const int b = visualRect(index).left() - visualRect(rootIndex()).left();
    // Both ends are left out: for an item whose left edge is at 60, x from 41 to 59 counts as its
    // arrow.
    if (pos.x() > b - kBranchBand && pos.x() < b) activateItem(index);
  }
  if (event->button() == Qt::RightButton) {
    // A right click neither selects nor moves the current item.
    m_contextIndex = index;
    return;
  }
  QTreeView::mousePressEvent(event);
}

void ExplorerTreeView::mouseDoubleClickEvent(QMouseEvent* event) {
  // Comes before the base class, whose handling can expand the item; activateItem returns early
  // for one already expanded.
  activateItem(indexAt(event->position().toPoint()));
  QTreeView::mouseDoubleClickEvent(event);
}

void ExplorerTreeView::keyPressEvent(QKeyEvent* event) {
  // The key is used up here whatever the item is. A favourite is deleted without a question, while
  // a playlist is asked about first, as the false requests.
  if (event->matches(QKeySequence::Delete)) {
    const QModelIndex current = currentIndex();
    const CATEGORY category = categoryOf(current);
    if (category == dj::dbase::FavoriteFolderCategory) deleteFavoriteFolder(current);
    if (category == dj::dbase::PlaylistFileCategory) deletePlaylistItem(current, false);
    return;
  }
  QTreeView::keyPressEvent(event);
}

// Opening items and checking folders.

void ExplorerTreeView::activateItem(const QModelIndex& index) {
  // Prepares an item for opening but does not expand it. A loading item is noted to be expanded
  // later, a folder has its time checked, and an outdated artist list is marked for a new listing.
  if (!index.isValid() || isExpanded(index)) return;
  BrowserTreeItem* item = m_model->itemFor(index);
  if (item->loading) {
    item->expandAfterPopulating = true;
    connect(item, &BrowserTreeItem::expandItemAfterPopulating, this,
            &ExplorerTreeView::expandIndexofItem, Qt::UniqueConnection);
    // Persistent, because rows may be added or removed around the item while it loads. Clicking
    // again replaces the entry, and the unique connection keeps the slot from running twice.
    m_pendingExpand.insert(item, QPersistentModelIndex(index));
    m_model->refreshItem(index);  // "(Loading)" behind its name
  }
  if (!item->listingPath.isEmpty()) {
    // The check running before is no longer watched: its result will not
    // come.
    m_pendingChecks.remove(m_checkedPath);
    m_checkedPath = item->listingPath;
    m_pendingChecks.insert(item->listingPath, item);
    // The path and the time are copied into the task, so it does not touch the item, which may be
    // deleted while the check runs. Setting a new future makes the watcher drop the earlier one.
    m_folderCheckWatcher.setFuture(QtConcurrent::run(
        QThreadPool::globalInstance(), checkFolderChanged, item->listingPath, item->lastModified));
  }
  YPlaylistDatabase* library = YPlaylistDatabase::instance();
  // Clearing populated has the artists listed afresh, and lowering the flag keeps the next opening
  // from doing so again without a new change.
  if (item->category == dj::dbase::ArtistNodeCategory && library->artistListOutOfDate()) {
    item->populated = false;
    library->lowerArtistListFlag();
  }
}

void ExplorerTreeView::result_ready(int index) {
  const FutureResult result = m_folderCheckWatcher.resultAt(index);
  // Taken out whatever the outcome, so an answer is used once. The path in the result, not the
  // index, leads back to the item.
  const QPointer<BrowserTreeItem> item = m_pendingChecks.take(result.path);
  // An item gone meanwhile, or being listed already, is left alone.
  if (!result.changed || !item || item->loading || item->listingPath != result.path) return;
  item->populated = false;
  // An item opened meanwhile asks for its rows again now; a closed one
  // does when it is next opened.
  const QModelIndex shown = m_model->indexOf(item);
  // Called for the listing it sets off, not for the number: with populated cleared, the model
  // fetches the rows again.
  if (shown.isValid() && isExpanded(shown)) m_model->rowCount(shown);
}

// Finishes what activateItem began for a loading item. The connection is cut first, so each wait
// leads to one expansion.
void ExplorerTreeView::expandIndexofItem(BrowserTreeItem* item) {
  disconnect(item, &BrowserTreeItem::expandItemAfterPopulating, this,
             &ExplorerTreeView::expandIndexofItem);
  const auto pending = m_pendingExpand.find(item);
  if (pending == m_pendingExpand.end()) return;
  const QPersistentModelIndex index = pending.value();
  // Removed before expand, which emits expanded and so runs itemExpanded: that must not find the
  // entry still waiting. The index was copied out because erasing invalidates the iterator.
  m_pendingExpand.erase(pending);
  if (!index.isValid()) return;
  expand(index);
  m_model->refreshItem(index);
}

void ExplorerTreeView::itemExpanded(const QModelIndex& index) {
  const QString path = pathOf(index);
  if (isFolderCategory(categoryOf(index)) && !path.isEmpty())
    YPlaylistDatabase::instance()->folderWatcher()->addPath(path);
  BrowserTreeItem* item = m_model->itemFor(index);
  // An item that opened by other means no longer waits. If the entry stayed, the end of loading
  // would open the item again after the user had closed it.
  if (m_pendingExpand.remove(item) > 0)
    disconnect(item, &BrowserTreeItem::expandItemAfterPopulating, this,
               &ExplorerTreeView::expandIndexofItem);
}

// The counterpart of itemExpanded: only folders standing open in the tree are watched.
void ExplorerTreeView::itemCollapsed(const QModelIndex& index) {
  const QString path = pathOf(index);
  if (isFolderCategory(categoryOf(index)) && !path.isEmpty())
    YPlaylistDatabase::instance()->folderWatcher()->removePath(path);
}

// The import menu.

void ExplorerTreeView::treeContextMenu(const QPoint&) {
  // Set by the right press in mousePressEvent, which is why the position passed in is not used. A
  // press on empty space leaves it invalid and no menu appears.
  if (!m_contextIndex.isValid()) return;
  if (folderToImport(m_contextIndex).isEmpty()) return;
  QMenu menu(this);
  // A menu takes its style sheet from its parents: the pane around the tree
  // paints every widget black and leaves the text in the palette's dark
  // colour. The menu carries the library's own menu look.
  menu.setStyleSheet(QString::fromLatin1(kLibraryMenuStyle));
  QAction* import = menu.addAction(tr("Import to Song Library"));
  QAction* analyze = menu.addAction(tr("Import to Library and Analyze"));
  QAction* chosen = MessageBoxProvider::execMenu(menu, QCursor::pos());
  if (chosen == import) importFiles();
  if (chosen == analyze) AnalyzeFolder();
}

QString ExplorerTreeView::folderToImport(const QModelIndex& index) const {
  // "Computer" and "Desktop" show the desktop folder, as the table does.
  const CATEGORY category = categoryOf(index);
  if (category == dj::dbase::ComputerCategory || category == dj::dbase::DesktopCategory)
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  // The music folder itself holds tracks as often as its sub-folders do.
  if (category == dj::dbase::FolderCategory || category == dj::dbase::MusicCategory)
    return pathOf(index);
  // An empty answer means there is nothing to import: the menu stays away and importFolder does
  // nothing. Favourite folders end up here too.
  return QString();
}

// The flag is all that parts the two menu entries: true for the plain import, false for the one
// with analysis.
void ExplorerTreeView::importFolder(bool tagsOnly) {
  const QString folder = folderToImport(m_contextIndex);
  if (!folder.isEmpty()) YPlaylistDatabase::instance()->scanFolders(folder, tagsOnly);
}

void ExplorerTreeView::importFiles() { importFolder(true); }
void ExplorerTreeView::AnalyzeFolder() { importFolder(false); }

// The save-playlist dialog, asked by the model for a drop on "Playlists".

void ExplorerTreeView::SavePlaylist() {
  ExportFormatPopup dialog(this);
  // A cancelled dialog leaves the model's two pending fields as they were; an accepted one hands
  // the answer back through them.
  if (MessageBoxProvider::execDialog(dialog) != QDialog::Accepted) return;
  m_model->pendingPlaylistName = dialog.playlistName;
  m_model->pendingPlaylistFormat = dialog.formatIndex;
}

// Favourite folders.

void ExplorerTreeView::addFavoriteFolder(const QModelIndex& index) {
  const QModelIndex folder = index.isValid() ? index : currentIndex();
  if (folder.isValid() && categoryOf(folder) == dj::dbase::FolderCategory)
    m_model->addFavoriteFolder(pathOf(folder));
  // The new favourite is taken to be the last root row: with 7 rows its number is 6. Having no
  // switch in kSections, it needs this entry for nextVisibleRootRow to offer it.
  m_rootShown.insert(m_model->rowCount(rootIndex()) - 1, true);
  applyRootVisibility();
}

void ExplorerTreeView::selectLastRoot() {
  // Resetting drops the view's own state, hidden rows included, so applyRootVisibility has to
  // follow to hide the switched-off sections again.
  reset();
  scrollToBottom();
  const QModelIndex last = rootIndexAt(m_model->rowCount(rootIndex()) - 1);
  SelectIndex(last, false);
  applyRootVisibility();
}

void ExplorerTreeView::deleteFavoriteFolder(const QModelIndex& index) {
  m_model->deleteFavoriteFolder(index.isValid() ? index : currentIndex());
  applyRootVisibility();
}

// Accepts a favourite only as a root row. With fromDatabase the name comes from the library's row
// with the same id; otherwise a dialog asks, and an empty answer changes nothing.
void ExplorerTreeView::renameFavoriteFolder(const QModelIndex& index, bool fromDatabase) {
  const QPersistentModelIndex folder(index.isValid() ? index : currentIndex());
  if (!folder.isValid() || folder.parent().isValid() ||
      categoryOf(folder) != dj::dbase::FavoriteFolderCategory)
    return;
  if (fromDatabase) {
    // The name the library holds for this favourite's row.
    const QString id = m_model->itemFor(folder)->itemId;
    for (const dj::dbase::WatchedFolderRow& row :
         YPlaylistDatabase::instance()->watchedFolderRows()) {
      if (row.id == id) {
        m_model->renameFavoriteFolder(row.displayName, folder, true);
        break;
      }
    }
  } else {
    RenameDlg dialog(nullptr, this, tr("Rename Favorite Folder"), QString());
    MessageBoxProvider::execDialog(dialog);
    // The tree may have changed while the dialog was open.
    if (!dialog.newName.isEmpty() && folder.isValid())
      m_model->renameFavoriteFolder(dialog.newName, folder, false);
  }
  applyRootVisibility();
}

void ExplorerTreeView::removeFavoriteItems() { m_model->removeFavoriteFolders(); }

// Gives persistent indexes because callers remove rows while walking the list. The wanted path is
// cleaned, "/a/b/" becoming "/a/b", but the item's is compared as it stands, so the model has to
// hold clean paths.
QList<QPersistentModelIndex> ExplorerTreeView::favouritesAt(const QString& folderPath) const {
  QList<QPersistentModelIndex> found;
  const QString wanted = QDir::cleanPath(folderPath);
  for (int row = 0; row < m_model->rowCount(rootIndex()); ++row) {
    const QModelIndex index = rootIndexAt(row);
    if (categoryOf(index) == dj::dbase::FavoriteFolderCategory && pathOf(index) == wanted)
      found << index;
  }
  return found;
}

void ExplorerTreeView::addFavoriteFolder(const QString& folderPath) {
  // A favourite already in the tree gets no second row when the same path is reported again.
  if (folderPath.isEmpty() || !favouritesAt(folderPath).isEmpty()) return;
  bool stored = false;
  for (const dj::dbase::WatchedFolderRow& row : YPlaylistDatabase::instance()->watchedFolderRows())
    stored |= QDir::cleanPath(row.path) == QDir::cleanPath(folderPath);
  // The library has the say: its row has to be stored before this call, or the folder is not
  // added.
  if (!stored) return;
  m_model->addFavoriteFolder(folderPath);
  m_rootShown.insert(m_model->rowCount(rootIndex()) - 1, true);
  applyRootVisibility();
}

void ExplorerTreeView::deleteFavoriteFolder(const QString& folderPath) {
  QSet<QString> stored;
  for (const dj::dbase::WatchedFolderRow& row : YPlaylistDatabase::instance()->watchedFolderRows())
    stored.insert(row.id);
  // Several favourites can share a path; the stored ids tell which of them is really gone.
  for (const QPersistentModelIndex& folder : favouritesAt(folderPath)) {
    // Only a favourite whose row is gone from the library.
    if (!folder.isValid() || stored.contains(m_model->itemFor(folder)->itemId)) continue;
    m_model->removeFavoriteRow(folder);
  }
  applyRootVisibility();
}

void ExplorerTreeView::renameFavoriteFolder(const QString& folderPath) {
  for (const QPersistentModelIndex& folder : favouritesAt(folderPath))
    if (folder.isValid()) renameFavoriteFolder(folder, true);
}

// Playlists.

QModelIndex ExplorerTreeView::playlistsSection() const {
  return m_model->sectionIndex(dj::dbase::PlaylistsCategory);
}

QList<QPersistentModelIndex> ExplorerTreeView::playlistsAt(const QString& playlistPath) const {
  QList<QPersistentModelIndex> found;
  const QModelIndex section = playlistsSection();
  // Without this test an empty path would match any playlist item that has no path of its own.
  if (!section.isValid() || playlistPath.isEmpty()) return found;
  const QString wanted = QDir::cleanPath(playlistPath);
  BrowserTreeItem* playlists = m_model->itemFor(section);
  for (BrowserTreeItem* item : playlists->children()) {
    const QModelIndex index = m_model->indexOf(item);
    if (pathOf(index) == wanted) found << index;
  }
  return found;
}

// Puts a playlist in the tree, replacing any item of the same path. With fromDatabase the new row
// is neither opened to view nor selected.
void ExplorerTreeView::showPlaylistItem(const QString& path, bool fromDatabase) {
  const QModelIndex section = playlistsSection();
  // If the section was open and something is selected, this also selects the section and so
  // announces it, by way of SelectBrowserRowOnCollapse.
  collapse(section);
  if (!section.isValid() || path.isEmpty()) {
    applyRootVisibility();
    return;
  }
  // Removed before it is added, so that saving over an existing playlist does not list it twice.
  m_model->removePlaylistItems(path);
  const QModelIndex added = m_model->addPlaylistItem(path, section);
  if (fromDatabase) return;
  if (added.isValid()) {
    expand(section);
    SelectIndex(added, true);
  }
  applyRootVisibility();
}

void ExplorerTreeView::addPlaylistItem(const QString& path) {
  m_model->addPlaylistItem(path, playlistsSection());
}

void ExplorerTreeView::removePlaylistItems() { m_model->removePlaylistItems(QString()); }

// The index counts only with fromDatabase. For the user's own rename the selected item is taken
// instead, whatever was passed.
void ExplorerTreeView::renamePlaylist(const QModelIndex& index, bool fromDatabase) {
  const QModelIndex section = playlistsSection();
  if (fromDatabase) {
    if (!index.isValid() || index.parent() != section ||
        categoryOf(index) != dj::dbase::PlaylistFileCategory)
      return;
    // The file the library's row of this playlist names now.
    const QString id = m_model->itemFor(index)->itemId;
    for (const dj::dbase::PlaylistRow& row : YPlaylistDatabase::instance()->playlistRows()) {
      if (row.id == id && !row.url.isEmpty()) {
        // The tree takes the name from the stored file: "/lists/Party.m3u" becomes "Party.m3u".
        m_model->renamePlaylistItem(section, index, QFileInfo(row.url).fileName());
        break;
      }
    }
    applyRootVisibility();
    return;
  }
  // With nothing selected, value(0) yields an invalid index and the method returns below.
  const QPersistentModelIndex selected(selectionModel()->selectedIndexes().value(0));
  if (!selected.isValid() || selected.parent() != section ||
      categoryOf(selected) != dj::dbase::PlaylistFileCategory)
    return;
  const QFileInfo file(pathOf(selected));
  RenameDlg dialog(nullptr, this, tr("Rename Playlist"),
                   QFileInfo(selected.data().toString()).baseName());
  MessageBoxProvider::execDialog(dialog);
  if (!dialog.newName.isEmpty() && selected.isValid()) {
    // The file keeps its format, which its suffix names.
    const QString suffix = file.suffix().isEmpty() ? QStringLiteral("m3u") : file.suffix();
    // Typing "Club" for "Party.m3u8" gives "Club.m3u8"; a file without a suffix gets "m3u".
    const QString name = dialog.newName + '.' + suffix;
    // The tree follows only a rename that happened, once the library's
    // writer answers (another program may hold the library file).
    YPlaylistDatabase::instance()->queuePlaylistRename(
        file.filePath(), name,
        [view = QPointer<ExplorerTreeView>(this), item = selected, from = file.filePath(),
         name](bool renamed) {
          // By the time the answer comes the view may be destroyed or the item removed, hence the
          // guarded pointer and the persistent index.
          if (!view || !renamed || !item.isValid()) return;
          view->m_model->renamePlaylistItem(view->playlistsSection(), item, name);
          view->applyRootVisibility();
          // Sends the old and the new full path, as in "/lists/Party.m3u" and "/lists/Club.m3u"; a
          // rename keeps the folder.
          emit view->playlistRenamed(from, QFileInfo(from).absolutePath() + "/" + name);
        });
  }
  // Reached before the library has answered; the callback calls it again after the item has its
  // new name.
  applyRootVisibility();
}

void ExplorerTreeView::renamePlaylist(const QString& playlistPath) {
  for (const QPersistentModelIndex& playlist : playlistsAt(playlistPath))
    if (playlist.isValid()) renamePlaylist(playlist, true);
}

// Runs twice for a user's deletion: first it asks and queues the removal, then the callback calls
// it with fromDatabase set, and only that pass takes the item out of the tree.
void ExplorerTreeView::deletePlaylistItem(const QModelIndex& index, bool fromDatabase) {
  const QPersistentModelIndex playlist(
      index.isValid() ? index : selectionModel()->selectedIndexes().value(0));
  if (!playlist.isValid() || categoryOf(playlist) != dj::dbase::PlaylistFileCategory) return;
  if (!fromDatabase) {
    const QString path = pathOf(playlist);
    QMessageBox box(QMessageBox::Question, tr("Delete Playlist"),
                    tr("Delete the playlist \"%1\"?").arg(playlist.data().toString()),
                    QMessageBox::Yes | QMessageBox::No, this);
    // Pressing Enter without reading keeps the playlist.
    box.setDefaultButton(QMessageBox::No);
    if (MessageBoxProvider::exec(box) != QMessageBox::Yes || !playlist.isValid()) return;
    // Rows that could not be removed keep their item; the item goes once
    // the library's writer answers.
    YPlaylistDatabase::instance()->queuePlaylistRemoval(
        path, [view = QPointer<ExplorerTreeView>(this), item = playlist, path](bool removed) {
          // A removal that failed still drops the item if the library has no such playlist, so an
          // item without a stored row does not stay for good.
          if (!view || (!removed && YPlaylistDatabase::instance()->playlistExists(path))) return;
          if (item.isValid()) view->deletePlaylistItem(item, true);
        });
    return;
  }
  const QModelIndex section = playlistsSection();
  m_model->removePlaylistRow(section, playlist);
  // Selecting the section announces it, so the table does not go on showing the playlist just
  // removed.
  SelectIndex(section, false);
  expand(section);
  applyRootVisibility();
}

void ExplorerTreeView::deletePlaylistItem(const QString& playlistPath) {
  // Only a playlist the library no longer holds.
  if (YPlaylistDatabase::instance()->playlistExists(playlistPath)) return;
  // The list may hold several items of one path, and each removal also moves the selection, so
  // every index is tested just before its use.
  for (const QPersistentModelIndex& playlist : playlistsAt(playlistPath))
    if (playlist.isValid()) deletePlaylistItem(playlist, true);
}

// Volumes.

void ExplorerTreeView::volumeAdded(const QString&) { m_model->refreshDrives(); }

void ExplorerTreeView::volumeRemoved(const QString& mountPoint) {
  m_model->removeDrive(mountPoint);
}

}  // namespace dj::view
