#pragma once

#include <QImage>
#include <QList>
#include <QStyledItemDelegate>

#include "app/consoleid.h"
#include "controllers/mappingcatalog.h"

namespace dj {

// Draws the mapping page's controller list: row r shows identities[r]'s
// name with its kind, and pictures[r]. The page fills the lists; a row
// without an entry draws nothing.
class device_table_item_delegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  explicit device_table_item_delegate(QObject* parent = nullptr);

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  QList<console_id> identities;
  QList<QImage> pictures;
};

// Draws the mapping page's list of mapping files (row r: rows[r]'s name and
// description) and keeps a row whose file is not writable from being
// edited; such a row can still be selected.
class mapping_table_item_delegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  explicit mapping_table_item_delegate(QObject* parent = nullptr);

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

  // Whether row r's file exists and may be written.
  bool rowWritable(int row) const;

  QList<mapping_file_info> rows;
};

}  // namespace dj
