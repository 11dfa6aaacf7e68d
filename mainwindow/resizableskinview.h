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
  // Closing the window is the "close" action: the program shuts down.
  void closeEvent(QCloseEvent* event) override;
};

}  // namespace dj::view
