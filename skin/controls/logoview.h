#pragma once

#include <QImage>
#include <QWidget>

#include "skin/controls/designgeometry.h"

namespace dj::model {
class logo;
}

namespace dj::view {

// One fixed picture of the skin: a label, an icon, a background, the logo.
//
// Definition: image name (under the skin's image folder, ".png" added).
class logo_view : public QWidget {
  Q_OBJECT
 public:
  logo_view(QWidget* parent, const QString& definition);
  // A logo from a skin description's record, its picture cut from the
  // skin's texture; shown once the view is first resized.
  logo_view(QWidget* parent, const model::logo& record, const QImage& texture);

  const QImage& source_image() const { return m_source; }
  const QImage& shown_image() const { return m_shown; }
  const DesignGeometry& design_geometry() const { return m_design; }

 public slots:
  void resize_received(float sx, float sy);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage m_source;
  QImage m_shown;
  DesignGeometry m_design;
};

}  // namespace dj::view
