// The language table: which row a stored code or a locale name selects, and
// which translation the start-up loads.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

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

// Only languages whose translation is installed can be chosen, English
// always; without any translation the box has English alone.
TEST(GeneralLanguage, OnlyInstalledTranslationsAreOffered) {
  QTemporaryDir folder;
  const auto names = [&] {
    QStringList shown;
    for (const dj::Language& language : dj::offeredLanguages(folder.path())) shown << language.name;
    return shown;
  };
  EXPECT_EQ(names(), QStringList{"English"});
  EXPECT_EQ(dj::languageRow("fr_FR", dj::offeredLanguages(folder.path())), 0);
  for (const char* file : {"strings.ru.qm", "strings.fr.qm", "strings.xx.qm", "fr.qm"}) {
    QFile touched(folder.path() + "/" + file);
    ASSERT_TRUE(touched.open(QIODevice::WriteOnly));
  }
  ASSERT_TRUE(QDir(folder.path()).mkpath("strings.de.qm"));  // a folder is no translation
  EXPECT_EQ(names(), (QStringList{"English", "French", "Russian"}));
  const QList<dj::Language> offered = dj::offeredLanguages(folder.path());
  EXPECT_STREQ(offered[dj::languageRow("fr_FR", offered)].name, "French");
  EXPECT_STREQ(offered[dj::languageRow("de_DE", offered)].name, "English");
}
