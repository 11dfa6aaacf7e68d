#pragma once

#include <QByteArray>
#include <QList>
#include <QMenu>
#include <QModelIndex>
#include <QPersistentModelIndex>
#include <QPoint>
#include <QString>
#include <QTableView>
#include <QVariant>

#include "library/track.h"

class QMimeData;

namespace dj::dbase {
class SearchTableModel;
class TrackHeaderView;
class TrackItemDelegate;
}  // namespace dj::dbase

namespace dj::view {

// The track table in the centre of the library panel: the tracks of the
// source chosen in the tree, over a SearchTableModel of its own.
//
// The columns' layout (shown, order, width) lives in the library's
// key/value table, one row "SHOWCOL<column>" = "<shown> <position>
// <width>" per column, read when the view is built and written at every
// change; every view shares it, and the library keeps the positions for
// the model's header and the dividers. A header click sorts through the
// model; rows are dragged out as files and dropped back to reorder the
// list.
//
// A double-click loads the track the first click was on (doubleClicked
// with its row), even when the list changed between the two clicks (a
// search's results came, the list was read again): the row under the
// pointer then holds another track or none.
//
// GUI thread only.
class TrackListView : public QTableView {
  Q_OBJECT
 public:
  // The drag data's private type: the id of the view the rows came from.
  static constexpr const char* kRowsMimeType = "application/x-orvato-track-rows";

  // channel: the panel's, the model's working-list slot. alternateRows:
  // Qt draws alternating rows (the delegate and header then draw lighter).
  TrackListView(QWidget* parent, int channel, bool alternateRows);
  ~TrackListView() override;

  dj::dbase::SearchTableModel* trackModel() const { return m_model; }
  dj::dbase::TrackItemDelegate* trackDelegate() const { return m_delegate; }
  dj::dbase::TrackHeaderView* trackHeader() const { return m_header; }
  QMenu* headerMenu() { return &m_headerMenu; }
  int channel() const { return m_channel; }

  // Shows the tracks of a chosen tree item (path, category, its data).
  void showSource(const QString& path, int category, const QVariant& data);
  void filterDir(const QString& folder);
  void ReplaceTracks(const dj::dbase::TrackList& tracks);
  void filterArtists(const QString& artist);
  void filterGenres(const QString& genre);
  void filterAllSongs();
  void filterAllSamples();
  void filterRecordings();
  void filterLoopSamples();
  void filterHistory(const QString& dateGroup);
  void filterRecentlyAdded();
  void filterMostPlayed();
  // Shows and hides the columns as the layout says.
  void applyColumnVisibility();

  // Forwards to the model.
  void search(const QString& text, int fields);
  void setMatchReference(const QString& path);
  void setTrackList(const dj::dbase::TrackList& tracks);
  void refreshLayout();
  void clearTracks();
  void shuffleTracks();
  void removeDuplicates();
  void removeSelectedTracks();

  QModelIndexList selectedRows() const;  // at column 0
  QList<int> selectedRowNumbers() const;
  QModelIndexList visibleRows() const;  // at column 0, in row order
  // The shown row above or below row; the row itself when there is none.
  QModelIndex adjacentVisibleRow(int row, bool up) const;
  // Writes the visible (allVisible) or selected rows as a new playlist of
  // that format (0 M3U, 1 PLS, 2 XSPF); the model's export job id.
  int playlistFromRows(const QString& name, int format, bool allVisible);
  QModelIndex currentSelectionIndex() const;

  // What dragging rows out carries: one file URL per row (its track's
  // absolute path), the first file's base name as text, and this view's id
  // under kRowsMimeType. The caller owns the result.
  QMimeData* mimeDataForRows(const QModelIndexList& rows) const;
  QByteArray viewId() const { return m_viewId; }

 signals:
  void updateTotalTime();
  // A double-click on a track that the list no longer holds by the second
  // click: its file, for the panel to load all the same.
  void unlistedTrackDoubleClicked(const QString& path);

 public slots:
  void OnClickHeader(const QPoint& pos);
  // Shows or hides a column from the header menu; the last shown column
  // stays.
  void showhidecolumn(int column);
  void sortByColumn(int column);
  void OnHeaderSectionMoved(int logicalIndex, int oldVisualIndex, int newVisualIndex);
  void OnHeaderSectionResized(int logicalIndex, int oldSize, int newSize);
  void updateRowsCount();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  int sizeHintForRow(int row) const override;
  void startDrag(Qt::DropActions supportedActions) override;

 private:
  void loadColumnLayout();
  void fillHeaderMenu();
  void writeColumn(int column);
  void keepPosition();
  // Whether a drag carries rows of this view that may be dropped here.
  bool takesDrop(const QMimeData* data) const;
  void clearSortIndicator();
  // The row holding the track of `path`, the row pressed when it still
  // does; invalid when the list no longer holds it.
  QModelIndex rowOfPressedTrack(const QString& path) const;

  dj::dbase::SearchTableModel* m_model = nullptr;
  int m_channel;
  dj::dbase::TrackHeaderView* m_header = nullptr;
  QMenu m_headerMenu;
  QList<int> m_columnVisible;  // per column: 1 shown, 0 hidden
  QList<int> m_columnWidths;   // per column, also while hidden
  QPoint m_pressPosition;
  // The row and the track's file under the last left press.
  QPersistentModelIndex m_pressedRow;
  QString m_pressedPath;
  dj::dbase::TrackItemDelegate* m_delegate = nullptr;
  QByteArray m_viewId;
  bool m_layingOut = false;  // the header changes as the view lays it out
};

}  // namespace dj::view
