#include "browser/views/tracklistview.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QUuid>
#include <algorithm>
#include <numeric>
#include <utility>

#include "app/messageboxprovider.h"
#include "app/tracescope.h"
#include "browser/models/browsertreeitem.h"
#include "browser/models/searchtablemodel.h"
#include "browser/views/trackheaderview.h"
#include "browser/views/trackitemdelegate.h"
#include "library/supportedfiles.h"
#include "library/yplaylistdatabase.h"

namespace dj::view {

using dj::dbase::SearchTableModel;
using dj::dbase::TrackList;
using dj::dbase::TrackPtr;
using dj::dbase::YPlaylistDatabase;

namespace {

constexpr int kColumns = dj::dbase::TrackColumnCount;
constexpr int kDefaultWidth = 100;
constexpr int kWidestColumn = 10000;  // wider stored widths are not taken
constexpr int kPathRole = Qt::UserRole + 1;

const char* const kHeaderMenuStyle =
    "QMenu {background:#1f1c1e;color:white;}QMenu::item{background:#1f1c1e;color:white;}"
    "QMenu::item:selected{background:qlineargradient(x1:0,y1:1,x2:1, y2:1, stop:0 #1f1c1e, "
    "stop:1 #b3b3b3);}QMenu::item:disabled{background:gray;}"
    "QMenu::indicator:non-exclusive:unchecked{image:url(:/sampler/checkbox_normal_settings.png);}"
    "QMenu::indicator:non-exclusive:unchecked:selected{image:url(:/sampler/"
    "checkbox_normal_settings.png);}"
    "QMenu::indicator:non-exclusive:checked{image:url(:/sampler/checkbox_selected_settings.png);}"
    "QMenu::indicator:non-exclusive:checked:selected{image:url(:/sampler/"
    "checkbox_selected_settings.png);}";

YPlaylistDatabase* library() { return YPlaylistDatabase::instance(); }

QString layoutKey(int column) { return QStringLiteral("SHOWCOL%1").arg(column); }

// A new library's layout: these columns shown, each at its own place.
bool shownAtFirst(int column) {
  using namespace dj::dbase;
  switch (column) {
    case ColumnTitle:
    case ColumnArtist:
    case ColumnBpm:
    case ColumnLength:
    case ColumnGenre:
    case ColumnMatch:
    case ColumnAlbum:
      return true;
    default:
      return false;
  }
}

// One column's stored layout row, "<shown> <position> <width>". A row
// that is missing or empty takes a new library's values; a part that is
// no number reads as 0, a position outside the columns as the column's
// own, a missing, 0 or outlandish width as 100. `sound` tells whether the
// text said all this plainly.
struct StoredColumn {
  int shown = 0;
  int position = 0;
  int width = kDefaultWidth;
  bool sound = true;
};

StoredColumn readStoredColumn(const QString& text, int column) {
  StoredColumn stored;
  const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  if (parts.isEmpty()) {
    stored.shown = shownAtFirst(column) ? 1 : 0;
    stored.position = column;
    stored.sound = false;
    return stored;
  }
  QList<qint64> numbers;
  for (const QString& part : parts) {
    bool ok = false;
    numbers << part.toLongLong(&ok, 10);
    stored.sound &= ok;
  }
  stored.sound &= parts.size() <= 3;
  stored.shown = numbers[0] != 0 ? 1 : 0;
  stored.sound &= numbers[0] == 0 || numbers[0] == 1;
  const qint64 position = parts.size() >= 2 ? numbers[1] : column;
  stored.position = int(position);
  if (position < 0 || position >= kColumns) {
    stored.position = column;
    stored.sound = false;
  }
  if (parts.size() == 3) {
    const qint64 width = numbers[2];
    if (width > 0 && width <= kWidestColumn)
      stored.width = int(width);
    else if (width != 0)
      stored.sound = false;
  }
  return stored;
}

}  // namespace

TrackListView::TrackListView(QWidget* parent, int channel, bool alternateRows)
    : QTableView(parent),
      m_channel(channel),
      m_viewId(QUuid::createUuid().toByteArray(QUuid::WithoutBraces)) {
  m_delegate = new dj::dbase::TrackItemDelegate(this, -1, Qt::transparent, channel, alternateRows);
  setItemDelegate(m_delegate);

  setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::SelectedClicked);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setShowGrid(false);
  // A text longer than its column is elided on its row's one line.
  setWordWrap(false);
  setAlternatingRowColors(alternateRows);
  setAcceptDrops(true);
  viewport()->setAcceptDrops(true);
  setMouseTracking(true);
  viewport()->setMouseTracking(true);
  setVerticalScrollMode(QAbstractItemView::ScrollPerItem);

