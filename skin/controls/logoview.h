#pragma once

#include <QImage>
#include <QWidget>

#include "skin/controls/designgeometry.h"

namespace dj::view {

// One fixed picture of the skin: a label, an icon, a background, the logo.
//
// Definition: image name (under the skin's image folder, ".png" added).
class logo_view : public QWidget {
  Q_OBJECT
 public:
  logo_view(QWidget* parent, const QString& definition);

  const QImage& source_image() const { return m_source; }
  const QImage& shown_image() const { return m_shown; }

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
