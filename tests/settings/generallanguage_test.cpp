// The language table: which row a stored code or a locale name selects, and
// which translation the start-up loads.
#include <gtest/gtest.h>

#include "settings/settingsgeneralui.h"

TEST(GeneralLanguage, RowAndTranslation) {
  struct Case {
    const char* stored;
    const char* locale;
    const char* row;          // the language name selected
    const char* translation;  // what the start-up loads ("" none)
  } const cases[] = {
      {"", "pt_BR", "Portuguese", "pt_BR"},
      {"", "xx_YY", "English", "xx_YY"},  // Qt finds no such file: English
      {"fr", "de_DE", "French", "fr"},
      {"tr", "", "Turkish", "tr"},
      {"FR", "", "English", ""},  // codes are compared case-sensitively
      {"../../etc/passwd", "", "English", ""},
      {"de/../../x", "", "German", ""},
      {"fr_FR", "", "French", ""},  // only the twelve codes are loaded
      {"es_AR", "", "Spanish", ""},
  };
  for (const Case& c : cases) {
    const QString stored = QString::fromLatin1(c.stored);
    const QString shown = stored.isEmpty() ? QString::fromLatin1(c.locale) : stored;
    EXPECT_STREQ(dj::kLanguages[dj::languageRow(shown)].name, c.row) << c.stored << " " << c.locale;
    EXPECT_EQ(dj::translationName(stored, QString::fromLatin1(c.locale)),
              QString::fromLatin1(c.translation))
        << c.stored << " " << c.locale;
  }
  // The last matching row wins: "pt" and "es" both occur, Spanish is later.
  EXPECT_STREQ(dj::kLanguages[dj::languageRow("pt_es")].name, "Spanish");
}