  m_header = new dj::dbase::TrackHeaderView(this, alternateRows);
  m_header->setSectionsClickable(true);
  m_header->setSortIndicatorShown(false);
  setHorizontalHeader(m_header);
  verticalHeader()->setDefaultSectionSize(QFontMetrics(verticalHeader()->font()).height() + 4);
  m_header->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(m_header, &QWidget::customContextMenuRequested, this, &TrackListView::OnClickHeader);
  connect(m_header, &QHeaderView::sectionMoved, this, &TrackListView::OnHeaderSectionMoved);
  connect(m_header, &QHeaderView::sectionResized, this, &TrackListView::OnHeaderSectionResized);
  connect(m_header, &QHeaderView::sectionClicked, this, &TrackListView::sortByColumn);

  m_model = new SearchTableModel(this, channel);
  setModel(m_model);
  // Sorting on: the header flips its indicator at a click (and no longer
  // selects the column); the model sorts from it.
  setSortingEnabled(true);
  clearSortIndicator();
  connect(m_header, &QHeaderView::sortIndicatorChanged, this,
          [this](int column, Qt::SortOrder) { sortByColumn(column); });
  // A new list is unsorted: its header shows no order.
  connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
    if (m_model->sortColumn() == 0) clearSortIndicator();
  });
  connect(m_model, &SearchTableModel::updateTable, this, &TrackListView::updateRowsCount);
  verticalHeader()->hide();
  setDragEnabled(true);

  loadColumnLayout();
  applyColumnVisibility();
  fillHeaderMenu();
}

// The model and the delegate are the view's children and go with it.
TrackListView::~TrackListView() = default;

void TrackListView::loadColumnLayout() {
  YPlaylistDatabase* db = library();
  db->clearColumnPositions();
  m_columnVisible.clear();
  m_columnWidths.clear();
  QList<StoredColumn> stored;
  for (int column = 0; column < kColumns; ++column)
    stored << readStoredColumn(db->getAdminValue(layoutKey(column)), column);
  // The last shown column cannot be hidden: a layout with none shows a new
  // library's columns.
  if (std::none_of(stored.begin(), stored.end(), [](const StoredColumn& c) { return c.shown; }))
    for (int column = 0; column < kColumns; ++column)
      stored[column].shown = shownAtFirst(column) ? 1 : 0;

  // Columns in the order of their stored positions (ties by column), so
  // that every column stands once whatever the rows say; positions that
  // are a permutation come back exactly.
  QList<int> order(kColumns);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return stored[a].position < stored[b].position; });
  m_layingOut = true;
  for (int visual = 0; visual < kColumns; ++visual)
    m_header->moveSection(m_header->visualIndex(order[visual]), visual);
  for (int column = 0; column < kColumns; ++column) {
    m_columnVisible << stored[column].shown;
    m_columnWidths << stored[column].width;
    m_header->resizeSection(column, stored[column].width);
    db->appendColumnPosition(m_header->visualIndex(column));
  }
  m_layingOut = false;
  // Rows that did not say plainly what is shown now are written as shown,
  // so that the library's view of the layout is the header's.
  for (int column = 0; column < kColumns; ++column) {
    const StoredColumn& row = stored[column];
    if (!row.sound || row.position != m_header->visualIndex(column)) writeColumn(column);
  }
}

