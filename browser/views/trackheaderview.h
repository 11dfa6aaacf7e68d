#pragma once

#include <QHeaderView>

namespace dj::dbase {

// The track tables' horizontal header: the sections as the style draws
// them, with the cells' column dividers (none after the last shown column).
class TrackHeaderView : public QHeaderView {
  Q_OBJECT
 public:
  TrackHeaderView(QWidget* parent, bool alternateRows);

  bool alternateRows() const { return m_alternateRows; }

 protected:
  void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

 private:
  bool m_alternateRows;
};

}  // namespace dj::dbase
