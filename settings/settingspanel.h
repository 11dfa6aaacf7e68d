#pragma once

#include <QWidget>

#include "app/settingscategory.h"

namespace dj {

// Base of every settings page: the page of one settings category.
class settings_panel : public QWidget {
  Q_OBJECT
 public:
  explicit settings_panel(SettingsCategory_enum category, QWidget* parent = nullptr)
      : QWidget(parent), m_category(category) {}
  ~settings_panel() override = default;

  SettingsCategory_enum category() const { return m_category; }
  bool accepted() const { return m_accepted; }
  void setAccepted(bool accepted) { m_accepted = accepted; }

  virtual void load_settings() {}
  virtual void save_settings() {}
  // Returns false to keep the settings window open.
  virtual bool apply_settings() { return true; }
  virtual void cancel_settings() {}
  virtual void default_settings() {}

 private:
  SettingsCategory_enum m_category;
  bool m_accepted = false;
};

}  // namespace dj