void TrackListView::applyColumnVisibility() {
  m_layingOut = true;
  const int columns = int(std::min(m_columnVisible.size(), qsizetype(kColumns)));
  for (int column = 0; column < columns; ++column)
    setColumnHidden(column, m_columnVisible[column] == 0);
  m_layingOut = false;
  clearSpans();
  viewport()->update();
}

void TrackListView::fillHeaderMenu() {
  const QStringList& names = dj::dbase::trackColumnNames();
  for (int column = 0; column < kColumns; ++column) {
    auto* action = new QAction(
        QCoreApplication::translate("ActionString", names[column].toUtf8().constData()), this);
    action->setCheckable(true);
    action->setData(column);
    action->setChecked(m_columnVisible[column] != 0);
    m_headerMenu.addAction(action);
  }
  m_headerMenu.setStyleSheet(QString::fromLatin1(kHeaderMenuStyle));
}

void TrackListView::writeColumn(int column) {
  library()->queueAdminValue(layoutKey(column),
                             QStringLiteral("%1 %2 %3")
                                 .arg(m_columnVisible[column])
                                 .arg(m_header->visualIndex(column))
                                 .arg(m_columnWidths[column]),
                             QStringLiteral("BROWSER"));
}

void TrackListView::OnClickHeader(const QPoint&) {
  QAction* chosen = MessageBoxProvider::execMenu(m_headerMenu, QCursor::pos() + QPoint(-10, -100));
  if (chosen && m_headerMenu.actions().contains(chosen)) showhidecolumn(chosen->data().toInt());
  // A real menu checked or unchecked the action itself.
  for (QAction* action : m_headerMenu.actions())
    action->setChecked(m_columnVisible.value(action->data().toInt()) != 0);
}

void TrackListView::showhidecolumn(int column) {
  if (column < 0 || column >= m_columnVisible.size()) return;
  const int shown = int(std::count(m_columnVisible.begin(), m_columnVisible.end(), 1));
  if (shown <= 1 && m_columnVisible[column]) return;  // the last shown column stays
  m_columnVisible[column] = m_columnVisible[column] ? 0 : 1;
  m_layingOut = true;  // hiding resizes the section to 0: not its width
  setColumnHidden(column, m_columnVisible[column] == 0);
  m_layingOut = false;
  // The column keeps its place: a later start finds it there.
  writeColumn(column);
  m_header->viewport()->update();
  viewport()->update();
}

void TrackListView::sortByColumn(int column) {
  if (library()->columnPositionCount() == 0) return;
  m_model->sortTracks(column, m_header->sortIndicatorOrder());
}

void TrackListView::clearSortIndicator() {
  m_header->setSortIndicator(-1, m_header->sortIndicatorOrder());
}

void TrackListView::OnHeaderSectionMoved(int, int, int) {
  if (m_layingOut) return;
  YPlaylistDatabase* db = library();
  const QList<int> before = db->columnPositions();
  db->clearColumnPositions();
  for (int column = 0; column < kColumns; ++column)
    db->appendColumnPosition(m_header->visualIndex(column));
  for (int column = 0; column < kColumns; ++column)
    if (before.value(column, -1) != m_header->visualIndex(column)) writeColumn(column);
  // Titles and dividers follow the new order.
  m_header->viewport()->update();
  viewport()->update();
}

void TrackListView::OnHeaderSectionResized(int logicalIndex, int, int newSize) {
  if (m_layingOut || newSize <= 0 || logicalIndex < 0 || logicalIndex >= kColumns) return;
  m_columnWidths[logicalIndex] = newSize;
  writeColumn(logicalIndex);
}

