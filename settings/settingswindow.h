#pragma once

#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <utility>

#include "mainwindow/resizabledragzone.h"

class QFrame;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace dj {

class VerticalTabWidget;

// The settings window: an overlay that covers and dims the main window, with
// a frame holding the title, one tab per registered page and the Ok and
// Cancel buttons. Edits stay in the pages until Ok, which asks every page
// and, when none refuses, hides the window and lets every page save; the
// settings store then writes config.xml. Cancel and closing the window drop
// the edits. Presses outside the tabs move the main window.
class settings_window : public view::resizable_drag_zone {
  Q_OBJECT
 public:
  explicit settings_window(QWidget* parent = nullptr);
  ~settings_window() override;

  // The tab and title look; the touch look once a touch has been seen.
  void update_style();
  // Removes every tab; the pages are not deleted.
  void clear_tabs();
  // A page goes into its tab when the tab is first shown: putting a page
  // into the window polishes it again under the window's style, which
  // for every page at once would hold the first opening for a tenth of a
  // second. Until then the window owns the page all the same.
  void add_tab(const QString& label, QWidget* page);
  // The page of the tab at index (null outside the tabs).
  QWidget* page(int index) const;
  // Makes the tabs these labels and pages, in this order, the first one
  // current; tabs that are already so are left in place.
  void set_tabs(const QList<std::pair<QString, QWidget*>>& tabs);
  // Shows the window; with load every page loads its settings in tab order.
  void show_pages(bool load);
  // Hides the window; with save every page saves its settings in tab order.
  void hide_pages(bool save);

  QStringList pageLabels() const;

 public slots:
  // Ok: every page is asked; unless one refuses, the window hides and every
  // page saves.
  void apply_settings();
  // Cancel: every page drops its edits, the window hides and every page
  // saves (which writes nothing without accepted edits).
  void cancel_settings();
  // Enables or disables Ok (the about page disables it while it downloads).
  void receive_apply_button_enable(bool enable);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  template <typename F>
  void forEachPage(F&& f);
  void saveAndHide();
  void placePage(int index);
  void removeTabOf(QWidget* slot);
  bool onTabs(const QPoint& pos) const;

  QVBoxLayout* m_windowLayout;
  QFrame* m_frame;
  QVBoxLayout* m_frameLayout;
  QLabel* m_title;
  VerticalTabWidget* m_tabs;
  QPushButton* m_ok;
  QPushButton* m_cancel;
  struct Tab {
    QPointer<QWidget> page;
    QMetaObject::Connection gone;  // the tab goes with its page
  };
  QList<Tab> m_pages;  // one per tab, in tab order
};

}  // namespace dj
