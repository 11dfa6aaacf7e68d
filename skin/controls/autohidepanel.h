#pragma once

#include <QWidget>

namespace dj::view {

// A container that hides its contents while the main window is narrower
// than a fixed width, so the skin sheds its side controls on small screens.
class auto_hide_panel : public QWidget {
  Q_OBJECT
 public:
  auto_hide_panel(QWidget* parent, int minimum_window_width);

  int minimum_window_width() const { return m_minimumWidth; }

 public slots:
  void resize_received(int width, int height);

 private:
  int m_minimumWidth;
};

}  // namespace dj::view
