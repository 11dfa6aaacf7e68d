/*
 * Draws the cells of the track tables and handles the editing of ratings. paint() works from the
 * back to the front: row background, selection, column divider, then the content, which comes from
 * a TrackItemPainter found in the model's data or else from the base delegate. For a rating,
 * createEditor() makes the editor, setEditorData() gives it the painter, and its editingFinished
 * signal leads through commitAndCloseEditor() to setModelData(), which updates the model and saves
 * the track. The divider's colour and the last shown column are free functions because the header
 * draws the same lines.
 */
#include "browser/views/trackitemdelegate.h"

#include <QLinearGradient>
#include <QPainter>
#include <QTableView>
#include <algorithm>

#include "browser/models/trackitempainter.h"
#include "browser/views/trackitemeditor.h"
#include "library/track.h"
#include "library/yplaylistdatabase.h"

namespace dj::dbase {

namespace {

const QColor kOddRowStart(0x28, 0x23, 0x2A);
const QColor kOddRowEnd(0x0F, 0x0D, 0x1E);

// A gradient across the cell from left to right, from the centre of its
// first column of pixels to the centre of its last, so that those take the
// end colours exactly.
QLinearGradient acrossCell(const QRect& cell, const QColor& start, const QColor& end) {
  // QRect::right() is the last pixel inside: a cell at 0 that is 100 wide runs from 0.5 to 99.5.
  QLinearGradient gradient(cell.left() + 0.5, 0, cell.right() + 0.5, 0);
  gradient.setColorAt(0, start);
  gradient.setColorAt(1, end);
  return gradient;
}

// A channel made lighter by factor, within 0 .. 255 (QColor would clamp it
// too, with a warning at every paint).
int lighter(int value, float factor) {
  // With factor 0.15, 200 becomes 230, and 240 would become 276 and is held at 255. Zero stays
  // zero, so black is not lightened by any factor.
  const float lightened = float(value) + float(value) * factor;
  return int(std::clamp(lightened, 0.0f, 255.0f));
}

bool holdsPainter(const QVariant& value) {
  return value.userType() == qMetaTypeId<TrackItemPainter>();
}

}  // namespace

QColor trackDividerColour(bool alternateRows) {
  return alternateRows ? QColor(0x51, 0x5E, 0x67) : QColor(0x69, 0x81, 0x98);
}

int lastShownTrackColumn() {
  YPlaylistDatabase* library = YPlaylistDatabase::instance();
  const QList<int> shown = library->visibleColumns();
  // last() must not be called on an empty list. The -1 equals no column, so each column then gets
  // its divider.
  if (shown.isEmpty()) return -1;
  // Translates the last visible entry to its place in columnPositions(), the number that callers
  // compare with a model column.
  return int(library->columnPositions().indexOf(shown.last()));
}

TrackItemDelegate::TrackItemDelegate(QObject* parent, int highlightRow,
                                     const QColor& highlightColor, int cacheSlot,
                                     bool alternateRows)
    : QStyledItemDelegate(parent),
      m_highlightRow(highlightRow),
      m_highlightColor(highlightColor),
      m_cacheSlot(cacheSlot),
      m_alternateRows(alternateRows) {
  setPaneColor(QStringLiteral("#000000"), 0.15f);
}

void TrackItemDelegate::setPaneColor(const QString& name, float factor) {
  m_paneColorName = name;
  m_paneColorFactor = factor;
  QColor colour(name);
  // A name QColor cannot read gives black, though m_paneColorName keeps the name as passed.
  if (!colour.isValid()) colour = Qt::black;
  m_paneStart = QColor(lighter(colour.red(), factor), lighter(colour.green(), factor),
                       lighter(colour.blue(), factor));
  // Blue is divided least, so the gradient darkens towards blue: a start of 115, 115, 115 ends at
  // 44, 42, 82.
  m_paneEnd = QColor(int(float(m_paneStart.red()) / 2.6f), int(float(m_paneStart.green()) / 2.7f),
                     int(float(m_paneStart.blue()) / 1.4f));
}

void TrackItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
  painter->save();
  QStyleOptionViewItem cell(option);
  const int row = index.row();
  const int column = index.column();

  // Rows count from 0, so the second, fourth and so on get the gradient. In a focused pane the
  // even rows are not filled here and show what lies behind them. With m_alternateRows set, no row
  // background is painted here at all.
  if (!m_alternateRows) {
    if (row % 2 == 1)
      painter->fillRect(cell.rect, paneFocused ? acrossCell(cell.rect, m_paneStart, m_paneEnd)
                                               : acrossCell(cell.rect, kOddRowStart, kOddRowEnd));
    else if (!paneFocused)
      painter->fillRect(cell.rect, Qt::black);
  }
  // Filled here over the whole cell, because the content below is drawn in a narrower rectangle
  // and a TrackItemPainter cell does not reach the base delegate.
  if (cell.state & QStyle::State_Selected) {
    const QPalette::ColorGroup group = !(cell.state & QStyle::State_Enabled) ? QPalette::Disabled
                                       : (cell.state & QStyle::State_Active) ? QPalette::Active
                                                                             : QPalette::Inactive;
    painter->fillRect(cell.rect, cell.palette.brush(group, QPalette::Highlight));
  }

