#include "settings/settingsgeneralui.h"

#include <iterator>

namespace dj {

int languageRow(const QString& codeOrLocale) {
  int row = 2;  // English
  for (int i = 0; i < int(std::size(kLanguages)); ++i)
    if (codeOrLocale.contains(QLatin1String(kLanguages[i].code))) row = i;
  return row;
}

QString translationName(const QString& storedCode, const QString& systemLocale) {
  if (storedCode.isEmpty()) return systemLocale;
  for (const Language& language : kLanguages)
    if (storedCode == QLatin1String(language.code)) return storedCode;
  return {};
}

settings_general_ui::settings_general_ui(QWidget* parent)
    : settings_panel(Settings_General, parent) {}

settings_general_ui::~settings_general_ui() = default;

}  // namespace dj
