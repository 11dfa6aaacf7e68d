#include "browser/views/trackheaderview.h"

#include <QPainter>

#include "browser/views/trackitemdelegate.h"

namespace dj::dbase {

TrackHeaderView::TrackHeaderView(QWidget* parent, bool alternateRows)
    : QHeaderView(Qt::Horizontal, parent), m_alternateRows(alternateRows) {}

void TrackHeaderView::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
  // The divider goes first: the section is drawn over it, so it shows only
  // where the section's style leaves a margin.
  const QPen pen = painter->pen();
  painter->setPen(QPen(trackDividerColour(m_alternateRows), 1));
  if (lastShownTrackColumn() != logicalIndex)
    painter->drawLine(rect.right(), rect.top(), rect.right(), rect.bottom());
  painter->setPen(pen);
  painter->save();
  QHeaderView::paintSection(painter, rect, logicalIndex);
  painter->restore();
}

}  // namespace dj::dbase
