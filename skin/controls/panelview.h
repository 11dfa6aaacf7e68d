#pragma once

#include <QBitmap>
#include <QColor>
#include <QImage>
#include <QString>

#include "app/settingscategory.h"
#include "app/virtualpanel.h"
#include "skin/controls/designgeometry.h"

namespace dj::model {
class panel;
}

namespace dj::view {

// A plain container of the layout forms that the main window shows and
// hides by name. Panels of one group are alternatives: the main window
// keeps one of them visible at a time. The panel offers its name, group and
// first visibility, and paints an optional background.
//
// Definition: channel; visible; name; group; background colour, e.g.
// "2;0;edit_bpm_B;4;#1a1a1a".
class panel_view : public Virtual_panel {
  Q_OBJECT
 public:
  panel_view(QWidget* parent, const QString& definition);
  // A panel from a skin description's record in group, with its picture
  // and deck mask cut from the skin's texture.
  panel_view(QWidget* parent, const model::panel& record, const QImage& texture, int group);
  ~panel_view() override;

  QString name() const override { return m_name; }
  int group() const override { return m_group; }

  int channel() const { return m_channel; }
  QColor background() const { return m_background; }
  bool has_background() const { return m_hasBackground; }
  const QImage& picture() const { return m_picture; }
  const QBitmap& deck_mask() const { return m_mask; }
  // The geometry resize_received scales; panels from skin descriptions have
  // one, panels from definition strings none.
  void set_design_geometry(const DesignGeometry& design) { m_design = design; }

 public slots:
  void resize_received(float zoom_x, float zoom_y);
  void app_settings_changed(SettingsCategory_enum category);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor m_background;
  bool m_hasBackground = false;
  DesignGeometry m_design;
  QImage m_picture;
  QImage m_overlay;  // the mask in the deck's colour
  QBitmap m_mask;
  QString m_name;
  bool m_visible = true;
  int m_group = -1;
  int m_channel = 0;
};

}  // namespace dj::view
