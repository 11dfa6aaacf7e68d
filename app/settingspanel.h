#pragma once

#include <QWidget>

class QPushButton;

#include "app/settingscategory.h"

namespace dj {

// Base of every settings page: the page of one settings category. The
// settings window drives a page through five operations: load the stored
// values, save them, accept the user's edits (or refuse, which keeps the
// window open), drop the edits, and show the factory values.
//
// A deferred page keeps its edits to itself until the window's Ok: its
// apply_settings only checks them and sets the accepted flag, and its
// save_settings writes the store only when that flag is set, then clears
// it. Cancel clears the flag first, so the save that follows writes
// nothing. The initialised flag is false while the page's constructor
// saves its values the first time, so that this save announces nothing.
class settings_panel : public QWidget {
  Q_OBJECT
 public:
  explicit settings_panel(SettingsCategory_enum category, QWidget* parent = nullptr)
      : QWidget(parent), m_category(category) {}
  ~settings_panel() override = default;

  SettingsCategory_enum category() const { return m_category; }
  bool accepted() const { return m_accepted; }
  void setAccepted(bool accepted) { m_accepted = accepted; }
  bool initialised() const { return m_initialised; }
  void setInitialised(bool initialised) { m_initialised = initialised; }

  virtual void load_settings() {}
  // The settings window's opening: loads the page's settings. A page whose
  // load asks the hardware does that asking on a worker and fills itself
  // in when the answer comes, so that the window opens at once.
  virtual void open_settings() { load_settings(); }
  virtual void save_settings() {}
  // Returns false to keep the settings window open.
  virtual bool apply_settings() { return true; }
  virtual void cancel_settings() {}
  virtual void default_settings() {}
  // Called while the window is hidden, some time before its first opening:
  // a page may build there what that opening would otherwise build, but
  // loads nothing.
  virtual void prepare_page() {}

  // Reads a number (a flag is a number: not 0 is true) stored as decimal
  // text under key in the page's category. A missing key or a text that is
  // not a number gives fallback, which is written back at once.
  int readSetting(const QString& key, int fallback) const;

 private:
  SettingsCategory_enum m_category;
  bool m_accepted = false;
  bool m_initialised = true;
};

// A button whose own style sheet fixes its size keeps that size; its
// caption, drawn bold by the settings pages, takes a smaller size until its
// widest line fits inside the button's border and padding, again whenever
// the layout resizes the button.
void fitButtonCaption(QPushButton* button);

}  // namespace dj