  // The dividers run on below the last row, down the empty part of the
  // table; above it each cell's line ends at its bottom (the next row paints
  // over any more: on a full screen that was a thousand lines of a thousand
  // pixels each frame).
  if (lastShownTrackColumn() != column) {
    const QPen pen = painter->pen();
    painter->setPen(QPen(trackDividerColour(m_alternateRows), 1));
    const auto* table = qobject_cast<const QTableView*>(option.widget);
    // rowAt() gives -1 where there is no row. A widget that is not a QTableView counts as having
    // none below, so its line is extended too.
    const bool rowBelow = table && table->rowAt(cell.rect.bottom() + 1) >= 0;
    painter->drawLine(cell.rect.right(), cell.rect.top(), cell.rect.right(),
                      cell.rect.bottom() + (rowBelow ? 0 : 1000));
    painter->setPen(pen);
  }

  cell.state &= ~QStyle::State_HasFocus;
  // Only now, since backgrounds and divider need the full width: a cell 200 wide leaves 190 for
  // its content.
  cell.rect.adjust(5, 0, -5, 0);

  const QVariant display = index.data(Qt::DisplayRole);
  // Stays -1 unless a painter is found in a column that has a drawing mode; the base delegate then
  // draws the cell.
  int mode = -1;
  QVariant drawn = display;
  if (holdsPainter(display)) {
    if (column == ColumnMatch)
      mode = TrackItemPainter::MatchIcon;
    else if (column == ColumnCoverimage)
      mode = TrackItemPainter::Picture;
    else if (column == ColumnRating)
      mode = TrackItemPainter::Stars;
  }
  // A genre cell keeps its text in the display role, so its swatch is looked for in the decoration
  // role.
  if (mode < 0 && column == ColumnGenre) {
    drawn = index.data(Qt::DecorationRole);
    if (holdsPainter(drawn)) mode = TrackItemPainter::GenreSwatch;
  }
  if (mode >= 0) {
    drawn.value<TrackItemPainter>().paint(painter, cell.rect, cell.palette, mode);
  } else {
    // Reached only by cells the base delegate draws, so a swatch, stars or picture gets no
    // highlight. A negative m_highlightRow matches no row.
    if (row == m_highlightRow) painter->fillRect(cell.rect, m_highlightColor);
    QStyledItemDelegate::paint(painter, cell, index);
  }
  painter->restore();
}

QSize TrackItemDelegate::sizeHint(const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
  const QVariant display = index.data(Qt::DisplayRole);
  // A cover cell is left out on purpose of this test and takes the base delegate's size, even when
  // it holds a painter.
  if (holdsPainter(display) && (index.column() == ColumnMatch || index.column() == ColumnRating))
    return display.value<TrackItemPainter>().sizeHint();
  return QStyledItemDelegate::sizeHint(option, index);
}

QWidget* TrackItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                         const QModelIndex& index) const {
  // Returning null makes the view open no editor, so ratings alone can be edited in place.
  if (index.column() != ColumnRating) return nullptr;
  if (!holdsPainter(index.data(Qt::DisplayRole)))
    return QStyledItemDelegate::createEditor(parent, option, index);
  auto* editor = new TrackItemEditor(parent);
  connect(editor, &TrackItemEditor::editingFinished, this,
          &TrackItemDelegate::commitAndCloseEditor);
  return editor;
}

void TrackItemDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  const QVariant display = index.data(Qt::DisplayRole);
  auto* stars = qobject_cast<TrackItemEditor*>(editor);
  if (stars && holdsPainter(display)) {
    // The editor works on its own copy; the model changes only when setModelData() hands it back.
    stars->painter = display.value<TrackItemPainter>();
    stars->update();
    return;
  }
  QStyledItemDelegate::setEditorData(editor, index);
}

void TrackItemDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                     const QModelIndex& index) const {
  auto* stars = qobject_cast<TrackItemEditor*>(editor);
  if (!stars || !holdsPainter(index.data(Qt::DisplayRole))) {
    QStyledItemDelegate::setModelData(editor, model, index);
    return;
  }
  // The model gets the whole painter, the track record just its value as text.
  model->setData(index, QVariant::fromValue(stars->painter), Qt::EditRole);
  const TrackPtr track = index.data(Qt::UserRole).value<TrackPtr>();
  // Without a track there is nothing to save, but the model has already taken the new value.
  if (!track) return;
  track->setText(TrackColumn(index.column()), QString::number(stars->painter.value()));
  // Saved now: a rating kept only in memory would be lost at the next
  // start unless something else saved the track.
  YPlaylistDatabase::instance()->saveTracks({track});
}

void TrackItemDelegate::commitAndCloseEditor() {
  // The editor is known only as the signal's sender, so a direct call finds none and does nothing.
  auto* editor = qobject_cast<QWidget*>(sender());
  if (!editor) return;
  // Commit comes first: it makes the view call setModelData() while the editor still exists, and
  // closing lets the view dispose of it.
  emit commitData(editor);
  emit closeEditor(editor);
}

}  // namespace dj::dbase
