#pragma once

#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <utility>

#include "app/settingswindowbase.h"
#include "mainwindow/resizabledragzone.h"

class QFrame;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace dj {

class VerticalTabWidget;

// The settings window: an overlay that covers and dims the main window, with
// a frame holding the title, one tab per registered page and the Ok and
// Cancel buttons. A page loads when its tab is first shown in an opening,
// so only the pages the user has seen take part in what follows. Edits stay
// in the pages until Ok, which asks every loaded page and, when none
// refuses, hides the window and lets each of them save; the settings store
// then writes config.xml. Cancel and closing the window drop
// the edits. Presses outside the tabs move the main window.
class settings_window : public view::resizable_drag_zone, public settings_window_base {
  Q_OBJECT
 public:
  explicit settings_window(QWidget* parent = nullptr);
  ~settings_window() override;

  QWidget* widget() override { return this; }
  // The tab and title look; the touch look once a touch has been seen.
  void update_style() override;
  // Removes every tab from `first` on; the pages are not deleted.
  void clear_tabs(int first = 0);
  // A page goes into its tab when the tab is first shown: putting a page
  // into the window polishes it again under the window's style, which
  // for every page at once would hold the first opening for a tenth of a
  // second. Until then the window owns the page all the same.
  void add_tab(const QString& label, QWidget* page);
  // The page of the tab at index (null outside the tabs).
  QWidget* page(int index) const;
  // Makes the tabs these labels and pages, in this order, the first one
  // current; the tabs that are already so, from the first on, are left in
  // place (so the tabs can be made a few at a time). With
  // Placing::InSteps, for a hidden window prepared ahead, no page goes
  // into its tab yet: place_current_page() puts the first one in and
  // show_current_page() shows it there, each a step of its own. Making the
  // tabs, putting a page in (which restyles all of it under the window's
  // style) and laying it out take about as long each, and the views play
  // on in between.
  void set_tabs(const QList<std::pair<QString, QWidget*>>& tabs,
                Placing placing = Placing::AtOnce) override;
  // Puts the current tab's page into its tab without showing it there.
  void place_current_page() override;
  // Shows the current tab's page in its tab, put in there first if it is
  // not yet; returns whether it had not been shown.
  bool show_current_page() override;
  // Shows the window. With load an opening begins: each page loads its
  // settings when its tab is first shown in this opening (the current tab
  // at once), so that opening the window loads one page, not all of them.
  // Without load the pages keep what they hold.
  void show_pages(bool load) override;
  // Hides the window; with save every page loaded in this opening saves
  // its settings in tab order.
  void hide_pages(bool save) override;
  // Whether the page of the tab at index has loaded in this opening.
  bool loaded(int index) const;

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
  // Only the pages loaded in this opening: a page not shown since holds no
  // edit, and would apply or save what it showed at an earlier opening.
  // A window never opened with load (shown only as it is) has every page.
  template <typename F>
  void forEachPage(F&& f);
  void loadPage(int index);
  void saveAndHide();
  void placePage(int index);
  // Puts the page of the tab at index into it, if it is not there yet;
  // the page, or null without such a tab.
  QWidget* putPage(int index);
  static bool needsShow(const QWidget* page);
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
    bool loaded = false;           // in this opening
  };
  QList<Tab> m_pages;  // one per tab, in tab order
  bool m_opened = false;  // an opening with load has begun
  bool m_placeLater = false;  // placePage leaves the pages out (set_tabs InSteps)
};

// Makes the settings store's window a settings_window.
void installSettingsWindow();

}  // namespace dj
