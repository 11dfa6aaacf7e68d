#pragma once

#include <QWidget>

class QTabWidget;

namespace dj {

class settings_panel;

// The settings window: one tab per registered page, tabs on the west side.
class settings_window : public QWidget {
  Q_OBJECT
 public:
  explicit settings_window(QWidget* parent = nullptr);

  void apply_style();
  void clear_pages();
  void add_page(const QString& label, settings_panel* page);
  // Shows the window; with load every page loads its settings in tab order.
  void show_pages(bool load);
  // Hides the window; with save every page saves its settings in tab order.
  void hide_pages(bool save);

  QStringList pageLabels() const;

 public slots:
  // Enables or disables the Apply button (the about page asks while it
  // downloads an update).
  void receive_apply_button_enable(bool enable);

 private:
  QTabWidget* m_tabs;
};

}  // namespace dj
