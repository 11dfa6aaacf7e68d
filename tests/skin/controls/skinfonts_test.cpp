// The skin's font names resolve to the installed stand-ins.
#include <gtest/gtest.h>

#include <QFont>
#include <QFontInfo>
#include <QStringList>

#include "skin/controls/skinfonts.h"

namespace {

TEST(SkinFonts, SkinFamiliesResolveToInstalledFonts) {
  dj::view::installSkinFonts();
  dj::view::installSkinFonts();  // a second call adds nothing
  const struct {
    const char* description;
    const char* family;
  } cases[] = {
      {"Arial,8,-1,5,75,0,0,0,0,0", "Liberation Sans"},
      {"OSP-DIN,43,-1,5,50,0,0,0,0,0", "Nimbus Sans Narrow"},
      {"DIN,9,-1,5,50,0,0,0,0,0", "Liberation Sans"},
      {"MS Shell Dlg 2,8.25,-1,5,50,0,0,0,0,0", "Liberation Sans"},
      {"Akashi,9,-1,5,50,0,0,0,0,0", "DejaVu Sans"},
      {"Macro Fx,6,-1,5,50,0,0,0,0,0", "Nimbus Sans Narrow"},
      {"MacroFx,6,-1,5,50,0,0,0,0,0", "Nimbus Sans Narrow"},
      {"times new roman,10,-1,5,50,0,0,0,0,0", "Liberation Serif"},
  };
  for (const auto& c : cases) {
    QFont font;
    ASSERT_TRUE(font.fromString(c.description)) << c.description;
    // fontconfig may name the foundry after the family ("... [urw]").
    EXPECT_TRUE(QFontInfo(font).family().startsWith(QString::fromLatin1(c.family)))
        << c.description << ": " << QFontInfo(font).family().toStdString();
  }
  // Each substitute once, however often they are installed; a narrow face
  // falls back on Liberation Sans where it is missing.
  // (Qt keeps the names in lower case.)
  EXPECT_EQ(QFont::substitutes("OSP-DIN").join(',').toLower(), "nimbus sans narrow,liberation sans");
  EXPECT_EQ(QFont::substitutes("Arial").join(',').toLower(), "liberation sans");
  QFont bold;
  bold.fromString("Arial,8,-1,5,75,0,0,0,0,0");
  EXPECT_TRUE(QFontInfo(bold).bold());
}

}  // namespace
