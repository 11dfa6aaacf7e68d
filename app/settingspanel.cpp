#include "app/settingspanel.h"

#include "app/settingsmanager.h"

namespace dj {

int settings_panel::readSetting(const QString& key, int fallback) const {
  settings_manager* store = settings_manager::instance();
  bool ok = false;
  const int number = store->value(m_category, key).toInt(&ok, 10);
  if (ok) return number;
  store->setValue(m_category, key, QString::number(fallback));
  return fallback;
}

}  // namespace dj
