#pragma once

// Settings pages for the window tests: each records the operations it is
// asked for into a shared log. A deferred page keeps its edit until Ok and
// writes it only from a save after an accepted apply; an immediate page
// writes at apply; a vetoing page refuses every apply.

#include <QStringList>

#include "app/settingsmanager.h"
#include "app/settingspanel.h"

namespace dj::test {

class FakePage : public settings_panel {
 public:
  enum Kind { Deferred, Immediate, Vetoing };

  FakePage(Kind kind, SettingsCategory_enum category, QStringList* log, const QString& name)
      : settings_panel(category), m_kind(kind), m_log(log), m_name(name) {
    // A deferred page's start-up: read, then save once with the accepted
    // flag set, so the store holds every key with its default.
    load_settings();
    if (kind == Deferred) {
      setAccepted(true);
      setInitialised(false);
      save_settings();
      setAccepted(false);
      setInitialised(true);
    }
    m_log->clear();
  }

  // The page's edit: what the user set and has not yet saved.
  int edit = 0;
  int announced = 0;  // saves that announced a change (after start-up)

  void load_settings() override {
    m_log->append(m_name + ".load");
    edit = readSetting(QStringLiteral("value"), 7);
  }
  void save_settings() override {
    m_log->append(m_name + ".save");
    if (m_kind == Deferred && accepted()) {
      settings_manager::instance()->setValue(category(), QStringLiteral("value"),
                                             QString::number(edit));
      if (initialised()) ++announced;
    }
    setAccepted(false);
  }
  bool apply_settings() override {
    m_log->append(m_name + ".apply");
    if (m_kind == Vetoing) return false;
    if (m_kind == Immediate)
      settings_manager::instance()->setValue(category(), QStringLiteral("value"),
                                             QString::number(edit));
    setAccepted(true);
    return true;
  }
  void cancel_settings() override {
    m_log->append(m_name + ".cancel");
    setAccepted(false);
  }
  void default_settings() override {
    m_log->append(m_name + ".default");
    edit = 7;
  }

 private:
  Kind m_kind;
  QStringList* m_log;
  QString m_name;
};

}  // namespace dj::test
