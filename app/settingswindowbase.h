#pragma once

#include <QList>
#include <QString>
#include <utility>

class QWidget;

namespace dj {

// The settings window as the settings store drives it: the store keeps the
// pages and opens, prepares and closes the window, while the window itself
// (its tabs, frame and buttons) belongs to the settings pages
// (settings/settingswindow.h) and is made by the factory the start-up
// gives the store.
class settings_window_base {
 public:
  virtual ~settings_window_base() = default;

  virtual QWidget* widget() = 0;
  virtual void update_style() = 0;
  enum class Placing { AtOnce, InSteps };
  virtual void set_tabs(const QList<std::pair<QString, QWidget*>>& tabs,
                        Placing placing = Placing::AtOnce) = 0;
  virtual void place_current_page() = 0;
  virtual bool show_current_page() = 0;
  virtual void show_pages(bool load) = 0;
  virtual void hide_pages(bool save) = 0;
};

}  // namespace dj
