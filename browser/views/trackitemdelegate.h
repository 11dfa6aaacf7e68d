#pragma once

#include <QColor>
#include <QString>
#include <QStyledItemDelegate>

namespace dj::dbase {

// Paints every cell of the library panel's track tables: the row fills
// (black and a dark purple gradient, or the pane colour's gradient while
// the table is the focused pane), the selection, the column dividers, and
// the cells drawn by a TrackItemPainter (rating stars, match bars, genre
// swatches, covers). Only the Rating cell is edited, with the star editor.
//
// GUI thread only.
class TrackItemDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  // cacheSlot: the owning view's working-playlist slot (the panel's
  // channel). alternateRows: the view draws alternating rows itself; the
  // delegate then fills no rows and uses the lighter divider colour.
  TrackItemDelegate(QObject* parent, int highlightRow, const QColor& highlightColor, int cacheSlot,
                    bool alternateRows);

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  // A rating goes into the track's Rating text and the track to the
  // library's save thread at once.
  void setModelData(QWidget* editor, QAbstractItemModel* model,
                    const QModelIndex& index) const override;

  // The focused pane's colour (a name QColor reads) and how much lighter
  // its rows start; an unreadable name gives black.
  void setPaneColor(const QString& name, float factor);
  QString paneColorName() const { return m_paneColorName; }
  float paneColorFactor() const { return m_paneColorFactor; }
  // The two ends of the focused pane's odd-row gradient.
  QColor paneGradientStart() const { return m_paneStart; }
  QColor paneGradientEnd() const { return m_paneEnd; }

  int cacheSlot() const { return m_cacheSlot; }
  bool alternateRows() const { return m_alternateRows; }

  // Set by the library panel while the table is its focused pane: odd rows
  // take the pane colour's gradient and even rows are left unfilled.
  bool paneFocused = false;

 public slots:
  void commitAndCloseEditor();

 private:
  int m_highlightRow;
  QColor m_highlightColor;
  int m_cacheSlot;
  bool m_alternateRows;
  QString m_paneColorName;
  float m_paneColorFactor;
  QColor m_paneStart;
  QColor m_paneEnd;
};

// The divider colour of the track tables' cells and header sections.
QColor trackDividerColour(bool alternateRows);
// The logical column that closes the track table on the right (no divider
// after it), from the library's column layout; -1 while it has none.
int lastShownTrackColumn();

}  // namespace dj::dbase
