#pragma once

#include "settings/settingspanel.h"

namespace dj {

// The languages the general page offers: the code stored under
// "lang-file-sufix" (category 9) and the name shown.
struct Language {
  const char* code;
  const char* name;
};
inline constexpr Language kLanguages[] = {
    {"ar", "Arabic"},     {"nl", "Dutch"},   {"en", "English"}, {"fr", "French"},
    {"de", "German"},     {"el", "Greek"},   {"it", "Italian"}, {"pl", "Polish"},
    {"pt", "Portuguese"}, {"ru", "Russian"}, {"es", "Spanish"}, {"tr", "Turkish"}};

// The row of kLanguages a stored code or a locale name ("pt_BR") selects:
// the last row whose code occurs in the text, English when none does.
int languageRow(const QString& codeOrLocale);

// The translation to load at start-up ("strings." followed by it): the
// stored code when it is one of the table's, the system locale's name when
// nothing is stored, otherwise none (empty), so that a stored text never
// becomes part of a file path.
QString translationName(const QString& storedCode, const QString& systemLocale);

// The general options page.
class settings_general_ui : public settings_panel {
  Q_OBJECT
 public:
  explicit settings_general_ui(QWidget* parent = nullptr);
  ~settings_general_ui() override;
};

}  // namespace dj
