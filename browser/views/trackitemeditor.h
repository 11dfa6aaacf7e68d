#pragma once

#include <QWidget>

#include "browser/models/trackitempainter.h"

namespace dj::dbase {

// The Rating cell's editor: stars that follow the mouse; a click sets the
// rating (editingFinished) and the delegate closes the editor.
class TrackItemEditor : public QWidget {
  Q_OBJECT
 public:
  explicit TrackItemEditor(QWidget* parent);

  QSize sizeHint() const override;

  // The rating shown: value 0 .. maximum (5).
  TrackItemPainter painter{0, 5, 0, QString(), Qt::black, QString()};

 signals:
  void editingFinished();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace dj::dbase
