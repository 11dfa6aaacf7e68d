/*
 * Shows genres with their colours in a two-column table and lets the user change a colour by
 * clicking its swatch. The widget owns the model and merges new genres into a copy of the model's
 * map, which then replaces the old map in one reset. The view asks the delegate to paint each
 * cell, and the delegate reads the colour back from the model through ColourRole. A click on a
 * swatch goes the other way: the delegate runs a dialog and writes the accepted colour straight
 * into the model. Rows follow the sorted keys of the map, so adding or removing genres can move
 * the rest.
 */
#include "settings/genrewidget.h"

#include <QApplication>
#include <QColorDialog>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOptionButton>

#include "app/messageboxprovider.h"

// ---- GenreTableModel

GenreTableModel::GenreTableModel(QObject* parent) : QAbstractItemModel(parent) {}

// A flat table: only the root has rows, so views never see a tree.
int GenreTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(m_order.size());
}

// Column 0 is the name and column 1 the swatch. Below a valid parent there are no columns, just as
// there are no rows.
int GenreTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : 2;
}

QModelIndex GenreTableModel::index(int row, int column, const QModelIndex& parent) const {
  // hasIndex checks against rowCount and columnCount, so with four genres a request for row 4, or
  // for anything below a valid parent, gives an invalid index.
  if (!hasIndex(row, column, parent)) return {};
  return createIndex(row, column);
}

QModelIndex GenreTableModel::parent(const QModelIndex&) const { return {}; }

QVariant GenreTableModel::data(const QModelIndex& index, int role) const {
  // The row is checked again because an index kept from before a reset can point past the end of a
  // list that has become shorter.
  if (!index.isValid() || index.row() >= m_order.size()) return {};
  const QString& genre = m_order[index.row()];
  if (role == Qt::DisplayRole && index.column() == 0) return genre;
  // The colour travels under its own role rather than as Qt::DecorationRole, so the delegate draws
  // the swatch itself. Other pairs of role and column give an empty variant.
  if (role == ColourRole && index.column() == 1) return m_genres.value(genre);
  return {};
}

QString GenreTableModel::genreAt(int row) const { return m_order.value(row); }

// Map and key list are replaced together between the two reset calls, so row i is the i-th key of
// the map. With Rap and Jazz in the map, Jazz is row 0 and Rap row 1. The reset drops the views'
// selection and current index.
void GenreTableModel::setGenres(const QMap<QString, QColor>& genres) {
  beginResetModel();
  m_genres = genres;
  m_order = m_genres.keys();
  endResetModel();
}

// Works on a copy and hands it to setGenres, so removing several genres costs one reset. Names the
// map does not hold are ignored.
void GenreTableModel::removeGenres(const QStringList& genres) {
  QMap<QString, QColor> left = m_genres;
  for (const QString& genre : genres) left.remove(genre);
  setGenres(left);
}

// Replaces the colour of a known genre without adding a key, so m_order stays valid and no reset
// is needed. An unknown name, such as the empty one genreAt gives for a row outside the table,
// changes nothing.
void GenreTableModel::setColour(const QString& genre, const QColor& colour) {
  if (m_genres.contains(genre)) m_genres.insert(genre, colour);
}

// ---- GenreWidget

GenreWidget::GenreWidget(QWidget* parent) : QTableView(parent) {
  // A view does not take ownership of its model or delegate: the model is a member of the widget,
  // and the delegate is deleted as its child.
  setModel(&m_model);
  setItemDelegate(new GenreItemDelegate(this));
  setFrameStyle(QFrame::NoFrame | QFrame::Plain);
}

void GenreWidget::setGenres(const QMap<QString, QString>& genres) {
  QMap<QString, QColor> merged = m_model.genres();
  for (auto it = genres.cbegin(); it != genres.cend(); ++it) {
    QColor colour(it.value());  // a name QColor refuses is invalid: black
    // Rebuilding the colour from its red, green and blue parts makes it valid and opaque. "green"
    // stays (0, 128, 0), "#80ff0000" loses its alpha and becomes plain red, and a refused name
    // becomes (0, 0, 0).
    merged.insert(it.key(), QColor(colour.red(), colour.green(), colour.blue()));
  }
  m_model.setGenres(merged);
}

void GenreWidget::clearGenres() { m_model.setGenres({}); }

void GenreWidget::removeSelected() {
  // Names are collected before anything is removed, because the model reset makes the selected
  // indexes invalid and renumbers the rows. With nothing selected the reset is skipped.
  QStringList selected;
  for (const QModelIndex& index : selectionModel()->selectedRows(0))
    selected << m_model.genreAt(index.row());
  if (!selected.isEmpty()) m_model.removeGenres(selected);
}

