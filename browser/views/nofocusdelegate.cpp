/*
 * Draws items through the base delegate with the focus state removed, and replaces the height it
 * suggests with a fixed one.
 */
#include "browser/views/nofocusdelegate.h"

namespace dj::view {

// Created without a parent, so no QObject parent deletes it; a view does not own its delegate
// either.
NoFocusDelegate::NoFocusDelegate(int height) : QStyledItemDelegate(nullptr), rowHeight(height) {}

void NoFocusDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
  QStyleOptionViewItem plain(option);
  plain.state &= ~QStyle::State_HasFocus;
  QStyledItemDelegate::paint(painter, plain, index);
}

QSize NoFocusDelegate::sizeHint(const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  size.setHeight(rowHeight);
  return size;
}

}  // namespace dj::view
