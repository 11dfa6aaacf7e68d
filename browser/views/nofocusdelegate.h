#pragma once

#include <QStyledItemDelegate>

namespace dj::view {

// Paints items as the base delegate does, without a focus rectangle, and
// gives every row the same height.
class NoFocusDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  explicit NoFocusDelegate(int rowHeight);

  int rowHeight = 0;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace dj::view