void TrackListView::updateRowsCount() { emit updateTotalTime(); }

void TrackListView::showSource(const QString& path, int category, const QVariant& data) {
  using namespace dj::dbase;
  scrollToTop();
  switch (category) {
    case ComputerCategory:
    case DesktopCategory:
    case FolderCategory:
    case FavoriteFolderCategory:
    case MusicCategory:
      filterDir(path);
      applyColumnVisibility();
      break;
    case HistoryCategory:
    case ITunesCategory:
    case PlaylistsCategory:
    case GenreNodeCategory:
    case SoundLibrariesCategory:
    case RecordingsCategory:
    case ArtistNodeCategory:
    case ExplorerCategory:
      library()->setCurrentCategoryName(QString());
      m_model->clearTracks();
      break;
    case ITunesPlaylistCategory:
      ReplaceTracks(data.value<TrackList>());
      break;
    case PlaylistFileCategory:
      m_model->loadPlaylistFile(path);
      applyColumnVisibility();
      break;
    case MostPlayedCategory:
      filterMostPlayed();
      break;
    case RecentlyAddedCategory:
      filterRecentlyAdded();
      break;
    case GenreCategory:
      filterGenres(path);
      break;
    case HistoryGroupCategory:
      filterHistory(path);
      break;
    case AllSongsCategory:
      filterAllSongs();
      break;
    case AllSamplesCategory:
      filterAllSamples();
      break;
    case ArtistCategory:
      filterArtists(path);
      break;
    case MixCategory:
      filterRecordings();
      break;
    case SamplesCategory:
      filterLoopSamples();
      break;
    default:  // My Documents, no source, anything else: the list stays
      break;
  }
}

void TrackListView::filterDir(const QString& folder) {
  TraceScope scope("dj::view::TrackListView::filterDir");
  m_model->loadFolder(folder);
}

void TrackListView::ReplaceTracks(const TrackList& tracks) {
  TraceScope scope("dj::view::TrackListView::ReplaceTracks");
  m_model->replaceTracks(tracks);
  applyColumnVisibility();
}

void TrackListView::filterArtists(const QString& artist) {
  TraceScope scope("dj::view::TrackListView::filterArtists");
  m_model->loadArtist(artist);
  applyColumnVisibility();
}

void TrackListView::filterGenres(const QString& genre) {
  TraceScope scope("dj::view::TrackListView::filterGenres");
  m_model->loadGenre(genre);
  applyColumnVisibility();
}

void TrackListView::filterAllSongs() {
  TraceScope scope("dj::view::TrackListView::filterAllSongs");
  m_model->loadAllSongs();
  applyColumnVisibility();
}

void TrackListView::filterAllSamples() {
  TraceScope scope("dj::view::TrackListView::filterAllSamples");
  m_model->loadAllSamples();
  applyColumnVisibility();
}

void TrackListView::filterRecordings() {
  TraceScope scope("dj::view::TrackListView::filterRecordings");
  m_model->loadRecordings();
  applyColumnVisibility();
}

void TrackListView::filterLoopSamples() {
  TraceScope scope("dj::view::TrackListView::filterLoopSamples");
  m_model->loadSamples();
  applyColumnVisibility();
}

void TrackListView::filterHistory(const QString& dateGroup) {
  TraceScope scope("dj::view::TrackListView::filterHistory");
  m_model->loadHistory(dateGroup);
  applyColumnVisibility();
}

void TrackListView::filterRecentlyAdded() {
  TraceScope scope("dj::view::TrackListView::filterRecentlyAdded");
  m_model->loadRecentlyAdded();
  applyColumnVisibility();
}

void TrackListView::filterMostPlayed() {
  TraceScope scope("dj::view::TrackListView::filterMostPlayed");
  m_model->loadMostPlayed();
  applyColumnVisibility();
}

void TrackListView::search(const QString& text, int fields) { m_model->searchTracks(text, fields); }

