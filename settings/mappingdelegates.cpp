/*
 * Paints the cells of the controller list and the mapping file list, and decides which mapping
 * rows may open an editor. Both paint methods complete a copy of the style option, let paintCell
 * lay down the background and separator, then draw their own content in the white pen it leaves.
 * The content comes from the delegates' public lists, looked up by row number, so these lists must
 * be in the same order as the model's rows.
 */
#include "settings/mappingdelegates.h"

#include <QEvent>
#include <QFileInfo>
#include <QLinearGradient>
#include <QPainter>
#include <QTextOption>

namespace dj {

namespace {

// What both delegates draw under the content: the selection's gradient and
// column 0's separator on its right edge. Leaves the pen white.
void paintCell(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) {
  const QRect cell = option.rect;
  if (option.state & QStyle::State_Selected) {
    // In bounding-box coordinates both ends have y = 1, so the colour changes from left to right
    // only, whatever the cell's size.
    QLinearGradient gradient(0, 1, 1, 1);
    gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
    gradient.setColorAt(0, QColor(QStringLiteral("#1f1c1e")));
    gradient.setColorAt(1, QColor(QStringLiteral("#b3b3b3")));
    painter->fillRect(cell, gradient);
  }
  // Drawn over the selection, so that the separator shows on every row.
  if (index.column() == 0) {
    const QPen old = painter->pen();
    painter->setPen(QPen(QColor(QStringLiteral("#698198")), 2));
    painter->drawLine(cell.right(), cell.top(), cell.right(), cell.bottom());
    painter->setPen(old);
  }
  painter->setPen(Qt::white);
}

QTextOption wrapping() {
  QTextOption text;
  text.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  return text;
}

// QRect built from two points includes both corners: x from 10 to 19 gives a width of 10.
QRect inclusive(int x1, int y1, int x2, int y2) { return QRect(QPoint(x1, y1), QPoint(x2, y2)); }

}  // namespace

device_table_item_delegate::device_table_item_delegate(QObject* parent)
    : QStyledItemDelegate(parent) {}

void device_table_item_delegate::paint(QPainter* painter, const QStyleOptionViewItem& style,
                                       const QModelIndex& index) const {
  // The incoming option is const, and initStyleOption has to fill in the index's own data, so a
  // copy is used.
  QStyleOptionViewItem option(style);
  initStyleOption(&option, index);
  paintCell(painter, option, index);
  const int row = index.row();
  const QRect cell = option.rect;
  if (index.column() == 0) {
    if (row < 0 || row >= identities.size()) return;
    const console_id& id = identities[row];
    const QString text = deviceDisplayName(id) + (id.hid ? tr(" (HID)") : tr(" (MIDI)"));
    // The text starts 4 pixels above the middle: with top 0 and bottom 39, y = 0 + 40 / 2 - 4 =
    // 16, which leaves 24 pixels of height.
    const int y = cell.top() + (cell.bottom() - cell.top() + 1) / 2 - 4;
    painter->drawText(QRectF(5, y, cell.right() - 4, cell.bottom() - y + 1), text, wrapping());
  } else if (index.column() == 1) {
    if (row < 0 || row >= pictures.size() || pictures[row].isNull()) return;
    const QImage& picture = pictures[row];
    // Centres the picture across the column: a cell from 100 to 169 and a picture 50 wide give 100
    // + 34 - 25 = 109.
    const int left = cell.left() + (cell.right() - cell.left()) / 2 - picture.width() / 2;
    painter->drawImage(
        inclusive(left, cell.top(), left + picture.width(), cell.top() + picture.height()),
        picture);
  }
}

QSize device_table_item_delegate::sizeHint(const QStyleOptionViewItem& option,
                                           const QModelIndex& index) const {
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  if (index.column() == 1) size.setWidth(70);
  return size;
}

mapping_table_item_delegate::mapping_table_item_delegate(QObject* parent)
    : QStyledItemDelegate(parent) {}

void mapping_table_item_delegate::paint(QPainter* painter, const QStyleOptionViewItem& style,
                                        const QModelIndex& index) const {
  QStyleOptionViewItem option(style);
  initStyleOption(&option, index);
  paintCell(painter, option, index);
  const int row = index.row();
  if (row < 0 || row >= rows.size()) return;
  const QRect cell = option.rect;
  // Both columns keep a margin of 10 pixels: if column 0 spans 0 to 199, its text runs from 10 to
  // 189.
  if (index.column() == 0)
    painter->drawText(
        QRectF(inclusive(10, cell.top(), (cell.right() - cell.left()) - 10, cell.bottom())),
        rows[row].name, wrapping());
  else if (index.column() == 1)
    painter->drawText(
        QRectF(inclusive(cell.left() + 10, cell.top(), cell.right() - 10, cell.bottom())),
        rows[row].description, wrapping());
}

QSize mapping_table_item_delegate::sizeHint(const QStyleOptionViewItem& option,
                                            const QModelIndex& index) const {
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  size.setHeight(40);
  return size;
}

bool mapping_table_item_delegate::rowWritable(int row) const {
  if (row < 0 || row >= rows.size()) return false;
  // The file is looked up on disk at each call, so a changed permission or a deleted file takes
  // effect at the next event.
  const QFileInfo file(rows[row].path);
  return file.isFile() && file.isWritable();
}

bool mapping_table_item_delegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                              const QStyleOptionViewItem& option,
                                              const QModelIndex& index) {
  // Returning true tells the view that the event is dealt with, so it goes no further towards
  // opening an editor. Mouse presses are not in the list and reach the base class. A row outside
  // the list counts as not writable.
  if (!rowWritable(index.row())) {
    // Only what would open an editor stops here: the row stays selectable.
    switch (event->type()) {
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseButtonRelease:
      case QEvent::KeyPress:
        return true;
      default:
        break;
    }
  }
  return QStyledItemDelegate::editorEvent(event, model, option, index);
}

}  // namespace dj
