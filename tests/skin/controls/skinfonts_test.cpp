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
      {"OSP-DIN,43,-1,5,50,0,0,0,0,0", "Liberation Sans"},
      {"DIN,9,-1,5,50,0,0,0,0,0", "Liberation Sans"},
      {"MS Shell Dlg 2,8.25,-1,5,50,0,0,0,0,0", "Liberation Sans"},
      {"Akashi,9,-1,5,50,0,0,0,0,0", "DejaVu Sans"},
      {"Macro Fx,6,-1,5,50,0,0,0,0,0", "DejaVu Sans"},
      {"MacroFx,6,-1,5,50,0,0,0,0,0", "DejaVu Sans"},
      {"times new roman,10,-1,5,50,0,0,0,0,0", "Liberation Serif"},
  };
  for (const auto& c : cases) {
    QFont font;
    ASSERT_TRUE(font.fromString(c.description)) << c.description;
    EXPECT_EQ(QFontInfo(font).family().toStdString(), c.family) << c.description;
  }
  // One substitute per family, however often it is installed.
  const QStringList substitutes = QFont::substitutes("OSP-DIN");
  ASSERT_EQ(substitutes.size(), 1);
  EXPECT_EQ(substitutes.first().compare("Liberation Sans", Qt::CaseInsensitive), 0);
  QFont bold;
  bold.fromString("Arial,8,-1,5,75,0,0,0,0,0");
  EXPECT_TRUE(QFontInfo(bold).bold());
}

}  // namespace