void TrackListView::setMatchReference(const QString& path) { m_model->setMatchReference(path); }

void TrackListView::setTrackList(const TrackList& tracks) { m_model->updateTracks(tracks); }

void TrackListView::refreshLayout() { m_model->refreshLayout(); }

void TrackListView::clearTracks() { m_model->clearTracks(); }

void TrackListView::shuffleTracks() {
  m_model->shuffleTracks();
  clearSortIndicator();
}

void TrackListView::removeDuplicates() { m_model->removeDuplicates(); }

void TrackListView::removeSelectedTracks() { m_model->removeTracks(selectedRowNumbers()); }

QModelIndexList TrackListView::selectedRows() const {
  return selectionModel() ? selectionModel()->selectedRows(0) : QModelIndexList();
}

QList<int> TrackListView::selectedRowNumbers() const {
  QList<int> rows;
  for (const QModelIndex& index : selectedRows()) rows << index.row();
  return rows;
}

QModelIndexList TrackListView::visibleRows() const {
  QModelIndexList rows;
  const int count = m_model->rowCount();
  for (int row = 0; row < count; ++row)
    if (!isRowHidden(row)) rows << m_model->index(row, 0);
  return rows;
}

QModelIndex TrackListView::adjacentVisibleRow(int row, bool up) const {
  const QModelIndexList rows = visibleRows();
  const QModelIndex self = m_model->index(row, 0);
  const qsizetype at = rows.indexOf(self);
  if (up) return at > 0 ? rows[at - 1] : self;
  return at < rows.size() - 1 ? rows[at + 1] : self;
}

int TrackListView::playlistFromRows(const QString& name, int format, bool allVisible) {
  if (!allVisible) return m_model->exportTracks(name, format, selectedRowNumbers());
  // Every row shown: the model hands its whole list over without a row
  // list, which for 100,000 rows would take the GUI thread a frame.
  if (verticalHeader()->hiddenSectionCount() == 0) return m_model->exportAllRows(name, format);
  QList<int> rows;
  const int count = m_model->rowCount();
  for (int row = 0; row < count; ++row)
    if (!isRowHidden(row)) rows << row;
  return m_model->exportTracks(name, format, rows);
}

QModelIndex TrackListView::currentSelectionIndex() const {
  return selectionModel() ? selectionModel()->currentIndex() : QModelIndex();
}

QMimeData* TrackListView::mimeDataForRows(const QModelIndexList& rows) const {
  QList<QUrl> urls;
  QString first;
  for (const QModelIndex& index : rows) {
    const QString path = m_model->index(index.row(), 0).data(kPathRole).toString();
    if (path.isEmpty()) continue;  // no such row any more
    urls << QUrl::fromLocalFile(path);
    if (first.isEmpty()) first = path;
  }
  auto* data = new QMimeData;
  data->setUrls(urls);
  data->setText(QFileInfo(first).baseName());
  data->setData(QString::fromLatin1(kRowsMimeType), m_viewId);
  return data;
}

void TrackListView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    m_pressPosition = event->position().toPoint();
    const QModelIndex pressed = indexAt(m_pressPosition);
    m_pressedRow = pressed;
    m_pressedPath = pressed.data(kPathRole).toString();
  }
  QTableView::mousePressEvent(event);
}

void TrackListView::mouseDoubleClickEvent(QMouseEvent* event) {
  // Qt delivers no press for the second click: the first one's track is
  // the one meant. Between the two a busy program may have put a search's
  // results or a list read again in place of the rows seen.
  const QModelIndex at = indexAt(event->position().toPoint());
  const QString pressed = std::exchange(m_pressedPath, QString());
  if (pressed.isEmpty() || at.data(kPathRole).toString() == pressed) {
    if (at.isValid()) emit doubleClicked(at);
    return;
  }
  const QModelIndex row = rowOfPressedTrack(pressed);
  if (row.isValid())
    emit doubleClicked(row);
  else
    emit unlistedTrackDoubleClicked(pressed);
}