void applyGenreTableLook(GenreWidget* table) {
  table->setMouseTracking(true);
  table->setFocusPolicy(Qt::NoFocus);
  table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // This keeps cell editors from opening; the delegate still receives mouse events through
  // editorEvent, which is how a swatch click works.
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setSelectionMode(QAbstractItemView::SingleSelection);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setShowGrid(false);
  table->setWordWrap(false);
  table->horizontalHeader()->hide();
  table->verticalHeader()->hide();
  // The swatch column takes whatever width the name column leaves, within the 100 to 175 pixels
  // set below.
  table->horizontalHeader()->setStretchLastSection(true);
  table->setMinimumWidth(100);
  table->setMaximumWidth(175);
  table->setStyleSheet(QStringLiteral(
      "QTableView {background:#000000 ;color:white;font-weight:bold; }"
      "QScrollBar:vertical {width:14px;border-image:url(:/sampler/scroll_bgnd.png);"
      "background:transparent;margin:10px 0px 10px 0px;}"
      "QScrollBar::handle:vertical {min-height:6px;image:url(:/sampler/scroll_thumb.png);"
      "image-position:center;}"
      "QScrollBar:horizontal {height:14px;border-image:url(:/sampler/h_scroll_bgnd.png);"
      "background:transparent;margin:0px 10px 0px 10px;}"
      "QScrollBar::handle:horizontal {min-width:6px;image:url(:/sampler/scroll_thumb.png);"
      "image-position:center;}"
      "QScrollBar::add-line, QScrollBar::sub-line {background:transparent;width:10px;"
      "height:10px;subcontrol-origin:margin;}"
      "QScrollBar::up-arrow, QScrollBar::down-arrow, QScrollBar::left-arrow, "
      "QScrollBar::right-arrow {image:none;background:none;}"
      "QScrollBar::add-page, QScrollBar::sub-page {background:none;}"));
  QPalette palette = table->palette();
  // In StretchToDeviceMode the coordinates run from 0 to 1 over the whole paint device, so this is
  // a left-to-right ramp across the table and not one per cell. Both cells of a selected row
  // therefore show one continuous gradient.
  QLinearGradient highlight(0, 1, 1, 1);
  highlight.setCoordinateMode(QGradient::StretchToDeviceMode);
  highlight.setColorAt(0, QColor("#1f1c1e"));
  highlight.setColorAt(1, QColor("#b3b3b3"));
  // The colour groups get the same values, so a selected row looks alike whether or not the window
  // is active.
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    palette.setColor(group, QPalette::Text, Qt::white);
    palette.setBrush(group, QPalette::Highlight, QBrush(highlight));
    palette.setColor(group, QPalette::HighlightedText, Qt::white);
  }
  table->setPalette(palette);
}

// ---- GenreItemDelegate

namespace {

// The swatch: 16 x 16 pixels, 5 pixels in from the cell's top-left corner.
constexpr int kSwatchOffset = 5;
constexpr int kSwatchSize = 16;

}  // namespace

GenreItemDelegate::GenreItemDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

// Draws in layers: row background, selection over it, then swatch or text. A later layer covers an
// earlier one, so the order matters.
void GenreItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
  painter->save();
  // Rows count from 0, so the first row is plain black and the second has the gradient.
  if (index.row() % 2 == 1) {
    QLinearGradient gradient(0, 1, 1, 1);
    gradient.setCoordinateMode(QGradient::StretchToDeviceMode);
    gradient.setColorAt(0, QColor("#2B292A"));
    gradient.setColorAt(1, QColor("#0D0F0E"));
    painter->fillRect(option.rect, gradient);
  } else {
    painter->fillRect(option.rect, QColor("#000000"));
  }
  if (option.state & QStyle::State_Selected) {
    const QPalette::ColorGroup group =
        option.state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive;
    painter->fillRect(option.rect, option.palette.brush(group, QPalette::Highlight));
  }
  if (index.column() == 1) {
    QStyleOptionButton button;
    button.features = QStyleOptionButton::Flat;
    button.state = QStyle::State_Enabled;
    // A cell whose corner is at (100, 30) gets its swatch at (105, 35), reaching 16 pixels right
    // and down whatever the size of the cell.
    button.rect = QRect(option.rect.x() + kSwatchOffset, option.rect.y() + kSwatchOffset,
                        kSwatchSize, kSwatchSize);
    QPixmap swatch(kSwatchSize, kSwatchSize);
    // The pixmap is filled with the genre's colour and drawn as the icon of a flat button, with
    // icon and button the same size.
    swatch.fill(index.data(GenreTableModel::ColourRole).value<QColor>());
    button.icon = QIcon(swatch);
    button.iconSize = QSize(kSwatchSize, kSwatchSize);
    QApplication::style()->drawControl(QStyle::CE_PushButton, &button, painter);
  } else {
    QStyledItemDelegate::paint(painter, option, index);
  }
  painter->restore();
}

QSize GenreItemDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
  return {};  // the table's default row height
}

bool GenreItemDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                    const QStyleOptionViewItem& option, const QModelIndex& index) {
  // One dialog per click: it opens on the release only.
  if (event->type() == QEvent::MouseButtonRelease && index.column() == 1) {
    // The dialog starts at red, not at the genre's present colour. Cancelling leaves both m_colour
    // and the model as they were.
    QColorDialog dialog{QColor(Qt::red)};
    if (dj::MessageBoxProvider::execDialog(dialog) == QDialog::Accepted) {
      m_colour = dialog.currentColor();
      // The genre is looked up by row because the colour cell holds no name. With a model of
      // another class the choice is still kept in m_colour.
      if (auto* genres = qobject_cast<GenreTableModel*>(model))
        genres->setColour(genres->genreAt(index.row()), m_colour);
    }
  }
  return QStyledItemDelegate::editorEvent(event, model, option, index);
}
