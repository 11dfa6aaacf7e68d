#pragma once

#include "mainwindow/guiview.h"

namespace dj::view {

// The main window of the built-in skin: frameless and resizable. The views
// find it by its object name "resizable_skin". The constructor does not
// show it.
class resizable_skin_view : public GUIView {
  Q_OBJECT
 public:
  explicit resizable_skin_view(QWidget* parent = nullptr);
  ~resizable_skin_view() override;

 protected:
  // Tells the views the new size (send_resize_event), after every resize.
  void resizeEvent(QResizeEvent* event) override;
};

}  // namespace dj::view