QModelIndex TrackListView::rowOfPressedTrack(const QString& path) const {
  if (m_pressedRow.isValid() && m_pressedRow.data(kPathRole).toString() == path)
    return m_model->index(m_pressedRow.row(), m_pressedRow.column());
  const int rows = m_model->rowCount();
  for (int row = 0; row < rows; ++row) {
    const TrackPtr track = m_model->trackAt(row);
    if (track && track->absolutePath() == path) return m_model->index(row, 0);
  }
  return QModelIndex();
}

void TrackListView::mouseMoveEvent(QMouseEvent* event) {
  // Holding a button and moving never extends the selection: it drags.
  const QPoint at = event->position().toPoint();
  if (!indexAt(at).isValid() || event->buttons() != Qt::LeftButton) return;
  if ((at - m_pressPosition).manhattanLength() <= QApplication::startDragDistance()) return;
  const QModelIndexList rows = selectedRows();
  if (rows.isEmpty()) return;
  // The URLs are fixed now; the list may change while the drag runs (Qt's
  // drag loop goes on delivering events).
  auto* drag = new QDrag(this);
  drag->setMimeData(mimeDataForRows(rows));
  MessageBoxProvider::execDrag(*drag, Qt::MoveAction);
  drag->deleteLater();
}

void TrackListView::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Delete)) {
    keepPosition();  // the panel's command removes the rows
    event->accept();
    return;
  }
  if (event->key() == Qt::Key_Return) {
    event->accept();  // the panel loads tracks by its own actions
    return;
  }
  QTableView::keyPressEvent(event);
}

void TrackListView::keepPosition() {
  const QList<int> rows = selectedRowNumbers();
  if (rows.isEmpty()) return;
  const int target =
      std::max(0, std::min(*std::min_element(rows.begin(), rows.end()), m_model->rowCount() - 1));
  selectionModel()->setCurrentIndex(m_model->index(target, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

bool TrackListView::takesDrop(const QMimeData* data) const {
  // Only rows of this view, and only while the list itself is shown: a
  // search result's rows are not the list's.
  return data && data->hasUrls() && data->data(QString::fromLatin1(kRowsMimeType)) == m_viewId &&
         !m_model->isFiltered();
}

void TrackListView::dragEnterEvent(QDragEnterEvent* event) {
  if (!takesDrop(event->mimeData())) {
    event->ignore();
    return;
  }
  event->setDropAction(Qt::MoveAction);
  event->accept();
}

void TrackListView::dragMoveEvent(QDragMoveEvent* event) {
  if (!takesDrop(event->mimeData())) {
    event->ignore();
    return;
  }
  event->setDropAction(Qt::MoveAction);
  event->accept();
}

void TrackListView::dragLeaveEvent(QDragLeaveEvent* event) { event->accept(); }

void TrackListView::dropEvent(QDropEvent* event) {
  if (!takesDrop(event->mimeData())) {
    event->ignore();
    return;
  }
  // The dragged tracks by record: those no longer cached or listed are
  // skipped.
  TrackList tracks;
  for (const QUrl& url : event->mimeData()->urls()) {
    const QString path = url.toLocalFile();
    if (dj::dbase::isSupportedAudioFile(path))
      if (TrackPtr track = library()->getTrack(path)) tracks << track;
  }
  const int target = rowAt(int(event->position().y()));
  if (!m_model->moveTracks(tracks, target)) {
    event->ignore();
    return;
  }
  event->setDropAction(Qt::MoveAction);
  event->accept();
  clearSortIndicator();  // the list is in the order the DJ gave it
}

int TrackListView::sizeHintForRow(int) const { return QFontMetrics(font()).height() + 2; }

void TrackListView::startDrag(Qt::DropActions) {}

}  // namespace dj::view
